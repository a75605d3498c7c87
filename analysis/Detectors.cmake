# The peak detector, the DSP load meter and the trigger.
target_sources(sonalyx_analysis PRIVATE
  MMDSPMeter.cpp
  MMPeakDetect.cpp
  MMTrigger.cpp
)
