# Application services: data folders, registry, INI files, dialogs, settings declarations.
target_sources(sonalyx_analyzer PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AppFolders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ComponentIndex.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DialogService.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ErrorBridge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IniFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProjectSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TSettingsRegistry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TShellOpen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UserMessage.cpp
)
