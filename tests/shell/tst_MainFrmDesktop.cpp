// The main window's part in the desktop, signed in against a real stand-in server on a bare
// X server: global hot keys pressed through XTest reach their actions, follow the options
// and report keys another program holds; the tray icon's states, clicks and menu; the
// autostart entry in the test's own configuration folder; the exit question with each answer
// through the window's close and the tray's exit; and the start menu with its sub-menus.
// Shots of the menus and the dialog land in build/shots/main.
#include "FakeSystemTray.h"
#include "LoginTestKit.h"

#include "UI/Button.h"
#include "UI/CheckBox.h"
#include "UI/DefaultMenuPopup.h"
#include "UI/Label.h"
#include "UI/PopupMenu.h"
#include "UI/StartMenu.h"
#include "UI/SystemTray.h"
#include "common/Until.h"
#include "core/BindingEvents.h"
#include "core/Config.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "dialogwizard/DialogWizard.h"
#include "messaging/MsgBox.h"
#include "platform/AutoStart.h"
#include "platform/CopyData.h"
#include "platform/Hotkeys.h"
#include "platform/RemoteInput.h"
#include "shell/LoginErrorFrm.h"
#include "shell/LoginFrm.h"
#include "shell/MainDM.h"
#include "shell/MainFrm.h"
#include "shell/PopupForm_StartMenuFrm.h"
#include "shell/ProgramStart.h"
#include "shell/QueryExitAppFrm.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <future>

#include <gtest/gtest.h>

using namespace LoginTestKit;

