# The stream components of the main window and their wiring.
target_sources(sonalyx_analyzer PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TAnalyzerChain.cpp
)
