// What arrives while no window shows it, against a real stand-in server: test02 (a raw
// protocol client) sends test01 a chat, a group and a room message while test01's main window
// is hidden; the tray flashes, the lists blink, the tray hint and the message-box popup list
// the three sources with their counts, opening each shows its window and the flashing ends
// with the last. System messages sent through the server's admin command show as a toast and
// in the system messages window, once, also after the client starts again. Shots of the
// popup, the hints and the window land in build/shots/pending/, light and dark.
#include "common/PageScript.h"
#include "LoginTestKit.h"

#include "common/FreshHome.h"
#include "common/FullDisk.h"
#include "common/PointAtServer.h"
#include "common/RawClient.h"
#include "common/SignIn.h"
#include "common/Until.h"

#include "../UI/WhileModal.h"

#include "UI/Button.h"
#include "UI/PopupForms.h"
#include "UI/Resource.h"
#include "UI/SkinManager.h"
#include "UI/ZoneModel.h"
#include "UI/ZoneView.h"
#include "chatview/ChatBox.h"
#include "chatview/WebBrowser.h"
#include "chatwindows/ChatFrm.h"
#include "groupchat/GroupChatFrm.h"
#include "groupchat/RoomChatFrm.h"
#include "core/GlobalClient.h"
#include "core/Notices.h"
#include "directory/Groups.h"
#include "listviews/ZVS_Contacts.h"
#include "listviews/ZVS_Groups.h"
#include "listviews/ZVS_Rooms.h"
#include "messaging/Database.h"
#include "messaging/MsgBox.h"
#include "dialogwizard/DialogWizard.h"
#include "shell/HintFrm.h"
#include "shell/LoginFrm.h"
#include "shell/MainDM.h"
#include "shell/MainFrm.h"
#include "shell/MessageBoxHintFrm.h"
#include "shell/PopupForm_MsgBoxFrm.h"
#include "shell/ProgramStart.h"
#include "shell/SysMsgMngFrm.h"
#include "shell/uMessageBox.h"

#include <QDir>
#include <QPainter>
#include <QProcess>
#include <QQuickWidget>
#include <QScopeGuard>
#include <QSet>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace LoginTestKit;
using namespace std::chrono_literals;

