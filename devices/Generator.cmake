# The wavetable signal generator.
target_sources(sonalyx_devices PRIVATE
  MMGenerator.cpp
)
