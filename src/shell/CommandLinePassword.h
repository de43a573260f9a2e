// The command line's password ("pwd" switch): read once, then wiped from the argument memory
// so that it cannot be read from the process list (ps, /proc/PID/cmdline).
#pragma once

#include <QString>

// Call before the application object copies the arguments.
QString TakeCommandLinePassword(int argc, char **argv);