namespace {

const QString kPassword = QStringLiteral("tolva-demo");
constexpr std::chrono::milliseconds kWait{20000};
constexpr quint32 kCtrl = 0x11, kAlt = 0x12;
// Key values as the options hold them: Ctrl and Alt over a virtual-key code.
constexpr qint32 CtrlAlt(char AKey)
{
    return 0x4000 | 0x8000 | AKey;
}

void SaveShot(QWidget &AWidget, const QString &AName)
{
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/main");
    QDir().mkpath(folder);
    const QString scale = qApp->devicePixelRatio() > 1 ? QStringLiteral("@2x") : QString();
    AWidget.grab().save(QStringLiteral("%1/%2%3.png").arg(folder, AName, scale));
}

class MainFrmDesktop : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        LoadLook();
        Server = new TestServer(QStringList{QStringLiteral("--demo")});
    }
    static void TearDownTestSuite()
    {
        delete Server;
        Server = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(Server->Started());
        CmdLineHandled = true;
        Session = std::make_unique<LoginTestKit::Session>(Server);
        Wizard = std::make_unique<TDialogWizard>();
        DialogWizard = Wizard.get();
        RegisterLoginErrorForm(*Wizard);
        Wizard->Routines.OpenChatForm = [this](int AUserId, bool) {
            Opened << QStringLiteral("chat %1").arg(AUserId);
        };
        Wizard->Routines.OpenGroupChatForm = [this](int AId) {
            Opened << QStringLiteral("group %1").arg(AId);
        };
        Wizard->Routines.OpenMyDeviceForm = [this] { Opened << QStringLiteral("my devices"); };
        Wizard->Routines.OpenConfigForm = [this](const QString &APage) {
            Opened << QStringLiteral("config ") + APage;
        };
        Wizard->Routines.OpenAboutForm = [this] { Opened << QStringLiteral("about"); };
        Wizard->Routines.OpenSysMsgMngForm = [this] { Opened << QStringLiteral("sysmsg"); };
        // The toasts, by their sentences.
        Wizard->Routines.MakeHintFormHtml_State_OK = [](const QString &, const QString &AText) {
            return AText;
        };
        Wizard->Routines.MakeHintFormHtml_State_Warning = Wizard->Routines.MakeHintFormHtml_State_OK;
        Wizard->Routines.OpenHintForm = [this](const QString &, const QString &AHtml, bool, int) {
            Toasts << AHtml;
        };
        MainFormRoutines.ShowSnapScreen = [this] { Opened << QStringLiteral("snapshot"); };
        MainFormRoutines.CreateMsgBoxPopupForm = [this](QWidget *AOwner) -> QWidget * {
            Opened << QStringLiteral("msgbox popup");
            // A window that does not take the keyboard, as a popup menu would.
            auto *popup = new QWidget(AOwner, Qt::Tool | Qt::FramelessWindowHint);
            popup->resize(240, 160);
            return popup;
        };
        DataModule = std::make_unique<TdmMain>();
        dmMain = DataModule.get();
        Form = std::make_unique<TfrmMain>();
        SetLoginHandOver(HandOverToMainForm);
        Input = NewInputInjector();
    }

    void TearDown() override
    {
        // The main window's fade-in closes the login window a moment after it shows: that
        // must not reach the next test's login window.
        QCoreApplication::processEvents();
        PopupFormManager()->ClosePopupForms();
        FreeQueryExitAppForm();
        SetLoginHandOver(nullptr);
        CloseLoginErrorForm();
        CloseLoginForm();
        Form.reset();
        QCoreApplication::processEvents();
        dmMain = nullptr;
        DataModule.reset();
        DialogWizard = nullptr;
        Wizard.reset();
        MainFormRoutines = {};
        Session.reset();
        Use_BottomStartMenu = false;
    }

    void SignIn()
    {
        TfrmLogin *login = Open(false);
        ASSERT_TRUE(login);
        TypeAccount(*login, QStringLiteral("test01"));
        TypePassword(*login, kPassword);
        ClickLogin(*login);
        ASSERT_TRUE(
            Until([&] { return Form->isVisible() && Form->HasLoggedin() && !frmLogin; }, kWait));
    }

    // Shows the main window from the tray and waits for its fade-in and what follows it.
    void ShowFromTray(const std::function<void()> &AShow)
    {
        AShow();
        ASSERT_TRUE(Until([&] { return Form->isVisible() && !Form->IsAlphaHide(); }, kWait));
        QCoreApplication::processEvents();
    }

    TConfigManager &Config() { return *GlobalClient->Config(); }
    TGeneralOptions &General() { return *Config().GeneralOptions(); }
    THotkeyOptions &Keys() { return *Config().HotkeyOptions(); }
    void ConfigChanged() { FireEvent(QStringLiteral("Client:OnConfigChanged")); }

    // Empties the message box of what the sign-in brought.
    void NothingPending()
    {
        TMsgBoxManager *box = GlobalClient->MsgBoxManager();
        const auto lock = box->Guard();
        box->Items().clear();
    }

    // A message from AUserId waiting in the message box, as the chat manager leaves it.
    void PendingChatFrom(qint32 AUserId)
    {
        auto item = std::make_unique<TMsgBoxItem_ChatMsg>();
        item->FSender_UserId = AUserId;
        TMsgBoxManager *box = GlobalClient->MsgBoxManager();
        const auto lock = box->Guard();
        TMsgBoxManager::InsertFront(box->Items(), std::move(item));
    }

    void PressCtrlAlt(char AKey)
    {
        Input->Key(kCtrl, true);
        Input->Key(kAlt, true);
        Input->Key(quint32(AKey), true);
        Input->Key(quint32(AKey), false);
        Input->Key(kAlt, false);
        Input->Key(kCtrl, false);
    }

    // The middle of the title bar's minimise button, left of the close button (36 wide) and
    // the maximise button where it shows (26, as the minimise button).
    QPoint MinimizeButton() const
    {
        return QPoint(Form->width() - 36 - (Form->ActualMaxBtnVisible() ? 26 : 0) - 13, 9);
    }

    // The items of the tray menu that show.
    QStringList TrayItemsShown() const
    {
        QStringList names;
        for (QAction *item : dmMain->ppmTrayIcon->Items()->actions())
            if (item->isVisible())
                names << item->objectName();
        return names;
    }

    static TestServer *Server;
    std::unique_ptr<LoginTestKit::Session> Session;
    std::unique_ptr<TDialogWizard> Wizard;
    std::unique_ptr<TdmMain> DataModule;
    std::unique_ptr<TfrmMain> Form;
    std::unique_ptr<TInputInjector> Input;
    QStringList Opened;
    QStringList Toasts;
};

TestServer *MainFrmDesktop::Server = nullptr;

} // namespace

