// The main window against a real stand-in server, driven through its widgets: the sign-in
// through the login window and the hand-over, the contacts in their groups following other
// sessions live, the signature edited in the header, the forced sign-out, the reports of
// refused sign-ins in the login-error box, the header's sizes, the lookup box's department
// check and the delayed conversations; and the window's shots.
#include "LoginTestKit.h"

#include "common/HookConnection.h"
#include "common/Looks.h"
#include "common/RawClient.h"
#include "common/SharpPicture.h"

#include "UI/Button.h"
#include "UI/Edit.h"
#include "UI/Label.h"
#include "UI/PageControl.h"
#include "UI/Palette.h"
#include "UI/Panel.h"
#include "UI/PopupForms.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "UI/ZoneModel.h"
#include "UI/ZoneView.h"
#include "common/Until.h"
#include "conversations/PopupForm_LookupResultFrm.h"
#include "core/BitDocument.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "core/Notices.h"
#include "core/OtherUser.h"
#include "dialogwizard/DialogWizard.h"
#include "directory/Contacts.h"
#include "listviews/ZVS_Contacts.h"
#include "messaging/Chat.h"
#include "messaging/Database.h"
#include "messaging/MessagingNotices.h"
#include "messaging/MsgBox.h"
#include "shell/AutoConnect.h"
#include "shell/LoginErrorFrm.h"
#include "shell/LoginFrm.h"
#include "shell/MainDM.h"
#include "shell/MainFrm.h"
#include "shell/PopupForm_MsgBoxFrm.h"
#include "shell/ProgramStart.h"

#include <QAction>
#include <QDir>
#include <QInputMethodEvent>
#include <QTest>
#include <QtMath>

#include <QMap>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace LoginTestKit;

namespace {

const QString kPassword = QStringLiteral("tolva-demo");
constexpr std::chrono::milliseconds kWait{20000};

// Types as a user does; Chinese arrives as an input method's commit.
void TypeText(QWidget *AWidget, const QString &AText)
{
    for (const QChar ch : AText) {
        if (ch.unicode() < 128) {
            QTest::keyClicks(AWidget, QString(ch));
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(ch));
            QApplication::sendEvent(AWidget, &commit);
        }
    }
}

// The long-lived objects of the program around one main window, on a fresh session.
class MainFrm : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        LoadLook();
        Server =
            new TestServer(QStringList{QStringLiteral("--demo"), QStringLiteral("--test-hooks")});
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
        Wizard->Routines.OpenChatForm = [this](int AUserId, bool) { Chats << AUserId; };
        DataModule = std::make_unique<TdmMain>();
        dmMain = DataModule.get();
        // The sign-out action as the data module runs it, where the data module does not
        // (yet) do it itself: after the action's own handlers, only if no login window came.
        QObject::connect(DataModule->acLogout, &QAction::triggered, DataModule.get(), [] {
            if (frmLogin)
                return;
            ClearLoginData(false);
            if (frmMain)
                frmMain->SetHasFirstAlignControls(false);
            OpenLoginForm(0, 0, 0, 0, false);
        });
        Form = std::make_unique<TfrmMain>();
        SetLoginHandOver(HandOverToMainForm);
    }

    void TearDown() override
    {
        SetLoginHandOver(nullptr);
        CloseLoginErrorForm();
        CloseLoginForm();
        Form.reset();
        dmMain = nullptr;
        DataModule.reset();
        DialogWizard = nullptr;
        Wizard.reset();
        Session.reset();
        LoadLook();
    }

    // Signs test01 (or another account) in through the login window's widgets and waits for
    // the main window to take over.
    void SignIn(const QString &AAccount = QStringLiteral("test01"))
    {
        TfrmLogin *login = Open(false);
        ASSERT_TRUE(login);
        TypeAccount(*login, AAccount);
        TypePassword(*login, kPassword);
        ClickLogin(*login);
        ASSERT_TRUE(
            Until([&] { return Form->isVisible() && Form->HasLoggedin() && !frmLogin; }, kWait));
    }

    TZoneList &ContactGroups() { return Form->zvContacts->Pages().Items(0)->Zones(); }
    TContact *ContactOf(qint32 AUserId)
    {
        TZone *zone = TZVS_Contacts::GetContactZone(ContactGroups(), AUserId);
        return zone ? static_cast<TContact *>(zone->Data) : nullptr;
    }
    // The user ids of a contact group's rows, top to bottom.
    QList<qint32> Order(qint32 AGroupId)
    {
        QList<qint32> ids;
        TZone *group = TZVS_Contacts::GetContactGroupZone(ContactGroups(), AGroupId);
        for (int i = 0; group && i < group->ChildZones().Count(); ++i)
            ids << static_cast<TContact *>(group->ChildZones().Items(i)->Data)->UserId();
        return ids;
    }

    // Edits the signature in the header as a user does: press the button, type, Enter.
    void EditSignature(const QString &AText)
    {
        QTest::mousePress(Form->btnSign, Qt::LeftButton);
        ASSERT_TRUE(Form->edtSign->isVisible());
        ASSERT_TRUE(Form->edtSign->hasSelectedText() || Form->edtSign->text().isEmpty());
        QTest::keyClick(Form->edtSign, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(Form->edtSign, Qt::Key_Backspace);
        TypeText(Form->edtSign, AText);
        QTest::keyClick(Form->edtSign, Qt::Key_Return);
        ASSERT_FALSE(Form->edtSign->isVisible());
        ASSERT_TRUE(Form->btnSign->isVisible());
    }

    // Sends a signature from the header after the requests under test and collects what the
    // server recorded until that signature is among it: the session's requests arrive in
    // order, so everything sent before it is there too.
    bool RecordedUpToASignature(HookConnection &AHooks, const QString &ASignature,
                                std::vector<std::unique_ptr<TBitDocument>> &ASeen)
    {
        EditSignature(ASignature);
        return Until(
            [&] {
                for (auto &doc : AHooks.Recorded())
                    ASeen.push_back(std::move(doc));
                return std::any_of(ASeen.begin(), ASeen.end(), [&](const auto &ADoc) {
                    return ADoc->Name() == u"Users.ChangeSignature"
                           && ADoc->GetString(u"signature") == ASignature;
                });
            },
            kWait);
    }

    static TestServer *Server;
    std::unique_ptr<LoginTestKit::Session> Session;
    std::unique_ptr<TDialogWizard> Wizard;
    std::unique_ptr<TdmMain> DataModule;
    std::unique_ptr<TfrmMain> Form;
    QList<int> Chats;
};

