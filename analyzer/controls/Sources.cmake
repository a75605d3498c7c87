# Our widgets: LED labels and spinners, spin buttons, colour buttons, the aligning panel.
target_sources(sonalyx_analyzer PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TAlignPanel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TLEDLabel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TMMColorButton.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TMMLEDSpin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TMMSpinButton.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TRadioGroup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TMMLed.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TRadioGroupBox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TRadioItems.cpp
)
