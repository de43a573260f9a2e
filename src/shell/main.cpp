// Tolva, the desktop messenger: the start, the message loop and the teardown.
#include "platform/UsageOnHelp.h"
#include "shell/ProgramStart.h"

int main(int argc, char **argv)
{
    if (PrintUsageOnHelp(argc, argv,
                         "usage: tolva [-user NAME -pwd PASSWORD] [-chat USER]\n"
                         "-user and -pwd sign in at once; -chat opens a conversation with the\n"
                         "user (an id or a login name) after the sign-in."))
        return 0;
    return RunProgram(argc, argv);
}
