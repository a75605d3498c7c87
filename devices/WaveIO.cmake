# Sound card input and output, and the wave recorder.
target_sources(sonalyx_devices PRIVATE
  DevicesPlaceholder.cpp
)
