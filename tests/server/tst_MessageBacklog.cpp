// A backlog of messages longer than one of the server's pages (a member away while a group
// or room talked on, a device that synchronises its conversations): every message after the
// mark arrives, in order, once, and the next sign-in's mark asks for nothing again.
#include "core/BitDocument.h"

#include "common/RawClient.h"
#include "common/TestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

constexpr qint32 test01 = 10001;
constexpr qint32 test02 = 10002;

// Small pages, so that the backlog takes many of them; and longer than a server that hands
// out a fixed number of the newest at once would give.
const QStringList serverArguments{"--demo", "--test-hooks", "--sync-page-messages", "7"};
constexpr int backlogLength = 520;

QString Id(const char *kind, int number)
{
    return QStringLiteral("%1-%2").arg(QLatin1String(kind)).arg(number, 3, 10, QLatin1Char('0'));
}

// The "msgid"s of the documents of that name, in the order they came, as one readable text.
std::string IdsOf(const RawClient &client, const QString &name)
{
    QStringList ids;
    for (const auto &document : client.All(name))
        ids << document->GetString(u"msgid");
    return ids.join(u' ').toStdString();
}

std::string Joined(const QStringList &ids)
{
    return ids.join(u' ').toStdString();
}

// The member's read mark of a team in the sign-in reply; -1 when the team is not listed.
qint64 ReadMark(const RawClient &client, const char16_t *list, qint32 teamId)
{
    const auto login = client.All(QStringLiteral("Users.Login[ACK]"));
    if (login.empty())
        return -1;
    const TBitNode *teams = login.front()->FindNode(list);
    if (!teams)
        return -1;
    for (const TBitNode *row : *teams->ChildNodes()) {
        const TBitNode *id = row->ChildNodes()->FindNode(QStringLiteral("$1"));
        const TBitNode *mark = row->ChildNodes()->FindNode(QStringLiteral("$11"));
        if (id && mark && id->ReadInt64() == teamId)
            return mark->ReadInt64();
    }
    return -1;
}

struct TeamCase {
    const char *kind;
    const char *send;
    const char *offline;
    const char *push;
    const char *idNode;
    qint32 teamId;
    const char16_t *loginList;
};

// test01 and test02 are members of both.
const TeamCase teamCases[] = {
    {"group", "GroupChat.SendGroupMessage", "GroupChat.GetGroupOfflineMessages",
     "Server:ReceivedGroupMessage", "groupid", 102, u"groups"},
    {"room", "RoomChat.SendRoomMessage", "RoomChat.GetRoomOfflineMessages",
     "Server:ReceivedRoomMessage", "roomid", 201, u"rooms"},
};

QByteArray TeamMessage(const TeamCase &team, const QString &msgId)
{
    return Request(QLatin1String(team.send), {{QLatin1String(team.idNode), team.teamId},
                                              {"msgid", msgId},
                                              {"content", QStringLiteral("text of ") + msgId}});
}

QByteArray OfflineRequest(const TeamCase &team, qint64 mark)
{
    return MakeDocument(team.offline, [&](TBitNode *root) {
        TBitDocument::CreateNode<TBitNode_Int32>(root, team.idNode)->SetValue(team.teamId);
        TBitDocument::CreateNode<TBitNode_Int64>(root, "lastread_sid")->SetValue(mark);
    });
}

