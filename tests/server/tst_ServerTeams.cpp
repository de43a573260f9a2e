// The stand-in server's groups, rooms and recent items as clients meet them: who may do
// what, what is refused and with which code, and a state the next sign-in reply shows.
#include "core/BitDocument.h"

#include "common/RawClient.h"
#include "common/TestServer.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

// The codes the server answers with.
constexpr qint32 Ok = 0;
// Also the answer for a recent item that names an unknown user, an unknown kind, a room the user
// has left, or text that is no number.
constexpr qint32 BadParameter = 3;
constexpr qint32 NoSuchTeam = 4;
constexpr qint32 NotMember = 5;
constexpr qint32 NoRight = 6;
constexpr qint32 AlreadyMember = 7;
constexpr qint32 OwnerMustStay = 8;
// Unlike the team refusals above, this code and the next are negative.
constexpr qint32 NoSuchUser = -4;
constexpr qint32 NotSignedIn = -3;

// One row of the refusal table: who sends the request, the request itself and the code expected
// back. The why text is used only in the failure message.
struct Case {
    const char *who;
    QByteArray request;
    qint32 code;
    const char *why;
};

// Builds a "Groups." request about one existing group. The fields come by value, so adding to them
// leaves the caller's list alone. Group("ExitGroup", {}) gives Groups.ExitGroup with the single
// field groupid 102.
QByteArray Group(const char *command, std::vector<RequestField> fields, qint32 groupId = 102)
{
    // The group id goes in front of the caller's fields; with an empty list begin() equals end(),
    // and it becomes the only field.
    fields.insert(fields.begin(), RequestField("groupid", groupId));
    return Request(QStringLiteral("Groups.") + QLatin1String(command), fields);
}

// Varies only whose card it is, the hint and the sex, and keeps the rest fixed. Each refusal
// therefore has one cause: hint 3 with sex 0 fails on the hint, hint 2 with sex 4 on the sex, and
// hint 2 with sex 1 passes.
QByteArray Card(qint32 groupId, qint32 memberId, qint32 hint, qint32 sex)
{
    return Group("ModifyGroupMember",
                 {{"memberid", memberId},
                  {"msghintsetting", hint},
                  {"modifycardbymng", 1},
                  {"card_name", "c"},
                  {"card_sex", sex},
                  {"card_number", ""},
                  {"card_email", ""},
                  {"card_remark", ""}},
                 groupId);
}

// Does not go through Group(), because a group still to be made has no id; the tests read the id
// from the reply. The members are one comma-separated text of user ids.
QByteArray NewGroup(const char *name, qint32 joinSetting, const char *members)
{
    return Request("Groups.AddGroup", {{"groupname", name},
                                       {"introduction", ""},
                                       {"notice", ""},
                                       {"joinsetting", joinSetting},
                                       {"members", members}});
}

} // namespace

