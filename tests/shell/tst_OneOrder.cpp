// One conversation reads the same whichever road its messages came by. For each road (live,
// offline, a catch-up in pages, the synchronisation, the program killed at a step of a
// catch-up and started again, a reconnection, a restart) test02 writes to test01, to test01's
// group and room, and test01's phone writes to the own devices; then the program, with its
// main window, shows for each conversation the count its lists hold, and its window the
// messages in the order they were sent, opened on the first new one (or the newest when none
// is new), each on its sender's side. A returning web visitor's new questions follow the
// history. The kill is the program's own (tolva-headless -kill-after) on the home the program
// then starts on. Shots of the windows land in build/shots/order.
#include "MainWindowTest.h"

#include "common/ClientProgram.h"
#include "common/LocalPorts.h"
#include "common/PointAtServer.h"
#include "common/RawClient.h"
#include "common/Until.h"
#include "common/ViewScript.h"
#include "common/VisitorPage.h"

#include "chatview/ChatBox.h"
#include "chatwindows/ChatFrm.h"
#include "conversations/ConversationForms.h"
#include "conversations/MyDevicesFrm.h"
#include "conversations/WebVisitorChatFrm.h"
#include "core/GlobalClient.h"
#include "directory/Groups.h"
#include "directory/Rooms.h"
#include "groupchat/GroupChatFrm.h"
#include "groupchat/RoomChatFrm.h"
#include "messaging/MsgBox.h"
#include "shell/AutoConnect.h"
#include "shell/PopupForm_MsgBoxFrm.h"
#include "shell/uMessageBox.h"

#include "UI/Button.h"
#include "UI/DropDownButton.h"
#include "UI/RichEdit.h"

#include <QDir>
#include <QInputMethodEvent>
#include <QPainter>
#include <QTemporaryDir>

#include <functional>

using namespace std::chrono_literals;

