# The sound level meter: frequency weightings, the meter and the calibration of the input.
target_sources(sonalyx_analysis PRIVATE
  Weighting.cpp
  SoundLevelMeter.cpp
  MicCalibration.cpp
)
