// Reconnection after a lost connection, against a real tolva-server: the server killed and
// started again on the same port and state, or frozen so that only its missing heartbeats
// show. The session notices the loss once, the reconnect timer signs in again from the cached
// login reply after fifteen idle ticks (again fifteen ticks after a failed attempt), and the
// contact list follows other users' pushes afterwards. A forced sign-out never reconnects.
#include "common/LocalPorts.h"
#include "common/NoticeRecorder.h"
#include "common/PointAtServer.h"
#include "common/RawClient.h"
#include "common/SignIn.h"
#include "common/TestServer.h"

#include "common/Until.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "core/Notices.h"
#include "directory/Contacts.h"
#include "platform/SteadyClock.h"
#include "platform/UIDispatcher.h"
#include "shell/AutoConnect.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

constexpr qint32 Test02 = 10002;

QByteArray StatusRequest(TLoginStatus AStatus)
{
    return MakeDocument(QStringLiteral("Users.ChangeLoginStatus"), [&](TBitNode *root) {
        TBitDocument::CreateNode<TBitNode_Int16>(root, QStringLiteral("loginstatus"))
            ->SetValue(qint16(AStatus));
    });
}

class AutoConnect : public ::testing::Test {
protected:
    // The server keeps its state in a file of the test, so a restart finds the same
    // organisation. The silence limit is far beyond any pause of a busy machine: a test
    // that wants a frozen server noticed skips the clock past it.
    QTemporaryDir Folder;
    // A restart listens on the same ports again: they come from a block below the system's
    // range for outgoing connections, held by this program, so no other socket takes one
    // while the server is down.
    const TIMHTTPServer::TPortRange Ports = FreeLocalPortBlock();
    TestServer Server{{QStringLiteral("--demo"), QStringLiteral("--test-hooks"),
                       QStringLiteral("--heartbeat-ms"), QStringLiteral("50"),
                       QStringLiteral("--data"), Folder.filePath(QStringLiteral("state.db")),
                       QStringLiteral("--port"), QString::number(Ports.First),
                       QStringLiteral("--subcmd-port"), QString::number(Ports.First + 1),
                       QStringLiteral("--p2p-port"), QString::number(Ports.First + 2),
                       QStringLiteral("--http-port"), QString::number(Ports.First + 3)}};
    TGlobalClient Client;
    TAutoConnect Reconnect;
    QStringList Story;
    NoticeRecorder Recorder{[this](const QString &AName, qint64 AFirst, qint64) {
        const bool step = AName == QLatin1String("Client:OnLoging");
        Story << (step ? AName + u' ' + QString::number(AFirst) : AName);
    }};
    // The main window's rule: a lost connection of a signed-in session starts the timer.
    std::unique_ptr<TBindingEvent> OnLost = Notices::OnMainCmdDisconnect.Subscribe([this] {
        if (SignedInBefore)
            Reconnect.Start();
    });
    std::unique_ptr<TBindingEvent> OnSuccess =
        Notices::OnLoginSuccess.Subscribe([this] { SignedInBefore = true; });
    bool SignedInBefore = false;

    void SetUp() override
    {
        ASSERT_TRUE(Server.Started());
        PointAtServer(Client, Server.Port());
        Client.MainCmdSocket()->SetManageTick(20ms);
        Client.MainCmdSocket()->SetServerSilenceLimit(1500); // 30 s
        // A server that is down fails an attempt within a second.
        Client.Timings().ConnectTimeOut = 300ms;
        Client.Timings().ConnectRetryPause = 50ms;
        Client.Timings().ConnectPeriod = 500ms;
        Client.Timings().LoginReplyWait = 5s;
        Recorder.ListenAll(Notices::OnLoging, Notices::OnConnectError,
                           Notices::OnMainCmdDisconnect, Notices::OnLoginSuccess,
                           Notices::OnForceOffline);
        ASSERT_TRUE(SignInAs(Client, QStringLiteral("test01")));
        Story.clear();
    }
    void TearDown() override { Client.Logout(); }