namespace {

constexpr qint32 test01 = 10001;
constexpr qint32 test02 = 10002;
// test01's group "研发技术交流群" and room "周会讨论组"; test02 is in both.
constexpr qint32 kGroup = 102;
constexpr qint32 kRoom = 201;
// The server hands a backlog out in pages of this many messages.
constexpr int kPage = 7;

enum class TKind { Chat, Group, Room, Devices };
constexpr TKind kKinds[] = {TKind::Chat, TKind::Group, TKind::Room, TKind::Devices};

const char *KindName(TKind AKind)
{
    switch (AKind) {
    case TKind::Chat:
        return "chat";
    case TKind::Group:
        return "group";
    case TKind::Room:
        return "room";
    case TKind::Devices:
        return "devices";
    }
    return "";
}

// The request that sends one message of the kind: test02 to test01, to the group or room;
// test01's phone to the own account.
QByteArray MessageOf(TKind AKind, const QString &AMsgId, const QString &AText)
{
    if (AKind == TKind::Group || AKind == TKind::Room) {
        const bool room = AKind == TKind::Room;
        return Request(
            room ? QStringLiteral("RoomChat.SendRoomMessage")
                 : QStringLiteral("GroupChat.SendGroupMessage"),
            {{room ? QStringLiteral("roomid") : QStringLiteral("groupid"), room ? kRoom : kGroup},
             {QStringLiteral("msgid"), AMsgId},
             {QStringLiteral("msglevel"), 0},
             {QStringLiteral("content"), AText},
             {QStringLiteral("fontstring"), QString()}});
    }
    return Request(QStringLiteral("Chat.SendMessage"), {{QStringLiteral("userid"), test01},
                                                        {QStringLiteral("msgid"), AMsgId},
                                                        {QStringLiteral("msgtype"), 0},
                                                        {QStringLiteral("msglevel"), 0},
                                                        {QStringLiteral("content"), AText},
                                                        {QStringLiteral("fontstring"), ""}});
}

// The count the program's lists show of the kind's conversation: a team's row, and the
// message box's row of a person (the own devices' included).
int ListCount(TKind AKind)
{
    if (AKind == TKind::Group) {
        auto guard = GlobalClient->GroupManager()->Guard();
        const TGroup *group = GlobalClient->GroupManager()->FindGroup(kGroup, false);
        return group ? group->UnReadMsgNum() : -1;
    }
    if (AKind == TKind::Room) {
        auto guard = GlobalClient->RoomManager()->Guard();
        const TRoom *room = GlobalClient->RoomManager()->FindRoom(kRoom, false);
        return room ? room->UnReadMsgNum() : -1;
    }
    const qint32 sender = AKind == TKind::Chat ? test02 : test01;
    TMsgBoxManager *box = GlobalClient->MsgBoxManager();
    auto guard = box->Guard();
    return int(std::count_if(box->Items().begin(), box->Items().end(), [&](const auto &AItem) {
        return !AItem->FReaded && AItem->FItemType == mbitChatMsg
               && static_cast<const TMsgBoxItem_ChatMsg &>(*AItem).FSender_UserId == sender;
    }));
}

// The kind's window, opened as from its list, with its first screen written; null when none.
QWidget *OpenWindow(TKind AKind, TRyDcefChatBox *&AView)
{
    QWidget *form = nullptr;
    const auto ready = [&](auto *AForm) {
        form = AForm;
        AView = AForm ? AForm->ChatBox : nullptr;
        return AForm && AForm->PageReady();
    };
    switch (AKind) {
    case TKind::Chat:
        DialogWizard->OpenChatForm(test02, false);
        return Until([&] { return ready(FindChatForm(test02)); }, 30s) ? form : nullptr;
    case TKind::Group:
        DialogWizard->OpenGroupChatForm(kGroup);
        return Until([&] { return ready(FindGroupChatForm(kGroup)); }, 30s) ? form : nullptr;
    case TKind::Room:
        DialogWizard->OpenRoomChatForm(kRoom);
        return Until([&] { return ready(FindRoomChatForm(kRoom)); }, 30s) ? form : nullptr;
    case TKind::Devices:
        DialogWizard->OpenMyDeviceForm();
        return Until([&] { return ready(FindMyDeviceForm()); }, 30s) ? form : nullptr;
    }
    return nullptr;
}

QString Selector(const QString &AMsgId)
{
    return QStringLiteral("[data-msgid=\"%1\"]").arg(AMsgId);
}

// The class of a message's entry in the view: "sender" on the other's side, "receiver" on
// the user's own.
QString SideOf(TRyDcefChatBox *AView, const QString &AMsgId)
{
    return Evaluate(AView, QStringLiteral("(function(){var e=document.querySelector('%1');"
                                          "return e?e.className:'';})()")
                               .arg(Selector(AMsgId)))
        .toString();
}

void Shot(QWidget *AWindow, TRyDcefChatBox *AView, const QString &AName)
{
    QImage image = AWindow->grab().toImage();
    QPainter painter(&image);
    const QImage page = PageFrame(AView);
    if (!page.isNull())
        painter.drawImage(QRect(AView->mapTo(AWindow, QPoint()), AView->size()), page);
    painter.end();
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/order");
    QDir().mkpath(folder);
    EXPECT_TRUE(image.save(QDir(folder).filePath(AName + QStringLiteral(".png"))));
}

// The program as a person starts it: a session, the dialog wizard with every window, the data
// module and the main window, signed in as test01 through the login window. Ending it signs
// out and takes all down; the home (TOLVA_HOME) stays for the next start.
class Program {
public:
    explicit Program(quint16 APort)
    {
        CmdLineHandled = true;
        Client = std::make_unique<TGlobalClient>();
        Client->Timings().ConnectRetryPause = 50ms;
        PointAtServer(*Client, APort);
        Wizard = std::make_unique<TDialogWizard>();
        DialogWizard = Wizard.get();
        RegisterDialogForms(*Wizard);
        RegisterChatForms(*Wizard);
        RegisterConversationForms(*Wizard);
        RegisterShellWindows(*Wizard);
        DataModule = std::make_unique<TdmMain>();
        dmMain = DataModule.get();
        Form = std::make_unique<TfrmMain>();
        SetLoginHandOver(HandOverToMainForm);
    }
    ~Program()
    {
        SetLoginHandOver(nullptr);
        Wizard->CloseAllForms();
        CloseLoginForm();
        Form.reset();
        dmMain = nullptr;
        DataModule.reset();
        DialogWizard = nullptr;
        Wizard.reset();
        Client->Logout();
        Client.reset();
        MainFormRoutines = {};
    }
    bool SignIn()
    {
        TfrmLogin *login = LoginTestKit::Open(false);
        if (!login)
            return false;
        LoginTestKit::TypeAccount(*login, QStringLiteral("test01"));
        LoginTestKit::TypePassword(*login, QStringLiteral("tolva-demo"));
        LoginTestKit::ClickLogin(*login);
        return Until([&] { return Form->isVisible() && Form->HasLoggedin() && !frmLogin; }, 30s);
    }

