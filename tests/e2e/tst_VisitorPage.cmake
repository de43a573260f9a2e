# The visitor page runs in QtWebEngine (one slow test): it needs QApplication, the browser
# engine without its sandbox, in one process, and a real tolva-server.
find_package(Qt6 REQUIRED COMPONENTS WebEngineWidgets)
target_link_libraries(tst_VisitorPage PRIVATE Qt6::WebEngineWidgets)
add_dependencies(tst_VisitorPage tolva-server)
set_tests_properties(e2e.tst_VisitorPage PROPERTIES ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1;QTWEBENGINE_CHROMIUM_FLAGS=--single-process --disable-gpu")
