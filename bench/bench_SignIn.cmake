# The sign-in benchmark starts a real tolva-server with a generated organisation.
add_dependencies(bench_SignIn tolva-server)
