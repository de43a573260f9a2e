// Searching and joining end to end: test01 signs in to a real tolva-server with the demo
// organisation, finds other users by name, pinyin, id and number, asks to add them as each
// one's join setting demands, and answers requests; other users are raw protocol clients.
#include "common/FreshHome.h"
#include "common/HookConnection.h"
#include "common/PointAtServer.h"
#include "common/RawClient.h"
#include "common/TestServer.h"

#include "core/BindingEvents.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "core/Notices.h"
#include "directory/Contacts.h"
#include "directory/DirectoryNotices.h"
#include "directory/Search.h"
#include "messaging/MsgBox.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <memory>
#include <optional>
#include <vector>

// Drives one client, signed in as test01, against a server started anew for each test, and looks
// at the exchanges from both ends. The client's results come back through event subscriptions; the
// fixture gathers search codes and added contacts in lists, and raw connections signed in as other
// users show what the server sent to them. Requests are started in the background, so a test takes
// a count or a mark first, sends, and then waits for something to appear after it. Where the right
// outcome is that nothing happens, a later search is answered first and only then is the absence
// checked.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

constexpr qint32 Test01 = 10001;

// One user search as the search window sends it: one criterion, the others empty or -1.
struct UserQuery {
    // The same request field takes a department name in TheServerFindsByDepartmentToo, so one
    // criterion serves both kinds of search.
    QString phone{}; // "param_departname", as typed
    qint32 userId = -1;
    QString fullPinyin{}; // "param_username"
    QString initials{};   // "param_nickname"
    QString actualName{};
    // -1 leaves the sign-in state out of the search; 1 keeps only users who are signed in.
    qint16 online = -1;
    qint32 pageIndex = 1;
};

class SearchJoinTest : public ::testing::Test {
protected:
    // A fatal failure in here makes gtest skip the test body, so the tests can count on a session
    // that is already signed in.
    void SetUp() override
    {
        ASSERT_TRUE(Server.Started());
        PointAtServer(Client, Server.Port());
        Client.LoginParams()->SetLoginName(QStringLiteral("test01"));
        Client.LoginParams()->SetPassword(QStringLiteral("tolva-demo"));
        Client.LoginParams()->SetFetchUserData(true);
        Client.Login();
        // The sign-in finishes some time after Login is called, so the session state is polled
        // before anything else is asked of the client.
        ASSERT_TRUE(WaitUntil([&] { return Client.Logined(); }));
        // Failures are recorded as well as successes: Find recognises its reply by the growth of
        // this list and then reads the last code.
        FSubscriptions.push_back(
            OnSearchUsers_Result.Subscribe([this](qint32 code) { Codes.push_back(code); }));
        // Each added contact is kept as "group user", so test04 added to the default group is
        // recorded as "0 10004" and can be looked up with one string comparison.
        FSubscriptions.push_back(
            Notices::OnAddContact.Subscribe([this](qint32 group, qint32 user) {
                Added << QStringLiteral("%1 %2").arg(group).arg(user);
            }));
    }
    void TearDown() override { Client.Logout(); }

    // The ids of the page the search finds.
    std::optional<QList<qint32>> Find(const UserQuery &q)
    {
        // Taken before the request goes out, so that a reply arriving at once still counts as new.
        const std::size_t before = Codes.size();
        // The empty string and the six -1 values leave the remaining criteria unused; 15 is the
        // page size that the paging checks rely on.
        Search()->SearchUsers(q.phone, q.userId, q.fullPinyin, q.initials, q.actualName, QString(),
                              -1, -1, -1, -1, -1, -1, q.online, 15, q.pageIndex)
            .Background();
        // A timeout and a non-zero code both give nullopt, while a search that succeeds and finds
        // nobody gives an empty list; callers depend on that difference. Since the last code is
        // taken as the answer to this request, only one search may be under way at a time.
        if (!WaitUntil([&] { return Codes.size() > before; }) || Codes.back() != 0)
            return std::nullopt;
        QList<qint32> ids;
        for (const auto &user : Search()->UsersResultList())
            ids << user->UserId();
        return ids;
    }
    // Every reply the server owed has come once a search made after them has been answered.
    void Settle() { ASSERT_TRUE(Find(UserQuery{.userId = 1}).has_value()); }

