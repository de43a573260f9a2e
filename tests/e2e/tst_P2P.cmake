# The peer-to-peer tests talk to a real tolva-server.
add_dependencies(tst_P2P tolva-server)
