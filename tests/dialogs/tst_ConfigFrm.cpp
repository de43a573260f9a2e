// The options dialog signed in to the stand-in server, worked as a user works it: the page
// keys, change tracking and Apply, one table-driven round trip over every field through a
// restart of the session, the checks of the received-files folder and the quick replies, the
// update check, options that act at once, and shots of every page in both themes.
#include "DialogTestKit.h"

#include "common/FreshHome.h"
#include "common/HomeFolder.h"
#include "common/PointAtServer.h"
#include "common/RefusedPort.h"
#include "common/SharpPicture.h"
#include "common/SignIn.h"
#include "common/TestServer.h"

#include "UI/Button.h"
#include "UI/CheckBox.h"
#include "UI/ComboBox.h"
#include "UI/Edit.h"
#include "UI/InputBox.h"
#include "UI/Label.h"
#include "UI/MessageBox.h"
#include "UI/PageControl.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "UI/SystemTray.h"
#include "UI/WhileModal.h"
#include "UI/ZoneView.h"
#include "core/Config.h"
#include "core/ConfigNotices.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "core/LocalUsers.h"
#include "core/XmlFile.h"
#include "dialogs/ConfigFrm.h"
#include "dialogs/GroupTitlePanel.h"
#include "platform/DesktopActivity.h"
#include "platform/Device.h"
#include "platform/Sound.h"

#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QInputMethodEvent>
#include <QScopeGuard>
#include <QSet>
#include <QSoundEffect>
#include <QTemporaryDir>

namespace {

void Click(QWidget *AControl)
{
    QTest::mouseClick(AControl, Qt::LeftButton, {}, AControl->rect().center());
}

void Type(QLineEdit *AEdit, const QString &AText)
{
    AEdit->setFocus();
    AEdit->selectAll();
    QTest::keyClick(AEdit, Qt::Key_Backspace);
    for (const QChar c : AText) {
        if (c.unicode() < 128) {
            QTest::keyClick(AEdit, c.toLatin1());
            continue;
        }
        QInputMethodEvent commit;
        commit.setCommitString(QString(c));
        QApplication::sendEvent(AEdit, &commit);
    }
}

// Checks or unchecks a box by clicking it, as the user does.
void SetBox(TRyCheckBox *ABox, bool AChecked)
{
    if (ABox->Checked() != AChecked)
        Click(ABox);
}

class ConfigFrm : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Server = new TestServer(QStringList{QStringLiteral("--demo")});
    }
    static void TearDownTestSuite()
    {
        delete Server;
        Server = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(LoadLook());
        ASSERT_TRUE(Server->Started());
        StartSession();
    }
    void TearDown() override
    {
        CloseConfigForm();
        Client->Logout();
        Client.reset();
    }

    // A session signed in as test01, as the program has one after its start.
    void StartSession()
    {
        Client = std::make_unique<TGlobalClient>();
        PointAtServer(*Client, Server->Port());
        ASSERT_TRUE(SignInAs(*Client, QStringLiteral("test01")));
    }
    TConfigManager &Config() { return *Client->Config(); }
    TfrmConfig *Open(const QString &APage = QString())
    {
        OpenConfigForm(APage);
        EXPECT_TRUE(frmConfig && QTest::qWaitForWindowExposed(frmConfig));
        return frmConfig;
    }

    static TestServer *Server;
    FreshHome Home;
    std::unique_ptr<TGlobalClient> Client;
};

TestServer *ConfigFrm::Server = nullptr;

} // namespace

TEST_F(ConfigFrm, PageKeysChooseThePageWithoutRegardToCase)
{
    const struct {
        const char *Key;
        TfrmConfig::TPage Page;
    } cases[] = {
        {"HOTKEY", TfrmConfig::pgHotKey},
        {"FileTrans", TfrmConfig::pgFileTrans},
        {"filetrans", TfrmConfig::pgFileTrans},
        {"QuickReply", TfrmConfig::pgMsgRelay},
        {"Video", TfrmConfig::pgMultimidea},
        {"voice", TfrmConfig::pgMultimidea},
        {"network", TfrmConfig::pgNetwork},
        {"update", TfrmConfig::pgGeneral},
        {"", TfrmConfig::pgGeneral},
    };
    for (const auto &c : cases) {
        // An open window is not reloaded: only its page changes.
        TfrmConfig *form = Open(QString::fromLatin1(c.Key));
        EXPECT_EQ(form->ActivePage(), c.Page) << c.Key;
        EXPECT_EQ(form->pgctrlClient->ActivePage(), form->Pages[c.Page]);
    }
    EXPECT_EQ(frmConfig->windowTitle(), QStringLiteral("系统设置"));
}

// On a desktop without a notification area (the test's has none) the choice of keeping the
// program running when the main window closes is the task bar, and the heading says why.
TEST_F(ConfigFrm, WithoutATrayTheCloseChoiceIsTheTaskBar)
{
    ASSERT_FALSE(SystemTrayAvailable());
    TfrmConfig *form = Open();
    EXPECT_EQ(form->rbtnMinAppWhenCloseMainWnd->Caption(), u"最小化到任务栏，不退出程序");
    QStringList headings;
    for (const TRyGroupTitlePanel *heading : form->findChildren<TRyGroupTitlePanel *>())
        headings << heading->Caption();
    EXPECT_TRUE(headings.contains(u"关闭主面板（此桌面没有系统通知区域）")) << qPrintable(
        headings.join(u'|'));
    Shot(form, QStringLiteral("config-no-tray"));
}

