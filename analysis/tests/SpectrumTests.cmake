list(APPEND ANALYSIS_TEST_SOURCES
  SpectrumTest.cpp
  SpectrumDrawingTest.cpp
  SpectrumScaleTest.cpp
  SpectrumIncrementalTest.cpp
)
# The drawing tests write their pictures here for a person to look at.
set_source_files_properties(SpectrumDrawingTest.cpp SpectrumScaleTest.cpp PROPERTIES
  COMPILE_DEFINITIONS SONALYX_PICTURE_DIR="${CMAKE_BINARY_DIR}/pictures")
# Replaces the global allocator to count allocations, so it cannot share an executable.
sonalyx_add_test(spectrum_alloc_tests
  SOURCES SpectrumAllocTest.cpp
  LIBS sonalyx_analysis sonalyx_testmain sonalyx_allocation_count)