namespace {

constexpr int kWait = 20000;
const QString kPassword = QStringLiteral("tolva-demo");

QVariant Evaluate(QWebEngineView *AView, const QString &AScript)
{
    return RunPageScript(AView->page(), AScript, std::chrono::seconds(10));
}

QString BodyText(TRyDcefWebBrowserBox *ABox)
{
    return Evaluate(ABox->WebBrowser(), QStringLiteral("document.body.innerText")).toString();
}

// The window as a person sees it: the form with the pages of its HTML boxes drawn in.
void Shot(QWidget &AForm, const QString &AName)
{
    QImage image = AForm.grab().toImage();
    QPainter painter(&image);
    for (auto *box : AForm.findChildren<TRyDcefWebBrowserBox *>()) {
        auto *surface = box->findChild<QQuickWidget *>();
        QImage page;
        Until(
            [&] {
                const QImage next = surface ? surface->grabFramebuffer() : QImage();
                const bool still = !next.isNull() && next == page;
                page = next;
                return still;
            },
            5s);
        if (!page.isNull())
            painter.drawImage(QRect(box->mapTo(&AForm, QPoint()), box->size()), page);
    }
    painter.end();
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/pending");
    QDir().mkpath(folder);
    const QString scale = AForm.devicePixelRatioF() > 1.0 ? QStringLiteral("-2x") : QString();
    EXPECT_TRUE(image.save(QDir(folder).filePath(AName + scale + QStringLiteral(".png"))));
}

QByteArray TeamMessage(bool ARoom, qint32 AId, const QString &AMsgId, const QString &AContent)
{
    return Request(ARoom ? QStringLiteral("RoomChat.SendRoomMessage")
                         : QStringLiteral("GroupChat.SendGroupMessage"),
                   {{ARoom ? QStringLiteral("roomid") : QStringLiteral("groupid"), AId},
                    {QStringLiteral("msgid"), AMsgId},
                    {QStringLiteral("msglevel"), 0},
                    {QStringLiteral("content"), AContent},
                    {QStringLiteral("fontstring"), QString()}});
}

QByteArray ChatMessage(qint32 ATo, const QString &AMsgId, const QString &AContent)
{
    return Request(QStringLiteral("Chat.SendMessage"),
                   {{QStringLiteral("userid"), ATo},
                    {QStringLiteral("msgid"), AMsgId},
                    {QStringLiteral("msgtype"), 0},
                    {QStringLiteral("msglevel"), 0},
                    {QStringLiteral("content"), AContent},
                    {QStringLiteral("fontstring"), QString()}});
}

int UnreadCount()
{
    qint32 sources = 0;
    return GlobalClient->MsgBoxManager()->GetUnReadMsgBoxItemCount(false, sources);
}

class PendingMessages : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        LoadLook();
        Data = new QTemporaryDir();
        Server = new TestServer(QStringList{QStringLiteral("--demo"), QStringLiteral("--data"),
                                            Data->filePath(QStringLiteral("state.db"))});
    }
    static void TearDownTestSuite()
    {
        delete Server;
        Server = nullptr;
        delete Data;
        Data = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(Server->Started());
        TfrmSysMsgMng::Confirm = [this](const QString &AText) {
            Questions << AText;
            return Answer;
        };
    }

    void TearDown() override
    {
        TfrmSysMsgMng::Confirm = nullptr;
        PopupFormManager()->ClosePopupForms();
        CloseAllHintForms();
        FreeAllMobileHintForms();
        CloseSysMsgMngForm();
        CloseAllChatForms();
        MessageBoxManager().StopAddNewMessageTimer();
        MessageBoxManager().Clear();
        QCoreApplication::processEvents();
    }

    // Runs the admin command against the running server; its exit code.
    static int SendSysMsg(const QStringList &AArguments)
    {
        QProcess admin;
        admin.start(QStringLiteral(TOLVA_BIN_DIR "/tolva-server"),
                    QStringList{QStringLiteral("sysmsg"), QStringLiteral("--data"),
                                Data->filePath(QStringLiteral("state.db")),
                                QStringLiteral("--subcmd-port"),
                                QString::number(Server->ServicePort(QStringLiteral("subcmd")))}
                        + AArguments);
        // The command waits for the server, which this thread serves no part of.
        if (!admin.waitForFinished(kWait))
            return -1;
        return admin.exitCode();
    }

    static TestServer *Server;
    static QTemporaryDir *Data;
    QStringList Questions;
    int Answer = 6;
};

TestServer *PendingMessages::Server = nullptr;
QTemporaryDir *PendingMessages::Data = nullptr;

} // namespace

// ---- Three sources while no window is open -----------------------------------------------

