// Groups and rooms as a signed-in session keeps them: the sign-in rows, every reply and push
// applied to the model with its notices in order, the requests as they reach the stand-in
// server, and objects that outlive their place in the lists. Every story runs for groups and
// for rooms alike.
#include "core/BindingEvents.h"
#include "core/BitDocument.h"
#include "core/Config.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "core/Notices.h"
#include "directory/DirectoryNotices.h"
#include "directory/Groups.h"
#include "directory/Recents.h"
#include "directory/Rooms.h"
#include "messaging/Database.h"
#include "messaging/ManagementAround.h"
#include "platform/DebugOutput.h"
#include "platform/UIDispatcher.h"

#include "common/FreshHome.h"
#include "common/LoginReply.h"
#include "common/TeamDocs.h"
#include "common/TeamKinds.h"
#include "common/TestServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace std::chrono_literals;
using namespace TeamDocs;
using namespace TeamKinds;

namespace {

// A session signed in as user 10001 (without a connection) whose teams are those of the
// rows: 7 (owned by the user), 8 (the user a manager), 9 (an ordinary member).
template <class K> class Teams : public ::testing::Test {
protected:
    Teams()
    {
        TBitDocument reply;
        FillLoginReply(reply);
        TakeLoginReply(client, reply);
        // The other kind has teams of the same ids.
        TBitDocument doc;
        for (const char *section : {"groups", "rooms"}) {
            TBitNode *rows = Directory(doc.Root(), section);
            SignInRow(rows, 7, "seven", Me, 1);
            SignInRow(rows, 8, "eight", 10002, 1);
            SignInRow(rows, 9, "nine", 10002, 0);
        }
        client.GroupManager()->InitWhenLoginSuccess(&doc);
        client.RoomManager()->InitWhenLoginSuccess(&doc);
    }

    // Fires a received document of that name, its nodes filled by fill.
    void Receive(const QString &name, const std::function<void(TBitNode *)> &fill)
    {
        TBitDocument doc;
        doc.SetName(name);
        fill(doc.Root());
        FireEvent(name, &doc);
    }
    void Receive(const char *pattern, const std::function<void(TBitNode *)> &fill)
    {
        Receive(N<K>(pattern), fill);
    }
    // A reply with "errorcode" first.
    void Reply(const char *pattern, qint32 code, const std::function<void(TBitNode *)> &fill)
    {
        Receive(N<K>(pattern), [&](TBitNode *root) {
            Int32(root, "errorcode", code);
            fill(root);
        });
    }
    void Id(TBitNode *root, qint32 id) { Int32(root, Lower<K>("%1id"), id); }
    // Members of team id fetched by a member-list reply.
    void Fetch(qint32 id, const std::vector<std::pair<qint32, qint16>> &members)
    {
        Reply("%2.Get%1Members[ACK]", 0, [&](TBitNode *root) {
            TBitNode *rows = Directory(root, Lower<K>("%1members"));
            for (const auto &[member, isManager] : members) {
                TBitNode *row = Directory(rows, "row");
                Id(row, id);
                Member(row, member, QStringLiteral("user%1").arg(member), isManager);
            }
        });
    }
    typename K::Team *Team(qint32 id) { return K::Find(manager, id); }

    FreshHome home;
    TGlobalClient client;
    typename K::Manager *manager = K::Of(client);
    TeamNoticeLog<K> notices;
};

using Kinds = ::testing::Types<GroupKind, RoomKind>;
TYPED_TEST_SUITE(Teams, Kinds);

} // namespace

TYPED_TEST(Teams, SignInRowsBecomeTheListAndAMissingSectionLeavesItEmpty)
{
    using K = TypeParam;
    ASSERT_EQ(K::Count(this->manager), 3);
    const auto *seven = this->Team(7);
    ASSERT_TRUE(seven);
    EXPECT_EQ(K::NameOf(seven), "seven");
    EXPECT_EQ(seven->Notice(), "notice of seven");
    EXPECT_EQ(int(seven->JoinSetting()), 1);
    EXPECT_EQ(seven->OwnerId(), Me);
    EXPECT_EQ(seven->OwnerUserType(), 2);
    EXPECT_EQ(seven->Me_IsManager(), 1);
    EXPECT_EQ(seven->Me_LastRecvMsgSID(), 900);
    EXPECT_EQ(seven->Me_Card_Sex(), usWomen);
    EXPECT_EQ(seven->Me_Card_Email(), "me@example.org");
    EXPECT_DOUBLE_EQ(seven->CreateTime(), UTCToLocalTime(45000.5));
    EXPECT_EQ(seven->Members()->Count(), 0);
    EXPECT_EQ(seven->UnReadMsgNum(), 0);
    EXPECT_EQ(this->notices.Entries, QStringList()); // the views read the list themselves

    // The next sign-in replaces the list; "$5" 2 is "nobody may join". A view that kept a
    // team of the last sign-in still holds a live object.
    std::shared_ptr<typename K::Team> kept = K::Shared(this->manager, 0);
    TBitDocument doc;
    SignInRow(Directory(doc.Root(), Lower<K>("%1s")), 70, "seventy", 10002, 0, 2);
    this->manager->InitWhenLoginSuccess(&doc);
    ASSERT_EQ(K::Count(this->manager), 1);
    EXPECT_EQ(int(this->Team(70)->JoinSetting()), 2);
    EXPECT_FALSE(this->Team(7));
    EXPECT_EQ(K::NameOf(kept.get()), "seven");

    TBitDocument none;
    this->manager->InitWhenLoginSuccess(&none);
    EXPECT_EQ(K::Count(this->manager), 0);
}

