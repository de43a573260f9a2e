// The department tree as the sign-in reply builds it, as the user replies reload one
// department and as the version check removes departments, fed with documents on the bus.
#include "common/FreshHome.h"
#include "common/LoginReply.h"

#include "core/BindingEvents.h"
#include "core/BitDocument.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "core/Nodes.h"
#include "directory/Departments.h"
#include "directory/DirectoryNotices.h"
#include "messaging/Database.h"
#include "platform/DebugOutput.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace ::Nodes;

// Writes one department row of the sign-in reply. Both counts depend on online alone: left at -1,
// the row carries neither, so the tree has no server numbers for that department.
void AddDepartment(TBitNode *list, qint64 id, const QString &name, qint64 parent, int online = -1,
                   int users = -1)
{
    TBitNode *row = Directory(list, "row");
    Int64(row, "$1", id);
    String(row, "$2", name);
    Int64(row, "$3", parent);
    if (online >= 0) {
        Int32(row, "onlinecount", online);
        Int32(row, "childusercount", users);
    }
}

// Adds a complete user row and returns it so that a caller can damage it afterwards. departName is
// written as given and need not match the department that departId names; the long name checks
// rely on such a mismatch.
TBitNode *AddUser(TBitNode *list, qint32 id, qint32 departId, const QString &departName,
                  TLoginStatus status = lsOffline)
{
    TBitNode *row = Directory(list, "row");
    Int32(row, "$1", id);
    // The account name is "test" and the last two digits of the id, padded with a zero: 10002
    // gives "test02".
    String(row, "$2", QStringLiteral("test%1").arg(id % 100, 2, 10, QChar(u'0')));
    Int16(row, "$3", 0);
    String(row, "$4", QStringLiteral("昵称%1").arg(id));
    String(row, "$4.1", QStringLiteral("签名"));
    String(row, "$5", QStringLiteral("姓名%1").arg(id));
    Int16(row, "$6", 2);
    for (const char *phone : {"$6.1", "$6.2", "$6.3", "$6.4", "$6.5", "$6.6", "$6.7", "$6.8"})
        String(row, phone, QStringLiteral("138"));
    Int32(row, "$7", departId);
    String(row, "$8", departName);
    String(row, "$9", QString());
    String(row, "$10", QString());
    UInt8(row, "$11", status);
    UInt8(row, "$11.1", 1);
    Int32(row, "$12", id % 100);
    Float64(row, "$14", 45000.5);
    return row;
}

// Records the two department notices as "<name> <department id>" in the order they arrive. The
// handlers capture this, so the object has to stay where it was built for as long as its
// subscriptions live.
class DepartNotices {
public:
    DepartNotices()
    {
        for (const TNotice<TDepartNode *> *notice :
             {&Notices::OnClearDepartUsers, &Notices::OnReloadDepartUsers}) {
            FEvents.push_back(notice->Subscribe([this, name = notice->Name()](TDepartNode *node) {
                // The entry is stored before the hook runs, so a hook that calls Take() would also
                // get the notice it is handling.
                FEntries << QStringLiteral("%1 %2").arg(name).arg(node->NodeId());
                if (OnNotice)
                    OnNotice(name, node);
            }));
        }
    }
    // Hands over the entries and leaves the list empty, so each call sees just the notices since
    // the previous one.
    QStringList Take() { return std::exchange(FEntries, {}); }
    // Optional hook that runs inside the notice, where the tree can be examined in its state
    // between clearing and reloading.
    std::function<void(const QString &, TDepartNode *)> OnNotice;

private:
    QStringList FEntries;
    // Declared last, so the subscriptions are destroyed before the list and the hook that their
    // handlers use.
    std::vector<std::unique_ptr<TBindingEvent>> FEvents;
};

