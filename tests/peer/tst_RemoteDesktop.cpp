// Remote desktop end to end on an X display (run under Xvfb): this process signs in as
// test01 and asks test02, a copy of the session object in a process of its own
// (tolva-rdpeer), for assistance through a real tolva-server. This side shares the display
// it draws on; the other side views it and sends input, which XTest replays into a probe
// window here.
#include "common/FreshHome.h"
#include "common/MediaWindow.h"
#include "common/NoticeRecorder.h"
#include "common/PeerProcess.h"
#include "common/PointAtServer.h"
#include "common/RawUdp.h"
#include "common/SignIn.h"
#include "common/TestServer.h"

#include "common/Until.h"
#include "core/GlobalClient.h"
#include "peer/P2PRD.h"
#include "peer/RemoteDesktop.h"
#include "peer/RemoteDesktopNotices.h"
#include "peer/RemoteDesktopSession.h"
#include "platform/XcbConnection.h"

#include <gtest/gtest.h>

#include <xcb/randr.h>

#include <memory>
#include <tuple>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr qint32 test01 = 10001;
constexpr qint32 test02 = 10002;
constexpr int VK_A = 0x41, VK_B = 0x42, VK_C = 0x43;

// The display as a user of this machine works it: pixels drawn on the root window, a probe
// window that takes the focus and records the keys and clicks it gets, and the screen size.
class Desktop {
public:
    Desktop()
    {
        xcb_connection_t *c = FDisplay.Connection();
        if (!c)
            return;
        const xcb_screen_t *screen = FDisplay.Screen();
        FProbe = xcb_generate_id(c);
        const quint32 values[] = {screen->white_pixel, 1,
                                  XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_BUTTON_PRESS};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, FProbe, screen->root, ProbeX, ProbeY, 200, 200,
                          0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
                          values);
        xcb_map_window(c, FProbe);
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, FProbe, XCB_CURRENT_TIME);
        FGC = xcb_generate_id(c);
        xcb_create_gc(c, FGC, screen->root, 0, nullptr);
        xcb_aux_sync();
    }

    static constexpr int ProbeX = 1500, ProbeY = 600;

    bool Ready() const { return FDisplay.Connection() != nullptr; }

    // Turns each pixel into the opposite of what it shows, in one batch.
    void FlipPixels(const std::vector<QPoint> &APoints)
    {
        xcb_connection_t *c = FDisplay.Connection();
        for (const QPoint &point : APoints) {
            const quint32 colour = ~PixelAt(point) & 0xFFFFFF;
            xcb_change_gc(c, FGC, XCB_GC_FOREGROUND, &colour);
            const xcb_rectangle_t pixel{qint16(point.x()), qint16(point.y()), 1, 1};
            xcb_poly_fill_rectangle(c, FDisplay.Screen()->root, FGC, 1, &pixel);
        }
        xcb_aux_sync();
    }

    // The keysyms of the keys pressed in the probe and the points clicked in it so far.
    void ReadEvents()
    {
        xcb_connection_t *c = FDisplay.Connection();
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            const int type = event->response_type & 0x7F;
            if (type == XCB_KEY_PRESS)
                Keys.push_back(KeysymOf(reinterpret_cast<xcb_key_press_event_t *>(event)->detail));
            if (type == XCB_BUTTON_PRESS) {
                const auto *press = reinterpret_cast<xcb_button_press_event_t *>(event);
                Clicks.emplace_back(press->detail, QPoint(press->event_x, press->event_y));
            }
            std::free(event);
        }
    }
    bool WaitKey(quint32 AKeysym)
    {
        return Until([&] {
            ReadEvents();
            return std::find(Keys.begin(), Keys.end(), AKeysym) != Keys.end();
        });
    }

    // The screen takes the new size (its output switched off, as a display does while the
    // mode changes).
    bool Resize(int AWidth, int AHeight)
    {
        xcb_connection_t *c = FDisplay.Connection();
        const xcb_window_t root = FDisplay.Screen()->root;
        auto version =
            XcbReply(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
        auto resources = XcbReply(xcb_randr_get_screen_resources_reply(
            c, xcb_randr_get_screen_resources(c, root), nullptr));
        if (!version || !resources || resources->num_crtcs < 1)
            return false;
        const xcb_randr_crtc_t crtc = xcb_randr_get_screen_resources_crtcs(resources.get())[0];
        auto off = XcbReply(xcb_randr_set_crtc_config_reply(
            c,
            xcb_randr_set_crtc_config(c, crtc, resources->timestamp, resources->config_timestamp,
                                      0, 0, XCB_NONE, XCB_RANDR_ROTATION_ROTATE_0, 0, nullptr),
            nullptr));
        auto error = XcbReply(xcb_request_check(
            c, xcb_randr_set_screen_size_checked(c, root, quint16(AWidth), quint16(AHeight),
                                                 quint32(AWidth / 4), quint32(AHeight / 4))));
        return off && !error;
    }

    std::vector<quint32> Keys;
    std::vector<std::pair<int, QPoint>> Clicks;

private:
    void xcb_aux_sync()
    {
        xcb_connection_t *c = FDisplay.Connection();
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }

    quint32 PixelAt(const QPoint &APoint)
    {
        xcb_connection_t *c = FDisplay.Connection();
        auto image = XcbReply(xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, FDisplay.Screen()->root,
                          qint16(APoint.x()), qint16(APoint.y()), 1, 1, ~0u),
            nullptr));
        quint32 pixel = 0;
        if (image && xcb_get_image_data_length(image.get()) >= 4)
            std::memcpy(&pixel, xcb_get_image_data(image.get()), 4);
        return pixel;
    }

    quint32 KeysymOf(xcb_keycode_t AKeycode)
    {
        xcb_connection_t *c = FDisplay.Connection();
        auto map = XcbReply(
            xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, AKeycode, 1), nullptr));
        if (!map || xcb_get_keyboard_mapping_keysyms_length(map.get()) < 1)
            return 0;
        return xcb_get_keyboard_mapping_keysyms(map.get())[0];
    }

    TXcbConnection FDisplay;
    xcb_window_t FProbe = 0;
    xcb_gcontext_t FGC = 0;
};

class RemoteDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Screen.Ready()) << "needs an X display";
        ASSERT_TRUE(Server.Started());
        Client = std::make_unique<TGlobalClient>();
        PointAtServer(*Client, Server.Port());
        ASSERT_TRUE(SignInAs(*Client, QStringLiteral("test01")));
        Desktops = Client->RemoteDesktopManager();
        Recorder.ListenAll(Notices::OnRemoteDesktopRequest, Notices::OnRemoteDesktopAccept,
                           Notices::OnRemoteDesktopConnect, Notices::OnRemoteDesktopCancel,
                           Notices::OnRemoteDesktopStart);
    }
    void TearDown() override { Client.reset(); }

    std::unique_ptr<PeerProcess> StartViewer(const QStringList &AOptions = {})
    {
        auto peer = std::make_unique<PeerProcess>(
            QStringLiteral("tolva-rdpeer"),
            QStringList{QString::number(Server.Port()), QStringLiteral("test02")} + AOptions);
        EXPECT_TRUE(peer->WaitFor(QStringLiteral("ready")));
        return peer;
    }
    // Asks the viewer for assistance and waits until both sides run.
    void Share(PeerProcess &APeer)
    {
        Desktops->Request(test02);
        ASSERT_TRUE(APeer.WaitFor(QStringLiteral("start %1").arg(test01)));
        ASSERT_TRUE(WaitSaw("Client:OnRemoteDesktopStart"));
        ASSERT_TRUE(APeer.WaitFor(QStringLiteral("whole ")));
    }
    bool Saw(const char *AName, qint64 ASecond = -1)
    {
        for (const auto &[name, first, second] : Seen) {
            if (name == QLatin1String(AName) && first == test02
                && (ASecond < 0 || second == ASecond))
                return true;
        }
        return false;
    }
    bool WaitSaw(const char *AName, qint64 ASecond = -1)
    {
        return Until([&] { return Saw(AName, ASecond); }, 30s);
    }
    TRemoteDesktopSession *Session() { return Desktops->FindSession(test02); }
    // Passes of the sharing loop: each compares the whole screen once.
    bool WaitCycles(int ACount)
    {
        const int until = Session()->Requester()->Cycles() + ACount;
        return Until([&] { return Session()->Requester()->Cycles() >= until; });
    }

    Desktop Screen;
    FreshHome Home;
    TestServer Server{{QStringLiteral("--demo")}};
    std::unique_ptr<TGlobalClient> Client;
    TRemoteDesktopManager *Desktops = nullptr;
    std::vector<std::tuple<QString, qint64, qint64>> Seen;
    NoticeRecorder Recorder{[this](const QString &name, qint64 first, qint64 second) {
        Seen.emplace_back(name, first, second);
    }};
};

} // namespace