    int Count(const QString &AName) const { return int(Story.count(AName)); }
    int Attempts() const { return Count(QStringLiteral("Client:OnLoging 0")); }
    int Lost() const { return Count(QStringLiteral("Client:OnMainCmdDisconnect")); }
    // Signed in again: the notice has come (the session is signed in just before it).
    bool WaitForSignIn(std::chrono::milliseconds ATimeout = 20s)
    {
        const bool done =
            Until([&] { return Count(QStringLiteral("Client:OnLoginSuccess")) == 1; }, ATimeout);
        EXPECT_TRUE(done) << Story.join(u',').toStdString();
        return done && Client.Logined();
    }

    TLoginStatus StatusOf(qint32 AUserId)
    {
        TContact *contact = Client.ContactManager()->FindContact(QString::number(AUserId), true);
        return contact ? contact->LoginStatus() : TLoginStatus(-1);
    }

    // What the session must still hold while it is offline, for the next sign-in.
    void ExpectTheUsersDataKept()
    {
        EXPECT_EQ(Client.LoginParams()->LoginName(), QStringLiteral("test01"));
        EXPECT_EQ(Client.CurrentUser()->UserId(), 10001);
        EXPECT_TRUE(QFileInfo::exists(Client.CacheAutoLoginFileName()));
        EXPECT_EQ(StatusOf(Test02), lsOffline); // still listed, shown offline
    }

    // Another user's sign-in and status change reach the list of the session signed in again.
    void ExpectTheListLive()
    {
        RawClient test02(Server.Port(), QStringLiteral("test02"));
        ASSERT_TRUE(test02.SignedIn());
        EXPECT_TRUE(Until([&] { return StatusOf(Test02) == lsOnline; }));
        test02.Send(StatusRequest(lsBusy));
        EXPECT_TRUE(Until([&] { return StatusOf(Test02) == lsBusy; }));
    }
};

// The real timer: the first attempt comes fifteen one-second ticks after the loss.
TEST_F(AutoConnect, AKilledServerBackOnItsPortIsSignedInAgainAfterFifteenSeconds)
{
    QElapsedTimer sinceLoss;
    auto onLost = Notices::OnMainCmdDisconnect.Subscribe([&] { sinceLoss.start(); });
    qint64 firstAttempt = -1;
    auto onAttempt = Notices::OnLoging.Subscribe([&](int AStep) {
        if (AStep == 0 && firstAttempt < 0)
            firstAttempt = sinceLoss.elapsed();
    });
    Server.Kill();
    ASSERT_TRUE(Until([&] { return Lost() == 1; }));
    EXPECT_FALSE(Client.Logined());
    EXPECT_TRUE(Reconnect.IsActive());
    ExpectTheUsersDataKept();
    ASSERT_TRUE(Server.Restart());

    ASSERT_TRUE(WaitForSignIn(30s));
    EXPECT_GE(firstAttempt, 14000);
    EXPECT_EQ(Attempts(), 1);
    EXPECT_EQ(Lost(), 1);
    EXPECT_FALSE(Reconnect.IsActive());
    EXPECT_FALSE(Client.LoginParams()->FetchUserData());
    ExpectTheListLive();
}

// Ticks driven by hand: none counts while a sign-in runs, an attempt comes on the fifteenth
// idle tick, a failed one is followed by the next fifteen ticks later.
TEST_F(AutoConnect, AFailedAttemptIsRetriedFifteenTicksLater)
{
    Reconnect.SetInterval(3600000);
    Server.Kill();
    ASSERT_TRUE(Until([&] { return Lost() == 1; }));
    ASSERT_TRUE(Reconnect.IsActive());
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        for (int tick = 1; tick < TAutoConnect::TicksPerAttempt; ++tick)
            Reconnect.Tick();
        EXPECT_EQ(Reconnect.Ticks(), TAutoConnect::TicksPerAttempt - 1);
        EXPECT_EQ(Attempts(), round - 1);
        Reconnect.Tick();
        EXPECT_EQ(Reconnect.Ticks(), 0);
        EXPECT_TRUE(Client.IsLoging());
        Reconnect.Tick(); // while it runs
        EXPECT_EQ(Reconnect.Ticks(), 0);
        ASSERT_TRUE(
            Until([&] { return Count(QStringLiteral("Client:OnConnectError")) == round; }));
        EXPECT_TRUE(Reconnect.IsActive());
    }
    EXPECT_EQ(Lost(), 1);

    ASSERT_TRUE(Server.Restart());
    for (int tick = 0; tick < TAutoConnect::TicksPerAttempt; ++tick)
        Reconnect.Tick();
    ASSERT_TRUE(WaitForSignIn());
    EXPECT_FALSE(Reconnect.IsActive());
    ExpectTheListLive();
}

