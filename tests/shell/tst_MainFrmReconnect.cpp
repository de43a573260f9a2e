// The main window and open conversation windows across a restart of the stand-in server: what
// a colleague changed in his profile and an administrator in the department tree while the
// connection was down shows once the window has signed in again by itself, the tree keeps
// the departments the person opened, and the session runs on the server's time of now; a
// room gone meanwhile closes its windows with the notice of a live removal; the combined
// window's rows show who is there through it all; a manager's edit in 群组管理 is never lost
// without a word when her rights go or the connection does; the lists the first sign-in
// read (visitors, applications, the address list, join notes) and an open visitor's
// conversation show what came while the connection was down.
#include "MainWindowTest.h"

#include "common/LocalPorts.h"
#include "common/PageScript.h"
#include "common/RawClient.h"
#include "common/TypeText.h"
#include "common/Until.h"
#include "common/VisitorPage.h"

#include "UI/Button.h"
#include "UI/DropDownButton.h"
#include "UI/Edit.h"
#include "UI/Label.h"
#include "UI/PageControl.h"
#include "UI/RichEdit.h"
#include "UI/WhileModal.h"
#include "UI/ZoneModel.h"
#include "UI/ZoneView.h"
#include "chatview/ChatBox.h"
#include "chatview/WebBrowser.h"
#include "chatwindows/ChatFrm.h"
#include "chatwindows/CombinedChatFrm.h"
#include "conversations/ConversationForms.h"
#include "conversations/WebVisitorChatFrm.h"
#include "core/BitDocument.h"
#include "core/Config.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "core/Notices.h"
#include "core/OtherUser.h"
#include "dialogs/ChangeTeamOwnerFrm.h"
#include "dialogs/TeamMngFrm.h"
#include "dialogs/UserProfileFrm.h"
#include "dialogs/ViewAddrLstItemFrm.h"
#include "directory/AddressList.h"
#include "directory/Groups.h"
#include "directory/Rooms.h"
#include "directory/WebApps.h"
#include "directory/WebVisitors.h"
#include "groupchat/GroupChatFrm.h"
#include "groupchat/RoomChatFrm.h"
#include "listviews/ZVS_AddressList.h"
#include "listviews/ZVS_Departs.h"
#include "listviews/ZVS_MyWebApps.h"
#include "listviews/ZVS_WebApps.h"
#include "listviews/ZVS_WebVisitors.h"
#include "messaging/Database.h"
#include "messaging/MsgBox.h"
#include "shell/AutoConnect.h"
#include "shell/HintFrm.h"
#include "shell/LoginErrorFrm.h"
#include "shell/MainFrm.h"
#include "sql/SqlConnection.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace LoginTestKit;

namespace {

constexpr qint32 test02 = 10002;
// test01's own room, "周会讨论组", and group, "研发技术交流群".
constexpr qint32 kRoom = 201;
constexpr qint32 kGroup = 102;

class MainFrmReconnect : public MainWindowTest {
protected:
    void SetUp() override
    {
        LoadLook();
        ASSERT_TRUE(Server.Started());
        StartSession(&Server);
        StartWindows();
        // The toasts, as the program has them.
        RegisterHintForms(*Wizard);
    }

    TRyZoneView *Tree() { return Form->zvDepartments; }
    TZone *Department(qint64 AId)
    {
        return TZVS_Departments::FindDepartZone(Tree()->ActivePage()->Zones(), AId);
    }
    // A click on the department's row, as the person opens or closes it.
    void ClickDepartment(qint64 AId)
    {
        Tree()->grab(); // painting lays the rows out
        TZone *zone = Department(AId);
        ASSERT_TRUE(zone);
        const QPoint point = Tree()->ActivePage()->ClientRect(zone).center();
        QTest::mouseMove(Tree(), point);
        QTest::mouseClick(Tree(), Qt::LeftButton, {}, point);
    }
    // The open departments, and the names of all, by id.
    QMap<qint64, bool> Opened()
    {
        QMap<qint64, bool> opened;
        for (qint64 id = 1; id <= 6; ++id)
            if (TZone *zone = Department(id))
                opened.insert(id, zone->Expanded());
        return opened;
    }
    QString NameOf(qint64 AId)
    {
        TZone *zone = Department(AId);
        return zone ? zone->ZoneName() : QString();
    }

    // The server goes down; the window starts its reconnection timer, whose ticks the test
    // gives itself.
    void ServerDown()
    {
        Form->tmAutoConnect->SetInterval(3600000);
        Server.Kill();
        ASSERT_TRUE(Until([&] { return Form->tmAutoConnect->IsActive(); }));
    }
    // The server's state while it is down, as an administrator changes it.
    SqlConnection State()
    {
        TSqlConnectionParams plain;
        plain.Plain = true;
        return SqlConnection(Folder.filePath(QStringLiteral("state.db")), {}, plain);
    }
    void ServerUp() { ASSERT_TRUE(Server.Restart()); }
    // An administrator hands test01's group to test02 while the server is down; the window
    // signs in again by itself.
    void OwnershipMovesWhileDown()
    {
        ASSERT_NO_FATAL_FAILURE(ServerDown());
        {
            SqlConnection state = State();
            SqlQuery(state, QStringLiteral("UPDATE orggroups SET ownerid = 10002 WHERE id = 102"))
                .Run();
            SqlQuery(state, QStringLiteral("UPDATE orggroupmembers SET ismanager = "
                                           "(userid = 10002) WHERE teamid = 102 AND userid IN "
                                           "(10001, 10002)"))
                .Run();
        }
        ASSERT_NO_FATAL_FAILURE(ServerUp());
        ASSERT_NO_FATAL_FAILURE(SignedInAgain());
    }
    QString GroupNotice()
    {
        auto guard = Session->Client->GroupManager()->Guard();
        const TGroup *group = Session->Client->GroupManager()->FindGroup(kGroup, false);
        return group ? group->Notice() : QString();
    }
    // Fifteen ticks: the window signs in again from the cached reply.
    void SignedInAgain()
    {
        for (int tick = 0; tick < TAutoConnect::TicksPerAttempt; ++tick)
            Form->tmAutoConnect->Tick();
        ASSERT_TRUE(
            Until([&] { return Session->Client->Logined() && !Form->tmAutoConnect->IsActive(); }));
    }
    void Shot(QWidget &AWindow, const QString &AName)
    {
        const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/main");
        QDir().mkpath(folder);
        AWindow.repaint();
        EXPECT_TRUE(AWindow.grab().save(folder + u'/' + AName + QStringLiteral(".png")));
    }

