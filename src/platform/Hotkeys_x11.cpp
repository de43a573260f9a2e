// Hot keys as key grabs on the X root window, over a connection of our own whose events a
// socket notifier reads on the UI thread. A grab that another client already holds is
// refused by the server (BadAccess), which is how a taken combination is told apart. Caps
// Lock and Num Lock must not change what a combination means, so each is grabbed with every
// state of the two.
#include "platform/Hotkeys.h"

#include "platform/RemoteInput.h"
#include "platform/XcbConnection.h"

#include <QHash>
#include <QSocketNotifier>

#include <array>

namespace {

constexpr quint16 kNumLockMask = XCB_MOD_MASK_2;
constexpr std::array<quint16, 4> kLockStates{0, XCB_MOD_MASK_LOCK, kNumLockMask,
                                             XCB_MOD_MASK_LOCK | kNumLockMask};
constexpr quint16 kCombinationMask = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;

bool WaylandSession()
{
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
           || qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
}

quint16 XModifiers(quint32 AModifiers)
{
    quint16 mask = 0;
    if (AModifiers & THotkeys::hkShift)
        mask |= XCB_MOD_MASK_SHIFT;
    if (AModifiers & THotkeys::hkControl)
        mask |= XCB_MOD_MASK_CONTROL;
    if (AModifiers & THotkeys::hkAlt)
        mask |= XCB_MOD_MASK_1;
    return mask;
}

class TX11Hotkeys : public THotkeys {
public:
    TX11Hotkeys()
    {
        // Under Wayland an X client sees keys only while one of its own windows has them.
        if (WaylandSession()) {
            FReason = QStringLiteral("a Wayland session gives programs no global keys");
            FDisplay.reset();
            return;
        }
        if (!FDisplay->Connection()) {
            FReason = QStringLiteral("no X display to grab keys on");
            FDisplay.reset();
            return;
        }
        FNotifier = std::make_unique<QSocketNotifier>(
            xcb_get_file_descriptor(FDisplay->Connection()), QSocketNotifier::Read);
        QObject::connect(FNotifier.get(), &QSocketNotifier::activated, FNotifier.get(),
                         [this] { ReadEvents(); });
    }

    ~TX11Hotkeys() override
    {
        const QList<int> ids = FKeys.keys();
        for (int id : ids)
            Unregister(id);
    }

    bool Available() const override { return FDisplay != nullptr; }
    QString UnavailableReason() const override { return FReason; }

    THotkeyResult Register(int AId, quint32 AVirtualKey, quint32 AModifiers) override
    {
        Unregister(AId);
        if (!FDisplay)
            return hkrUnavailable;
        const xcb_keycode_t keycode = FDisplay->KeycodeOf(VirtualKeyToKeysym(AVirtualKey));
        if (keycode == 0)
            return hkrNoKey;
        const TKey key{keycode, XModifiers(AModifiers)};
        for (const TKey &held : std::as_const(FKeys)) {
            if (held.Keycode == key.Keycode && held.Modifiers == key.Modifiers)
                return hkrTaken;
        }
        xcb_connection_t *connection = FDisplay->Connection();
        std::array<xcb_void_cookie_t, kLockStates.size()> cookies;
        for (size_t i = 0; i < kLockStates.size(); ++i)
            cookies[i] = xcb_grab_key_checked(connection, 1, FDisplay->Screen()->root,
                                              quint16(key.Modifiers | kLockStates[i]), keycode,
                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        bool refused = false;
        for (const xcb_void_cookie_t &cookie : cookies) {
            if (xcb_generic_error_t *error = xcb_request_check(connection, cookie)) {
                refused = true;
                std::free(error);
            }
        }
        if (refused) {
            // The states we did get go back, so the other program keeps its key whole.
            Ungrab(key);
            return hkrTaken;
        }
        FKeys.insert(AId, key);
        ReadQueuedEventsLater();
        return hkrRegistered;
    }

    void Unregister(int AId) override
    {
        const auto found = FKeys.constFind(AId);
        if (found == FKeys.constEnd())
            return;
        const TKey key = *found;
        FKeys.erase(found);
        if (FDisplay)
            Ungrab(key);
    }

    bool IsRegistered(int AId) const override { return FKeys.contains(AId); }

private:
    struct TKey {
        xcb_keycode_t Keycode;
        quint16 Modifiers;
    };

    void Ungrab(const TKey &AKey)
    {
        xcb_connection_t *connection = FDisplay->Connection();
        for (quint16 state : kLockStates)
            xcb_ungrab_key(connection, AKey.Keycode, FDisplay->Screen()->root,
                           quint16(AKey.Modifiers | state));
        xcb_flush(connection);
    }

    // A reply waited for may have pulled key events into xcb's queue, where the socket
    // notifier does not see them: they are read once the caller has returned.
    void ReadQueuedEventsLater()
    {
        QMetaObject::invokeMethod(
            FNotifier.get(), [this] { ReadEvents(); }, Qt::QueuedConnection);
    }

    void ReadEvents()
    {
        if (!FDisplay)
            return;
        while (xcb_generic_event_t *event = xcb_poll_for_event(FDisplay->Connection())) {
            if ((event->response_type & 0x7f) == XCB_KEY_PRESS) {
                const auto *press = reinterpret_cast<xcb_key_press_event_t *>(event);
                const quint16 modifiers = press->state & kCombinationMask;
                for (auto it = FKeys.cbegin(); it != FKeys.cend(); ++it) {
                    if (it->Keycode == press->detail && it->Modifiers == modifiers) {
                        const int id = it.key();
                        std::free(event);
                        event = nullptr;
                        // The handler may register or unregister keys: FKeys is left alone
                        // from here on.
                        Pressed(id);
                        break;
                    }
                }
            }
            std::free(event);
        }
    }

    std::unique_ptr<TXcbConnection> FDisplay = std::make_unique<TXcbConnection>();
    std::unique_ptr<QSocketNotifier> FNotifier;
    QHash<int, TKey> FKeys;
    QString FReason;
};

} // namespace

std::unique_ptr<THotkeys> NewHotkeys()
{
    return std::make_unique<TX11Hotkeys>();
}
