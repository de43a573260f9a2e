// The session's timers: the status that follows idleness and full-screen programs (through
// fake desktops), the delayed fetches one user per tick, and the version check.
#include "common/FreshHome.h"
#include "common/HookConnection.h"
#include "common/TestServer.h"

#include "core/BindingEvents.h"
#include "core/Config.h"
#include "core/CurrentUser.h"
#include "core/FaceDownloads.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "core/Notices.h"
#include "platform/DebugOutput.h"
#include "platform/DesktopActivity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTcpServer>

#include "common/PointAtServer.h"
#include "common/RefusedPort.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace std::chrono_literals;

namespace {

// What the fake desktop shows; the test changes it between ticks.
struct Desktop {
    // Milliseconds since the last input. An empty value stands for a desktop that cannot tell,
    // which is a different case from 0, a user who is active right now.
    std::optional<quint32> idle = 0;
    TForegroundWindowInfo window;

    void Input() { idle = 0; }
    // Minutes become milliseconds, so 5 gives 300000, the unit that IdleMilliseconds() reports.
    void IdleFor(int minutes) { idle = quint32(minutes) * 60000; }
    void FullScreen()
    {
        // Starting from an empty value drops an IsDesktop or ScreenSaverRunning flag that an
        // earlier step may have set.
        window = {};
        window.HasWindow = true;
        window.ScreenSize = QSize(1920, 1080);
        // The rectangle starts at -4 and is 1928 wide, so it runs 4 pixels past the screen on each
        // side. A check for a rectangle equal to the screen would miss this window; covering the
        // screen has to be enough.
        window.WindowRect = QRect(-4, -4, 1928, 1088); // a little larger than the screen
    }
    void Windowed()
    {
        // The screen size and HasWindow come from FullScreen(), so the two states differ in the
        // rectangle alone.
        FullScreen();
        window.WindowRect = QRect(100, 100, 800, 600);
    }
};

// Keeps a reference and reads it at each call, so whatever a test writes into its Desktop counts
// from the next tick on, without installing the source again.
class FakeIdle : public TUserIdleSource {
public:
    explicit FakeIdle(Desktop &d) : FDesktop(d) {}
    std::optional<quint32> IdleMilliseconds() override { return FDesktop.idle; }

private:
    Desktop &FDesktop;
};

class FakeForeground : public TForegroundWindowSource {
public:
    explicit FakeForeground(Desktop &d) : FDesktop(d) {}
    TForegroundWindowInfo ForegroundWindow() override { return FDesktop.window; }

private:
    Desktop &FDesktop;
};

// test01 signed in, its desktop a fake one.
struct Session {
    // When the server did not start, the constructor returns early with signedIn still false and
    // no fake sources installed. The tests therefore assert signedIn before they do anything else.
    Session()
    {
        if (!server.Started())
            return;
        PointAtServer(client, server.Port());
        client.LoginParams()->SetLoginName(QStringLiteral("test01"));
        client.LoginParams()->SetPassword(QStringLiteral("tolva-demo"));
        client.LoginParams()->SetFetchUserData(true);
        signedIn = SignIn();
        client.SetDesktopSources(std::make_unique<FakeIdle>(desktop),
                                 std::make_unique<FakeForeground>(desktop));
    }

    // Subscribes before Login() so that a notice given during the call is not missed. Success
    // needs both the notice and a running delay timer, since the tests rely on a session whose
    // timers are already open. The flag is local, so a second sign-in waits for a notice of its
    // own.
    bool SignIn()
    {
        bool success = false;
        auto onSuccess = Notices::OnLoginSuccess.Subscribe([&] { success = true; });
        client.Login();
        return WaitUntil([&] { return success && client.DelayDownTimerActive(); });
    }