    // The server's state lies in a file of the test and its ports are held by this program,
    // so a restart finds the same organisation where the client looks for it.
    QTemporaryDir Folder;
    const TIMHTTPServer::TPortRange Ports = FreeLocalPortBlock();
    TestServer Server{{QStringLiteral("--demo"), QStringLiteral("--test-hooks"),
                       QStringLiteral("--data"), Folder.filePath(QStringLiteral("state.db")),
                       QStringLiteral("--port"), QString::number(Ports.First),
                       QStringLiteral("--subcmd-port"), QString::number(Ports.First + 1),
                       QStringLiteral("--p2p-port"), QString::number(Ports.First + 2),
                       QStringLiteral("--http-port"), QString::number(Ports.First + 3)}};
};

TEST_F(MainFrmReconnect, AfterAServerRestartTheWindowsShowWhatTheServerSaysNow)
{
    ASSERT_NO_FATAL_FAILURE(SignIn(QStringLiteral("test01")));
    TGlobalClient *client = Session->Client.get();
    Form->pgctrlClient->SetActivePage(Form->tbDepartments);

    // The person opens a department, one of its sub-departments and another department.
    const QMap<qint64, bool> first = Opened();
    ASSERT_EQ(first.size(), 6);
    for (const qint64 id : {2, 3, 5}) {
        ASSERT_FALSE(first[id]) << id;
        ClickDepartment(id);
    }
    const QMap<qint64, bool> opened = Opened();
    for (const qint64 id : {1, 2, 3, 5})
        ASSERT_TRUE(opened[id]) << id;

    Wizard->OpenChatForm(test02, false);
    TfrmChat *chat = FindChatForm(test02);
    ASSERT_TRUE(chat);
    const auto field = [&](int ARow) { return chat->ProfileRows[size_t(ARow)].Edit->text(); };
    // The whole profile comes with the server's answer to the window.
    ASSERT_TRUE(
        Until([&] { return field(TfrmChat::prJobTitle) == QStringLiteral("客户端工程师"); }));
    ASSERT_EQ(chat->Signature(), QStringLiteral("今天也要写出好代码"));

    ASSERT_NO_FATAL_FAILURE(ServerDown());
    // The reply cached at the first sign-in holds that sign-in's server time: here a day old.
    const QString cacheFile = client->CacheAutoLoginFileName();
    ASSERT_TRUE(QFileInfo::exists(cacheFile));
    TBitDocument cached;
    cached.LoadFromFile(cacheFile);
    TBitNode *cachedTime = cached.FindNode(u"ServerInfo\\ServerTime");
    ASSERT_TRUE(cachedTime);
    cachedTime->AsFloat64()->SetValue(cachedTime->ReadFloat64() - 1);
    cached.SaveToFile(cacheFile);

    // The server starts again on its state with changes made meanwhile: test02's job title,
    // phones, e-mail and signature, and a department's name.
    {
        SqlConnection state = State();
        SqlQuery user(state, QStringLiteral("UPDATE users SET jobtitle = ?1, telephone = ?2, "
                                            "mobile = ?3, email = ?4, signature = ?5, "
                                            "modifytime = modifytime + 1 WHERE id = ?6"));
        user.Bind(1, QStringLiteral("客户端组长"))
            .Bind(2, QStringLiteral("010-62009999"))
            .Bind(3, QStringLiteral("13900000002"))
            .Bind(4, QStringLiteral("fang@example.com"))
            .Bind(5, QStringLiteral("新版本上线了"))
            .Bind(6, test02);
        user.Run();
        SqlQuery department(state,
                            QStringLiteral("UPDATE departments SET name = ?1 WHERE id = 3"));
        department.Bind(1, QStringLiteral("客户端一组"));
        department.Run();
    }
    ASSERT_NO_FATAL_FAILURE(ServerUp());
    ASSERT_NO_FATAL_FAILURE(SignedInAgain());

    EXPECT_LT(std::fabs(client->ServerInfo()->GetCurrentServerTime() - Now()), 1.0 / 24);
    EXPECT_TRUE(Until([&] { return NameOf(3) == QStringLiteral("客户端一组"); }))
        << NameOf(3).toStdString();
    EXPECT_EQ(Opened(), opened);
    EXPECT_TRUE(Until([&] { return field(TfrmChat::prJobTitle) == QStringLiteral("客户端组长"); }))
        << field(TfrmChat::prJobTitle).toStdString();
    EXPECT_EQ(field(TfrmChat::prPhone), QStringLiteral("010-62009999"));
    EXPECT_EQ(field(TfrmChat::prMobile), QStringLiteral("13900000002"));
    EXPECT_EQ(field(TfrmChat::prEmail), QStringLiteral("fang@example.com"));
    EXPECT_TRUE(Until([&] { return chat->Signature() == QStringLiteral("新版本上线了"); }))
        << chat->Signature().toStdString();
    EXPECT_EQ(FindChatForm(test02), chat);

    Shot(*Form, QStringLiteral("reconnected-tree"));
    Shot(*chat, QStringLiteral("reconnected-chat"));
}

// Windows that edit a copy of what the server holds compare with what the sign-in after a
// broken connection reads: the server took the person's change (a save whose answer the
// connection lost, here written into its state while it is down) and another field changed
// meanwhile. Signed in again, the untouched box shows the other change, and nothing is taken
// for unsaved: 我的资料 closes without asking whether to save.
TEST_F(MainFrmReconnect, AnEditingWindowComparesWithWhatTheSignInAfterABreakReads)
{
    ASSERT_NO_FATAL_FAILURE(SignIn(QStringLiteral("test01")));
    struct TRow {
        const char *Window;
        std::function<QWidget *()> Open;
        QWidget *Typed;              // the box the person types into
        QWidget *Untouched;          // a box the person leaves alone
        QString Sql;                 // the server's state once it took the change, and the other
        std::function<void()> Close; // as the person closes the window
    };
    const QString typed = QStringLiteral("断线前改的");
    const QString other = QStringLiteral("别处改的");
    const auto text = [](QWidget *ABox) {
        if (auto *line = qobject_cast<QLineEdit *>(ABox))
            return line->text();
        return static_cast<QPlainTextEdit *>(ABox)->toPlainText();
    };
    std::vector<TRow> rows;
    Wizard->OpenUserProfileForm(QString());
    ASSERT_TRUE(frmUserProfile);
    rows.push_back({"我的资料", [] { return frmUserProfile; }, frmUserProfile->edtNickName,
                    frmUserProfile->mmSignature,
                    QStringLiteral("UPDATE users SET nickname = ?1, signature = ?2 "
                                   "WHERE loginname = 'test01'"),
                    [] { QTest::keyClick(frmUserProfile, Qt::Key_Escape); }});
    Wizard->OpenGroupMngForm(kGroup, QStringLiteral("GroupInfo"));
    TfrmTeamMng *mng = FindGroupMngForm(kGroup);
    ASSERT_TRUE(mng);
    rows.push_back({"群组管理", [mng] { return mng; }, mng->edtGroupName, mng->mmNotice,
                    QStringLiteral("UPDATE orggroups SET name = ?1, notice = ?2 WHERE id = 102"),
                    [mng] { QTest::mouseClick(mng->btnOK, Qt::LeftButton); }});
    for (const TRow &row : rows) {
        QWidget *box = row.Typed;
        box->setFocus();
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        TypeText(box, typed);
        ASSERT_EQ(text(box), typed) << row.Window;
    }

    ASSERT_NO_FATAL_FAILURE(ServerDown());
    {
        SqlConnection state = State();
        for (const TRow &row : rows) {
            SqlQuery change(state, row.Sql);
            change.Bind(1, typed).Bind(2, other).Run();
        }
    }
    ASSERT_NO_FATAL_FAILURE(ServerUp());
    ASSERT_NO_FATAL_FAILURE(SignedInAgain());

    for (const TRow &row : rows) {
        SCOPED_TRACE(row.Window);
        EXPECT_TRUE(Until([&] { return text(row.Untouched) == other; }))
            << text(row.Untouched).toStdString();
        EXPECT_EQ(text(row.Typed), typed);
    }
    TToldTexts told;
    for (const TRow &row : rows) {
        SCOPED_TRACE(row.Window);
        QPointer<QWidget> window = row.Open();
        row.Close();
        EXPECT_TRUE(Until([&] { return !window || !window->isVisible(); }));
        EXPECT_TRUE(told.Texts.isEmpty()) << told.Texts.join(u'|').toStdString();
    }
}

// test01's own group and room are dissolved while the connection is down: once the window
// has signed in again by itself, each one's sheet in the combined window and its management
// window are closed, and its toast says the user is out of it, as when it happens live.
TEST_F(MainFrmReconnect, TeamsGoneWhileDisconnectedCloseTheirWindowsWithTheNotice)
{
    ASSERT_NO_FATAL_FAILURE(SignIn(QStringLiteral("test01")));
    TGlobalClient *client = Session->Client.get();
    client->Config()->ChatOptions()->SetShowCombineChatFrm(true);
    Wizard->OpenChatForm(test02, false);
    struct Team {
        const char *Name;
        bool Room;
        qint32 Id;
        const char *Tables[2];
        QString Said;
        QPointer<QWidget> Chat;
        QPointer<QWidget> Manage;
    };
    Team teams[] = {
        {"room",
         true,
         kRoom,
         {"orgroommembers", "orgrooms"},
         QStringLiteral("你已退出了讨论组\"周会讨论组\"。"),
         {},
         {}},
        {"group",
         false,
         kGroup,
         {"orggroupmembers", "orggroups"},
         QStringLiteral("你已退出了群\"研发技术交流群\"。"),
         {},
         {}},
    };
    for (Team &team : teams) {
        if (team.Room) {
            Wizard->OpenRoomChatForm(team.Id);
            Wizard->OpenRoomMngForm(team.Id, QString());
            team.Chat = FindRoomChatForm(team.Id);
            team.Manage = FindRoomMngForm(team.Id);
        } else {
            Wizard->OpenGroupChatForm(team.Id);
            Wizard->OpenGroupMngForm(team.Id, QString());
            team.Chat = FindGroupChatForm(team.Id);
            team.Manage = FindGroupMngForm(team.Id);
        }
        ASSERT_TRUE(team.Chat && team.Manage) << team.Name;
        ASSERT_TRUE(Until([&] { return team.Manage->isVisible(); })) << team.Name;
    }
    TfrmChatPageControl *host = ChatPageControl();
    ASSERT_TRUE(host);
    ASSERT_EQ(host->Rows().size(), 3);

    ASSERT_NO_FATAL_FAILURE(ServerDown());
    {
        SqlConnection state = State();
        for (const Team &team : teams) {
            SqlQuery members(state, QStringLiteral("DELETE FROM %1 WHERE teamid = ?1")
                                        .arg(QLatin1String(team.Tables[0])));
            members.Bind(1, team.Id);
            members.Run();
            SqlQuery record(
                state,
                QStringLiteral("DELETE FROM %1 WHERE id = ?1").arg(QLatin1String(team.Tables[1])));
            record.Bind(1, team.Id);
            record.Run();
        }
    }
    ASSERT_NO_FATAL_FAILURE(ServerUp());
    ASSERT_NO_FATAL_FAILURE(SignedInAgain());

    // The one-to-one conversation stays, in front.
    ASSERT_EQ(ChatPageControl(), host);
    ASSERT_TRUE(Until([&] { return host->Rows().size() == 1; }));
    ASSERT_TRUE(host->ActiveRow());
    EXPECT_EQ(host->ActiveRow()->FUserIdOrGroupId, test02);
    for (const Team &team : teams) {
        SCOPED_TRACE(team.Name);
        EXPECT_TRUE(Until([&] { return !team.Chat && !team.Manage; }));
        if (team.Room)
            EXPECT_FALSE(client->RoomManager()->FindRoom(team.Id, true));
        else
            EXPECT_FALSE(client->GroupManager()->FindGroup(team.Id, true));
        ASSERT_TRUE(Until([&] { return TeamHintForms(team.Room).size() == 1; }));
        TfrmTeamHint *toast = TeamHintForms(team.Room).front();
        EXPECT_EQ(toast->TeamId(), team.Id);
        EXPECT_TRUE(toast->isVisible());
        ASSERT_TRUE(Until([&] { return toast->WebBrowserBox->HasInitWebBrowser(); }));
        EXPECT_TRUE(Until([&] {
            return RunPageScript(toast->WebBrowserBox->WebBrowser()->page(),
                                 QStringLiteral("document.body.innerText"),
                                 std::chrono::seconds(10))
                .toString()
                .contains(team.Said);
        }));
        Shot(*toast, QStringLiteral("reconnected-%1-gone-toast").arg(QLatin1String(team.Name)));
    }
    Shot(*host, QStringLiteral("reconnected-teams-gone-combined"));
}

// test02's room is dissolved by its owner while test02's connection is down: once the window
// has signed in again by itself, the room's window closes and its toast says that the room
// was dissolved, as it says when that happens live, not that test02 left it.
TEST_F(MainFrmReconnect, ARoomDissolvedWhileDisconnectedIsToldAsDissolved)
{
    ASSERT_NO_FATAL_FAILURE(SignIn(QStringLiteral("test02")));
    Wizard->OpenRoomChatForm(kRoom);
    QPointer<QWidget> chat = FindRoomChatForm(kRoom);
    ASSERT_TRUE(chat);
    ASSERT_NO_FATAL_FAILURE(ServerDown());
    ASSERT_NO_FATAL_FAILURE(ServerUp());
    {
        RawClient owner(Server.Port(), QStringLiteral("test01"));
        ASSERT_TRUE(owner.SignedIn());
        ASSERT_EQ(owner.Code(Request(QStringLiteral("Rooms.RemoveRoom"), {{"roomid", kRoom}})), 0);
    }
    ASSERT_NO_FATAL_FAILURE(SignedInAgain());
    EXPECT_TRUE(Until([&] { return !chat; }));
    ASSERT_TRUE(Until([&] { return TeamHintForms(true).size() == 1; }));
    TfrmTeamHint *toast = TeamHintForms(true).front();
    ASSERT_TRUE(Until([&] { return toast->WebBrowserBox->HasInitWebBrowser(); }));
    QString said;
    EXPECT_TRUE(Until([&] {
        said = RunPageScript(toast->WebBrowserBox->WebBrowser()->page(),
                             QStringLiteral("document.body.innerText"), std::chrono::seconds(10))
                   .toString();
        return said.contains(QStringLiteral("讨论组\"周会讨论组\"已被解散。"));
    })) << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("退出")));
    Shot(*toast, QStringLiteral("reconnected-room-dissolved-toast"));
}

