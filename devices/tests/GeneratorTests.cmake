list(APPEND DEVICES_TEST_SOURCES
  GeneratorTest.cpp
)
