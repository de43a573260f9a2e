// Contacts and departments end to end: test01 signs in to a real tolva-server with the demo
// organisation, changes its contact list request by request, sees the department tree
// follow the administrators' changes, and a second signed-in user sees the pushes.
#include "common/FreshHome.h"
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
#include "directory/Contacts.h"
#include "directory/Departments.h"
#include "directory/DirectoryNotices.h"
#include "directory/Recents.h"
#include "messaging/Chat.h"
#include "messaging/Database.h"
#include "platform/DebugOutput.h"

#include "common/PointAtServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr qint32 Test01 = 10001;

// Every notice of the contact list and the department tree, in order.
class NoticeLog {
public:
    NoticeLog()
    {
        FRecorder.ListenAll(
            Notices::OnLoginSuccess, Notices::OnAddContact, Notices::OnOtherUserInfoChanged,
            Notices::OnAddContactGroup, Notices::OnChangeContactGroupName,
            Notices::OnChangeContactGroupSetting, Notices::OnChangeContactRemarkName,
            Notices::OnChangeContactSetting, Notices::OnMoveContact, Notices::OnMoveToBlackList,
            Notices::OnRemoveContact, Notices::OnRemoveContactGroup);
        for (const auto *notice : {&Notices::OnClearDepartUsers, &Notices::OnReloadDepartUsers}) {
            FEvents.push_back(notice->Subscribe([this, name = notice->Name()](TDepartNode *node) {
                FEntries << QStringLiteral("%1 %2").arg(name.mid(7)).arg(node->NodeId());
            }));
        }
    }
    const QStringList &Entries() const { return FEntries; }
    bool Has(const QString &entry) const { return FEntries.contains(entry); }
    QStringList Take() { return std::exchange(FEntries, {}); }
    bool WaitFor(const QString &entry)
    {
        return WaitUntil([&] { return FEntries.contains(entry); });
    }

private:
    QStringList FEntries;
    NoticeRecorder FRecorder{[this](const QString &name, qint64 first, qint64 second) {
        FEntries << QStringLiteral("%1 %2 %3").arg(name.mid(7)).arg(first).arg(second);
    }};
    std::vector<std::unique_ptr<TBindingEvent>> FEvents;
};

// A request of the test hooks on a connection of its own.
qint32 AdminRequest(const TestServer &server, const QString &name,
                    const std::function<void(TBitNode *)> &fill)
{
    TTCPClient side;
    ClientProbe probe;
    probe.Attach(side);
    PointAt(side, server.Port());
    if (!side.Connect(5000))
        return -100;
    const auto reply = Exchange(side, probe, MakeDocument(name, fill), name + "[ACK]");
    side.Disconnect();
    return reply ? reply->GetInt32(u"errorcode", -99) : -98;
}

class DirectoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FPreviousSink = SetDebugOutputSink([this](const QString &line) { FLog << line; });
        ASSERT_TRUE(Server.Started());
        PointAtServer(Client, Server.Port());
        ASSERT_TRUE(SignIn());
    }
    void TearDown() override
    {
        Client.Logout();
        SetDebugOutputSink(FPreviousSink);
    }

    bool SignIn()
    {
        const int before = int(Notices.Entries().count("OnLoginSuccess 0 0"));
        Client.LoginParams()->SetLoginName(QStringLiteral("test01"));
        Client.LoginParams()->SetPassword(QStringLiteral("tolva-demo"));
        Client.LoginParams()->SetFetchUserData(true);
        Client.Login();
        return WaitUntil([&] { return Notices.Entries().count("OnLoginSuccess 0 0") > before; })
               && Client.Logined();
    }
    TContactManager *Contacts() { return Client.ContactManager(); }
    TDepartmentManager *Departments() { return Client.DepartmentManager(); }
    QList<qint32> IdsOf(qint32 groupId)
    {
        QList<qint32> ids;
        TContactGroup *group = Contacts()->GetContactGroup(groupId, true);
        for (int i = 0; group && i < group->ContactList()->Count(); ++i)
            ids << group->ContactList()->Items(i)->UserId();
        return ids;
    }
    QList<qint32> GroupIds()
    {
        QList<qint32> ids;
        for (int i = 0; i < Contacts()->Groups()->Count(); ++i)
            ids << Contacts()->Groups()->Items(i)->ContactGroupId();
        return ids;
    }
    QStringList UsersOf(qint64 departId)
    {
        QStringList names;
        const TDepartNode *department = Departments()->FindDepartNode(departId);
        for (int i = 0; department && i < department->ChildNodes()->Count(); ++i) {
            if (department->ChildNodes()->Items(i)->IsUser())
                names << department->ChildNodes()->Items(i)->UserName();
        }
        return names;
    }
    bool Logged(const QString &text) const
    {
        return std::any_of(FLog.begin(), FLog.end(),
                           [&text](const QString &line) { return line.contains(text); });
    }

    FreshHome Home;
    TestServer Server{{"--demo", "--test-hooks"}};
    TGlobalClient Client;
    NoticeLog Notices;
    QStringList FLog;