TYPED_TEST(Teams, MembersAreFoundByIdOrExactName)
{
    this->Fetch(8, {{1024, 0}, {1025, 1}});
    this->Fetch(9, {{1024, 0}});
    auto *first = this->manager->FindMember("1024", true);
    ASSERT_TRUE(first);
    EXPECT_EQ(first, this->Team(8)->FindMember("1024")); // the first team in list order
    EXPECT_EQ(this->manager->FindMember("user1025", false), this->Team(8)->FindMember("1025"));
    EXPECT_FALSE(this->manager->FindMember("USER1025", true));
    EXPECT_FALSE(this->manager->FindMember("102", true));
    const TOtherUserType expected =
        std::is_same_v<TypeParam, GroupKind> ? outGroupMember : outRoomMember;
    EXPECT_EQ(first->OtherUserType(), expected);
}

TYPED_TEST(Teams, MemberRecordsReadEveryFieldByWidth)
{
    this->Reply("%2.Get%1Members[ACK]", 0, [&](TBitNode *root) {
        TBitNode *row = Directory(Directory(root, Lower<TypeParam>("%1members")), "row");
        this->Id(row, 9);
        // Values read by width whatever their node's kind, and sexes out of range.
        Int32(row, "memberid", 31);
        Membership(row, 0, "名片");
        String(row, "username", "u31");
        for (const char *name : {"nickname", "signature", "actualname"})
            String(row, name, name);
        UInt16(row, "usertype", 3);
        Int16(row, "sex", 5);
        UInt16(row, "age", 65535);
        for (const char *name :
             {"birth_year", "birth_month", "birth_day", "country", "province", "city", "area"})
            Int32(row, name, 0x10002); // the low 16 bits: 2
        for (const char *name :
             {"address",    "telephone",    "telephone_short", "telephone2",    "telephone2_short",
              "mobile",     "mobile_short", "mobile2",         "mobile2_short", "fax",
              "qq",         "weixin",       "weibo",           "email",         "roomname",
              "roomnumber", "idnumber",     "carnumber",       "homepage",      "departname",
              "jobtitle",   "jobnumber",    "introduction",    "facefile",      "photofile"})
            String(row, name, QLatin1String(name));
        Int64(row, "departid", 0x100000005);
        Int32(row, "loginstatus", 3);
        Int16(row, "clienttype", 6);
    });
    const auto *m = this->Team(9)->FindMember("31");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Sex(), usNone);
    EXPECT_EQ(m->Age(), -1);
    EXPECT_EQ(m->City(), 2);
    EXPECT_EQ(m->UserType(), 3);
    EXPECT_EQ(m->DepartId(), 5);
    EXPECT_EQ(m->LoginStatus(), lsBusy);
    EXPECT_EQ(m->ClientType(), 6);
    EXPECT_EQ(m->IdNumber(), "idnumber");
    EXPECT_EQ(m->Card_Name(), "名片");
    EXPECT_EQ(m->Card_Sex(), usMan);
    EXPECT_EQ(int(m->MsgHintSetting()), 2);
    EXPECT_DOUBLE_EQ(m->LastRecvMsgTime(), 77.0);
    EXPECT_DOUBLE_EQ(m->JoinTime(), UTCToLocalTime(45002.5));
    EXPECT_EQ(this->notices.Take(), QStringList{N<TypeParam>("OnAdd%1Member 9 31")});
}