TEST_F(MainFrmDesktop, HotKeysReachTheirActionsAndFollowTheOptions)
{
    if (!Form->Hotkeys().Available())
        GTEST_SKIP() << "no X server";
    SignIn();
    Keys().SetReadMsg(true);
    Keys().SetReadMsg_KeyValue(CtrlAlt('R'));
    Keys().SetOpenMsgBox(true);
    Keys().SetOpenMsgBox_KeyValue(CtrlAlt('M'));
    Keys().SetScreenCapture(true);
    Keys().SetScreenCapture_KeyValue(CtrlAlt('S'));
    ConfigChanged();
    EXPECT_TRUE(Form->Hotkeys().IsRegistered(TfrmMain::FHotKeyID_ReadMsg));
    NothingPending();

    // With nothing pending the read-message key opens nothing; the snapshot key is a sure
    // marker that the keys before it have been handled.
    PressCtrlAlt('R');
    PressCtrlAlt('S');
    ASSERT_TRUE(Until([&] { return Opened.contains(u"snapshot"); }, kWait));
    EXPECT_EQ(Opened, QStringList{"snapshot"});
    Opened.clear();

    // The pending message opens its conversation; the message box's popup opens under its
    // button while the window shows.
    PendingChatFrom(10002);
    PressCtrlAlt('R');
    PressCtrlAlt('M');
    ASSERT_TRUE(Until([&] { return Opened.size() == 2; }, kWait));
    EXPECT_EQ(Opened, (QStringList{"chat 10002", "msgbox popup"}));
    ASSERT_TRUE(Form->MsgBoxPopupForm());
    EXPECT_EQ(Form->MsgBoxPopupForm()->y(),
              Form->btnMsgBox->mapToGlobal(QPoint(0, Form->btnMsgBox->height())).y());
    Opened.clear();

    // Hidden in the tray, the window opens no popup of its own.
    HideMainForm();
    PressCtrlAlt('M');
    PressCtrlAlt('S');
    ASSERT_TRUE(Until([&] { return Opened.contains(u"snapshot"); }, kWait));
    EXPECT_EQ(Opened, QStringList{"snapshot"});
    Opened.clear();

    // A changed key is grabbed anew: the old one is let go, the new one works.
    Keys().SetReadMsg_KeyValue(CtrlAlt('T'));
    ConfigChanged();
    PressCtrlAlt('R');
    PressCtrlAlt('T');
    ASSERT_TRUE(Until([&] { return !Opened.isEmpty(); }, kWait));
    EXPECT_EQ(Opened, QStringList{"chat 10002"});

    // An option switched off lets its key go.
    Keys().SetScreenCapture(false);
    ConfigChanged();
    EXPECT_FALSE(Form->Hotkeys().IsRegistered(TfrmMain::FHotKeyID_CutScreen));
    EXPECT_TRUE(Form->DesktopNotes().isEmpty());
}

TEST_F(MainFrmDesktop, AHotKeyAnotherProgramHoldsIsToldOnce)
{
    if (!Form->Hotkeys().Available())
        GTEST_SKIP() << "no X server";
    std::unique_ptr<THotkeys> other = NewHotkeys();
    ASSERT_EQ(other->Register(1, 'Y', THotkeys::hkControl | THotkeys::hkAlt), hkrRegistered);
    SignIn();
    Keys().SetOpenMsgBox(true);
    Keys().SetOpenMsgBox_KeyValue(CtrlAlt('Y'));
    ConfigChanged();
    EXPECT_FALSE(Form->Hotkeys().IsRegistered(TfrmMain::FHotKeyID_OpenMsgBox));
    ASSERT_EQ(Form->DesktopNotes().size(), 1);
    EXPECT_EQ(Form->DesktopNotes().front(),
              QStringLiteral("热键 Ctrl+Alt+Y 已被其他程序占用，请在系统设置中更换。"));
    // This desktop has no tray to say it in: a toast says it.
    ASSERT_FALSE(SystemTrayAvailable());
    EXPECT_EQ(Toasts, Form->DesktopNotes());
    // Applying the options again does not tell it again; once the other program lets go,
    // the next change takes the key.
    ConfigChanged();
    EXPECT_EQ(Form->DesktopNotes().size(), 1);
    // (The server may handle the other program's leaving after our next request.)
    other.reset();
    EXPECT_TRUE(Until(
        [&] {
            ConfigChanged();
            return Form->Hotkeys().IsRegistered(TfrmMain::FHotKeyID_OpenMsgBox);
        },
        kWait));
    EXPECT_EQ(Form->DesktopNotes().size(), 1);
    EXPECT_EQ(Toasts.size(), 1);
}