// The face of a colleague's row in the combined window, grey while she is away or this side
// is signed out and in colour while both are there, through a restart of the server and the
// window's own sign-in after it, and her leaving and coming back.
TEST_F(MainFrmReconnect, TheCombinedWindowsRowFacesFollowPresenceAcrossAReconnect)
{
    auto colleague = std::make_unique<RawClient>(Server.Port(), QStringLiteral("test02"));
    ASSERT_TRUE(colleague->SignedIn());
    ASSERT_NO_FATAL_FAILURE(SignIn(QStringLiteral("test01")));
    Session->Client->Config()->ChatOptions()->SetShowCombineChatFrm(true);
    Wizard->OpenChatForm(test02, false);
    TfrmChatPageControl *host = ChatPageControl();
    ASSERT_TRUE(host);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
    ASSERT_EQ(host->Rows().size(), 1);
    // The colours of the face's middle as the screen shows it (not as the list would draw it
    // now): a grey face has none.
    const auto lit = [&] {
        QCoreApplication::processEvents();
        const QPoint at = host->zv_left->mapTo(host, QPoint(0, 0));
        const QImage list = host->screen()
                                ->grabWindow(host->winId(), at.x(), at.y(), host->zv_left->width(),
                                             host->zv_left->height())
                                .toImage();
        const qreal r = list.devicePixelRatio();
        int coloured = 0;
        for (int y = 14; y < 38; ++y) {
            for (int x = 16; x < 40; ++x) {
                const QColor c = list.pixelColor(QPoint(x, y) * r);
                coloured += std::max({c.red(), c.green(), c.blue()})
                                - std::min({c.red(), c.green(), c.blue()})
                            > 40;
            }
        }
        return coloured > 20;
    };
    const struct {
        const char *Name;
        std::function<void()> Act;
        bool Lit;
    } steps[] = {
        {"both signed in", [] {}, true},
        {"the server down", [&] { ServerDown(); }, false},
        {"signed in again, she first",
         [&] {
             ServerUp();
             colleague = std::make_unique<RawClient>(Server.Port(), QStringLiteral("test02"));
             ASSERT_TRUE(colleague->SignedIn());
             SignedInAgain();
         },
         true},
        {"she signs out", [&] { colleague.reset(); }, false},
        {"she signs in",
         [&] { colleague = std::make_unique<RawClient>(Server.Port(), QStringLiteral("test02")); },
         true},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.Name);
        ASSERT_NO_FATAL_FAILURE(step.Act());
        EXPECT_TRUE(Until([&] { return lit() == step.Lit; }, std::chrono::seconds(10)));
    }
    Shot(*host, QStringLiteral("reconnected-combined-rows"));
}