TYPED_TEST(Teams, CreateRepliesAddOrReportTheirError)
{
    using K = TypeParam;
    this->Reply("%2.Add%1[ACK]", 3, [](TBitNode *) {});
    EXPECT_EQ(this->notices.Take(), QStringList{N<K>("OnAdd%1Error 3 0")});
    EXPECT_EQ(K::Count(this->manager), 3);

    this->Reply("%2.Add%1[ACK]", 0, [&](TBitNode *root) {
        this->Id(root, 40);
        String(root, Lower<K>("%1name"), "forty");
        String(root, "introduction", "i");
        String(root, "notice", "n");
        UInt8(root, "joinsetting", 0);
        Int32(root, "creatorid", Me);
        Int32(root, "ownerid", Me);
        Int16(root, "ownerusertype", 1);
        Float64(root, "createtime", 45000);
        // The user's own membership arrives with "me_" names.
        TBitDocument scratch;
        Membership(scratch.Root(), 1, "own card");
        for (TBitNode *node : *scratch.Root()->ChildNodes()) {
            TBitNode *copy = CreateBitNode(node->NodeType(), root, "me_" + node->NodeName());
            QByteArray value(node->DataSize(), '\0');
            node->ReadValue(value.data());
            copy->WriteValue(value.constData(), int(value.size()));
        }
    });
    EXPECT_EQ(this->notices.Take(), QStringList{N<K>("OnAdd%1 40 0")});
    const auto *forty = this->Team(40);
    ASSERT_TRUE(forty);
    EXPECT_EQ(K::Count(this->manager), 4);
    EXPECT_EQ(K::NameOf(forty), "forty");
    EXPECT_EQ(forty->Me_IsManager(), 1);
    EXPECT_EQ(forty->Me_Card_Name(), "own card");
    EXPECT_EQ(forty->Me_LastRecvMsgSID(), 77);
}

TYPED_TEST(Teams, LeavingAndDismissingRemoveTheTeamAfterTheNoticesAndOnlyOnSuccess)
{
    using K = TypeParam;
    // Recent items of both kinds for id 7: only the one of this kind goes.
    TBitDocument items;
    TBitNode *rows = Directory(items.Root(), "items");
    for (quint8 kind : {quint8(2), quint8(3)}) {
        TBitNode *row = Directory(rows, "row");
        Int64(row, "sid", 500 + kind);
        Int16(row, "itemtype", kind);
        String(row, "itemvalue", "7");
        Float64(row, "createtime", 45000);
    }
    this->client.RecentItemManager()->InitWhenLoginSuccess(&items);
    ASSERT_EQ(this->client.RecentItemManager()->RecentItems()->Count(), 2);

    // A leave the server refused changes nothing.
    this->Reply("%2.Exit%1[ACK]", 5, [&](TBitNode *root) { this->Id(root, 7); });
    EXPECT_TRUE(this->Team(7));
    EXPECT_EQ(this->notices.Take(), QStringList());

    std::shared_ptr<typename K::Team> held = this->Team(7)->Shared();
    bool stillListed = false;
    this->notices.OnEach = [&](const QString &name) {
        if (name == K::TeamNotices.OnRemove.Name())
            stillListed = this->Team(7) != nullptr;
    };
    this->Reply("%2.Exit%1[ACK]", 0, [&](TBitNode *root) { this->Id(root, 7); });
    EXPECT_EQ(this->notices.Take(),
              (QStringList{QStringLiteral("OnRemoveRecentItem %1 7").arg(K::RecentType),
                           N<K>("OnRemove%1 7 0")}));
    EXPECT_TRUE(stillListed);
    EXPECT_FALSE(this->Team(7));
    EXPECT_EQ(K::NameOf(held.get()), "seven"); // a view's reference outlives the list's

    // Dismissal: the reply only on success; the push names the dismissal first.
    this->Reply("%2.Remove%1[ACK]", 1, [&](TBitNode *root) { this->Id(root, 8); });
    EXPECT_TRUE(this->Team(8));
    this->Reply("%2.Remove%1[ACK]", 0, [&](TBitNode *root) { this->Id(root, 8); });
    EXPECT_FALSE(this->Team(8));
    this->Receive("Server:Remove%1", [&](TBitNode *root) { this->Id(root, 9); });
    EXPECT_FALSE(this->Team(9));
    EXPECT_EQ(this->notices.Take(), (QStringList{N<K>("OnRemove%1 8 0"), N<K>("On%1Dismiss 9 0"),
                                                 N<K>("OnRemove%1 9 0")}));
}

TYPED_TEST(Teams, MemberListsStopAtTheFirstUnknownTeamAndUpdateInPlace)
{
    using K = TypeParam;
    this->Fetch(9, {{5, 0}});
    auto *five = this->Team(9)->FindMember("5");
    this->notices.Take();
    this->Reply("%2.Get%1Members[ACK]", 0, [&](TBitNode *root) {
        TBitNode *rows = Directory(root, Lower<K>("%1members"));
        TBitNode *row = Directory(rows, "row");
        this->Id(row, 9);
        Member(row, 5, "renamed");
        row = Directory(rows, "row");
        this->Id(row, 99); // not held: this row and the rest are passed over
        Member(row, 6, "u6");
        row = Directory(rows, "row");
        this->Id(row, 9);
        Member(row, 7, "u7");
    });
    EXPECT_EQ(this->notices.Take(), QStringList{N<K>("OnAdd%1Member 9 5")});
    ASSERT_EQ(this->Team(9)->Members()->Count(), 1);
    EXPECT_EQ(this->Team(9)->FindMember("5"), five);
    EXPECT_EQ(five->UserName(), "renamed");
}

