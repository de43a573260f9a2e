# The team tests start the real tolva-server.
add_dependencies(tst_ServerTeams tolva-server)
