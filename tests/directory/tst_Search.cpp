// The search results and the join protocol as a signed-in session handles them, fed with
// documents on the bus as the connection would: results kept on failure and alive while
// their notice runs, join-setting and answer-check replies, and the request and answer
// pushes as message-box items.
#include "core/BindingEvents.h"
#include "core/BitDocument.h"
#include "core/GlobalClient.h"
#include "directory/Contacts.h"
#include "directory/Groups.h"
#include "directory/Search.h"
#include "messaging/MessagingNotices.h"
#include "messaging/MsgBox.h"

#include "common/FreshHome.h"
#include "common/LoginReply.h"
#include "common/TeamDocs.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace TeamDocs;

namespace {

// UserRow writes each of these columns as an empty string; no test reads them back, they only make
// the row complete.
const char *const ProfileTexts[] = {
    "address",    "telephone",    "telephone_short", "telephone2",    "telephone2_short",
    "mobile",     "mobile_short", "mobile2",         "mobile2_short", "fax",
    "qq",         "weixin",       "weibo",           "email",         "roomname",
    "roomnumber", "idnumber",     "carnumber",       "homepage"};

// Appends one row of a user search reply. Id, name and login status vary, the rest is fixed. User
// name and nickname are derived, so that a mix-up of columns shows: id 10002 gives the user name
// "user10002", while the actual name is the text passed in.
void UserRow(TBitNode *users, qint32 id, const QString &name, quint8 status = lsOffline)
{
    TBitNode *row = Directory(users, QStringLiteral("row"));
    Int32(row, QStringLiteral("userid"), id);
    String(row, QStringLiteral("username"), QStringLiteral("user%1").arg(id));
    String(row, QStringLiteral("nickname"), name + QStringLiteral("昵称"));
    String(row, QStringLiteral("signature"), QString());
    String(row, QStringLiteral("actualname"), name);
    Int16(row, QStringLiteral("usertype"), 0);
    Int16(row, QStringLiteral("sex"), 7); // no sex
    // A negative number in every 16-bit column shows whether the sign survives the reading: taken
    // as unsigned, -2 would come back as 65534.
    for (const char *number :
         {"age", "birth_year", "birth_month", "birth_day", "country", "province", "city", "area"})
        Int16(row, QLatin1String(number), -2);
    for (const char *text : ProfileTexts)
        String(row, QLatin1String(text), QString());
    Int32(row, QStringLiteral("departid"), 3);
    for (const char *text :
         {"departname", "jobtitle", "jobnumber", "introduction", "facefile", "photofile"})
        String(row, QLatin1String(text), QString());
    UInt8(row, QStringLiteral("loginstatus"), status);
}

// Holds a client that is signed in by a prepared login reply and has no server behind it. Each
// test plays the connection: it fires documents through Fire and looks at the managers right
// afterwards, without waiting, because the handling is finished when Fire returns.
class SearchTest : public ::testing::Test {
protected:
    SearchTest()
    {
        TBitDocument reply;
        FillLoginReply(reply);
        TakeLoginReply(Client, reply);
    }

    TSearchManager *Search() { return Client.SearchManager(); }
    TMsgBoxItemList &Items() { return Client.MsgBoxManager()->Items(); }

    // Builds a reply or push, lets the caller fill its root and hands it to the bus. The document
    // is a local, so whatever handles it has to copy what it wants to keep before FireEvent
    // returns.
    void Fire(const char *name, const std::function<void(TBitNode *)> &fill,
              std::optional<qint32> code = 0)
    {
        TBitDocument doc;
        doc.SetName(QLatin1String(name));
        // Replies carry an error code, with 0 for success. The server pushes in these tests are
        // fired with nullopt, which leaves the node out altogether instead of writing a 0.
        if (code)
            Int32(doc.Root(), QStringLiteral("errorcode"), *code);
        fill(doc.Root());
        FireEvent(doc.Name(), &doc);
    }
    // The "users" directory is created even when no user is given, so an empty page is a reply
    // with an empty list and not one that lacks its list.
    void UsersReply(const std::vector<std::pair<qint32, QString>> &users, qint32 code = 0)
    {
        Fire(
            "Search.SearchUsers[ACK]",
            [&](TBitNode *root) {
                TBitNode *list = Directory(root, QStringLiteral("users"));
                for (const auto &[id, name] : users)
                    UserRow(list, id, name);
            },
            code);
    }
    // Keeps the order of the result list, so comparing with it checks the order of the rows as
    // well as their ids.
    QList<qint32> ResultIds()
    {
        QList<qint32> ids;
        for (const auto &user : Search()->UsersResultList())
            ids << user->UserId();
        return ids;
    }

