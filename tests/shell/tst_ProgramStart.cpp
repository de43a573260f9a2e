// The program-wide values, the update check against tolva-server, and copies of the real
// program: two start side by side, each with its own home, take the password out of their
// argument memory, write nothing outside their home and the XDG folders, and end cleanly.
#include "shell/ProgramStart.h"

#include "common/FreshHome.h"
#include "common/HookConnection.h"
#include "common/LocalPorts.h"
#include "common/RefusedPort.h"
#include "common/TestServer.h"

#include "UI/Resource.h"
#include "core/Config.h"
#include "core/GlobalClient.h"
#include "platform/TcpSocket.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include <signal.h>
#include <sys/socket.h>

namespace {

void WriteNetworkFile(const QString &AAddress, int APort = 6681)
{
    TNetworkOptions networks(nullptr);
    networks.Clear();
    TNetworkItem *item = networks.Add();
    item->SetNetworkName(QStringLiteral("test"));
    item->SetAddress(AAddress);
    item->SetPort(APort);
    EXPECT_TRUE(networks.SaveData().Ok());
}

void WriteRawNetworkFile(const QByteArray &AContents)
{
    QDir().mkpath(TGlobalClient::GetAppPath_Config());
    QFile file(TNetworkOptions::FileName());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(AContents);
}

} // namespace

TEST(ProgramStart, ProgramWideValuesAndEditionSwitches)
{
    FreshHome home;
    InitProgramValues();
    EXPECT_EQ(ApplicationTitle, "Tolva");
    // One product name in every title: message boxes take the application's display name
    // (the box's own test shows it does).
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), ApplicationTitle);
    EXPECT_EQ(TGlobalClient::SuportsServerVersion(), "1.0.1.1");
    const TDefaultNetwork &network = DefaultNetwork();
    EXPECT_EQ(network.NetworkName, "默认");
    EXPECT_EQ(network.Address, "127.0.0.1");
    EXPECT_EQ(network.Port, 6681);
    EXPECT_EQ(network.LocalPort, 0);
    EXPECT_EQ(UIFontCandidates[0].Name, "Noto Sans CJK SC");
    EXPECT_EQ(UIFontCandidates[3].Name, "WenQuanYi Micro Hei");
    EXPECT_EQ(ResourcePackKey, "B1E70C42-9A3D-4F8E-8C27-5D0F6A19E4B3");

    const struct {
        const char *name;
        bool value;
        bool expected;
    } switches[] = {
        {"Show_HomePage", Show_HomePage, true},
        {"Show_BBS", Show_BBS, false},
        {"Show_BugReport", Show_BugReport, true},
        {"Show_SoftUpdate", Show_SoftUpdate, true},
        {"Show_About", Show_About, true},
        {"Show_NetWork", Show_NetWork, false},
        {"Show_RegisterLinks", Show_RegisterLinks, false},
        {"Use_BottomStartMenu", Use_BottomStartMenu, false},
        {"Use_WebAccountPages", Use_WebAccountPages, false},
        {"Use_WebPasswordChange", Use_WebPasswordChange, false},
        {"SMS_Enabled", SMS_Enabled, false},
    };
    for (const auto &s : switches)
        EXPECT_EQ(s.value, s.expected) << s.name;

    // With no network configured the addresses name the default server.
    EXPECT_EQ(URL_HomePage, "http://127.0.0.1:6680/");
    EXPECT_EQ(URL_Register, "http://127.0.0.1:6680/usercenter/register_embed.php");

    // Otherwise the first network entry's server, in URL form for an IPv6 address too.
    WriteNetworkFile(QStringLiteral("10.1.2.3"));
    InitProgramValues();
    const struct {
        const char *name;
        QString value;
        const char *expected;
    } addresses[] = {
        {"URL_Register", URL_Register, "http://10.1.2.3:6680/usercenter/register_embed.php"},
        {"URL_ForgetPWD", URL_ForgetPWD, "http://10.1.2.3:6680/usercenter/forgetpwd_embed.php"},
        {"URL_ProductHome", URL_ProductHome, "http://10.1.2.3:6680/"},
        {"URL_ForumTopic", URL_ForumTopic, "http://10.1.2.3:6680/forum/topic/30/1.html#reply_51"},
        {"URL_UserCenter", URL_UserCenter, "http://10.1.2.3:6680/user/center/index.html"},
        {"URL_HomePage", URL_HomePage, "http://10.1.2.3:6680/"},
        {"URL_BBS", URL_BBS, "http://10.1.2.3:6680/"},
        {"URL_BugReport", URL_BugReport, "http://10.1.2.3:6680/"},
    };
    for (const auto &a : addresses)
        EXPECT_EQ(a.value, a.expected) << a.name;
    WriteNetworkFile(QStringLiteral("::1"));
    InitProgramValues();
    EXPECT_EQ(URL_HomePage, "http://[::1]:6680/");
}

