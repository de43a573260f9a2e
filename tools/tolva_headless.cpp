// A client without windows, for tests and scripts: signs in with "-user NAME -pwd PASSWORD"
// (a refused or failed sign-in ends it with exit code 1 and the reason on standard error),
// logs what the session receives, signs in again after a lost connection as the program does
// ("-reconnect-ms N": the tick of that wait, 1000 by default), and signs out cleanly on SIGINT
// or SIGTERM ("-once": right after the sign-in, which leaves the account in the remembered
// accounts). "-kill-after NAME:N" kills the program (SIGKILL, as a crash would) right after
// the session has handled the Nth push of that name: a test stops a catch-up at a chosen step.
#include "UI/EngineResources.h"
#include "UI/Resource.h"
#include "UI/SkinManager.h"
#include "core/BindingEvents.h"
#include "core/BitDocument.h"
#include "core/Common.h"
#include "core/Config.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "core/IMHTTPServer.h"
#include "core/LoginParams.h"
#include "core/Notices.h"
#include "core/PasswordRule.h"
#include "platform/Device.h"
#include "platform/UsageOnHelp.h"
#include "shell/AutoConnect.h"
#include "shell/CommandLinePassword.h"
#include "shell/LoginTexts.h"

#include <QDir>
#include <QGuiApplication>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

#include <signal.h>
#include <unistd.h>