    std::unique_ptr<TGlobalClient> Client;
    std::unique_ptr<TDialogWizard> Wizard;
    std::unique_ptr<TdmMain> DataModule;
    std::unique_ptr<TfrmMain> Form;
};

class OneOrder : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoginTestKit::LoadLook();
        ASSERT_TRUE(Server.Started());
    }
    void TearDown() override { Running.reset(); }

    // The program starts on the home and signs in.
    void Start()
    {
        Running = std::make_unique<Program>(Server.Port());
        ASSERT_TRUE(Running->SignIn());
    }
    // It ends the way a person ends it; the history stays in the home.
    void Stop() { Running.reset(); }

    // AHowMany messages of each kind, "<road> <kind> <n>" with ids of the same words: the
    // phone's to the own devices first, then it signs out (signed in, it would take the
    // group's and room's messages for test01 too), then test02's.
    void Write(const QString &ARoad, int AFrom, int ATo)
    {
        RawClient phone(Server.Port(), QStringLiteral("test01"));
        ASSERT_TRUE(phone.SignedIn());
        for (int n = AFrom; n <= ATo; ++n)
            phone.Send(MessageOf(TKind::Devices, Id(ARoad, TKind::Devices, n),
                                 Text(ARoad, TKind::Devices, n)));
        ASSERT_TRUE(phone.Sync());
        phone.Disconnect();
        RawClient peer(Server.Port(), QStringLiteral("test02"));
        ASSERT_TRUE(peer.SignedIn());
        for (TKind kind : {TKind::Chat, TKind::Group, TKind::Room}) {
            for (int n = AFrom; n <= ATo; ++n)
                peer.Send(MessageOf(kind, Id(ARoad, kind, n), Text(ARoad, kind, n)));
        }
        ASSERT_TRUE(peer.Sync());
    }
    // The same, while another device of test01 is signed in: it takes every message, and
    // confirms those that come to the user alone, so that only the synchronisation brings
    // them here (as read).
    void WriteReadElsewhere(const QString &ARoad, int AFrom, int ATo)
    {
        RawClient reader(Server.Port(), QStringLiteral("test01"));
        ASSERT_TRUE(reader.SignedIn());
        const int mark = reader.Mark();
        ASSERT_NO_FATAL_FAILURE(Write(ARoad, AFrom, ATo));
        const int expected = int(std::size(kKinds)) * (ATo - AFrom + 1);
        ASSERT_TRUE(Until([&] {
            return reader.Pushes(QStringLiteral("Received"), mark).size() == expected;
        })) << reader.Pushes(QStringLiteral("Received"), mark).join(u'|').toStdString();
        for (const auto &doc : reader.All(QStringLiteral("Server:ReceivedMessage")))
            reader.Send(Request(QStringLiteral("Chat.ReportMessage"),
                                {{QStringLiteral("userid"), doc->GetInt32(u"sender_userid")},
                                 {QStringLiteral("msgid"), doc->GetString(u"msgid")}}));
        ASSERT_TRUE(reader.Sync());
        reader.Disconnect();
    }
    static QString Id(const QString &ARoad, TKind AKind, int AN)
    {
        return QStringLiteral("%1-%2-%3").arg(ARoad, QLatin1String(KindName(AKind))).arg(AN);
    }
    static QString Text(const QString &ARoad, TKind AKind, int AN)
    {
        return QStringLiteral("%1 %2 %3").arg(ARoad, QLatin1String(KindName(AKind))).arg(AN);
    }

    // What the program shows of each conversation: the count of its lists, then its window.
    void Check(const QString &ARoad, int AMessages, bool ANew)
    {
        for (TKind kind : kKinds) {
            SCOPED_TRACE(KindName(kind));
            const int expected = ANew ? AMessages : 0;
            EXPECT_TRUE(Until([&] { return ListCount(kind) == expected; }, 30s))
                << ListCount(kind) << " of " << expected;
            TRyDcefChatBox *view = nullptr;
            QWidget *window = OpenWindow(kind, view);
            ASSERT_NE(window, nullptr);
            // The own devices' window shows what waited for it; what was had elsewhere is in its
            // log alone.
            if (kind == TKind::Devices && !ANew) {
                CheckDeviceLog(ARoad, AMessages, window);
                continue;
            }
            QStringList sent;
            for (int n = 1; n <= AMessages; ++n)
                sent << Text(ARoad, kind, n);
            QStringList shown;
            EXPECT_TRUE(Until([&] {
                shown = PageTexts(view);
                return shown.size() >= AMessages && shown.mid(shown.size() - AMessages) == sent;
            })) << shown.join(u'|').toStdString();
            for (const QString &text : sent)
                EXPECT_EQ(shown.count(text), 1) << text.toStdString();
            // Opened on the first new message, or on the newest when none is new.
            const QString first = Id(ARoad, kind, ANew ? 1 : AMessages);
            EXPECT_TRUE(Until([&] { return !PagePoint(view, Selector(first)).isNull(); }))
                << first.toStdString();
            for (int n = 1; n <= AMessages; ++n)
                EXPECT_EQ(SideOf(view, Id(ARoad, kind, n)), QStringLiteral("sender")) << n;
            Shot(window, view, QStringLiteral("%1-%2").arg(ARoad, KindName(kind)));
            // Looked at, nothing of it is new any more.
            EXPECT_TRUE(Until([&] { return ListCount(kind) == 0; }));
            window->close();
        }
    }
    // The own devices' log: what the phone sent, in order, on its side.
    void CheckDeviceLog(const QString &ARoad, int AMessages, QWidget *AWindow)
    {
        auto *form = static_cast<TfrmMyDevice *>(AWindow);
        form->btnChatLogs->Click();
        QStringList sent;
        for (int n = 1; n <= AMessages; ++n)
            sent << Text(ARoad, TKind::Devices, n);
        QStringList shown;
        EXPECT_TRUE(Until([&] {
            shown = PageTexts(form->ChatBox_ChatLogs);
            return shown.size() >= AMessages && shown.mid(shown.size() - AMessages) == sent;
        })) << shown.join(u'|').toStdString();
        for (int n = 1; n <= AMessages; ++n)
            EXPECT_EQ(Evaluate(form->ChatBox_ChatLogs,
                               QStringLiteral("document.getElementById('%1').className")
                                   .arg(Id(ARoad, TKind::Devices, n).toLower()))
                          .toString(),
                      QStringLiteral("record recv"));
        form->close();
    }

    // The server's state and ports are the test's, so that a restart finds both again.
    QTemporaryDir Folder;
    const TIMHTTPServer::TPortRange Ports = FreeLocalPortBlock();
    TestServer Server{{QStringLiteral("--demo"), QStringLiteral("--multi-session"),
                       QStringLiteral("--test-hooks"), QStringLiteral("--sync-page-messages"),
                       QString::number(kPage), QStringLiteral("--data"),
                       Folder.filePath(QStringLiteral("state.db")), QStringLiteral("--port"),
                       QString::number(Ports.First), QStringLiteral("--subcmd-port"),
                       QString::number(Ports.First + 1), QStringLiteral("--p2p-port"),
                       QString::number(Ports.First + 2), QStringLiteral("--http-port"),
                       QString::number(Ports.First + 3)}};
    FreshHome Home;
    std::unique_ptr<Program> Running;
};