// The program speaks Chinese: so do Qt's own dialogs that it opens (colours, files).
TEST(ProgramStart, TheServersPagesAnswerEveryWebAddress)
{
    FreshHome home;
    TestServer server({"--demo"});
    ASSERT_TRUE(server.Started());
    WriteNetworkFile(QStringLiteral("127.0.0.1"));
    InitProgramValues();
    const quint16 http = server.ServicePort("http");
    for (const QString &address : {URL_Register, URL_ForgetPWD, URL_ProductHome, URL_ForumTopic,
                                   URL_UserCenter, URL_HomePage, URL_BBS, URL_BugReport}) {
        QUrl url(address);
        url.setPort(http);
        QProcess curl;
        curl.start(QStringLiteral("curl"), {"-sS", "-o", "/dev/null", "-w",
                                            "%{http_code} %{content_type}", url.toString()});
        ASSERT_TRUE(curl.waitForFinished(10000));
        EXPECT_EQ(curl.readAllStandardOutput(), "200 text/html; charset=utf-8")
            << address.toStdString();
    }
}

TEST(UpdateCheck, VersionsCompareAsFourNumbers)
{
    const struct {
        const char *server;
        const char *own;
        bool newer;
    } cases[] = {
        {"1.0.0.10", "1.0.0.9", true}, // as text it would sort below
        {"1.0.0.9", "1.0.0.10", false}, {"1.0.1.1", "1.0.1.1", false},
        {"1.0.1.0", "1.0.1.1", false},  {"1.0.0.0", "1.0.1.1", false}, // what a failed check gives
        {"1.0.2", "1.0.1.1", false}, // malformed texts are never newer
        {"1.0.x.1", "1.0.1.1", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TGlobalClient::IsNewerVersion(c.server, c.own), c.newer)
            << c.server << " against " << c.own;
}

TEST(UpdateCheck, TellsOfANewerServerVersionAndSurvivesABrokenNetworkFile)
{
    FreshHome home;
    TestServer server({"--demo", "--test-hooks"});
    ASSERT_TRUE(server.Started());
    const quint16 http = server.ServicePort("http");
    WriteNetworkFile(QStringLiteral("127.0.0.1"));

    TUpdateCheck check = CheckForUpdate(http);
    EXPECT_EQ(check.ServerVersion, "1.0.1.1");
    EXPECT_EQ(check.OwnVersion, "1.0.1.1");
    EXPECT_FALSE(check.Newer);
    HookConnection hooks(server.Port());
    ASSERT_TRUE(hooks.SetUpdateVersion("1.0.2.0\r\n"));
    check = CheckForUpdate(http);
    EXPECT_EQ(check.ServerVersion, "1.0.2.0");
    EXPECT_TRUE(check.Newer);

    // With no usable network file the server's version is "1.0.0.0": no entry, no file.
    const QByteArray broken[] = {
        "",
        "not xml at all",
        "<?xml version=\"1.0\"?><Network><Item><Address>127.0.0.1</Addr",
        "<Network><Item><Port>6681</Port></Item></Network>",
        QByteArray("\xff\xfe<\0N\0\xd8", 7),
    };
    for (const QByteArray &contents : broken) {
        WriteRawNetworkFile(contents);
        check = CheckForUpdate(http);
        EXPECT_EQ(check.ServerVersion, "1.0.0.0") << contents.toStdString();
        EXPECT_FALSE(check.Newer);
    }
    QFile::remove(TNetworkOptions::FileName());
    EXPECT_EQ(CheckForUpdate(http).ServerVersion, "1.0.0.0");
    QDir().mkpath(TNetworkOptions::FileName()); // a folder where the file should be
    EXPECT_EQ(CheckForUpdate(http).ServerVersion, "1.0.0.0");
}

namespace {

// One copy of the real program with a home, a user home and a working folder of its own;
// its network points at a port nobody serves, so that it never meets a real server.
class ProgramCopy {
public:
    // ARuntime: the runtime folder, shared with other copies; one of its own when empty.
    // AServerPort: the port its network points at instead. AReadLog: its standard error is
    // kept for Log and WaitForLog instead of passed on.
    ProgramCopy(const QByteArray &APortRange, const QStringList &AArguments,
                const QString &ARuntime = {}, quint16 AServerPort = 0, bool AReadLog = false)
        : FRuntimePath(ARuntime.isEmpty() ? FRuntime.path() : ARuntime)
    {
        {
            const QByteArray saved = qgetenv("TOLVA_HOME");
            qputenv("TOLVA_HOME", FHome.path().toUtf8());
            WriteNetworkFile(QStringLiteral("127.0.0.1"),
                             AServerPort != 0 ? AServerPort : FNowhere.Port());
            qputenv("TOLVA_HOME", saved);
        }
        QFile::setPermissions(FRuntimePath,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TOLVA_HOME", FHome.path());
        environment.insert("TOLVA_LOCAL_HTTP_PORTS", QString::fromLatin1(APortRange));
        environment.insert("HOME", FUserHome.path());
        environment.insert("XDG_RUNTIME_DIR", FRuntimePath);
        environment.insert("TMPDIR", FTemp.path());
        for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            environment.remove(QString::fromLatin1(name));
        FProcess.setProcessEnvironment(environment);
        FProcess.setWorkingDirectory(FWork.path());
        FProcess.setProcessChannelMode(AReadLog ? QProcess::ForwardedOutputChannel
                                                : QProcess::ForwardedChannels);
        FProcess.start(QStringLiteral(TOLVA_BIN_DIR "/tolva"), AArguments);
    }
    ~ProgramCopy()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }

    QProcess &Process() { return FProcess; }
    // What the copy wrote on its standard error so far (with AReadLog).
    const QByteArray &Log()
    {
        // The process's output is read by the event loop.
        QCoreApplication::processEvents();
        FLog += FProcess.readAllStandardError();
        return FLog;
    }
    bool WaitForLog(const QByteArray &AText)
    {
        return WaitUntil(
                   [&] {
                       return Log().contains(AText) || FProcess.state() == QProcess::NotRunning;
                   },
                   std::chrono::seconds(60))
               && Log().contains(AText);
    }
    QString Home() const { return FHome.path(); }
    QString UserHome() const { return FUserHome.path(); }
    QString Work() const { return FWork.path(); }
    // The system's temporary folder as the copy knows it.
    QString Temp() const { return FTemp.path(); }
    // The socket by which other programs reach the copy.
    QString Socket()
    {
        return FRuntimePath + QStringLiteral("/tolva-%1").arg(FProcess.processId());
    }

private:
    QTemporaryDir FHome, FUserHome, FWork, FRuntime, FTemp;
    QString FRuntimePath;
    RefusedPort FNowhere; // held while the copy runs, so nobody else can take its port
    QProcess FProcess;
    QByteArray FLog;
};

} // namespace

TEST(ProgramStart, TwoCopiesStartSideBySideAndEndCleanly)
{
    const TIMHTTPServer::TPortRange range = FreeLocalPortBlock();
    ASSERT_NE(range.First, 0);
    const QByteArray ports = PortRangeText(range);
    ProgramCopy first(ports, {"-user", "test01", "-pwd", "s3cret-word"});
    ProgramCopy second(ports, {});
    ASSERT_TRUE(first.Process().waitForStarted(10000));
    ASSERT_TRUE(second.Process().waitForStarted(10000));

    // Each copy's session object opens its own local endpoint: both got that far.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return TIMHTTPServer::PortTCP_IsOpen(range.First, "127.0.0.1")
                   && TIMHTTPServer::PortTCP_IsOpen(range.First + 1, "127.0.0.1");
        },
        std::chrono::seconds(60)));
    EXPECT_EQ(first.Process().state(), QProcess::Running);
    EXPECT_EQ(second.Process().state(), QProcess::Running);

    // The password is gone from the argument memory; the other switches stay.
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(first.Process().processId()));
    ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
    const QByteArray arguments = cmdline.readAll();
    EXPECT_FALSE(arguments.contains("s3cret-word"));
    EXPECT_TRUE(arguments.contains("test01"));

    // The end of the desktop session ends both through their teardown.
    for (ProgramCopy *copy : {&first, &second}) {
        ::kill(pid_t(copy->Process().processId()), SIGTERM);
        ASSERT_TRUE(copy->Process().waitForFinished(30000));
        EXPECT_EQ(copy->Process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(copy->Process().exitCode(), 0);

        // Nothing was written outside the program's home and the XDG folders.
        EXPECT_TRUE(
            QDir(copy->Work()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        const QStringList written =
            QDir(copy->UserHome())
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        for (const QString &name : written)
            EXPECT_TRUE(name == ".local" || name == ".cache" || name == ".config")
                << name.toStdString();
        EXPECT_TRUE(QDir(copy->Home()).exists("Skins/Themes.xml"));
        // Every folder the program made in its home is its user's alone.
        QDirIterator folders(copy->Home(), QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                             QDirIterator::Subdirectories);
        int checked = 0;
        while (folders.hasNext()) {
            const QFileInfo folder(folders.next());
            const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup
                                              | QFile::ExeGroup | QFile::ReadOther
                                              | QFile::WriteOther | QFile::ExeOther;
            EXPECT_FALSE(folder.permissions() & others) << folder.filePath().toStdString();
            ++checked;
        }
        EXPECT_GT(checked, 5);
    }
}

namespace {

// A server that takes connections and what they send, and never answers.
class SilentServer {
public:
    SilentServer()
    {
        FListener.Bind(0x0100007f, 0);
        FListener.Listen(4);
        // One connection after another (a probe of the address may come first).
        FThread = std::thread([this] {
            for (;;) {
                TcpSocket client = FListener.Accept();
                if (!client.IsValid())
                    return;
                char buffer[4096];
                while (client.RecvSome(buffer, sizeof buffer) > 0)
                    FReceived = true;
            }
        });
    }
    // The copies that connected have ended by now, which ends the reads of their connections;
    // the accept then waiting ends with the listener.
    ~SilentServer()
    {
        ::shutdown(FListener.Handle(), SHUT_RDWR);
        FThread.join();
    }
    quint16 Port() const { return FListener.LocalPort().value_or(0); }
    // A client has connected and sent its first request.
    bool Received() const { return FReceived; }

private:
    TcpSocket FListener = TcpSocket::Create();
    std::atomic<bool> FReceived = false;
    std::thread FThread;
};

// The program's renderer of pages has started: a page is loading.
bool RendersPages(qint64 AProgram)
{
    QDirIterator tasks(QStringLiteral("/proc/%1/task").arg(AProgram),
                       QDir::Dirs | QDir::NoDotAndDotDot);
    while (tasks.hasNext()) {
        QFile children(tasks.next() + QStringLiteral("/children"));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &child : children.readAll().split(' ')) {
            QFile name(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(child.trimmed())));
            if (!child.trimmed().isEmpty() && name.open(QIODevice::ReadOnly)
                && name.readAll().startsWith("QtWebEngine"))
                return true;
        }
    }
    return false;
}

} // namespace

