// A person's pointer and keys on a desktop with a window manager (the tests' "desktop" lane):
// real X input through XTest, which the window manager sees as the program does, and a wait
// until the window manager has acted on everything asked of it before and the program has
// seen where it put the window.
#pragma once

#include "common/Until.h"
#include "platform/RemoteInput.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

class TDesktopInput : public QObject {
public:
    // Virtual-key codes of the keys the tests press.
    enum : quint32 { vkTab = 0x09, vkReturn = 0x0D, vkEscape = 0x1B, vkDown = 0x28 };

    TDesktopInput() : FInput(NewInputInjector()) { qApp->installEventFilter(this); }
    ~TDesktopInput() override { qApp->removeEventFilter(this); }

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
    // A left click, waited for until the program has had its release.
    bool Click(const QPoint &AGlobal, int ATimes = 1)
    {
        const int before = FReleases;
        const QPoint at = Native(AGlobal);
        FInput->MoveCursor(at.x(), at.y());
        for (int i = 0; i < ATimes; ++i) {
            FInput->Button(TInputInjector::btLeft, true, at.x(), at.y());
            FInput->Button(TInputInjector::btLeft, false, at.x(), at.y());
        }
        return Until([&] { return FReleases >= before + ATimes; });
    }
    bool DoubleClick(const QPoint &AGlobal) { return Click(AGlobal, 2); }
    // A press, a move in steps to ATo with the button held, and the release there.
    bool Drag(const QPoint &AFrom, const QPoint &ATo)
    {
        const int before = FReleases;
        const QPoint from = Native(AFrom), to = Native(ATo);
        FInput->Button(TInputInjector::btLeft, true, from.x(), from.y());
        constexpr int steps = 6;
        for (int i = 1; i <= steps; ++i) {
            const QPoint at = from + (to - from) * i / steps;
            FInput->MoveCursor(at.x(), at.y());
        }
        FInput->Button(TInputInjector::btLeft, false, to.x(), to.y());
        return Until([&] { return FReleases > before; });
    }
    // A key pressed and released, waited for until the program has had its release (or until
    // the X server has surely passed it on, for a key no window of the program takes).
    bool Key(quint32 AVirtualKey)
    {
        const int before = FKeyReleases;
        FInput->Key(AVirtualKey, true);
        FInput->Key(AVirtualKey, false);
        return Until([&] { return FKeyReleases > before; });
    }

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        // Counted once, at the window that first receives it.
        if (AWatched->isWindowType()) {
            if (AEvent->type() == QEvent::MouseButtonRelease)
                ++FReleases;
            else if (AEvent->type() == QEvent::KeyRelease)
                ++FKeyReleases;
        }
        return false;
    }

private:
    std::unique_ptr<TInputInjector> FInput;
    int FReleases = 0;
    int FKeyReleases = 0;
};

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
        c, xcb_get_property(c, 0, AWindow, Atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64),
        nullptr);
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
    return Until([&] { return !AWindow->isVisible() || XGeometry(window) == AWindow->geometry(); });
}

// Brings the window to the front and gives it the keyboard as a person does from the task bar,
// and waits until it is there.
// A window just opened may still take the activation it asked for after the person's choice,
// and the window manager may refuse a task bar's request stamped before its last change of
// focus: the choice is made again, and then as a person makes it for sure, with a click on
// the window's head (AInput, where given).
inline bool BringToFront(QWidget *AWindow, TDesktopInput *AInput = nullptr)
{
    AWindow->show();
    for (int tries = 0; tries < 4; ++tries) {
        if (AInput && tries >= 2) {
            AWindow->raise();
            (void)WindowManagerSettled(AWindow);
            // Below the frame's resize edge, in the middle of the head.
            AInput->Click(AWindow->mapToGlobal(QPoint(AWindow->width() / 2, 8)));
        } else if (DesktopDetail::Connection()) {
            DesktopDetail::ActivateAsTaskBar(xcb_window_t(AWindow->winId()));
        } else {
            AWindow->activateWindow();
        }
        if (WindowManagerSettled(AWindow)
            && Until([&] { return AWindow->isActiveWindow(); }, std::chrono::seconds(2)))
            return WindowManagerSettled(AWindow) && AWindow->isActiveWindow();
    }
    return false;
}