// Departments A (10) with B (11), D (14), a department of a 64-bit id and E (15) below it,
// and C (12) at the top; X (13) names a parent that does not exist.
class DepartmentsTest : public ::testing::Test {
protected:
    // The order matters: the sink comes first to catch every log line, the user must be signed in
    // before the database path can be taken from it, and the departments and users must be in the
    // reply before InitWhenLoginSuccess reads it.
    void SetUp() override
    {
        FPreviousSink = SetDebugOutputSink([this](const QString &line) { FLog << line; });
        FillLoginReply(FReply);
        TakeLoginReply(Client, FReply);
        Client.DatabaseManager()->SetDBPath(Client.CurrentUser()->GetUserPath());
        ASSERT_TRUE(Client.DatabaseManager()->OpenDatabase());
        TBitNode *departments = Directory(FReply.Root(), "departments");
        // The counts 3 and 9 differ on purpose from what the loaded users give (3 online of 5), so
        // the total shows whether the client's own number replaced the server's.
        AddDepartment(departments, 10, QStringLiteral("A"), 0, 3, 9);
        AddDepartment(departments, 11, QStringLiteral("B"), 10);
        AddDepartment(departments, 12, QStringLiteral("C"), 0, 5, 7);
        AddDepartment(departments, 13, QStringLiteral("X"), 99);
        AddDepartment(departments, 14, QStringLiteral("D"), 10, 2, 4);
        AddDepartment(departments, BigId, QStringLiteral("Big"), 10);
        AddDepartment(departments, 15, QStringLiteral("E"), 10);
        TBitNode *users = Directory(FReply.Root(), "departmentuserids");
        AddUser(users, 10002, 11, QStringLiteral("B"), lsOnline);
        // The department name "C2" differs from "B", the name of department 11, which lengthens
        // this user's long department name.
        AddUser(users, 10003, 11, QStringLiteral("C2"));
        AddUser(users, 10004, 10, QStringLiteral("A"), lsHide);
        AddUser(users, 10005, 11, QStringLiteral("B"), lsBusy);
        // The same user a second time, under E: the tree then holds two nodes for 10005, and
        // updates and counts have to deal with both.
        AddUser(users, 10005, 15, QStringLiteral("E"), lsBusy);
        // Department 99 is not in the reply, so this user has no place in the tree.
        AddUser(users, 10006, 99, QStringLiteral("?"), lsOnline);
        // The sign-in build does not call this: after the first rename the counter stands at 1.
        Departments()->SetOnRebuildView([this] { ++Rebuilds; });
        Departments()->InitWhenLoginSuccess(&FReply);
    }
    void TearDown() override
    {
        // The sink writes to FLog, a member destroyed before Client, so it has to be replaced
        // before the fixture's members go.
        SetDebugOutputSink(FPreviousSink);
        Client.DatabaseManager()->CloseDatabase();
    }

    TDepartmentManager *Departments() { return Client.DepartmentManager(); }
    // Plays a server reply: builds a document of that name, sets its error code, lets fill add the
    // rest and fires it on the bus. The document is a local and the callers check the outcome
    // right after the call, so handling has to finish within FireEvent.
    void Reply(const char *name, const std::function<void(TBitNode *)> &fill, qint32 code = 0)
    {
        TBitDocument doc;
        doc.SetName(QLatin1String(name));
        Int32(doc.Root(), "errorcode", code);
        fill(doc.Root());
        FireEvent(doc.Name(), &doc);
    }
    // The ids of the nodes of a list: departments as "d<id>", users as "u<id>".
    static QStringList Ids(const TDepartNodeList *list)
    {
        QStringList ids;
        for (int i = 0; i < list->Count(); ++i) {
            const TDepartNode *node = list->Items(i);
            ids << (node->IsUser() ? QStringLiteral("u%1").arg(node->UserId())
                                   : QStringLiteral("d%1").arg(node->NodeId()));
        }
        return ids;
    }
    // The department must exist, as the result of the lookup is used without a check.
    QStringList IdsOf(qint64 departId)
    {
        return Ids(Departments()->FindDepartNode(departId)->ChildNodes());
    }
    // Searches everything logged since SetUp; the log is never emptied between steps.
    bool Logged(const char *text) const
    {
        return std::any_of(FLog.begin(), FLog.end(),
                           [text](const QString &line) { return line.contains(text); });
    }

