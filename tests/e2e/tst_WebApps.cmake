# The web applications come from a real tolva-server.
add_dependencies(tst_WebApps tolva-server)
