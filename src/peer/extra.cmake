# Calls: speex and speexdsp for voice, xvidcore for video.
pkg_check_modules(TOLVA_SPEEX REQUIRED IMPORTED_TARGET speex speexdsp)
find_library(XVIDCORE_LIB xvidcore REQUIRED)
target_link_libraries(tolva_client PUBLIC PkgConfig::TOLVA_SPEEX ${XVIDCORE_LIB})
