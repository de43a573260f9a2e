// Every program of the project answers "--help" with its usage on standard output and exit
// code 0, before it opens a display, a file or a connection.
#pragma once

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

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

// What the help of the programs that sign in says of where they find their server and of the
// environment they read, in one place so that they say the same. Each paragraph begins with
// the blank line that sets it apart.
inline const char ClientHelpServer[] =
    "\nThe server: the connections kept in Config/Network.xml in the program's home\n"
    "(the login window's network settings; with several, the one that answers\n"
    "fastest); without that file, 127.0.0.1 port 6681.\n";
inline const char ClientHelpEnvironment[] =
    "\nEnvironment:\n"
    "  TOLVA_HOME              the program's home: settings, accounts, history\n"
    "                          (default $XDG_DATA_HOME/tolva, usually ~/.local/share/tolva)\n"
    "  TOLVA_SHARE_DIR         the folder of the shipped files: Resource.dat, Skins/,\n"
    "                          Sound/, JS/ (default beside the program, or ../share/tolva)\n"
    "  TOLVA_DEVICE            synthetic: a test tone and picture instead of the audio\n"
    "                          and video devices; multimedia: the real devices only\n"
    "  TOLVA_LOCAL_HTTP_PORTS  FIRST-LAST: the ports the local endpoint may take\n"
    "                          (default 15200-15210)\n";

// The parts of a usage text one after the other, without the last line's end.
inline std::string HelpText(std::initializer_list<const char *> AParts)
{
    std::string text;
    for (const char *part : AParts)
        text += part;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}
