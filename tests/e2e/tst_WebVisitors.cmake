# The visitors come through a real tolva-server's HTTP service.
add_dependencies(tst_WebVisitors tolva-server)
