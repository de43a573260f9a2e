// Every program of the project answers "--help" with its usage on standard output and exit
// code 0, before it opens a display, a file or a connection.
#pragma once

#include <cstdio>
#include <cstring>

// True (after printing the usage) when one of the arguments is "--help".
inline bool PrintUsageOnHelp(int argc, char **argv, const char *usage)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(usage, stdout);
            std::fputc('\n', stdout);
            return true;
        }
    }
    return false;
}
