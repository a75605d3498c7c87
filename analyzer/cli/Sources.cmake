# The command line: the tools and scans without a window.
target_sources(sonalyx_analyzer PRIVATE
)
