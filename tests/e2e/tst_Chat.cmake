# The chat tests drive a real client and raw clients against a real tolva-server.
add_dependencies(tst_Chat tolva-server)
# One test edits the server's state file between two runs.
find_library(SQLCIPHER_LIB sqlcipher REQUIRED)
target_link_libraries(tst_Chat PRIVATE ${SQLCIPHER_LIB})