TEST(MessageBacklog, AMemberAwayForManyPagesGetsEveryTeamMessageInOrderOnce)
{
    TestServer server(serverArguments);
    ASSERT_TRUE(server.Started());
    RawClient sender(server.Port(), "test01");
    ASSERT_TRUE(sender.SignedIn());
    for (const TeamCase &team : teamCases) {
        SCOPED_TRACE(team.kind);
        const QString push = QLatin1String(team.push);
        // test02 has never signed in: everything goes to his backlog.
        QStringList sent;
        for (int i = 0; i < backlogLength; ++i) {
            sent << Id(team.kind, i);
            sender.Send(TeamMessage(team, sent.back()));
        }
        ASSERT_TRUE(sender.Sync());

        auto member = std::make_unique<RawClient>(server.Port(), "test02");
        ASSERT_TRUE(member->SignedIn());
        const qint64 mark = ReadMark(*member, team.loginList, team.teamId);
        ASSERT_GE(mark, 0);
        member->Send(OfflineRequest(team, mark));
        // A message sent while the backlog goes out comes after it, and only once: pushed at
        // once it would come out of order, and again with the backlog.
        ASSERT_TRUE(member->WaitForMessage(push, sent.front()));
        sent << Id(team.kind, backlogLength);
        sender.Send(TeamMessage(team, sent.back()));
        ASSERT_TRUE(member->WaitForMessage(push, sent.back()));
        ASSERT_TRUE(member->Sync());
        EXPECT_EQ(IdsOf(*member, push), Joined(sent));
        qint64 previous = mark;
        for (const auto &document : member->All(push)) {
            EXPECT_GT(document->GetInt32(u"lastmsgid"), previous);
            previous = document->GetInt32(u"lastmsgid");
        }
        member.reset();

        // The next sign-in's mark is past every one of them: nothing comes again.
        RawClient again(server.Port(), "test02");
        ASSERT_TRUE(again.SignedIn());
        EXPECT_EQ(ReadMark(again, team.loginList, team.teamId), previous);
        again.Send(OfflineRequest(team, ReadMark(again, team.loginList, team.teamId)));
        ASSERT_TRUE(again.Sync());
        EXPECT_TRUE(again.All(push).empty());
    }
}

TEST(MessageBacklog, ADeviceSynchronisesEveryConversationMessageAfterItsNewestInOrder)
{
    TestServer server(serverArguments);
    ASSERT_TRUE(server.Started());
    QStringList sent;
    {
        RawClient sender(server.Port(), "test01");
        ASSERT_TRUE(sender.SignedIn());
        for (int i = 0; i < backlogLength; ++i) {
            sent << Id("chat", i);
            sender.Send(
                Request("Chat.SendMessage",
                        {{"userid", test02}, {"msgid", sent.back()}, {"content", "text"}}));
        }
        ASSERT_TRUE(sender.Sync());
    }
    const QString push = QStringLiteral("Server:ReceivedSynchronizeMessage");
    // What a device that has stored up to `after` is handed, once the last message expected
    // (if any) has come.
    auto synchronise = [&](qint32 after, const QString &last) {
        RawClient device(server.Port(), "test01");
        EXPECT_TRUE(device.SignedIn());
        device.Send(Request("Chat.GetSynchronizeMessagesBySID", {{"lastmsgid", after}}));
        if (!last.isEmpty()) {
            EXPECT_TRUE(device.WaitForMessage(push, last));
        }
        EXPECT_TRUE(device.Sync());
        std::vector<qint32> sids;
        for (const auto &document : device.All(push)) {
            EXPECT_EQ(document->GetInt32(u"userid"), test02);
            EXPECT_EQ(document->GetInt32(u"sender_userid"), test01);
            sids.push_back(document->GetInt32(u"sid"));
        }
        return std::make_pair(IdsOf(device, push), sids);
    };
    // From nothing stored, and from the middle of the backlog.
    const auto [all, sids] = synchronise(0, sent.back());
    EXPECT_EQ(all, Joined(sent));
    ASSERT_EQ(sids.size(), std::size_t(backlogLength));
    EXPECT_TRUE(std::is_sorted(sids.begin(), sids.end()));
    const int middle = backlogLength / 2 + 3;
    EXPECT_EQ(synchronise(sids[std::size_t(middle)], sent.back()).first,
              Joined(sent.mid(middle + 1)));
    // From the newest, nothing.
    EXPECT_EQ(synchronise(sids.back(), QString()).first, "");
}

} // namespace