    TLoginStatusOptions *Options() { return client.Config()->LoginStatusOptions(); }
    TLoginStatus Status() const { return client.CurrentUser()->LoginStatus(); }
    // Calls the timer's handler directly: one call is one step, and the test needs neither waiting
    // nor an event loop to see its result.
    TLoginStatus Tick()
    {
        client.OnLoginStatusAutoChangeTimer();
        return Status();
    }

    // Members are built in this order: the fresh home stands before the server and the client
    // exist, and hooks needs the port of a server declared above it.
    FreshHome home;
    TestServer server{QStringList{"--demo", "--test-hooks"}};
    TGlobalClient client;
    HookConnection hooks{server.Port()};
    Desktop desktop;
    bool signedIn = false;
};

// The statuses the client sent to the server, in order, once that many have arrived.
std::vector<qint32> SentStatuses(HookConnection &hooks, size_t count)
{
    // The list lives outside the polling lambda because each pass adds to it. This relies on
    // Recorded() handing over a request once: the second call in the idleness test expects lsBusy
    // alone, without the two statuses read before.
    std::vector<qint32> statuses;
    // The result of the wait is not used. After a time-out the shorter list goes back, and the
    // caller's comparison fails showing what did arrive.
    WaitUntil([&] {
        for (const auto &doc : hooks.Recorded()) {
            if (doc->Name() == "Users.ChangeLoginStatus")
                statuses.push_back(doc->FindNode(u"loginstatus")->ReadInt16());
        }
        return statuses.size() >= count;
    });
    return statuses;
}

} // namespace

TEST(SessionTimers, IdlenessChangesTheStatusAndInputPutsItBack)
{
    Session s;
    ASSERT_TRUE(s.signedIn);
    // Recording starts after the sign-in, so the lists checked below hold just what the ticks
    // caused.
    ASSERT_TRUE(s.hooks.RecordRequests("Users.ChangeLoginStatus"));
    s.Options()->SetNoneMouseTime(5);
    s.Options()->SetNoneMouseLoginStatus(lsLeave);
    s.Options()->SetTurnToBusyWhenFullScreen(false);
    ASSERT_EQ(s.Status(), lsOnline);

    // 299999 ms is one short of five minutes and changes nothing; the 300000 ms set next does, so
    // the limit itself already counts as idle.
    s.desktop.idle = 5 * 60000 - 1;
    EXPECT_EQ(s.Tick(), lsOnline);
    s.desktop.IdleFor(5);
    EXPECT_EQ(s.Tick(), lsLeave);
    s.desktop.IdleFor(60);
    EXPECT_EQ(s.Tick(), lsLeave);
    s.desktop.Input();
    EXPECT_EQ(s.Tick(), lsOnline);
    // Five ticks led to two requests: a tick that finds the user still idle does not send the
    // status again.
    EXPECT_EQ(SentStatuses(s.hooks, 2), (std::vector<qint32>{lsLeave, lsOnline}));

    // When the desktop cannot tell, nothing happens that tick, full screen or not.
    s.Options()->SetTurnToBusyWhenFullScreen(true);
    s.desktop.FullScreen();
    // The full-screen window alone would give lsBusy here, so lsOnline shows that an unknown idle
    // time skips the whole tick.
    s.desktop.idle.reset();
    EXPECT_EQ(s.Tick(), lsOnline);

    // Quiet is no status idleness may take. No minutes at all are never taken, or every tick
    // would count as idle while the person works: the minutes stay, and input keeps the
    // status until the minutes have passed.
    s.desktop.Windowed();
    // 100 minutes are far past the limit of 5, so staying lsOnline is due to the refused lsQuiet.
    // It also shows that the earlier lsLeave is not used in its place.
    s.desktop.IdleFor(100);
    s.Options()->SetNoneMouseLoginStatus(lsQuiet);
    EXPECT_EQ(s.Tick(), lsOnline);
    s.Options()->SetNoneMouseLoginStatus(lsBusy);
    for (const qint32 minutes : {0, -1, 1000})
        s.Options()->SetNoneMouseTime(minutes);
    // Values out of range leave the old number standing; they are not moved to the nearest allowed
    // one.
    EXPECT_EQ(s.Options()->NoneMouseTime(), 5);
    // With a limit of 0, an idle time of 0 would already reach it and the next tick would give
    // lsBusy.
    s.desktop.Input();
    EXPECT_EQ(s.Tick(), lsOnline);
    EXPECT_EQ(s.Tick(), lsOnline);
    s.desktop.IdleFor(5);
    EXPECT_EQ(s.Tick(), lsBusy);
    EXPECT_EQ(SentStatuses(s.hooks, 1), std::vector<qint32>{lsBusy});
}