TestServer *MainFrm::Server = nullptr;

// The signature pushes test02 received, in order.
QStringList SignaturePushes(const RawClient &AClient)
{
    QStringList texts;
    for (const auto &push : AClient.All(QStringLiteral("Server:OtherUserSignatureChanged")))
        texts << push->GetString(u"signature");
    return texts;
}

int CountNamed(const std::vector<std::unique_ptr<TBitDocument>> &ADocs, const QString &AName)
{
    return int(std::count_if(ADocs.begin(), ADocs.end(),
                             [&](const auto &ADoc) { return ADoc->Name() == AName; }));
}

} // namespace

TEST_F(MainFrm, SignInShowsTheContactsAndFollowsOtherSessions)
{
    SignIn();
    // The fade-in closed the login window; the header shows the user.
    EXPECT_EQ(Form->btnUser->Caption(), GlobalClient->CurrentUser()->GetShowTrueName(false));
    EXPECT_FALSE(Form->btnUser->Caption().isEmpty());
    EXPECT_TRUE(Form->TrayIconHint().contains(u"登录帐号："));
    EXPECT_EQ(Form->TrayIconStatus(), int(lsOnline));
    // No tray here gives the icon a place on the screen: nothing can be hovered, so the
    // pointer is not polled, only the icon's place now and then.
    ASSERT_TRUE(Until([&] { return Form->tmTrayHover->interval() == TfrmMain::TrayPlaceInterval; },
                      kWait));
    EXPECT_TRUE(Form->tmTrayHover->isActive());
    // The demo organisation's contacts in their groups: my contacts and the partners' group.
    EXPECT_EQ(Order(0), (QList<qint32>{10002, 10006, 10019}));
    EXPECT_EQ(Order(3), (QList<qint32>{10003, 10007}));

    // test19 signing in elsewhere goes online and moves to the top of its group.
    RawClient test19(Server->Port(), QStringLiteral("test19"));
    ASSERT_TRUE(test19.SignedIn());
    ASSERT_TRUE(Until(
        [&] {
            return Order(0) == QList<qint32>{10019, 10002, 10006};
        },
        kWait))
        << Order(0).size();
    EXPECT_NE(ContactOf(10019)->LoginStatus(), lsOffline);

    // test02 too; its client hears the signature changed in the header.
    RawClient test02(Server->Port(), QStringLiteral("test02"));
    ASSERT_TRUE(test02.SignedIn());
    ASSERT_TRUE(Until([&] { return ContactOf(10002)->LoginStatus() != lsOffline; }, kWait));
    EXPECT_EQ(Order(0), (QList<qint32>{10002, 10019, 10006}));

    HookConnection hooks(Server->Port());
    ASSERT_TRUE(hooks.RecordRequests(QStringLiteral("Users.ChangeSignature")));
    hooks.Recorded(); // what earlier tests left
    EditSignature(QStringLiteral("Release Day"));
    ASSERT_TRUE(Until([&] { return !SignaturePushes(test02).isEmpty(); }, kWait));
    EXPECT_EQ(SignaturePushes(test02), QStringList{QStringLiteral("Release Day")});
    EXPECT_EQ(Form->btnSign->Caption(), u"Release Day");

    // The same words in other letters' case send nothing; the next real change arrives alone.
    EditSignature(QStringLiteral("release day"));
    EditSignature(QStringLiteral("发布日"));
    ASSERT_TRUE(Until([&] { return SignaturePushes(test02).size() == 2; }, kWait));
    EXPECT_EQ(SignaturePushes(test02).last(), u"发布日");
    EXPECT_EQ(CountNamed(hooks.Recorded(), QStringLiteral("Users.ChangeSignature")), 2);

    // An emptied signature shows the prompt again.
    EditSignature(QString());
    EXPECT_EQ(Form->btnSign->Caption(), u"编辑个性签名");
    ASSERT_TRUE(Until([&] { return SignaturePushes(test02).size() == 3; }, kWait));
}

