list(APPEND ANALYSIS_TEST_SOURCES
  TransferFunctionTest.cpp
  ${CMAKE_SOURCE_DIR}/files/tests/WaveFixture.cpp
)
# The fixtures are sox-made files read back through the file reader.
list(APPEND ANALYSIS_TEST_LIBS sonalyx_files)