// ---- the roads -------------------------------------------------------------------------------

TEST_F(OneOrder, Live)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Write(QStringLiteral("live"), 1, 3));
    Check(QStringLiteral("live"), 3, true);
}

TEST_F(OneOrder, Offline)
{
    ASSERT_NO_FATAL_FAILURE(Write(QStringLiteral("offline"), 1, 3));
    ASSERT_NO_FATAL_FAILURE(Start());
    Check(QStringLiteral("offline"), 3, true);
}

// Three pages of a catch-up: more than the window shows at once, so it opens on the first.
TEST_F(OneOrder, CatchUpInPages)
{
    ASSERT_NO_FATAL_FAILURE(Write(QStringLiteral("pages"), 1, 3 * kPage - 1));
    ASSERT_NO_FATAL_FAILURE(Start());
    Check(QStringLiteral("pages"), 3 * kPage - 1, true);
}

// Another device of the account took the messages: the synchronisation brings them here as
// read, in their places.
TEST_F(OneOrder, Synchronisation)
{
    ASSERT_NO_FATAL_FAILURE(WriteReadElsewhere(QStringLiteral("sync"), 1, 3));
    ASSERT_NO_FATAL_FAILURE(Start());
    Check(QStringLiteral("sync"), 3, false);
}

// The program killed at a step of a long catch-up, then started again on its home: every
// message is there once, in its place, and new.
class KilledCatchUp : public OneOrder, public ::testing::WithParamInterface<const char *> {};