    TSearchManager *Search() { return Client.SearchManager(); }
    bool IsContact(qint32 id)
    {
        return Client.ContactManager()->FindContact(QString::number(id), true) != nullptr;
    }
    // The tests note the size, wait for it to grow and then read the front item, so they count on
    // new items being put at the front.
    TMsgBoxItemList &Items() { return Client.MsgBoxManager()->Items(); }

    // Members are built in this order and destroyed in reverse, so Home is there before the server
    // and the client start and outlasts both, and Client goes away before the Server it talks to.
    FreshHome Home;
    TestServer Server{{"--demo", "--test-hooks"}};
    TGlobalClient Client;
    std::vector<qint32> Codes;
    QStringList Added;

private:
    // Declared last so that these are destroyed first, while Codes and Added, which their handlers
    // write to through this, still exist.
    std::vector<std::unique_ptr<TBindingEvent>> FSubscriptions;
};

} // namespace

TEST_F(SearchJoinTest, FindsAUserByNamePinyinIdAndMobile)
{
    struct Case {
        const char *what;
        UserQuery query;
        QList<qint32> found;
    };
    // Fields not named in a query keep their defaults and so do not narrow it. Whole lists are
    // compared, so one user too many fails a case just as a missing one does. The field for full
    // pinyin also matches login names, whatever the case of the letters: TEST02 finds test02, who
    // is 10002.
    const Case cases[] = {
        {"actual name", {.actualName = QStringLiteral("王芳")}, {10002}},
        {"full pinyin", {.fullPinyin = QStringLiteral("wangfang")}, {10002}},
        {"login name", {.fullPinyin = QStringLiteral("TEST02")}, {10002}},
        {"initials", {.initials = QStringLiteral("wf")}, {10002}},
        {"id", {.userId = 10002}, {10002}},
        {"mobile", {.phone = QStringLiteral("13800000002")}, {10002}},
        // One telephone rule: the separators do not count, a leading zero does.
        {"mobile with dashes", {.phone = QStringLiteral("138-0000-0002")}, {10002}},
        {"telephone with its area code", {.phone = QStringLiteral("010-62000003")}, {10003}},
        {"telephone without its leading zero", {.phone = QStringLiteral("1062000003")}, {}},
        {"a frozen account", {.userId = 10099}, {}},
        {"the searcher himself", {.userId = Test01}, {}},
        {"part of a name", {.actualName = QStringLiteral("李")}, {10003}},
    };
    for (const Case &c : cases) {
        const std::optional<QList<qint32>> found = Find(c.query);
        // Several cases expect an empty list; this keeps a search that failed or timed out from
        // passing for one that found nobody.
        ASSERT_TRUE(found) << c.what;
        EXPECT_EQ(*found, c.found) << c.what;
    }
    TContact *wang = Search()->GetContactFromUsersResultList(10002);
    ASSERT_FALSE(wang); // the last search found someone else
    // Searching again puts 10002 back in the result list, so the lookup that follows has a contact
    // to return. An empty optional equals no list, so a failed search stops the test here too.
    ASSERT_EQ(Find({.userId = 10002}), QList<qint32>{10002});
    wang = Search()->GetContactFromUsersResultList(10002);
    EXPECT_EQ(wang->UserName(), QStringLiteral("test02"));
    EXPECT_EQ(wang->JobTitle(), QStringLiteral("客户端工程师"));
    EXPECT_EQ(wang->DepartName(), QStringLiteral("客户端组"));

    // Pages of 15 count from 1: 23 others to find, the frozen one not among them.
    EXPECT_EQ(Find({})->size(), 15);
    EXPECT_EQ(Find({.pageIndex = 2})->size(), 8);
    // A page past the end is answered as a success with no rows, not with an error code.
    EXPECT_TRUE(Find({.pageIndex = 3})->isEmpty());

    // Only those signed in, when asked.
    RawClient yang(Server.Port(), QStringLiteral("test07"));
    ASSERT_TRUE(yang.SignedIn());
    // The searcher is signed in as well but is left out of his own results, so only test07
    // remains; his connection has to stay open until this search is answered.
    EXPECT_EQ(Find({.online = 1}), QList<qint32>{10007});
}

