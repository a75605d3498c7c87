# Our widgets: LED labels and spinners, spin buttons, colour buttons, gauges.
target_sources(sonalyx_analyzer PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TAlignPanel.cpp
)