TEST(SessionTimers, AFullScreenProgramMakesTheUserBusyUntilItLeaves)
{
    Session s;
    ASSERT_TRUE(s.signedIn);
    s.Options()->SetNoneMouseTime(5);
    // The user starts from lsQuiet, not lsOnline, so that the steps can tell the user's own status
    // being restored from a plain return to online.
    s.client.CurrentUser()->ChangeLoginStatus(lsQuiet).Background();

    // Each change acts on the desktop the step before it left behind, so the steps depend on their
    // order. For example, "the desktop in front" sets one flag on the full-screen window of the
    // previous step.
    struct Step {
        const char *what;
        std::function<void(Desktop &)> change;
        TLoginStatus expected;
    };
    // Once busy, the status outlasts the desktop, the screen saver and an empty foreground; an
    // ordinary window ends it. The last step comes from that ordinary window and shows that a
    // desktop covering the screen does not start the busy status either.
    const std::vector<Step> steps{
        {"a window", [](Desktop &d) { d.Windowed(); }, lsQuiet},
        {"full screen", [](Desktop &d) { d.FullScreen(); }, lsBusy},
        {"the desktop in front", [](Desktop &d) { d.window.IsDesktop = true; }, lsBusy},
        {"the screen saver",
         [](Desktop &d) {
             d.window = {};
             d.window.ScreenSaverRunning = true;
         },
         lsBusy},
        {"no window in front", [](Desktop &d) { d.window = {}; }, lsBusy},
        {"full screen again", [](Desktop &d) { d.FullScreen(); }, lsBusy},
        {"back to a window", [](Desktop &d) { d.Windowed(); }, lsQuiet},
        {"the desktop, full size",
         [](Desktop &d) {
             d.FullScreen();
             d.window.IsDesktop = true;
         },
         lsQuiet},
    };
    for (const Step &step : steps) {
        step.change(s.desktop);
        EXPECT_EQ(s.Tick(), step.expected) << step.what;
    }
    // Switched off, a full-screen program changes nothing.
    s.Options()->SetTurnToBusyWhenFullScreen(false);
    // FullScreen() also clears the IsDesktop flag of the last step, which would by itself explain
    // lsQuiet. The window is now the one that gave lsBusy in the second step, so the option makes
    // the difference.
    s.desktop.FullScreen();
    EXPECT_EQ(s.Tick(), lsQuiet);
}

