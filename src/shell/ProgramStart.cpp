#include "shell/ProgramStart.h"

#include "UI/EngineResources.h"
#include "UI/FileDialogText.h"
#include "UI/HintWindow.h"
#include "UI/MessageBox.h"
#include "UI/PastedPictures.h"
#include "UI/QtDialogLook.h"
#include "UI/Resource.h"
#include "UI/SkinManager.h"
#include "chatview/ChatLinkActions.h"
#include "chatview/LocalScheme.h"
#include "chatview/WebEngineSetup.h"
#include "chatwindows/ChatFrm.h"
#include "chatwindows/ChatWindowCommands.h"
#include "chatwindows/CombinedChatFrm.h"
#include "chatwindows/SnapScreenFrm.h"
#include "conversations/ConversationForms.h"
#include "conversations/WebVisitorChatFrm.h"
#include "core/Common.h"
#include "core/Config.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "core/SafePath.h"
#include "core/UserPrompt.h"
#include "dialogs/ConfigFrm.h"
#include "dialogs/DialogForms.h"
#include "dialogs/SelContactsFrm.h"
#include "groupchat/GroupChatFrm.h"
#include "groupchat/RoomChatFrm.h"
#include "groupchat/TeamChatCommands.h"
#include "listviews/ListCommands.h"
#include "platform/DebugOutput.h"
#include "platform/Device.h"
#include "platform/QuitSignals.h"
#include "shell/CommandLinePassword.h"
#include "dialogwizard/DialogWizard.h"
#include "shell/HintFrm.h"
#include "shell/LoginErrorFrm.h"
#include "shell/LoginFrm.h"
#include "shell/MainDM.h"
#include "shell/MainFrm.h"
#include "shell/PopupForm_MsgBoxFrm.h"
#include "shell/QueryExitAppFrm.h"
#include "shell/RemindMeWhenLoginFrm.h"
#include "shell/SysMsgMngFrm.h"
#include "shell/uMessageBox.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>
#include <QUrl>

#include <cstdlib>
#include <exception>
#include <memory>

bool Show_HomePage = false;
bool Show_BBS = false;
bool Show_BugReport = false;
bool Show_SoftUpdate = false;
bool Show_About = false;
bool Show_NetWork = false;
bool Show_RegisterLinks = false;
bool Use_BottomStartMenu = false;
bool Use_WebAccountPages = false;
bool Use_WebPasswordChange = false;
bool SMS_Enabled = false;

namespace {

QString Tr(const char *AText)
{
    return QCoreApplication::translate("ProgramStart", AText);
}

// Nothing that escapes reaches the user: its text goes to the debugger output, then the
// process ends as the runtime requires.
[[noreturn]] void OnUnhandledException()
{
    QString text = QStringLiteral("unknown exception");
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception &e) {
            text = QString::fromUtf8(e.what());
        } catch (...) {
        }
    }
    OutputDebugString(QStringLiteral("OnUnhandledException=") + text);
    std::abort();
}

// The application object with the exception hook of the event handlers: an exception that
// leaves a handler is logged and the message loop goes on, with no dialog.
class TApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject *AReceiver, QEvent *AEvent) override
    {
        try {
            return QApplication::notify(AReceiver, AEvent);
        } catch (const std::exception &e) {
            OutputDebugString(QStringLiteral("OnApplicationException=")
                              + QString::fromUtf8(e.what()));
        } catch (...) {
            OutputDebugString(QStringLiteral("OnApplicationException=unknown exception"));
        }
        return false;
    }
};

// Set by the first quit signal. One that comes while the start waits in a loop of its own
// (the version check) ends that loop only: the message loop, which starts later, must not
// run at all then.
bool QuitAsked = false;

// SIGINT and SIGTERM (Ctrl-C, the end of the desktop session) end the message loop, so that
// the teardown runs; the session must end when asked, so a UI thread stuck in long work does
// not hold the end up for more than the signals' grace time.
void OnQuitSignal()
{
    QuitAsked = true;
    // The end of the desktop session signs the user out as the program ends.
    if (frmMain && frmMain->HasLoggedin())
        ClearLoginData(true);
    // Not quit(): a window that refuses its close (one asking about unsaved text) would
    // hold the end up.
    QCoreApplication::exit(0);
}

