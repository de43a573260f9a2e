// Groups, rooms and recent items end to end: a real tolva-server with the demo organisation,
// one session of this process and two raw protocol clients (the owner's, a member's or an
// outsider's). Every change reaches every signed-in member, in order; forged requests of an
// outsider or of a plain member are refused and change nothing anywhere.
#include "core/BindingEvents.h"
#include "core/BitDocument.h"
#include "core/Config.h"
#include "core/DocumentPayload.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "core/Notices.h"
#include "directory/Groups.h"
#include "directory/Recents.h"
#include "directory/Rooms.h"

#include "common/FreshHome.h"
#include "common/RawClient.h"
#include "common/TeamKinds.h"
#include "common/TestServer.h"

#include "common/PointAtServer.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

using namespace std::chrono_literals;
using namespace TeamKinds;

namespace {

constexpr qint32 Test01 = 10001;
constexpr qint32 Test02 = 10002;
constexpr qint32 Test03 = 10003;
constexpr qint32 Test04 = 10004;
constexpr qint32 Test05 = 10005;

// The pushes of the kind that a client received from frame `from` on.
template <class K> QStringList TeamPushes(const RawClient &client, int from = 0)
{
    return client.Pushes(QLatin1String(K::Word), from);
}

// Waits until the pushes of the kind from `from` on are as many as expected, then compares.
template <class K> bool ExpectPushes(RawClient &client, const QStringList &expected, int from)
{
    WaitUntil([&] { return TeamPushes<K>(client, from).size() >= expected.size(); }, 10s);
    const QStringList got = TeamPushes<K>(client, from);
    EXPECT_EQ(got, expected);
    return got == expected;
}

bool SignIn(TGlobalClient &client, quint16 port, const QString &name)
{
    PointAtServer(client, port);
    bool success = false;
    auto done = Notices::OnLoginSuccess.Subscribe([&] { success = true; });
    client.LoginParams()->SetLoginName(name);
    client.LoginParams()->SetPassword(QStringLiteral("tolva-demo"));
    client.LoginParams()->SetFetchUserData(true);
    client.Login();
    return WaitUntil([&] { return success; }) && client.Logined();
}

// The members of a team as its owner's raw client reads them: "id:ismanager" in join order.
template <class K> QStringList RawMembers(RawClient &client, qint32 id)
{
    const auto reply = client.Call(
        Request(N<K>("%2.Get%1Members"), {{Lower<K>("%1id"), id}, {"existsmemberids", ""}}));
    QStringList members;
    if (!reply || reply->GetInt32(u"errorcode", -1) != 0)
        return {QStringLiteral("error")};
    for (const TBitNode *row : *reply->FindNode(Lower<K>("%1members"))->ChildNodes())
        members << QStringLiteral("%1:%2")
                       .arg(row->ChildNodes()->FindNode(u"memberid")->ReadInt32())
                       .arg(row->ChildNodes()->FindNode(u"ismanager")->ReadInt16());
    return members;
}

// The forged requests of a user who is not allowed to make them; each must be refused.
template <class K> void ExpectForgeriesRefused(RawClient &forger, qint32 id, qint32 victim)
{
    const QString idNode = Lower<K>("%1id");
    const std::vector<QByteArray> forgeries{
        Request(N<K>("%2.Set%1Manager"), {{idNode, id}, {"memberid", victim}, {"ismanager", 1}}),
        Request(N<K>("%2.Modify%1"), {{idNode, id},
                                      {Lower<K>("%1name"), "hijacked"},
                                      {"introduction", ""},
                                      {"notice", ""},
                                      {"joinsetting", 0}}),
        Request(N<K>("%2.Add%1Member"), {{idNode, id}, {"userid", Test03}}),
        Request(N<K>("%2.Remove%1Member"), {{idNode, id}, {"memberid", victim}}),
        Request(N<K>("%2.Remove%1"), {{idNode, id}}),
        Request(N<K>("%2.Change%1Owner"), {{idNode, id}, {"newownerid", Test03}}),
        Request(N<K>("%2.Modify%1Member"), {{idNode, id},
                                            {"memberid", victim},
                                            {"msghintsetting", 0},
                                            {"modifycardbymng", 0},
                                            {"card_name", "forged"},
                                            {"card_sex", 0},
                                            {"card_number", ""},
                                            {"card_email", ""},
                                            {"card_remark", ""}}),
    };
    for (const QByteArray &forgery : forgeries) {
        TBitDocument doc;
        doc.LoadFromBytes(forgery);
        EXPECT_NE(forger.Code(forgery), 0) << doc.Name().toStdString();
    }
}

template <class K> class Teams : public ::testing::Test {
protected:
    Teams() : server({"--demo", "--test-hooks"}) {}

    FreshHome home;
    TestServer server;
};

using Kinds = ::testing::Types<GroupKind, RoomKind>;
TYPED_TEST_SUITE(Teams, Kinds);

} // namespace