// What becomes of a manager's typed edit in 群组管理 when her rights over the group go while
// the window is open, or the connection does: the window follows the rights it finds (read
// only, the edit taken back) and says so, or keeps the edit and says why it was not sent; it
// never closes as if the edit were saved.
class ManagerEdits;

struct TManagerEditRow {
    const char *Name;
    const char *Account;
    // Takes the rights or the connection away, the window open with the edit typed.
    void (*Take)(ManagerEdits &);
    // What the person reads.
    const char *Told;
    // The window keeps the edit, and sends it once signed in again; else it turns read-only.
    bool Kept;
};

void PrintTo(const TManagerEditRow &ARow, std::ostream *AOut)
{
    *AOut << ARow.Name;
}

class ManagerEdits : public MainFrmReconnect,
                     public ::testing::WithParamInterface<TManagerEditRow> {
public:
    // As test01, the owner of the group, on another connection.
    void OwnerTakesTheFlag()
    {
        RawClient owner(Server.Port(), QStringLiteral("test01"));
        ASSERT_TRUE(owner.SignedIn());
        ASSERT_EQ(
            owner.Code(Request(QStringLiteral("Groups.SetGroupManager"),
                               {{"groupid", kGroup}, {"memberid", 10006}, {"ismanager", 0}})),
            0);
        // The person acts once her program has heard of it.
        ASSERT_TRUE(Until([&] {
            auto guard = Session->Client->GroupManager()->Guard();
            const TGroup *group = Session->Client->GroupManager()->FindGroup(kGroup, false);
            return group && group->Me_IsManager() == 0;
        }));
    }
    void GoesOffline() { ASSERT_NO_FATAL_FAILURE(ServerDown()); }
    using MainFrmReconnect::OwnershipMovesWhileDown;
};

