list(APPEND DEVICES_TEST_SOURCES
  GeneratorTest.cpp
)
# Replaces operator new to count allocations, so it runs as an executable of its own.
sonalyx_add_test(generator_alloc_tests
  SOURCES GeneratorAllocationTest.cpp
  LIBS sonalyx_devices GTest::gtest_main sonalyx_allocation_count)
