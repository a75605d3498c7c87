# Sound card input and output, and the wave recorder.
target_sources(sonalyx_devices PRIVATE
  MMDeviceSupport.cpp
  MMWaveIn.cpp
  MMWaveOut.cpp
)
