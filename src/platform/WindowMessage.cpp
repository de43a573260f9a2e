/*
 * Maps number handles to Qt objects so that messages can be addressed to a window by handle from
 * other threads. Registering hands out the handle, and a message then travels as a custom event,
 * either queued or delivered on the spot. One mutex guards the table and its counter.
 */
#include "platform/WindowMessage.h"

#include <QCoreApplication>
#include <QThread>

#include <map>
#include <mutex>

namespace {

struct TWindowTable {
    std::mutex lock;
    std::map<TWindowHandle, QObject *> windows;
    TWindowHandle next = 1;
};

// Built on first use, so registration also works while other static objects are still being set
// up.
TWindowTable &table()
{
    static TWindowTable windows;
    return windows;
}

} // namespace

TWindowMessageEvent::TWindowMessageEvent(quint32 AMsg, void *AParam1, qintptr AParam2)
    : QEvent(EventType()), FMsg(AMsg), FParam1(AParam1), FParam2(AParam2)
{
}

// The number is reserved once per process and shared by all these events; receivers compare an
// event's type with it.
QEvent::Type TWindowMessageEvent::EventType()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// Registering the same window again gives it a further handle, and each works on its own.
TWindowHandle RegisterMessageWindow(QObject *AWindow)
{
    TWindowTable &windows = table();
    std::lock_guard guard(windows.lock);
    const TWindowHandle handle = windows.next++;
    // Handle 0 stands for no window, so the counter steps over it when it wraps.
    if (windows.next == 0)
        windows.next = 1;
    windows.windows[handle] = AWindow;
    // The table forgets the window before it goes, under the lock that posting holds.
    QObject::connect(AWindow, &QObject::destroyed, [handle] { UnregisterMessageWindow(handle); });
    return handle;
}

// An unknown handle is no error, so the call made when the window is destroyed does no harm after
// an explicit one.
void UnregisterMessageWindow(TWindowHandle AHandle)
{
    TWindowTable &windows = table();
    std::lock_guard guard(windows.lock);
    windows.windows.erase(AHandle);
}

bool PostWindowMessage(TWindowHandle AHandle, quint32 AMsg, void *AParam1, qintptr AParam2)
{
    TWindowTable &windows = table();
    std::lock_guard guard(windows.lock);
    const auto found = windows.windows.find(AHandle);
    if (AHandle == 0 || found == windows.windows.end())
        return false;
    // Qt takes ownership of a posted event and deletes it, so it has to come from the heap.
    QCoreApplication::postEvent(found->second, new TWindowMessageEvent(AMsg, AParam1, AParam2));
    return true;
}

// Returns after the window has handled the message only when called on the window's own thread.
// From another thread it merely queues, and true then means posted.
bool SendWindowMessage(TWindowHandle AHandle, quint32 AMsg, void *AParam1, qintptr AParam2)
{
    QObject *window = nullptr;
    {
        TWindowTable &windows = table();
        std::lock_guard guard(windows.lock);
        const auto found = windows.windows.find(AHandle);
        if (AHandle == 0 || found == windows.windows.end())
            return false;
        window = found->second;
    }
    if (window->thread() != QThread::currentThread())
        return PostWindowMessage(AHandle, AMsg, AParam1, AParam2);
    // sendEvent does not take ownership, so the event can live on the stack. The table's lock is
    // already released, since a handler that posts or registers would otherwise deadlock on it.
    TWindowMessageEvent message(AMsg, AParam1, AParam2);
    QCoreApplication::sendEvent(window, &message);
    return true;
}