TEST_F(MainFrm, ForcedOfflineShowsTheReasonAndDoesNotReconnect)
{
    SignIn();
    // The same account signs in on another client.
    RawClient other(Server->Port(), QStringLiteral("test01"));
    ASSERT_TRUE(other.SignedIn());
    ASSERT_TRUE(Until([] { return frmLoginError && frmLogin; }, kWait));
    EXPECT_TRUE(frmLoginError->Text().contains(u"您的帐号已在其他地方登录"))
        << qPrintable(frmLoginError->Text());
    EXPECT_TRUE(frmLoginError->isVisible());
    EXPECT_TRUE(frmLogin->isVisible());
    EXPECT_FALSE(Form->isVisible());
    EXPECT_FALSE(Form->HasLoggedin());
    EXPECT_FALSE(Form->tmAutoConnect->IsActive());
    EXPECT_EQ(Form->TrayIconStatus(), int(lsOffline));
    EXPECT_EQ(Form->TrayIconHint(), Form->windowTitle());
    // The lost connection that follows starts no reconnection either.
    RunEventsFor(std::chrono::milliseconds(0));
    EXPECT_FALSE(Form->tmAutoConnect->IsActive());
    EXPECT_FALSE(GlobalClient->Logined());

    // The box closes with Escape.
    QPointer<TfrmLoginError> box = frmLoginError;
    QTest::keyClick(box, Qt::Key_Escape);
    ASSERT_TRUE(Until([&] { return box.isNull(); }, kWait));
}

TEST_F(MainFrm, ALostConnectionAfterSignInStartsReconnectingQuietly)
{
    SignIn();
    Notices::OnMainCmdDisconnect.Fire();
    EXPECT_TRUE(Form->tmAutoConnect->IsActive());
    EXPECT_EQ(Form->TrayIconStatus(), int(lsOffline));
    EXPECT_TRUE(Form->btnUser->toolTip().endsWith(u" - 离线"))
        << qPrintable(Form->btnUser->toolTip());
    // The window keeps the user's lists and reports no failed attempt.
    EXPECT_TRUE(Form->isVisible());
    EXPECT_EQ(Order(0).size(), 3);
    Notices::OnConnectError.Fire();
    EXPECT_EQ(frmLoginError, nullptr);
    // A sign-in that succeeds ends the reconnection.
    Notices::OnLoginSuccess.Fire();
    EXPECT_FALSE(Form->tmAutoConnect->IsActive());
    EXPECT_EQ(Form->TrayIconStatus(), int(GlobalClient->CurrentUser()->LoginStatus()));
}

