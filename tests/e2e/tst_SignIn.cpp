// Sign-in, sign-out, reconnection and forced sign-out of real clients against a real
// tolva-server with the demo organisation.
#include "common/ClientProgram.h"
#include "common/FreshHome.h"
#include "common/LocalPorts.h"
#include "common/NoticeRecorder.h"
#include "common/RawClient.h"
#include "common/TestServer.h"

#include "core/BindingEvents.h"
#include "core/BitDocument.h"
#include "core/Config.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "core/Notices.h"
#include "directory/Departments.h"
#include "messaging/Database.h"
#include "platform/UIDispatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include "common/PointAtServer.h"
#include "common/RefusedPort.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The notices of one client, in the order they came.
class NoticeLog {
public:
    NoticeLog()
    {
        FRecorder.ListenAll(Notices::OnLoging, Notices::OnLoginSuccess, Notices::OnLoginError,
                            Notices::OnConnectError, Notices::OnLoginTimeOut,
                            Notices::OnBeforeLogout, Notices::OnAfterLogout,
                            Notices::OnMainCmdDisconnect, Notices::OnForceOffline);
    }
    const QStringList &Entries() const { return FEntries; }
    int Count(const QString &name) const { return int(FEntries.count(name)); }
    bool Has(const QString &name) const { return FEntries.contains(name); }

private:
    QStringList FEntries;
    NoticeRecorder FRecorder{[this](const QString &name, qint64 first, qint64) {
        // The stage of the sign-in and the error code are part of the story.
        const bool numbered =
            name == Notices::OnLoging.Name() || name == Notices::OnLoginError.Name();
        FEntries << (numbered ? name + QStringLiteral(" %1").arg(first) : name);
    }};
};

void FastTimings(TGlobalClient &client)
{
    TSessionTimings &t = client.Timings();
    t.ConnectTimeOut = 300ms;
    t.ConnectRetryPause = 50ms;
    t.ConnectPeriod = 600ms;
    t.LoginReplyWait = 600ms;
    t.LogoutAckWait = 2000ms;
}

void StartLogin(TGlobalClient &client, const QString &name, const QString &password,
                bool fetchUserData = true)
{
    client.LoginParams()->SetLoginName(name);
    client.LoginParams()->SetPassword(password);
    client.LoginParams()->SetFetchUserData(fetchUserData);
    client.Login();
}

bool SignIn(TGlobalClient &client, const NoticeLog &log, const QString &name)
{
    const int before = log.Count("Client:OnLoginSuccess");
    StartLogin(client, name, QStringLiteral("tolva-demo"));
    return WaitUntil([&] { return log.Count("Client:OnLoginSuccess") > before; })
           && client.Logined();
}

// The names of the requests the server recorded for a user.
QStringList RecordedRequests(const TestServer &server, const QString &loginName)
{
    TTCPClient side;
    ClientProbe probe;
    probe.Attach(side);
    PointAt(side, server.Port());
    if (!side.Connect(5000))
        return {};
    const auto reply = Exchange(
        side, probe,
        MakeDocument(
            "Test.Requests",
            [&](TBitNode *root) {
                TBitDocument::CreateNode<TBitNode_String>(root, "loginname")->SetValue(loginName);
            }),
        "Test.Requests[ACK]");
    side.Disconnect();
    QStringList names;
    if (!reply)
        return names;
    if (TBitNode *list = reply->FindNode(u"requests")) {
        for (TBitNode *node : *list->ChildNodes())
            names << node->ReadString();
    }
    return names;
}

} // namespace

// A program pointed at a demo server that serves its test hooks, with a log of its notices.
class SignInDemo : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Server.Started());
        PointAtServer(Client, Server.Port());
    }

    FreshHome Home;
    TestServer Server{{"--demo", "--test-hooks"}};
    TGlobalClient Client;
    NoticeLog Log;
};

