# The feature panels of the lower area, one file pair each.
target_sources(sonalyx_analyzer PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TFeaturePanel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TMemoFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TPanAnalyzer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TPanAverage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TPanCali.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TPanData.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TPanFFreq.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TPanGenerat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TPanPlayer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LevelMath.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TCorrelationMeter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TCorrelationState.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TLevelColumn.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TNoteDisplay.cpp
)