// A frozen server fails no socket: the missing heartbeats end the session, once, and the
// same reconnection follows once the server runs again.
TEST_F(AutoConnect, AFrozenServerIsNoticedByItsMissingHeartbeatsAndReconnected)
{
    Reconnect.SetInterval(20);
    Server.Pause();
    // A heartbeat sent just before the freeze may still arrive after a skip: the clock moves
    // on past the limit each time the wait looks.
    ASSERT_TRUE(Until([&] {
        SteadyClock::Skip(30s);
        return Lost() == 1;
    }));
    EXPECT_FALSE(Client.Logined());
    ExpectTheUsersDataKept();
    Server.Resume();
    ASSERT_TRUE(WaitForSignIn());
    EXPECT_EQ(Lost(), 1);
    EXPECT_FALSE(Reconnect.IsActive());
    ExpectTheListLive();
}

// The cached reply says who was there at the earlier sign-in: after a restart during which
// test02 went away and test03 came, the session signed in again shows them as they are now.
TEST_F(AutoConnect, StatusesAfterAReconnectAreTheServersNotTheCachedOnes)
{
    constexpr qint32 Test03 = 10003;
    Reconnect.SetInterval(3600000);
    {
        // A full sign-in while test02 is there: the cached reply has it online.
        RawClient test02(Server.Port(), QStringLiteral("test02"));
        ASSERT_TRUE(test02.SignedIn());
        ASSERT_TRUE(Until([&] { return StatusOf(Test02) == lsOnline; }));
        SignedInBefore = false;
        Client.Logout();
        ASSERT_TRUE(SignInAs(Client, QStringLiteral("test01")));
        ASSERT_EQ(StatusOf(Test02), lsOnline);
        ASSERT_EQ(StatusOf(Test03), lsOffline);
        Story.clear();
        Server.Kill();
        ASSERT_TRUE(Until([&] { return Lost() == 1; }));
    }
    ASSERT_TRUE(Server.Restart());
    RawClient test03(Server.Port(), QStringLiteral("test03"));
    ASSERT_TRUE(test03.SignedIn());
    for (int tick = 0; tick < TAutoConnect::TicksPerAttempt; ++tick)
        Reconnect.Tick();
    ASSERT_TRUE(WaitForSignIn());
    EXPECT_FALSE(Client.LoginParams()->FetchUserData());
    EXPECT_EQ(StatusOf(Test02), lsOffline);
    EXPECT_EQ(StatusOf(Test03), lsOnline);
}

// Signed in elsewhere: the session ends with the server's reason and the connection's end
// that follows is part of that sign-out, not a loss to recover from.
TEST_F(AutoConnect, AForcedSignOutDoesNotReconnect)
{
    Reconnect.SetInterval(20);
    RawClient elsewhere(Server.Port(), QStringLiteral("test01"));
    ASSERT_TRUE(elsewhere.SignedIn());
    ASSERT_TRUE(Until([&] { return Count(QStringLiteral("Client:OnForceOffline")) == 1; }));
    EXPECT_FALSE(Client.GetForceOfflineDescription().isEmpty());
    // The sign-out before the notice ended the connection's threads: what they handed over
    // before runs now, and nothing comes later.
    UIDispatcher::DrainPending();
    EXPECT_EQ(Lost(), 0);
    EXPECT_FALSE(Reconnect.IsActive());
    EXPECT_EQ(Attempts(), 0);
    EXPECT_FALSE(Client.Logined());
}

} // namespace