// One key set for two actions: the first keeps it, the second is told as what it is, not as
// another program's doing; two actions that swap their keys both get theirs.
TEST_F(MainFrmDesktop, AHotKeySetForTwoActionsIsToldAsSuch)
{
    if (!Form->Hotkeys().Available())
        GTEST_SKIP() << "no X server";
    SignIn();
    Keys().SetReadMsg(true);
    Keys().SetReadMsg_KeyValue(CtrlAlt('D'));
    Keys().SetOpenMsgBox(true);
    Keys().SetOpenMsgBox_KeyValue(CtrlAlt('D'));
    Keys().SetScreenCapture(false);
    ConfigChanged();
    EXPECT_TRUE(Form->Hotkeys().IsRegistered(TfrmMain::FHotKeyID_ReadMsg));
    EXPECT_FALSE(Form->Hotkeys().IsRegistered(TfrmMain::FHotKeyID_OpenMsgBox));
    ASSERT_EQ(Form->DesktopNotes().size(), 1);
    EXPECT_EQ(Form->DesktopNotes().front(),
              QStringLiteral("热键 Ctrl+Alt+D 已用于“提取消息”，“打开消息盒子”不能再用它，"
                             "请在系统设置中更换。"));
    EXPECT_EQ(Toasts, Form->DesktopNotes());
    ConfigChanged();
    EXPECT_EQ(Form->DesktopNotes().size(), 1);

    Keys().SetOpenMsgBox_KeyValue(CtrlAlt('F'));
    ConfigChanged();
    Keys().SetReadMsg_KeyValue(CtrlAlt('F'));
    Keys().SetOpenMsgBox_KeyValue(CtrlAlt('D'));
    ConfigChanged();
    EXPECT_TRUE(Form->Hotkeys().IsRegistered(TfrmMain::FHotKeyID_ReadMsg));
    EXPECT_TRUE(Form->Hotkeys().IsRegistered(TfrmMain::FHotKeyID_OpenMsgBox));
    EXPECT_EQ(Form->DesktopNotes().size(), 1);
}

TEST_F(MainFrmDesktop, TheTrayShowsTheStatusFlashesAndOffersItsMenu)
{
    // Before a sign-in the menu offers only opening the program and leaving it, and a click
    // opens the login window without signing in by itself.
    Form->TrayIconMouseUp(QPoint(900, 700));
    EXPECT_EQ(TrayItemsShown(), (QStringList{"miOpenMainForm", "miTrayIcon_Line2", "miExitApp"}));
    PopupFormManager()->ClosePopupForms();
    Form->TrayIconDblClick();
    ASSERT_TRUE(frmLogin);
    EXPECT_FALSE(frmLogin->CanAutoLogin());
    CloseLoginForm();

    SignIn();
    // Each status shows its own icon.
    const std::pair<QAction *, int> statuses[] = {{dmMain->acStatusLeave, lsLeave},
                                                  {dmMain->acStatusBusy, lsBusy},
                                                  {dmMain->acStatusQuiet, lsQuiet},
                                                  {dmMain->acStatusHide, lsHide},
                                                  {dmMain->acStatusOnline, lsOnline}};
    for (const auto &[action, status] : statuses) {
        action->trigger();
        EXPECT_TRUE(Until([&] { return Form->TrayIconStatus() == status; }, kWait)) << status;
    }

    // Signed in, the menu holds the statuses, the sound switch and the sign-out; the sound
    // item is checked while sounds are off.
    Config().SoundOptions()->SetEnable(false);
    Form->TrayIconMouseUp(QPoint(900, 700));
    EXPECT_EQ(TrayItemsShown(),
              (QStringList{"miOnline", "miLeave", "miBusy", "miQuiet", "miHide", "miOffline",
                           "miTrayIcon_Line1", "miClosingVolume", "miOpenMainForm",
                           "miTrayIcon_Line2", "miLogout", "miExitApp"}));
    EXPECT_TRUE(dmMain->miClosingVolume->isChecked());
    TRyPopupMenuForm *menu = dmMain->ppmTrayIcon->PopupForm();
    ASSERT_TRUE(menu);
    SaveShot(*menu, QStringLiteral("tray-menu-signed-in"));
    PopupFormManager()->ClosePopupForms();

    // A pending message flashes the icon between its own picture and the status; a click
    // then opens the message instead of the window.
    NothingPending();
    PendingChatFrom(10002);
    Form->CheckMsgBoxNoReadedItems();
    ASSERT_TRUE(Form->tmFlashTrayIcon->isActive());
    Form->tmFlashTrayIconTimer();
    EXPECT_EQ(Form->TrayIconStatus(), -1);
    Form->tmFlashTrayIconTimer();
    EXPECT_EQ(Form->TrayIconStatus(), int(lsOnline));
    Form->TrayIconDblClick();
    EXPECT_EQ(Opened, QStringList{"chat 10002"});

    // Without anything flashing a click brings the window back from the tray.
    Form->StopFlashTrayIcon();
    HideMainForm();
    ShowFromTray([&] { Form->TrayIconDblClick(); });
}

