// The desktop's idle time and foreground window read from a real X server (Xvfb started for
// the test), with the window manager's part (_NET_ACTIVE_WINDOW) played by the test.
#include "platform/DesktopActivity.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

// An X server of the test's own, on a display number it picks itself.
class Xvfb {
public:
    // Every way to fail, no program found, no start within 5 s or an exit before the number is
    // written, leaves FDisplay empty, so callers test Display() before using it.
    Xvfb()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (program.isEmpty())
            return;
        // With -displayfd 1 the server picks a free display and writes its number to standard
        // output once it accepts clients. The 800x600 screen is the size the test expects back.
        FProcess.start(program,
                       {"-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"});
        if (!FProcess.waitForStarted(5000))
            return;
        while (!FProcess.canReadLine() && FProcess.state() == QProcess::Running)
            FProcess.waitForReadyRead(100);
        // The line still carries its newline, so it is trimmed before the colon goes in front: 99
        // becomes :99.
        const QString number = QString::fromLatin1(FProcess.readLine()).trimmed();
        if (!number.isEmpty())
            FDisplay = u':' + number;
    }
    ~Xvfb()
    {
        // Asks first and kills after 5 s; the last wait collects a killed server and returns at
        // once if the process has already ended.
        FProcess.terminate();
        if (!FProcess.waitForFinished(5000))
            FProcess.kill();
        FProcess.waitForFinished(5000);
    }
    const QString &Display() const { return FDisplay; }

private:
    QProcess FProcess;
    QString FDisplay;
};

// The test's own client of the X server: windows and root properties.
class XClient {
public:
    explicit XClient(const QString &display)
    {
        FConnection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        // The screen record lies in memory owned by the connection, so FScreen is valid until
        // xcb_disconnect and is not freed.
        FScreen = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data;
    }
    ~XClient() { xcb_disconnect(FConnection); }

    xcb_window_t Window(int x, int y, int width, int height)
    {
        const xcb_window_t window = xcb_generate_id(FConnection);
        // A border of 0 and no window manager to move it keep the window exactly at the rectangle
        // given. The requests may stay buffered until the next Sync.
        xcb_create_window(FConnection, XCB_COPY_FROM_PARENT, window, FScreen->root, qint16(x),
                          qint16(y), quint16(width), quint16(height), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, FScreen->root_visual, 0, nullptr);
        xcb_map_window(FConnection, window);
        return window;
    }
    xcb_atom_t Atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            FConnection, xcb_intern_atom(FConnection, 0, quint16(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t atom = reply->atom;
        std::free(reply);
        return atom;
    }
    void SetActive(xcb_window_t window)
    {
        // One 32-bit window id on the root. Sync must follow, because the code under test reads
        // through another connection and could otherwise see the old value.
        xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, FScreen->root,
                            Atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &window);
        Sync();
    }
    void MakeDesktop(xcb_window_t window)
    {
        const xcb_atom_t type = Atom("_NET_WM_WINDOW_TYPE_DESKTOP");
        xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, window,
                            Atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &type);
        Sync();
    }
    void ScreenSaver(bool on)
    {
        xcb_force_screen_saver(FConnection, on ? XCB_SCREEN_SAVER_ACTIVE : XCB_SCREEN_SAVER_RESET);
        Sync();
    }
    // A round trip: everything sent before has been handled by the server.
    void Sync()
    {
        // The focus itself is not wanted; the request serves because it has a reply, and the
        // server answers one client's requests in order.
        std::free(
            xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr));
    }

private:
    xcb_connection_t *FConnection;
    xcb_screen_t *FScreen;
};

} // namespace

TEST(DesktopActivity, WithoutADisplayNothingIsKnown)
{
    auto idle = CreateUserIdleSource(QStringLiteral(":7391"));
    auto foreground = CreateForegroundWindowSource(QStringLiteral(":7391"));
    EXPECT_FALSE(idle->IdleMilliseconds().has_value());
    const TForegroundWindowInfo info = foreground->ForegroundWindow();
    EXPECT_FALSE(info.HasWindow);
    EXPECT_FALSE(info.ScreenSaverRunning);
}

TEST(DesktopActivity, ReadsTheIdleTimeAndTheWindowInFrontFromTheXServer)
{
    Xvfb server;
    if (server.Display().isEmpty())
        GTEST_SKIP() << "no Xvfb to run an X server";
    auto idle = CreateUserIdleSource(server.Display());
    auto foreground = CreateForegroundWindowSource(server.Display());
    const std::optional<quint32> idleTime = idle->IdleMilliseconds();
    ASSERT_TRUE(idleTime.has_value());
    // 600000 ms is ten minutes, far more than a server just started can have been idle, so a
    // garbage value stands out.
    EXPECT_LT(*idleTime, 10u * 60000u);

    // No window manager has named a window yet.
    TForegroundWindowInfo info = foreground->ForegroundWindow();
    EXPECT_FALSE(info.HasWindow);
    EXPECT_EQ(info.ScreenSize, QSize(800, 600));

    XClient x(server.Display());
    const xcb_window_t full = x.Window(0, 0, 800, 600);
    // small is mapped last and so lies above full, yet full is made active first: the answer must
    // follow the property, not the stacking order.
    const xcb_window_t small = x.Window(50, 60, 300, 200);
    x.SetActive(full);
    info = foreground->ForegroundWindow();
    EXPECT_TRUE(info.HasWindow);
    EXPECT_FALSE(info.IsDesktop);
    EXPECT_EQ(info.WindowRect, QRect(0, 0, 800, 600));

    x.SetActive(small);
    info = foreground->ForegroundWindow();
    EXPECT_EQ(info.WindowRect, QRect(50, 60, 300, 200));

    // The same window was reported as no desktop above, so the type property alone makes the
    // difference now.
    x.MakeDesktop(full);
    x.SetActive(full);
    EXPECT_TRUE(foreground->ForegroundWindow().IsDesktop);

    x.ScreenSaver(true);
    EXPECT_TRUE(foreground->ForegroundWindow().ScreenSaverRunning);
    x.ScreenSaver(false);
    EXPECT_FALSE(foreground->ForegroundWindow().ScreenSaverRunning);
}