    // Declared before Client, so the home exists before the client is built and goes only after
    // the client is destroyed.
    FreshHome Home;
    TGlobalClient Client;
};

} // namespace

TEST_F(SearchTest, AUserSearchReplacesTheResultsOnlyOnSuccess)
{
    std::vector<qint32> codes;
    // Declared after the vector its lambda writes to, so the subscription is destroyed first and
    // cannot outlive what it refers to.
    auto seen = OnSearchUsers_Result.Subscribe([&](qint32 code) { codes.push_back(code); });

    UsersReply({{10002, QStringLiteral("王芳")}, {10004, QStringLiteral("刘洋")}});
    ASSERT_EQ(ResultIds(), (QList<qint32>{10002, 10004}));
    TContact *wang = Search()->GetContactFromUsersResultList(10002);
    EXPECT_EQ(wang->ActualName(), QStringLiteral("王芳"));
    EXPECT_EQ(wang->UserName(), QStringLiteral("user10002"));
    // The row has 7 in its sex column, which has to come back as usNone and not as a raw number.
    EXPECT_EQ(wang->Sex(), usNone);
    EXPECT_EQ(wang->Age(), -2);               // 16-bit values sign-extended
    EXPECT_EQ(wang->ContactGroup(), nullptr); // a result belongs to no contact group
    EXPECT_EQ(Search()->GetContactFromUsersResultList(10009), nullptr);

    // A failure keeps the previous results and still tells the window its code.
    UsersReply({{10005, QStringLiteral("陈静")}}, 7);
    // The failed reply did carry a row, for 10005. It must not show up, so the code has to be
    // looked at before the rows replace anything.
    EXPECT_EQ(ResultIds(), (QList<qint32>{10002, 10004}));
    EXPECT_EQ(Search()->GetContactFromUsersResultList(10004)->ActualName(),
              QStringLiteral("刘洋"));

    // An empty page empties the results.
    UsersReply({});
    EXPECT_TRUE(ResultIds().isEmpty());
    // One notice for each of the three replies, in order, the failed one with its own code 7.
    EXPECT_EQ(codes, (std::vector<qint32>{0, 7, 0}));
}

// Old results may be released only after the listeners of the new ones have returned, since a
// window can still be reading them when the notice reaches it.
TEST_F(SearchTest, PreviousResultsLiveUntilTheNoticeHasRun)
{
    UsersReply({{10002, QStringLiteral("王芳")}});
    // Weak on purpose: a shared pointer held here would itself keep the contact alive, and the
    // test could no longer tell when the manager lets go of it.
    std::weak_ptr<TContact> previous =
        Search()->GetContactFromUsersResultList(10002)->shared_from_this();
    QString readDuringNotice;
    auto listener = OnSearchUsers_Result.Subscribe([&](qint32) {
        // Succeeds only while something else still owns the old contact. The share taken here ends
        // with the if, so it does not prolong the contact's life past the notice.
        if (auto user = previous.lock())
            readDuringNotice = user->ActualName();
    });
    UsersReply({{10003, QStringLiteral("李娜")}});
    EXPECT_EQ(readDuringNotice, QStringLiteral("王芳"));
    // By the time UsersReply returns, the old list is gone. Together with the name read during the
    // notice, this pins the release between the end of the notice and the end of the reply.
    EXPECT_TRUE(previous.expired());

    // A window that took a share of a result keeps it past the next search.
    std::shared_ptr<TContact> kept =
        Search()->GetContactFromUsersResultList(10003)->shared_from_this();
    // The empty page drops the manager's own share of 10003; the one held in kept has to be enough
    // to read the name afterwards.
    UsersReply({});
    EXPECT_EQ(kept->ActualName(), QStringLiteral("李娜"));
}