TEST_F(ConfigFrm, ApplyFollowsRealEditsAndEverySaveIsAnnounced)
{
    int announced = 0;
    auto subscription = Notices::OnConfigChanged.Subscribe([&] { ++announced; });
    TfrmConfig *form = Open();
    // Loading never counts as an edit.
    EXPECT_FALSE(form->btnApply->isEnabled());
    Click(form->chkTopMost);
    EXPECT_TRUE(form->btnApply->isEnabled());
    Click(form->btnApply);
    EXPECT_FALSE(form->btnApply->isEnabled());
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(Config().GeneralOptions()->TopMost());
    // The folder edit changes nothing that Apply tracks, yet OK saves it.
    QTemporaryDir folder;
    form->SelectActivePage(TfrmConfig::pgFileTrans);
    Type(form->edtSavePath, folder.path());
    EXPECT_FALSE(form->btnApply->isEnabled());
    // OK with no edit still saves and announces.
    Click(form->btnOK);
    EXPECT_EQ(announced, 2);
    EXPECT_EQ(Config().FileTransOptions()->SavePath(), folder.path() + u'/');
}

namespace {

// One row of the round trip: what the user does in the dialog, and what the options hold
// afterwards (in this session, and after the program started again).
struct TRoundTrip {
    QStringList Settings;
    std::function<void(TfrmConfig &)> Act;
    std::function<bool(TConfigManager &)> Holds;
    // Switches that last until the program ends: after a restart they are on again.
    bool SessionOnly = false;
};

} // namespace

