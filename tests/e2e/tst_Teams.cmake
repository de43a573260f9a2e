# The team tests drive a real tolva-server with the demo organisation.
add_dependencies(tst_Teams tolva-server)