TEST(SessionTimers, OverlappingChangesEndInTheStatusStillInForce)
{
    Session s;
    ASSERT_TRUE(s.signedIn);
    s.Options()->SetNoneMouseTime(5);
    s.Options()->SetNoneMouseLoginStatus(lsLeave);
    s.Options()->SetTurnToBusyWhenFullScreen(true);
    s.desktop.Windowed();

    // Full screen first, then idle: the full screen ends while the user is still away, and
    // input then brings back the user's own status, not the busy of the program.
    s.desktop.FullScreen();
    EXPECT_EQ(s.Tick(), lsBusy);
    s.desktop.IdleFor(5);
    // Idleness takes over from the program's busy; further down, full screen takes over from
    // idleness. The change that began last is the one shown.
    EXPECT_EQ(s.Tick(), lsLeave);
    s.desktop.Windowed();
    EXPECT_EQ(s.Tick(), lsLeave);
    s.desktop.Input();
    EXPECT_EQ(s.Tick(), lsOnline);
    // A second tick with the same desktop catches a leftover of either change that would act one
    // tick late.
    EXPECT_EQ(s.Tick(), lsOnline);

    // Idle first, then full screen: input leaves the program's busy, its end the own status.
    s.desktop.IdleFor(5);
    EXPECT_EQ(s.Tick(), lsLeave);
    s.desktop.FullScreen();
    EXPECT_EQ(s.Tick(), lsBusy);
    s.desktop.Input();
    // The end of idleness must not restore lsOnline yet, because the program is still in front.
    EXPECT_EQ(s.Tick(), lsBusy);
    s.desktop.Windowed();
    EXPECT_EQ(s.Tick(), lsOnline);

    // A status the user picks meanwhile is kept when the idleness ends.
    s.desktop.IdleFor(5);
    EXPECT_EQ(s.Tick(), lsLeave);
    s.client.CurrentUser()->ChangeLoginStatus(lsQuiet).Background();
    s.desktop.Input();
    // The lsOnline from before the idleness must not overwrite the newer choice.
    EXPECT_EQ(s.Tick(), lsQuiet);
    EXPECT_EQ(s.Tick(), lsQuiet);

    // A hidden user is never shown as away or busy.
    s.client.CurrentUser()->ChangeLoginStatus(lsHide).Background();
    s.desktop.IdleFor(5);
    EXPECT_EQ(s.Tick(), lsHide);
    // The user is still idle here, so this tick has both reasons to change the status at once.
    s.desktop.FullScreen();
    EXPECT_EQ(s.Tick(), lsHide);
}

TEST(SessionTimers, TheTimersRunFromAFullSignInToTheSignOut)
{
    Session s;
    ASSERT_TRUE(s.signedIn);
    EXPECT_TRUE(s.client.DelayDownTimerActive());
    // The option is off by default.
    EXPECT_FALSE(s.client.LoginStatusAutoChangeTimerActive());
    s.Options()->SetAutoLoginStatus(true);
    EXPECT_TRUE(s.client.Config()->SaveData().Ok());
    // An entry with nothing to fetch, queued to be counted after the sign-out and again after the
    // next sign-in.
    s.client.DelayDown(10002, false, QString(), QString());
    s.client.Logout();
    EXPECT_FALSE(s.client.DelayDownTimerActive());
    EXPECT_FALSE(s.client.LoginStatusAutoChangeTimerActive());
    // A sign-out keeps the queue; a sign-in empties it.
    EXPECT_EQ(s.client.DelayDownItemList().Count(), 1);
    // Without a signed-in user, opening the timer by hand has no effect.
    s.client.OpenDelayDownTimer();
    EXPECT_FALSE(s.client.DelayDownTimerActive());

    ASSERT_TRUE(s.SignIn());
    EXPECT_EQ(s.client.DelayDownItemList().Count(), 0);
    // The same check was false after the first sign-in; the option switched on since then makes
    // this one start the timer.
    EXPECT_TRUE(s.client.LoginStatusAutoChangeTimerActive());

    // The status timer ticks by itself.
    s.client.Timings().StatusTimerPeriod = 20ms;
    // The timer is closed and opened again so that it starts with the new period.
    s.client.CloseLoginStatusAutoChangeTimer();
    s.client.OpenLoginStatusAutoChangeTimer();
    s.Options()->SetNoneMouseTime(1);
    s.Options()->SetNoneMouseLoginStatus(lsBusy);
    s.desktop.IdleFor(2);
    EXPECT_TRUE(WaitUntil([&] {
        QCoreApplication::processEvents(); // the timer ticks in the Qt event loop
        return s.Status() == lsBusy;
    }));
}

