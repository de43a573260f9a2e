# The account tests talk to a real tolva-server, run its admin command, and start a second
# copy of the client program.
add_dependencies(tst_Account tolva tolva-server)