namespace {

std::atomic<int> stopSignal = 0;

void OnStopSignal(int signal)
{
    stopSignal = signal;
}

void Log(const QString &line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Notices and pushes worth a line in the log.
const TNotice<> *const LoggedNotices[] = {
    &Notices::OnConnectError, &Notices::OnLoginTimeOut, &Notices::OnMainCmdDisconnect,
    &Notices::OnForceOffline, &Notices::OnBeforeLogout, &Notices::OnAfterLogout,
};
const char *const LoggedPushes[] = {
    "Server:OtherUserLogin",
    "Server:OtherUserLogout",
    "Server:OtherUserLoginStatusChanged",
    "Server:OtherUserInfoChanged",
    "Server:OtherUserSignatureChanged",
    "Server:OtherUserFaceChanged",
    "Server:OtherUserPhotoChanged",
    "Server:ReceivedSysMsg",
    "Server:ForceOffline",
    "Server:MoveToBlackList",
};

} // namespace

int main(int argc, char **argv)
{
    const char usageLine[] = "usage: tolva-headless -user NAME -pwd PASSWORD [-once] "
                             "[-reconnect-ms N] [-kill-after PUSH:N]";
    const std::string usage = HelpText({
        usageLine,
        "\nSigns in without a window and logs what the session receives; -once signs\n"
        "out right after the sign-in, -reconnect-ms sets the tick of the wait before\n"
        "signing in again after a lost connection (1000 by default), -kill-after ends\n"
        "the program at once after the Nth push of that name has been handled.\n",
        ClientHelpServer,
        ClientHelpEnvironment,
    });
    if (PrintUsageOnHelp(argc, argv, usage.c_str()))
        return 0;
    const QString password = TakeCommandLinePassword(argc, argv);
    // Fonts and skin pictures need the GUI layer; the program opens no window yet, so it
    // also runs where there is no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);

    QString user;
    if (!FindCmdLineSwitchValue(QStringLiteral("user"), user) || user.isEmpty()) {
        std::fprintf(stderr, "%s\n", usageLine);
        return 2;
    }

    // The update check of the start: a newer version is only announced; the updater is a
    // companion program this client never downloads or starts.
    const QString serverVersion = TGlobalClient::GetServerVersion();
    const QString ownVersion = TGlobalClient::GetCurrentVersion();
    if (TGlobalClient::IsNewerVersion(serverVersion, ownVersion))
        Log(QStringLiteral("update available: the server offers version %1, this is %2")
                .arg(serverVersion.trimmed(), ownVersion));

    // The audio and video devices, by the application-wide setting (or TOLVA_DEVICE); they
    // are released after the session object, whose calls use them.
    TMultimediaOptions multimedia(nullptr);
    multimedia.LoadData();
    if (!InitLibrary_RyDevice(DeviceChoiceFromText(multimedia.DeviceBackEnd()))) {
        const QByteArray failure = QStringLiteral("Device.dll加载失败！").toUtf8();
        std::fprintf(stderr, "%s\n", failure.constData());
        return 1;
    }
    struct DeviceRelease {
        ~DeviceRelease() { UnInitLibrary_RyDevice(); }
    } deviceRelease;

    // The resource pack: the key and the interface fonts first, then the pack itself; the
    // engine takes its blink icons, default faces and file-type icons from it.
    ResourcePackKey = DefaultResourcePackKey();
    UIFontCandidates = LinuxUIFontCandidates();
    if (!ResourceManager->Init()) {
        std::fprintf(stderr, "%s\n", QStringLiteral("资源文件初始化失败！").toUtf8().constData());
        return 1;
    }
    InstallResourceProvider();

    // The skins: the shipped files are brought into the application's skin folder, where a
    // user's own background pictures are kept too; the signed-in user's theme follows.
    const QString skins = TGlobalClient::GetAppPath_Skins();
    QDir().mkpath(skins);
    InstallShippedSkins(ShippedSkinsDir(), skins);
    SkinManager->SetInitialDir(skins);
    if (!SkinManager->Init()) {
        std::fprintf(stderr, "%s\n", QStringLiteral("皮肤文件初始化失败！").toUtf8().constData());
        return 1;
    }
    SetUserThemeHandler(ApplyUserThemeFile);

    TGlobalClient client;
    TIMHTTPServer *endpoint = client.IMHTTPSERVER();
    Log(QStringLiteral("local endpoint 127.0.0.1:%1").arg(endpoint->LocalPorts()));
    std::vector<std::unique_ptr<TBindingEvent>> subscriptions;
    for (const TNotice<> *notice : LoggedNotices)
        subscriptions.push_back(notice->Subscribe([name = notice->Name()] { Log(name); }));
    for (const char *name : LoggedPushes) {
        subscriptions.push_back(
            std::make_unique<TBindingEvent>(QString::fromLatin1(name), [](TBindingEvent *e) {
                const auto *doc = static_cast<TBitDocument *>(e->EventParam1());
                Log(QStringLiteral("%1 userid=%2")
                        .arg(e->EventName())
                        .arg(doc->GetInt32(u"userid")));
            }));
    }
    subscriptions.push_back(Notices::OnOtherUserFaceChanged.Subscribe([](qint32 userId) {
        Log(Notices::OnOtherUserFaceChanged.Name() + QStringLiteral(" %1").arg(userId));
    }));
    subscriptions.push_back(Notices::OnLoging.Subscribe([](int stage) {
        Log(Notices::OnLoging.Name() + QStringLiteral(" stage %1").arg(stage));
    }));
    subscriptions.push_back(Notices::OnLoginError.Subscribe(
        [](int code) { Log(Notices::OnLoginError.Name() + QStringLiteral(" %1").arg(code)); }));
    // The sign-in of the command line either gets the program in or ends it with the reason;
    // after a sign-in, a lost connection's attempts go on as the program's do.
    bool signedIn = false;
    const auto refused = [&](const QString &reason) {
        if (signedIn)
            return;
        std::fprintf(stderr, "sign-in failed: %s\n", reason.toUtf8().constData());
        std::fflush(stderr);
        app.exit(1);
    };
    subscriptions.push_back(Notices::OnLoginError.Subscribe([&refused](int code) {
        refused(LoginErrorText(code) + QStringLiteral(" (%1)").arg(code));
    }));
    subscriptions.push_back(
        Notices::OnConnectError.Subscribe([&refused] { refused(ConnectErrorText()); }));
    subscriptions.push_back(
        Notices::OnLoginTimeOut.Subscribe([&refused] { refused(LoginErrorText(6)); }));
    QString ignored;
    const bool once = FindCmdLineSwitchValue(QStringLiteral("once"), ignored);
    subscriptions.push_back(Notices::OnLoginSuccess.Subscribe([&client, &signedIn, once] {
        signedIn = true;
        Log(Notices::OnLoginSuccess.Name()
            + QStringLiteral(" server %1:%2")
                  .arg(client.MainCmdSocket()->ServerAddress())
                  .arg(client.MainCmdSocket()->ServerPort()));
        // The other copies on this computer, and local web pages, learn who signed in.
        client.IMHTTPSERVER()->SendLoginUrl(client.CurrentUser()->UserName(), 0,
                                            client.IMHTTPSERVER()->LocalPIDs(), true);
        if (once)
            stopSignal = SIGTERM;
    }));

    // The session's own handlers of a push subscribed first, so this one runs after them.
    QString killAfter;
    if (FindCmdLineSwitchValue(QStringLiteral("kill-after"), killAfter)
        && killAfter.contains(u':')) {
        const int count = killAfter.section(u':', -1).toInt();
        auto seen = std::make_shared<int>(0);
        subscriptions.push_back(std::make_unique<TBindingEvent>(
            killAfter.section(u':', 0, -2), [count, seen](TBindingEvent *) {
                if (++*seen < count)
                    return;
                Log(QStringLiteral("killed after %1 pushes").arg(count));
                ::kill(::getpid(), SIGKILL);
            }));
    }

    // A lost connection is followed by sign-ins from the cached reply until one succeeds.
    TAutoConnect reconnect;
    QString tick;
    if (FindCmdLineSwitchValue(QStringLiteral("reconnect-ms"), tick) && tick.toInt() > 0)
        reconnect.SetInterval(tick.toInt());
    subscriptions.push_back(Notices::OnMainCmdDisconnect.Subscribe([&reconnect] {
        if (stopSignal.load() == 0)
            reconnect.Start();
    }));

    // The login window takes no longer password, and the server was never given one.
    if (const TPasswordFault fault = SignInPasswordFault(NormalPassword(password));
        fault == TPasswordFault::pfTooLong) {
        refused(PasswordFaultText(fault));
        return 1;
    }
    client.LoginParams()->SetLoginName(user);
    client.LoginParams()->SetPassword(password);
    client.LoginParams()->SetFetchUserData(true);
    client.Login();

    QTimer stopCheck;
    QObject::connect(&stopCheck, &QTimer::timeout, [&] {
        if (stopSignal.load() == 0)
            return;
        stopCheck.stop();
        reconnect.Stop();
        Log(QStringLiteral("signing out"));
        // Leaving the program tells the other running copies, not this one.
        const QString name = client.CurrentUser()->UserName();
        if (!name.isEmpty()) {
            endpoint->GetPIDByProgramName(TIMHTTPServer::OwnProgramName());
            endpoint->CheckPortAndClientPort();
            endpoint->SendLoginUrl(name, 1, endpoint->LocalPIDs(), false);
        }
        client.Logout();
        app.quit();
    });
    stopCheck.start(100);
    const int status = app.exec();
    reconnect.Stop();
    return status;
}