TEST(SessionTimers, DelayedFetchesMergePerUserAndGoOutOneUserATick)
{
    Session s;
    ASSERT_TRUE(s.signedIn);
    s.client.CloseDelayDownloadfilesTimer(); // the test ticks itself
    // Both files have to exist on the server, as the test later waits for the face and photo
    // notices and for the saved photo.
    ASSERT_TRUE(s.hooks.SetUserFile(10005, 0, "f5.png", "F5", false));
    ASSERT_TRUE(s.hooks.SetUserFile(10005, 1, "p5.jpg", "P5", false));
    ASSERT_TRUE(s.hooks.RecordRequests(
        "Users.GetUserInfo|Users.DownloadFaceFile|Users.DownloadPhotoFile"));

    // The first three calls merge into one entry for 10005. The user info flag stays set once a
    // call asks for it, although the third passes false; the later name f5.png replaces old.png;
    // and an empty name does not erase p5.jpg.
    s.client.DelayDown(10005, false, "old.png", QString());
    s.client.DelayDown(10005, true, QString(), "p5.jpg");
    s.client.DelayDown(10005, false, "f5.png", QString());
    s.client.DelayDown(10006, false, QString(), QString());
    s.client.DelayDown(10007, true, QString(), QString());
    TThreadObjectList<TDelayDownItem> &queue = s.client.DelayDownItemList();
    ASSERT_EQ(queue.Count(), 3);
    // The entry is read before the ticks, which take it out of the queue.
    const TDelayDownItem *first = queue.Items(0);
    EXPECT_EQ(first->UserId, 10005);
    EXPECT_TRUE(first->UserInfo);
    EXPECT_EQ(first->FaceFile, "f5.png");
    EXPECT_EQ(first->PhotoFile, "p5.jpg");

    QStringList lines;
    // The earlier sink is kept and put back right after the ticks, because the lambda writes into
    // the local list.
    const DebugOutputSink previous =
        SetDebugOutputSink([&](const QString &line) { lines << line; });
    int faces = 0;
    auto onFace = Notices::OnOtherUserFaceChanged.Subscribe([&](qint32) { ++faces; });
    int photos = 0;
    auto onPhoto = Notices::OnOtherUserPhotoChanged.Subscribe([&](qint32) { ++photos; });
    // Three users need three ticks; the fourth meets an empty queue and must add no line.
    for (int tick = 0; tick < 4; ++tick)
        s.client.OnDelayDownTimer();
    SetDebugOutputSink(previous);
    // Users leave in the order they were first queued. 10006 takes a tick of its own although it
    // has nothing to fetch.
    EXPECT_EQ(lines.filter("OnDelayDownTimer"),
              (QStringList{"OnDelayDownTimer UserId=10005, UserInfo=True, FaceFile=f5.png, "
                           "PhotoFile=p5.jpg",
                           "OnDelayDownTimer UserId=10006, UserInfo=False, FaceFile=, PhotoFile=",
                           "OnDelayDownTimer UserId=10007, UserInfo=True, FaceFile=, "
                           "PhotoFile="}));
    EXPECT_EQ(queue.Count(), 0);

    ASSERT_TRUE(WaitUntil([&] { return faces == 1 && photos == 1; }));
    QStringList sent;
    // Four requests are due: three for 10005, one for 10007 and none for 10006. The user's id is
    // text in one kind of request and a number in the others, hence the two ways of reading it.
    ASSERT_TRUE(WaitUntil([&] {
        for (const auto &doc : s.hooks.Recorded())
            sent << doc->Name() + " "
                        + (doc->Name() == "Users.GetUserInfo"
                               ? doc->GetString(u"useridorname")
                               : QString::number(doc->GetInt32(u"otheruserid")));
        return sent.size() >= 4;
    }));
    // Sorted because the test does not depend on the order in which the requests reach the server.
    sent.sort();
    EXPECT_EQ(sent, (QStringList{"Users.DownloadFaceFile 10005", "Users.DownloadPhotoFile 10005",
                                 "Users.GetUserInfo 10005", "Users.GetUserInfo 10007"}));
    EXPECT_TRUE(QFile::exists(QDir(TGlobalClient::GetAppPath_Temp_Photos()).filePath("p5.jpg")));
}