// In the demo organisation group 102 is owned by test01 and managed by test06; test02 is an
// ordinary member and test24 no member at all. Room 201 holds test01, 02, 06 and 10.
TEST(ServerTeams, RightsAndRefusals)
{
    TestServer server({"--demo", "--test-hooks"});
    ASSERT_TRUE(server.Started());
    // The entries are pointers, so clients[name] can first create an empty one and then fill it. A
    // name that was never signed in here would yield a null pointer in the loop below.
    std::map<QString, std::unique_ptr<RawClient>> clients;
    for (const char *name : {"test01", "test02", "test06", "test24"}) {
        clients[name] = std::make_unique<RawClient>(server.Port(), name);
        ASSERT_TRUE(clients[name]->SignedIn()) << name;
    }
    // The rows run from top to bottom against one server, and some need the state left by earlier
    // ones. test01 makes 10002 a manager, test06 then fails to remove him, and test01 revokes it
    // again, so test02 is an ordinary member afterwards. Likewise test02 must leave room 201
    // before adding it as a recent item can be refused. Put new rows where they do not disturb
    // such a chain.
    const Case cases[] = {
        {"test01", Group("ExitGroup", {}), OwnerMustStay, "the owner hands over or dismisses"},
        {"test24", Group("ExitGroup", {}), NotMember, "only a member leaves"},
        {"test24", Group("GetGroupMembers", {{"existsmemberids", ""}}), NotMember,
         "only members see the members"},
        {"test06", Group("SetGroupManager", {{"memberid", 10002}, {"ismanager", 1}}), NoRight,
         "only the owner appoints"},
        {"test06", Group("RemoveGroupMember", {{"memberid", 10001}}), NoRight,
         "nobody removes the owner"},
        {"test06", Group("ChangeGroupOwner", {{"newownerid", 10006}}), NoRight,
         "only the owner hands over"},
        {"test06", Group("RemoveGroup", {}), NoRight, "only the owner dismisses"},
        {"test02",
         Group("ModifyGroup",
               {{"groupname", "x"}, {"introduction", ""}, {"notice", ""}, {"joinsetting", 0}}),
         NoRight, "an ordinary member changes nothing of the group"},
        {"test06",
         Group("ModifyGroup",
               {{"groupname", "  "}, {"introduction", ""}, {"notice", ""}, {"joinsetting", 0}}),
         BadParameter, "a name of blanks"},
        {"test06",
         Group("ModifyGroup",
               {{"groupname", "改"}, {"introduction", ""}, {"notice", ""}, {"joinsetting", 3}}),
         BadParameter, "a join setting out of range"},
        {"test06",
         Group("ModifyGroup",
               {{"groupname", "改"}, {"introduction", ""}, {"notice", ""}, {"joinsetting", 2}}),
         Ok, "a manager changes the group"},
        {"test01", Group("AddGroupMember", {{"userid", 10002}}), AlreadyMember, "twice"},
        {"test01", Group("AddGroupMember", {{"userid", 99999}}), NoSuchUser, "no such user"},
        {"test01", Group("SetGroupManager", {{"memberid", 10001}, {"ismanager", 0}}), BadParameter,
         "the owner is always a manager"},
        {"test01", Group("SetGroupManager", {{"memberid", 10002}, {"ismanager", 2}}), BadParameter,
         "a flag out of range"},
        {"test01", Group("ChangeGroupOwner", {{"newownerid", 10024}}), NotMember,
         "the new owner must be a member"},
        {"test01", Group("ChangeGroupOwner", {{"newownerid", 10001}}), BadParameter, "to himself"},
        {"test01", Group("RemoveGroupMember", {{"memberid", 10001}}), BadParameter,
         "leaving is its own request"},
        {"test06", Group("SetGroupManager", {{"memberid", 10002}, {"ismanager", 1}}, 4242),
         NoSuchTeam, "no such group"},
        {"test01", Group("SetGroupManager", {{"memberid", 10002}, {"ismanager", 1}}), Ok,
         "the owner appoints"},
        {"test06", Group("RemoveGroupMember", {{"memberid", 10002}}), NoRight,
         "a manager removes no other manager"},
        {"test01", Group("SetGroupManager", {{"memberid", 10002}, {"ismanager", 0}}), Ok,
         "the owner revokes"},
        {"test06", Group("RemoveGroupMember", {{"memberid", 10003}}), Ok,
         "a manager removes an ordinary member"},
        {"test02", Card(102, 10001, 0, 0), NoRight, "a card is its member's own"},
        {"test02", Card(102, 10002, 3, 0), BadParameter, "a hint out of range"},
        {"test02", Card(102, 10002, 2, 4), BadParameter, "a sex out of range"},
        {"test02", Card(102, 10002, 2, 1), Ok, "his own card"},
        {"test02", NewGroup("  ", 1, ""), BadParameter, "a name of blanks"},
        {"test02", NewGroup("g", 3, ""), BadParameter, "a join setting out of range"},
        {"test02", Request("Groups.ExitGroup", {{"groupid", 201}}), NoSuchTeam,
         "a room's id is no group's"},
        {"test02", Request("Rooms.ExitRoom", {{"roomid", 201}}), Ok, "rooms have their own"},
        {"test02", Request("RecentItems.AddRecentItem", {{"itemtype", 1}, {"itemvalue", "99999"}}),
         BadParameter, "no such user"},
        {"test02", Request("RecentItems.AddRecentItem", {{"itemtype", 9}, {"itemvalue", "1"}}),
         BadParameter, "no such kind"},
        {"test02", Request("RecentItems.AddRecentItem", {{"itemtype", 3}, {"itemvalue", "201"}}),
         BadParameter, "a room he has left"},
        {"test02", Request("RecentItems.AddRecentItem", {{"itemtype", 1}, {"itemvalue", "abc"}}),
         BadParameter, "no id"},
    };
    for (const Case &c : cases) {
        // The request is parsed back only to show its command name when a row fails.
        TBitDocument doc;
        doc.LoadFromBytes(c.request);
        EXPECT_EQ(clients[c.who]->Code(c.request), c.code)
            << c.who << " " << doc.Name().toStdString() << ": " << c.why;
    }

    // A recent item of another user is as unknown as one that does not exist.
    const auto mine = clients["test01"]->Call(
        Request("RecentItems.AddRecentItem", {{"itemtype", 2}, {"itemvalue", "0102"}}));
    // Stops the test here if no reply came, since the lines below dereference it.
    ASSERT_TRUE(mine);
    // The id was sent as "0102" and comes back as "102": the server stores the number in its plain
    // form, not the text it was given.
    EXPECT_EQ(mine->GetString(u"itemvalue"), "102");
    const qint64 sid = mine->GetInt64(u"sid");
    // Asks as the given user to remove the one item test01 has just added. The id is written as an
    // explicit 64-bit node, matching the GetInt64 it was read with.
    auto remove = [&](const char *who) {
        return clients[who]->Code(MakeDocument("RecentItems.RemoveRecentItem", [&](TBitNode *r) {
            TBitDocument::CreateNode<TBitNode_Int64>(r, "sid")->SetValue(sid);
        }));
    };
    // The order carries the proof: test02 is refused, test01 then succeeds, which shows the
    // refused attempt removed nothing, and the repeat finds the item gone. The 4 equals NoSuchTeam
    // in value but here speaks of a recent item.
    EXPECT_EQ(remove("test02"), 4);
    EXPECT_EQ(remove("test01"), Ok);
    EXPECT_EQ(remove("test01"), 4);
    // The same entry again keeps its server id.
    const auto again = clients["test01"]->Call(
        Request("RecentItems.AddRecentItem", {{"itemtype", 2}, {"itemvalue", "101"}}));
    const auto twice = clients["test01"]->Call(
        Request("RecentItems.AddRecentItem", {{"itemtype", 2}, {"itemvalue", "101"}}));
    ASSERT_TRUE(again && twice);
    EXPECT_EQ(again->GetInt64(u"sid"), twice->GetInt64(u"sid"));
    // Not strictly greater, because both calls may fall within the same clock tick.
    EXPECT_GE(twice->GetFloat64(u"createtime"), again->GetFloat64(u"createtime"));

    // Before sign-in nothing is answered but the refusal.
    TTCPClient bare;
    // The raw clients above are all signed in, so this part uses a plain connection with a probe
    // to catch the answer.
    ClientProbe probe;
    // Attached before connecting, so that the probe is in place when the first data arrives.
    probe.Attach(bare);
    PointAt(bare, server.Port());
    ASSERT_TRUE(bare.Connect(5000));
    const auto refused = Exchange(bare, probe, Request("Groups.AddGroup", {{"groupname", "g"}}),
                                  "Groups.AddGroup[ACK]");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->GetInt32(u"errorcode"), NotSignedIn);
    bare.Disconnect();
}

