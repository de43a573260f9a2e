// The one place where an operation reports an exception it caught and swallowed.
#pragma once

#include <QString>

// Writes "[error]:..., [modulename]:..., [unitname]:..., [methodname]:..., [position]:..."
// to the debugger output. Never throws.
void LogException(const QString &message, const QString &moduleName, const QString &unitName,
                  const QString &methodName, const QString &position = QString());
