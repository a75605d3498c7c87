# The spectrogram: frames in dBFS, the frequency axis, colour maps and the live history.
target_sources(sonalyx_analysis PRIVATE
  SpectrogramAnalysis.cpp
  SpectrogramAxis.cpp
  SpectrogramPalette.cpp
  SpectrogramHistory.cpp
)
