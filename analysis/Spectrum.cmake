# The spectrum analysis component and its drawing.
target_sources(sonalyx_analysis PRIVATE
  MMSpectrum.cpp
  SpectrumDrawing.cpp
)