TEST_F(ConfigFrm, EveryFieldRoundTripsThroughARestart)
{
    QTemporaryDir received;
    const QString newFolder = received.filePath(QStringLiteral("收到的文件"));
    const QKeyCombination ctrlAltZ(Qt::ControlModifier | Qt::AltModifier, Qt::Key_Z);
    // Every option starts from its default: the new values are the other ones.
    std::vector<TRoundTrip> rows = {
        {{"General.AutoRun"},
         [](TfrmConfig &F) { SetBox(F.chkAutoRun, true); },
         [](TConfigManager &C) { return C.GeneralOptions()->AutoRun(); }},
        // The next sign-in's own choice (here: no) replaces it. Chosen, it asks to remember
        // the password it needs.
        {{"General.AutoLogin"},
         [](TfrmConfig &F) { MessageOf([&] { SetBox(F.chkAutoLogin, true); }, mrYes); },
         [](TConfigManager &C) { return C.GeneralOptions()->AutoLogin(); },
         true},
        {{"General.ShowLoginInfo"},
         [](TfrmConfig &F) { SetBox(F.chkShowLoginInfo, !F.chkShowLoginInfo->Checked()); },
         [](TConfigManager &C) {
             return C.GeneralOptions()->ShowLoginInfo()
                    != TGeneralOptions(nullptr).ShowLoginInfo();
         }},
        {{"General.TopMost"},
         [](TfrmConfig &F) { SetBox(F.chkTopMost, true); },
         [](TConfigManager &C) { return C.GeneralOptions()->TopMost(); }},
        {{"General.AutoHideMainWnd"},
         [](TfrmConfig &F) { SetBox(F.chkAutoHideMainWnd, true); },
         [](TConfigManager &C) { return C.GeneralOptions()->AutoHideMainWnd(); }},
        {{"General.ExitAppWhenCloseMainWnd"},
         [](TfrmConfig &F) { Click(F.rbtnExitAppWhenCloseMainWnd); },
         [](TConfigManager &C) { return C.GeneralOptions()->ExitAppWhenCloseMainWnd(); }},
        {{"General.AutoCloseSysMsgFrm", "General.AutoIgnoreSysMsgFrm"},
         [](TfrmConfig &F) { Click(F.rbtnIgnoreSysMsgFrm); },
         [](TConfigManager &C) {
             return C.GeneralOptions()->AutoIgnoreSysMsgFrm()
                    && !C.GeneralOptions()->AutoCloseSysMsgFrm();
         }},
        {{"Hotkey.ReadMsg", "Hotkey.ReadMsg_KeyValue"},
         [&](TfrmConfig &F) {
             Click(F.HotKeys[0].On);
             F.HotKeys[0].Key->SetHotKey(ctrlAltZ);
         },
         [](TConfigManager &C) {
             return C.HotkeyOptions()->ReadMsg()
                    && C.HotkeyOptions()->ReadMsg_KeyValue() == (0x4000 | 0x8000 | 'Z');
         }},
        {{"Hotkey.OpenMsgBox", "Hotkey.OpenMsgBox_KeyValue"},
         [](TfrmConfig &F) {
             Click(F.HotKeys[1].Off);
             F.HotKeys[1].Key->SetHotKey(QKeyCombination(Qt::ShiftModifier, Qt::Key_F5));
         },
         [](TConfigManager &C) {
             return !C.HotkeyOptions()->OpenMsgBox()
                    && C.HotkeyOptions()->OpenMsgBox_KeyValue() == (0x2000 | 0x74);
         }},
        {{"Hotkey.ScreenCapture", "Hotkey.ScreenCapture_KeyValue"},
         [](TfrmConfig &F) {
             Click(F.HotKeys[2].On);
             F.HotKeys[2].Key->SetHotKey(QKeyCombination(Qt::ControlModifier, Qt::Key_1));
         },
         [](TConfigManager &C) {
             return C.HotkeyOptions()->ScreenCapture()
                    && C.HotkeyOptions()->ScreenCapture_KeyValue() == (0x4000 | '1');
         }},
        {{"Sound.Enable"},
         [](TfrmConfig &F) { SetBox(F.chkSoundEnable, false); },
         [](TConfigManager &C) { return !C.SoundOptions()->Enable(); }},
        {{"LoginStatus.AutoLoginStatus", "LoginStatus.NoneMouseTime",
          "LoginStatus.NoneMouseLoginStatus", "LoginStatus.TurnToBusyWhenFullScreen"},
         [](TfrmConfig &F) {
             SetBox(F.chkAutoLoginStatus, true);
             Type(F.edtNoneMouseTime, QStringLiteral("17"));
             F.cbNoneMouseLoginStatus->SetItemIndex(1);
             SetBox(F.chkTurnToBusyWhenFullScreen, !F.chkTurnToBusyWhenFullScreen->Checked());
         },
         [](TConfigManager &C) {
             const TLoginStatusOptions *o = C.LoginStatusOptions();
             return o->AutoLoginStatus() && o->NoneMouseTime() == 17
                    && o->NoneMouseLoginStatus() == lsBusy
                    && o->TurnToBusyWhenFullScreen()
                           != TLoginStatusOptions(nullptr).TurnToBusyWhenFullScreen();
         }},
        {{"Chat.ShowWritingStatus"},
         [](TfrmConfig &F) { SetBox(F.chkShowWritingStatus, !F.chkShowWritingStatus->Checked()); },
         [](TConfigManager &C) {
             return C.ChatOptions()->ShowWritingStatus()
                    != TChatOptions(nullptr).ShowWritingStatus();
         }},
        {{"Chat.EnableShakeWindow"},
         [](TfrmConfig &F) { SetBox(F.chkEnableShakeWindow, !F.chkEnableShakeWindow->Checked()); },
         [](TConfigManager &C) {
             return C.ChatOptions()->EnableShakeWindow()
                    != TChatOptions(nullptr).EnableShakeWindow();
         }},
        {{"Chat.SendMsgKey"},
         [](TfrmConfig &F) { Click(F.rbtnCtrlEnter); },
         [](TConfigManager &C) { return C.ChatOptions()->SendMsgKey() == skCtrlEnter; }},
        {{"Chat.ShowCombineChatFrm"},
         [](TfrmConfig &F) {
             SetBox(F.chkShowCombineChatFrm, !F.chkShowCombineChatFrm->Checked());
         },
         [](TConfigManager &C) {
             return C.ChatOptions()->ShowCombineChatFrm()
                    != TChatOptions(nullptr).ShowCombineChatFrm();
         }},
        {{"Chat.LeaveRelay", "Chat.LeaveText", "Chat.BusyRelay", "Chat.BusyText",
          "Chat.QuietRelay", "Chat.QuietText"},
         [](TfrmConfig &F) {
             SetBox(F.chkLeaveText, true);
             // Stored as the file gives it back at the next start, without outer blanks.
             Type(F.cbLeaveText->Edit(), QStringLiteral("  出去一下 再聊  "));
             SetBox(F.chkBusyText, true);
             F.cbBusyText->SetItemIndex(1);
             SetBox(F.chkQuietText, true);
             Type(F.cbQuietText->Edit(), QStringLiteral("勿扰"));
         },
         [](TConfigManager &C) {
             const TChatOptions *o = C.ChatOptions();
             return o->LeaveRelay() && o->LeaveText() == QStringLiteral("出去一下 再聊")
                    && o->BusyRelay()
                    && o->BusyText() == QStringLiteral("正在工作中，稍后再与您联系。")
                    && o->QuietRelay() && o->QuietText() == QStringLiteral("勿扰");
         }},
        {{"Chat.QuickReplyList"},
         [](TfrmConfig &F) {
             for (const QString &text : {QStringLiteral("  好的  "), QString(501, u'长')}) {
                 WhenModal([text](QWidget *AModal) {
                     auto *box = qobject_cast<TfrmInputBox *>(AModal);
                     ASSERT_TRUE(box);
                     box->Edit()->setText(text);
                     box->SetModalResult(mrOK);
                 });
                 Click(F.btnAddQuickRelayText);
             }
         },
         [](TConfigManager &C) {
             // Trimmed, and cut to 500 characters by the box.
             return C.ChatOptions()->QuickReplyList()
                    == QStringList({QStringLiteral("好的"), QString(500, u'长')});
         }},
        {{"FileTrans.SafeLevel"},
         [](TfrmConfig &F) { Click(F.rbtnFileSaveLevel_High); },
         [](TConfigManager &C) { return C.FileTransOptions()->SafeLevel() == slHigh; }},
        {{"FileTrans.RenameExecuteFile"},
         [](TfrmConfig &F) { SetBox(F.chkRenameExecuteFile, !F.chkRenameExecuteFile->Checked()); },
         [](TConfigManager &C) {
             return C.FileTransOptions()->RenameExecuteFile()
                    != TFileTransOptions(nullptr).RenameExecuteFile();
         }},
        {{"FileTrans.SavePath"},
         [&](TfrmConfig &F) { Type(F.edtSavePath, newFolder); },
         [&](TConfigManager &C) { return C.FileTransOptions()->SavePath() == newFolder + u'/'; }},
        // The combined window's size is not offered: what is stored stays.
        {{"Chat.DisplayFrmStyle", "Chat.DisplayFrmSize"},
         [](TfrmConfig &) {},
         [](TConfigManager &C) {
             return C.ChatOptions()->DisplayFrmStyle() == dpfLarge
                    && C.ChatOptions()->DisplayFrmWidth() == 800
                    && C.ChatOptions()->DisplayFrmHeight() == 600;
         }},
    };
    // The per-sound switches and their files.
    for (int row = 0; row < 6; ++row) {
        const char *const names[][2] = {
            {"Sound.Enable_Message", "Sound.Message"},
            {"Sound.Enable_GroupMessage", "Sound.GroupMessage"},
            {"Sound.Enable_WebVisitorMessage", "Sound.WebVisitorMessage"},
            {"Sound.Enable_OtherUserLogin", "Sound.OtherUserLogin"},
            {"Sound.Enable_Multimedia", "Sound.Multimedia"},
            {"Sound.Enable_ShakeWindow", "Sound.ShakeWindow"},
        };
        const QString file = QStringLiteral("/声音/%1.wav").arg(row);
        const QString setting = QString::fromLatin1(names[row][1]);
        rows.push_back({{names[row][1]},
                        [row, file](TfrmConfig &F) {
                            // As the browse button leaves it.
                            F.Sounds[size_t(row)].Edit->setText(file);
                        },
                        [setting, file](TConfigManager &C) {
                            const TSoundOptions *o = C.SoundOptions();
                            const QString values[] = {o->Message(),           o->GroupMessage(),
                                                      o->WebVisitorMessage(), o->OtherUserLogin(),
                                                      o->Multimedia(),        o->ShakeWindow()};
                            const QStringList all = {
                                "Sound.Message",           "Sound.GroupMessage",
                                "Sound.WebVisitorMessage", "Sound.OtherUserLogin",
                                "Sound.Multimedia",        "Sound.ShakeWindow"};
                            return values[all.indexOf(setting)] == file;
                        }});
        rows.push_back({{names[row][0]},
                        [row](TfrmConfig &F) { SetBox(F.Sounds[size_t(row)].Check, false); },
                        [row](TConfigManager &C) {
                            const TSoundOptions *o = C.SoundOptions();
                            const bool on[] = {
                                o->Enable_Message(),           o->Enable_GroupMessage(),
                                o->Enable_WebVisitorMessage(), o->Enable_OtherUserLogin(),
                                o->Enable_Multimedia(),        o->Enable_ShakeWindow()};
                            return !on[row];
                        },
                        true});
    }

    // The table covers every field of the dialog.
    QSet<QString> covered;
    for (const TRoundTrip &row : rows)
        for (const QString &setting : row.Settings)
            covered << setting;
    QSet<QString> fields;
    for (const TConfigField &field : TfrmConfig::Fields())
        fields << field.Setting;
    EXPECT_EQ(covered, fields);

    Config().ChatOptions()->SetDisplayFrmStyle(dpfLarge);
    Config().ChatOptions()->SetDisplayFrmWidth(800);
    Config().ChatOptions()->SetDisplayFrmHeight(600);
    EXPECT_TRUE(Config().SaveData().Ok());
    TfrmConfig *form = Open();
    for (const TRoundTrip &row : rows) {
        form->SelectActivePage(TfrmConfig::TPage(
            std::find_if(
                TfrmConfig::Fields().begin(), TfrmConfig::Fields().end(),
                [&](const TConfigField &AField) { return AField.Setting == row.Settings[0]; })
                ->Page));
        row.Act(*form);
    }
    Click(form->btnOK);
    ASSERT_TRUE(Until([] { return !frmConfig; }));
    for (const TRoundTrip &row : rows)
        EXPECT_TRUE(row.Holds(Config())) << qPrintable(row.Settings.join(u','));

    // The program starts again and the user signs in again.
    Client->Logout();
    Client.reset();
    StartSession();
    for (const TRoundTrip &row : rows) {
        if (row.SessionOnly)
            EXPECT_FALSE(row.Holds(Config())) << qPrintable(row.Settings.join(u','));
        else
            EXPECT_TRUE(row.Holds(Config())) << qPrintable(row.Settings.join(u','));
    }
}