// A start step that failed: its own message with the caption "错误", and the end.
int StartFailure(const QString &AText)
{
    OutputDebugString(AText);
    QMessageBox box(QMessageBox::Critical, Tr("错误"), AText, QMessageBox::Ok);
    box.exec();
    return EXIT_FAILURE;
}

// The engine's confirmations are the skinned yes/no box; only Yes agrees.
bool ConfirmWithMessageBox(const QString &AText, TPromptIcon AIcon)
{
    const TRyMessageBoxImage image = AIcon == TPromptIcon::Information ? mbiOK : mbiWarning;
    return RyMessageBox(AText, mbtYesNo, image) == mrYes;
}

} // namespace

QString ProductWebRoot(const QString &AServerHost)
{
    QUrl root;
    root.setScheme(QStringLiteral("http"));
    root.setHost(AServerHost.trimmed());
    root.setPort(ProductWebPort);
    return root.toString();
}

void InitProgramValues()
{
    ApplicationTitle = QStringLiteral("Tolva");
    // Every window and box that shows the product's name shows this one.
    QGuiApplication::setApplicationDisplayName(ApplicationTitle);

    DefaultSupportsServerVersion = QStringLiteral("1.0.1.1");
    TDefaultNetwork &network = DefaultNetwork();
    network.NetworkName = QStringLiteral("默认");
    network.Address = QStringLiteral("127.0.0.1"); // where ./dev run starts tolva-server
    network.Port = 6681;
    network.LocalPort = 0;
    UIFontCandidates = LinuxUIFontCandidates();
    ResourcePackKey = DefaultResourcePackKey();

    QString host = TGlobalClient::GetServerHost().trimmed();
    if (host.isEmpty())
        host = network.Address;
    const QString root = ProductWebRoot(host);
    URL_Register = root + QStringLiteral("/usercenter/register_embed.php");
    URL_ForgetPWD = root + QStringLiteral("/usercenter/forgetpwd_embed.php");
    URL_ProductHome = root + u'/';
    URL_ForumTopic = root + QStringLiteral("/forum/topic/30/1.html#reply_51");
    URL_UserCenter = root + QStringLiteral("/user/center/index.html");
    URL_HomePage = root + u'/';
    URL_BBS = root + u'/';
    URL_BugReport = root + u'/';

    Show_HomePage = true;
    Show_BBS = false;
    Show_BugReport = true;
    Show_SoftUpdate = true;
    Show_About = true;
    Show_RegisterLinks = false;
    Use_BottomStartMenu = false;
    Use_WebAccountPages = false;
    Use_WebPasswordChange = false;
    SMS_Enabled = false;
}

