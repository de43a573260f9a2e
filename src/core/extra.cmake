# Images (faces with client badges) are drawn with QImage/QPainter in core, and the sound
# stand-in of the platform layer plays wave files through Qt Multimedia.
find_package(Qt6 REQUIRED COMPONENTS Gui Multimedia)
target_link_libraries(tolva_client PUBLIC Qt6::Gui)
target_link_libraries(tolva_platform PUBLIC Qt6::Multimedia)
# SQLCipher: the local history databases (whole-file encryption keyed by a password).
find_library(SQLCIPHER_LIB sqlcipher REQUIRED)
target_link_libraries(tolva_client PUBLIC ${SQLCIPHER_LIB})