// 下一次自动登录 needs the password remembered: chosen without it, the options ask where it is
// chosen. Declined, the choice goes at once; agreed, the password is remembered with it, and
// the next start of the program finds both.
TEST_F(ConfigFrm, AutomaticSignInWithoutARememberedPasswordIsAskedAboutWhereItIsChosen)
{
    TfrmConfig *form = Open(QStringLiteral("general"));
    ASSERT_TRUE(form);
    const QString question = QStringLiteral("自动登录需要记住密码，是否记住本帐号的密码？");
    EXPECT_EQ(MessageOf([&] { SetBox(form->chkAutoLogin, true); }, mrNo), question);
    EXPECT_FALSE(form->chkAutoLogin->Checked());
    EXPECT_EQ(MessageOf([&] { SetBox(form->chkAutoLogin, true); }, mrYes), question);
    EXPECT_TRUE(form->chkAutoLogin->Checked());
    Click(form->btnOK);
    ASSERT_TRUE(Until([] { return !frmConfig; }));

    // With the password remembered, nothing needs asking.
    form = Open(QStringLiteral("general"));
    ASSERT_TRUE(form);
    SetBox(form->chkAutoLogin, false);
    {
        TToldTexts told;
        SetBox(form->chkAutoLogin, true);
        EXPECT_EQ(told.Texts, QStringList());
    }
    EXPECT_TRUE(form->chkAutoLogin->Checked());
    Click(form->btnOK);
    ASSERT_TRUE(Until([] { return !frmConfig; }));

    // The program starts anew on this home: the account signs in by itself.
    Client->Logout();
    Client.reset();
    Client = std::make_unique<TGlobalClient>();
    TLocalUserManager *accounts = Client->LocalUserManager();
    ASSERT_GE(accounts->Count(), 1);
    const TLocalUser *first = accounts->LocalUsers(0);
    EXPECT_EQ(first->LoginName(), QStringLiteral("test01"));
    EXPECT_TRUE(first->AutoLogin());
    EXPECT_TRUE(first->RememberPWD());
    EXPECT_EQ(first->Password(), QStringLiteral("tolva-demo"));
    Client.reset();
    StartSession();
}