TYPED_TEST(Teams, AddingAMemberTwiceKeepsOneEntry)
{
    using K = TypeParam;
    this->Fetch(8, {{5, 0}});
    this->notices.Take();
    // The add reply has no id numbers and may lack the client kind.
    this->Reply("%2.Add%1Member[ACK]", 0, [&](TBitNode *root) {
        this->Id(root, 8);
        Member(root, 5, "again", 0, false, false);
    });
    this->Receive("Server:Add%1Member", [&](TBitNode *root) {
        this->Id(root, 8);
        Member(root, 5, "pushed");
    });
    this->Reply("%2.Add%1Member[ACK]", 0, [&](TBitNode *root) {
        this->Id(root, 8);
        Member(root, 6, "six", 0, false, false);
    });
    EXPECT_EQ(this->notices.Take(),
              (QStringList{N<K>("OnAdd%1Member 8 5"), N<K>("OnAdd%1Member 8 5"),
                           N<K>("OnAdd%1Member 8 6")}));
    const auto *members = this->Team(8)->Members();
    ASSERT_EQ(members->Count(), 2);
    EXPECT_EQ(members->Items(0)->UserName(), "pushed");
    EXPECT_EQ(members->Items(1)->ClientType(), 0);
    EXPECT_TRUE(members->Items(1)->IdNumber().isEmpty());
    // A team not held is not touched by the reply.
    this->Reply("%2.Add%1Member[ACK]", 0, [&](TBitNode *root) {
        this->Id(root, 99);
        Member(root, 5, "x");
    });
    EXPECT_FALSE(this->Team(99));
    EXPECT_EQ(this->notices.Take(), QStringList());
}

TYPED_TEST(Teams, AMemberPushForANewTeamBringsTheTeamFirst)
{
    using K = TypeParam;
    const QString prefix = Lower<K>("%1_");
    this->Receive("Server:Add%1Member", [&](TBitNode *root) {
        this->Id(root, 60);
        Int32(root, prefix + Lower<K>("%1id"), 60);
        String(root, prefix + Lower<K>("%1name"), "sixty");
        String(root, prefix + "introduction", "i");
        String(root, prefix + "notice", "n");
        UInt8(root, prefix + "joinsetting", 2);
        Int32(root, prefix + "creatorid", 10002);
        Int32(root, prefix + "ownerid", 10002);
        Int16(root, prefix + "ownerusertype", 4);
        Float64(root, prefix + "createtime", 45000);
        Member(root, Me, "test01");
    });
    EXPECT_EQ(this->notices.Take(),
              (QStringList{N<K>("OnAdd%1 60 0"), N<K>("OnAdd%1Member 60 10001")}));
    const auto *sixty = this->Team(60);
    ASSERT_TRUE(sixty);
    EXPECT_EQ(K::NameOf(sixty), "sixty");
    EXPECT_EQ(sixty->OwnerUserType(), 4);
    EXPECT_EQ(sixty->Me_Card_Name(), "card of test01");
    EXPECT_EQ(sixty->Me_IsManager(), 0);
    ASSERT_EQ(sixty->Members()->Count(), 1);
    EXPECT_EQ(sixty->Members()->Items(0)->UserId(), Me);
}

TYPED_TEST(Teams, RemovalPushesTellTheUsersOwnRemovalFromAnothers)
{
    using K = TypeParam;
    this->Fetch(9, {{5, 0}});
    this->Fetch(8, {{5, 0}, {6, 0}});
    this->notices.Take();
    auto push = [&](qint32 id, qint32 member) {
        this->Receive("Server:Remove%1Member", [&](TBitNode *root) {
            this->Id(root, id);
            Int32(root, "memberid", member);
        });
    };
    push(9, 5);  // an ordinary member's view
    push(8, 5);  // a manager's view
    push(99, 5); // a team not held
    EXPECT_EQ(this->notices.Take(),
              (QStringList{N<K>("OnRemove%1Member 9 5"), N<K>("On%1MemberExit 8 5"),
                           N<K>("OnRemove%1Member 8 5")}));
    EXPECT_EQ(this->Team(9)->Members()->Count(), 0);
    EXPECT_EQ(this->Team(8)->Members()->Count(), 1);
    push(8, Me);
    EXPECT_EQ(this->notices.Take(),
              (QStringList{N<K>("On%1KickOut 8 0"), N<K>("OnRemove%1 8 0")}));
    EXPECT_FALSE(this->Team(8));

    this->Reply("%2.Remove%1Member[ACK]", 0, [&](TBitNode *root) {
        this->Id(root, 7);
        Int32(root, "memberid", 5);
    });
    EXPECT_EQ(this->notices.Take(), QStringList{N<K>("OnRemove%1Member 7 5")});
}

