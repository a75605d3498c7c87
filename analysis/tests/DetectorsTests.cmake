list(APPEND ANALYSIS_TEST_SOURCES
  MMPeakDetectTest.cpp
  MMTriggerTest.cpp
)