TEST_F(ConfigFrm, TheFolderQuickRepliesMinutesAndSwitchedOffKeysAreChecked)
{
    int announced = 0;
    auto subscription = Notices::OnConfigChanged.Subscribe([&] { ++announced; });
    Config().HotkeyOptions()->SetReadMsg(false);
    Config().HotkeyOptions()->SetReadMsg_KeyValue(0x4000 | 'Q');
    Config().LoginStatusOptions()->SetNoneMouseTime(9);
    TfrmConfig *form = Open(QStringLiteral("hotkey"));
    // A switched-off key is greyed but still shown, and saved as it was.
    EXPECT_FALSE(form->HotKeys[0].Key->isEnabled());
    EXPECT_EQ(form->HotKeys[0].Key->HotKey(), QKeyCombination(Qt::ControlModifier, Qt::Key_Q));
    Shot(form, QStringLiteral("config-hotkey-off"));

    // An empty folder stops OK with its message, and nothing is saved.
    form->SelectActivePage(TfrmConfig::pgFileTrans);
    Type(form->edtSavePath, QString());
    form->SelectActivePage(TfrmConfig::pgLoginStatus);
    SetBox(form->chkAutoLoginStatus, true);
    Type(form->edtNoneMouseTime, QString());
    EXPECT_EQ(MessageOf([&] { Click(form->btnOK); }), QStringLiteral("文件保存目录不存在！"));
    EXPECT_TRUE(frmConfig);
    EXPECT_EQ(announced, 0);
    EXPECT_FALSE(Config().LoginStatusOptions()->AutoLoginStatus());

    // A blank quick reply is not added; a chosen one goes.
    form->SelectActivePage(TfrmConfig::pgMsgRelay);
    const int before = int(form->QuickReplies().size());
    WhenModal([](QWidget *AModal) {
        auto *box = qobject_cast<TfrmInputBox *>(AModal);
        ASSERT_TRUE(box);
        box->Edit()->setText(QStringLiteral("    "));
        box->SetModalResult(mrOK);
    });
    Click(form->btnAddQuickRelayText);
    EXPECT_EQ(form->QuickReplies().size(), before);
    EXPECT_FALSE(form->btnRemoveQuickRelayText->isEnabled());
    if (before > 0) {
        TZoneList *rows = form->zvQuickRelayList->LockZoneList();
        rows->Items(0)->SetSelected(true);
        form->zvQuickRelayList->UnLockZoneList();
        EXPECT_TRUE(form->btnRemoveQuickRelayText->isEnabled());
        Click(form->btnRemoveQuickRelayText);
        EXPECT_EQ(form->QuickReplies().size(), before - 1);
    }

    // A folder that does not exist yet is made; the cleared minutes keep their number.
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("a/b/接收"));
    form->SelectActivePage(TfrmConfig::pgFileTrans);
    Type(form->edtSavePath, folder);
    Click(form->btnOK);
    ASSERT_TRUE(Until([] { return !frmConfig; }));
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(Config().FileTransOptions()->SavePath(), folder + u'/');
    EXPECT_EQ(Config().LoginStatusOptions()->NoneMouseTime(), 9);
    EXPECT_TRUE(Config().LoginStatusOptions()->AutoLoginStatus());
    EXPECT_FALSE(Config().HotkeyOptions()->ReadMsg());
    EXPECT_EQ(Config().HotkeyOptions()->ReadMsg_KeyValue(), 0x4000 | 'Q');
}