TEST_F(MainFrm, RefusedSignInsAreReportedInTheLoginErrorBoxUnlessReconnecting)
{
    const struct {
        int Code;
        const char16_t *Text;
    } cases[] = {{1, u"未知错误！"},        {2, u"不支持该客户端版本！"},
                 {3, u"无效登录参数！"},    {4, u"未知错误！"},
                 {6, u"登录超时！"},        {9, u"帐号或密码错误！"},
                 {10, u"帐号或密码错误！"}, {11, u"帐号已冻结！"},
                 {12, u"错误令牌！"},       {13, u"当前在线人数达到最大值！"},
                 {99, u"未知错误！"}};
    for (const auto &c : cases) {
        Notices::OnLoginError.Fire(c.Code);
        ASSERT_TRUE(frmLoginError) << c.Code;
        EXPECT_EQ(frmLoginError->Text(), QString::fromUtf16(c.Text)) << c.Code;
    }
    // Each report replaced the box before it: there is one.
    int boxes = 0;
    for (QWidget *window : QApplication::topLevelWidgets())
        boxes += qobject_cast<TfrmLoginError *>(window) != nullptr;
    EXPECT_EQ(boxes, 1);
    Notices::OnConnectError.Fire();
    EXPECT_EQ(frmLoginError->Text(), u"连接服务器失败，请重新登录。");
    Notices::OnLoginTimeOut.Fire();
    EXPECT_EQ(frmLoginError->Text(), u"登录超时！");

    // A wrong password through the login window: the box says so and the window waits.
    TfrmLogin *login = Open(false);
    ASSERT_TRUE(login);
    CloseLoginErrorForm();
    TypeAccount(*login, QStringLiteral("test01"));
    TypePassword(*login, QStringLiteral("wrong-password"));
    ClickLogin(*login);
    ASSERT_TRUE(Until([] { return frmLoginError != nullptr; }, kWait));
    EXPECT_EQ(frmLoginError->Text(), u"帐号或密码错误！");
    // Said once: the login window does not repeat it.
    EXPECT_TRUE(login->FailureText().isEmpty()) << qPrintable(login->FailureText());
    EXPECT_FALSE(Form->isVisible());

    // A sign-in under way flashes the tray every 400 ms between online and offline; its
    // failure stops that on the offline icon.
    Notices::OnLoging.Fire(1);
    EXPECT_TRUE(Form->tmFlashTrayIcon->isActive());
    EXPECT_EQ(Form->tmFlashTrayIcon->interval(), 400);
    Form->tmFlashTrayIconTimer();
    EXPECT_EQ(Form->TrayIconStatus(), int(lsOffline));
    Form->tmFlashTrayIconTimer();
    EXPECT_EQ(Form->TrayIconStatus(), int(lsOnline));
    Notices::OnLoginError.Fire(9);
    EXPECT_FALSE(Form->tmFlashTrayIcon->isActive());
    EXPECT_EQ(Form->TrayIconStatus(), int(lsOffline));
    // A connection lost before any sign-in completed starts no reconnection.
    Notices::OnMainCmdDisconnect.Fire();
    EXPECT_FALSE(Form->tmAutoConnect->IsActive());

    // While the window signs in again by itself, a failure another attempt may mend is not
    // reported; a refusal no attempt can change (a wrong password, a frozen account) ends
    // the signing in again and is.
    CloseLoginErrorForm();
    Form->tmAutoConnect->Start();
    Notices::OnLoginError.Fire(6);
    Notices::OnLoginError.Fire(13);
    Notices::OnConnectError.Fire();
    Notices::OnLoginTimeOut.Fire();
    EXPECT_EQ(frmLoginError, nullptr);
    EXPECT_TRUE(Form->tmAutoConnect->IsActive());
    Notices::OnLoginError.Fire(9);
    EXPECT_FALSE(Form->tmAutoConnect->IsActive());
    ASSERT_NE(frmLoginError, nullptr);
    EXPECT_EQ(frmLoginError->Text(), u"帐号或密码错误！");
    CloseLoginErrorForm();
}

TEST_F(MainFrm, HeaderSizesFollowTheNameAndTheCounters)
{
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    const struct {
        QString Name;
        int Width;
    } names[] = {{QString(), 61},
                 {QStringLiteral("欧阳娜娜娜娜娜娜娜娜娜娜娜娜娜娜娜娜娜娜娜娜娜娜娜娜"), 228}};
    for (const auto &n : names) {
        Form->btnUser->SetCaption(n.Name);
        Form->ReziseBtnUser();
        EXPECT_EQ(Form->btnUser->width(), n.Width) << qPrintable(n.Name);
    }
    const int W = Form->width();
    const struct {
        int Count;
        int Width;
        const char *Caption;
    } counters[] = {{0, 22, ""}, {-3, 22, ""}, {12, 42, "12"}, {7, 32, "7"}, {0, 22, ""}};
    for (const auto &c : counters) {
        Form->UpdateMsgBoxButtonCaption(c.Count);
        Form->UpdateSysMsgButtonCaption(c.Count);
        for (TRyBitBtn *button : {Form->btnMsgBox, Form->btnSysMsg}) {
            EXPECT_EQ(button->width(), c.Width) << c.Count;
            EXPECT_EQ(button->Caption(), QLatin1String(c.Caption)) << c.Count;
        }
        // The counters keep to the right edge and the bar gives them room.
        EXPECT_EQ(Form->btnMsgBox->x(), W - c.Width - 6);
        EXPECT_EQ(Form->btnSysMsg->x(), W - 2 * c.Width - 7);
    }
    // Without SMS the search button follows the file-manager button.
    EXPECT_FALSE(Form->btnSMS->isVisible());
    EXPECT_EQ(Form->btnSearch->x(), Form->btnFileMng->x() + 23);
    EXPECT_EQ(Form->btnSearch->size(), QSize(75, 22));
    EXPECT_EQ(Form->btnConfig->pos(), QPoint(8, Form->height() - 30));
    EXPECT_EQ(Form->pgctrlClient->geometry(),
              QRect(2, 136, W - 4, Form->height() - Form->BottomSpace() - 138));
}

