list(APPEND DEVICES_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/WaveInTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WaveOutTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WaveDevicesPortAudioTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WaveRecorderTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LoadHooksTest.cpp
)
