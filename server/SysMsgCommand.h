// The admin command that sends a system message through a running server:
//     tolva-server sysmsg --data FILE (--to-user NAME | --to-department ID | --to-all)
//                         --title TEXT [--content TEXT] [--category TEXT] [--link URL]
//                         [--need-read] [--listen ADDR] [--subcmd-port N]
#pragma once

#include <QStringList>

namespace tolvaserver {

// Runs the command with the arguments after "sysmsg"; the process's exit code.
int RunSysMsgCommand(const QStringList &arguments);

} // namespace tolvaserver
