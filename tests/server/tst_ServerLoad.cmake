# The load-and-fault test starts the real tolva-server.
add_dependencies(tst_ServerLoad tolva-server)
