# Secondary windows, one file pair each.
target_sources(sonalyx_analyzer PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TFrmInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TfDrvBase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TfDrvIn.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TfDrvOut.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TfPrint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TfSetupPrint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TFrmSavBin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TfSpecBack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TfCorre.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TfOutfitL.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TfSetting.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TfReport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TLeqHistory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TLeqMeasurement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TLeqWeighting.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TfOutfitSpec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TfSpectrogram.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TSpectrogramView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TfTransfer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TTransferPlot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TfLoudness.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TCalibrationStore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TfSoundLevel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TfCalibration.cpp
)