// The owner is this process's session; the member and the outsider speak the protocol.
TYPED_TEST(Teams, TheOwnersModelFollowsAndTheOthersSeeThePushes)
{
    using K = TypeParam;
    ASSERT_TRUE(this->server.Started());
    TGlobalClient client;
    TeamNoticeLog<K> notices;
    auto *manager = K::Of(client);
    ASSERT_TRUE(SignIn(client, this->server.Port(), "test01"));
    RawClient member(this->server.Port(), "test02");
    RawClient outsider(this->server.Port(), "test03");
    ASSERT_TRUE(member.SignedIn() && outsider.SignedIn());
    const int memberStart = member.Mark();
    const int outsiderStart = outsider.Mark();
    notices.Take();

    // Create with the member and an absent user; the member learns of it by a push.
    ASSERT_EQ(K::Add(manager, "  端到端  ", "10002,10004,999999"), TTeamRequest::Sent);
    ASSERT_TRUE(WaitUntil([&] { return !notices.Entries.isEmpty(); }));
    const QStringList created = notices.Take();
    ASSERT_EQ(created.size(), 1);
    const qint32 id = created[0].section(' ', 1, 1).toInt();
    EXPECT_EQ(created[0], N<K>("OnAdd%1 %3 0").replace("%3", QString::number(id)));
    auto *team = K::Find(manager, id);
    ASSERT_TRUE(team);
    EXPECT_EQ(K::NameOf(team), "端到端");
    EXPECT_EQ(team->OwnerId(), Test01);
    EXPECT_EQ(team->Me_IsManager(), 1);
    ASSERT_TRUE(ExpectPushes<K>(member, {N<K>("Server:Add%1Member 10002")}, memberStart));
    const auto pushed = member.WaitFor(N<K>("Server:Add%1Member"), memberStart);
    EXPECT_EQ(pushed->GetInt32(Lower<K>("%1_%1id")), id);
    EXPECT_EQ(pushed->GetString(Lower<K>("%1_%1name")), "端到端");

    // Forgeries of the outsider and of the plain member change nothing anywhere.
    int memberMark = member.Mark();
    ExpectForgeriesRefused<K>(outsider, id, Test02);
    ExpectForgeriesRefused<K>(member, id, Test01);
    EXPECT_EQ(member.Code(Request(N<K>("%2.Exit%1"), {{Lower<K>("%1id"), 4242}})), 4);
    K::GetMembers(manager, id);
    ASSERT_TRUE(WaitUntil([&] { return notices.Entries.size() >= 3; }));
    EXPECT_EQ(notices.Take(),
              (QStringList{N<K>("OnAdd%1Member %3 10001"), N<K>("OnAdd%1Member %3 10002"),
                           N<K>("OnAdd%1Member %3 10004")})
                  .replaceInStrings("%3", QString::number(id)));
    EXPECT_EQ(team->Members()->Count(), 3);
    EXPECT_EQ(team->FindMember("10001")->IsManager(), 1);
    EXPECT_EQ(team->FindMember("10002")->IsManager(), 0);
    EXPECT_EQ(K::NameOf(team), "端到端");
    EXPECT_EQ(TeamPushes<K>(member, memberMark), QStringList());
    EXPECT_EQ(TeamPushes<K>(outsider, outsiderStart), QStringList());

    // Add, appoint and revoke, modify: the owner by replies, the member by pushes.
    memberMark = member.Mark();
    ASSERT_EQ(K::AddMember(manager, id, Test05), TTeamRequest::Sent);
    ASSERT_EQ(K::SetManager(manager, id, Test02, 1), TTeamRequest::Sent);
    ASSERT_EQ(K::SetManager(manager, id, Test02, 0), TTeamRequest::Sent);
    ASSERT_EQ(K::Modify(manager, id, "改名"), TTeamRequest::Sent);
    ASSERT_TRUE(WaitUntil([&] { return notices.Entries.size() >= 4; }));
    EXPECT_EQ(notices.Take(),
              (QStringList{N<K>("OnAdd%1Member %3 10005"), N<K>("OnSet%1Manager %3 10002"),
                           N<K>("OnSet%1Manager %3 10002"), N<K>("OnModify%1 %3 0")})
                  .replaceInStrings("%3", QString::number(id)));
    EXPECT_EQ(team->Members()->Count(), 4);
    EXPECT_EQ(team->FindMember("10002")->IsManager(), 0);
    EXPECT_EQ(K::NameOf(team), "改名");
    ExpectPushes<K>(member,
                    {N<K>("Server:Add%1Member 10005"), N<K>("Server:Set%1Manager 10002"),
                     N<K>("Server:Set%1Manager 10002"), N<K>("Server:Modify%1")},
                    memberMark);

    // The member changes his own card; the owner's model follows the push.
    memberMark = member.Mark();
    EXPECT_EQ(member.Code(Request(N<K>("%2.Modify%1Member"), {{Lower<K>("%1id"), id},
                                                              {"memberid", Test02},
                                                              {"msghintsetting", 2},
                                                              {"modifycardbymng", 1},
                                                              {"card_name", "二号"},
                                                              {"card_sex", 1},
                                                              {"card_number", "2"},
                                                              {"card_email", "2@x"},
                                                              {"card_remark", ""}})),
              0);
    ASSERT_TRUE(WaitUntil([&] { return !notices.Entries.isEmpty(); }));
    EXPECT_EQ(notices.Take(),
              QStringList{N<K>("OnModify%1Member %3 10002").replace("%3", QString::number(id))});
    EXPECT_EQ(team->FindMember("10002")->Card_Name(), "二号");
    EXPECT_EQ(team->Me_Card_Name(), "");

    // Remove a member, hand the team over.
    ASSERT_EQ(K::RemoveMember(manager, id, Test05), TTeamRequest::Sent);
    ASSERT_EQ(K::ChangeOwner(manager, id, Test02), TTeamRequest::Sent);
    ASSERT_TRUE(WaitUntil([&] { return notices.Entries.size() >= 2; }));
    EXPECT_EQ(notices.Take(),
              (QStringList{N<K>("OnRemove%1Member %3 10005"), N<K>("OnChange%1Owner %3 10001")})
                  .replaceInStrings("%3", QString::number(id)));
    EXPECT_FALSE(team->FindMember("10005"));
    EXPECT_EQ(team->OwnerId(), Test02);
    EXPECT_EQ(team->Me_IsManager(), 0);
    EXPECT_EQ(team->FindMember("10001")->IsManager(), 0);
    EXPECT_EQ(team->FindMember("10002")->IsManager(), 1);
    ExpectPushes<K>(member, {N<K>("Server:Remove%1Member 10005"), N<K>("Server:Change%1Owner")},
                    memberMark);

    // The new owner dissolves it: the old owner's model hears of it by push.
    std::shared_ptr<typename K::Team> held = team->Shared();
    EXPECT_EQ(member.Code(Request(N<K>("%2.Remove%1"), {{Lower<K>("%1id"), id}})), 0);
    ASSERT_TRUE(WaitUntil([&] { return notices.Entries.size() >= 2; }));
    EXPECT_EQ(notices.Take(), (QStringList{N<K>("On%1Dismiss %3 0"), N<K>("OnRemove%1 %3 0")})
                                  .replaceInStrings("%3", QString::number(id)));
    EXPECT_FALSE(K::Find(manager, id));
    EXPECT_EQ(K::NameOf(held.get()), "改名");
    EXPECT_EQ(TeamPushes<K>(outsider, outsiderStart), QStringList());
    EXPECT_EQ(RawMembers<K>(member, id), QStringList{"error"});
    client.Logout();
}

