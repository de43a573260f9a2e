// The desktop's idle time and foreground window under X11: the idle time and the screen
// saver's state from the MIT-SCREEN-SAVER extension, the window in front from the window
// manager's _NET_ACTIVE_WINDOW (EWMH).
#include "platform/DesktopActivity.h"

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

// XCB hands replies over as malloc'ed blocks that the caller must free. The deleter is a plain
// function pointer, so a Reply has to be given &std::free when it is made, which TakeReply does.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T> Reply<T> TakeReply(T *reply)
{
    return Reply<T>(reply, &std::free);
}

// One connection to the display, opened on first use and opened again after it broke.
class XcbDisplay {
public:
    explicit XcbDisplay(const QString &AName) : FName(AName) {}
    ~XcbDisplay() { Close(); }
    XcbDisplay(const XcbDisplay &) = delete;
    XcbDisplay &operator=(const XcbDisplay &) = delete;

    // The connection, or nullptr when no display can be reached.
    xcb_connection_t *Connection()
    {
        // An XCB connection that has failed never recovers, so it is closed here and the code
        // below tries a new one within the same call.
        if (FConnection && xcb_connection_has_error(FConnection))
            Close();
        if (FConnection)
            return FConnection;
        // Without a name XCB would look at DISPLAY itself. If that is empty too, there is nothing
        // to connect to.
        if (FName.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY"))
            return nullptr;
        const QByteArray name = FName.toLocal8Bit();
        int screenNumber = 0;
        xcb_connection_t *connection =
            xcb_connect(FName.isEmpty() ? nullptr : name.constData(), &screenNumber);
        // xcb_connect reports failure through an error state on the object it returns, and even a
        // failed connection has to be released with xcb_disconnect.
        if (!connection || xcb_connection_has_error(connection)) {
            if (connection)
                xcb_disconnect(connection);
            return nullptr;
        }
        // The screen number comes from the display name: ":0.1" gives 1, so the loop steps once to
        // the second screen. If the display has fewer screens than that, rem reaches 0 and the
        // connection is given up.
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && it.rem > 0; ++i)
            xcb_screen_next(&it);
        if (it.rem == 0) {
            xcb_disconnect(connection);
            return nullptr;
        }
        // FConnection must be set before the calls to Intern, which send their requests through
        // it.
        FConnection = connection;
        FScreen = it.data;
        // Atom numbers belong to one X server, so they are asked for again with each new
        // connection.
        FActiveWindowAtom = Intern("_NET_ACTIVE_WINDOW");
        FWindowTypeAtom = Intern("_NET_WM_WINDOW_TYPE");
        FDesktopTypeAtom = Intern("_NET_WM_WINDOW_TYPE_DESKTOP");
        return FConnection;
    }

    xcb_screen_t *Screen() const { return FScreen; }
    xcb_atom_t ActiveWindowAtom() const { return FActiveWindowAtom; }
    xcb_atom_t WindowTypeAtom() const { return FWindowTypeAtom; }
    xcb_atom_t DesktopTypeAtom() const { return FDesktopTypeAtom; }