    // 4294967297, whose low 32 bits are 1. An id cut to 32 bits would therefore turn up as
    // department 1.
    static constexpr qint64 BigId = (qint64(1) << 32) + 1;
    // Declared before Client, so it is set up before the client and outlives it.
    FreshHome Home;
    TGlobalClient Client;
    DepartNotices Notice;
    QStringList FLog;
    int Rebuilds = 0;

private:
    TBitDocument FReply;
    DebugOutputSink FPreviousSink;
};

} // namespace

TEST_F(DepartmentsTest, SignInBuildsTheTreeTopDownAndPlacesUsers)
{
    EXPECT_EQ(Ids(Departments()->ChildNodes()), (QStringList{"d10", "d12"}));
    // Child departments come first, in the order of the reply, and the department's own users
    // follow.
    EXPECT_EQ(IdsOf(10),
              (QStringList{"d11", "d14", QStringLiteral("d%1").arg(BigId), "d15", "u10004"}));
    EXPECT_EQ(IdsOf(11), (QStringList{"u10002", "u10003", "u10005"}));
    EXPECT_FALSE(Departments()->FindDepartNode(13));
    EXPECT_FALSE(Departments()->FindDepartUser(QStringLiteral("10006")));
    // Ids keep all 64 bits.
    ASSERT_TRUE(Departments()->FindDepartNode(BigId));
    EXPECT_FALSE(Departments()->FindDepartNode(1));

    // Counts: the client's own where users were loaded, the server's elsewhere.
    const TDepartNode *a = Departments()->FindDepartNode(10);
    // Counts go down the whole subtree: 10004 in A itself, three users in B and one in E make 5,
    // with 10005 counted once for each department.
    EXPECT_EQ(a->ChildUserCount(), 5);
    // 10002 once and the busy 10005 twice make 3; 10003 is offline.
    EXPECT_EQ(a->OnlineCount(), 3); // hidden users do not count
    EXPECT_EQ(Departments()->FindDepartNode(11)->OnlineCount(), 2);
    EXPECT_EQ(Departments()->FindDepartNode(12)->OnlineCount(), 5);
    EXPECT_EQ(Departments()->FindDepartNode(12)->ChildUserCount(), 7);
    EXPECT_EQ(Departments()->FindDepartNode(14)->ChildUserCount(), 4);

    // The lookup takes an account name as well as an id.
    const TDepartNode *user = Departments()->FindDepartUser(QStringLiteral("test02"));
    ASSERT_TRUE(user);
    EXPECT_EQ(user->UserId(), 10002);
    EXPECT_EQ(user->OtherUserType(), outDepartUser);
    EXPECT_EQ(user->Sex(), usWomen);
    EXPECT_EQ(user->Mobile2_Short(), QStringLiteral("138"));
    // The id is not matched by its numeric value: with a leading zero, 10002 is not found.
    EXPECT_FALSE(Departments()->FindDepartUser(QStringLiteral("010002")));

    std::vector<TDepartNode *> below;
    Departments()->GetDepartUserList(10, below);
    EXPECT_EQ(below.size(), 5u);
    below.clear();
    // Id 0 stands for the whole tree. It gives 5 again because C, the other top department, has no
    // users loaded.
    Departments()->GetDepartUserList(0, below);
    EXPECT_EQ(below.size(), 5u);
    below.clear();
    Departments()->GetDepartUserList(77, below);
    EXPECT_TRUE(below.empty());
}

