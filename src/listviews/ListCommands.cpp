#include "listviews/ListCommands.h"

TListCommands &ListCommands()
{
    static TListCommands commands;
    return commands;
}
