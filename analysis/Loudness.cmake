# Loudness (EBU R128 / BS.1770-4) through libebur128.
find_package(PkgConfig REQUIRED)
pkg_check_modules(EBUR128 REQUIRED IMPORTED_TARGET libebur128)
target_sources(sonalyx_analysis PRIVATE LoudnessMeter.cpp)
target_link_libraries(sonalyx_analysis PRIVATE PkgConfig::EBUR128)
