// The quick lookup over a small directory: ids, spelling initials in any case, names of each
// kind, the order of the kinds and a person listed once however often the directory holds it.
#include "directory/Contacts.h"
#include "directory/Departments.h"
#include "directory/DirectoryLookup.h"
#include "directory/Groups.h"
#include "directory/Rooms.h"

#include <gtest/gtest.h>

namespace {

std::shared_ptr<TDepartNode> Department(qint64 AId, const QString &AName)
{
    auto node = std::make_shared<TDepartNode>();
    node->SetNodeId(AId);
    node->SetNodeName(AName);
    return node;
}

template <typename T>
std::shared_ptr<T> User(qint32 AId, const QString &AActualName, const QString &ANickName = {})
{
    auto user = std::make_shared<T>();
    user->SetUserId(AId);
    user->SetActualName(AActualName);
    user->SetNickName(ANickName);
    user->SetUserName(QStringLiteral("test%1").arg(AId % 100, 2, 10, QChar(u'0')));
    if constexpr (std::is_same_v<T, TDepartNode>)
        user->SetNodeType(DepartNodeUser);
    return user;
}

// 公司 / 研发部 { 张三 10001, 李四 10002 }, 王五 10003 at the root department; contacts 李四
// (also a department user) and 赵六 (remark 老赵) in two contact groups; each user's account
// is "test" and the last two digits of the id; groups 研发群 21000
// and "Alpha" 30001; the room 周会 40001.
class DirectoryLookupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto root = Department(1, QStringLiteral("公司"));
        auto rd = Department(2, QStringLiteral("研发部"));
        rd->ChildNodes()->Add(
            User<TDepartNode>(10001, QStringLiteral("张三"), QStringLiteral("小张")));
        rd->ChildNodes()->Add(User<TDepartNode>(10002, QStringLiteral("李四")));
        root->ChildNodes()->Add(rd);
        root->ChildNodes()->Add(User<TDepartNode>(10003, QStringLiteral("王五")));
        Departs.ChildNodes()->Add(root);

        auto zhao = User<TContact>(20001, QStringLiteral("赵六"));
        zhao->SetRemarkName(QStringLiteral("老赵"));
        for (int i = 0; i < 2; ++i) {
            auto group = std::make_shared<TContactGroup>();
            group->ContactList()->Add(User<TContact>(10002, QStringLiteral("李四")));
            group->ContactList()->Add(zhao);
            Contacts.Groups()->Add(group);
        }
        for (auto [id, name] : {std::pair{21000, "研发群"}, std::pair{30001, "Alpha"}}) {
            auto group = std::make_shared<TGroup>();
            group->SetGroupId(id);
            group->SetGroupName(QString::fromUtf8(name));
            Groups.Groups()->Add(group);
        }
        auto room = std::make_shared<TRoom>();
        room->SetRoomId(40001);
        room->SetRoomName(QStringLiteral("周会"));
        Rooms.Rooms()->Add(room);
    }

    // "kind:id" of every match, kinds in the popups' order.
    QStringList Find(const QString &AText, bool ADepartments = false)
    {
        const TDirectoryLookupResult result =
            LookupDirectory(AText, {&Departs, &Contacts, &Groups, &Rooms}, ADepartments);
        QStringList found;
        for (const auto &user : result.DepartUsers)
            found << QStringLiteral("user:%1").arg(user->UserId());
        for (const auto &contact : result.Contacts)
            found << QStringLiteral("contact:%1").arg(contact->UserId());
        for (const auto &group : result.Groups)
            found << QStringLiteral("group:%1").arg(group->GroupId());
        for (const auto &room : result.Rooms)
            found << QStringLiteral("room:%1").arg(room->RoomId());
        for (const auto &department : result.Departments)
            found << QStringLiteral("department:%1").arg(department->NodeId());
        EXPECT_EQ(result.IsEmpty(), found.isEmpty());
        return found;
    }

    TDepartmentManager Departs;
    TContactManager Contacts;
    TGroupManager Groups;
    TRoomManager Rooms;
};

TEST_F(DirectoryLookupTest, FindsByIdInitialsAndNamesInTheKindsOrder)
{
    const struct {
        const char *Text;
        QStringList Expected;
    } cases[] = {
        // Digits: a substring of the decimal id, users before groups.
        {"1000", {"user:10001", "user:10002", "user:10003", "group:21000"}},
        {"0001", {"user:10001", "contact:20001", "group:30001", "room:40001"}},
        // Spelling initials and syllables, in any case; the nick name counts too.
        {"zs", {"user:10001"}},
        {"ZS", {"user:10001"}},
        {"xZ", {"user:10001"}},
        {"zhangsan", {"user:10001"}},
        // A department user who is also a contact is listed once, as a department user.
        {"ls", {"user:10002"}},
        // A contact in two contact groups is listed once; its remark name counts.
        {"zl", {"contact:20001"}},
        {"lz", {"contact:20001"}},
        // Group and room names; Latin names without regard to case.
        {"yfq", {"group:21000"}},
        {"alp", {"group:30001"}},
        {"zh", {"user:10001", "contact:20001", "room:40001"}},
        // The account name, as the main search and the contact picker find it.
        {"test03", {"user:10003"}},
        {"TEST01", {"user:10001", "contact:20001"}},
        // Nothing.
        {"qqq", {}},
        {"", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Find(QString::fromUtf8(c.Text)), c.Expected) << c.Text;
}

TEST_F(DirectoryLookupTest, DepartmentsOnlyWhenAskedAndByTheirNameAsTyped)
{
    EXPECT_EQ(Find(QStringLiteral("研发")), QStringList{"group:21000"});
    // The subtree comes before its department; no spelling match for departments.
    EXPECT_EQ(Find(QStringLiteral("研发"), true), (QStringList{"group:21000", "department:2"}));
    EXPECT_EQ(Find(QStringLiteral("公"), true), QStringList{"department:1"});
    EXPECT_EQ(Find(QStringLiteral("yfb"), true), QStringList{});
}

TEST(DirectoryLookup, DepartPathLeavesOutTheRootDepartment)
{
    EXPECT_EQ(ShowDepartPath(QStringLiteral("公司/研发部/一组")), QStringLiteral("研发部/一组"));
    EXPECT_EQ(ShowDepartPath(QStringLiteral("Plom科技/市场部")), QStringLiteral("市场部"));
    EXPECT_EQ(ShowDepartPath(QStringLiteral("公司")), QStringLiteral("公司"));
    EXPECT_EQ(ShowDepartPath(QString()), QString());
}

} // namespace
