// A person's pointer and keys on a desktop with a window manager (the tests' "desktop" lane):
// real X input through XTest, which the window manager sees as the program does, and a wait
// until the window manager has acted on everything asked of it before and the program has
// seen where it put the window.
#pragma once

#include "common/Until.h"
#include "platform/RemoteInput.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QSet>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace DesktopDetail {

inline xcb_connection_t *Connection()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

inline xcb_atom_t Atom(const char *AName)
{
    xcb_connection_t *c = Connection();
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, uint16_t(std::strlen(AName)), AName), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

inline bool HasState(xcb_window_t AWindow, xcb_atom_t AState)
{
    xcb_connection_t *c = Connection();
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, AWindow, Atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64), nullptr);
    bool found = false;
    if (reply) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
        for (int i = 0; i < count; ++i)
            found = found || atoms[i] == AState;
    }
    std::free(reply);
    return found;
}

// Asks the window manager to add or remove a state of the window (_NET_WM_STATE).
inline void AskState(xcb_window_t AWindow, xcb_atom_t AState, bool AAdd)
{
    xcb_connection_t *c = Connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = AWindow;
    message.type = Atom("_NET_WM_STATE");
    message.data.data32[0] = AAdd ? 1 : 0;
    message.data.data32[1] = AState;
    message.data.data32[3] = 1;
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(c);
}

// Asks the window manager to activate the window as a task bar or a pager does for a person
// (a program's own request may be refused as focus stealing).
inline void ActivateAsTaskBar(xcb_window_t AWindow)
{
    xcb_connection_t *c = Connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = AWindow;
    message.type = Atom("_NET_ACTIVE_WINDOW");
    message.data.data32[0] = 2; // source: a pager
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(c);
}

// Where the X server has the window, in the program's (logical) coordinates.
inline QRect XGeometry(xcb_window_t AWindow)
{
    xcb_connection_t *c = Connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_get_geometry_reply_t *size =
        xcb_get_geometry_reply(c, xcb_get_geometry(c, AWindow), nullptr);
    xcb_translate_coordinates_reply_t *place = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, AWindow, root, 0, 0), nullptr);
    QRect rect;
    if (size && place) {
        const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
        rect = QRect(qRound(place->dst_x / ratio), qRound(place->dst_y / ratio),
                     qRound(size->width / ratio), qRound(size->height / ratio));
    }
    std::free(size);
    std::free(place);
    return rect;
}

} // namespace DesktopDetail

// Waits until the window manager has handled every request and input that came before (it
// handles them in order: a harmless state of the window, asked and taken back, has shown in
// the window's properties) and the program's idea of the window's place is the X server's.
inline bool WindowManagerSettled(QWidget *AWindow)
{
    using namespace DesktopDetail;
    if (!Connection() || !AWindow->isVisible())
        return true;
    const auto window = xcb_window_t(AWindow->winId());
    const xcb_atom_t probe = Atom("_NET_WM_STATE_SKIP_PAGER");
    const bool had = HasState(window, probe);
    for (const bool add : {!had, had}) {
        AskState(window, probe, add);
        if (!Until([&] { return HasState(window, probe) == add; }))
            return false;
    }
    return Until(
        [&] { return !AWindow->isVisible() || XGeometry(window) == AWindow->geometry(); });
}

class TDesktopInput : public QObject, public QAbstractNativeEventFilter {
public:
    // Virtual-key codes of the keys the tests press.
    enum : quint32 { vkTab = 0x09, vkReturn = 0x0D, vkEscape = 0x1B, vkDown = 0x28 };

    // Made before the program's first window, so that it sees every window mapped.
    TDesktopInput() : FInput(NewInputInjector())
    {
        qApp->installEventFilter(this);
        qApp->installNativeEventFilter(this);
    }
    ~TDesktopInput() override
    {
        qApp->removeNativeEventFilter(this);
        qApp->removeEventFilter(this);
    }

    // Whether XTest answers on this display.
    bool Available() { return FInput->MoveCursor(0, 0); }