TEST_F(SearchJoinTest, TheServerFindsByDepartmentToo)
{
    RawClient probe(Server.Port(), QStringLiteral("test02"));
    ASSERT_TRUE(probe.SignedIn());
    const auto reply = probe.Call(MakeDocument("Search.SearchUsers", [](TBitNode *root) {
        TBitDocument::CreateNode<TBitNode_Int32>(root, "param_userid")->SetValue(-1);
        // These are created without a value because they must be present even when unused: the
        // server refuses a request that lacks its fields, as the last check here shows.
        for (const char *text : {"param_username", "param_nickname", "param_actualname"})
            TBitDocument::CreateNode<TBitNode_String>(root, text);
        TBitDocument::CreateNode<TBitNode_String>(root, "param_departname")
            ->SetValue(QStringLiteral("服务端"));
        TBitDocument::CreateNode<TBitNode_String>(root, "param_jobnumber");
        for (const char *number : {"param_country", "param_province", "param_city", "param_area",
                                   "param_sex", "param_age", "param_online"})
            TBitDocument::CreateNode<TBitNode_Int16>(root, number)->SetValue(-1);
        TBitDocument::CreateNode<TBitNode_Int32>(root, "pagesize")->SetValue(15);
        TBitDocument::CreateNode<TBitNode_Int32>(root, "pageindex")->SetValue(1);
    }));
    ASSERT_TRUE(reply);
    QList<qint32> ids;
    for (const TBitNode *row : *reply->FindNode(u"users")->ChildNodes())
        ids << row->ChildNodes()->FindNode(u"userid")->ReadInt32();
    // The order of the rows is checked along with their ids. The parentheses around the list keep
    // its commas from being read as separators between macro arguments.
    EXPECT_EQ(ids, (QList<qint32>{10006, 10007, 10008, 10009, 10022}));
    // A request without its fields is refused.
    EXPECT_EQ(probe.Code(Request("Search.SearchUsers", {{"param_userid", 10002}})), 3);
}

TEST_F(SearchJoinTest, EachJoinSettingIsHonoured)
{
    std::vector<TUserJoinSettingData> settings;
    // The data is copied out of the pointer, so the checks below do not depend on how long the
    // object behind it lives after the handler returns.
    auto settingSeen = OnGetUserJoinSetting.Subscribe(
        [&](TUserJoinSettingData *data) { settings.push_back(*data); });
    std::vector<qint32> checks;
    auto checkSeen = OnValidateUserJoinQuestion.Subscribe(
        [&](qint32, qint32 result) { checks.push_back(result); });
    // All three requests go out without waiting in between, and the checks below index the replies
    // by position, so the answers must arrive in the order of asking: 10004 in settings[0], 10005
    // in settings[1], 10008 in settings[2].
    for (const qint32 id : {10004, 10005, 10008})
        Search()->GetUserJoinSetting(id).Background();
    ASSERT_TRUE(WaitUntil([&] { return settings.size() == 3; }));
    EXPECT_EQ(settings[0].JoinSetting, jmsAllowAll);
    EXPECT_EQ(settings[1].JoinSetting, jmsNotAllow);
    EXPECT_EQ(settings[2].JoinSetting, jmsNeedAnswer);
    EXPECT_EQ(settings[2].JoinQuestion, QStringLiteral("我们组的代号是什么？"));

    // Anyone may add test04 at once.
    Client.ContactManager()->AddContact(MyContactsGroupId, 10004, QString()).Background();
    ASSERT_TRUE(WaitUntil([&] { return Added.contains("0 10004"); }));

    // Nobody may add test05, not even by asking.
    RawClient chen(Server.Port(), QStringLiteral("test05"));
    ASSERT_TRUE(chen.SignedIn());
    // Taken before both attempts, so the check for pushes covers exactly what they could have
    // caused.
    const int mark = chen.Mark();
    Client.ContactManager()->AddContact(MyContactsGroupId, 10005, QString()).Background();
    Search()->SendJoinRequest(10005, QStringLiteral("我是张伟")).Background();
    Settle();
    EXPECT_FALSE(IsContact(10005));
    EXPECT_TRUE(chen.Pushes(QStringLiteral("Join"), mark).isEmpty());

    // test08 wants the right answer first.
    Search()->ValidateUserJoinQuestion(10008, jmsNeedAnswer, settings[2].JoinQuestion,
                                       QStringLiteral("北斗")).Background();
    ASSERT_TRUE(WaitUntil([&] { return checks.size() == 1; }));
    EXPECT_EQ(checks[0], 1);
    // A wrong answer, reported as 1, leaves this call without effect; test08 is still no contact
    // once the server has caught up.
    Client.ContactManager()->AddContact(MyContactsGroupId, 10008, QString()).Background();
    Settle();
    EXPECT_FALSE(IsContact(10008));
    Search()->ValidateUserJoinQuestion(10008, jmsNeedAnswer, settings[2].JoinQuestion,
                                       QStringLiteral(" 天枢 ")).Background();
    ASSERT_TRUE(WaitUntil([&] { return checks.size() == 2; }));
    // The answer was sent with a space on either side and still counts as right, so surrounding
    // spaces are ignored; 0 means accepted.
    EXPECT_EQ(checks[1], 0);
    // The same call that did nothing after the wrong answer now succeeds, so the server must
    // remember that this user has passed the question.
    Client.ContactManager()->AddContact(MyContactsGroupId, 10008, QString()).Background();
    ASSERT_TRUE(WaitUntil([&] { return Added.contains("0 10008"); }));
}