private:
    DebugOutputSink FPreviousSink;
};

} // namespace

TEST_F(DirectoryTest, SignInHoldsTheTreeAndTheOwnContacts)
{
    // Departments: the demo company with its two levels below, every user in place.
    ASSERT_EQ(Departments()->ChildNodes()->Count(), 1);
    EXPECT_EQ(Departments()->ChildNodes()->Items(0)->NodeName(),
              QStringLiteral("示例科技有限公司"));
    EXPECT_EQ(Departments()->GetLongDepartNameByDepartId(3),
              QStringLiteral("示例科技有限公司/研发中心/客户端组"));
    EXPECT_EQ(UsersOf(3), (QStringList{"test02", "test03", "test04", "test05", "test21"}));
    std::vector<TDepartNode *> everyone;
    Departments()->GetDepartUserList(0, everyone);
    EXPECT_EQ(everyone.size(), 25u);
    EXPECT_EQ(Departments()->FindDepartNode(1)->ChildUserCount(), 25);
    // Only test01 is online; the tree counts it.
    EXPECT_EQ(Departments()->FindDepartNode(1)->OnlineCount(), 1);
    EXPECT_EQ(Departments()->GetLongDepartName(QStringLiteral("test02")),
              QStringLiteral("示例科技有限公司/研发中心/客户端组"));

    // Contacts: my devices first, then the server's groups in order (my contacts first, the
    // strangers and the blacklist last); the own row skipped.
    EXPECT_EQ(GroupIds(), (QList<qint32>{99999, 0, 3, 1, 2}));
    EXPECT_EQ(IdsOf(0), (QList<qint32>{10002, 10006, 10019}));
    EXPECT_EQ(IdsOf(3), (QList<qint32>{10003, 10007}));
    TContact *own = Contacts()->FindContact(QStringLiteral("10001"), true);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->ContactGroup()->ContactGroupId(), 99999);
    EXPECT_EQ(Contacts()->FindContact(QStringLiteral("test19"), true)->RemarkName(),
              QStringLiteral("林总"));
    EXPECT_EQ(Contacts()->GetLongContractName(QStringLiteral("test03")),
              QStringLiteral("联系人/项目伙伴"));
}

