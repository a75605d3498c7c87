# The main window: regions, layout, keys, and the menu, panel and trigger tables the features join.
target_sources(sonalyx_analyzer PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Features.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TBenchReports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TDeviceWindows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TFrmMain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TMainRegions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TMenuTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TPanelTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TProjectFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TSavedSpectra.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TTriggerDispatch.cpp
)
