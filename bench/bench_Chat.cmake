# The chat benchmark starts the real tolva-server.
add_dependencies(bench_Chat tolva-server)