TEST_F(DepartmentsTest, LongNamesAndUpdatesOfEveryCopy)
{
    EXPECT_EQ(Departments()->GetLongDepartName(QStringLiteral("10002")), QStringLiteral("A/B"));
    // The path ends with the user's own department name when that differs from the node's: "A/B"
    // for 10002, whose row says "B", but "A/B/C2" here.
    EXPECT_EQ(Departments()->GetLongDepartName(QStringLiteral("10003")), QStringLiteral("A/B/C2"));
    EXPECT_EQ(Departments()->GetLongDepartName(QStringLiteral("10099")), QString());
    EXPECT_EQ(Departments()->GetLongDepartNameByDepartId(15), QStringLiteral("A/E"));
    EXPECT_EQ(Departments()->GetLongDepartNameByDepartId(99), QString());

    Departments()->UpdateUserSignature(10005, QStringLiteral("新签名"));
    // These plain pointers are used until the end of the test, which works because the updates
    // below change nodes in place and do not rebuild the tree.
    std::vector<TDepartNode *> all;
    Departments()->GetDepartUserList(0, all);
    int updated = 0;
    for (const TDepartNode *node : all)
        updated += node->Signature() == QStringLiteral("新签名") ? 1 : 0;
    // Both nodes of 10005, under B and under E.
    EXPECT_EQ(updated, 2);

    TBitDocument info;
    String(info.Root(), "nickname", QStringLiteral("新昵称"));
    // A negative age has to come through with its sign.
    Int16(info.Root(), "age", -3);
    UInt8(info.Root(), "loginstatus", lsLeave);
    Departments()->UpdateUserInfo(10005, &info);
    for (const TDepartNode *node : all) {
        if (node->UserId() != 10005)
            continue;
        EXPECT_EQ(node->NickName(), QStringLiteral("新昵称"));
        EXPECT_EQ(node->Age(), -3);
        EXPECT_EQ(node->LoginStatus(), lsLeave);
        EXPECT_EQ(node->ActualName(), QStringLiteral("姓名10005")); // absent: unchanged
    }

    // User id 0 addresses everyone. The departments' online counts are then refreshed by a call of
    // their own.
    Departments()->UpdateUserLoginStatus(0, lsOffline, 1);
    Departments()->UpdateOnlineCount();
    for (const TDepartNode *node : all)
        EXPECT_EQ(node->LoginStatus(), lsOffline);
    EXPECT_EQ(Departments()->FindDepartNode(10)->OnlineCount(), 0);
}

TEST_F(DepartmentsTest, AUserReplyReloadsOnlyItsDepartmentBetweenTheNotices)
{
    // Kept to compare addresses later: a reload of department 11 must leave the node objects of
    // other departments alone, not just equal in content.
    const TDepartNode *other = Departments()->FindDepartNode(15)->ChildNodes()->Items(0);
    // Watches the node of 10002 without keeping it alive, so its release can be seen.
    std::weak_ptr<TDepartNode> old =
        Departments()->FindDepartNode(11)->ChildNodes()->Items(0)->weak_from_this();
    // Shares ownership of the node of 10003, as a view does while it shows the user.
    std::shared_ptr<TDepartNode> viewHeld =
        Departments()->FindDepartNode(11)->ChildNodes()->Items(1)->shared_from_this();
    QStringList seen;
    // The clear notice has to come while the old nodes are still in the list, so that views can
    // let go of them; the reload notice comes once the new users are in and counted.
    Notice.OnNotice = [&](const QString &name, TDepartNode *node) {
        if (name == Notices::OnClearDepartUsers.Name())
            seen << QStringLiteral("clear: old alive %1, users %2")
                        .arg(!old.expired())
                        .arg(node->ChildNodes()->Count());
        else
            seen << QStringLiteral("reload: count %1").arg(node->ChildUserCount());
    };
    Reply("Departs.GetDepartUsers[ACK]", [](TBitNode *root) {
        Int32(root, "departid", 11);
        TBitNode *users = Directory(root, "departmentusers");
        AddUser(users, 10002, 11, QStringLiteral("B"));
        AddUser(users, 10007, 11, QStringLiteral("B"), lsOnline);
    });
    EXPECT_EQ(Notice.Take(),
              (QStringList{"Client:OnClearDepartUsers 11", "Client:OnReloadDepartUsers 11"}));
    EXPECT_EQ(seen, (QStringList{"clear: old alive 1, users 3", "reload: count 2"}));
    EXPECT_EQ(IdsOf(11), (QStringList{"u10002", "u10007"}));
    // 10002 is in the new list too, yet gets a new node; nodes are not reused across a reload.
    EXPECT_TRUE(old.expired());
    EXPECT_EQ(viewHeld->UserId(), 10003); // a view's share outlives the reload
    EXPECT_EQ(Departments()->FindDepartNode(15)->ChildNodes()->Items(0), other);
    // One user in A, two now in B and one in E: the parent's total follows the reload.
    EXPECT_EQ(Departments()->FindDepartNode(10)->ChildUserCount(), 4);
    // The users of a reload reply are stored in the database, while 10004, known from the sign-in
    // reply alone, is not there.
    EXPECT_TRUE(Client.DatabaseManager()->DepartUserExists(10007));
    EXPECT_FALSE(Client.DatabaseManager()->DepartUserExists(10004));
}

