# The resource manager lives in the toolkit and reads the pack the build writes.
target_link_libraries(bench_Resource PRIVATE tolva_ui)
add_dependencies(bench_Resource resource_pack)
