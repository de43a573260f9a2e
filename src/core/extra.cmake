# Images (faces with client badges) are drawn with QImage/QPainter in core, and the sound
# stand-in of the platform layer plays wave files through Qt Multimedia.
find_package(Qt6 REQUIRED COMPONENTS Gui Multimedia)
target_link_libraries(tolva_client PUBLIC Qt6::Gui)
target_link_libraries(tolva_platform PUBLIC Qt6::Multimedia)
# SQLCipher: the local history databases (whole-file encryption keyed by a password).
find_library(SQLCIPHER_LIB sqlcipher REQUIRED)
target_link_libraries(tolva_client PUBLIC ${SQLCIPHER_LIB})
# The desktop's idle time and foreground window (status auto-change) come from X11 through
# xcb and its screen-saver extension.
pkg_check_modules(TOLVA_XCB REQUIRED IMPORTED_TARGET xcb xcb-screensaver)
target_link_libraries(tolva_platform PRIVATE PkgConfig::TOLVA_XCB)
# The local HTTP endpoint: cpp-httplib, whose Debian build is a library compiled with its
# TLS and compression options (the flags must match, so they come from pkg-config).
pkg_check_modules(TOLVA_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(tolva_client PUBLIC PkgConfig::TOLVA_HTTPLIB)
# The script object runs the web-application token scripts in QJSEngine.
find_package(Qt6 REQUIRED COMPONENTS Qml)
target_link_libraries(tolva_client PUBLIC Qt6::Qml)
# The scripts lie beside the program, in JS/ below its folder.
file(GLOB_RECURSE TOLVA_SCRIPTS RELATIVE ${CMAKE_SOURCE_DIR}/resources
    CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/JS/*.js)
foreach(script IN LISTS TOLVA_SCRIPTS)
    configure_file(${CMAKE_SOURCE_DIR}/resources/${script}
        ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${script} COPYONLY)
endforeach()
