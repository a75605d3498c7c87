list(APPEND ANALYSIS_TEST_SOURCES
  LevelTest.cpp
  OscopeTest.cpp
)