TEST_P(KilledCatchUp, EveryMessageIsNewInItsPlace)
{
    const QString road = QStringLiteral("kill");
    ASSERT_NO_FATAL_FAILURE(Write(road, 1, 3 * kPage - 1));
    {
        ClientProgram killed(Server.Port(), QStringLiteral("test01"),
                             PortRangeText(FreeLocalPortBlock()),
                             {QStringLiteral("-kill-after"), QLatin1String(GetParam())},
                             QStringLiteral("tolva-demo"), Home.Path());
        ASSERT_TRUE(killed.Started());
        ASSERT_TRUE(killed.WaitForEnd(60s)) << killed.Output().toStdString();
        ASSERT_TRUE(killed.Output().contains(QStringLiteral("killed after")))
            << killed.Output().toStdString();
    }
    ASSERT_NO_FATAL_FAILURE(Start());
    Check(road, 3 * kPage - 1, true);
}

INSTANTIATE_TEST_SUITE_P(Steps, KilledCatchUp,
                         ::testing::Values(
                             // before any group or room message is stored
                             "Server:ReceivedMessage:1",
                             // part way through the room's offline messages
                             "Server:ReceivedRoomMessage:3",
                             // part way through the group's synchronisation
                             "Server:ReceivedSynchronizeGroupMessage:10"),
                         [](const auto &AInfo) { return std::to_string(AInfo.index); });

