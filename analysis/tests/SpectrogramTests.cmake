list(APPEND ANALYSIS_TEST_SOURCES
  SpectrogramTest.cpp
  ${CMAKE_SOURCE_DIR}/files/tests/WaveFixture.cpp
)
# The spectrogram is checked on sox-made files.
list(APPEND ANALYSIS_TEST_LIBS sonalyx_files)
