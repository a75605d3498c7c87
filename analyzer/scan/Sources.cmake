# The amplitude scan: whole files through the trigger into the six comparison slots.
target_sources(sonalyx_analyzer PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TAmplitudeScan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TSpectrumRenderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TScanDisplay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TSlotRecord.cpp
)