TEST_P(ManagerEdits, AnEditIsNeverLostWithoutAWord)
{
    const TManagerEditRow &row = GetParam();
    ASSERT_NO_FATAL_FAILURE(SignIn(QString::fromLatin1(row.Account)));
    const QString notice = GroupNotice();
    const QString typed = QStringLiteral("周五下午三点开会，请准时参加");
    Wizard->OpenGroupMngForm(kGroup, QStringLiteral("GroupInfo"));
    QPointer<TfrmTeamMng> mng = FindGroupMngForm(kGroup);
    ASSERT_TRUE(mng);
    ASSERT_FALSE(mng->mmNotice->isReadOnly());
    mng->mmNotice->setFocus();
    QTest::keyClick(mng->mmNotice, Qt::Key_A, Qt::ControlModifier);
    mng->mmNotice->insertPlainText(typed);

    TToldTexts told;
    row.Take(*this);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(mng);
    const auto toldRow = [&] { return told.Texts.contains(QString::fromUtf8(row.Told)); };
    if (!row.Kept) {
        // The window turns read-only with what the group holds, and says the edit went,
        // before the person acts on it; 确定 then closes it.
        ASSERT_TRUE(Until([&] { return mng->mmNotice->isReadOnly() && toldRow(); }))
            << told.Texts.join(u'|').toStdString();
        EXPECT_EQ(mng->mmNotice->toPlainText(), notice);
        Shot(*mng, QStringLiteral("groupmng-%1").arg(QLatin1String(row.Name)));
        QTest::mouseClick(mng->btnOK, Qt::LeftButton);
        ASSERT_TRUE(Until([&] { return !mng; })) << "确定 closes the read-only window";
        EXPECT_EQ(GroupNotice(), notice);
        Wizard->OpenGroupMngForm(kGroup, QString());
        mng = FindGroupMngForm(kGroup);
        ASSERT_TRUE(mng);
        EXPECT_TRUE(mng->mmNotice->isReadOnly());
        EXPECT_EQ(mng->mmNotice->toPlainText(), notice);
        return;
    }
    // The person presses 确定: the window says why nothing was sent and stays with the edit;
    // signed in again, 确定 saves it.
    Shot(*mng, QStringLiteral("groupmng-%1").arg(QLatin1String(row.Name)));
    QTest::mouseClick(mng->btnOK, Qt::LeftButton);
    ASSERT_TRUE(Until(toldRow)) << told.Texts.join(u'|').toStdString();
    ASSERT_TRUE(mng);
    EXPECT_TRUE(mng->isVisible());
    EXPECT_EQ(mng->mmNotice->toPlainText(), typed);
    ASSERT_NO_FATAL_FAILURE(ServerUp());
    ASSERT_NO_FATAL_FAILURE(SignedInAgain());
    QTest::mouseClick(mng->btnOK, Qt::LeftButton);
    EXPECT_TRUE(Until([&] { return !mng; }));
    EXPECT_TRUE(Until([&] { return GroupNotice() == typed; }));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ManagerEdits,
    ::testing::Values(TManagerEditRow{"flag-taken", "test06",
                                      [](ManagerEdits &T) { T.OwnerTakesTheFlag(); },
                                      "群的管理权限已变更，您未保存的修改已撤销！", false},
                      TManagerEditRow{"offline", "test06",
                                      [](ManagerEdits &T) { T.GoesOffline(); },
                                      "未登录，操作无法完成！请登录后再试。", true},
                      TManagerEditRow{"owner-moved", "test01",
                                      [](ManagerEdits &T) { T.OwnershipMovesWhileDown(); },
                                      "群的管理权限已变更，您未保存的修改已撤销！", false}),
    [](const ::testing::TestParamInfo<TManagerEditRow> &AInfo) {
        return QString::fromLatin1(AInfo.param.Name).replace(u'-', u'_').toStdString();
    });

