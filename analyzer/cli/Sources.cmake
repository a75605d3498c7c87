# The command line: the tools and scans without a window.
target_sources(sonalyx_analyzer PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CommandLine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InputFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ToolCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScanCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SpectrogramCommand.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TransferCommand.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LoudnessCommand.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LevelCommand.cpp
)
