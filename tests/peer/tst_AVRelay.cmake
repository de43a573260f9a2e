# The call media tests stream through the real tolva-server's relay.
add_dependencies(tst_AVRelay tolva-server)
set_tests_properties(peer.tst_AVRelay PROPERTIES LABELS "peer;e2e")
