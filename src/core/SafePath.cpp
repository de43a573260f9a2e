#include "core/SafePath.h"
#include "core/DisplayText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <climits>

namespace {

bool IsPlainName(const QString &component)
{
    if (component.isEmpty() || component == u"." || component == u"..")
        return false;
    for (const QChar c : component) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F)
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

// Resolves the components below the folder; see ResolveSafePath.
QString ResolveComponents(const QString &AFolder, const QStringList &components)
{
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

} // namespace

QString ResolveSafePath(const QString &AFolder, const QString &AName)
{
    if (AFolder.isEmpty() || AName.isEmpty())
        return QString();
    QString name = AName;
    name.replace(u'\\', u'/');
    return ResolveComponents(AFolder, name.split(u'/'));
}

QString ResolveStoredPath(const QString &AFolder, const QString &APath)
{
    if (AFolder.isEmpty() || APath.isEmpty())
        return QString();
    return ResolveComponents(AFolder, APath.split(u'/'));
}

QString LocalFileName(const QString &APath)
{
    qsizetype end = APath.size();
    while (end > 0 && APath[end - 1] == u'/')
        --end;
    const QString trimmed = APath.left(end);
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

QString ReceivedFileName(const QString &AOfferedName, bool AIdTail)
{
    QString name = LocalFileName(AOfferedName.trimmed());
    if (AIdTail)
        name = WithoutIdTail(name);
    const QStringList parts = QString(name).replace(u'\\', u'/').split(u'/');
    if (!std::all_of(parts.begin(), parts.end(), IsPlainName))
        name = name.mid(name.lastIndexOf(u'\\') + 1);
    return StoredFileName(name);
}

QString ShownStoredName(const QString &APath)
{
    const QString name = LocalFileName(APath);
    return name.endsWith(RenamedProgramSuffix) && name.size() > RenamedProgramSuffix.size()
               ? name.chopped(RenamedProgramSuffix.size())
               : name;
}

namespace {

qsizetype StoredBytes(QStringView AText)
{
    return QFile::encodeName(AText.toString()).size();
}

// The text's first characters that take at most ABytes, whole characters only (a surrogate
// pair is never split).
QString HeadWithin(const QString &AText, qsizetype ABytes)
{
    qsizetype size = 0;
    while (size < AText.size()) {
        const qsizetype next = AText.at(size).isHighSurrogate() ? size + 2 : size + 1;
        if (StoredBytes(QStringView(AText).left(next)) > ABytes)
            break;
        size = next;
    }
    return AText.left(size);
}

// The same from the text's end.
QString TailWithin(const QString &AText, qsizetype ABytes)
{
    qsizetype from = AText.size();
    while (from > 0) {
        const qsizetype next =
            from >= 2 && AText.at(from - 1).isLowSurrogate() ? from - 2 : from - 1;
        if (StoredBytes(QStringView(AText).mid(next)) > ABytes)
            break;
        from = next;
    }
    // A combining mark stays with the character it belongs to.
    while (from < AText.size() && AText.at(from).isMark())
        ++from;
    return AText.mid(from);
}

} // namespace

QString StoredFileName(const QString &AName, int AReserve)
{
    const QString name = WithoutControls(AName);
    if (StoredBytes(name) + AReserve <= NAME_MAX)
        return name;
    const qsizetype limit = std::max(MaxStoredNameBytes - AReserve, 16);
    // The extension stays when it is a short one; the base keeps its start and its end.
    const qsizetype dot = name.lastIndexOf(u'.');
    const bool extension = dot > 0 && name.size() - dot <= 16;
    const QString ext = extension ? name.mid(dot) : QString();
    const QString base = extension ? name.left(dot) : name;
    const qsizetype room = limit - StoredBytes(ext);
    const QString tail = TailWithin(base, std::min<qsizetype>(room / 3, 48));
    const QString head =
        HeadWithin(base.left(base.size() - tail.size()), room - StoredBytes(tail));
    return head + tail + ext;
}

QString WithoutIdTail(const QString &AFileName)
{
    static const QRegularExpression tail(QStringLiteral(
        "-\\{[A-Za-z0-9]{8}-[A-Za-z0-9]{4}-[A-Za-z0-9]{4}-[A-Za-z0-9]{4}-[A-Za-z0-9]{12}\\}$"));
    const qsizetype dot = AFileName.lastIndexOf(u'.');
    const QString ext = dot >= 0 ? AFileName.mid(dot) : QString();
    QString base = AFileName.left(AFileName.size() - ext.size());
    const QRegularExpressionMatch match = tail.match(base);
    if (!match.hasMatch())
        return AFileName;
    base.truncate(match.capturedStart());
    return base + ext;
}

QString ResolveReceivedPath(const QString &AFolder, const QString &AName)
{
    QString name = AName;
    name.replace(u'\\', u'/');
    QStringList components = name.split(u'/');
    for (QString &component : components)
        component = StoredFileName(component);
    return ResolveSafePath(AFolder, components.join(u'/'));
}

bool IsFileNameOfOneFile(const QString &AName)
{
    // Read as it is stored: without the controls that StoredFileName drops.
    const QString name = WithoutControls(AName);
    if (name.contains(u'/') || !IsPlainName(name))
        return false;
    const QStringList parts = name.split(u'\\');
    return std::all_of(parts.begin(), parts.end(), IsPlainName);
}

QString ResolveReceivedName(const QString &AFolder, const QString &AName)
{
    if (!IsFileNameOfOneFile(AName) || ResolveReceivedPath(AFolder, AName).isEmpty())
        return QString();
    const QString name = StoredFileName(AName);
    if (!IsPlainName(name))
        return QString();
    const QString folder = QDir::cleanPath(QDir(AFolder).absolutePath());
    const QString path = folder + u'/' + name;
    // A symbolic link of that name must not lead out of the folder.
    if (!IsInside(CanonicalTarget(folder), CanonicalTarget(path)))
        return QString();
    return path;
}

QString ResolveReceivedFile(const QString &AFolder, const QString &AName)
{
    const QString name = ResolveReceivedName(AFolder, AName);
    return !name.isEmpty() ? name : ResolveReceivedPath(AFolder, AName);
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

TFileWrite WritePrivateFile(const QString &AFileName, const QByteArray &ABytes)
{
    return WriteWholeFile(AFileName, ABytes, TFileAccess::OwnerOnly);
}

TFileWrite WritePrivateFile(const QString &AFileName,
                            const std::function<bool(QIODevice &)> &AWrite)
{
    return WriteWholeFile(AFileName, AWrite, TFileAccess::OwnerOnly);
}