TEST_F(SearchTest, AGroupSearchFillsGroupsThatHoldNoMembers)
{
    std::vector<qint32> codes;
    auto seen = OnSearchGroups_Result.Subscribe([&](qint32 code) { codes.push_back(code); });
    Fire("Search.SearchGroups[ACK]", [](TBitNode *root) {
        TBitNode *row =
            Directory(Directory(root, QStringLiteral("groups")), QStringLiteral("row"));
        Int32(row, QStringLiteral("groupid"), 101);
        String(row, QStringLiteral("groupname"), QStringLiteral("全体员工群"));
        String(row, QStringLiteral("introduction"), QStringLiteral("介绍"));
        String(row, QStringLiteral("notice"), QStringLiteral("公告"));
        UInt8(row, QStringLiteral("joinsetting"), gjsNoJoin);
        Int32(row, QStringLiteral("creatorid"), 10019);
        Int32(row, QStringLiteral("ownerid"), 10019);
        Int16(row, QStringLiteral("ownerusertype"), 2);
        Float64(row, QStringLiteral("createtime"), 45000.5);
    });
    // A failure without any list. It is announced with its 3, and group 101 from the first reply
    // can still be found below.
    Fire(
        "Search.SearchGroups[ACK]", [](TBitNode *) {}, 3);
    ASSERT_EQ(codes, (std::vector<qint32>{0, 3}));
    TGroup *group = Search()->GetGroupFromGroupsResultList(101);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->GroupName(), QStringLiteral("全体员工群"));
    EXPECT_EQ(group->JoinSetting(), gjsNoJoin);
    EXPECT_EQ(group->OwnerUserType(), 2);
    // The row gives the creation time in UTC, and the group holds it converted to local time.
    EXPECT_EQ(group->CreateTime(), UTCToLocalTime(45000.5));
    // A search row tells nothing about members, yet Members() must return a list that can be asked
    // for its count, not null.
    EXPECT_EQ(group->Members()->Count(), 0);
}

TEST_F(SearchTest, JoinSettingAndAnswerCheckRepliesReachTheAddContactWindow)
{
    // Starts with a value other than the expected one, so that a listener that never ran cannot
    // pass for a right answer.
    TJoinMeSetting setting = jmsAllowAll;
    QString question;
    // Only compared with null once the notice is over, never read through. The listener copies the
    // fields it needs while the data is certain to exist.
    TUserJoinSettingData *during = nullptr;
    auto joinSetting = OnGetUserJoinSetting.Subscribe([&](TUserJoinSettingData *data) {
        during = data;
        setting = data->JoinSetting;
        question = data->JoinQuestion;
    });
    std::vector<std::pair<qint32, qint32>> checks;
    auto answer = OnValidateUserJoinQuestion.Subscribe(
        [&](qint32 user, qint32 result) { checks.emplace_back(user, result); });

    Fire("Search.GetUserJoinSetting[ACK]", [](TBitNode *root) {
        Int32(root, QStringLiteral("userid"), 10008);
        UInt8(root, QStringLiteral("joinsetting"), 3);
        String(root, QStringLiteral("joinquestion"), QStringLiteral("我们组的代号是什么？"));
    });
    EXPECT_TRUE(during);
    // The 3 sent as "joinsetting" is the value that reads as jmsNeedAnswer.
    EXPECT_EQ(setting, jmsNeedAnswer);
    EXPECT_EQ(question, QStringLiteral("我们组的代号是什么？"));

    // A failed reply says nothing; the window ends its wait by its own timer.
    during = nullptr;
    // One failure with a negative code and one with a positive code: anything but 0 has to keep
    // both listeners silent.
    Fire(
        "Search.GetUserJoinSetting[ACK]", [](TBitNode *) {}, -4);
    Fire(
        "Search.ValidateUserJoinQuestion[ACK]", [](TBitNode *) {}, 5);
    EXPECT_FALSE(during);
    EXPECT_TRUE(checks.empty());

    Fire("Search.ValidateUserJoinQuestion[ACK]", [](TBitNode *root) {
        Int32(root, QStringLiteral("userid"), 10008);
        Int32(root, QStringLiteral("validateresult"), 1);
    });
    EXPECT_EQ(checks, (std::vector<std::pair<qint32, qint32>>{{10008, 1}}));
}

