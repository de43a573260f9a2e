/*
 * Builds, writes and removes the autostart entry. RegisterAutoStart takes the path from
 * AutoStartFile and the text from AutoStartEntry, and writes only when the stored bytes differ.
 * UnRegisterAutoStart derives the path the same way, so it needs the same AName.
 */
#include "platform/AutoStart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>

namespace {

// An argument of the Exec key: in double quotes, with the characters the key reserves
// escaped, and then the backslashes doubled once more because every string value of a
// desktop entry is itself escaped.
QString ExecArgument(const QString &AArgument)
{
    QString quoted;
    for (const QChar ch : AArgument) {
        if (ch == u'"' || ch == u'`' || ch == u'$' || ch == u'\\')
            quoted += u'\\';
        quoted += ch;
    }
    // Must follow the loop, so that the backslashes added there are doubled too: a $ ends up
    // behind two backslashes, and a single backslash becomes four.
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    return u'"' + quoted + u'"';
}

} // namespace

QString AutoStartFile(const QString &AName)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/autostart/") + AName + QStringLiteral(".desktop");
}

QString AutoStartEntry(const QString &ATitle, const QString &AProgram)
{
    QString title = ATitle;
    // A line break would end the Name line and let the rest of the title be read as another key.
    title.replace(u'\n', u' ').replace(u'\r', u' ');
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=%1\n"
                          "Exec=%2\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(title, ExecArgument(AProgram));
}

TFileWrite RegisterAutoStart(const QString &AName, const QString &ATitle, const QString &AProgram)
{
    const QString path = AutoStartFile(AName);
    const QByteArray entry = AutoStartEntry(ATitle, AProgram).toUtf8();
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == entry)
        return TFileWrite::Done();
    existing.close();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return TFileWrite::Failed(path, QStringLiteral("cannot create its folder"), errno);
    return WriteWholeFile(path, entry, TFileAccess::Kept);
}

bool UnRegisterAutoStart(const QString &AName)
{
    const QString path = AutoStartFile(AName);
    // A missing file counts as success, so removing twice still returns true.
    return !QFile::exists(path) || QFile::remove(path);
}