TEST_F(PendingMessages, WhatArrivesForClosedWindowsFlashesListsAndOpensOnce)
{
    Session session(Server);
    TDialogWizard wizard;
    DialogWizard = &wizard;
    RegisterChatForms(wizard);
    RegisterShellWindows(wizard);
    // Until the group and room windows exist, their routines take the team's items as the
    // windows do when they open.
    QStringList teams;
    if (!wizard.Routines.OpenGroupChatForm)
        wizard.Routines.OpenGroupChatForm = [&](int AId) {
            teams << QStringLiteral("group %1").arg(AId);
            GlobalClient->MsgBoxManager()->RemoveGroupChatMsg(AId);
        };
    if (!wizard.Routines.OpenRoomChatForm)
        wizard.Routines.OpenRoomChatForm = [&](int AId) {
            teams << QStringLiteral("room %1").arg(AId);
            GlobalClient->MsgBoxManager()->RemoveRoomChatMsg(AId);
        };
    auto dataModule = std::make_unique<TdmMain>();
    dmMain = dataModule.get();
    auto form = std::make_unique<TfrmMain>();
    SetLoginHandOver(HandOverToMainForm);
    const auto cleanup = qScopeGuard([&] {
        SetLoginHandOver(nullptr);
        CloseLoginForm();
        // The conversation windows the items opened go with their pages before the session.
        CloseAllChatForms();
        CloseAllGroupChatForms();
        CloseAllRoomChatForms();
        form.reset();
        QCoreApplication::processEvents();
        dmMain = nullptr;
        dataModule.reset();
        DialogWizard = nullptr;
        MainFormRoutines = {};
    });

    TfrmLogin *login = Open(false);
    ASSERT_TRUE(login);
    TypeAccount(*login, QStringLiteral("test01"));
    TypePassword(*login, kPassword);
    ClickLogin(*login);
    ASSERT_TRUE(Until([&] { return form->isVisible() && form->HasLoggedin() && !frmLogin; }));
    ASSERT_TRUE(MessageBoxManager().AddNewMessageTimerActive());
    HideMainForm();
    {
        const auto lock = GlobalClient->MsgBoxManager()->Guard();
        GlobalClient->MsgBoxManager()->Items().clear();
    }

    RawClient peer(Server->Port(), QStringLiteral("test02"));
    ASSERT_TRUE(peer.SignedIn());
    peer.Send(ChatMessage(10001, QStringLiteral("pending-chat-1"), QStringLiteral("你好，在吗")));
    peer.Send(TeamMessage(false, 102, QStringLiteral("pending-group-1"),
                          QStringLiteral("群里的新消息")));
    peer.Send(TeamMessage(true, 201, QStringLiteral("pending-room-1"),
                          QStringLiteral("讨论组的新消息")));
    ASSERT_TRUE(Until([] { return UnreadCount() == 3; }));

    // The tray flashes and each source blinks in its list.
    EXPECT_TRUE(Until([&] { return form->tmFlashTrayIcon->isActive(); }));
    // Between two pictures, each made once: a tick only swaps them.
    {
        QSet<qint64> pictures;
        qint64 shown = form->TrayIcon->icon().cacheKey();
        int changes = 0;
        EXPECT_TRUE(Until([&] {
            const qint64 now = form->TrayIcon->icon().cacheKey();
            if (now != shown) {
                ++changes;
                pictures << now;
                shown = now;
            }
            return changes >= 4;
        }));
        EXPECT_EQ(pictures.size(), 2);
    }
    EXPECT_TRUE(Until([] {
        return gZVS_Contacts->ZoneView()->GetBlinkingZoneCount() > 0
               && gZVS_Groups->ZoneView()->GetBlinkingZoneCount() > 0
               && gZVS_Rooms->ZoneView()->GetBlinkingZoneCount() > 0;
    }));

    // The sources, one each, newest run first, in the tray hint beside the tray.
    ASSERT_TRUE(
        Until([] { return MessageBoxManager().GetHasNewMessageBoxItemList().size() == 3; }));
    // Taken in, the entries wait for the next change of the box without ticking.
    EXPECT_TRUE(Until([] { return !MessageBoxManager().AddNewMessageTickDue(); }));
    QStringList captions;
    for (const TMessageBoxItem *entry : MessageBoxManager().GetHasNewMessageBoxItemList()) {
        EXPECT_EQ(entry->FNewMessageCount, 1);
        captions << entry->FCaption;
    }
    EXPECT_TRUE(captions.contains(QStringLiteral("研发技术交流群(102)")))
        << qPrintable(captions.join(u','));
    EXPECT_TRUE(captions.contains(QStringLiteral("周会讨论组(201)")));
    MessageBoxManager().ShowMessageBoxHintForm(QPoint(900, 760));
    TfrmMessageBoxHint *hint = MessageBoxManager().MessageBoxHintForm();
    ASSERT_TRUE(hint && hint->isVisible());
    EXPECT_EQ(hint->windowTitle(), QStringLiteral("消息盒子(3)"));
    EXPECT_EQ(hint->RowItems().size(), 3);
    EXPECT_GE(hint->zvMessageBoxHint->height(), hint->zvMessageBoxHint->GetTotalZoneHeight(true));
    Shot(*hint, QStringLiteral("tray-hint-light"));

    // A second message of the same user keeps its row and counts two.
    peer.Send(ChatMessage(10001, QStringLiteral("pending-chat-2"), QStringLiteral("第二条")));
    ASSERT_TRUE(Until([] { return UnreadCount() == 4; }));
    EXPECT_TRUE(Until([&] {
        const auto rows = hint->RowItems();
        return rows.size() == 3 && std::any_of(rows.begin(), rows.end(), [](auto *R) {
                   return R->FItemType == mbitChatMsg && R->FNewMessageCount == 2;
               });
    }));

    // The popup under the message-box button lists the three sources with their lines.
    ShowMainForm();
    form->OpenMsgBoxPopupForm();
    auto *popup = qobject_cast<TfrmPopupForm_MsgBox *>(form->MsgBoxPopupForm());
    ASSERT_TRUE(popup);
    ASSERT_EQ(popup->VisibleEntries().size(), 3u);
    EXPECT_EQ(popup->height(), 3 * TfrmPopupForm_MsgBox::RowHeight + 28);
    EXPECT_TRUE(popup->btnOpenAll->isVisible());
    for (const auto &entry : popup->VisibleEntries()) {
        if (entry.FMsgBoxItemType == mbitChatMsg) {
            EXPECT_EQ(entry.FContent, QStringLiteral("第二条"));
        }
    }
    Shot(*popup, QStringLiteral("msgbox-popup-light"));
    LoadLook(QStringLiteral("dark"));
    popup->update();
    Shot(*popup, QStringLiteral("msgbox-popup-dark"));
    Shot(*hint, QStringLiteral("tray-hint-dark"));
    LoadLook(QStringLiteral("light"));

    // "打开" on the chat row opens the conversation, which shows each message once.
    TRyZoneView *rows = popup->zvItems;
    const auto clickLink = [&](TMsgBoxItemType AKind) {
        TZoneList *list = rows->LockZoneList();
        TZone *zone = nullptr;
        for (int i = 0; i < list->Count(); ++i)
            if (static_cast<TMsgBoxItemClass *>(list->Items(i)->Data)->FMsgBoxItemType == AKind)
                zone = list->Items(i);
        rows->UnLockZoneList();
        ASSERT_TRUE(zone);
        // Painting lays the rows out after a rebuild.
        rows->grab();
        const QRect rect = zone->DisplayRect().translated(rows->WorkRect().topLeft());
        const QPoint link(rect.right() - 50, rect.top() + 14);
        QTest::mouseMove(rows, link);
        QTest::mouseClick(rows, Qt::LeftButton, {}, link);
    };
    clickLink(mbitChatMsg);
    ASSERT_TRUE(Until([] { return FindChatForm(10002) != nullptr; }));
    TfrmChat *chat = FindChatForm(10002);
    ASSERT_TRUE(Until([&] {
        return Evaluate(chat->ChatBox->WebBrowser(),
                        QStringLiteral("document.body.innerText.split('你好，在吗').length - 1"))
                   .toInt()
               == 1;
    }));
    EXPECT_EQ(Evaluate(chat->ChatBox->WebBrowser(),
                       QStringLiteral("document.body.innerText.split('第二条').length - 1"))
                  .toInt(),
              1);
    // The chat's row goes at the next change; the group and room rows open theirs.
    ASSERT_TRUE(Until([&] { return popup->VisibleEntries().size() == 2; }));
    clickLink(mbitGroupChatMsg);
    ASSERT_TRUE(Until([&] { return popup->VisibleEntries().size() == 1; }));
    EXPECT_TRUE(form->tmFlashTrayIcon->isActive());
    clickLink(mbitRoomChatMsg);
    if (!teams.isEmpty()) {
        EXPECT_EQ(teams, (QStringList{"group 102", "room 201"}));
    }
    // Nothing left: the tray stops flashing, the hint goes, and so does the popup, which has
    // nothing more to offer.
    EXPECT_TRUE(Until([&] { return !form->tmFlashTrayIcon->isActive(); }));
    EXPECT_TRUE(Until([&] { return !hint->isVisible(); }));
    EXPECT_TRUE(Until([&] { return !form->MsgBoxPopupForm(); }));
    EXPECT_EQ(UnreadCount(), 0);
}

