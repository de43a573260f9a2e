# Two copies of the client program signed in to a real tolva-server.
add_dependencies(tst_LocalEndpoint tolva tolva-server)