// The end of the desktop session may come at any moment of a start: before the window, in
// the middle of a sign-in that the server does not answer, or while the first page loads
// after one. Each time the copy ends through its teardown, within a test's deadline.
TEST(ProgramStart, EndsWhenToldAtEveryStepOfItsStart)
{
    const TIMHTTPServer::TPortRange range = FreeLocalPortBlock();
    ASSERT_NE(range.First, 0);
    const QByteArray ports = PortRangeText(range);
    TestServer server({"--demo"});
    ASSERT_TRUE(server.Started());
    SilentServer silent;
    const QStringList signIn = {"-user", "test01", "-pwd", "tolva-demo"};
    struct TStep {
        const char *Name;
        QStringList Arguments;
        quint16 Port;
        std::function<bool(ProgramCopy &)> Reached;
    } steps[] = {
        // The device layer comes up after the signals are taken and before any window.
        {"before the window",
         {},
         0,
         [](ProgramCopy &ACopy) { return ACopy.WaitForLog("device layer:"); }},
        {"during the sign-in", signIn, silent.Port(),
         [&](ProgramCopy &ACopy) {
             return WaitUntil(
                        [&] {
                            return silent.Received()
                                   || ACopy.Process().state() == QProcess::NotRunning;
                        },
                        std::chrono::seconds(60))
                    && silent.Received();
         }},
        {"while the first page loads", signIn, server.Port(),
         [](ProgramCopy &ACopy) {
             return WaitUntil([&] { return RendersPages(ACopy.Process().processId()); },
                              std::chrono::seconds(120));
         }},
    };
    for (TStep &step : steps) {
        SCOPED_TRACE(step.Name);
        ProgramCopy copy(ports, step.Arguments, {}, step.Port, true);
        ASSERT_TRUE(copy.Process().waitForStarted(10000));
        ASSERT_TRUE(step.Reached(copy)) << copy.Log().toStdString();
        ASSERT_EQ(copy.Process().state(), QProcess::Running) << copy.Log().toStdString();
        ::kill(pid_t(copy.Process().processId()), SIGTERM);
        // A generous deadline: the quit signals' own backstop would end the copy after 20 s,
        // but by the signal, not through its teardown.
        EXPECT_TRUE(copy.Process().waitForFinished(30000)) << copy.Log().toStdString();
        EXPECT_EQ(copy.Process().exitStatus(), QProcess::NormalExit) << copy.Log().toStdString();
        EXPECT_EQ(copy.Process().exitCode(), 0);
        EXPECT_FALSE(copy.Log().contains("QEventLoop")) << copy.Log().toStdString();
    }
}

