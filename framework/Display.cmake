# Display control bases: bevel, control bases and the off-screen drawing canvas (Qt Widgets).
target_sources(sonalyx_framework PRIVATE
  MMBevel.cpp
  MMCustomControl.cpp
  MMCustomPanel.cpp
  MMDIBCanvas.cpp
  MMDIBGraphicControl.cpp
  MMGraphicControl.cpp
)
target_link_libraries(sonalyx_framework PUBLIC Qt6::Widgets)
