#include "platform/ShowInFolder.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

bool ShowInFolder(const QString &APath)
{
    const QFileInfo info(APath);
    if (!info.exists())
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"),
            QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString()} << QString();
        // Asked without waiting: a file manager that is not running is started by the bus.
        if (bus.send(call))
            return true;
    }
    // The path goes as one argument, never through a shell.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {info.absolutePath()});
}
