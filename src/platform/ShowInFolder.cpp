/*
 * Checks that a path exists, then hands it to an installed hook or else to the desktop. A missing
 * path fails before the hook is consulted, and the hook's answer is final, even when it is false.
 * The hook is kept behind a mutex, so it can be replaced while other threads use it.
 */
#include "platform/ShowInFolder.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <mutex>
#include <optional>

namespace {

std::mutex hookLock;
TFileManagerHook hook;

// The hook's answer, when one is set.
std::optional<bool> Hooked(const QString &AVerb, const QString &APath)
{
    TFileManagerHook current;
    {
        // Copied under the lock but called outside it, so a hook may itself call
        // SetFileManagerHook without deadlock.
        std::lock_guard guard(hookLock);
        current = hook;
    }
    if (!current)
        return std::nullopt;
    return current(AVerb, APath);
}

} // namespace

TFileManagerHook SetFileManagerHook(TFileManagerHook AHook)
{
    std::lock_guard guard(hookLock);
    // After the swap the parameter holds the previous hook, which is returned.
    std::swap(hook, AHook);
    return AHook;
}

bool ShowInFolder(const QString &APath)
{
    const QFileInfo info(APath);
    if (!info.exists())
        return false;
    if (const std::optional<bool> hooked = Hooked(QStringLiteral("select"), APath))
        return *hooked;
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

bool OpenWithDefaultHandler(const QString &APath)
{
    const QFileInfo info(APath);
    if (!info.exists())
        return false;
    if (const std::optional<bool> hooked = Hooked(QStringLiteral("open"), APath))
        return *hooked;
    return QProcess::startDetached(QStringLiteral("xdg-open"), {info.absoluteFilePath()});
}