// The member is this process's session; the owner and the outsider speak the protocol.
TYPED_TEST(Teams, TheMembersModelFollowsThePushesAndItsLeaveReachesTheOwner)
{
    using K = TypeParam;
    ASSERT_TRUE(this->server.Started());
    RawClient owner(this->server.Port(), "test01");
    RawClient outsider(this->server.Port(), "test03");
    ASSERT_TRUE(owner.SignedIn() && outsider.SignedIn());
    TGlobalClient client;
    TeamNoticeLog<K> notices;
    auto *manager = K::Of(client);
    ASSERT_TRUE(SignIn(client, this->server.Port(), "test02"));
    notices.Take();
    const int outsiderStart = outsider.Mark();
    const QString idNode = Lower<K>("%1id");

    const auto created = owner.Call(Request(N<K>("%2.Add%1"), {{Lower<K>("%1name"), "讨论"},
                                                               {"introduction", ""},
                                                               {"notice", ""},
                                                               {"joinsetting", 1},
                                                               {"members", "10002,10004"}}));
    ASSERT_TRUE(created && created->GetInt32(u"errorcode", -1) == 0);
    const qint32 id = created->GetInt32(idNode);
    const QString idText = QString::number(id);
    ASSERT_TRUE(WaitUntil([&] { return notices.Entries.size() >= 2; }));
    EXPECT_EQ(notices.Take(), (QStringList{N<K>("OnAdd%1 %3 0"), N<K>("OnAdd%1Member %3 10002")})
                                  .replaceInStrings("%3", idText));
    auto *team = K::Find(manager, id);
    ASSERT_TRUE(team);
    EXPECT_EQ(team->OwnerId(), Test01);
    EXPECT_EQ(team->Me_IsManager(), 0);

    // The plain member's own forgeries, sent as they are: refused, nothing pushed.
    int ownerMark = owner.Mark();
    {
        RawClient forger(this->server.Port(), "test04");
        ASSERT_TRUE(forger.SignedIn());
        ExpectForgeriesRefused<K>(forger, id, Test02);
    }
    ExpectForgeriesRefused<K>(outsider, id, Test02);
    EXPECT_EQ(TeamPushes<K>(owner, ownerMark), QStringList());
    EXPECT_EQ(RawMembers<K>(owner, id), (QStringList{"10001:1", "10002:0", "10004:0"}));
    EXPECT_EQ(notices.Entries, QStringList());

    // The owner adds a member, appoints, revokes and appoints the session's user again,
    // changes the team and removes the member he added.
    auto setManager = [&](qint32 value) {
        return owner.Code(Request(N<K>("%2.Set%1Manager"),
                                  {{idNode, id}, {"memberid", Test02}, {"ismanager", value}}));
    };
    EXPECT_EQ(owner.Code(Request(N<K>("%2.Add%1Member"), {{idNode, id}, {"userid", Test05}})), 0);
    EXPECT_EQ(setManager(1), 0);
    ASSERT_TRUE(WaitUntil([&] { return notices.Entries.size() >= 3; }));
    EXPECT_EQ(team->Me_IsManager(), 1);
    EXPECT_EQ(setManager(0), 0);
    EXPECT_EQ(setManager(1), 0);
    EXPECT_EQ(owner.Code(Request(N<K>("%2.Modify%1"), {{idNode, id},
                                                       {Lower<K>("%1name"), "新名"},
                                                       {"introduction", "简介"},
                                                       {"notice", ""},
                                                       {"joinsetting", 2}})),
              0);
    EXPECT_EQ(owner.Code(Request(N<K>("%2.Remove%1Member"), {{idNode, id}, {"memberid", Test05}})),
              0);
    ASSERT_TRUE(WaitUntil([&] { return notices.Entries.size() >= 10; }));
    EXPECT_EQ(notices.Take(),
              (QStringList{N<K>("OnAdd%1Member %3 10005"), N<K>("OnBecome%1Manager %3 1"),
                           N<K>("OnSet%1Manager %3 10002"), N<K>("OnBecome%1Manager %3 0"),
                           N<K>("OnSet%1Manager %3 10002"), N<K>("OnBecome%1Manager %3 1"),
                           N<K>("OnSet%1Manager %3 10002"), N<K>("OnModify%1 %3 0"),
                           N<K>("On%1MemberExit %3 10005"), N<K>("OnRemove%1Member %3 10005")})
                  .replaceInStrings("%3", idText));
    EXPECT_EQ(team->Me_IsManager(), 1);
    EXPECT_EQ(K::NameOf(team), "新名");
    EXPECT_EQ(int(team->JoinSetting()), 2);
    EXPECT_FALSE(team->FindMember("10005"));

    // The member's card, then a change of the message hint alone: the card stays.
    ownerMark = owner.Mark();
    if constexpr (std::is_same_v<K, GroupKind>) {
        ASSERT_EQ(Outcome(manager->ModifyGroupMember(id, Test02, 1, 1, "卡片", 2, "No.2", "m@x",
                                                     "备注")),
                  TTeamRequest::Sent);
        ASSERT_EQ(Outcome(manager->ModifyGroupMsgHint(id, gmhsNoHint)), TTeamRequest::Sent);
    } else {
        ASSERT_EQ(
            Outcome(manager->ModifyRoomMember(id, Test02, 1, 1, "卡片", 2, "No.2", "m@x", "备注")),
            TTeamRequest::Sent);
        ASSERT_EQ(Outcome(manager->ModifyRoomMsgHint(id, rmhsNoHint)), TTeamRequest::Sent);
    }
    ASSERT_TRUE(ExpectPushes<K>(
        owner, {N<K>("Server:Modify%1Member 10002"), N<K>("Server:Modify%1Member 10002")},
        ownerMark));
    const auto card = owner.Call(
        Request(N<K>("%2.Get%1Members"), {{idNode, id}, {"existsmemberids", "10001,10004"}}));
    ASSERT_TRUE(card);
    const TBitNode *rows = card->FindNode(Lower<K>("%1members"));
    ASSERT_EQ(rows->ChildNodes()->Count(), 1);
    const TBitNode *row = rows->ChildNodes()->Items(0);
    EXPECT_EQ(row->ChildNodes()->FindNode(u"card_name")->ReadString(), "卡片");
    EXPECT_EQ(row->ChildNodes()->FindNode(u"card_remark")->ReadString(), "备注");
    EXPECT_EQ(row->ChildNodes()->FindNode(u"msghintsetting")->ReadInt32(), 2);
    EXPECT_EQ(team->Me_Card_Name(), "卡片");
    // The session's own answers to its two changes come on its own connection, after or
    // before the owner's pushes: wait for them before the log starts afresh.
    const QString answered = N<K>("OnModify%1Member %3 10002").replace("%3", idText);
    ASSERT_TRUE(WaitUntil([&] { return notices.Entries.count(answered) >= 2; }));
    notices.Take();

    // The owner hands the team to the absent member: the session's user, a manager who is
    // neither the old nor the new owner, stays a manager.
    EXPECT_EQ(
        owner.Code(Request(N<K>("%2.Change%1Owner"), {{idNode, id}, {"newownerid", Test04}})), 0);
    ASSERT_TRUE(WaitUntil([&] { return !notices.Entries.isEmpty(); }));
    EXPECT_EQ(notices.Take(), QStringList{N<K>("OnChange%1Owner %3 10001").replace("%3", idText)});
    EXPECT_EQ(team->OwnerId(), Test04);
    EXPECT_EQ(team->Me_IsManager(), 1);

    // The member leaves: his model drops the team, the old owner learns by push.
    ownerMark = owner.Mark();
    ASSERT_EQ(K::Exit(manager, id), TTeamRequest::Sent);
    ASSERT_TRUE(WaitUntil([&] { return !notices.Entries.isEmpty(); }));
    EXPECT_EQ(notices.Take(), QStringList{N<K>("OnRemove%1 %3 0").replace("%3", idText)});
    EXPECT_FALSE(K::Find(manager, id));
    ExpectPushes<K>(owner, {N<K>("Server:Remove%1Member 10002")}, ownerMark);
    EXPECT_EQ(RawMembers<K>(owner, id), (QStringList{"10001:0", "10004:1"}));
    EXPECT_EQ(TeamPushes<K>(outsider, outsiderStart), QStringList());
    client.Logout();
}

