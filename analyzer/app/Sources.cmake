# Application services: data folders, registry, INI files, dialogs, the error bridge, settings declarations.
target_sources(sonalyx_analyzer PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AppFolders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DialogService.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ErrorBridge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IniFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Registry.cpp
)
