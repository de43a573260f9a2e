# The peer-to-peer service tests start the real tolva-server.
add_dependencies(tst_P2PService tolva-server)