TEST_F(SignInDemo, SucceedsInOrderAndSendsTheFollowUpRequests)
{
    ASSERT_TRUE(SignIn(Client, Log, "test01"));

    EXPECT_EQ(Log.Entries().mid(0, 4),
              (QStringList{"Client:OnLoging 0", "Client:OnLoging 1", "Client:OnLoging 3",
                           "Client:OnLoginSuccess"}));
    EXPECT_EQ(Client.CurrentUser()->UserId(), 10001);
    EXPECT_EQ(Client.ServerInfo()->Port_SubCmd(), Server.ServicePort("subcmd"));
    EXPECT_NEAR(Client.ServerInfo()->ServerTime(), Now(), 5.0 / 86400);

    // The cached reply is the reply itself, private to the user.
    Client.WaitForCachedReply();
    const QString cache = Client.CacheAutoLoginFileName();
    ASSERT_TRUE(QFileInfo::exists(cache));
    EXPECT_EQ(QFileInfo(cache).permissions() & (QFile::ReadGroup | QFile::ReadOther),
              QFile::Permissions());
    TBitDocument cached;
    cached.LoadFromFile(cache);
    EXPECT_EQ(cached.Name(), "Users.Login[ACK]");
    EXPECT_EQ(cached.GetInt32(u"userdata_userid"), 10001);

    ASSERT_TRUE(WaitUntil(
        [&] { return RecordedRequests(Server, "test01").contains("SysMsg.GetUserSysMsgs"); }));
    const QStringList requests = RecordedRequests(Server, "test01");
    const QStringList followUps{"Users.ActiveLogined", "FileTrans.GetOfflineFiles",
                                "Chat.GetOfflineMessages", "Chat.GetSynchronizeMessagesBySID",
                                "SysMsg.GetUserSysMsgs"};
    qsizetype at = requests.indexOf("Users.Login");
    ASSERT_GE(at, 0);
    for (const QString &name : followUps) {
        const qsizetype next = requests.indexOf(name, at);
        EXPECT_GT(next, at) << name.toStdString();
        at = std::max(at, next);
    }

    // Sign-out: the notices around the managers, "Users.Logout" sent and answered.
    Client.Logout();
    EXPECT_FALSE(Client.Logined());
    EXPECT_EQ(Log.Entries().mid(Log.Entries().size() - 2),
              (QStringList{"Client:OnBeforeLogout", "Client:OnAfterLogout"}));
    EXPECT_TRUE(RecordedRequests(Server, "test01").contains("Users.Logout"));
    EXPECT_FALSE(Client.MainCmdSocket()->Connected());
    // A second sign-out does nothing more.
    Client.Logout();
    EXPECT_EQ(Log.Count("Client:OnAfterLogout"), 1);
}

TEST_F(SignInDemo, ErrorsArriveWithTheirCodes)
{
    const struct {
        const char *name;
        const char *password;
        int code;
    } cases[] = {{"test01", "wrong", 10},
                 {"nobody", "tolva-demo", 10},
                 {"test99", "tolva-demo", 11},
                 {"test01", "", 3}};
    for (const auto &c : cases) {
        const int before = int(Log.Entries().size());
        StartLogin(Client, c.name, c.password);
        ASSERT_TRUE(
            WaitUntil([&] { return !Client.IsLoging() && Log.Entries().size() > before + 3; }));
        EXPECT_TRUE(Log.Has(QStringLiteral("Client:OnLoginError %1").arg(c.code))) << c.name;
        EXPECT_FALSE(Client.Logined());
        EXPECT_FALSE(Log.Has("Client:OnLoginSuccess"));
    }
    EXPECT_FALSE(QFileInfo::exists(Client.CacheAutoLoginFileName()));
}