TYPED_TEST(Teams, OwnerChangesTouchOnlyTheOldAndTheNewOwner)
{
    using K = TypeParam;
    this->Fetch(7, {{Me, 1}, {5, 0}, {6, 1}});
    this->Fetch(8, {{10002, 1}, {5, 0}});
    this->notices.Take();
    auto change = [&](const char *pattern, qint32 id, qint32 from, qint32 to, bool reply) {
        this->Receive(pattern, [&](TBitNode *root) {
            if (reply)
                Int32(root, "errorcode", 0);
            this->Id(root, id);
            Int32(root, "oldowner_userid", from);
            Int32(root, "newowner_userid", to);
            Int16(root, "newowner_usertype", 9);
        });
    };
    change("%2.Change%1Owner[ACK]", 7, Me, 5, true);
    const auto *seven = this->Team(7);
    EXPECT_EQ(seven->OwnerId(), 5);
    EXPECT_EQ(seven->OwnerUserType(), 9);
    EXPECT_EQ(seven->Me_IsManager(), 0);
    EXPECT_EQ(seven->FindMember(QString::number(Me))->IsManager(), 0);
    EXPECT_EQ(seven->FindMember("5")->IsManager(), 1);
    EXPECT_EQ(seven->FindMember("6")->IsManager(), 1);

    // The user is a manager of 8 but neither owner: the user stays a manager.
    change("Server:Change%1Owner", 8, 10002, 5, false);
    EXPECT_EQ(this->Team(8)->Me_IsManager(), 1);
    EXPECT_EQ(this->Team(8)->FindMember("10002")->IsManager(), 0);
    EXPECT_EQ(this->Team(8)->FindMember("5")->IsManager(), 1);
    // And becomes the owner of 9.
    change("Server:Change%1Owner", 9, 10002, Me, false);
    EXPECT_EQ(this->Team(9)->Me_IsManager(), 1);
    change("Server:Change%1Owner", 99, 10002, Me, false);
    EXPECT_EQ(this->notices.Take(),
              (QStringList{N<K>("OnChange%1Owner 7 10001"), N<K>("OnChange%1Owner 8 10002"),
                           N<K>("OnChange%1Owner 9 10002")}));
}

TYPED_TEST(Teams, ManagerChangesKeepTheUsersTwoFlagsTogether)
{
    using K = TypeParam;
    this->Fetch(8, {{Me, 1}, {5, 0}});
    this->notices.Take();
    auto set = [&](const char *pattern, qint32 member, qint16 value, bool reply) {
        this->Receive(pattern, [&](TBitNode *root) {
            if (reply)
                Int32(root, "errorcode", 0);
            this->Id(root, 8);
            Int32(root, "memberid", member);
            Int16(root, "ismanager", value);
        });
    };
    set("Server:Set%1Manager", Me, 0, false);
    EXPECT_EQ(this->Team(8)->Me_IsManager(), 0);
    EXPECT_EQ(this->Team(8)->FindMember("10001")->IsManager(), 0);
    set("%2.Set%1Manager[ACK]", 5, 1, true);
    EXPECT_EQ(this->Team(8)->FindMember("5")->IsManager(), 1);
    set("Server:Set%1Manager", Me, -1, false); // sign-extended into the notice
    EXPECT_EQ(this->notices.Take(),
              (QStringList{N<K>("OnBecome%1Manager 8 0"), N<K>("OnSet%1Manager 8 10001"),
                           N<K>("OnSet%1Manager 8 5"), N<K>("OnBecome%1Manager 8 -1"),
                           N<K>("OnSet%1Manager 8 10001")}));
}