TEST_F(SearchJoinTest, ARequestAndItsAnswerReachBothSides)
{
    // test09 accepts each request: it reaches him, and his acceptance makes him a contact.
    RawClient zhou(Server.Port(), QStringLiteral("test09"));
    ASSERT_TRUE(zhou.SignedIn());
    int mark = zhou.Mark();
    // Trying to add test09 directly has no effect, since he has to agree first; the check before
    // his answer confirms that neither this nor the request made him a contact.
    Client.ContactManager()->AddContact(MyContactsGroupId, 10009, QString()).Background();
    Search()->SendJoinRequest(10009, QStringLiteral("我是张伟")).Background();
    const auto request = zhou.WaitFor(QStringLiteral("Server:ReceivedJoinRequest"), mark);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->GetInt32(u"sender"), Test01);
    EXPECT_EQ(request->GetString(u"content"), QStringLiteral("我是张伟"));
    EXPECT_FALSE(IsContact(10009)); // not before he agrees
    EXPECT_EQ(zhou.Code(Request("Search.SendJoinResponse",
                                {{"userid", Test01}, {"content", ""}, {"agree", 1}})),
              0);
    ASSERT_TRUE(WaitUntil([&] { return Added.contains("0 10009"); }));
    ASSERT_FALSE(Items().empty());
    const auto &answer = static_cast<const TMsgBoxItem_JoinResponse &>(*Items().front());
    EXPECT_EQ(answer.FItemType, mbitJoinResponse);
    EXPECT_TRUE(answer.FAgree);
    EXPECT_EQ(answer.FSender, 10009);
    // A request is answered once.
    EXPECT_EQ(zhou.Code(Request("Search.SendJoinResponse",
                                {{"userid", Test01}, {"content", ""}, {"agree", 1}})),
              25);

    // The other way round: test10 asks, test01 refuses, test10 learns it.
    RawClient wu(Server.Port(), QStringLiteral("test10"));
    ASSERT_TRUE(wu.SignedIn());
    mark = wu.Mark();
    // The list already holds test09's answer, so the wait has to look for growth rather than for a
    // list that is not empty.
    const std::size_t before = Items().size();
    EXPECT_EQ(wu.Code(Request("Search.SendJoinRequest",
                              {{"userid", Test01}, {"content", "你好，我是吴婷"}})),
              0);
    ASSERT_TRUE(WaitUntil([&] { return Items().size() > before; }));
    const auto &asked = static_cast<const TMsgBoxItem_JoinRequest &>(*Items().front());
    EXPECT_EQ(asked.FSender, 10010);
    EXPECT_EQ(asked.FContent, QStringLiteral("你好，我是吴婷"));
    // The final 0 refuses, and it reaches test10 as agree 0 together with the text.
    Search()->SendJoinResponse(10010, QStringLiteral("不认识"), 0).Background();
    const auto refusal = wu.WaitFor(QStringLiteral("Server:ReceivedJoinResponse"), mark);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->GetInt32(u"agree"), 0);
    EXPECT_EQ(refusal->GetString(u"content"), QStringLiteral("不认识"));
    EXPECT_EQ(refusal->GetInt32(u"sender"), Test01);
    // Refused, test10 still cannot hold test01 as a friend.
    EXPECT_EQ(wu.Code(Request("Contacts.AddContact",
                              {{"contactgroupid", 0}, {"contactid", Test01}, {"remarkname", ""}})),
              24);
}

