list(APPEND ANALYSIS_TEST_SOURCES
  MMDSPMeterTest.cpp
  MMPeakDetectTest.cpp
  MMTriggerTest.cpp
  MMTriggerWaveFileTest.cpp
)
# The trigger runs a real wave file.
list(APPEND ANALYSIS_TEST_LIBS sonalyx_files)