TEST(MainFrmSMS, WithSMSTheSMSButtonStandsBeforeTheSearchButton)
{
    LoadLook();
    SMS_Enabled = true;
    TGlobalClient client;
    {
        TfrmMain form;
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        EXPECT_TRUE(form.btnSMS->isVisible());
        EXPECT_EQ(form.btnSMS->x(), form.btnFileMng->x() + 23);
        EXPECT_EQ(form.btnSearch->x(), form.btnSMS->x() + 23);
    }
    SMS_Enabled = false;
}

TEST_F(MainFrm, LookupClickChecksTheDepartmentsAtMostOncePerTenMinutes)
{
    SignIn();
    HookConnection hooks(Server->Port());
    ASSERT_TRUE(hooks.RecordRequests(
        QStringLiteral("Departs.GetLastDepartVersion|Users.ChangeSignature")));
    hooks.Recorded(); // what earlier tests left
    TCurrentUser *me = GlobalClient->CurrentUser();
    // The last check lies eleven minutes back: the first click checks, the second does not.
    me->SetlastTime(GlobalClient->ServerInfo()->ServerTime() - 11.0 / (24 * 60));
    QTest::mouseClick(Form->edtLookupText, Qt::LeftButton);
    QTest::mouseClick(Form->edtLookupText, Qt::LeftButton);
    // A request of the same connection after the clicks: once it is recorded, so are they.
    std::vector<std::unique_ptr<TBitDocument>> seen;
    ASSERT_TRUE(RecordedUpToASignature(hooks, QStringLiteral("lookup-sync"), seen));
    EXPECT_EQ(CountNamed(seen, QStringLiteral("Departs.GetLastDepartVersion")), 1);
    // Typing looks the text up in a popup under the bar; Enter picks the first item, here a
    // department, which the department list shows; the popup goes and the box empties.
    TypeText(Form->edtLookupText, QStringLiteral("研发中心"));
    TfrmPopupForm_LookupResult *popup = Form->LookupPopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    ASSERT_EQ(popup->Lists().Departments.size(), 1u);
    EXPECT_EQ(popup->width(), Form->pnlLookupBar->width());
    QTest::keyClick(Form->edtLookupText, Qt::Key_Return);
    EXPECT_TRUE(Until([&] { return Form->LookupPopup() == nullptr; }, std::chrono::seconds(5)));
    EXPECT_TRUE(Form->edtLookupText->text().isEmpty());
}

TEST_F(MainFrm, DelayedChatsOpenKnownUsersAndAskOnceForUnknownOnes)
{
    SignIn();
    HookConnection hooks(Server->Port());
    ASSERT_TRUE(hooks.RecordRequests(QStringLiteral("Users.GetUserInfo|Users.ChangeSignature")));
    hooks.Recorded(); // what earlier tests left
    // The sign-in's own run a second later would see the entries too: this test runs it.
    Form->tmDelayShowSomethingWhenLoginSuccess->stop();
    QStringList &pending = GlobalClient->DelayStartChatList();
    pending << QStringLiteral("10002") << QStringLiteral("nobody-here");
    Form->tmDelayShowSomethingWhenLoginSuccessTimer();
    EXPECT_EQ(Chats, QList<int>{10002});
    EXPECT_EQ(pending, QStringList{QStringLiteral("nobody-here")});
    std::vector<std::unique_ptr<TBitDocument>> seen;
    ASSERT_TRUE(RecordedUpToASignature(hooks, QStringLiteral("delay-sync"), seen));
    EXPECT_EQ(CountNamed(seen, QStringLiteral("Users.GetUserInfo")), 1);
    // The answer about a user opens the conversation.
    Notices::OnDelayStartChat.Fire(10006);
    EXPECT_EQ(Chats, (QList<int>{10002, 10006}));
}

