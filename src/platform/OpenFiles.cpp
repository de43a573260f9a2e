/*
 * Finds which of the asked files are open for writing by walking every numeric folder under the
 * proc root and comparing the target of each descriptor link with the set. Only a match has its
 * flags read. Processes and descriptors may vanish during the walk; whatever can no longer be read
 * counts as not open, so the answer is a snapshot and not a lock.
 */
#include "platform/OpenFiles.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool isProcessId(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (QChar c : name) {
        if (!c.isDigit())
            return false;
    }
    return true;
}

// The "flags:" line of /proc/<pid>/fdinfo/<fd> holds the open flags in octal.
bool openedForWriting(const QString &fdInfoPath)
{
    QFile file(fdInfoPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.startsWith("flags:"))
            continue;
        bool ok = false;
        const int flags = line.mid(6).trimmed().toInt(&ok, 8);
        // The access mode is a small number rather than separate bits, so it is masked out and
        // compared: octal 0100002 leaves 2, which is O_RDWR.
        const int access = flags & O_ACCMODE;
        return ok && (access == O_WRONLY || access == O_RDWR);
    }
    return false;
}

// Names in a folder without looking at what they are (QDir would stat every fd's target).
QStringList folderNames(const QString &folder)
{
    QStringList names;
    // A folder that is gone or may not be read gives an empty list, so the caller simply moves on
    // to the next process.
    DIR *dir = opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    while (const dirent *entry = readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names.append(name);
    }
    closedir(dir);
    return names;
}

QString linkTarget(const QString &linkPath)
{
    char buffer[4096];
    const QByteArray local = QFile::encodeName(linkPath);
    const ssize_t length = readlink(local.constData(), buffer, sizeof buffer);
    // readlink adds no terminator and cuts long targets silently. A completely filled buffer may
    // therefore hold a shortened path and is treated as unreadable.
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof buffer))
        return {};
    return QFile::decodeName(QByteArray(buffer, length));
}

} // namespace

QSet<QString> FilesOpenForWriting(const QSet<QString> &canonicalPaths, const QString &procRoot)
{
    QSet<QString> result;
    if (canonicalPaths.isEmpty())
        return result;
    const QStringList processes = folderNames(procRoot);
    for (const QString &pid : processes) {
        if (!isProcessId(pid))
            continue;
        const QString fdFolder = procRoot + QLatin1Char('/') + pid + QStringLiteral("/fd");
        const QStringList fds = folderNames(fdFolder);
        for (const QString &fd : fds) {
            // Reading the link is cheap; the flags are read only for the files asked about.
            const QString target = linkTarget(fdFolder + QLatin1Char('/') + fd);
            // The comparison is by text, which is why the paths must be canonical. Sockets and
            // pipes have targets that are not paths and drop out here, as do files already found.
            if (target.isEmpty() || !canonicalPaths.contains(target) || result.contains(target))
                continue;
            if (openedForWriting(procRoot + QLatin1Char('/') + pid + QStringLiteral("/fdinfo/")
                                 + fd))
                result.insert(target);
        }
        // The result holds only paths from the set, so equal sizes mean that all are found and the
        // remaining processes need no look.
        if (result.size() == canonicalPaths.size())
            break;
    }
    return result;
}