// The whole member list asked for after a sign-in again: refused by the server twice, it is
// asked for once more after a short wait each time, and then a member who left while the
// user was signed out leaves the list.
TYPED_TEST(Teams, AWholeMemberListThatFailsIsAskedForAgain)
{
    using K = TypeParam;
    ASSERT_TRUE(this->server.Started());
    const TTeamManager::TTimings kept = TTeamManager::Timings();
    TTeamManager::Timings().MemberListRetry = 100;
    RawClient owner(this->server.Port(), "test01");
    ASSERT_TRUE(owner.SignedIn());
    const auto created = owner.Call(Request(N<K>("%2.Add%1"), {{Lower<K>("%1name"), "留名"},
                                                               {"introduction", ""},
                                                               {"notice", ""},
                                                               {"joinsetting", 1},
                                                               {"members", "10002,10004"}}));
    ASSERT_TRUE(created && created->GetInt32(u"errorcode", -1) == 0);
    const qint32 id = created->GetInt32(Lower<K>("%1id"));
    TGlobalClient client;
    auto *manager = K::Of(client);
    ASSERT_TRUE(SignIn(client, this->server.Port(), "test02"));
    const auto members = [&] {
        QList<qint32> ids;
        auto guard = manager->Guard();
        if (const auto *team = K::Find(manager, id)) {
            for (int i = 0; i < team->Members()->Count(); ++i)
                ids << team->Members()->Items(i)->UserId();
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    K::GetMembers(manager, id);
    ASSERT_TRUE(WaitUntil([&] { return members() == QList<qint32>{Test01, Test02, Test04}; }));

    client.Logout();
    EXPECT_EQ(owner.Code(Request(N<K>("%2.Remove%1Member"),
                                 {{Lower<K>("%1id"), id}, {"memberid", Test04}})),
              0);
    const QString ask = N<K>("%2.Get%1Members");
    EXPECT_EQ(owner.Code(Request("Test.FailRequests", {{"name", ask}, {"count", 2}})), 0);
    ASSERT_TRUE(SignIn(client, this->server.Port(), "test02"));
    // The program's event loop runs the retries' timer.
    EXPECT_TRUE(WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            return members() == QList<qint32>{Test01, Test02};
        },
        10s))
        << members().size();
    // Asked for three times since the sign-in: twice refused, once answered.
    const auto asked = owner.Call(Request("Test.Requests", {{"loginname", "test02"}}));
    ASSERT_TRUE(asked);
    QStringList names;
    for (const TBitNode *name : *asked->FindNode(u"requests")->ChildNodes())
        names << name->ReadString();
    EXPECT_EQ(names.mid(names.lastIndexOf(QStringLiteral("Users.Login"))).count(ask), 3);
    client.Logout();
    TTeamManager::Timings() = kept;
}

