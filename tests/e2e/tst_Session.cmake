# The session tests talk to a real tolva-server.
add_dependencies(tst_Session tolva-server)