TEST_F(DirectoryTest, EachContactRequestChangesServerAndModelInTheNoticesOrder)
{
    RawClient yang(Server.Port(), QStringLiteral("test06")); // whom test01 will block
    ASSERT_TRUE(yang.SignedIn());
    Notices.Take();

    // A name longer than is kept is not sent but refused here; one of the length kept arrives
    // whole.
    TRequest tooLong = Contacts()->AddContactGroup(
        QStringLiteral("  一二三四五六七八九十一二三四五六七八九十多  "));
    tooLong.Background();
    ASSERT_TRUE(tooLong.Resolved());
    EXPECT_EQ(tooLong.Result().Outcome, TRequestOutcome::Refused);
    Contacts()
        ->AddContactGroup(QStringLiteral("  一二三四五六七八九十一二三四五六七八九十  "))
        .Background();
    ASSERT_TRUE(Notices.WaitFor("OnAddContactGroup 4 0"));
    EXPECT_EQ(Contacts()->GetContactGroup(4, true)->ContactGroupName(),
              QStringLiteral("一二三四五六七八九十一二三四五六七八九十"));
    Contacts()->ChangeContactGroupName(4, QStringLiteral(" 设计 ")).Background();
    // test04 lets anyone add him; test05 nobody; test08 asks a question first.
    Contacts()->AddContact(4, 10004, QStringLiteral("小刘")).Background();
    Contacts()->AddContact(0, 10005, QString()).Background();
    Contacts()->AddContact(0, 10008, QString()).Background();
    // Strangers need nobody's consent.
    Contacts()->AddContact(1, 10005, QString()).Background();
    ASSERT_TRUE(Notices.WaitFor("OnAddContact 1 10005"));
    Contacts()->ChangeContactGroupSetting(4, 0, 0, 1, 1).Background();
    ASSERT_TRUE(Notices.WaitFor("OnChangeContactSetting 10004 0"));
    Contacts()->ChangeContactRemarkName(10004, QStringLiteral("刘设计")).Background();
    Contacts()->MoveContact(10004, 0).Background();
    Contacts()->MoveToBlackList(10006).Background();
    Contacts()->RemoveContact(10002, false).Background();
    Contacts()->RemoveContactGroup(3).Background();
    ASSERT_TRUE(Notices.WaitFor("OnRemoveContactGroup 3 0"));

    EXPECT_EQ(Notices.Take(),
              (QStringList{"OnAddContactGroup 4 0", "OnChangeContactGroupName 4 0",
                           "OnAddContact 4 10004", "OnAddContact 1 10005",
                           "OnChangeContactGroupSetting 4 0", "OnChangeContactSetting 10004 0",
                           "OnChangeContactRemarkName 10004 0", "OnMoveContact 10004 0",
                           "OnMoveToBlackList 10006 0", "OnRemoveContact 10002 0",
                           "OnRemoveContactGroup 3 0"}));

    // The client's model.
    const QList<qint32> expectedGroups{99999, 0, 1, 2, 4};
    const QList<qint32> mine{10019, 10004, 10003, 10007};
    EXPECT_EQ(GroupIds(), expectedGroups);
    EXPECT_EQ(IdsOf(0), mine);
    EXPECT_EQ(IdsOf(1), QList<qint32>{10005});
    EXPECT_EQ(IdsOf(2), QList<qint32>{10006});
    EXPECT_EQ(IdsOf(4), QList<qint32>());
    TContact *liu = Contacts()->FindContact(QStringLiteral("10004"), true);
    EXPECT_EQ(liu->RemarkName(), QStringLiteral("刘设计"));
    EXPECT_EQ(liu->NoMessage(), 1);
    EXPECT_EQ(Contacts()->GetContactGroup(4, true)->ContactGroupName(), QStringLiteral("设计"));

    // The blocked user was told, by the blocker's id.
    const auto push = yang.WaitFor(QStringLiteral("Server:MoveToBlackList"), 0);
    ASSERT_TRUE(push);
    EXPECT_EQ(push->GetInt32(u"userid"), Test01);
    // His forged removal from test01's list only touches his own.
    const QByteArray forged =
        Request("Contacts.RemoveContact",
                {{"contactid", 10019}, {"userid", Test01}, {"removeotherside", 0}});
    EXPECT_EQ(yang.Code(forged), 21); // no such contact of his

    // The removed contact's recent item goes too, once the server confirms it.
    EXPECT_TRUE(WaitUntil(
        [&] { return !Client.RecentItemManager()->FindItem(1, QStringLiteral("10002"), true); }));
    // A user met unknown becomes a stranger at once; the server's answer updates it in place.
    Contacts()->StrangerNeeded(10020, QStringLiteral("test20"), QString(), QString(), true);
    EXPECT_EQ(IdsOf(1), (QList<qint32>{10020, 10005}));
    ASSERT_TRUE(Notices.WaitFor("OnOtherUserInfoChanged 10020 0"));
    EXPECT_EQ(Notices.Take(),
              (QStringList{"OnAddContact 1 10020", "OnOtherUserInfoChanged 10020 0"}));
    EXPECT_EQ(Contacts()->FindContact(QStringLiteral("10020"), true)->ActualName(),
              QStringLiteral("罗霞"));

    // The server kept every change: a new sign-in builds the same list, the new group now
    // before the strangers and the blacklist, where the reply lists the user's own groups.
    Client.Logout();
    ASSERT_TRUE(SignIn());
    EXPECT_EQ(GroupIds(), (QList<qint32>{99999, 0, 4, 1, 2}));
    EXPECT_EQ(IdsOf(0), mine);
    EXPECT_EQ(IdsOf(1), (QList<qint32>{10005, 10020}));
    EXPECT_EQ(IdsOf(2), QList<qint32>{10006});
    liu = Contacts()->FindContact(QStringLiteral("10004"), true);
    EXPECT_EQ(liu->RemarkName(), QStringLiteral("刘设计"));
    EXPECT_EQ(liu->NoMessage(), 1);
    EXPECT_EQ(Contacts()->GetContactGroup(4, true)->RemindMeWhenLogin(), 1);
}