// The hand-over dialog of an owner whose group an administrator handed to another member
// while the server was down: signed in again, the dialog says so and goes, never offering her
// own name or the new owner's.
TEST_F(MainFrmReconnect, TheHandOverDialogGoesWhenTheGroupWasHandedOverMeanwhile)
{
    ASSERT_NO_FATAL_FAILURE(SignIn(QStringLiteral("test01")));
    Wizard->OpenChangeGroupOwnerForm(kGroup);
    QPointer<TfrmChangeTeamOwner> owner = FindChangeGroupOwnerForm(kGroup);
    ASSERT_TRUE(owner);
    ASSERT_TRUE(Until([&] { return owner->RowIds().contains(10002); }));
    EXPECT_FALSE(owner->RowIds().contains(10001));

    TToldTexts told;
    ASSERT_NO_FATAL_FAILURE(OwnershipMovesWhileDown());
    EXPECT_TRUE(Until([&] { return !owner; }));
    EXPECT_TRUE(Until([&] {
        return told.Texts.contains(QStringLiteral("您当前不是群的拥有者！"));
    })) << told.Texts.join(u'|').toStdString();
    // No longer hers to hand over: the dialog does not open again.
    Wizard->OpenChangeGroupOwnerForm(kGroup);
    EXPECT_FALSE(FindChangeGroupOwnerForm(kGroup));
}

// An address-list entry that an administrator took away while the server was down, still
// open in its window: the change typed there and sent is refused by the server, and the
// person is told so instead of reading nothing.
TEST_F(MainFrmReconnect, AnAddressListChangeTheServerRefusesIsTold)
{
    ASSERT_NO_FATAL_FAILURE(SignIn(QStringLiteral("test02")));
    TAddressListManager *book = Session->Client->AddressListManager();
    qint32 id = 0;
    {
        auto guard = book->Guard();
        const TAddrLstNode_Item *item = book->FindItemByActualName(QStringLiteral("陈经理"), 0);
        ASSERT_TRUE(item);
        id = item->ItemId();
    }
    Wizard->OpenViewAddrLstItemForm(id);
    QPointer<TfrmViewAddrLstItem> view = FindViewAddrLstItemForm(id);
    ASSERT_TRUE(view);

    ASSERT_NO_FATAL_FAILURE(ServerDown());
    {
        SqlConnection state = State();
        SqlQuery gone(state, QStringLiteral("DELETE FROM addritems WHERE itemid = ?1"));
        gone.Bind(1, id);
        gone.Run();
    }
    ASSERT_NO_FATAL_FAILURE(ServerUp());
    ASSERT_NO_FATAL_FAILURE(SignedInAgain());

    TToldTexts told;
    view->SetText(TAddrLstItemForm::afQQ, QStringLiteral("12345"));
    QTest::mouseClick(view->btnOK, Qt::LeftButton);
    EXPECT_TRUE(Until([&] {
        return told.Texts.contains(QStringLiteral("通讯录未能保存：\n该人员已不存在！"));
    })) << told.Texts.join(u'|').toStdString();
}

// The message texts of a conversation view, top to bottom, as the page shows them.
QStringList PageTexts(TRyDcefChatBox *AView)
{
    return RunPageScript(AView->WebBrowser()->page(),
                         QStringLiteral("Array.from(document.querySelectorAll("
                                        "'.content_text, .content_text_plain'))"
                                        ".map(function(e){return e.textContent;})"))
        .toStringList();
}

// The texts of the rows of a list page, its groups opened, that ATextOf names.
QStringList RowTexts(TRyZoneView *AView, int APage, const std::function<QString(TZone *)> &ATextOf)
{
    AView->SetActivePageIndex(APage);
    QStringList texts;
    const std::function<void(TZoneList &)> walk = [&](TZoneList &AList) {
        for (int i = 0; i < AList.Count(); ++i) {
            TZone *zone = AList.Items(i);
            if (const QString text = ATextOf(zone); !text.isEmpty())
                texts << text;
            walk(zone->ChildZones());
        }
    };
    walk(AView->ActivePage()->Zones());
    return texts;
}

