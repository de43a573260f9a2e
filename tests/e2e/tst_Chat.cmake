# The chat tests drive a real client and raw clients against a real tolva-server.
add_dependencies(tst_Chat tolva-server)
