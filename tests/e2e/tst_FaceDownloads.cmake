# The downloads come from a real tolva-server.
add_dependencies(tst_FaceDownloads tolva-server)
