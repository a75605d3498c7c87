# Display control bases: bevel, control bases and the off-screen drawing canvas (Qt Widgets).
target_sources(sonalyx_framework PRIVATE
)
target_link_libraries(sonalyx_framework PUBLIC Qt6::Widgets)
