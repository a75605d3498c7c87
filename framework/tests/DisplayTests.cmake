set(DISPLAY_TEST_SOURCES
  DisplayBasesTest.cpp
)
