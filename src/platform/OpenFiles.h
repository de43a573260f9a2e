// Which files some process holds open for writing, found through /proc/<pid>/fd and
// /proc/<pid>/fdinfo. Processes of other users that cannot be inspected are not seen.
#pragma once

#include <QSet>
#include <QString>

// Returns those of the given canonical paths that a process (this one included) has open
// with write access.
QSet<QString> FilesOpenForWriting(const QSet<QString> &canonicalPaths,
                                  const QString &procRoot = QStringLiteral("/proc"));
