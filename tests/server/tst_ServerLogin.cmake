# The sign-in tests start the real tolva-server and read its state file with SQLite.
add_dependencies(tst_ServerLogin tolva-server)
find_library(SQLCIPHER_LIB sqlcipher REQUIRED)
target_link_libraries(tst_ServerLogin PRIVATE ${SQLCIPHER_LIB})
