#include "core/SafePath.h"
#include "core/DisplayText.h"
#include "core/Exception.h"
#include <QSaveFile>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace {

bool IsPlainName(const QString &component)
{
    if (component.isEmpty() || component == u"." || component == u"..")
        return false;
    for (const QChar c : component) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || u == u':')
            return false;
    }
    return true;
}

bool IsInside(const QString &folder, const QString &path)
{
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    return path.startsWith(prefix);
}

// The canonical form of the path's deepest existing part, followed by the parts that do not
// exist yet: what the path will name once created, symbolic links resolved.
QString CanonicalTarget(const QString &path)
{
    QString existing = path;
    QStringList rest;
    while (!QFileInfo::exists(existing)) {
        const int slash = existing.lastIndexOf(u'/');
        if (slash <= 0)
            return path;
        rest.prepend(existing.mid(slash + 1));
        existing.truncate(slash);
    }
    QString result = QFileInfo(existing).canonicalFilePath();
    for (const QString &part : rest)
        result += u'/' + part;
    return result;
}

} // namespace

QString ResolveSafePath(const QString &AFolder, const QString &AName)
{
    if (AFolder.isEmpty() || AName.isEmpty())
        return QString();
    QString name = AName;
    name.replace(u'\\', u'/');
    const QStringList components = name.split(u'/');
    for (const QString &component : components) {
        if (!IsPlainName(component))
            return QString();
    }
    const QString folder = QDir::cleanPath(QDir(AFolder).absolutePath());
    const QString path = QDir::cleanPath(folder + u'/' + components.join(u'/'));
    if (!IsInside(folder, path))
        return QString();
    // A symbolic link below the folder must not lead out of it.
    const QString canonicalFolder = CanonicalTarget(folder);
    if (!IsInside(canonicalFolder, CanonicalTarget(path)))
        return QString();
    return path;
}

QString ResolveReceivedPath(const QString &AFolder, const QString &AName)
{
    return ResolveSafePath(AFolder, WithoutControls(AName));
}

bool ForcePrivateDirectories(const QString &APath)
{
    if (APath.isEmpty())
        return false;
    const QString path = QDir::cleanPath(QDir(APath).absolutePath());
    if (QFileInfo(path).isDir())
        return true;
    // The missing folders, outermost first.
    QStringList missing;
    for (QString folder = path; !QFileInfo::exists(folder);) {
        missing.prepend(folder);
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            break;
        folder = parent;
    }
    for (const QString &folder : missing) {
        if (!QDir().mkdir(folder) && !QFileInfo(folder).isDir())
            return false;
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return QFileInfo(path).isDir();
}

void WritePrivateFile(const QString &AFileName, const QByteArray &ABytes)
{
    WritePrivateFile(AFileName, [&ABytes, &AFileName](QIODevice &AFile) {
        if (AFile.write(ABytes) != ABytes.size())
            throw Exception(
                QStringLiteral("Cannot write %1: %2").arg(AFileName, AFile.errorString()));
    });
}

void WritePrivateFile(const QString &AFileName, const std::function<void(QIODevice &)> &AWrite)
{
    const QString folder = QFileInfo(AFileName).absolutePath();
    if (!ForcePrivateDirectories(folder))
        throw Exception(QStringLiteral("Cannot create the folder %1").arg(folder));
    QSaveFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("Cannot write %1: %2").arg(AFileName, file.errorString()));
    ::fchmod(file.handle(), S_IRUSR | S_IWUSR);
    AWrite(file);
    if (!file.commit())
        throw Exception(QStringLiteral("Cannot write %1: %2").arg(AFileName, file.errorString()));
}