TEST_F(SearchTest, RequestsAndAnswersBecomeMessageBoxItemsNewestFirst)
{
    QStringList changes;
    // Both notices write to one list, so the check below covers their order as well as their
    // number.
    auto before = Notices::OnMsgBoxBeforeChange.Subscribe([&] { changes << "before"; });
    auto after = Notices::OnMsgBoxAfterChange.Subscribe([&] { changes << "after"; });
    const auto request = [&](qint32 sender, const char *text) {
        Fire(
            "Server:ReceivedJoinRequest",
            [&](TBitNode *root) {
                String(root, QStringLiteral("content"), QString::fromUtf8(text));
                Int32(root, QStringLiteral("sender"), sender);
            },
            std::nullopt);
    };
    request(10002, "我是王芳");
    request(10003, "我是李娜");
    ASSERT_EQ(Items().size(), 2u);
    // A static_cast checks nothing at run time. It fits only because the newest item comes from
    // the push just fired, whose kind is known; the same holds for the casts further down.
    const auto &newest = static_cast<const TMsgBoxItem_JoinRequest &>(*Items()[0]);
    EXPECT_EQ(newest.FSender, 10003);
    EXPECT_EQ(newest.FContent, QStringLiteral("我是李娜"));
    // Each push is enclosed in a pair of its own; two pushes do not share one pair.
    EXPECT_EQ(changes, (QStringList{"before", "after", "before", "after"}));

    Fire(
        "Server:ReceivedJoinGroupRequest",
        [](TBitNode *root) {
            Int32(root, QStringLiteral("groupid"), 102);
            String(root, QStringLiteral("content"), QStringLiteral("想加入"));
            Int32(root, QStringLiteral("sender"), 10009);
        },
        std::nullopt);
    // The content is empty here but its node is present, and the push counts. Only a node that is
    // absent, like the sender further down, makes a push void.
    Fire(
        "Server:ReceivedJoinGroupResponse",
        [](TBitNode *root) {
            Int32(root, QStringLiteral("groupid"), 101);
            String(root, QStringLiteral("content"), QString());
            Int16(root, QStringLiteral("agree"), 1);
            Int32(root, QStringLiteral("sender"), 10019);
        },
        std::nullopt);
    // After four pushes the box reads from the newest: the group answer at 0, the group request at
    // 1, then the requests of 10003 and 10002.
    ASSERT_EQ(Items().size(), 4u);
    const auto &answered = static_cast<const TMsgBoxItem_JoinGroupResponse &>(*Items()[0]);
    EXPECT_EQ(answered.FItemType, mbitJoinGroupResponse);
    EXPECT_EQ(answered.FGroupId, 101);
    EXPECT_TRUE(answered.FAgree);
    EXPECT_EQ(static_cast<const TMsgBoxItem_JoinGroupRequest &>(*Items()[1]).FGroupId, 102);

    // A push that lacks a node adds nothing.
    Fire(
        "Server:ReceivedJoinRequest",
        [](TBitNode *root) {
            String(root, QStringLiteral("content"), QStringLiteral("无发送者"));
        },
        std::nullopt);
    // Still four: the push had a content but no sender, and no half-filled item was made from it.
    EXPECT_EQ(Items().size(), 4u);
}

TEST_F(SearchTest, ARefusalIsAnItemAndAJoinedGroupIsANotice)
{
    Fire(
        "Server:ReceivedJoinResponse",
        [](TBitNode *root) {
            String(root, QStringLiteral("content"), QStringLiteral("不认识"));
            Int16(root, QStringLiteral("agree"), 0);
            Int32(root, QStringLiteral("sender"), 10005);
        },
        std::nullopt);
    ASSERT_EQ(Items().size(), 1u);
    const auto &refused = static_cast<const TMsgBoxItem_JoinResponse &>(*Items()[0]);
    // An "agree" of 0 is read as a refusal, as the 1 in the group answer above was read as
    // consent.
    EXPECT_FALSE(refused.FAgree);
    EXPECT_EQ(refused.FContent, QStringLiteral("不认识"));
    EXPECT_EQ(refused.FSender, 10005);

    std::vector<std::pair<qint32, qint32>> joined;
    // The listener gets the group first and the user second; the two ids differ, so swapped
    // arguments would show in the comparison.
    auto listener = OnJoinGroupSucceed.Subscribe(
        [&](qint32 group, qint32 user) { joined.emplace_back(group, user); });
    Fire(
        "Server:ReceivedJoinGroupSucceed",
        [](TBitNode *root) {
            Int32(root, QStringLiteral("groupid"), 102);
            Int32(root, QStringLiteral("userid"), 10009);
        },
        std::nullopt);
    EXPECT_EQ(joined, (std::vector<std::pair<qint32, qint32>>{{102, 10009}}));
}