// A created team is in the sign-in reply of its members, with each one's own membership;
// a member who left or was removed no longer finds it there.
TEST(ServerTeams, TheNextSignInShowsTheTeamsAsTheyAre)
{
    TestServer server({"--demo", "--test-hooks"});
    ASSERT_TRUE(server.Started());
    RawClient owner(server.Port(), "test01");
    ASSERT_TRUE(owner.SignedIn());
    // The list holds a duplicate, a blank, a word that is no id and the creator himself. What
    // should remain is 10001, 10024 and 10023, and the name loses its surrounding blanks.
    const auto created = owner.Call(NewGroup("  新群  ", 2, "10024, 10024,x,10001,10023"));
    ASSERT_TRUE(created && created->GetInt32(u"errorcode") == 0);
    // The id is chosen by the server, and every later step of this test refers to the group by it.
    const qint32 id = created->GetInt32(u"groupid");
    EXPECT_EQ(created->GetString(u"groupname"), "新群");
    EXPECT_EQ(created->GetInt32(u"me_ismanager"), 1);
    EXPECT_EQ(created->GetInt32(u"ownerid"), 10001);
    EXPECT_EQ(owner.Code(Group("RemoveGroupMember", {{"memberid", 10023}}, id)), Ok);
    const auto members = owner.Call(Group("GetGroupMembers", {{"existsmemberids", ""}}, id));
    ASSERT_TRUE(members);
    // Three members after creation, less the removed 10023, leaves two. A duplicate kept from the
    // list would show up here as a higher count.
    EXPECT_EQ(members->FindNode(u"groupmembers")->ChildNodes()->Count(), 2); // 10001, 10024

    // Signs the user in afresh and turns the groups of the sign-in reply into one line of text per
    // group id. For test01 this is a second sign-in on a server started without --multi-session,
    // so owner is not used after it.
    auto rowsOf = [&](const char *user) {
        RawClient client(server.Port(), user);
        std::map<qint32, QString> rows;
        const auto reply = client.WaitFor("Users.Login[ACK]", 0);
        // Without a reply the map is empty, and looking up [id] gives an empty string that fails
        // the comparison instead of crashing.
        if (!reply)
            return rows;
        for (const TBitNode *row : *reply->FindNode(u"groups")->ChildNodes()) {
            // The cells of a row are named by column: $1 is the group id, $2 the name, $5 the join
            // setting, $7 the owner and $10 whether the user signing in is a manager.
            const auto value = [&](const char *key) {
                return row->ChildNodes()->FindNode(QString::fromLatin1(key));
            };
            rows[value("$1")->ReadInt32()] = QStringLiteral("%1 owner %2 join %3 manager %4")
                                                 .arg(value("$2")->ReadString())
                                                 .arg(value("$7")->ReadInt32())
                                                 .arg(value("$5")->ReadInt32())
                                                 .arg(value("$10")->ReadInt32());
        }
        return rows;
    };
    // The same group reads "manager 0" for test24 and "manager 1" for test01, since that column
    // belongs to the reader's own membership.
    EXPECT_EQ(rowsOf("test24")[id], "新群 owner 10001 join 2 manager 0");
    EXPECT_FALSE(rowsOf("test23").contains(id));
    EXPECT_EQ(rowsOf("test01")[id], "新群 owner 10001 join 2 manager 1");
}

