# The file tool windows.
target_sources(sonalyx_analyzer PRIVATE
)
