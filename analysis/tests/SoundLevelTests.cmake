list(APPEND ANALYSIS_TEST_SOURCES
  WeightingTest.cpp
  SoundLevelMeterTest.cpp
  MicCalibrationTest.cpp
)