// test20 sees the identity number and the address of test19, who holds him as a friend, but
// not those of test04; both are colleagues, so their telephones show either way.
TEST_F(SearchJoinTest, PrivateProfileFieldsGoOnlyToFriends)
{
    for (const char *login : {"test19", "test04"}) {
        // The connection closes at the end of each pass, so what the viewer reads later has to
        // come from what the server kept.
        RawClient owner(Server.Port(), QString::fromLatin1(login));
        ASSERT_TRUE(owner.SignedIn());
        EXPECT_EQ(owner.Code(Request("Users.ChangeUserInfo",
                                     {{"idnumber", QStringLiteral("ID-") + QLatin1String(login)},
                                      {"address", "北京市海淀区"}})),
                  0);
    }
    RawClient viewer(Server.Port(), QStringLiteral("test20"));
    ASSERT_TRUE(viewer.SignedIn());
    const auto friendInfo =
        viewer.Call(Request("Users.GetUserInfo", {{"useridorname", "test19"}}));
    ASSERT_TRUE(friendInfo);
    EXPECT_EQ(friendInfo->GetString(u"idnumber"), QStringLiteral("ID-test19"));
    EXPECT_EQ(friendInfo->GetString(u"address"), QStringLiteral("北京市海淀区"));
    const auto otherInfo = viewer.Call(Request("Users.GetUserInfo", {{"useridorname", "test04"}}));
    ASSERT_TRUE(otherInfo);
    // Both owners were given an identity number and an address above, so an empty string here
    // means the value was withheld, not that it was never set.
    EXPECT_EQ(otherInfo->GetString(u"idnumber"), QString());
    EXPECT_EQ(otherInfo->GetString(u"address"), QString());
    EXPECT_EQ(otherInfo->GetString(u"mobile"), QStringLiteral("13800000004"));
}

TEST_F(SearchJoinTest, ARequestWaitsForAUserWhoIsNotSignedIn)
{
    Search()->SendJoinRequest(10011, QStringLiteral("有空聊聊")).Background();
    // Makes sure the server has dealt with the request before test11 signs in; otherwise it might
    // reach him as a push and be missing from the sign-in reply examined below.
    Settle();
    RawClient xu(Server.Port(), QStringLiteral("test11"));
    ASSERT_TRUE(xu.SignedIn());
    // The search starts from 0 because the sign-in reply has already arrived by the time the
    // client reports being signed in, before a mark could be taken.
    const auto reply = xu.WaitFor(QStringLiteral("Users.Login[ACK]"), 0);
    ASSERT_TRUE(reply);
    const TBitNode *rows = reply->FindNode(u"joinrequests");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->ChildNodes()->Count(), 1);
    const TBitNode *row = rows->ChildNodes()->Items(0);
    EXPECT_EQ(row->ChildNodes()->FindNode(u"sender")->ReadInt32(), Test01);
    EXPECT_EQ(row->ChildNodes()->FindNode(u"content")->ReadString(), QStringLiteral("有空聊聊"));
}