// The server goes down and comes back while messages wait unread; the program signs in
// again by itself and counts what it held and what came since.
TEST_F(OneOrder, Reconnection)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Write(QStringLiteral("again"), 1, 3));
    for (TKind kind : kKinds)
        ASSERT_TRUE(Until([&] { return ListCount(kind) == 3; })) << KindName(kind);
    TfrmMain *form = Running->Form.get();
    form->tmAutoConnect->SetInterval(3600000);
    Server.Kill();
    ASSERT_TRUE(Until([&] { return form->tmAutoConnect->IsActive(); }));
    ASSERT_TRUE(Server.Restart());
    for (int tick = 0; tick < TAutoConnect::TicksPerAttempt; ++tick)
        form->tmAutoConnect->Tick();
    ASSERT_TRUE(
        Until([&] { return GlobalClient->Logined() && !form->tmAutoConnect->IsActive(); }));
    ASSERT_NO_FATAL_FAILURE(Write(QStringLiteral("again"), 4, 4));
    Check(QStringLiteral("again"), 4, true);
}

// The windows stay open while the program is away and signs in again: another device took
// the first two pages, the rest waited for this one. Its offline messages start where the
// other device left off and come before the synchronisation's older ones, which start from
// the history's newest; each open window reads as the history does all the same, its newest
// in view.
TEST_F(OneOrder, AnOpenWindowReadsAsTheHistoryDoes)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    TRyDcefChatBox *views[std::size(kKinds)] = {};
    QWidget *windows[std::size(kKinds)] = {};
    for (size_t k = 0; k < std::size(kKinds); ++k) {
        windows[k] = OpenWindow(kKinds[k], views[k]);
        ASSERT_NE(windows[k], nullptr) << KindName(kKinds[k]);
    }
    TfrmMain *form = Running->Form.get();
    form->tmAutoConnect->SetInterval(3600000);
    Server.Kill();
    ASSERT_TRUE(Until([&] { return form->tmAutoConnect->IsActive(); }));
    ASSERT_TRUE(Server.Restart());
    const QString road = QStringLiteral("open");
    const int elsewhere = 2 * kPage;
    const int all = 3 * kPage - 1;
    ASSERT_NO_FATAL_FAILURE(WriteReadElsewhere(road, 1, elsewhere));
    ASSERT_NO_FATAL_FAILURE(Write(road, elsewhere + 1, all));
    for (int tick = 0; tick < TAutoConnect::TicksPerAttempt; ++tick)
        form->tmAutoConnect->Tick();
    ASSERT_TRUE(
        Until([&] { return GlobalClient->Logined() && !form->tmAutoConnect->IsActive(); }));
    for (size_t k = 0; k < std::size(kKinds); ++k) {
        const TKind kind = kKinds[k];
        SCOPED_TRACE(KindName(kind));
        QStringList sent;
        for (int n = 1; n <= all; ++n)
            sent << Text(road, kind, n);
        QStringList shown;
        EXPECT_TRUE(Until([&] {
            shown = PageTexts(views[k]);
            return shown == sent;
        })) << shown.join(u'|').toStdString();
        // Brought forward (the windows may share one with tabs), it shows the newest.
        ASSERT_EQ(OpenWindow(kind, views[k]), windows[k]);
        EXPECT_TRUE(
            Until([&] { return !PagePoint(views[k], Selector(Id(road, kind, all))).isNull(); }));
        Shot(windows[k], views[k], QStringLiteral("open-%1").arg(KindName(kind)));
    }
}

// The program ends while messages wait unread and starts again.
TEST_F(OneOrder, Restart)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Write(QStringLiteral("restart"), 1, 3));
    for (TKind kind : kKinds)
        ASSERT_TRUE(Until([&] { return ListCount(kind) == 3; })) << KindName(kind);
    Stop();
    ASSERT_NO_FATAL_FAILURE(Start());
    Check(QStringLiteral("restart"), 3, true);
}