TYPED_TEST(Teams, CardChangesReachTheUsersOwnCardOnlyWhenTheyAreTheUsers)
{
    using K = TypeParam;
    this->Fetch(9, {{Me, 0}, {5, 0}});
    this->notices.Take();
    auto card = [&](const char *pattern, qint32 member, const QString &name, bool reply) {
        this->Receive(pattern, [&](TBitNode *root) {
            if (reply)
                Int32(root, "errorcode", 0);
            this->Id(root, 9);
            Int32(root, "memberid", member);
            UInt8(root, "msghintsetting", 0);
            Int16(root, "modifycardbymng", 0);
            String(root, "card_name", name);
            UInt8(root, "card_sex", 9);
            String(root, "card_number", "#");
            String(root, "card_email", "@");
            String(root, "card_remark", "!");
        });
    };
    card("Server:Modify%1Member", 5, "five's", false);
    EXPECT_EQ(this->Team(9)->Me_Card_Name(), "my card");
    EXPECT_EQ(this->Team(9)->FindMember("5")->Card_Name(), "five's");
    card("%2.Modify%1Member[ACK]", Me, "mine", true);
    const auto *nine = this->Team(9);
    EXPECT_EQ(nine->Me_Card_Name(), "mine");
    EXPECT_EQ(nine->Me_Card_Sex(), usNone);
    EXPECT_EQ(int(nine->Me_MsgHintSetting()), 0);
    EXPECT_EQ(nine->FindMember("10001")->Card_Remark(), "!");

    // The model's own change shows at once; one that did not leave (this session has no
    // connection) puts back the card the server holds, and the views are told again.
    EXPECT_EQ(K::ModifyMember(this->manager, 9, Me), TTeamRequest::SignedOut);
    EXPECT_EQ(nine->Me_Card_Name(), "mine");
    EXPECT_EQ(nine->Me_Card_Sex(), usNone);
    EXPECT_EQ(this->notices.Take(),
              (QStringList{N<K>("OnModify%1Member 9 5"), N<K>("OnModify%1Member 9 10001"),
                           N<K>("OnModify%1Member 9 0"), N<K>("OnModify%1Member 9 0")}));

    // A change of the team itself.
    this->Receive("Server:Modify%1", [&](TBitNode *root) {
        this->Id(root, 9);
        String(root, Lower<K>("%1name"), "neun");
        String(root, "introduction", "I");
        String(root, "notice", "N");
        Int16(root, "joinsetting", 2);
    });
    EXPECT_EQ(K::NameOf(nine), "neun");
    EXPECT_EQ(int(nine->JoinSetting()), 2);
    EXPECT_EQ(this->notices.Take(), QStringList{N<K>("OnModify%1 9 0")});
}

TYPED_TEST(Teams, AMissingNodeEndsAHandlerAndIsLogged)
{
    using K = TypeParam;
    QStringList lines;
    const DebugOutputSink previous = SetDebugOutputSink([&](const QString &l) { lines << l; });
    this->Reply("%2.Add%1Member[ACK]", 0, [&](TBitNode *root) {
        this->Id(root, 8);
        Int32(root, "memberid", 5);
        Membership(root, 0); // and no profile
    });
    this->Receive("Server:Set%1Manager", [&](TBitNode *root) { this->Id(root, 8); });
    SetDebugOutputSink(previous);
    EXPECT_EQ(this->Team(8)->Members()->Count(), 0);
    EXPECT_EQ(this->notices.Take(), QStringList());
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(N<K>("[unitname]:Client.%2")));
    EXPECT_TRUE(lines[0].contains(N<K>("[methodname]:TNotifyFromServer.OnAdd%1MemberAckExecute")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(N<K>("TNotifyFromServer.OnServer_Set%1ManagerExecute")));
}

TYPED_TEST(Teams, MessagesAroundAnIdAreFoundByPage)
{
    using K = TypeParam;
    TDatabaseManager *db = this->client.DatabaseManager();
    db->SetDBPath(this->client.CurrentUser()->GetUserPath());
    ASSERT_TRUE(db->OpenDatabase());
    for (int i = 0; i < 5; ++i)
        K::Store(db, QStringLiteral("M%1").arg(i), 9, 45000 + i);
    this->manager->SetGetChatLogs_PageSize(2);
    QStringList seen;
    const auto record = [&](const TNotice<int, const QString *> &notice) {
        return notice.Subscribe([&seen, name = notice.Name()](int page, const QString *msgid) {
            seen << QStringLiteral("%1 %2 %3").arg(name).arg(page).arg(*msgid);
        });
    };
    auto around = record(K::TeamNotices.OnGetMessageAround);
    auto management =
        Notices::OnGetMessageManagementAround.Subscribe([&seen](const TManagementAround *AAround) {
            seen << QStringLiteral("management %1 %2 %3 %4")
                        .arg(AAround->Kind)
                        .arg(AAround->Id)
                        .arg(AAround->Page)
                        .arg(AAround->MsgId);
        });
    K::Around(this->manager, "m3"); // found in either letter case
    K::Around(this->manager, "M0");
    // The chat window's page size is the manager's; the message-management window passes its
    // own with the request and its notice names the conversation, leaving the manager's be.
    const int kind = std::is_same_v<K, GroupKind> ? 2 : 3;
    GetMessageManagementAround(kind, 9, "m3", 4);
    EXPECT_EQ(this->manager->GetChatLogs_PageSize(), 2);
    EXPECT_EQ(seen, (QStringList{N<K>("Client:OnGet%1MessageAround 2 m3"),
                                 N<K>("Client:OnGet%1MessageAround 1 M0"),
                                 QStringLiteral("management %1 9 1 m3").arg(kind)}));
    db->CloseDatabase();
}