// What is unread at a sign-out waits for the same user's next sign-in (an @-message among
// it, which the history holds as well): the message-box popup lists it again. Another user
// who signs in on the same program never sees it.
TEST_F(MainFrm, WhatIsUnreadAtASignOutWaitsForThatUserAlone)
{
    MainFormRoutines.CreateMsgBoxPopupForm = [](QWidget *AOwner) -> QWidget * {
        return new TfrmPopupForm_MsgBox(AOwner);
    };
    const auto noPopup = qScopeGuard([] { MainFormRoutines.CreateMsgBoxPopupForm = nullptr; });
    SignIn();
    const auto unread = [] {
        qint32 sources = 0;
        return GlobalClient->MsgBoxManager()->GetUnReadMsgBoxItemCount(false, sources);
    };
    const auto listed = [&] {
        Form->OpenMsgBoxPopupForm();
        auto *popup = qobject_cast<TfrmPopupForm_MsgBox *>(Form->MsgBoxPopupForm());
        std::vector<TMsgBoxItemClass> entries =
            popup ? popup->VisibleEntries() : std::vector<TMsgBoxItemClass>();
        PopupFormManager()->ClosePopupForms();
        return entries;
    };
    RawClient member(Server->Port(), QStringLiteral("test02"));
    ASSERT_TRUE(member.SignedIn());
    const QString msgId = GlobalClient->ChatManager()->GetNewMsgId();
    member.Send(Request(QStringLiteral("GroupChat.SendGroupMessage"),
                        {{QStringLiteral("groupid"), 102},
                         {QStringLiteral("msgid"), msgId},
                         {QStringLiteral("msglevel"), 0},
                         {QStringLiteral("content"),
                          QStringLiteral("[Msg_UserId]@张伟-10001[/Msg_UserId] 请看评审意见")},
                         {QStringLiteral("fontstring"), QString()}}));
    ASSERT_TRUE(Until([&] { return unread() == 1; }, kWait));

    DataModule->acLogout->trigger();
    ASSERT_TRUE(frmLogin);
    SignIn();
    EXPECT_FALSE(GlobalClient->DatabaseManager()->VerificationGroupMessage(msgId))
        << "in the history";
    EXPECT_EQ(unread(), 1);
    const std::vector<TMsgBoxItemClass> entries = listed();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].FMsgBoxItemType, mbitGroupChatMsg);
    EXPECT_EQ(entries[0].FTeamId, 102);

    DataModule->acLogout->trigger();
    SignIn(QStringLiteral("test19"));
    EXPECT_EQ(unread(), 0);
    EXPECT_TRUE(listed().empty());
}

// The system notices that must be read and are not yet count on the bell at every sign-in,
// not only when one comes: the history holds them between sign-ins and restarts.
TEST_F(MainFrm, TheBellCountsTheUnreadSystemNoticesAtEverySignIn)
{
    SignIn();
    // A notice that must be read, kept by the history as it comes.
    ASSERT_TRUE(GlobalClient->DatabaseManager()->AddSysMsg(
        9000000001, QStringLiteral("停电通知"), QStringLiteral("公告"), QStringLiteral("明天停电"),
        QString(), QString(), 1, 0, 0));

    DataModule->acLogout->trigger();
    ASSERT_TRUE(frmLogin);
    // As a new start's window shows it: no count yet.
    Form->UpdateSysMsgButtonCaption(0);
    SignIn();
    const int unread = GlobalClient->DatabaseManager()->GetUnReadSysMsgCount();
    ASSERT_GE(unread, 1);
    EXPECT_EQ(Form->btnSysMsg->Caption(), QString::number(unread));
}