TEST_F(SearchJoinTest, AGroupManagerAnswersARequestToJoin)
{
    std::vector<std::pair<qint32, qint32>> joined;
    auto seen = OnJoinGroupSucceed.Subscribe(
        [&](qint32 group, qint32 user) { joined.emplace_back(group, user); });
    RawClient wu(Server.Port(), QStringLiteral("test10"));
    ASSERT_TRUE(wu.SignedIn());
    const int mark = wu.Mark();
    const std::size_t before = Items().size();
    EXPECT_EQ(wu.Code(Request("Search.SendJoinGroupRequest",
                              {{"groupid", 102}, {"content", "想听技术分享"}})),
              0);
    ASSERT_TRUE(WaitUntil([&] { return Items().size() > before; }));
    const auto &asked = static_cast<const TMsgBoxItem_JoinGroupRequest &>(*Items().front());
    EXPECT_EQ(asked.FGroupId, 102);
    EXPECT_EQ(asked.FSender, 10010);

    Search()->SendJoinGroupResponse(102, 10010, QString(), 1).Background();
    ASSERT_TRUE(WaitUntil([&] { return !joined.empty(); }));
    EXPECT_EQ(joined.front(), (std::pair<qint32, qint32>{102, 10010}));
    // This wait and the two after it start from the same mark, so the test does not depend on the
    // order in which the three pushes arrive.
    const auto answer = wu.WaitFor(QStringLiteral("Server:ReceivedJoinGroupResponse"), mark);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->GetInt32(u"agree"), 1);
    EXPECT_TRUE(wu.WaitFor(QStringLiteral("Server:ReceivedJoinGroupSucceed"), mark));
    // He holds the group from now on, as a member a manager added would.
    const auto added = wu.WaitFor(QStringLiteral("Server:AddGroupMember"), mark);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->GetInt32(u"groupid"), 102);
    EXPECT_EQ(added->GetInt32(u"memberid"), 10010);
    // Now a member, he cannot ask again; nor may an ordinary member answer for the group.
    EXPECT_EQ(wu.Code(Request("Search.SendJoinGroupRequest", {{"groupid", 102}, {"content", ""}})),
              7);
    EXPECT_EQ(
        wu.Code(Request("Search.SendJoinGroupResponse",
                        {{"groupid", 102}, {"userid", 10011}, {"content", ""}, {"agree", 1}})),
        6);
}

TEST_F(SearchJoinTest, AStatusChangeReachesTheSearchResult)
{
    ASSERT_EQ(Find({.userId = 10010}), QList<qint32>{10010});
    // The pointer belongs to the current result list, so no other search may be made while the
    // test still uses it.
    TContact *found = Search()->GetContactFromUsersResultList(10010);
    EXPECT_EQ(found->LoginStatus(), lsOffline);
    {
        // The inner block ends this connection on purpose: the wait after it expects the contact
        // to go offline just because the user's connection has closed.
        RawClient wu(Server.Port(), QStringLiteral("test10"));
        ASSERT_TRUE(wu.SignedIn());
        ASSERT_TRUE(WaitUntil([&] { return found->LoginStatus() == lsOnline; }));
        // Status 3 in the request is what the searching client shows as lsBusy.
        EXPECT_EQ(wu.Code(Request("Users.ChangeLoginStatus", {{"loginstatus", 3}})), 0);
        ASSERT_TRUE(WaitUntil([&] { return found->LoginStatus() == lsBusy; }));
        EXPECT_EQ(wu.Code(Request("Users.ChangeSignature", {{"signature", "出差中"}})), 0);
        ASSERT_TRUE(WaitUntil([&] { return found->Signature() == QStringLiteral("出差中"); }));
    }
    ASSERT_TRUE(WaitUntil([&] { return found->LoginStatus() == lsOffline; }));
}

TEST_F(SearchJoinTest, ANewFaceReachesTheSearchResult)
{
    ASSERT_EQ(Find({.userId = 10010}), QList<qint32>{10010});
    TContact *found = Search()->GetContactFromUsersResultList(10010);
    std::vector<qint32> faces;
    // Subscribed before the file is set, so the notice cannot be missed.
    auto faceSeen =
        Notices::OnOtherUserFaceChanged.Subscribe([&](qint32 user) { faces.push_back(user); });
    QImage image(20, 20, QImage::Format_ARGB32);
    // A QImage made from a size alone has undefined pixels, so it is filled before being saved.
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    HookConnection hooks(Server.Port());
    ASSERT_TRUE(hooks.SetUserFile(10010, 0, QStringLiteral("wu.png"), png));
    ASSERT_TRUE(WaitUntil([&] { return !faces.empty(); }));
    EXPECT_EQ(faces.front(), 10010);
    // Checked without another wait, so the notice must not fire until the contact already has its
    // new face file.
    EXPECT_EQ(found->FaceFile(), QStringLiteral("wu.png"));
    EXPECT_TRUE(found->FaceIamgeGetted());
}