    // A point of the program's (logical) screen on the X screen.
    static QPoint Native(const QPoint &AGlobal)
    {
        const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
        return (QPointF(AGlobal) * ratio).toPoint();
    }

    void MoveTo(const QPoint &AGlobal)
    {
        const QPoint at = Native(AGlobal);
        FInput->MoveCursor(at.x(), at.y());
    }
    // A left click, waited for until the program has had it.
    bool Click(const QPoint &AGlobal, int ATimes = 1)
    {
        const QPoint at = Native(AGlobal);
        FInput->MoveCursor(at.x(), at.y());
        const TSeen before = FMouse;
        // Each click of a double click goes once the program has had the one before, as a
        // hand's clicks come a moment apart: the four events sent at once lost the second
        // press now and then in a full run, the pointer over the window and nothing holding it.
        bool had = true;
        for (int i = 0; i < ATimes && had; ++i) {
            FInput->Button(TInputInjector::btLeft, true, at.x(), at.y());
            FInput->Button(TInputInjector::btLeft, false, at.x(), at.y());
            had = Until([&] { return FMouse.Had(before, i + 1); });
        }
        if (!had)
            Report(at, before.Presses, before.Releases);
        return had;
    }
    bool DoubleClick(const QPoint &AGlobal) { return Click(AGlobal, 2); }
    // A press, a move in steps to ATo with the button held, and the release there.
    bool Drag(const QPoint &AFrom, const QPoint &ATo)
    {
        const QPoint from = Native(AFrom), to = Native(ATo);
        const TSeen before = FMouse;
        FInput->Button(TInputInjector::btLeft, true, from.x(), from.y());
        constexpr int steps = 6;
        for (int i = 1; i <= steps; ++i) {
            const QPoint at = from + (to - from) * i / steps;
            FInput->MoveCursor(at.x(), at.y());
        }
        FInput->Button(TInputInjector::btLeft, false, to.x(), to.y());
        return Until([&] { return FMouse.Had(before, 1); });
    }
    // A key pressed and released, waited for until the program has had it.
    bool Key(quint32 AVirtualKey)
    {
        const TSeen before = FKeys;
        FInput->Key(AVirtualKey, true);
        FInput->Key(AVirtualKey, false);
        return Until([&] { return FKeys.Had(before, 1); });
    }

    // Waits until the window manager has handled everything asked of it before, the program's
    // own requests included, and the program has seen where the window is. A window the
    // program shows asks for the activation only once the program has seen it mapped (a
    // window that is not yet mapped cannot take the keyboard), and a conversation a moment
    // after it first shows: until then a request of theirs is still to come, and would take
    // the activation from whatever the test chose meanwhile.
    bool Settled(QWidget *AWindow)
    {
        return Until([this] { return NoActivationToCome(); }) && WindowManagerSettled(AWindow);
    }