// Recent items: an add moves the entry only when the server confirms, a removal is announced
// and confirmed, and the sign-in list leaves out what the user no longer has.
TEST(RecentItems, AddMovesOnTheReplyRemovalIsConfirmedAndSignInSkipsTheUnknown)
{
    FreshHome home;
    TestServer server({"--demo", "--test-hooks"});
    ASSERT_TRUE(server.Started());
    // test03 belongs to group 102 and room 202; he puts both on his list, then the owner of
    // group 102 removes him from it.
    {
        RawClient test03(server.Port(), "test03");
        RawClient test01(server.Port(), "test01");
        ASSERT_TRUE(test03.SignedIn() && test01.SignedIn());
        for (const auto &[kind, value] :
             {std::pair{2, "102"}, std::pair{3, "202"}, std::pair{2, "101"}}) {
            EXPECT_EQ(test03.Code(Request("RecentItems.AddRecentItem",
                                          {{"itemtype", kind}, {"itemvalue", value}})),
                      0);
        }
        // Not a member: refused.
        EXPECT_NE(test03.Code(Request("RecentItems.AddRecentItem",
                                      {{"itemtype", 3}, {"itemvalue", "201"}})),
                  0);
        EXPECT_EQ(test01.Code(Request("Groups.RemoveGroupMember",
                                      {{"groupid", 102}, {"memberid", Test03}})),
                  0);
    }
    TGlobalClient client;
    QStringList notices;
    NoticeRecorder recorder([&](const QString &name, qint64 first, qint64 second) {
        notices << QStringLiteral("%1 %2 %3").arg(name.mid(9)).arg(first).arg(second);
    });
    recorder.ListenAll(Notices::OnAddRecentItem, Notices::OnRemoveRecentItem);
    ASSERT_TRUE(SignIn(client, server.Port(), "test03"));
    TRecentItemManager *recents = client.RecentItemManager();
    auto order = [&] {
        QStringList list;
        for (const auto &item : *recents->RecentItems())
            list << QStringLiteral("%1:%2").arg(item->ItemType()).arg(item->ItemValue());
        return list;
    };
    // Newest first; group 102 is no longer his and is left out.
    EXPECT_EQ(order(), (QStringList{"2:101", "3:202"}));
    EXPECT_EQ(recents->FindItem(3, "202", true)->Room(),
              client.RoomManager()->FindRoom(202, true));

    // The entry on top asks nothing; the other moves up only with the reply.
    recents->AddGroup(101);
    recents->AddRoom(202);
    EXPECT_EQ(order(), (QStringList{"2:101", "3:202"}));
    ASSERT_TRUE(WaitUntil([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(notices, QStringList{"AddRecentItem 3 202"});
    EXPECT_EQ(order(), (QStringList{"3:202", "2:101"}));

    // Removal: announced at once, gone with the acknowledgement, and gone on the server.
    notices.clear();
    recents->RemoveItem(2, "101").Background();
    EXPECT_EQ(notices, QStringList{"RemoveRecentItem 2 101"});
    EXPECT_EQ(order().size(), 2);
    ASSERT_TRUE(WaitUntil([&] { return notices.size() == 2; }));
    EXPECT_EQ(notices[1], "RemoveRecentItem 2 101");
    EXPECT_EQ(order(), QStringList{"3:202"});
    client.Logout();
    EXPECT_EQ(order(), QStringList{"3:202"}); // kept while signed out
    ASSERT_TRUE(SignIn(client, server.Port(), "test03"));
    EXPECT_EQ(order(), QStringList{"3:202"});
    client.Logout();
}