// The own devices' message waiting in the message box is named as the list names them, in the
// popup and in the tray's hint; the phone's messages are on the other side of the window.
TEST_F(OneOrder, TheOwnDevicesAreNamedWhereTheirMessagesWait)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Write(QStringLiteral("named"), 1, 1));
    ASSERT_TRUE(Until([&] { return ListCount(TKind::Devices) == 1; }));
    {
        TMsgBoxManager *box = GlobalClient->MsgBoxManager();
        auto guard = box->Guard();
        const auto own = std::find_if(box->Items().begin(), box->Items().end(), [](auto &I) {
            return I->FItemType == mbitChatMsg
                   && static_cast<TMsgBoxItem_ChatMsg &>(*I).FSender_UserId == test01;
        });
        ASSERT_NE(own, box->Items().end());
        EXPECT_EQ(GetMsgBoxItemCaption(**own), QStringLiteral("我的设备(10001)"));
    }
    Running->Form->OpenMsgBoxPopupForm();
    auto *popup = qobject_cast<TfrmPopupForm_MsgBox *>(Running->Form->MsgBoxPopupForm());
    ASSERT_TRUE(popup);
    QStringList names;
    for (const TMsgBoxItemClass &entry : popup->VisibleEntries())
        if (entry.FMsgBoxItemType == mbitChatMsg)
            names << entry.FName;
    EXPECT_TRUE(names.contains(QStringLiteral("我的设备"))) << names.join(u'|').toStdString();
    popup->close();
}

// A visitor writes, is answered, leaves; comes back and asks twice more while the window opens
// anew: the window shows the first visit above the new questions, each on its side, and its
// view stays on the newest.
TEST_F(OneOrder, AReturningVisitorsQuestionsFollowTheHistory)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    VisitorPage page(Server.ServicePort(QStringLiteral("http")));
    ASSERT_TRUE(page.Begin());
    ASSERT_EQ(page.Send(QStringLiteral("第一个问题")), 200);
    TfrmWebVisitorChat *form = nullptr;
    ASSERT_TRUE(Until(
        [&] {
            form = FindWebVisitorChatForm(page.Id);
            return form && form->PageReady()
                   && PageTexts(form->ChatBox).contains(QStringLiteral("第一个问题"));
        },
        30s));
    form->edtInputBox->setFocus();
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("您好"));
    QApplication::sendEvent(form->edtInputBox, &commit);
    form->btnSend->Click();
    ASSERT_TRUE(Until([&] { return page.Messages().contains(QStringLiteral("staff:您好")); }));
    ASSERT_TRUE(page.Leave());
    CloseWebVisitorChatForm(page.Id);

    ASSERT_TRUE(page.Begin());
    ASSERT_EQ(page.Send(QStringLiteral("第二个问题")), 200);
    ASSERT_EQ(page.Send(QStringLiteral("第三个问题")), 200);
    const QStringList expected{QStringLiteral("第一个问题"), QStringLiteral("您好"),
                               QStringLiteral("第二个问题"), QStringLiteral("第三个问题")};
    QStringList shown;
    ASSERT_TRUE(Until(
        [&] {
            form = FindWebVisitorChatForm(page.Id);
            shown = form && form->PageReady() ? PageTexts(form->ChatBox) : QStringList();
            return shown == expected;
        },
        30s))
        << shown.join(u'|').toStdString();
    const QString sides =
        Evaluate(form->ChatBox, QStringLiteral("Array.from(document.querySelectorAll("
                                               "'.sender,.receiver')).map(function(e){"
                                               "return e.classList.contains('receiver')?'me':"
                                               "'visitor';}).join(',')"))
            .toString();
    EXPECT_EQ(sides, QStringLiteral("visitor,me,visitor,visitor"));
    // The newest is in view.
    EXPECT_TRUE(Until([&] {
        return Evaluate(form->ChatBox,
                        QStringLiteral("(function(){var e=document.querySelectorAll('.sender');"
                                       "var r=e[e.length-1].getBoundingClientRect();"
                                       "return r.bottom<=window.innerHeight+1&&r.top>=0;})()"))
            .toBool();
    }));
    Shot(form, form->ChatBox, QStringLiteral("visitor-return"));
}

} // namespace
