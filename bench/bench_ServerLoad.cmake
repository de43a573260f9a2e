# The load benchmark starts the real tolva-server and plays the attackers of the load test.
add_dependencies(bench_ServerLoad tolva-server)
target_link_libraries(bench_ServerLoad PRIVATE tolva_testsupport)