// Each list the first sign-in read, what changed on the server while the connection was
// down, and what the window shows once it has signed in again by itself: of the texts a row
// watches, those shown (in the shown order where it matters).
struct TListAfterCut {
    const char *List;
    std::function<QStringList()> Shown;
    QStringList Watched;
    QStringList Expected;
    bool Ordered;
};

TEST_F(MainFrmReconnect, WhatChangedWhileDisconnectedShowsOnceSignedInAgain)
{
    RegisterConversationForms(*Wizard);
    const auto closeVisitors = qScopeGuard([] { CloseAllWebVisitorChatForms(); });
    ASSERT_NO_FATAL_FAILURE(SignIn(QStringLiteral("test02")));
    TGlobalClient *client = Session->Client.get();

    // A visitor asks, test02 answers in the window the visitor list opens.
    const QString q1 = QStringLiteral("你们几点下班？"),
                  a1 = QStringLiteral("六点，请问有什么事？");
    const QString q2 = QStringLiteral("我想退货"), q3 = QStringLiteral("订单号是 2048");
    VisitorPage asking(Server.ServicePort(QStringLiteral("http")));
    ASSERT_TRUE(asking.Begin());
    TfrmWebVisitorChat *form = nullptr;
    ASSERT_TRUE(Until([&] { return (form = FindWebVisitorChatForm(asking.Id)) != nullptr; }));
    ASSERT_TRUE(Until([&] { return form->PageReady(); }, std::chrono::seconds(30)));
    ASSERT_EQ(asking.Send(q1), 200);
    ASSERT_TRUE(Until([&] { return PageTexts(form->ChatBox).contains(q1); }));
    TypeText(form->edtInputBox, a1);
    form->btnSend->Click();
    ASSERT_TRUE(Until([&] { return asking.Messages().contains(QStringLiteral("staff:") + a1); }));
    ASSERT_TRUE(Until([&] { return PageTexts(form->ChatBox).contains(a1); }));

    ASSERT_NO_FATAL_FAILURE(ServerDown());
    {
        SqlConnection state = State();
        for (const char *change :
             {"INSERT INTO webapps(foruserid, appname, category, introduction, appimage, appurl, "
              "method, postdata, popup, clientwebbrowser, webbrowserwidth, webbrowserheight, "
              "shortcut, ordervalue, createtime) VALUES(10002, '出差申请', '个人', '', '', "
              "'https://trips.example.com/', 0, '', 0, 0, 0, 0, 0, 9, 46000)",
              "UPDATE webapps SET appname = '网上报销' WHERE appname = '报销平台'",
              "DELETE FROM webapps WHERE appname = '办公门户'",
              "UPDATE addritems SET actualname = '陈总监' WHERE ownerid = 10002 "
              "AND actualname = '陈经理'"})
            SqlQuery(state, QString::fromUtf8(change)).Run();
    }
    ASSERT_NO_FATAL_FAILURE(ServerUp());
    // Before the window is signed in again: the visitor comes back (the restart ended his
    // visit) and asks twice more, a new visitor comes, and test01 asks to be a contact.
    ASSERT_TRUE(asking.Begin());
    ASSERT_EQ(asking.Send(q2), 200);
    ASSERT_EQ(asking.Send(q3), 200);
    VisitorPage newcomer(Server.ServicePort(QStringLiteral("http")));
    ASSERT_TRUE(newcomer.Begin());
    const QString join = QStringLiteral("我是张伟，加个好友");
    {
        RawClient test01(Server.Port(), QStringLiteral("test01"));
        ASSERT_TRUE(test01.SignedIn());
        ASSERT_EQ(test01.Code(Request(
                      QStringLiteral("Search.SendJoinRequest"),
                      {{QStringLiteral("userid"), test02}, {QStringLiteral("content"), join}})),
                  0);
    }
    ASSERT_NO_FATAL_FAILURE(SignedInAgain());

    const auto appName = [](TZone *AZone) {
        const TWebAppItem *app = TZVS_WebApps::AppOf(AZone);
        return app ? app->AppName() : QString();
    };
    const auto visitorName = [](qint32 AId) { return QStringLiteral("访客%1").arg(AId); };
    const TListAfterCut rows[] = {
        {"visitor window",
         [&] { return PageTexts(form->ChatBox); },
         {q1, a1, q2, q3},
         {q1, a1, q2, q3},
         true},
        {"网页访客",
         [&] {
             Form->pgctrlClient->SetActivePage(Form->tbWebVisitors);
             QStringList shown;
             for (const qint32 id : {asking.Id, newcomer.Id})
                 if (TZVS_WebVisitors::FindVisitorZone(Form->zvWebVisitors->ActivePage()->Zones(),
                                                       id))
                     shown << visitorName(id);
             return shown;
         },
         {visitorName(asking.Id), visitorName(newcomer.Id)},
         {visitorName(asking.Id), visitorName(newcomer.Id)},
         false},
        {"公共应用",
         [&] {
             Form->pgctrlClient->SetActivePage(Form->tbWebApps);
             return RowTexts(Form->zvWebApps, 0, appName);
         },
         {QStringLiteral("办公门户"), QStringLiteral("报销平台"), QStringLiteral("网上报销")},
         {QStringLiteral("网上报销")},
         false},
        {"我的应用",
         [&] {
             Form->pgctrlClient->SetActivePage(Form->tbWebApps);
             return RowTexts(Form->zvWebApps, 1, appName);
         },
         {QStringLiteral("出差申请")},
         {QStringLiteral("出差申请")},
         false},
        {"通讯录",
         [&] {
             Form->pgctrlClient->SetActivePage(Form->tbContacts);
             return RowTexts(Form->zvContacts, 1, [](TZone *AZone) {
                 const TAddrLstNode *node = TZVS_AddressList::NodeOf(AZone);
                 return node && node->NodeType() == alntItem
                            ? static_cast<const TAddrLstNode_Item *>(node)->ActualName()
                            : QString();
             });
         },
         {QStringLiteral("陈经理"), QStringLiteral("陈总监")},
         {QStringLiteral("陈总监")},
         false},
        {"join request",
         [&] {
             TMsgBoxManager *box = client->MsgBoxManager();
             auto guard = box->Guard();
             QStringList shown;
             for (const auto &item : box->Items())
                 if (item->FItemType == mbitJoinRequest)
                     shown << static_cast<const TMsgBoxItem_JoinRequest &>(*item).FContent;
             return shown;
         },
         {join},
         {join},
         false},
    };
    for (const TListAfterCut &row : rows) {
        SCOPED_TRACE(row.List);
        QStringList shown;
        const auto matches = [&] {
            shown.clear();
            for (const QString &text : row.Shown())
                if (row.Watched.contains(text))
                    shown << text;
            QStringList expected = row.Expected;
            if (!row.Ordered) {
                shown.sort();
                expected.sort();
            }
            return shown == expected;
        };
        EXPECT_TRUE(Until(matches)) << shown.join(u'|').toStdString();
    }
    // The window's card counts as the server does.
    EXPECT_EQ(form->lblSendMsgs->Caption(), QStringLiteral("3"));
    EXPECT_FALSE(form->OfflineHintIsShow());
    Shot(*form, QStringLiteral("reconnected-visitor"));
}

} // namespace

