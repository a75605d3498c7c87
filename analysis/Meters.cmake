# The level meter and the oscilloscope.
target_sources(sonalyx_analysis PRIVATE
)
