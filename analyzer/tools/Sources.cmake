# The file tools: the non-visual tool classes that the windows and the command line share, and the
# tool windows.
target_sources(sonalyx_analyzer PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TChainTool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TMp3WavConverter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TStereo16Tool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TTargetFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TWavMp3Encoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TWavNormalizer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TWavSplitter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TWavSwapper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WavToolSupport.cpp
)
target_sources(sonalyx_analyzer PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TfConvert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TfEncode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TfNormalize.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TfSplit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TfSwap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ToolWindow.cpp
)