TEST_F(MainFrmDesktop, TheOpenedPendingItemFollowsItsKind)
{
    SignIn();
    NothingPending();
    // With an empty message box nothing opens.
    Form->OpenOneMsgBoxItem();
    EXPECT_TRUE(Opened.isEmpty());
    // A message the signed-in user sent from another device opens the own-device window.
    PendingChatFrom(GlobalClient->CurrentUser()->UserId());
    Form->OpenOneMsgBoxItem();
    auto group = std::make_unique<TMsgBoxItem_GroupChatMsg>();
    group->FGroupId = 102;
    {
        TMsgBoxManager *box = GlobalClient->MsgBoxManager();
        const auto lock = box->Guard();
        TMsgBoxManager::InsertFront(box->Items(), std::move(group));
    }
    Form->OpenOneMsgBoxItem();
    EXPECT_EQ(Opened, (QStringList{"my devices", "group 102"}));
}

TEST_F(MainFrmDesktop, TheAutostartEntryFollowsTheOption)
{
    SignIn();
    const QString entry = AutoStartFile(QStringLiteral("tolva"));
    // The test's own configuration folder, never the user's.
    ASSERT_TRUE(entry.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
    EXPECT_FALSE(QFile::exists(entry));

    General().SetAutoRun(true);
    ConfigChanged();
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    file.close();
    EXPECT_TRUE(text.startsWith(u"[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains(u"\nType=Application\n"));
    EXPECT_TRUE(text.contains(
        QStringLiteral("\nExec=\"%1\"\n").arg(QCoreApplication::applicationFilePath())));

    // An entry that already starts this program is not written again.
    const QDateTime old = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    file.close();
    ConfigChanged();
    EXPECT_EQ(QFileInfo(entry).lastModified().toUTC(), old);

    General().SetAutoRun(false);
    ConfigChanged();
    EXPECT_FALSE(QFile::exists(entry));
}

TEST(AutoStartEntry, QuotesTheProgramPathAsTheDesktopEntryFormatAsks)
{
    const QString text =
        AutoStartEntry(QStringLiteral("Tolva"), QStringLiteral("/opt/my \"apps\"/$x\\tolva"));
    EXPECT_TRUE(
        text.contains(QStringLiteral("\nExec=\"/opt/my \\\\\"apps\\\\\"/\\\\$x\\\\\\\\tolva\"\n")))
        << text.toStdString();
}

// The exit question's answers, through the window's close button, on a desktop without a
// notification area (the bare X server shows none): what keeps the program running puts the
// window on the task bar, where the person finds it again, never out of reach.
TEST_F(MainFrmDesktop, TheExitQuestionMinimisesOrEndsAndRemembersTheAnswer)
{
    SignIn();
    ASSERT_FALSE(SystemTrayAvailable());
    ASSERT_TRUE(General().QueryWhenCloseMainWnd());
    EXPECT_TRUE(Form->ShowInTaskBar());

    // "取消" leaves everything as it was.
    Form->close();
    ASSERT_TRUE(frmQueryExitApp && frmQueryExitApp->isVisible());
    EXPECT_EQ(frmQueryExitApp->windowTitle(), u"退出");
    EXPECT_EQ(frmQueryExitApp->lblPrompt->Caption(), u"当主面板关闭时（此桌面没有系统通知区域）:");
    EXPECT_EQ(frmQueryExitApp->rbtnMinAppWhenCloseMainWnd->Caption(),
              u"最小化到任务栏，不退出程序");
    EXPECT_TRUE(frmQueryExitApp->rbtnMinAppWhenCloseMainWnd->Checked());
    SaveShot(*frmQueryExitApp, QStringLiteral("query-exit-no-tray"));
    QTest::mouseClick(frmQueryExitApp->btnCancel, Qt::LeftButton);
    EXPECT_FALSE(frmQueryExitApp->isVisible());
    EXPECT_TRUE(Form->isVisible());
    EXPECT_TRUE(General().QueryWhenCloseMainWnd());

    // The preselected choice without ticking the box: the window goes to the task bar with
    // its button there, the session stays, and the next close asks again.
    Form->close();
    ASSERT_TRUE(frmQueryExitApp->isVisible());
    QTest::keyClick(frmQueryExitApp, Qt::Key_Return);
    EXPECT_TRUE(Form->isVisible());
    EXPECT_TRUE(Form->isMinimized());
    EXPECT_FALSE(Form->windowFlags().testFlag(Qt::Tool)) << "no task-bar button";
    EXPECT_TRUE(GlobalClient->Logined());
    EXPECT_TRUE(General().QueryWhenCloseMainWnd());
    EXPECT_FALSE(General().ExitAppWhenCloseMainWnd());
    // The task-bar button restores it, as the window manager does.
    Form->showNormal();
    EXPECT_TRUE(
        Until([&] { return Form->isVisible() && !Form->isMinimized(); }, std::chrono::seconds(5)));
    // Its own minimise button keeps it on the task bar too.
    QTest::mousePress(Form.get(), Qt::LeftButton, {}, MinimizeButton());
    EXPECT_EQ(Form->SysBtnIndex(), int(TRyBaseSkinForm::sbiMin));
    QTest::mouseRelease(Form.get(), Qt::LeftButton, {}, MinimizeButton());
    EXPECT_TRUE(Form->isVisible());
    EXPECT_TRUE(Form->isMinimized());
    ShowFromTray(ShowMainForm);
    EXPECT_FALSE(Form->isMinimized());
    Form->close();
    ASSERT_TRUE(frmQueryExitApp->isVisible());

    // Ending the program with the box ticked: saved in the user's file, the session and
    // the tray icon end.
    QTest::mouseClick(frmQueryExitApp->rbtnExitAppWhenCloseMainWnd, Qt::LeftButton);
    QTest::mouseClick(frmQueryExitApp->chkDontAskMeNextTime, Qt::LeftButton);
    QTest::mouseClick(frmQueryExitApp->btnOK, Qt::LeftButton);
    EXPECT_FALSE(GlobalClient->Logined());
    EXPECT_FALSE(Form->isVisible());
    EXPECT_FALSE(Form->HasLoggedin());

    // The next sign-in reads the answer back, and closing ends the program unasked.
    SignIn();
    EXPECT_FALSE(General().QueryWhenCloseMainWnd());
    EXPECT_TRUE(General().ExitAppWhenCloseMainWnd());
    Form->close();
    EXPECT_FALSE(frmQueryExitApp->isVisible());
    EXPECT_FALSE(GlobalClient->Logined());
}

TEST_F(MainFrmDesktop, WithoutTheQuestionClosingMinimisesAndTheTraysExitEnds)
{
    SignIn();
    General().SetQueryWhenCloseMainWnd(false);
    General().SetExitAppWhenCloseMainWnd(false);
    Form->close();
    EXPECT_FALSE(frmQueryExitApp);
    EXPECT_TRUE(Form->isVisible());
    EXPECT_TRUE(Form->isMinimized());
    EXPECT_TRUE(GlobalClient->Logined());

    // The tray menu's exit never asks.
    General().SetQueryWhenCloseMainWnd(true);
    Form->TrayIconMouseUp(QPoint(900, 700));
    TRyPopupMenuForm *menu = dmMain->ppmTrayIcon->PopupForm();
    ASSERT_TRUE(menu);
    static_cast<TfrmPopupForm_DefaultMenu *>(menu)->ClickItem(
        dmMain->Item(QStringLiteral("miExitApp")));
    EXPECT_FALSE(frmQueryExitApp);
    EXPECT_FALSE(GlobalClient->Logined());
    EXPECT_FALSE(Form->HasLoggedin());
}

// A tray that appears while the program runs (a panel started late): the icon docks in it,
// the question offers it again, and closing hides the window there, from where the tray
// brings it back. When the tray goes, closing turns to the task bar once more.
TEST_F(MainFrmDesktop, ATrayThatAppearsLaterTakesTheIcon)
{
    if (QGuiApplication::platformName() != u"xcb")
        GTEST_SKIP() << "no X server";
    SignIn();
    ASSERT_FALSE(SystemTrayAvailable());
    {
        FakeSystemTray tray;
        ASSERT_TRUE(tray.Running());
        ASSERT_TRUE(Until([&] { return !tray.DockRequests().isEmpty(); }, kWait))
            << "the icon never asked the tray to dock";
        EXPECT_TRUE(SystemTrayAvailable());

        Form->close();
        ASSERT_TRUE(frmQueryExitApp && frmQueryExitApp->isVisible());
        EXPECT_EQ(frmQueryExitApp->lblPrompt->Caption(), u"当主面板关闭时:");
        EXPECT_EQ(frmQueryExitApp->rbtnMinAppWhenCloseMainWnd->Caption(),
                  u"最小化到系统通知区域，不退出程序");
        SaveShot(*frmQueryExitApp, QStringLiteral("query-exit"));
        QTest::mouseClick(frmQueryExitApp->btnOK, Qt::LeftButton);
        EXPECT_FALSE(Form->isVisible());
        EXPECT_TRUE(GlobalClient->Logined());
        ShowFromTray([&] { Form->TrayIconDblClick(); });
    }
    ASSERT_TRUE(Until([] { return !SystemTrayAvailable(); }, kWait));
    Form->close();
    ASSERT_TRUE(frmQueryExitApp->isVisible());
    EXPECT_EQ(frmQueryExitApp->rbtnMinAppWhenCloseMainWnd->Caption(),
              u"最小化到任务栏，不退出程序");
    QTest::mouseClick(frmQueryExitApp->btnOK, Qt::LeftButton);
    EXPECT_TRUE(Form->isVisible());
    EXPECT_TRUE(Form->isMinimized());
}

TEST_F(MainFrmDesktop, SleepSignsOutAndWakingSignsInAgain)
{
    // Before any sign-in, waking starts nothing.
    Form->WMPowerResume();
    EXPECT_FALSE(GlobalClient->IsLoging());
    SignIn();
    Form->WMPowerSuspend();
    ASSERT_TRUE(Until([&] { return !GlobalClient->Logined(); }, kWait));
    Form->WMPowerResume();
    EXPECT_TRUE(Until([&] { return GlobalClient->Logined(); }, kWait));
}

TEST_F(MainFrmDesktop, TheStartMenuOpensAboveItsButtonWithItsItems)
{
    Use_BottomStartMenu = true;
    SignIn();
    // Room on the right for the sub-menus.
    Form->move(100, 100);
    Form->resize(Form->width(), Form->height() + 1);
    ASSERT_TRUE(Form->StartMenu->isVisible());

    // The edition's switch shows the home-page item.
    for (QAction *item : Form->ppmStartMenu->Items()->actions())
        if (item->objectName() == u"miHomePage")
            item->setVisible(true);
    QTest::mouseClick(Form->StartMenu, Qt::LeftButton);
    auto *menu = qobject_cast<TfrmPopupForm_StartMenu *>(Form->ppmStartMenu->PopupForm());
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_TRUE(Form->StartMenu->HoldActive());
    // As wide as its picture, 313 high with these items; its bottom left on the button's.
    EXPECT_EQ(menu->width(), 220);
    EXPECT_EQ(menu->height(), 313);
    const QPoint buttonBottomLeft =
        Form->StartMenu->mapToGlobal(QPoint(0, Form->StartMenu->height()));
    EXPECT_EQ(menu->geometry().bottomLeft() + QPoint(0, 1), buttonBottomLeft);
    SaveShot(*menu, QStringLiteral("start-menu"));

    // The keyboard: down to "系统设置", into its sub-menu, to "热键设置".
    const auto key = [](TRyPopupMenuForm *AForm, int AKey) {
        QKeyEvent event(QEvent::KeyPress, AKey, Qt::NoModifier);
        AForm->PopupKeyPress(&event);
    };
    for (int i = 0;
         i < 12
         && (!menu->HighlightedItem() || menu->HighlightedItem()->objectName() != u"miConfig");
         ++i)
        key(menu, Qt::Key_Down);
    ASSERT_TRUE(menu->HighlightedItem());
    // Choosing an item with children does nothing itself.
    menu->ClickItem(menu->HighlightedItem());
    EXPECT_TRUE(Opened.isEmpty());
    key(menu, Qt::Key_Right);
    auto *child = qobject_cast<TfrmPopupForm_DefaultMenu *>(menu->ChildPopupForm());
    ASSERT_TRUE(child);
    // Beside the item's row.
    EXPECT_EQ(child->geometry().left(), menu->geometry().left() + 2 + menu->GetMenuItemWidth());
    key(child, Qt::Key_Down);
    SaveShot(*child, QStringLiteral("start-menu-config"));
    key(child, Qt::Key_Return);
    EXPECT_EQ(Opened, QStringList{"config hotkey"});
    ASSERT_TRUE(Until([&] { return !Form->ppmStartMenu->PopupForm(); }, kWait));
    EXPECT_FALSE(Form->StartMenu->HoldActive());

    // The first item opens the about box; a second click on the button closes the menu.
    QTest::mouseClick(Form->StartMenu, Qt::LeftButton);
    menu = qobject_cast<TfrmPopupForm_StartMenu *>(Form->ppmStartMenu->PopupForm());
    ASSERT_TRUE(menu);
    QTest::mouseClick(Form->StartMenu, Qt::LeftButton);
    EXPECT_FALSE(Form->ppmStartMenu->PopupForm());
    QTest::mouseClick(Form->StartMenu, Qt::LeftButton);
    menu = qobject_cast<TfrmPopupForm_StartMenu *>(Form->ppmStartMenu->PopupForm());
    ASSERT_TRUE(menu);
    menu->ClickItem(Form->ppmStartMenu->Items()->actions().front());
    EXPECT_EQ(Opened.back(), u"about");

    // One more visible item adds one row.
    const int shown = TfrmPopupForm_StartMenu::GetTotalHeight(Form->ppmStartMenu->Items());
    for (QAction *item : Form->ppmStartMenu->Items()->actions())
        if (item->objectName() == u"miBBS")
            item->setVisible(true);
    EXPECT_EQ(TfrmPopupForm_StartMenu::GetTotalHeight(Form->ppmStartMenu->Items()), shown + 22);
}

namespace {

// A request as another program writes it: the command, then a user text in UTF-16.
QByteArray Request(qint32 ACommand, const QString &AUser = QString())
{
    QByteArray request(4, '\0');
    qToLittleEndian<qint32>(ACommand, request.data());
    for (const QChar ch : AUser) {
        char unit[2];
        qToLittleEndian<quint16>(ch.unicode(), unit);
        request.append(unit, 2);
    }
    if (!AUser.isEmpty())
        request.append(2, '\0');
    return request;
}

QString TextAt(const QByteArray &ARecord, int AOffset, int AUnits)
{
    QString text;
    for (int i = 0; i < AUnits; ++i) {
        const char16_t unit = qFromLittleEndian<quint16>(ARecord.constData() + AOffset + 2 * i);
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

} // namespace

// Another program asks through the running copy's socket, as a client does, from a thread
// of its own while the window answers on the UI thread.
TEST_F(MainFrmDesktop, OtherProgramsAskWhoIsSignedInAndOpenConversations)
{
    ASSERT_TRUE(Form->CopyDataChannel().Listening());
    const QString server = Form->CopyDataChannel().ServerName();
    EXPECT_EQ(server, TCopyDataChannel::ServerNameFor(QCoreApplication::applicationPid()));
    const auto ask = [&](const QByteArray &ARequest) {
        auto answer = std::async(std::launch::async,
                                 [&] { return TCopyDataChannel::Send(server, ARequest); });
        EXPECT_TRUE(Until(
            [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            kWait));
        return answer.get();
    };
    QByteArray whoAsks(8, '\0');
    qToLittleEndian<qint32>(1, whoAsks.data());

    // Nobody signed in: zeros, but the window's handle.
    QByteArray record = ask(whoAsks);
    ASSERT_EQ(record.size(), 202);
    EXPECT_EQ(qFromLittleEndian<qint32>(record.constData()), 1);
    EXPECT_EQ(qFromLittleEndian<quint32>(record.constData() + 4), quint32(Form->winId()));
    EXPECT_EQ(record.mid(8), QByteArray(194, '\0'));

    SignIn();
    record = ask(whoAsks);
    ASSERT_EQ(record.size(), 202);
    const TCurrentUser *me = GlobalClient->CurrentUser();
    EXPECT_EQ(qFromLittleEndian<qint32>(record.constData() + 8), -1);
    EXPECT_EQ(qFromLittleEndian<qint32>(record.constData() + 12), me->UserId());
    EXPECT_EQ(TextAt(record, 16, 51), me->UserName());
    EXPECT_EQ(TextAt(record, 118, 21), me->NickName().left(20));
    EXPECT_EQ(TextAt(record, 160, 21), me->ActualName().left(20));

    // Too short for its fields, or an unknown command: no answer.
    EXPECT_TRUE(ask(whoAsks.left(6)).isEmpty());
    EXPECT_TRUE(ask(Request(9)).isEmpty());

    // Conversations: a contact's, the own devices', and an unknown user's once the server
    // has told who it is.
    EXPECT_TRUE(ask(Request(2, QStringLiteral("10002"))).isEmpty());
    EXPECT_TRUE(ask(Request(2, QString::number(me->UserId()))).isEmpty());
    EXPECT_EQ(Opened, (QStringList{"chat 10002", "my devices"}));
    ask(Request(2, QStringLiteral("nobody-known")));
    EXPECT_TRUE(GlobalClient->DelayStartChatList().contains(u"nobody-known"));
}