// The signed-in window with its contacts, under each theme (build/shots/main).
// A received message that cannot be stored, and a sent one that did not arrive while no window
// shows its conversation, are told in toasts that wait for the user.
TEST_F(MainFrm, MessagesThatCannotBeStoredOrDeliveredAreToldInToasts)
{
    SignIn();
    // The toasts as the wizard is asked for them, by title; none while the window waits.
    QMap<QString, QStringList> toasts;
    bool waits = true;
    Wizard->Routines.MakeHintFormHtml_State_OK = [](const QString &ATitle, const QString &AText) {
        return ATitle + u'|' + AText;
    };
    Wizard->Routines.MakeHintFormHtml_State_Warning = Wizard->Routines.MakeHintFormHtml_State_OK;
    Wizard->Routines.OpenHintForm = [&](const QString &ACaption, const QString &AHtml,
                                        bool AAutoClose, int) {
        toasts[ACaption] << AHtml;
        waits = waits && !AAutoClose;
    };
    // A keyed toast stays until the user closes it; here each notice of a key counts on.
    QMap<QString, int> told;
    Wizard->Routines.OpenKeyedHintForm = [&](const QString &AKey, const QString &ACaption,
                                             const std::function<QString(int)> &AHtml) {
        toasts[ACaption] << AKey + u'|' + AHtml(++told[AKey]);
    };
    Notices::OnMessageStoreFailed.Fire();
    ASSERT_EQ(toasts.value(QStringLiteral("消息未能保存")).size(), 1);
    EXPECT_TRUE(toasts[QStringLiteral("消息未能保存")].front().contains(
        QStringLiteral("磁盘空间可能已满")));

    TStoredMessage lost;
    lost.UserId = 10002;
    lost.MsgId = QStringLiteral("0123456789abcdef0123456789abcdef");
    lost.Content = QStringLiteral("hello");
    Notices::OnLossMessage.Fire(&lost);
    ASSERT_EQ(toasts.value(QStringLiteral("消息未送达")).size(), 1);
    TOtherUser *peer = GlobalClient->FindOtherUser(QStringLiteral("10002"));
    ASSERT_TRUE(peer);
    EXPECT_TRUE(
        toasts[QStringLiteral("消息未送达")].front().contains(peer->GetShowTrueName(false)));
    // A second loss in the conversation counts in its toast.
    Notices::OnLossMessage.Fire(&lost);
    ASSERT_EQ(toasts.value(QStringLiteral("消息未送达")).size(), 2);
    EXPECT_TRUE(toasts[QStringLiteral("消息未送达")].back().startsWith(u"lost-10002|"));
    EXPECT_TRUE(toasts[QStringLiteral("消息未送达")].back().contains(u"的 2 条消息可能未送达"));
    // A lost automatic reply is told nowhere.
    lost.MsgType = mtAutoWriteBack;
    Notices::OnLossMessage.Fire(&lost);
    EXPECT_EQ(toasts.value(QStringLiteral("消息未送达")).size(), 2);
    EXPECT_TRUE(waits);
}

// The status mark beside one's name stands out from the head whatever its colour, in each
// status a person picks from the user menu: its edge (the disc, or the ring drawn round it
// where the disc would sink) at 3:1 against the head beside it, and its glyph at 3:1 on its
// disc; on the light, dark and picture themes and on a light and a dark colour of one's own.
TEST_F(MainFrm, TheStatusMarkBesideTheNameStandsOutFromTheHead)
{
    SignIn();
    const struct {
        QAction *TdmMain::*Action;
        TLoginStatus Status;
        bool Glyph;
    } statuses[] = {{&TdmMain::acStatusLeave, lsLeave, true},
                    {&TdmMain::acStatusBusy, lsBusy, true},
                    {&TdmMain::acStatusQuiet, lsQuiet, true},
                    {&TdmMain::acStatusHide, lsHide, false},
                    {&TdmMain::acStatusOnline, lsOnline, true}};
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/main");
    QDir().mkpath(folder);
    for (const TLook &look : Looks()) {
        ApplyLook(look);
        for (const auto &status : statuses) {
            (DataModule.get()->*status.Action)->trigger();
            ASSERT_TRUE(
                Until([&] { return GlobalClient->CurrentUser()->LoginStatus() == status.Status; },
                      kWait));
            QCoreApplication::processEvents();
            const QImage shot = Form->grab().toImage();
            const std::string what =
                std::string(look.Tag) + " status " + std::to_string(int(status.Status));
            shot.save(QDir(folder).filePath(
                QStringLiteral("status-%1-%2.png").arg(look.Tag).arg(int(status.Status))));
            const qreal scale = shot.devicePixelRatio();
            // The mark's box: 16 pixels, 4 from the button's left, in its middle.
            const QPointF centre =
                QPointF(Form->btnUser->mapTo(Form.get(), QPoint(4, Form->btnUser->height() / 2)))
                + QPointF(8, 0);
            const auto at = [&](double ARadius, double AAngle) {
                const QPointF point =
                    centre + ARadius * QPointF(std::cos(AAngle), std::sin(AAngle));
                return shot.pixelColor(int(point.x() * scale), int(point.y() * scale));
            };
            // The head: just outside the box's corners.
            std::vector<QColor> corners;
            for (int i = 0; i < 4; ++i)
                corners.push_back(at(12.5, M_PI / 4 + i * M_PI / 2));
            std::sort(corners.begin(), corners.end(), [](const QColor &A, const QColor &B) {
                return A.lightness() < B.lightness();
            });
            const QColor head = corners[1];
            // Along each of 24 rays, the strongest pixel of the mark's outer band, then the
            // median over the rays; the disc half-way in.
            std::vector<double> edges;
            std::vector<QColor> discs;
            for (int ray = 0; ray < 24; ++ray) {
                const double angle = ray * M_PI / 12;
                double edge = 1;
                for (double r = 6.0; r <= 8.0; r += 0.25 / scale)
                    edge = std::max(edge, ContrastRatio(at(r, angle), head));
                edges.push_back(edge);
                discs.push_back(at(5.5, angle));
            }
            std::nth_element(edges.begin(), edges.begin() + 12, edges.end());
            EXPECT_GE(edges[12], 3.0) << what << " on " << qPrintable(head.name());
            if (!status.Glyph)
                continue;
            std::sort(discs.begin(), discs.end(), [](const QColor &A, const QColor &B) {
                return A.lightness() < B.lightness();
            });
            const QColor disc = discs[12];
            double glyph = 1;
            for (double y = -4; y <= 4; y += 0.5 / scale)
                for (double x = -4; x <= 4; x += 0.5 / scale) {
                    const QPointF point = centre + QPointF(x, y);
                    glyph = std::max(glyph, ContrastRatio(shot.pixelColor(int(point.x() * scale),
                                                                          int(point.y() * scale)),
                                                          disc));
                }
            EXPECT_GE(glyph, 3.0) << what << " glyph on " << qPrintable(disc.name());
        }
    }
}

