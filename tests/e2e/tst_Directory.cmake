# The directory tests drive a real client against a real tolva-server.
add_dependencies(tst_Directory tolva-server)