TEST(SignIn, NoServerGivesConnectErrorAndASilentOneATimeOut)
{
    FreshHome home;
    TGlobalClient client;
    NoticeLog log;
    FastTimings(client);
    RefusedPort refused;
    ASSERT_NE(refused.Port(), 0);
    PointAtServer(client, refused.Port());
    StartLogin(client, "test01", "tolva-demo");
    ASSERT_TRUE(WaitUntil([&] { return log.Has("Client:OnConnectError"); }, 10s));
    EXPECT_FALSE(client.IsLoging());

    // A server that accepts and never answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    PointAtServer(client, silent.serverPort());
    StartLogin(client, "test01", "tolva-demo");
    ASSERT_TRUE(WaitUntil([&] { return log.Has("Client:OnLoginTimeOut"); }, 10s));
    EXPECT_FALSE(client.Logined());
    EXPECT_FALSE(client.IsLoging());
}

// An entry is measured by a connection to its own address and port, so entries on one host
// differ; one that does not answer fails its measurement and keeps the delay it had.
TEST(SignIn, ANetworkEntryIsMeasuredAtItsOwnPort)
{
    TestServer server({"--demo"});
    ASSERT_TRUE(server.Started());
    RefusedPort refused;
    ASSERT_NE(refused.Port(), 0);
    const struct {
        const char *Address;
        quint16 Port;
        bool Answers;
    } entries[] = {
        {" 127.0.0.1 ", server.Port(), true},
        {"localhost", server.Port(), true},
        {"127.0.0.1", refused.Port(), false},
        {"127.0.0.1", 0, false},
        {"no-such-host.invalid", server.Port(), false},
    };
    for (const auto &entry : entries) {
        TNetworkItem item;
        item.SetAddress(QString::fromLatin1(entry.Address));
        item.SetPort(entry.Port);
        EXPECT_EQ(item.TestConnection(), entry.Answers) << entry.Address << ":" << entry.Port;
        if (entry.Answers) {
            EXPECT_GE(item.NetworkDelay(), 0);
            EXPECT_LT(item.NetworkDelay(), 2000);
            // Measured again where nothing answers now: the delay stays.
            const qint32 delay = item.NetworkDelay();
            item.SetPort(refused.Port());
            EXPECT_FALSE(item.TestConnection());
            EXPECT_EQ(item.NetworkDelay(), delay);
        } else {
            EXPECT_EQ(item.NetworkDelay(), -1);
        }
    }
}

// Network.xml with a dead entry before the live one, both on one host: the sign-in goes
// through the entry that answers, with the production waits (three minutes of connection
// attempts), instead of trying the dead entry all that time.
TEST(SignIn, ADeadNetworkEntryGivesWayToTheOneThatAnswers)
{
    TestServer server({"--demo"});
    ASSERT_TRUE(server.Started());
    FreshHome home;
    RefusedPort dead;
    ASSERT_NE(dead.Port(), 0);
    {
        TNetworkOptions networks(nullptr);
        networks.Clear();
        for (const auto &[name, port] : {std::pair{"dead", dead.Port()},
                                         std::pair{"live", quint16(server.Port())}}) {
            TNetworkItem *item = networks.Add();
            item->SetNetworkName(QString::fromLatin1(name));
            item->SetAddress(QStringLiteral("127.0.0.1"));
            item->SetPort(port);
        }
        EXPECT_TRUE(networks.SaveData().Ok());
    }
    TGlobalClient client;
    NoticeLog log;
    ASSERT_TRUE(SignIn(client, log, QStringLiteral("test01")));
    EXPECT_EQ(client.Config()->NetworkOptions()->CurrentItem()->NetworkName(), "live");
    EXPECT_EQ(client.MainCmdSocket()->ServerPort(), server.Port());
}

TEST(SignIn, LogoutDuringTheWaitEndsTheSignInQuietly)
{
    FreshHome home;
    TGlobalClient client;
    NoticeLog log;
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    PointAtServer(client, silent.serverPort());
    StartLogin(client, "test01", "tolva-demo");
    ASSERT_TRUE(WaitUntil([&] { return log.Has("Client:OnLoging 3"); }));
    client.Login(); // already signing in: nothing
    client.Logout();
    EXPECT_FALSE(client.IsLoging());
    // The sign-out waited for the sign-in's thread to end: what it handed over before runs
    // now, and nothing comes later.
    UIDispatcher::DrainPending();
    for (const char *name :
         {"Client:OnLoginTimeOut", "Client:OnLoginSuccess", "Client:OnBeforeLogout"})
        EXPECT_FALSE(log.Has(name)) << name;
}

