# The feature panels of the lower area, one file pair each.
target_sources(sonalyx_analyzer PRIVATE
)
