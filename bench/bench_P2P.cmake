# The peer-to-peer benchmark starts the real tolva-server for its sign-in and relay.
add_dependencies(bench_P2P tolva-server)
