/*
 * Subscribes to logind's sleep signal once, at construction, and passes its flag on to one of two
 * optional callbacks.
 */
#include "platform/PowerEvents.h"

#include <QDBusConnection>

TPowerEvents::TPowerEvents(QObject *AParent) : QObject(AParent)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    FWatching =
        bus.isConnected()
        && bus.connect(QStringLiteral("org.freedesktop.login1"),
                       QStringLiteral("/org/freedesktop/login1"),
                       QStringLiteral("org.freedesktop.login1.Manager"),
                       QStringLiteral("PrepareForSleep"), this, SLOT(PrepareForSleep(bool)));
}

void TPowerEvents::PrepareForSleep(bool AStart)
{
    // logind sends true before the sleep and false after it; an empty std::function would throw if
    // called.
    const std::function<void()> &handler = AStart ? OnSuspend : OnResume;
    if (handler)
        handler();
}
