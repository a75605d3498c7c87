list(APPEND ANALYSIS_TEST_SOURCES
  MMDSPMeterTest.cpp
  MMPeakDetectTest.cpp
  MMTriggerTest.cpp
  MMTriggerWaveFileTest.cpp
)
# The trigger runs a real wave file.
list(APPEND ANALYSIS_TEST_LIBS sonalyx_files)

# Their own executable: it replaces the global allocator to count what the buffer paths allocate.
sonalyx_add_test(detectors_alloc_tests
  SOURCES DetectorsAllocTest.cpp
  LIBS sonalyx_analysis sonalyx_testmain sonalyx_allocation_count)
