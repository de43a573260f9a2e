# The timers' tests sign in to a real tolva-server and read its version text.
add_dependencies(tst_SessionTimers tolva-server)
