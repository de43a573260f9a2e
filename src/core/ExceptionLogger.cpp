#include "core/ExceptionLogger.h"

#include "platform/DebugOutput.h"

void LogException(const QString &message, const QString &moduleName, const QString &unitName,
                  const QString &methodName, const QString &position)
{
    try {
        OutputDebugString(QStringLiteral("[error]:%1, [modulename]:%2, [unitname]:%3, "
                                         "[methodname]:%4, [position]:%5")
                              .arg(message, moduleName, unitName, methodName, position));
    } catch (...) {
    }
}
