# Band displays: band tables, band levels from the peak detector, A/B/C weighting.
target_sources(sonalyx_analyzer PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TBandLevels.cpp
)
