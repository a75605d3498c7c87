# The main window: regions, layout, keys, and the menu, panel and trigger tables the features join.
target_sources(sonalyx_analyzer PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TFrmMain.cpp
)
