// The admin commands, which act through a running server proven by its state file's admin key:
// sending a system message, and the SMS gateway's two sides (an incoming SMS, the SMS sent).
//     tolva-server sysmsg --data FILE (--to-user NAME | --to-department ID | --to-all)
//                         --title TEXT [--content TEXT] [--category TEXT] [--link URL]
//                         [--need-read] [--listen ADDR] [--subcmd-port N]
//     tolva-server sms --data FILE --user NAME (--inject NUMBER --content TEXT | --sent)
//                      [--listen ADDR] [--subcmd-port N]
#pragma once

#include <QStringList>

namespace tolvaserver {

// Runs the command with the arguments after "sysmsg"; the process's exit code.
int RunSysMsgCommand(const QStringList &arguments);
// Runs the command with the arguments after "sms".
int RunSmsCommand(const QStringList &arguments);

} // namespace tolvaserver