TEST(SessionTimers, TheVersionCheckComparesFourNumbersAndRefusesOtherTexts)
{
    struct Case {
        const char *server;
        const char *own;
        bool newer;
    };
    // The parts compare as numbers from the left: 10 beats 9 and 2 loses to 10, where a text
    // comparison would say the opposite. A line end after the version is accepted. Too few or too
    // many parts, letters, a sign or a part as large as 99999 make the answer false, even where
    // the first number alone would be newer.
    const Case cases[] = {
        {"1.0.1.2", "1.0.1.1", true},     {"1.0.10.0", "1.0.9.9", true},
        {"2.0.0.0", "10.0.0.0", false},   {"1.0.1.1", "1.0.1.1", false},
        {"1.0.1.1\r\n", "1.0.1.0", true}, {"1.0.2", "1.0.1.1", false},
        {"1.0.1.1.1", "1.0.1.1", false},  {"9.x.0.0", "1.0.1.1", false},
        {"", "1.0.1.1", false},           {"99999.0.0.0", "1.0.1.1", false},
        {"-1.0.0.0", "1.0.1.1", false},   {"<html>9.0.0.0</html>", "1.0.1.1", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TGlobalClient::IsNewerVersion(c.server, c.own), c.newer) << c.server;
    EXPECT_EQ(TGlobalClient::GetCurrentVersion(), "1.0.1.1");

    FreshHome home;
    TestServer server({"--demo", "--test-hooks"});
    ASSERT_TRUE(server.Started());
    const quint16 http = server.ServicePort("http");
    ASSERT_NE(http, 0);
    EXPECT_EQ(TGlobalClient::GetServerVersion("127.0.0.1", http), "1.0.1.1");
    HookConnection hooks(server.Port());
    ASSERT_TRUE(hooks.SetUpdateVersion("1.0.2.0"));
    EXPECT_TRUE(TGlobalClient::IsNewerVersion(TGlobalClient::GetServerVersion("127.0.0.1", http),
                                              TGlobalClient::GetCurrentVersion()));
    ASSERT_TRUE(hooks.SetUpdateVersion("1.0.2"));
    EXPECT_FALSE(TGlobalClient::IsNewerVersion(TGlobalClient::GetServerVersion("127.0.0.1", http),
                                               TGlobalClient::GetCurrentVersion()));

    // Any failure gives "1.0.0.0": no host, a port nobody serves, a port that speaks no HTTP.
    RefusedPort refused;
    ASSERT_NE(refused.Port(), 0);
    const quint16 closed = refused.Port();
    EXPECT_EQ(TGlobalClient::GetServerVersion(QString(), http), "1.0.0.0");
    EXPECT_EQ(TGlobalClient::GetServerVersion("127.0.0.1", closed), "1.0.0.0");
    EXPECT_EQ(TGlobalClient::GetServerVersion("127.0.0.1", server.Port()), "1.0.0.0");

    // The host is the address of the first network entry.
    EXPECT_EQ(TGlobalClient::GetServerHost(), QString());
    // Opening a file for writing does not create its folder, so the folder is made first.
    QDir().mkpath(TGlobalClient::GetAppPath_Config());
    QFile network(QDir(TGlobalClient::GetAppPath_Config()).filePath("Network.xml"));
    ASSERT_TRUE(network.open(QIODevice::WriteOnly));
    // The Other element is passed over, and the lower-case item matches as well as Item would. It
    // comes first, so its address wins over 10.9.9.9.
    network.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Networks><Other/>"
                  "<item><Address>10.1.2.3</Address></item>"
                  "<Item><Address>10.9.9.9</Address></Item></Networks>");
    // Closing writes out what is still buffered, so that GetServerHost() reads the complete file.
    network.close();
    EXPECT_EQ(TGlobalClient::GetServerHost(), "10.1.2.3");
}
