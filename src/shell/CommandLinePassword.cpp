#include "shell/CommandLinePassword.h"

#include "core/Common.h"

#include <QStringList>

#include <cstring>

QString TakeCommandLinePassword(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QString password;
    if (!FindCmdLineSwitchValue(arguments, QStringLiteral("pwd"), password))
        return QString();
    for (int i = 1; i + 1 < argc; ++i) {
        const char *arg = argv[i];
        if ((arg[0] == '-' || arg[0] == '/') && qstricmp(arg + 1, "pwd") == 0) {
            std::memset(argv[i + 1], 0, std::strlen(argv[i + 1]));
            break;
        }
    }
    return password;
}
