// Tolva, the desktop messenger: the start, the message loop and the teardown.
#include "platform/UsageOnHelp.h"
#include "shell/ProgramStart.h"

int main(int argc, char **argv)
{
    const std::string usage = HelpText({
        "usage: tolva [-user NAME -pwd PASSWORD] [-chat USER]\n"
        "-user and -pwd sign in at once; -chat opens a conversation with the\n"
        "user (an id or a login name) after the sign-in.\n",
        ClientHelpServer,
        "At start the version check asks port 6680 of the first connection's address.\n",
        ClientHelpEnvironment,
        "  TOLVA_IP_LOOKUP_URL     a page that looks up a web visitor's address, %1\n"
        "                          standing for the address (none by default)\n",
    });
    if (PrintUsageOnHelp(argc, argv, usage.c_str()))
        return 0;
    return RunProgram(argc, argv);
}
