list(APPEND ANALYSIS_TEST_SOURCES
  MMDSPMeterTest.cpp
  MMPeakDetectTest.cpp
  MMTriggerTest.cpp
)