TEST_F(MainFrm, Shots)
{
    SignIn();
    Form->pgctrlClient->SetActivePage(Form->tbContacts);
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/main");
    QDir().mkpath(folder);
    for (const QString &style : {QStringLiteral("light"), QStringLiteral("dark")}) {
        LoadLook(style);
        QCoreApplication::processEvents();
        Form->repaint();
        const QPixmap shot = Form->grab();
        const QString scale = shot.devicePixelRatio() > 1.0 ? QStringLiteral("-2x") : QString();
        const QString file =
            QDir(folder).filePath(QStringLiteral("window-") + style + scale + ".png");
        EXPECT_TRUE(shot.save(file)) << qPrintable(file);
        // The login-error box with the server's longest sentence.
        OpenLoginErrorForm(QStringLiteral("您的帐号已在其他地方登录，您已被迫下线。"
                                          "如非本人操作，请尽快修改密码。"));
        ASSERT_TRUE(frmLoginError);
        const QPixmap box = frmLoginError->grab();
        EXPECT_TRUE(box.save(
            QDir(folder).filePath(QStringLiteral("login-error-") + style + scale + ".png")));
        // The text fits: the box is wider than the sentence and its left margin.
        EXPECT_GE(frmLoginError->lblText->geometry().right(), frmLoginError->lblText->x());
        EXPECT_LE(frmLoginError->lblText->geometry().right(), frmLoginError->width() - 20);
        CloseLoginErrorForm();
        // The user's name reads against the head: some of its pixels stand well apart from
        // the head's colour beside the button.
        const QImage image = shot.toImage();
        const qreal ratio = shot.devicePixelRatio();
        const QRect name = Form->btnUser->geometry().adjusted(38, 4, -2, -4);
        const int head =
            qGray(image.pixel(int(ratio * (name.right() + 20)), int(ratio * name.center().y())));
        int contrast = 0;
        for (int y = name.top(); y <= name.bottom(); ++y)
            for (int x = name.left(); x <= name.right(); ++x)
                contrast = std::max(
                    contrast, std::abs(qGray(image.pixel(int(ratio * x), int(ratio * y))) - head));
        EXPECT_GT(contrast, 100) << qPrintable(style);
        // The bottom row's icons are drawn at the screen's own pixels: the button's picture
        // has the screen's density and the shot matches it at 16 x 16.
        const QImage &icon = Form->btnConfig->Icon();
        EXPECT_EQ(icon.devicePixelRatio(), ratio) << qPrintable(style);
        EXPECT_EQ(icon.deviceIndependentSize().toSize(), QSize(16, 16)) << qPrintable(style);
        EXPECT_LT(PictureMatch(
                      image,
                      QRect(Form->btnConfig->mapTo(Form.get(), QPoint()), Form->btnConfig->size()),
                      icon, QSize(16, 16)),
                  2.0)
            << qPrintable(style);
    }
}
