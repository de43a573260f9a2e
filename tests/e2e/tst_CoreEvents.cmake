# The core-event tests drive a real client and raw protocol clients against tolva-server.
add_dependencies(tst_CoreEvents tolva-server)
