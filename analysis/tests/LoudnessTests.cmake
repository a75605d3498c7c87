list(APPEND ANALYSIS_TEST_SOURCES LoudnessMeterTest.cpp)
# The reference signals come from sox, made once into the build folder and shared by the tests.
set_source_files_properties(LoudnessMeterTest.cpp PROPERTIES COMPILE_DEFINITIONS
  "SONALYX_LOUDNESS_SIGNALS=\"${CMAKE_CURRENT_SOURCE_DIR}/loudness-signals.sh\";SONALYX_LOUDNESS_SIGNAL_DIR=\"${CMAKE_BINARY_DIR}/loudness-signals\"")
list(APPEND ANALYSIS_TEST_LIBS sonalyx_files)
