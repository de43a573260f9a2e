# The endpoint's tests run copies of the client program against a real tolva-server.
add_dependencies(tst_IMHTTPServer tolva tolva-server)
