# The search and join tests drive a real client and raw protocol clients against tolva-server.
add_dependencies(tst_SearchJoin tolva-server)