// After a silent loss the program signs in again on a new connection while its earlier
// attempt may still be held on the way; delivered late, that copy is turned away and the
// session that replaced it never hears of it.
TEST_F(SignInDemo, ALateCopyOfAnEarlierAttemptLeavesTheSessionSignedIn)
{
    ASSERT_TRUE(SignIn(Client, Log, "test01"));
    // As the reconnect timer does.
    Client.Logout();
    ASSERT_TRUE(SignIn(Client, Log, "test01"));

    RawClient late(Server.Port());
    ASSERT_TRUE(late.Connected());
    const qint32 code = late.Code(Request(QStringLiteral("Users.Login"),
                                          {{QStringLiteral("SuportsServerVersion"), "1.0.1.1"},
                                           {QStringLiteral("LoginName"), "test01"},
                                           {QStringLiteral("Password"), "tolva-demo"},
                                           {QStringLiteral("LoginStatus"), 1},
                                           {QStringLiteral("ClientRun"), Client.ClientRun()},
                                           {QStringLiteral("LoginAttempt"), 1}}));
    EXPECT_EQ(code, 14);

    // A round trip on the session's connection brings whatever the server sent it before.
    bool echoed = false;
    TBindingEvent echo(QStringLiteral("Test.Echo"), [&](TBindingEvent *) { echoed = true; });
    TBitDocument request;
    request.SetName(QStringLiteral("Test.Echo"));
    Client.SendMainCmdData(request).Background();
    ASSERT_TRUE(WaitUntil([&] { return echoed; }));
    UIDispatcher::DrainPending();
    EXPECT_FALSE(Log.Has("Client:OnForceOffline"));
    EXPECT_TRUE(Client.Logined());
    EXPECT_TRUE(Client.GetForceOfflineDescription().isEmpty());
}

TEST(SignIn, ABrokenConnectionLeadsToASignInFromTheCachedReply)
{
    FreshHome home;
    auto server = std::make_unique<TestServer>(QStringList{"--demo", "--test-hooks"});
    ASSERT_TRUE(server->Started());
    TGlobalClient client;
    NoticeLog log;
    PointAtServer(client, server->Port());
    ASSERT_TRUE(SignIn(client, log, "test01"));

    // The cached reply holds the first sign-in's values; here its server time is a day old.
    const QString cacheFile = client.CacheAutoLoginFileName();
    TBitDocument cached;
    ASSERT_TRUE(WaitUntil([&] {
        if (!QFileInfo::exists(cacheFile))
            return false;
        cached.LoadFromFile(cacheFile);
        return cached.FindNode(u"ServerInfo\\ServerTime") != nullptr;
    }));
    cached.FindNode(u"ServerInfo\\ServerTime")->AsFloat64()->SetValue(LocalTimeToUTC(Now()) - 1);
    cached.SaveToFile(cacheFile);

    server->Kill();
    ASSERT_TRUE(WaitUntil([&] { return log.Has("Client:OnMainCmdDisconnect"); }));
    EXPECT_FALSE(client.Logined());

    // What the main window's reconnection timer does at its 15th tick.
    server = std::make_unique<TestServer>(QStringList{"--demo", "--test-hooks"});
    ASSERT_TRUE(server->Started());
    PointAtServer(client, server->Port());
    client.LoginParams()->SetFetchUserData(false);
    client.Logout();
    client.Login();
    ASSERT_TRUE(WaitUntil([&] { return log.Count("Client:OnLoginSuccess") == 2; }));
    EXPECT_TRUE(client.Logined());
    EXPECT_EQ(client.CurrentUser()->UserId(), 10001);
    ASSERT_TRUE(WaitUntil(
        [&] { return RecordedRequests(*server, "test01").contains("Users.ActiveLogined"); }));
    // What the server says now wins over the cached reply: its time here.
    EXPECT_LT(std::fabs(client.ServerInfo()->ServerTime() - Now()), 1.0 / 24);
    // What changed and arrived meanwhile is asked for, as after a full sign-in.
    ASSERT_TRUE(WaitUntil([&] {
        const QStringList requests = RecordedRequests(*server, "test01");
        return requests.contains("Chat.GetOfflineMessages")
               && requests.contains("SysMsg.GetUserSysMsgs");
    }));
    client.Logout();
}