    // Brings the window to the front and gives it the keyboard as a person does from the task
    // bar (a pager's request, which the window manager takes as the person's), and waits until
    // it is there with the keyboard and nothing asked before can take it away.
    bool BringToFront(QWidget *AWindow)
    {
        AWindow->show();
        if (!Settled(AWindow))
            return false;
        if (DesktopDetail::Connection())
            DesktopDetail::ActivateAsTaskBar(xcb_window_t(AWindow->winId()));
        else
            AWindow->activateWindow();
        return Until([&] { return AWindow->isActiveWindow(); }) && Settled(AWindow)
               && AWindow->isActiveWindow();
    }

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        // Counted once, at the window that first receives it.
        if (AWatched->isWindowType()) {
            auto *window = static_cast<QWindow *>(AWatched);
            switch (AEvent->type()) {
            case QEvent::MouseButtonPress:
                FMouse.Press(window);
                break;
            case QEvent::MouseButtonRelease:
                ++FMouse.Releases;
                break;
            case QEvent::KeyPress:
                FKeys.Press(window);
                break;
            case QEvent::KeyRelease:
                ++FKeys.Releases;
                break;
            default:
                break;
            }
        }
        return false;
    }

    bool nativeEventFilter(const QByteArray &AType, void *AMessage, qintptr *) override
    {
        if (AType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(AMessage);
        switch (event->response_type & 0x7f) {
        case XCB_MAP_NOTIFY:
            FMapped.insert(reinterpret_cast<const xcb_map_notify_event_t *>(event)->window);
            break;
        case XCB_UNMAP_NOTIFY:
            FMapped.remove(reinterpret_cast<const xcb_unmap_notify_event_t *>(event)->window);
            break;
        default:
            break;
        }
        return false;
    }

private:
    // Says, for a click the program never had, where the pointer is and whether another
    // client holds it (a window manager's move that never saw its release holds every click).
    void Report(const QPoint &AAt, int APresses, int AReleases)
    {
        using namespace DesktopDetail;
        xcb_connection_t *c = Connection();
        if (!c)
            return;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_window_t under = root;
        for (xcb_window_t at = root; at;) {
            under = at;
            xcb_query_pointer_reply_t *reply =
                xcb_query_pointer_reply(c, xcb_query_pointer(c, at), nullptr);
            at = reply ? reply->child : xcb_window_t(0);
            std::free(reply);
        }
        xcb_grab_pointer_reply_t *grab = xcb_grab_pointer_reply(
            c,
            xcb_grab_pointer(c, 0, root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE,
                             XCB_NONE, XCB_CURRENT_TIME),
            nullptr);
        const bool held = grab && grab->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
        std::free(grab);
        xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
        xcb_flush(c);
        const QRect underAt = XGeometry(under);
        qWarning("a click at %d,%d went unseen (presses %d to %d, releases %d to %d): the "
                 "pointer is over X window 0x%x at %d,%d %dx%d%s",
                 AAt.x(), AAt.y(), APresses, FMouse.Presses, AReleases, FMouse.Releases, under,
                 underAt.x(), underAt.y(), underAt.width(), underAt.height(),
                 held ? ", and another client holds it" : "");
        // Which of the program's windows stand where, to tell what covered the point.
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible() || !widget->internalWinId())
                continue;
            const QRect at = XGeometry(xcb_window_t(widget->internalWinId()));
            qWarning("  window 0x%x %s \"%s\" at %d,%d %dx%d%s%s",
                     unsigned(widget->internalWinId()), widget->metaObject()->className(),
                     qPrintable(widget->windowTitle()), at.x(), at.y(), at.width(), at.height(),
                     widget->isActiveWindow() ? ", active" : "",
                     FMapped.contains(xcb_window_t(widget->internalWinId())) ? "" : ", unmapped");
        }
    }

    // The presses and releases the program has had. A press may close its window (Esc in a
    // dialog, a click on a close box): the release then goes to no window of the program, and
    // the press is enough.
    struct TSeen {
        int Presses = 0;
        int Releases = 0;
        QPointer<QWindow> Pressed;

        void Press(QWindow *AWindow)
        {
            ++Presses;
            Pressed = AWindow;
        }
        bool Had(const TSeen &ABefore, int ATimes) const
        {
            if (Presses < ABefore.Presses + ATimes)
                return false;
            return Releases >= ABefore.Releases + ATimes || !Pressed || !Pressed->isVisible();
        }
    };

    // Whether every window the program shows has asked the window manager for what it will
    // ask of itself: the program has seen it mapped, and a conversation's activation a moment
    // after it first shows (its timer tmDelayActiveForm) has come.
    bool NoActivationToCome() const
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible() || widget->isMinimized() || !widget->internalWinId())
                continue;
            if (!FMapped.contains(xcb_window_t(widget->internalWinId())))
                return false;
            for (const QTimer *timer :
                 widget->findChildren<QTimer *>(QStringLiteral("tmDelayActiveForm")))
                if (timer->isActive())
                    return false;
        }
        return true;
    }

    std::unique_ptr<TInputInjector> FInput;
    TSeen FMouse, FKeys;
    QSet<xcb_window_t> FMapped;
};