// A user owns at most the set number of groups, and of rooms, each kind counted apart; past
// it the creation is refused with its own code and nothing is made.
TEST(ServerTeams, CreationStopsAtTheOwnedLimit)
{
    // With a limit of 1 the second creation of each kind is already one too many.
    TestServer server({"--demo", "--test-hooks", "--max-owned-teams", "1"});
    ASSERT_TRUE(server.Started());
    RawClient user(server.Port(), "test24");
    ASSERT_TRUE(user.SignedIn());
    constexpr qint32 TooManyTeams = 13;
    const QByteArray room = Request("Rooms.AddRoom", {{"roomname", "r"},
                                                      {"introduction", ""},
                                                      {"notice", ""},
                                                      {"joinsetting", 0},
                                                      {"members", ""}});
    // The room is tried only after the group limit is reached, so its success shows that groups do
    // not count against rooms.
    EXPECT_EQ(user.Code(NewGroup("一", 1, "")), Ok);
    EXPECT_EQ(user.Code(NewGroup("二", 1, "")), TooManyTeams);
    EXPECT_EQ(user.Code(room), Ok);
    EXPECT_EQ(user.Code(room), TooManyTeams);
}

// Every team change reaches every session of every member, the sender's own other sessions
// included; the session that asked has the reply and no push besides.
TEST(ServerTeams, AChangeReachesTheSendersOtherSessions)
{
    TestServer server({"--demo", "--test-hooks", "--multi-session"});
    ASSERT_TRUE(server.Started());
    RawClient asking(server.Port(), "test01");
    ASSERT_TRUE(asking.SignedIn());
    RawClient other(server.Port(), "test01");
    ASSERT_TRUE(other.SignedIn());
    // Checked again now that the second session exists; the rest of the test needs both alive.
    ASSERT_TRUE(asking.SignedIn()) << "a second sign-in of the account ended the first";

    EXPECT_EQ(asking.Code(Group("ModifyGroup", {{"groupname", "研发技术交流群"},
                                                {"introduction", "新的简介"},
                                                {"notice", ""},
                                                {"joinsetting", 1}})),
              Ok);
    const auto pushed = other.WaitFor("Server:ModifyGroup");
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->GetString(u"introduction"), "新的简介");

    // The new group has no member but its creator, so a push about it can only be meant for
    // test01's other session.
    const auto created = asking.Call(NewGroup("两处都见", 1, ""));
    ASSERT_TRUE(created && created->GetInt32(u"errorcode") == 0);
    // To the other session a creation appears as the creator being added as a member, hence
    // memberid 10001.
    const auto joined = other.WaitFor("Server:AddGroupMember");
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->GetInt32(u"groupid"), created->GetInt32(u"groupid"));
    EXPECT_EQ(joined->GetInt32(u"memberid"), 10001);
    // Looked at last, after other has received the pushes for both changes. The names of any stray
    // pushes are printed on failure.
    EXPECT_TRUE(asking.Pushes("Group").isEmpty())
        << asking.Pushes("Group").join(u' ').toStdString();
}