void InstallQtTranslations()
{
    // Once per application: a second call finds the translator there.
    if (qApp->findChild<QTranslator *>(QStringLiteral("qtbase")))
        return;
    // What Qt writes by the program's locale (the types of files in the file dialog, from the
    // system's type list) is written in Chinese too; the file dialog's list, which Qt's
    // translation leaves partly English, gets Chinese columns of our own.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    SpeakChineseInFileDialogs();
    auto *translator = new QTranslator(qApp);
    translator->setObjectName(QStringLiteral("qtbase"));
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

TUpdateCheck CheckForUpdate(int AHttpPort)
{
    TUpdateCheck check;
    const std::optional<QString> fetched =
        TGlobalClient::FetchServerVersion(TGlobalClient::GetServerHost(), AHttpPort);
    check.Failed = !fetched;
    check.ServerVersion = fetched.value_or(QStringLiteral("1.0.0.0")).trimmed();
    check.OwnVersion = TGlobalClient::GetCurrentVersion();
    check.Newer = TGlobalClient::IsNewerVersion(check.ServerVersion, check.OwnVersion);
    return check;
}

void RegisterChatForms(TDialogWizard &AWizard)
{
    AWizard.Routines.OpenChatForm = OpenChatForm;
    AWizard.Routines.FindChatForm = FindChatForm;
    AWizard.Routines.CloseAllChatForms = CloseAllChatForms;
    AWizard.Routines.SendOffLineFile = SendOffLineFile;
    // What the conversation windows open goes back through the wizard.
    TChatWindowCommands &commands = ChatWindowCommands();
    commands.OpenViewContactForm = [](int AUserId, const QString &APage) {
        if (DialogWizard)
            DialogWizard->OpenViewContactForm(AUserId, APage);
    };
    commands.OpenAddRoomForm = [](const QString &AMembers) {
        if (DialogWizard)
            DialogWizard->OpenAddRoomForm(AMembers);
    };
    commands.OpenDeviceForm = [](int APageIndex) {
        if (DialogWizard)
            DialogWizard->OpenDeviceForm(APageIndex);
    };
    commands.OpenConfigForm = [](const QString &APage) {
        if (DialogWizard)
            DialogWizard->OpenConfigForm(APage);
    };
    commands.OpenKeepFileTransForm = [] {
        if (DialogWizard)
            DialogWizard->OpenKeepFileTransForm();
    };
    commands.OpenGroupChatForm = [](int AGroupId) {
        if (DialogWizard)
            DialogWizard->OpenGroupChatForm(AGroupId);
    };
    commands.OpenRoomChatForm = [](int ARoomId) {
        if (DialogWizard)
            DialogWizard->OpenRoomChatForm(ARoomId);
    };
    commands.OpenMyDeviceForm = [] {
        if (DialogWizard)
            DialogWizard->OpenMyDeviceForm();
    };
    commands.CloseAllGroupChatForms = [] {
        if (DialogWizard)
            DialogWizard->CloseAllGroupChatForms();
    };
    commands.CloseAllRoomChatForms = [] {
        if (DialogWizard)
            DialogWizard->CloseAllRoomChatForms();
    };
    AWizard.Routines.ClosePageControlForms = ClosePageControlForms;
    TTeamChatCommands &teams = TeamChatCommands();
    teams.OpenUserProfileForm = [] {
        if (DialogWizard)
            DialogWizard->OpenUserProfileForm(QString());
    };
    teams.OpenAddContactForm = [](int AUserId) {
        if (DialogWizard)
            DialogWizard->OpenAddContactForm(AUserId);
    };
    teams.SelectContacts = [](QWidget *AParent, const QStringList &AChosen) {
        TfrmSelContacts picker(AParent, AChosen, QStringList(), false);
        return picker.ShowModal() == mrOK ? picker.ChosenUserIds() : QStringList();
    };
    teams.OpenTeamMngForm = [](bool ARoom, int AId, const QString &APage) {
        if (!DialogWizard)
            return;
        if (ARoom)
            DialogWizard->OpenRoomMngForm(AId, APage);
        else
            DialogWizard->OpenGroupMngForm(AId, APage);
    };
    AWizard.Routines.OpenGroupChatForm = OpenGroupChatForm;
    AWizard.Routines.CloseGroupChatForm = CloseGroupChatForm;
    AWizard.Routines.CloseAllGroupChatForms = CloseAllGroupChatForms;
    AWizard.Routines.OpenRoomChatForm = OpenRoomChatForm;
    AWizard.Routines.CloseRoomChatForm = CloseRoomChatForm;
    AWizard.Routines.CloseAllRoomChatForms = CloseAllRoomChatForms;
}

void RegisterShellWindows(TDialogWizard &AWizard)
{
    RegisterHintForms(AWizard);
    RegisterRemindMeWhenLoginForms(AWizard);
    RegisterSysMsgMngForm(AWizard);
    // The hot key's capture leaves the picture on the clipboard and in its file.
    MainFormRoutines.ShowSnapScreen = [] { ShowSnapScreen(); };
    MainFormRoutines.CreateMsgBoxPopupForm = [](QWidget *AOwner) -> QWidget * {
        return new TfrmPopupForm_MsgBox(AOwner);
    };
}

int RunProgram(int &argc, char **argv)
{
    std::set_terminate(OnUnhandledException);
    // Taken before the application object copies the arguments.
    const QString password = TakeCommandLinePassword(argc, argv);
    // The browser runtime and its "local" scheme must be set up before the application
    // object exists.
    PrepareWebEngine();

    TApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tolva"));
    QCoreApplication::setApplicationVersion(TGlobalClient::GetCurrentVersion());
    QGuiApplication::setDesktopFileName(QStringLiteral("tolva"));
    QGuiApplication::setWindowIcon(QIcon::fromTheme(
        QStringLiteral("tolva"), QIcon(QStringLiteral(":/tolva/icons/tolva.svg"))));
    // Windows come and go (the login window, chats, the main window hidden to the tray):
    // only an explicit quit ends the program.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    const TQuitSignals quitSignals(OnQuitSignal);
    InstallQtTranslations();
    // Qt's own file and colour dialogs take the theme's colours as they show.
    FollowThemeInQtDialogs();

    InitProgramValues();

    const TUpdateCheck update = CheckForUpdate();
    if (update.Newer)
        OutputDebugString(QStringLiteral("A newer version is available: the server offers %1, "
                                         "this is %2.")
                              .arg(update.ServerVersion, update.OwnVersion));

    InstallLocalSchemeUserFolders();
    // A member's face clicked in a conversation opens the chat with them.
    ChatDesktop().OpenChatForm = [](qint32 AUserId) {
        if (DialogWizard)
            DialogWizard->OpenChatForm(AUserId, false);
    };

    // The audio and video devices, by the application-wide setting (or TOLVA_DEVICE).
    TMultimediaOptions multimedia(nullptr);
    multimedia.LoadData();
    if (!InitLibrary_RyDevice(DeviceChoiceFromText(multimedia.DeviceBackEnd())))
        return StartFailure(Tr("Device.dll加载失败！"));

    if (!ResourceManager->Init(ResourcePackFileName())) {
        UnInitLibrary_RyDevice();
        return StartFailure(Tr("资源文件初始化失败！"));
    }
    InstallResourceProvider();
    UIExceptionHook = LogException;

    // The shipped skins are brought into the application's skin folder, where the user's
    // own background pictures live too.
    const QString skins = TGlobalClient::GetAppPath_Skins();
    ForcePrivateDirectories(skins); // the program's home too, when it is new
    InstallShippedSkins(ShippedSkinsDir(), skins);
    // Pictures pasted by a run that was killed, or ended before its boxes did, go now.
    PastedPictures::RemoveLeftOvers();
    SkinManager->SetInitialDir(skins);
    if (!SkinManager->Init()) {
        UnInitLibrary_RyDevice();
        return StartFailure(Tr("皮肤文件初始化失败！"));
    }
    SetUserThemeHandler(ApplyUserThemeFile);

    InstallHintWindow();
    SetConfirmHandler(ConfirmWithMessageBox);

    // The long-lived objects: the session, the wizard, the data module and the main window,
    // which stays hidden until a sign-in hands over to it.
    auto session = std::make_unique<TGlobalClient>();
    auto wizard = std::make_unique<TDialogWizard>();
    DialogWizard = wizard.get();
    RegisterLoginErrorForm(*wizard);
    RegisterChatForms(*wizard);
    RegisterDialogForms(*wizard);
    ConfigFormLinks().WebSite = URL_ProductHome;
    ConfigFormLinks().UpdateLog = URL_ProductHome + QStringLiteral("update/log.html");
    RegisterConversationForms(*wizard);
    // A visitor's address goes to an outside lookup page only when the administrator named
    // one ("%1" stands for the address); there is none by default.
    TfrmWebVisitorChat::IPLookupAddress() = qEnvironmentVariable("TOLVA_IP_LOOKUP_URL");
    RegisterShellWindows(*wizard);
    // The data module, before the main window: its menus and the lists' routines.
    auto dataModule = std::make_unique<TdmMain>();
    dmMain = dataModule.get();
    auto mainForm = std::make_unique<TfrmMain>();
    SetLoginHandOver(HandOverToMainForm);

    SetCommandLinePassword(password);
    OpenLoginForm(0, 0, 0, 0, true);

    const int status = QuitAsked ? 0 : app.exec();

    CloseLoginForm();
    FreeQueryExitAppForm();
    CloseAllGroupChatForms();
    CloseAllRoomChatForms();
    CloseAllChatForms();
    MessageBoxManager().StopAddNewMessageTimer();
    MessageBoxManager().Clear();
    FreeAllMobileHintForms();
    ChatWindowCommands() = TChatWindowCommands();
    TeamChatCommands() = TTeamChatCommands();
    SetLoginHandOver(nullptr);
    frmMain = nullptr;
    mainForm.reset();
    dmMain = nullptr;
    dataModule.reset();
    ListCommands() = TListCommands();
    DialogWizard = nullptr;
    wizard.reset();
    session.reset(); // the object clears its global reference as it goes
    SetConfirmHandler({});
    UnInitLibrary_RyDevice();
    return status;
}