// Messages left unread when the program ends are unread when it starts again: a one-to-one
// message and a group message naming the user, unread at 退出, come back to the message box at
// the next start, with the ✉ count, the flashing tray and the popup's rows as before.
TEST_F(PendingMessages, WhatWasUnreadAtTheEndIsUnreadAfterTheNextStart)
{
    Session session(Server);
    // One run of the program: its windows and a sign-in through its login window, until it
    // ends.
    struct TRun {
        TDialogWizard Wizard;
        std::unique_ptr<TdmMain> DataModule;
        std::unique_ptr<TfrmMain> Form;
        explicit TRun()
        {
            DialogWizard = &Wizard;
            RegisterChatForms(Wizard);
            RegisterShellWindows(Wizard);
            DataModule = std::make_unique<TdmMain>();
            dmMain = DataModule.get();
            Form = std::make_unique<TfrmMain>();
            SetLoginHandOver(HandOverToMainForm);
        }
        ~TRun()
        {
            SetLoginHandOver(nullptr);
            CloseLoginForm();
            CloseAllChatForms();
            CloseAllGroupChatForms();
            CloseAllRoomChatForms();
            Form.reset();
            QCoreApplication::processEvents();
            dmMain = nullptr;
            DataModule.reset();
            DialogWizard = nullptr;
            MainFormRoutines = {};
        }
        bool SignIn()
        {
            TfrmLogin *login = Open(false);
            if (!login)
                return false;
            TypeAccount(*login, QStringLiteral("test01"));
            TypePassword(*login, kPassword);
            ClickLogin(*login);
            return Until([&] { return Form->isVisible() && Form->HasLoggedin() && !frmLogin; });
        }
    };
    const auto popupRows = [](TfrmMain &AForm) {
        AForm.OpenMsgBoxPopupForm();
        auto *popup = qobject_cast<TfrmPopupForm_MsgBox *>(AForm.MsgBoxPopupForm());
        const int rows = popup ? int(popup->VisibleEntries().size()) : -1;
        PopupFormManager()->ClosePopupForms();
        return rows;
    };

    {
        TRun run;
        ASSERT_TRUE(run.SignIn());
        HideMainForm();
        // Whatever an earlier test left for the account is read first.
        GlobalClient->MsgBoxManager()->IgnoreAllMsgBoxItems();
        RawClient peer(Server->Port(), QStringLiteral("test02"));
        ASSERT_TRUE(peer.SignedIn());
        peer.Send(
            ChatMessage(10001, QStringLiteral("restart-chat-1"), QStringLiteral("下班前看一下")));
        peer.Send(TeamMessage(false, 102, QStringLiteral("restart-group-1"),
                              QStringLiteral("[Msg_UserId]@张伟-10001[/Msg_UserId] 明早开会")));
        ASSERT_TRUE(Until([] { return UnreadCount() == 2; }));
        EXPECT_TRUE(Until([&] { return run.Form->tmFlashTrayIcon->isActive(); }));
        EXPECT_EQ(run.Form->btnMsgBox->Caption(), QStringLiteral("2"));
        EXPECT_EQ(popupRows(*run.Form), 2);
        // 退出: the session ends with the program.
        GlobalClient->Logout();
    }
    session.Client.reset();

    // The next start, in the same home.
    session.Client = std::make_unique<TGlobalClient>();
    session.Client->Timings().ConnectTimeOut = std::chrono::milliseconds(2000);
    PointAtServer(*session.Client, Server->Port());
    TRun again;
    ASSERT_TRUE(again.SignIn());
    EXPECT_TRUE(Until([] { return UnreadCount() == 2; }));
    EXPECT_TRUE(Until([&] { return again.Form->tmFlashTrayIcon->isActive(); }));
    EXPECT_EQ(again.Form->btnMsgBox->Caption(), QStringLiteral("2"));
    EXPECT_EQ(popupRows(*again.Form), 2);

    // Read, they stay read at the start after: the history keeps none of them unread.
    GlobalClient->MsgBoxManager()->IgnoreAllMsgBoxItems();
    EXPECT_EQ(UnreadCount(), 0);
    TDatabaseManager *history = GlobalClient->DatabaseManager();
    EXPECT_TRUE(history->UnreadMessages().isEmpty());
    EXPECT_TRUE(history->UnreadTeamMessages(socGroupChat).isEmpty());
}