// The received-files folder as a person types it: stored as the absolute folder it stands
// for (below the home folder, "~" read as the home folder), never where the program happened
// to start; what cannot be a folder is refused with the reason and nothing is saved.
TEST_F(ConfigFrm, ATypedFolderIsStoredAbsoluteOrRefusedWithItsReason)
{
    HomeFolder home;
    QTemporaryDir outside;
    const QString file = outside.filePath(QStringLiteral("便条.txt"));
    {
        QFile note(file);
        ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    }
    const QString absolute = outside.filePath(QStringLiteral("收到的文件"));
    const struct {
        QString Typed, Folder, Message;
    } rows[] = {
        {QStringLiteral("recv"), home.FilePath(QStringLiteral("recv")), {}},
        {QStringLiteral("~/Downloads"), home.FilePath(QStringLiteral("Downloads")), {}},
        {QStringLiteral("~"), home.Path(), {}},
        {absolute, absolute, {}},
        {QString(), {}, QStringLiteral("文件保存目录不存在！")},
        {file, {}, QStringLiteral("“%1”不是文件夹，不能用作文件保存目录！").arg(file)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(qPrintable(row.Typed));
        const QString before = Config().FileTransOptions()->SavePath();
        TfrmConfig *form = Open(QStringLiteral("filetrans"));
        Type(form->edtSavePath, row.Typed);
        if (!row.Message.isEmpty()) {
            EXPECT_EQ(MessageOf([&] { Click(form->btnOK); }), row.Message);
            EXPECT_TRUE(frmConfig);
            EXPECT_EQ(Config().FileTransOptions()->SavePath(), before);
            CloseConfigForm();
            continue;
        }
        Click(form->btnOK);
        ASSERT_TRUE(Until([] { return !frmConfig; }));
        EXPECT_TRUE(QFileInfo(row.Folder).isDir());
        EXPECT_EQ(Config().FileTransOptions()->SavePath(), row.Folder + u'/');
        const auto config = LoadXmlFile(Config().UserConfigFileName());
        EXPECT_EQ(config->FindChild(u"FileTransOptions")->FindChild(u"SavePath")->Text(),
                  row.Folder + u'/');
        // The box shows where the folder is when the dialog opens again.
        EXPECT_EQ(Open(QStringLiteral("filetrans"))->edtSavePath->text(), row.Folder + u'/');
        CloseConfigForm();
    }
    EXPECT_TRUE(QDir(home.Current()).isEmpty()) << "nothing lands where the program started";
}

// Two switched-on actions given one key are warned of on the page once the key is recorded;
// switching one of them off, or another key, takes the warning away.
TEST_F(ConfigFrm, TwoActionsOnOneHotKeyAreWarnedOfOnTheirPage)
{
    Config().HotkeyOptions()->SetReadMsg(true);
    Config().HotkeyOptions()->SetReadMsg_KeyValue(0x4000 | 0x8000 | 'D');
    Config().HotkeyOptions()->SetOpenMsgBox(false);
    TfrmConfig *form = Open(QStringLiteral("hotkey"));
    ASSERT_TRUE(form);
    TRyLabel *warning = form->lblHotKeyClash;
    EXPECT_FALSE(warning->isVisible());
    Click(form->HotKeys[1].On);
    TRyHotKey *second = form->HotKeys[1].Key;
    second->setFocus();
    QTest::keyClick(second, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(Until([&] { return warning->isVisible(); }));
    EXPECT_EQ(warning->Caption(),
              QStringLiteral("“提取消息”与“打开消息盒子”的热键相同，只有“提取消息”能用。"));
    const QRect page = form->Pages[TfrmConfig::pgHotKey]->rect();
    EXPECT_TRUE(page.contains(warning->geometry())) << warning->geometry().width();
    Shot(form, QStringLiteral("config-hotkey-clash"));

    Click(form->HotKeys[1].Off);
    EXPECT_FALSE(warning->isVisible());
    Click(form->HotKeys[1].On);
    EXPECT_TRUE(warning->isVisible());
    QTest::keyClick(second, Qt::Key_E, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(Until([&] { return !warning->isVisible(); }));
}

// An added reply shows on its row, and a click on the row picks it for removal.
TEST_F(ConfigFrm, QuickRepliesShowOnTheirRowsAndAClickPicksOne)
{
    TfrmConfig *form = Open(QStringLiteral("msgrelay"));
    WhenModal([](QWidget *AModal) {
        auto *box = qobject_cast<TfrmInputBox *>(AModal);
        ASSERT_TRUE(box);
        box->Edit()->setText(QStringLiteral("下班后再回复您"));
        box->SetModalResult(mrOK);
    });
    Click(form->btnAddQuickRelayText);
    ASSERT_TRUE(form->QuickReplies().contains(QStringLiteral("下班后再回复您")));

    TRyZoneView *list = form->zvQuickRelayList;
    list->repaint();
    TZoneList *rows = list->LockZoneList();
    TZone *added = rows->Items(rows->Count() - 1);
    list->UnLockZoneList();
    const QRect row = list->ActivePage()->ClientRect(added);
    ASSERT_TRUE(list->rect().contains(row));
    // The row's text is drawn: pixels in it differ from the empty paper below the rows.
    const auto inked = [&] {
        const QImage shot = list->grab().toImage();
        const QRgb paper = shot.pixel(list->width() / 2, list->height() - 6);
        int count = 0;
        for (int y = row.top() + 1; y < row.bottom(); ++y)
            for (int x = row.left() + 4; x < row.left() + 120; ++x)
                count += shot.pixel(x * shot.width() / list->width(),
                                    y * shot.height() / list->height())
                         != paper;
        return count;
    };
    EXPECT_GT(inked(), 20);

    QTest::mouseClick(list, Qt::LeftButton, {}, row.center());
    EXPECT_TRUE(added->Selected());
    EXPECT_TRUE(form->btnRemoveQuickRelayText->isEnabled());
    Shot(form, QStringLiteral("config-quick-replies"));
    Click(form->btnRemoveQuickRelayText);
    EXPECT_FALSE(form->QuickReplies().contains(QStringLiteral("下班后再回复您")));
}

TEST_F(ConfigFrm, TheUpdateCheckTellsOffTheWindowsThread)
{
    TfrmConfig *form = Open();
    form->SelectActivePage(TfrmConfig::pgSoftUpdate);
    EXPECT_TRUE(form->lbl20->Caption().startsWith(QStringLiteral("当前版本：")));
    // The version and the links read in the interface face, as the rest of the dialog.
    const QString face = QFontInfo(TSkinHelper::MakeFont(UIFontName, 13, 0)).family();
    for (TRyTextControl *label : std::initializer_list<TRyTextControl *>{form->lbl20, form->lbl19})
        EXPECT_EQ(QFontInfo(TSkinHelper::MakeFont(label->Font())).family(), face);
    Shot(form, QStringLiteral("config-update"));
    // The stand-in server offers its own build's version: this one.
    ConfigFormLinks().UpdatePort = Server->ServicePort(QStringLiteral("http"));
    ASSERT_NE(ConfigFormLinks().UpdatePort, 0);
    QString answer;
    WhenModal([&](QWidget *AModal) {
        if (auto *box = qobject_cast<TfrmMessageBox *>(AModal)) {
            answer = box->Text();
            box->SetModalResult(mrOK);
        }
    });
    Click(form->lbl19);
    // The click returns at once; the answer comes when the server has told.
    EXPECT_TRUE(Until([&] { return !answer.isEmpty(); }));
    EXPECT_EQ(answer, QStringLiteral("当前软件已是最新版，无需更新！"));

    // A server that cannot be asked is a failure, never "up to date".
    RefusedPort refused;
    ASSERT_NE(refused.Port(), 0);
    ConfigFormLinks().UpdatePort = refused.Port();
    answer.clear();
    WhenModal([&](QWidget *AModal) {
        if (auto *box = qobject_cast<TfrmMessageBox *>(AModal)) {
            answer = box->Text();
            box->SetModalResult(mrOK);
        }
    });
    Click(form->lbl19);
    EXPECT_TRUE(Until([&] { return !answer.isEmpty(); }));
    EXPECT_EQ(answer, QStringLiteral("检查更新失败，请稍后再试！"));
    ConfigFormLinks().UpdatePort = 6680;
}

// A sound file's path wider than its field keeps the file's name in sight, shortening the
// folders; the whole path shows on hover and while the field has the focus.
TEST_F(ConfigFrm, SoundFilesShowTheirNamesAndTheWholePathOnHover)
{
    const QString path = QStringLiteral("/home/用户/一个名字很长的文件夹/another/deep/folder/"
                                        "声音文件/新消息提示音.wav");
    Config().SoundOptions()->SetMessage(path);
    TfrmConfig *form = Open(QStringLiteral("sound"));
    TRyEdit *edit = form->Sounds[0].Edit;
    ASSERT_EQ(edit->text(), path);
    const QString shown = edit->DisplayedText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/home/"))) << qPrintable(shown);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("/新消息提示音.wav"))) << qPrintable(shown);
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << qPrintable(shown);
    EXPECT_LE(edit->fontMetrics().horizontalAdvance(shown), edit->width() - 8);
    EXPECT_EQ(edit->toolTip(), path);
    Shot(form, QStringLiteral("config-sound-long-path"));
    // The path's ink keeps clear of the frame on both sides (the frame's lines are the
    // outermost 2 pixels) and reaches towards the field's right end.
    const QImage field = edit->grab().toImage();
    const qreal r = field.devicePixelRatio();
    int inkLeft = field.width(), inkRight = -1;
    for (int x = qRound(3 * r); x < field.width() - qRound(3 * r); ++x)
        for (int y = qRound(4 * r); y < field.height() - qRound(4 * r); ++y)
            if (qGray(field.pixel(x, y)) < 128) {
                inkLeft = std::min(inkLeft, x);
                inkRight = x;
            }
    EXPECT_GT(inkRight, field.width() / 2);
    EXPECT_GE(inkLeft / r, 6.0);
    EXPECT_LE(inkRight / r, field.width() / r - 7);

    // With the focus the whole path is there to select; a short one shows whole.
    edit->setFocus();
    EXPECT_TRUE(Until([&] { return edit->DisplayedText() == path; }));
    Click(form->Sounds[1].Check);
    form->Sounds[1].Edit->setText(QStringLiteral("/s/a.wav"));
    EXPECT_EQ(form->Sounds[1].Edit->DisplayedText(), QStringLiteral("/s/a.wav"));
    EXPECT_EQ(form->Sounds[1].Edit->toolTip(), QStringLiteral("/s/a.wav"));
}

// The options name the program's own sounds, which a new home holds: each plays from its row;
// a row whose file is not there is named below the rows, and its ▶ plays nothing.
TEST_F(ConfigFrm, TheShippedSoundsPlayAndAMissingOneIsNamed)
{
    // A desktop with a sound output.
    const TAudioOutputCheck present = AudioOutputPresent();
    const auto restore = qScopeGuard([&] { AudioOutputPresent() = present; });
    AudioOutputPresent() = [] { return true; };
    TfrmConfig *form = Open(QStringLiteral("sound"));
    const QString message =
        QDir(TGlobalClient::GetAppPath_Sound()).filePath(QStringLiteral("Message.wav"));
    ASSERT_EQ(QDir::fromNativeSeparators(form->Sounds[0].Edit->text()), message);
    EXPECT_FALSE(form->lblSoundMissing->isVisible());
    Click(form->Sounds[0].Play);
    const auto played = [] {
        const auto *player = QCoreApplication::instance()->findChild<QSoundEffect *>();
        return player ? player->source() : QUrl();
    };
    EXPECT_EQ(played(), QUrl::fromLocalFile(message));

    // A file chosen once and gone since.
    form->Sounds[5].Edit->setText(QStringLiteral("/nowhere/叮.wav"));
    Click(form->Sounds[5].Play);
    EXPECT_EQ(played(), QUrl::fromLocalFile(message)) << "nothing else played";
    EXPECT_TRUE(form->lblSoundMissing->isVisible());
    EXPECT_TRUE(form->lblSoundMissingRows->isVisible());
    EXPECT_EQ(form->lblSoundMissingRows->Caption(), QStringLiteral("抖动窗口"));
    EXPECT_EQ(form->lblSoundMissing->Caption(), QStringLiteral("以下声音的文件不存在，不会播放："));
    Shot(form, QStringLiteral("config-sound-missing"));
    form->Sounds[5].Edit->setText(message);
    Click(form->Sounds[5].Play);
    EXPECT_FALSE(form->lblSoundMissing->isVisible());
}

// On a desktop without any sound output ▶ would play what no one hears: the page says so
// instead, and plays nothing.
TEST_F(ConfigFrm, PlayWithoutASoundOutputIsTold)
{
    const TAudioOutputCheck present = AudioOutputPresent();
    const auto restore = qScopeGuard([&] { AudioOutputPresent() = present; });
    AudioOutputPresent() = [] { return false; };
    TfrmConfig *form = Open(QStringLiteral("sound"));
    const auto played = [] {
        const auto *player = QCoreApplication::instance()->findChild<QSoundEffect *>();
        return player ? player->source() : QUrl();
    };
    const QUrl before = played();
    TToldTexts told;
    Click(form->Sounds[1].Play);
    EXPECT_EQ(told.Texts, QStringList{QStringLiteral("没有可用的声音输出设备，无法播放声音！")});
    EXPECT_EQ(played(), before) << "nothing played";
}

namespace {

class FixedIdle : public TUserIdleSource {
public:
    explicit FixedIdle(quint32 AMilliseconds) : FMilliseconds(AMilliseconds) {}
    std::optional<quint32> IdleMilliseconds() override { return FMilliseconds; }

private:
    quint32 FMilliseconds;
};

class NoWindow : public TForegroundWindowSource {
public:
    TForegroundWindowInfo ForegroundWindow() override { return {}; }
};

} // namespace

TEST_F(ConfigFrm, SoundsAndIdleMinutesActWithoutARestart)
{
    // Sounds: the message sound switched off in the dialog is not queued any more.
    TSoundOptions *sounds = Config().SoundOptions();
    sounds->Player = [](const QString &) {};
    TfrmConfig *form = Open(QStringLiteral("sound"));
    SetBox(form->chkSoundEnable, true);
    SetBox(form->Sounds[0].Check, false);
    Click(form->btnOK);
    ASSERT_TRUE(Until([] { return !frmConfig; }));
    sounds->PlaySound_Message();
    sounds->PlaySound_GroupMessage();
    EXPECT_EQ(sounds->PlayList(), QStringList({QStringLiteral("PlaySound_GroupMessage")}));

    // Idle minutes: three minutes without input are past two, not past five.
    Client->SetDesktopSources(std::make_unique<FixedIdle>(3 * 60000),
                              std::make_unique<NoWindow>());
    for (const int minutes : {5, 2}) {
        form = Open(QStringLiteral("loginstatus"));
        SetBox(form->chkAutoLoginStatus, true);
        Type(form->edtNoneMouseTime, QString::number(minutes));
        form->cbNoneMouseLoginStatus->SetItemIndex(0);
        Click(form->btnOK);
        ASSERT_TRUE(Until([] { return !frmConfig; }));
        Client->OnLoginStatusAutoChangeTimer();
        if (minutes == 5) {
            EXPECT_EQ(Client->CurrentUser()->LoginStatus(), lsOnline);
        }
    }
    EXPECT_TRUE(Until([&] { return Client->CurrentUser()->LoginStatus() == lsLeave; }));
}

// The list of pages draws its icons at the screen's own pixels: on a 2x screen from the
// pack's double-density pictures, matching them closely and the 1x ones stretched poorly.
TEST_F(ConfigFrm, PageListIconsShots)
{
    TfrmConfig *form = Open();
    const qreal ratio = form->devicePixelRatioF();
    Shot(form, QStringLiteral("config-page-list"));
    const QImage shot = form->grab().toImage();
    const QRect list(form->zvItems->mapTo(form, QPoint()), form->zvItems->size());
    for (const char *name : {"hotkey", "network"}) {
        const QString icon = QStringLiteral("SmallIcons\\Config\\%1.png").arg(QLatin1String(name));
        const QImage picture = ResourceManager->GetImageByName(icon);
        EXPECT_EQ(picture.devicePixelRatio(), ratio) << name;
        const double match = PictureMatch(shot, list, picture, QSize(16, 16));
        EXPECT_LT(match, 2.0) << name;
        if (ratio > 1) {
            const QImage stretched = ResourceManager->GetImageByName(icon, 1);
            EXPECT_GT(PictureMatch(shot, list, stretched, QSize(16, 16)), match + 4.0) << name;
        }
    }
    CloseConfigForm();
}

// The 语音视频 page names the devices as the device dialog and the calls find them: the
// dialog's own sentence where the machine has none, the default where none was chosen, and a
// chosen one that is unplugged as such, with the one used in its place.
TEST_F(ConfigFrm, TheDevicePageNamesTheDevicesTheCallsUse)
{
    ASSERT_TRUE(InitLibrary_RyDevice(TDeviceChoice::Synthetic));
    const auto unload = qScopeGuard([] {
        UnInitLibrary_RyDevice();
        SyntheticDeviceNames() = TSyntheticDeviceNames();
    });
    SyntheticDeviceNames().AudioCaptures = {};
    SyntheticDeviceNames().VideoCaptures = {QStringLiteral("Cam A"), QStringLiteral("Cam B")};
    Config().MultimediaOptions()->SetCameraDeviceID(1);
    Config().MultimediaOptions()->SetCameraDeviceName(QStringLiteral("USB Cam"));
    TfrmConfig *form = Open(QStringLiteral("video"));
    EXPECT_EQ(form->lblAudioCapture->Caption(), QStringLiteral("没有找到音频输入设备"));
    EXPECT_EQ(form->lblAudioRender->Caption(), QStringLiteral("默认设备"));
    EXPECT_EQ(form->lblVideoCapture->Caption(), QStringLiteral("USB Cam（未连接，使用Cam A）"));
    Shot(form, QStringLiteral("config-devices-gone"));
}

TEST_F(ConfigFrm, ShotsOfEveryPageInBothThemes)
{
    const QString themes[] = {SkinManager->ThemeList()[0]->ThemeName(),
                              SkinManager->ThemeList()[1]->ThemeName()};
    const char *const names[] = {"light", "dark"};
    for (int theme = 0; theme < 2; ++theme) {
        SkinManager->ChangeSkinTheme(themes[theme]);
        TfrmConfig *form = Open();
        for (int page = 0; page < TfrmConfig::PageCount; ++page) {
            form->SelectActivePage(TfrmConfig::TPage(page));
            Shot(form, QStringLiteral("config-%1-%2").arg(page).arg(QLatin1String(names[theme])));
        }
        CloseConfigForm();
    }
    SkinManager->ChangeToDefaultTheme();
}