    // The screen saver's report, or nothing when the extension is missing.
    Reply<xcb_screensaver_query_info_reply_t> ScreenSaverInfo()
    {
        xcb_connection_t *connection = Connection();
        if (!connection)
            return TakeReply<xcb_screensaver_query_info_reply_t>(nullptr);
        // The extension is checked before the query because XCB shuts down a connection on which a
        // request for an absent extension is sent. Idle time and foreground window would then both
        // lose their display.
        const xcb_query_extension_reply_t *extension =
            xcb_get_extension_data(connection, &xcb_screensaver_id);
        if (!extension || !extension->present)
            return TakeReply<xcb_screensaver_query_info_reply_t>(nullptr);
        // The null error argument makes XCB drop an error, so a failed query appears here simply
        // as an empty Reply.
        return TakeReply(xcb_screensaver_query_info_reply(
            connection, xcb_screensaver_query_info(connection, FScreen->root), nullptr));
    }

private:
    xcb_atom_t Intern(const char *name)
    {
        // The 0 asks the server to create the atom if no client has used the name yet.
        // XCB_ATOM_NONE therefore means that the request itself failed.
        auto reply = TakeReply(xcb_intern_atom_reply(
            FConnection, xcb_intern_atom(FConnection, 0, quint16(std::strlen(name)), name),
            nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    void Close()
    {
        if (FConnection)
            xcb_disconnect(FConnection);
        // Clearing both pointers makes the next Connection() start afresh. FScreen points into the
        // connection's own setup data and ends with it.
        FConnection = nullptr;
        FScreen = nullptr;
    }

    QString FName;
    xcb_connection_t *FConnection = nullptr;
    xcb_screen_t *FScreen = nullptr;
    xcb_atom_t FActiveWindowAtom = XCB_ATOM_NONE;
    xcb_atom_t FWindowTypeAtom = XCB_ATOM_NONE;
    xcb_atom_t FDesktopTypeAtom = XCB_ATOM_NONE;
};

class X11UserIdleSource : public TUserIdleSource {
public:
    explicit X11UserIdleSource(const QString &ADisplay) : FDisplay(ADisplay) {}

    std::optional<quint32> IdleMilliseconds() override
    {
        const auto info = FDisplay.ScreenSaverInfo();
        if (!info)
            return std::nullopt;
        return quint32(info->ms_since_user_input);
    }

private:
    XcbDisplay FDisplay;
};

class X11ForegroundWindowSource : public TForegroundWindowSource {
public:
    explicit X11ForegroundWindowSource(const QString &ADisplay) : FDisplay(ADisplay) {}

    TForegroundWindowInfo ForegroundWindow() override
    {
        TForegroundWindowInfo info;
        xcb_connection_t *connection = FDisplay.Connection();
        if (!connection)
            return info;
        xcb_screen_t *screen = FDisplay.Screen();
        // The size is filled in before the early returns below, so it is present even when the
        // screen saver runs or no window is in front.
        info.ScreenSize = QSize(screen->width_in_pixels, screen->height_in_pixels);
        // A running screen saver settles the answer, and the window is not looked up. When the
        // extension is missing, saver is empty and the window is still examined.
        if (const auto saver = FDisplay.ScreenSaverInfo();
            saver && saver->state == XCB_SCREENSAVER_STATE_ON) {
            info.ScreenSaverRunning = true;
            return info;
        }
        const xcb_window_t window = ActiveWindow(connection, screen->root);
        if (window == XCB_WINDOW_NONE)
            return info;
        auto geometry = TakeReply(
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
        // The geometry's own x and y count from the parent, often a frame added by the window
        // manager. Translating the window's corner (0, 0) to the root gives screen coordinates: a
        // window at (4, 24) inside a frame at (100, 50) gives (104, 74).
        auto origin = TakeReply(xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, window, screen->root, 0, 0),
            nullptr));
        // A window that has gone between the two questions counts as none.
        if (!geometry || !origin)
            return info;
        info.HasWindow = true;
        info.IsDesktop = IsDesktopWindow(connection, window);
        info.WindowRect = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        return info;
    }

private:
    xcb_window_t ActiveWindow(xcb_connection_t *connection, xcb_window_t root)
    {
        if (FDisplay.ActiveWindowAtom() == XCB_ATOM_NONE)
            return XCB_WINDOW_NONE;
        // The length argument counts 32-bit units, so 1 asks for a single window id.
        auto reply = TakeReply(xcb_get_property_reply(connection,
                                                      xcb_get_property(connection, 0, root,
                                                                       FDisplay.ActiveWindowAtom(),
                                                                       XCB_ATOM_WINDOW, 0, 1),
                                                      nullptr));
        // A property that is not set comes back with type None, not as an error, so type, format
        // and length are checked before the value is read. The length is in bytes and must be at
        // least 4.
        if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32
            || xcb_get_property_value_length(reply.get()) < int(sizeof(xcb_window_t)))
            return XCB_WINDOW_NONE;
        return *static_cast<const xcb_window_t *>(xcb_get_property_value(reply.get()));
    }

    // Whatever cannot be determined counts as "not the desktop", so the window is then reported as
    // an ordinary one.
    bool IsDesktopWindow(xcb_connection_t *connection, xcb_window_t window)
    {
        if (FDisplay.WindowTypeAtom() == XCB_ATOM_NONE)
            return false;
        // A window may list several types in order of preference; up to 32 of them are fetched.
        auto reply = TakeReply(xcb_get_property_reply(connection,
                                                      xcb_get_property(connection, 0, window,
                                                                       FDisplay.WindowTypeAtom(),
                                                                       XCB_ATOM_ATOM, 0, 32),
                                                      nullptr));
        if (!reply || reply->type != XCB_ATOM_ATOM || reply->format != 32)
            return false;
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
        // The value length is in bytes: 8 bytes hold two atoms.
        const int count = xcb_get_property_value_length(reply.get()) / int(sizeof(xcb_atom_t));
        for (int i = 0; i < count; ++i) {
            if (atoms[i] == FDisplay.DesktopTypeAtom())
                return true;
        }
        return false;
    }

    XcbDisplay FDisplay;
};

} // namespace

// Making a source does not contact the display yet; the first question does. Each source has a
// connection of its own.
std::unique_ptr<TUserIdleSource> CreateUserIdleSource(const QString &ADisplay)
{
    return std::make_unique<X11UserIdleSource>(ADisplay);
}

std::unique_ptr<TForegroundWindowSource> CreateForegroundWindowSource(const QString &ADisplay)
{
    return std::make_unique<X11ForegroundWindowSource>(ADisplay);
}