// ---- System messages ---------------------------------------------------------------------

TEST_F(PendingMessages, ASystemMessageShowsAsAToastAndInItsWindowOnceAndStays)
{
    FreshHome home;
    auto client = std::make_unique<TGlobalClient>();
    PointAtServer(*client, Server->Port());
    TDialogWizard wizard;
    DialogWizard = &wizard;
    RegisterShellWindows(wizard);
    auto dataModule = std::make_unique<TdmMain>();
    dmMain = dataModule.get();
    const auto cleanup = qScopeGuard([&] {
        dmMain = nullptr;
        dataModule.reset();
        DialogWizard = nullptr;
        MainFormRoutines = {};
    });
    ASSERT_TRUE(SignInAs(*client, QStringLiteral("test01")));
    KeepConversationWindowsApart(*client);
    int refreshed = 0;
    auto refresh = Notices::OnSysMsgRefresh.Subscribe([&] { ++refreshed; });

    // What the server sent is shown as text: the markup arrives as written.
    ASSERT_EQ(SendSysMsg({QStringLiteral("--to-user"), QStringLiteral("test01"),
                          QStringLiteral("--title"), QStringLiteral("系统维护通知"),
                          QStringLiteral("--content"), QStringLiteral("今晚<b>22:00</b>停机维护"),
                          QStringLiteral("--link"), QStringLiteral("http://example.com/notice"),
                          QStringLiteral("--need-read")}),
              0);
    ASSERT_TRUE(Until([] { return HintForms().size() == 1; }));
    TfrmHint *toast = HintForms().front();
    EXPECT_EQ(toast->windowTitle(), QStringLiteral("系统消息"));
    EXPECT_FALSE(toast->AutoClose());
    EXPECT_TRUE(toast->Html().contains(QStringLiteral("tatget='_self'")));
    ASSERT_TRUE(Until([&] { return toast->WebBrowserBox->HasInitWebBrowser(); }));
    EXPECT_TRUE(Until([&] {
        return BodyText(toast->WebBrowserBox).contains(QStringLiteral("今晚<b>22:00</b>停机维护"));
    }));
    Shot(*toast, QStringLiteral("sysmsg-hint-light"));
    // The item left the message box once shown.
    EXPECT_TRUE(GlobalClient->MsgBoxManager()->StoredItems().empty());

    // The window lists it, selected, with its read link.
    wizard.OpenSysMsgMngForm();
    ASSERT_TRUE(frmSysMsgMng);
    TfrmSysMsgMng *window = frmSysMsgMng;
    ASSERT_TRUE(Until([&] { return window->Loaded(); }));
    ASSERT_EQ(window->Rows().size(), 1);
    EXPECT_EQ(window->Rows().front().Title, QStringLiteral("系统维护通知"));
    ASSERT_TRUE(
        Until([&] { return BodyText(window->WebBrowserBox).contains(QStringLiteral("未读")); }));
    Shot(*window, QStringLiteral("sysmsg-window-light"));
    // Marking it read: the page, the database, the server and the button's count hear of it.
    const int refreshedBefore = refreshed;
    Evaluate(window->WebBrowserBox->WebBrowser(),
             QStringLiteral("document.getElementById('sysmsgreaded').click()"));
    EXPECT_TRUE(
        Until([&] { return BodyText(window->WebBrowserBox).contains(QStringLiteral("已读")); }));
    EXPECT_TRUE(Until([&] { return refreshed == refreshedBefore + 1; }));
    EXPECT_EQ(GlobalClient->DatabaseManager()->GetUnReadSysMsgCount(), 0);

    // One more while the window is open: on top, selected, and a toast of its own.
    ASSERT_EQ(SendSysMsg({QStringLiteral("--to-user"), QStringLiteral("test01"),
                          QStringLiteral("--title"), QStringLiteral("新版本发布"),
                          QStringLiteral("--category"), QStringLiteral("公告")}),
              0);
    ASSERT_TRUE(Until([&] { return window->Rows().size() == 2; }));
    EXPECT_EQ(window->Rows().front().Title, QStringLiteral("新版本发布"));
    EXPECT_EQ(static_cast<TDB_SysMsg *>(window->SelectedZone()->Data)->Title,
              QStringLiteral("新版本发布"));
    EXPECT_TRUE(Until(
        [&] { return BodyText(window->WebBrowserBox).contains(QStringLiteral("新版本发布")); }));
    ASSERT_TRUE(Until([] { return HintForms().size() == 2; }));
    TfrmHint *second = HintForms().back();
    EXPECT_EQ(second->windowTitle(), QStringLiteral("公告"));
    EXPECT_TRUE(Until([&] {
        return second->WebBrowserBox->HasInitWebBrowser()
               && BodyText(second->WebBrowserBox).contains(QStringLiteral("新版本发布"));
    }));
    EXPECT_TRUE(GlobalClient->MsgBoxManager()->StoredItems().empty());
    LoadLook(QStringLiteral("dark"));
    window->update();
    // Open pages follow the theme: the page turns as dark as the window around it.
    const auto pageColour = [](TRyDcefWebBrowserBox *ABox) {
        return Evaluate(ABox->WebBrowser(),
                        QStringLiteral("getComputedStyle(document.body).backgroundColor"))
            .toString();
    };
    const QString darkPage = QStringLiteral("rgb(24, 26, 31)");
    EXPECT_TRUE(Until([&] { return pageColour(window->WebBrowserBox) == darkPage; }))
        << pageColour(window->WebBrowserBox).toStdString();
    EXPECT_TRUE(Until([&] { return pageColour(second->WebBrowserBox) == darkPage; }));
    Shot(*window, QStringLiteral("sysmsg-window-dark"));
    Shot(*second, QStringLiteral("sysmsg-hint-dark"));
    LoadLook(QStringLiteral("light"));
    CloseSysMsgMngForm();
    CloseAllHintForms();
    refresh.reset();

    // The client starts again on the same home: both are there, once, the first read.
    client->Logout();
    dataModule.reset();
    dmMain = nullptr;
    client.reset();
    client = std::make_unique<TGlobalClient>();
    PointAtServer(*client, Server->Port());
    dataModule = std::make_unique<TdmMain>();
    dmMain = dataModule.get();
    ASSERT_TRUE(SignInAs(*client, QStringLiteral("test01")));
    KeepConversationWindowsApart(*client);
    wizard.OpenSysMsgMngForm();
    window = frmSysMsgMng;
    ASSERT_TRUE(Until([&] { return window->Loaded(); }));
    QStringList titles;
    for (const TDB_SysMsg &row : window->Rows())
        titles << row.Title;
    EXPECT_EQ(titles, (QStringList{"新版本发布", "系统维护通知"}));
    EXPECT_TRUE(HintForms().isEmpty());

    // Deleting asks first; the next row takes the place.
    TZone *top = window->zvItems->LockZoneList()->Items(0);
    window->zvItems->UnLockZoneList();
    Answer = 7;
    window->RemoveSysMsg(top);
    EXPECT_EQ(window->Rows().size(), 2);
    Answer = 6;
    window->RemoveSysMsg(top);
    EXPECT_EQ(Questions.last(), QStringLiteral("是否删除\"新版本发布\"？"));
    ASSERT_EQ(window->Rows().size(), 1);
    EXPECT_EQ(static_cast<TDB_SysMsg *>(window->SelectedZone()->Data)->Title,
              QStringLiteral("系统维护通知"));
    window->ClearSysMsgs();
    EXPECT_TRUE(window->Rows().isEmpty());
    // The empty list says so in its middle, inside the frame that shows where the list
    // stands: the words' ink stands as far from the left edge as from the right, and from the
    // top as from the foot.
    window->zvItems->repaint();
    const QImage empty = window->zvItems->grab().toImage();
    const qreal ratio = empty.devicePixelRatio();
    const QColor plate = empty.pixelColor(int(4 * ratio), int(4 * ratio));
    const auto apart = [](const QColor &A, const QColor &B) {
        return std::abs(A.red() - B.red()) + std::abs(A.green() - B.green())
               + std::abs(A.blue() - B.blue());
    };
    for (const QPoint edge : {QPoint(0, empty.height() / 2), QPoint(empty.width() - 1, 4),
                              QPoint(empty.width() / 2, empty.height() - 1)})
        EXPECT_GT(apart(empty.pixelColor(edge), plate), 60) << edge.x() << "," << edge.y();
    QRect ink;
    for (int y = int(3 * ratio); y < empty.height() - int(3 * ratio); ++y)
        for (int x = int(3 * ratio); x < empty.width() - int(3 * ratio); ++x) {
            if (apart(empty.pixelColor(x, y), plate) > 120)
                ink |= QRect(x, y, 1, 1);
        }
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_LE(std::abs(ink.left() - (empty.width() - 1 - ink.right())), int(3 * ratio))
        << ink.left() << " " << ink.right() << " of " << empty.width();
    EXPECT_LE(std::abs(ink.top() - (empty.height() - 1 - ink.bottom())), int(6 * ratio));
    Shot(*window, QStringLiteral("sysmsg-window-empty"));
    QList<TDB_SysMsg> stored;
    int pages = 0;
    GlobalClient->DatabaseManager()->GetSysMsgs(200, 1, stored, pages);
    EXPECT_TRUE(stored.isEmpty());
    CloseSysMsgMngForm();
    client->Logout();
}