// A sign-in leaves the recent conversations' times as the server kept them: the newest one
// does not read "刚刚" after every sign-in when nothing happened in it.
TEST_F(DirectoryTest, ASignInLeavesTheRecentTimesAsTheyWere)
{
    TChatManager *chat = Client.ChatManager();
    TRecentItemManager *recents = Client.RecentItemManager();
    const auto timeOf = [&](quint8 AKind, const char *AId) {
        auto guard = recents->Guard();
        const TRecentItem *item = recents->FindItem(AKind, QString::fromLatin1(AId), false);
        return item ? item->CreateTime() : 0.0;
    };
    // The conversation moves when something happens in it.
    const TDateTime before = timeOf(1, "10002");
    ASSERT_EQ(chat->SendMessage(10002, chat->GetNewMsgId(), mtChatMsg, mlNormal,
                                QStringLiteral("早上好"), QString(), QString(),
                                Client.ServerInfo()->GetCurrentServerTime()),
              TSendResult::Sent);
    ASSERT_TRUE(WaitUntil([&] { return timeOf(1, "10002") != before; }));
    const TDateTime sent = timeOf(1, "10002");
    for (int round = 0; round < 2; ++round) {
        Client.Logout();
        ASSERT_TRUE(SignIn());
        // The room's, then the group's entry put on top: its answer comes after any the
        // sign-in itself asked for.
        const quint8 kind = round == 0 ? 3 : 2;
        const char *team = round == 0 ? "201" : "102";
        const TDateTime other = timeOf(kind, team);
        if (kind == 3)
            recents->AddRoom(201);
        else
            recents->AddGroup(102);
        ASSERT_TRUE(WaitUntil([&] { return timeOf(kind, team) != other; })) << round;
        EXPECT_EQ(timeOf(1, "10002"), sent) << "sign-in " << round;
    }
}

TEST_F(DirectoryTest, AReloadRefreshesOnlyItsDepartment)
{
    const TDepartNode *kept = Departments()->FindDepartUser(QStringLiteral("test10"));
    const TDepartNode *replaced = Departments()->FindDepartUser(QStringLiteral("test02"));
    Notices.Take();
    Departments()->GetDepartUsers(3);
    ASSERT_TRUE(Notices.WaitFor("OnReloadDepartUsers 3"));
    EXPECT_EQ(Notices.Take(), (QStringList{"OnClearDepartUsers 3", "OnReloadDepartUsers 3"}));
    EXPECT_EQ(UsersOf(3), (QStringList{"test02", "test03", "test04", "test05", "test21"}));
    EXPECT_NE(Departments()->FindDepartUser(QStringLiteral("test02")), replaced);
    EXPECT_EQ(Departments()->FindDepartUser(QStringLiteral("test10")), kept);
    // The reloaded users are cached locally.
    EXPECT_TRUE(Client.DatabaseManager()->DepartUserExists(10002));
    EXPECT_FALSE(Client.DatabaseManager()->DepartUserExists(10010));
}