TEST_F(DepartmentsTest, BadAndFailedUserRepliesChangeNothing)
{
    const QStringList before = IdsOf(11);
    // The first row is complete and the second lacks "$5". Neither may be taken: a reply is
    // applied as a whole or not at all.
    Reply("Departs.GetDepartUsers[ACK]", [](TBitNode *root) {
        Int32(root, "departid", 11);
        TBitNode *users = Directory(root, "departmentusers");
        AddUser(users, 10007, 11, QStringLiteral("B"));
        TBitNode *bad = AddUser(users, 10008, 11, QStringLiteral("B"));
        TBitNode *name = bad->ChildNodes()->FindNode(u"$5");
        // The node is detached from the list first and then deleted here, so the list keeps no
        // pointer to it.
        bad->ChildNodes()->Remove(name);
        delete name;
    });
    Reply("Departs.GetDepartUsers[ACK]", [](TBitNode *root) {
        Int32(root, "departid", 77);
        AddUser(Directory(root, "departmentusers"), 10007, 77, QStringLiteral("?"));
    });
    Reply("Departs.GetDepartUsers[ACK]", [](TBitNode *root) { Int32(root, "departid", 11); });
    // Well formed apart from the error code 5. Were it read, its empty user list would clear
    // department 11.
    Reply(
        "Departs.GetDepartUsers[ACK]",
        [](TBitNode *root) {
            Int32(root, "departid", 11);
            Directory(root, "departmentusers");
        },
        5);
    EXPECT_EQ(IdsOf(11), before);
    EXPECT_EQ(Notice.Take(), QStringList());
    EXPECT_TRUE(Logged("\"$5\" is missing"));
    EXPECT_TRUE(Logged("No department 77"));
    EXPECT_TRUE(Logged("\"departmentusers\" is missing"));
}

TEST_F(DepartmentsTest, ByVersionRepliesRenameAndAddDepartments)
{
    // Without a user list the reply just renames: the users stay and neither notice is sent, but
    // the view is rebuilt once.
    Reply("Departs.GetDepartUsersByVersion[ACK]", [](TBitNode *root) {
        Int32(root, "departid", 11);
        String(root, "departname", QStringLiteral("B2"));
    });
    EXPECT_EQ(Departments()->FindDepartNode(11)->NodeName(), QStringLiteral("B2"));
    EXPECT_EQ(Rebuilds, 1);
    EXPECT_EQ(IdsOf(11), (QStringList{"u10002", "u10003", "u10005"}));
    EXPECT_EQ(Notice.Take(), QStringList());

    // An unknown id with a known parent creates the department below that parent, together with
    // its users.
    Reply("Departs.GetDepartUsersByVersion[ACK]", [](TBitNode *root) {
        Int32(root, "departid", 16);
        String(root, "departname", QStringLiteral("F"));
        Int32(root, "parentdepartid", 12);
        Int32(root, "ChildUserCount", 1);
        AddUser(Directory(root, "departmentusers"), 10009, 16, QStringLiteral("F"), lsOnline);
    });
    EXPECT_EQ(IdsOf(12), QStringList{"d16"});
    EXPECT_EQ(IdsOf(16), QStringList{"u10009"});
    EXPECT_EQ(Departments()->FindDepartNode(16)->ParentNodeId(), 12);
    EXPECT_EQ(Departments()->FindDepartNode(16)->ChildUserCount(), 1);
    EXPECT_EQ(Rebuilds, 2);

    // A new top-level department waits for the next sign-in.
    Reply("Departs.GetDepartUsersByVersion[ACK]", [](TBitNode *root) {
        Int32(root, "departid", 17);
        String(root, "departname", QStringLiteral("G"));
        Int32(root, "parentdepartid", 0);
        Int32(root, "ChildUserCount", 0);
    });
    EXPECT_FALSE(Departments()->FindDepartNode(17));
    EXPECT_TRUE(Logged("The parent 0 of the new department 17"));
    // Covers the added department 16 as well: its users arrive without a clear or reload notice.
    EXPECT_EQ(Notice.Take(), QStringList());
}