TYPED_TEST(Teams, UnreadCountsAreAnnounced)
{
    this->Team(9)->ResetUnReadMsgNum(4);
    EXPECT_EQ(this->Team(9)->UnReadMsgNum(), 4);
    EXPECT_EQ(this->notices.Take(), QStringList{N<TypeParam>("OnUpdate%1UnReadMsgNum 9 0")});
    EXPECT_EQ(TTeamManagerT<TGroupTraits>::split(",a,,b,", ","), (QStringList{"a", "b"}));
    EXPECT_EQ(TTeamManagerT<TGroupTraits>::split("a||b|", "||"), (QStringList{"a", "b|"}));
}

// Requests as they reach the stand-in server: their nodes, and the conditions under which
// nothing goes at all.
TYPED_TEST(Teams, RequestsCarryTheirNodesAndGoOnlyWhenAllowed)
{
    using K = TypeParam;
    TestServer server({"--demo", "--test-hooks"});
    ASSERT_TRUE(server.Started());
    // A session of its own, signed in for real as user 10001 with its demo teams.
    this->client.Logout();
    TNetworkOptions *networks = this->client.Config()->NetworkOptions();
    networks->Clear();
    TNetworkItem *item = networks->Add();
    item->SetAddress("127.0.0.1");
    item->SetPort(server.Port());
    EXPECT_TRUE(networks->SaveData().Ok());
    bool signedIn = false;
    auto success = Notices::OnLoginSuccess.Subscribe([&] { signedIn = true; });
    this->client.LoginParams()->SetLoginName("test01");
    this->client.LoginParams()->SetPassword("tolva-demo");
    this->client.LoginParams()->SetFetchUserData(true);
    this->client.Login();
    ASSERT_TRUE(WaitUntil([&] { return signedIn; }));

    // Requests are recorded and answered with an error, so nothing changes.
    const QStringList names{N<K>("%2.Add%1"),          N<K>("%2.Modify%1"),
                            N<K>("%2.Remove%1"),       N<K>("%2.Exit%1"),
                            N<K>("%2.Change%1Owner"),  N<K>("%2.Get%1Members"),
                            N<K>("%2.Add%1Member"),    N<K>("%2.Modify%1Member"),
                            N<K>("%2.Remove%1Member"), N<K>("%2.Set%1Manager")};
    std::vector<std::unique_ptr<TBitDocument>> refusals;
    for (const QString &name : names) {
        refusals.push_back(std::make_unique<TBitDocument>());
        refusals.back()->SetName(name + "[ACK]");
        Int32(refusals.back()->Root(), "errorcode", 99);
    }
    bool recording = false;
    {
        TBitDocument request;
        request.SetName("Test.RecordRequests");
        String(request.Root(), "names", names.join('|'));
        TBitNode *replies = Directory(request.Root(), "replies");
        for (const auto &reply : refusals)
            TBitDocument::CreateNode<TBitNode_Binary>(replies, reply->Name().chopped(5))
                ->SetMemory(reply->SaveToBytes());
        TBindingEvent ack("Test.RecordRequests[ACK]", [&](TBindingEvent *) { recording = true; });
        this->client.SendMainCmdData(request).Background();
        ASSERT_TRUE(WaitUntil([&] { return recording; }));
    }
    // In the demo organisation test01 owns group 102 and room 201.
    const qint32 owned = std::is_same_v<K, GroupKind> ? 102 : 201;
    auto *m = this->manager;
    using R = TTeamRequest;
    const QString card = this->Team(owned)->Me_Card_Name();
    const int hint = int(this->Team(owned)->Me_MsgHintSetting());
    // A name longer than the server keeps is never cut: nothing goes, and the caller knows.
    EXPECT_EQ(K::Add(m, QString(21, u'名')), R::TooLong);
    EXPECT_EQ(K::Add(m, QString(3, ' ') + QString(20, u'名') + "  "), R::Sent);
    EXPECT_EQ(K::Modify(m, owned), R::Sent);
    EXPECT_EQ(K::Modify(m, 4242), R::NotMember); // not held: nothing
    EXPECT_EQ(K::Remove(m, owned), R::Sent);
    EXPECT_EQ(K::Exit(m, owned), R::Sent);
    EXPECT_EQ(K::ChangeOwner(m, owned, 10002), R::Sent);
    K::GetMembers(m, owned);
    EXPECT_EQ(K::AddMember(m, owned, 10005), R::Sent);
    EXPECT_EQ(K::ModifyMember(m, owned, Me), R::Sent);
    EXPECT_EQ(K::RemoveMember(m, owned, 10002), R::Sent);
    EXPECT_EQ(K::SetManager(m, owned, 10002, 1), R::Sent);
    EXPECT_EQ(K::ModifyHint(m, owned), R::Sent); // the card set just above goes along
    // Without the role the request needs, nothing goes, and the caller learns which.
    this->Team(owned)->SetOwnerId(10002);
    this->Team(owned)->SetMe_IsManager(0);
    EXPECT_EQ(K::Remove(m, owned), R::NotOwner);
    EXPECT_EQ(K::ChangeOwner(m, owned, 10003), R::NotOwner);
    EXPECT_EQ(K::Modify(m, owned), R::NotManager);
    EXPECT_EQ(K::AddMember(m, owned, 10006), R::NotManager);
    EXPECT_EQ(K::RemoveMember(m, owned, 10003), R::NotManager);

    std::vector<std::unique_ptr<TBitDocument>> docs;
    bool arrived = false;
    {
        TBindingEvent ack("Test.Recorded[ACK]", [&](TBindingEvent *e) {
            const TBitNode *list = e->Param1As<TBitDocument>()->FindNode(u"docs");
            for (const TBitNode *node : *list->ChildNodes()) {
                docs.push_back(std::make_unique<TBitDocument>());
                docs.back()->LoadFromBytes(static_cast<const TBitNode_Binary *>(node)->Memory());
            }
            arrived = true;
        });
        TBitDocument request;
        request.SetName("Test.Recorded");
        this->client.SendMainCmdData(request).Background();
        ASSERT_TRUE(WaitUntil([&] { return arrived; }));
    }
    auto layout = [](const TBitDocument &d) {
        QStringList parts{d.Name()};
        for (const TBitNode *n : *d.Root()->ChildNodes()) {
            // The request's number and key are the layer's, not the request's own.
            if (n->NodeName() == QLatin1String("requestid")
                || n->NodeName() == QLatin1String("requestkey"))
                continue;
            parts << QStringLiteral("%1:%2=%3")
                         .arg(n->NodeName())
                         .arg(int(n->NodeType()))
                         .arg(n->NodeType() == bntString ? n->ReadString()
                                                         : QString::number(n->ReadInt64()));
        }
        return parts.join(' ');
    };
    QStringList got;
    for (const auto &d : docs)
        got << layout(*d);
    const QString id = Lower<K>("%1id");
    const QString ownedText = QString::number(owned);
    EXPECT_EQ(
        got,
        (QStringList{
            N<K>("%2.Add%1 ") + Lower<K>("%1name") + ":14=" + QString(20, u'名')
                + " introduction:14=i notice:14=n joinsetting:2=1 members:14=10002,10003",
            N<K>("%2.Modify%1 ") + id + ":3=" + ownedText + " " + Lower<K>("%1name")
                + ":14=n introduction:14=i notice:14= joinsetting:2=2",
            N<K>("%2.Remove%1 ") + id + ":3=" + ownedText,
            N<K>("%2.Exit%1 ") + id + ":3=" + ownedText,
            N<K>("%2.Change%1Owner ") + id + ":3=" + ownedText + " newownerid:3=10002",
            N<K>("%2.Get%1Members ") + id + ":3=" + ownedText + " existsmemberids:14=",
            N<K>("%2.Add%1Member ") + id + ":3=" + ownedText + " userid:3=10005",
            N<K>("%2.Modify%1Member ") + id + ":3=" + ownedText
                + " memberid:3=10001 msghintsetting:2=2 modifycardbymng:2=0 card_name:14=卡 "
                  "card_sex:2=3 card_number:14=n card_email:14=e card_remark:14=r",
            N<K>("%2.Remove%1Member ") + id + ":3=" + ownedText + " memberid:3=10002",
            N<K>("%2.Set%1Manager ") + id + ":3=" + ownedText + " memberid:3=10002 ismanager:2=1",
            N<K>("%2.Modify%1Member ") + id + ":3=" + ownedText
                + " memberid:3=10001 msghintsetting:2=0 modifycardbymng:2=0 card_name:14=卡 "
                  "card_sex:2=3 card_number:14=n card_email:14=e card_remark:14=r",
        }));
    // The refusals changed nothing: the team is still held, and the user's own card and hint,
    // shown at once when they were sent, are the ones the server holds again.
    EXPECT_TRUE(this->Team(owned));
    EXPECT_EQ(this->Team(owned)->Me_Card_Name(), card);
    EXPECT_EQ(int(this->Team(owned)->Me_MsgHintSetting()), hint);

    // Signed out, nothing goes (and the model is not touched).
    this->client.Logout();
    const QString before = this->Team(owned)->Me_Card_Name();
    EXPECT_EQ(K::ModifyMember(m, owned, Me), R::SignedOut);
    EXPECT_EQ(K::Add(m, "x"), R::SignedOut);
    EXPECT_EQ(this->Team(owned)->Me_Card_Name(), before);
}
