# Non-visual writers: CSV, JPEG, band files, text reports.
target_sources(sonalyx_analyzer PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TJpegWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TSavFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TLeqCsvWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TLeqReport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TCompareExport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TSpectrogramFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TSpectrogramPicture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TLevelLogWriter.cpp
)
