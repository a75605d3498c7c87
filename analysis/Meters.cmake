# The level meter and the oscilloscope.
target_sources(sonalyx_analysis PRIVATE
  MMLevel.cpp
  MMLevelScale.cpp
  MMOscope.cpp
)
