# The server's tests start the real tolva-server.
add_dependencies(tst_Server tolva-server)