// What the system messages window says when their file cannot take a change (the home's disk
// full): each change in its own words, a delete as a delete; the window keeps what it showed,
// and once there is room the same change goes.
TEST_F(PendingMessages, ASystemMessageChangeTheDiskRefusesIsToldAsThatChange)
{
    FreshHome home;
    FullDisk disk(64 << 20, home.Path());
    if (!disk.Mounted())
        GTEST_SKIP() << "a small disk of its own needs the right to mount: "
                     << disk.Error().toStdString();
    auto client = std::make_unique<TGlobalClient>();
    PointAtServer(*client, Server->Port());
    TDialogWizard wizard;
    DialogWizard = &wizard;
    RegisterShellWindows(wizard);
    auto dataModule = std::make_unique<TdmMain>();
    dmMain = dataModule.get();
    const auto cleanup = qScopeGuard([&] {
        disk.Free();
        CloseSysMsgMngForm();
        if (client)
            client->Logout();
        dmMain = nullptr;
        dataModule.reset();
        DialogWizard = nullptr;
        MainFormRoutines = {};
    });
    ASSERT_TRUE(SignInAs(*client, QStringLiteral("test02")));
    for (const char *title : {"第一条通知", "第二条通知"})
        ASSERT_EQ(SendSysMsg({QStringLiteral("--to-user"), QStringLiteral("test02"),
                              QStringLiteral("--title"), QString::fromUtf8(title),
                              QStringLiteral("--need-read")}),
                  0);
    wizard.OpenSysMsgMngForm();
    TfrmSysMsgMng *window = frmSysMsgMng;
    ASSERT_TRUE(window);
    // The two, beside the organisation's welcome.
    const auto listed = [&] {
        QStringList titles;
        for (const TDB_SysMsg &row : window->Rows())
            titles << row.Title;
        return titles;
    };
    ASSERT_TRUE(Until([&] {
        return window->Loaded() && listed().contains(QStringLiteral("第一条通知"))
               && listed().contains(QStringLiteral("第二条通知"));
    })) << listed().join(u'|').toStdString();
    const qsizetype shown = window->Rows().size();
    ASSERT_TRUE(
        Until([&] { return BodyText(window->WebBrowserBox).contains(QStringLiteral("未读")); }));

    struct TRow {
        const char *Change;
        std::function<void()> Make;
        QString Told;
    };
    const TRow rows[] = {
        {"read",
         [&] {
             Evaluate(window->WebBrowserBox->WebBrowser(),
                      QStringLiteral("document.getElementById('sysmsgreaded').click()"));
         },
         QStringLiteral("系统消息未能保存，磁盘空间可能已满！")},
        {"delete one",
         [&] {
             TZone *top = window->zvItems->LockZoneList()->Items(0);
             window->zvItems->UnLockZoneList();
             window->RemoveSysMsg(top);
         },
         QStringLiteral("系统消息未能删除，磁盘空间可能已满！")},
        {"delete all", [&] { window->miClearSysMsgs->trigger(); },
         QStringLiteral("系统消息未能删除，磁盘空间可能已满！")},
    };
    GlobalClient->DatabaseManager()->EmptyJournalForTest(TDatabaseManager::dbSysMsgs);
    disk.Fill();
    for (const TRow &row : rows) {
        SCOPED_TRACE(row.Change);
        TToldTexts told;
        row.Make();
        EXPECT_TRUE(Until([&] { return told.Texts.contains(row.Told); }))
            << told.Texts.join(u'|').toStdString();
        EXPECT_EQ(window->Rows().size(), shown);
    }
    disk.Free();
    window->miClearSysMsgs->trigger();
    EXPECT_TRUE(window->Rows().isEmpty());
    QList<TDB_SysMsg> stored;
    int pages = 0;
    GlobalClient->DatabaseManager()->GetSysMsgs(200, 1, stored, pages);
    EXPECT_TRUE(stored.isEmpty());
}
