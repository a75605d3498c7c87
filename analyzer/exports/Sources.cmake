# Non-visual writers: CSV, JPEG, band files, text reports.
target_sources(sonalyx_analyzer PRIVATE
)
