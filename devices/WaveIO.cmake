# Sound card input and output, and the wave recorder.
target_sources(sonalyx_devices PRIVATE
  MMDeviceSupport.cpp
  MMWaveDevice.cpp
  MMWaveIn.cpp
  MMWaveOut.cpp
  MMWaveRecorder.cpp
)
# The recorder writes through the wave file component.
target_link_libraries(sonalyx_devices PUBLIC sonalyx_files)