TEST(SignIn, TheClientWithoutWindowsSignsInAgainAfterAServerRestart)
{
    FreshHome home;
    TestServer server({"--demo", "--test-hooks"});
    ASSERT_TRUE(server.Started());
    // Its wait between attempts ticks every 20 ms here, 1000 ms by default.
    ClientProgram headless(server.Port(), "test01", PortRangeText(FreeLocalPortBlock()),
                           {"-reconnect-ms", "20"});
    ASSERT_TRUE(headless.Started());
    ASSERT_TRUE(headless.WaitForOutput("Client:OnLoginSuccess"));
    ASSERT_TRUE(server.Restart());
    ASSERT_TRUE(headless.WaitForOutput("Client:OnMainCmdDisconnect"));
    ASSERT_TRUE(WaitUntil([&] {
        QCoreApplication::processEvents();
        return headless.Output().count("Client:OnLoginSuccess") >= 2;
    }));
    EXPECT_EQ(headless.Terminate(), 0);
}

// Writes the network settings of another program's home so that it signs in at the test
// server.
void PointHomeAtServer(const QString &AHome, quint16 APort)
{
    const QByteArray saved = qgetenv("TOLVA_HOME");
    qputenv("TOLVA_HOME", AHome.toUtf8());
    TNetworkOptions networks(nullptr);
    networks.Clear();
    TNetworkItem *item = networks.Add();
    item->SetNetworkName(QStringLiteral("test"));
    item->SetAddress(QStringLiteral("127.0.0.1"));
    item->SetPort(APort);
    EXPECT_TRUE(networks.SaveData().Ok());
    qputenv("TOLVA_HOME", saved);
}

// A script that starts the client without windows learns from its exit code that the sign-in
// did not go through, and why from its error output.
TEST(SignIn, TheClientWithoutWindowsEndsWithTheReasonWhenItsSignInFails)
{
    FreshHome home;
    TestServer server({"--demo"});
    ASSERT_TRUE(server.Started());
    QTemporaryDir programHome;
    PointHomeAtServer(programHome.path(), server.Port());
    // A password longer than any the login window takes is refused before anything is sent.
    const struct {
        QString Password, Reason;
        bool Sent;
    } cases[] = {
        {"wrong-password", "帐号或密码错误！", true},
        {QString(51, u'p'), "密码不能超过50个字符！", false},
    };
    for (const auto &c : cases) {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TOLVA_HOME", programHome.path());
        environment.insert("TOLVA_LOCAL_HTTP_PORTS",
                           QString::fromLatin1(PortRangeText(FreeLocalPortBlock())));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(TOLVA_BIN_DIR) + "/tolva-headless",
                      {"-user", "test01", "-pwd", c.Password});
        ASSERT_TRUE(program.waitForStarted(10000));
        ASSERT_TRUE(WaitUntil([&] { return program.waitForFinished(10); }, 60s));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 1);
        const QString errors = QString::fromUtf8(program.readAllStandardError());
        EXPECT_TRUE(errors.contains("sign-in failed: " + c.Reason)) << errors.toStdString();
        const QString output = QString::fromUtf8(program.readAllStandardOutput());
        EXPECT_FALSE(output.contains("OnLoginSuccess"));
        EXPECT_EQ(output.contains("Client:OnLoging"), c.Sent) << c.Reason.toStdString();
    }
}