// A conversation opened while the connection is down shows its history at once, and keeps it
// once the window has signed in again: the history is the person's own, kept on this machine.
TEST_F(MainFrmReconnect, AConversationOpenedWhileDisconnectedShowsItsHistory)
{
    ASSERT_NO_FATAL_FAILURE(SignIn(QStringLiteral("test01")));
    TDatabaseManager *history = Session->Client->DatabaseManager();
    const QString kept = QStringLiteral("kept-before-the-drop");
    ASSERT_TRUE(history->AddMessage(
        QStringLiteral("{11111111-2222-3333-4444-555555555555}"), mtChatMsg, mlNormal, kept,
        QString(), test02, QStringLiteral("test02"), QStringLiteral("李娜"), 10001,
        QStringLiteral("test01"), QStringLiteral("张伟"), Now(), 0, QString()));
    ASSERT_TRUE(history->AddGroupMessage(
        QStringLiteral("{66666666-2222-3333-4444-555555555555}"), kGroup, mlNormal, kept,
        QString(), test02, QStringLiteral("test02"), QStringLiteral("李娜"), Now(), 0, QString()));
    ASSERT_NO_FATAL_FAILURE(ServerDown());
    ASSERT_FALSE(Session->Client->Logined());

    Wizard->OpenChatForm(test02, false);
    Wizard->OpenGroupChatForm(kGroup);
    TfrmChat *chat = FindChatForm(test02);
    TfrmGroupChat *group = FindGroupChatForm(kGroup);
    ASSERT_TRUE(chat && group);
    const QString shows = QStringLiteral("document.body.innerText.includes('%1')").arg(kept);
    const struct {
        const char *Window;
        QWebEnginePage *Page;
    } pages[] = {{"one-to-one", chat->ChatBox->WebBrowser()->page()},
                 {"group", group->ChatBox->WebBrowser()->page()}};
    for (const auto &page : pages)
        EXPECT_TRUE(WaitForPageCondition(page.Page, shows)) << page.Window << " while down";

    ASSERT_NO_FATAL_FAILURE(ServerUp());
    ASSERT_NO_FATAL_FAILURE(SignedInAgain());
    for (const auto &page : pages)
        EXPECT_TRUE(WaitForPageCondition(page.Page, shows)) << page.Window << " signed in again";
}

// A refusal another attempt cannot change ends the signing in again by itself and is told:
// test01's password changed elsewhere, or the account frozen, while the server was down.
struct TLastingRefusal {
    const char *Change;
    const char *Told;
};
class LastingRefusal : public MainFrmReconnect,
                       public ::testing::WithParamInterface<TLastingRefusal> {};

TEST_P(LastingRefusal, EndsTheReconnectionAndIsTold)
{
    RegisterLoginErrorForm(*Wizard);
    const auto closeError = qScopeGuard([] { CloseLoginErrorForm(); });
    ASSERT_NO_FATAL_FAILURE(SignIn(QStringLiteral("test01")));
    ASSERT_NO_FATAL_FAILURE(ServerDown());
    {
        SqlConnection state = State();
        SqlQuery(state, QString::fromLatin1(GetParam().Change)).Run();
    }
    ASSERT_NO_FATAL_FAILURE(ServerUp());
    for (int tick = 0; tick < TAutoConnect::TicksPerAttempt; ++tick)
        Form->tmAutoConnect->Tick();
    ASSERT_TRUE(Until([] { return frmLoginError && frmLoginError->isVisible(); }));
    EXPECT_TRUE(frmLoginError->Text().contains(QString::fromUtf8(GetParam().Told)))
        << qPrintable(frmLoginError->Text());
    EXPECT_FALSE(Form->tmAutoConnect->IsActive()) << "it would try again for ever";
    EXPECT_FALSE(Session->Client->Logined());
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, LastingRefusal,
    ::testing::Values(TLastingRefusal{"UPDATE users SET passwordhash = X'00' WHERE id = 10001",
                                      "帐号或密码错误！"},
                      TLastingRefusal{"UPDATE users SET frozen = 1 WHERE id = 10001",
                                      "帐号已冻结！"}),
    [](const auto &AInfo) { return AInfo.index == 0 ? "password" : "frozen"; });