TEST_F(RemoteDesktop, TheViewerGetsTheWholeScreenThenOnlyTheChangedBlocks)
{
    auto peer = StartViewer();
    ASSERT_NO_FATAL_FAILURE(Share(*peer));
    EXPECT_EQ(peer->Line(QStringLiteral("whole")), (QStringList{"1920", "1080"}));
    EXPECT_TRUE(Saw("Client:OnRemoteDesktopAccept", 1));
    EXPECT_TRUE(Saw("Client:OnRemoteDesktopConnect"));
    EXPECT_TRUE(Session()->Active());

    // One pixel: one block of one pixel, where it changed.
    Screen.FlipPixels({QPoint(100, 200)});
    ASSERT_TRUE(peer->WaitFor(QStringLiteral("block ")));
    EXPECT_EQ(peer->Line(QStringLiteral("block")), (QStringList{"100", "200", "101", "201"}));

    // Rows 10 and 950 lie in two bands: a block each, not one block over both.
    Screen.FlipPixels({QPoint(300, 10), QPoint(700, 950)});
    ASSERT_TRUE(peer->WaitFor(QStringLiteral("block 300 10 301 11")));
    ASSERT_TRUE(peer->WaitFor(QStringLiteral("block 700 950 701 951")));
    EXPECT_EQ(peer->Output().count(QStringLiteral("block ")), 3);

    // Idle, the screen costs nothing. (The sender counts a message once its write returned,
    // which can be after the viewer read it: the count is waited for, not read at once.)
    EXPECT_TRUE(Until([&] { return Session()->Requester()->MessagesSent() >= 4; }));
    const qint64 bytes = Session()->Requester()->BytesSent();
    const int messages = Session()->Requester()->MessagesSent();
    ASSERT_TRUE(WaitCycles(5));
    EXPECT_EQ(Session()->Requester()->BytesSent(), bytes);
    EXPECT_EQ(Session()->Requester()->MessagesSent(), messages);
    EXPECT_EQ(messages, 4) << "the whole screen and three blocks";

    // Ending it ends the viewer's side.
    Desktops->Cancel(test02);
    EXPECT_EQ(Session(), nullptr);
    ASSERT_TRUE(peer->WaitFor(QStringLiteral("cancel %1").arg(test01)));
}

TEST_F(RemoteDesktop, TheViewersKeysAndClicksReachAWindowHereAndAStrangersDoNot)
{
    auto peer = StartViewer();
    ASSERT_NO_FATAL_FAILURE(Share(*peer));
    peer->Send("key " + QByteArray::number(VK_A));
    ASSERT_TRUE(peer->WaitFor(QStringLiteral("sent 2")));
    ASSERT_TRUE(Screen.WaitKey('a'));

    const QPoint inProbe(Desktop::ProbeX + 40, Desktop::ProbeY + 60);
    peer->Send(QStringLiteral("click %1 %2").arg(inProbe.x()).arg(inProbe.y()).toUtf8());
    ASSERT_TRUE(Until([&] {
        Screen.ReadEvents();
        return !Screen.Clicks.empty();
    }));
    EXPECT_EQ(Screen.Clicks.front(), std::make_pair(1, QPoint(40, 60)));

    // A stranger signed in to the service aims a key at the sharing channel, straight and
    // through the relay; then the viewer presses another.
    RawUdp stranger;
    const TP2PSockAddr service = LoopbackAddress(Server.ServicePort(QStringLiteral("p2p")));
    ASSERT_TRUE(stranger.SignIn(service));
    const TP2PSockAddr target = LoopbackAddress(quint16(Session()->P2PRDClient()->LocalNetPort()));
    const QByteArray forged = EncodeP2PRDInput(target, Session()->Requester()->ChannelID(),
                                               TRDControlMsg{RD_MSG_KEYDOWN, VK_B, 0, 0});
    stranger.Send(forged, service);
    stranger.Send(forged, target);
    EXPECT_TRUE(Server.WaitForLog(QStringLiteral("p2p refused to relay message 1007 from %1")
                                      .arg(stranger.Address().Text())));
    peer->Send("key " + QByteArray::number(VK_C));
    ASSERT_TRUE(Screen.WaitKey('c'));
    EXPECT_EQ(std::count(Screen.Keys.begin(), Screen.Keys.end(), 'b'), 0);
    Desktops->Cancel(test02);
}

TEST_F(RemoteDesktop, TheSameInstallationViewsButSendsNoInput)
{
    auto peer = StartViewer({QStringLiteral("--machine-id"), InstallationIdentity()});
    ASSERT_NO_FATAL_FAILURE(Share(*peer));
    peer->Send("key " + QByteArray::number(VK_A));
    ASSERT_TRUE(peer->WaitFor(QStringLiteral("sent ")));
    EXPECT_EQ(peer->Line(QStringLiteral("sent")), QStringList{"0"});
    Desktops->Cancel(test02);
}

TEST_F(RemoteDesktop, ARefusalRemovesTheSessionAndThePeerCanEndIt)
{
    {
        auto peer = StartViewer({QStringLiteral("--refuse")});
        Desktops->Request(test02);
        ASSERT_TRUE(WaitSaw("Client:OnRemoteDesktopAccept", 0));
        EXPECT_EQ(Session(), nullptr);
        EXPECT_FALSE(Saw("Client:OnRemoteDesktopConnect"));
    }
    Seen.clear();
    auto peer = StartViewer();
    ASSERT_NO_FATAL_FAILURE(Share(*peer));
    peer->Send("cancel " + QByteArray::number(test01));
    ASSERT_TRUE(WaitSaw("Client:OnRemoteDesktopCancel"));
    EXPECT_EQ(Session(), nullptr);
}

// Last: it changes the display for whatever runs after it.
TEST_F(RemoteDesktop, ANewResolutionSendsANewWholeScreen)
{
    auto peer = StartViewer();
    ASSERT_NO_FATAL_FAILURE(Share(*peer));
    ASSERT_TRUE(Screen.Resize(1280, 1024));
    ASSERT_TRUE(peer->WaitFor(QStringLiteral("whole 1280 1024")));
    Desktops->Cancel(test02);
}