// The temporary folder is the system's, shared and often small: the program keeps its skin
// backgrounds and its file-type icons in memory and writes nothing there, while it runs and
// after it ends, even when it is killed.
TEST(ProgramStart, NothingOfTheProgramIsLeftInTheTemporaryFolder)
{
    const TIMHTTPServer::TPortRange range = FreeLocalPortBlock();
    ASSERT_NE(range.First, 0);
    const QByteArray ports = PortRangeText(range);
    ProgramCopy ended(ports, {});
    ProgramCopy killed(ports, {});
    ASSERT_TRUE(ended.Process().waitForStarted(10000));
    ASSERT_TRUE(killed.Process().waitForStarted(10000));
    // Both are past the skins and the resource pack once their local endpoints listen.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return TIMHTTPServer::PortTCP_IsOpen(range.First, "127.0.0.1")
                   && TIMHTTPServer::PortTCP_IsOpen(range.First + 1, "127.0.0.1");
        },
        std::chrono::seconds(60)));
    const auto written = [](const ProgramCopy &ACopy) {
        return QDir(ACopy.Temp())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    };
    EXPECT_EQ(written(ended), QStringList());
    EXPECT_EQ(written(killed), QStringList());

    ::kill(pid_t(ended.Process().processId()), SIGTERM);
    ASSERT_TRUE(ended.Process().waitForFinished(30000));
    ::kill(pid_t(killed.Process().processId()), SIGKILL);
    ASSERT_TRUE(killed.Process().waitForFinished(30000));
    EXPECT_EQ(written(ended), QStringList());
    EXPECT_EQ(written(killed), QStringList());
}

