# The test plays the window manager's part on an X server of its own, through xcb.
target_link_libraries(tst_DesktopActivity PRIVATE PkgConfig::TOLVA_XCB)
