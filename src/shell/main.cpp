// Tolva, the desktop messenger: the start, the message loop and the teardown.
#include "shell/ProgramStart.h"

int main(int argc, char **argv)
{
    return RunProgram(argc, argv);
}
