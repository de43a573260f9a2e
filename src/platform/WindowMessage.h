// Messages posted to windows: the stand-in for posting a numbered message with two values to
// a window handle. A window (any QObject living on the UI thread) registers itself for a
// handle, and posts from any thread arrive there as TWindowMessageEvent in its event().
// Posting to a handle whose window is gone does nothing and reports false, so a worker never
// reaches a destroyed object.
#pragma once

#include <QEvent>
#include <QObject>
#include <QtGlobal>

using TWindowHandle = quint32;

class TWindowMessageEvent : public QEvent {
public:
    TWindowMessageEvent(quint32 AMsg, void *AParam1, qintptr AParam2);

    static QEvent::Type EventType();
    quint32 Msg() const { return FMsg; }
    void *Param1() const { return FParam1; }
    qintptr Param2() const { return FParam2; }

private:
    quint32 FMsg;
    void *FParam1;
    qintptr FParam2;
};

// Gives the object a handle (never 0) until it is unregistered or destroyed.
TWindowHandle RegisterMessageWindow(QObject *AWindow);
void UnregisterMessageWindow(TWindowHandle AHandle);
// Queues the message for the window's thread; false when no window has that handle.
bool PostWindowMessage(TWindowHandle AHandle, quint32 AMsg, void *AParam1, qintptr AParam2);
// On the window's thread: delivers the message at once and returns when the window has
// handled it; from any other thread it is posted. False when no window has that handle.
bool SendWindowMessage(TWindowHandle AHandle, quint32 AMsg, void *AParam1, qintptr AParam2);