// A copy killed outright leaves its socket in the runtime folder; the next start removes it,
// and never the socket of a copy that still runs.
TEST(ProgramStart, AStartRemovesTheSocketsOfKilledCopiesAndNoOther)
{
    const TIMHTTPServer::TPortRange range = FreeLocalPortBlock();
    ASSERT_NE(range.First, 0);
    const QByteArray ports = PortRangeText(range);
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    ProgramCopy live(ports, {}, runtime.path());
    ProgramCopy killed(ports, {}, runtime.path());
    ASSERT_TRUE(live.Process().waitForStarted(10000));
    ASSERT_TRUE(killed.Process().waitForStarted(10000));
    const QString liveSocket = live.Socket(), killedSocket = killed.Socket();
    ASSERT_TRUE(
        WaitUntil([&] { return QFileInfo::exists(liveSocket) && QFileInfo::exists(killedSocket); },
                  std::chrono::seconds(60)));
    ::kill(pid_t(killed.Process().processId()), SIGKILL);
    ASSERT_TRUE(killed.Process().waitForFinished(30000));
    ASSERT_TRUE(QFileInfo::exists(killedSocket)) << "nothing removes it on a kill";

    ProgramCopy next(ports, {}, runtime.path());
    ASSERT_TRUE(next.Process().waitForStarted(10000));
    const QString nextSocket = next.Socket();
    ASSERT_TRUE(
        WaitUntil([&] { return QFileInfo::exists(nextSocket); }, std::chrono::seconds(60)));
    EXPECT_FALSE(QFileInfo::exists(killedSocket));
    EXPECT_TRUE(QFileInfo::exists(liveSocket));
    EXPECT_EQ(live.Process().state(), QProcess::Running);
    const QStringList left =
        QDir(runtime.path()).entryList({QStringLiteral("tolva-*")}, QDir::System | QDir::Hidden);
    EXPECT_EQ(left.size(), 2) << left.join(u' ').toStdString();
}
