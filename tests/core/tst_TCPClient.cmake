# The transport's tests talk to a real tolva-server.
add_dependencies(tst_TCPClient tolva-server)