TEST_F(DirectoryTest, TheVersionCheckFollowsTheAdministratorsChanges)
{
    TDepartVersionCheck check;
    int rebuilds = 0;
    Departments()->SetOnRebuildView([&rebuilds] { ++rebuilds; });
    std::shared_ptr<TDepartNode> viewHeld =
        Departments()->FindDepartUser(QStringLiteral("test06"))->shared_from_this();

    // Department 4 goes (its users join 2), 3 is renamed, 7 is new under 2.
    const auto id = [](qint64 value) {
        return [value](TBitNode *root) {
            TBitDocument::CreateNode<TBitNode_Int64>(root, "departid")->SetValue(value);
        };
    };
    ASSERT_EQ(AdminRequest(Server, "Test.RemoveDepartment", id(4)), 0);
    ASSERT_EQ(AdminRequest(Server, "Test.RenameDepartment",
                           [&](TBitNode *root) {
                               id(3)(root);
                               TBitDocument::CreateNode<TBitNode_String>(root, "departname")
                                   ->SetValue(QStringLiteral("客户端研发组"));
                           }),
              0);
    ASSERT_EQ(
        AdminRequest(
            Server, "Test.AddDepartment",
            [&](TBitNode *root) {
                id(7)(root);
                TBitDocument::CreateNode<TBitNode_String>(root, "departname")
                    ->SetValue(QStringLiteral("测试组"));
                TBitDocument::CreateNode<TBitNode_Int64>(root, "parentdepartid")->SetValue(2);
            }),
        0);

    // Within ten minutes of the sign-in nothing is asked.
    EXPECT_FALSE(check.CheckDepartVersion());
    Client.CurrentUser()->SetlastTime(Client.CurrentUser()->lastTime() - 11.0 / 1440);
    // A check the server fails leaves the time it asked from, so that the next tick asks
    // again: the changes are not skipped.
    const TDateTime asked = Client.CurrentUser()->lastTime();
    ASSERT_EQ(AdminRequest(Server, "Test.FailRequests",
                           [](TBitNode *root) {
                               TBitDocument::CreateNode<TBitNode_String>(root, "name")
                                   ->SetValue(QStringLiteral("Departs.GetLastDepartVersion"));
                               TBitDocument::CreateNode<TBitNode_Int32>(root, "count")
                                   ->SetValue(1);
                           }),
              0);
    ASSERT_TRUE(check.CheckDepartVersion());
    EXPECT_TRUE(WaitUntil([&] { return Client.CurrentUser()->lastTime() == asked; }));
    Notices.Take();
    ASSERT_TRUE(check.CheckDepartVersion());
    ASSERT_TRUE(WaitUntil([&] {
        return Notices.Has("OnReloadDepartUsers 2") && Notices.Has("OnReloadDepartUsers 3")
               && Departments()->FindDepartNode(7) && !Departments()->FindDepartNode(4);
    }));

    EXPECT_EQ(Departments()->FindDepartNode(3)->NodeName(), QStringLiteral("客户端研发组"));
    EXPECT_EQ(Departments()->FindDepartNode(7)->ParentNodeId(), 2);
    EXPECT_GE(rebuilds, 3); // the removal, the rename, the new department
    const QStringList movedIn{"test06", "test07", "test08", "test09", "test22"};
    for (const QString &name : movedIn)
        EXPECT_TRUE(UsersOf(2).contains(name)) << name.toStdString();
    // No user is left in or for the removed department.
    std::vector<TDepartNode *> everyone;
    Departments()->GetDepartUserList(0, everyone);
    EXPECT_EQ(everyone.size(), 25u);
    for (const TDepartNode *user : everyone)
        EXPECT_NE(user->DepartId(), 4) << user->UserName().toStdString();
    EXPECT_EQ(Departments()->FindDepartUser(QStringLiteral("test06"))->DepartId(), 2);
    // The node a view held is intact though the tree let it go.
    EXPECT_NE(Departments()->FindDepartUser(QStringLiteral("test06")), viewHeld.get());
    EXPECT_EQ(viewHeld->UserName(), QStringLiteral("test06"));
    EXPECT_EQ(Departments()->FindDepartNode(2)->ChildUserCount(), 12);
    EXPECT_TRUE(Client.DatabaseManager()->DepartUserExists(10006));
}

TEST_F(DirectoryTest, BadRepliesLeaveTheModelsAndAreLogged)
{
    // The server sends back what the test hands it, on the session's own connection.
    const auto pushBack = [&](const QByteArray &document) {
        TBitDocument request;
        request.SetName(QStringLiteral("Test.PushDocument"));
        TBitDocument::CreateNode<TBitNode_Binary>(request.Root(), QStringLiteral("document"))
            ->SetMemory(document);
        Client.SendMainCmdData(request).Background();
    };
    const auto int32 = [](TBitNode *root, const char *name, qint32 value) {
        TBitDocument::CreateNode<TBitNode_Int32>(root, name)->SetValue(value);
    };
    pushBack(MakeDocument("Contacts.MoveContact[ACK]", [&](TBitNode *root) {
        int32(root, "errorcode", 0);
        int32(root, "contactid", 10002);
        int32(root, "contactgroupid", 77);
    }));
    pushBack(MakeDocument("Contacts.ChangeContactRemarkName[ACK]", [&](TBitNode *root) {
        int32(root, "errorcode", 0);
        int32(root, "contactid", 10002);
    }));
    pushBack(MakeDocument("Departs.GetDepartUsers[ACK]", [&](TBitNode *root) {
        int32(root, "errorcode", 0);
        int32(root, "departid", 3);
    }));
    ASSERT_TRUE(WaitUntil([&] {
        return Logged("TNotifyFromServer.OnMoveContactAckExecute")
               && Logged("TNotifyFromServer.OnChangeContactRemarkNameAckExecute")
               && Logged("TDepartmentManager.OnGetDepartUsersAckExecute");
    }));
    EXPECT_TRUE(Logged("No contact group 77"));
    EXPECT_TRUE(Logged("\"remarkname\" is missing"));
    EXPECT_TRUE(Logged("\"departmentusers\" is missing"));
    EXPECT_EQ(IdsOf(0), (QList<qint32>{10002, 10006, 10019}));
    EXPECT_EQ(Contacts()->FindContact(QStringLiteral("10002"), true)->RemarkName(), QString());
    EXPECT_EQ(UsersOf(3).size(), 5);
    EXPECT_FALSE(Notices.Has("OnMoveContact 10002 77"));
    EXPECT_FALSE(Notices.Has("OnClearDepartUsers 3"));
}
