# The sign-in tests drive real clients against a real tolva-server.
add_dependencies(tst_SignIn tolva-server)
add_dependencies(tst_SignIn tolva)
