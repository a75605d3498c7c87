list(APPEND ANALYSIS_TEST_SOURCES
  LevelTest.cpp
  LevelIncrementalTest.cpp
  OscopeTest.cpp
  OscopeIncrementalTest.cpp
  MetersChainTest.cpp
)
# The chain tests write their pictures here for a person to look at.
set_source_files_properties(MetersChainTest.cpp PROPERTIES
  COMPILE_DEFINITIONS SONALYX_PICTURE_DIR="${CMAKE_BINARY_DIR}/pictures")
