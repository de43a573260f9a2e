/*
 * Keeps the process-wide routines in a function-local static, built on first call.
 */
#include "chatwindows/ChatWindowCommands.h"

TChatWindowCommands &ChatWindowCommands()
{
    static TChatWindowCommands commands;
    return commands;
}