TEST(SignIn, TheSameAccountElsewhereForcesTheFirstOffline)
{
    FreshHome home;
    TestServer server({"--demo", "--test-hooks"});
    ASSERT_TRUE(server.Started());
    TGlobalClient first;
    NoticeLog firstLog;
    PointAtServer(first, server.Port());
    ASSERT_TRUE(SignIn(first, firstLog, "test01"));

    // The second sign-in is another copy of the program, with a home of its own whose
    // network settings point at the test server.
    QTemporaryDir secondHome;
    PointHomeAtServer(secondHome.path(), server.Port());
    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TOLVA_HOME", secondHome.path());
    second.setProcessEnvironment(environment);
    second.setProgram(QStringLiteral(TOLVA_BIN_DIR) + "/tolva-headless");
    second.setArguments({"-user", "test01", "-pwd", "tolva-demo"});
    second.start();
    ASSERT_TRUE(second.waitForStarted(10000));
    // The Qt event loop reads the other program's output; serve it while waiting.
    ASSERT_TRUE(WaitUntil([&] {
        QCoreApplication::processEvents();
        return firstLog.Has("Client:OnForceOffline");
    })) << second.readAllStandardOutput().toStdString()
        << second.readAllStandardError().toStdString();
    EXPECT_FALSE(first.Logined());
    EXPECT_FALSE(first.GetForceOfflineDescription().isEmpty());
    QString output;
    EXPECT_TRUE(WaitUntil([&] {
        second.waitForReadyRead(10);
        output += QString::fromUtf8(second.readAllStandardOutput());
        return output.contains("Client:OnLoginSuccess");
    }));
    second.terminate();
    ASSERT_TRUE(second.waitForFinished(10000));
    output += QString::fromUtf8(second.readAllStandardOutput());
    EXPECT_TRUE(output.contains("Client:OnLoginSuccess")) << output.toStdString();
    EXPECT_TRUE(output.contains("Client:OnAfterLogout")) << output.toStdString();
    EXPECT_EQ(second.exitCode(), 0);
}