TEST_F(DepartmentsTest, TheVersionCheckRunsEveryTenMinutesAndRemovesDepartments)
{
    TDepartVersionCheck check;
    TCurrentUser *me = Client.CurrentUser();
    EXPECT_FALSE(check.CheckDepartVersion());
    const TDateTime now = Client.ServerInfo()->ServerTime();
    // TDateTime counts in days, so 1/1440 is a minute: 9.9 minutes is too early for a check and 11
    // is late enough.
    me->SetlastTime(now - 9.9 / 1440);
    EXPECT_FALSE(check.CheckDepartVersion());
    me->SetlastTime(now - 11.0 / 1440);
    EXPECT_TRUE(check.CheckDepartVersion());
    // A check that runs moves lastTime to the server's present time, within a second here, which
    // is why the next call returns false.
    EXPECT_NEAR(me->lastTime(), now, 1.0 / 86400);
    EXPECT_FALSE(check.CheckDepartVersion());

    std::shared_ptr<TDepartNode> viewHeld =
        Departments()->FindDepartUser(QStringLiteral("10002"))->shared_from_this();
    // A failed reply is not read.
    Reply(
        "Departs.GetLastDepartVersion[ACK]",
        [](TBitNode *root) {
            TBitNode *entry = Directory(root, "depart");
            Int32(entry, "DepartID", 11);
            UInt8(entry, "MODE", 4);
        },
        2);
    EXPECT_TRUE(Departments()->FindDepartNode(11));

    // One reply may carry several "depart" entries. 0x104 is 260, and its low 8 bits give 4, the
    // mode that removes a department; mode 3 leaves department 12 in place.
    Reply("Departs.GetLastDepartVersion[ACK]", [](TBitNode *root) {
        TBitNode *entry = Directory(root, "depart");
        Int32(entry, "DepartID", 11);
        Int32(entry, "MODE", 0x104); // the low 8 bits count
        entry = Directory(root, "depart");
        Int32(entry, "DepartID", 12);
        UInt8(entry, "MODE", 3);
    });
    EXPECT_FALSE(Departments()->FindDepartNode(11));
    EXPECT_TRUE(Departments()->FindDepartNode(12));
    EXPECT_EQ(Rebuilds, 1);
    // No user of the removed department is left in the tree; the other copy of 10005 is.
    EXPECT_FALSE(Departments()->FindDepartUser(QStringLiteral("10002")));
    EXPECT_EQ(Departments()->FindDepartUser(QStringLiteral("10005"))->DepartId(), 15);
    // 10004 in A and the copy of 10005 in E remain.
    EXPECT_EQ(Departments()->FindDepartNode(10)->ChildUserCount(), 2);
    // The removed user's node stays readable for whoever still shares it.
    EXPECT_EQ(viewHeld->ActualName(), QStringLiteral("姓名10002"));
}

TEST_F(DepartmentsTest, SignOutMarksEveryoneOfflineAndKeepsTheTree)
{
    // Put in so that the sign-out has something to clear.
    Departments()->userloss_departids() << "11";
    Departments()->UpdateDataWhenLogout();
    EXPECT_TRUE(Departments()->userloss_departids().isEmpty());
    EXPECT_EQ(Departments()->FindDepartNode(10)->OnlineCount(), 0);
    EXPECT_EQ(IdsOf(11), (QStringList{"u10002", "u10003", "u10005"}));
    EXPECT_EQ(Departments()->FindDepartUser(QStringLiteral("10002"))->ClientType(), 1);

    // A reply without departments leaves an empty tree.
    TBitDocument reply;
    FillLoginReply(reply);
    // Runs on a tree that is still filled from SetUp, so the old departments have to be dropped
    // even when the reply brings none.
    Departments()->InitWhenLoginSuccess(&reply);
    EXPECT_EQ(Departments()->ChildNodes()->Count(), 0);
}