TEST(SignIn, OneDatabaseThatCannotBeOpenedLeavesTheOthersWorking)
{
    FreshHome home;
    TestServer server({"--demo", "--test-hooks"});
    ASSERT_TRUE(server.Started());
    // A department cache that is not a database.
    const QString userRoot = TGlobalClient::GetAppPath_Users() + "/10001";
    QDir().mkpath(userRoot);
    const QString damagedName = userRoot + "/DMsgTheme.db3";
    QByteArray damaged(4096, 'x');
    damaged.replace(0, 9, "not a db!");
    QFile file(damagedName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(damaged);
    file.close();

    TGlobalClient client;
    NoticeLog log;
    PointAtServer(client, server.Port());
    int lists = 0;
    TBindingEvent listed("SysMsg.GetUserSysMsgs[ACK]", [&](TBindingEvent *) { ++lists; });
    ASSERT_TRUE(SignIn(client, log, "test01"));
    // The organisation's welcome, which must be read, has come by the list's answer.
    ASSERT_TRUE(WaitUntil([&] { return lists == 1; }));
    TDatabaseManager *db = client.DatabaseManager();
    EXPECT_FALSE(db->IsOpen(TDatabaseManager::dbDepartUsers));
    for (const auto usable : {TDatabaseManager::dbMessages, TDatabaseManager::dbGroupMessages,
                              TDatabaseManager::dbRoomMessages, TDatabaseManager::dbSMSChatMsgs,
                              TDatabaseManager::dbSysMsgs})
        EXPECT_TRUE(db->IsOpen(usable)) << usable;
    // The other files take their rows; the cache's own operations fail, each trying again.
    EXPECT_TRUE(db->AddSysMsg(9001, "t", "c", "x", QString(), QString(), 1, 0, Now()));
    EXPECT_EQ(db->GetUnReadSysMsgCount(), 2);
    EXPECT_FALSE(db->DepartUserExists(10002));
    client.Logout();
    // The damaged file is left exactly as it was.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), damaged);
}

// A large organisation's reply arrives compressed and is cached from its zlib stream: the file
// holds the whole document, and the sign-in after a broken connection builds the same
// directory from it.
TEST(SignIn, ACompressedReplyIsCachedWholeForTheSignInFromTheCache)
{
    FreshHome home;
    TestServer server({"--users", "1000", "--departments", "25", "--test-hooks"});
    ASSERT_TRUE(server.Started());
    TGlobalClient client;
    NoticeLog log;
    PointAtServer(client, server.Port());
    ASSERT_TRUE(SignIn(client, log, "user000001"));
    const auto departmentUsers = [&client] {
        std::vector<TDepartNode *> users;
        client.DepartmentManager()->GetDepartUserList(0, users);
        return users.size();
    };
    EXPECT_EQ(departmentUsers(), 1000u);
    client.WaitForCachedReply();
    TBitDocument cached;
    ASSERT_NO_THROW(cached.LoadFromFile(client.CacheAutoLoginFileName()));
    EXPECT_EQ(cached.Name(), QStringLiteral("Users.Login[ACK]"));
    ASSERT_NE(cached.FindNode(u"departmentuserids"), nullptr);
    EXPECT_EQ(cached.FindNode(u"departmentuserids")->ChildNodes()->Count(), 1000);

    client.Logout();
    StartLogin(client, "user000001", "tolva-demo", false);
    ASSERT_TRUE(WaitUntil([&] { return log.Count("Client:OnLoginSuccess") == 2; }));
    EXPECT_EQ(departmentUsers(), 1000u);
    client.Logout();
}

TEST_F(SignInDemo, ACachedReplyThatCannotBeReadFailsAtOnce)
{
    ASSERT_TRUE(SignIn(Client, Log, "test01"));
    const QString cache =
        Client.CurrentUser()->GetUserPath_CacheFiles() + "/CacheAutoLoginAfterBreak.btdoc";
    Client.Logout();
    QFile file(cache);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("garbage");
    file.close();

    // A reply period far longer than the wait below: the failure must not be a time-out.
    Client.Timings().LoginReplyWait = std::chrono::minutes(10);
    StartLogin(Client, "test01", "tolva-demo", false);
    ASSERT_TRUE(WaitUntil([&] { return Log.Has("Client:OnLoginError 1"); }, 20s));
    EXPECT_FALSE(Log.Has("Client:OnLoginTimeOut"));
    EXPECT_FALSE(Client.Logined());
    EXPECT_TRUE(WaitUntil([&] { return !Client.IsLoging(); }));
}

TEST_F(SignInDemo, ChoosingAStatusWhileSignedOutSignsInWithIt)
{
    Client.LoginParams()->SetLoginName("test01");
    Client.LoginParams()->SetPassword("tolva-demo");
    Client.LoginParams()->SetFetchUserData(true);
    Client.CurrentUser()->ChangeLoginStatus(lsBusy).Background();
    ASSERT_TRUE(WaitUntil([&] { return Log.Has("Client:OnLoginSuccess"); }));
    EXPECT_TRUE(Client.Logined());
    EXPECT_EQ(Client.CurrentUser()->LoginStatus(), lsBusy);
}

TEST_F(SignInDemo, AConnectionLostDuringSignOutIsPartOfThatSignOut)
{
    ASSERT_TRUE(SignIn(Client, Log, "test01"));
    // The server goes away while the sign-out waits for its answer.
    auto killer = Notices::OnBeforeLogout.Subscribe([&] { Server.Kill(); });
    Client.Logout();
    // The sign-out ends the connection's threads: what they handed over before runs now, and
    // nothing comes later.
    UIDispatcher::DrainPending();
    EXPECT_EQ(Log.Count("Client:OnBeforeLogout"), 1);
    EXPECT_EQ(Log.Count("Client:OnAfterLogout"), 1);
    EXPECT_EQ(Log.Count("Client:OnMainCmdDisconnect"), 0);
    EXPECT_FALSE(Client.Logined());
}
