// The history operations as the chat windows, the message manager and the chat manager use
// them: pages, newest-first loading, the page of a message, look-ups by id, cancelled
// uploads, share-file codes, SMS and system messages, and the keyword search.
#include "DatabaseFixture.h"

#include "messaging/ContentPreview.h"

namespace {

template <typename Row> QStringList Ids(const QList<Row> &rows)
{
    QStringList ids;
    for (const Row &row : rows)
        ids << row.MsgId;
    return ids;
}

QStringList Range(const char *prefix, int from, int to)
{
    QStringList ids;
    for (int n = from; from <= to ? n <= to : n >= to; n += from <= to ? 1 : -1)
        ids << QStringLiteral("%1%2").arg(prefix).arg(n);
    return ids;
}

const QString kGuid = QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");

} // namespace

TEST_F(DatabaseTest, PagesOfAConversationInAscendingOrder)
{
    // 25 messages between users 1 and 2, both directions, with others' messages between them.
    for (int n = 1; n <= 25; ++n) {
        AddChat(n, n % 2 ? 1 : 2, n % 2 ? 2 : 1);
        AddChat(100 + n, 1, 3);
    }
    const struct {
        int Users[2];
        int PageSize, PageIndex;
        QStringList Expected;
        int MaxPage;
    } cases[] = {
        {{1, 2}, 10, 0, Range("m", 21, 25), 3},
        {{2, 1}, 10, 1, Range("m", 1, 10), 3},
        {{1, 2}, 10, 2, Range("m", 11, 20), 3},
        {{1, 2}, 10, 4, {}, 3},
        {{1, 2}, 25, -1, Range("m", 1, 25), 1},
        {{1, 2}, 7, 0, Range("m", 22, 25), 4},
        {{4, 5}, 10, 0, {}, 1}, // an empty conversation still has one page
    };
    for (const auto &c : cases) {
        QList<TDB_Message> rows;
        rows.append(TDB_Message{}); // the list is appended to, not cleared
        int maxpage = -1;
        FManager.GetMessages(c.Users[0], c.Users[1], c.PageSize, c.PageIndex, rows, maxpage);
        SCOPED_TRACE(testing::Message() << c.PageSize << "/" << c.PageIndex);
        rows.removeFirst();
        EXPECT_EQ(Ids(rows), c.Expected);
        EXPECT_EQ(maxpage, c.MaxPage);
    }
    QList<TDB_Message> rows;
    int pages = 0;
    FManager.GetMessages(1, 2, 10, 1, rows, pages);
    ASSERT_EQ(rows.size(), 10);
    EXPECT_EQ(rows[0].Content, "text 1");
    EXPECT_EQ(rows[1].Sender_UserId, 2);
    EXPECT_EQ(rows[1].Receiver_UserId, 1);
    EXPECT_EQ(rows[1].Receiver_NickName, "nick2");
    EXPECT_EQ(DateTimeToStdStr(rows[0].Sendtime), "2026-05-01 08:00:00");
    EXPECT_TRUE(Log().isEmpty());

    // A page size of 0 fails before anything is added.
    int maxpage = 77;
    rows.clear();
    FManager.GetMessages(1, 2, 0, 0, rows, maxpage);
    EXPECT_TRUE(rows.isEmpty());
    EXPECT_EQ(maxpage, 77);
    EXPECT_EQ(Log().size(), 1);
}

TEST_F(DatabaseTest, GroupRoomAndSMSPagesFollowTheSameSteps)
{
    for (int n = 1; n <= 12; ++n) {
        AddGroup(n, 5);
        AddGroup(100 + n, 6);
        AddRoom(n, 5);
        EXPECT_TRUE(FManager.AddSMSChatMsg(QStringLiteral("s%1").arg(n), 9, qint16(n % 2), "me",
                                           "13800000000", QStringLiteral("sms %1").arg(n), 0));
    }
    QList<TDB_GroupMessage> groups;
    QList<TDB_RoomMessage> rooms;
    QList<TDB_SMSChatMsg> sms;
    int groupPages = 0, roomPages = 0, smsPages = 0;
    FManager.GetGroupMessages(5, 5, 0, groups, groupPages);
    FManager.GetRoomMessages(5, 5, 2, rooms, roomPages);
    FManager.GetSMSChatMsgs(9, 5, 0, sms, smsPages);
    EXPECT_EQ(Ids(groups), Range("g", 11, 12));
    EXPECT_EQ(Ids(rooms), Range("r", 6, 10));
    EXPECT_EQ(Ids(sms), Range("s", 11, 12));
    EXPECT_EQ(groupPages, 3);
    EXPECT_EQ(roomPages, 3);
    EXPECT_EQ(smsPages, 3);
    EXPECT_EQ(groups[0].GroupId, 5);
    EXPECT_EQ(rooms[0].RoomId, 5);
    EXPECT_EQ(sms[0].ItemId, 9);
    EXPECT_EQ(sms[0].Flag, 1);
    EXPECT_EQ(sms[0].Mobile, "13800000000");
    EXPECT_EQ(sms[1].Content, "sms 12");
}

TEST_F(DatabaseTest, NewestFirstLoadingLeavesOutTheUnreadItemsOfTheMessageBox)
{
    for (int n = 1; n <= 40; ++n)
        AddChat(n, n % 2 ? 1 : 2, n % 2 ? 2 : 1); // even ids come from user 2
    const struct {
        int NextPage, PageSize;
        QStringList Unread;
        QStringList Expected;
    } cases[] = {
        {0, 10, {}, Range("m", 40, 31)},
        {1, 20, {}, Range("m", 30, 11)},
        {2, 20, {}, Range("m", 10, 1)},
        {3, 20, {}, {}},
        {0, 5, {"m40", "m38", "m38", "unknown'id"}, {"m39", "m37", "m36", "m35", "m34"}},
    };
    for (const auto &c : cases) {
        QList<TDB_Message> rows;
        FManager.GetOriginalMessages(1, 2, rows, c.Unread, c.NextPage, c.PageSize);
        EXPECT_EQ(Ids(rows), c.Expected) << c.NextPage << "/" << c.PageSize;
    }
    // A message box with more unread ids than one statement can bind still works.
    QStringList many;
    for (int n = 0; n < 1500; ++n)
        many << QStringLiteral("other%1").arg(n);
    many << "m40"
         << "m39";
    QList<TDB_Message> rows;
    FManager.GetOriginalMessages(2, 1, rows, many, 0, 3);
    EXPECT_EQ(Ids(rows), Range("m", 38, 36));
    rows.clear();
    FManager.GetOriginalMessages(2, 1, rows, {"m40"}, 0, 3); // and a short list after it
    EXPECT_EQ(Ids(rows), Range("m", 39, 37));

    for (int n = 1; n <= 15; ++n)
        AddGroup(n, 5);
    QList<TDB_GroupMessage> groups;
    FManager.GetGroupOriginalMessages(5, groups, {"g15"}, 0, 3);
    EXPECT_EQ(Ids(groups), Range("g", 14, 12));
    EXPECT_TRUE(Log().isEmpty()) << Log().join('\n').toStdString();
}

TEST_F(DatabaseTest, PagesBeforeAMessageNeitherRepeatNorSkipWhenMessagesArrive)
{
    for (int n = 1; n <= 40; ++n)
        AddChat(n, n % 2 ? 1 : 2, n % 2 ? 2 : 1);
    QList<TDB_Message> first;
    FManager.GetOriginalMessages(1, 2, first, {}, 0, 10);
    ASSERT_EQ(Ids(first), Range("m", 40, 31));
    // Messages arrive while the first screen shows.
    for (int n = 41; n <= 45; ++n)
        AddChat(n, 2, 1);
    const struct {
        QString Before;
        int PageSize;
        QStringList Unread;
        QStringList Expected;
    } cases[] = {
        {"m31", 10, {}, Range("m", 30, 21)},
        {"M21", 10, {}, Range("m", 20, 11)},
        {"m11", 30, {"m5"}, QStringList{"m10", "m9", "m8", "m7", "m6", "m4", "m3", "m2", "m1"}},
        {"m1", 30, {}, {}},
        {"unknown", 30, {}, {}},
        {"", 30, {}, {}},
    };
    for (const auto &c : cases) {
        QList<TDB_Message> rows;
        FManager.GetOriginalMessagesBefore(2, 1, rows, c.Unread, c.Before, c.PageSize);
        EXPECT_EQ(Ids(rows), c.Expected) << c.Before.toStdString();
    }
    for (int n = 1; n <= 15; ++n) {
        AddGroup(n, 5);
        AddRoom(n, 6);
    }
    QList<TDB_GroupMessage> groups;
    FManager.GetGroupOriginalMessagesBefore(5, groups, {"g10"}, "g12", 3);
    EXPECT_EQ(Ids(groups), (QStringList{"g11", "g9", "g8"}));
    QList<TDB_RoomMessage> rooms;
    FManager.GetRoomOriginalMessagesBefore(6, rooms, {}, "r3", 5);
    EXPECT_EQ(Ids(rooms), (QStringList{"r2", "r1"}));
    EXPECT_TRUE(Log().isEmpty()) << Log().join('\n').toStdString();
}

TEST_F(DatabaseTest, ThePageThatShowsAMessage)
{
    for (int n = 1; n <= 25; ++n) {
        AddChat(n, n % 2 ? 1 : 2, n % 2 ? 2 : 1);
        AddGroup(n, 5);
        AddRoom(n, 6);
    }
    EXPECT_TRUE(FManager.AddMessage("ABCDEF", mtChatMsg, mlNormal, "upper", "", 1, "", "", 2, "",
                                    "", 0, 0, ""));
    const struct {
        QString MsgId;
        int PageSize;
        int Page;
    } cases[] = {
        {"m11", 10, 2}, {"M11", 10, 2},     {"m10", 10, 1},    {"m1", 10, 1}, {"m25", 10, 3},
        {"m25", 1, 25}, {"nothing", 10, 0}, {"abcdef", 10, 3}, {"m11", 0, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FManager.getMessageAroundByMsgid(c.MsgId, c.PageSize), c.Page)
            << c.MsgId.toStdString() << "/" << c.PageSize;
    EXPECT_EQ(FManager.getGroupMessageAroundByMsgid("g11", 10), 2);
    EXPECT_EQ(FManager.getRoomMessageAroundByMsgid("R21", 10), 3);
    EXPECT_EQ(FManager.getRoomMessageAroundByMsgid("g21", 10), 0);
}

TEST_F(DatabaseTest, MessagesStoredInTheSameSecondKeepTheirOrderOnEveryPage)
{
    FManager.SetClock([this] { return FClockBase; });
    for (int n = 1; n <= 25; ++n)
        AddGroup(n, 5);
    QStringList seen;
    for (int page = 1; page <= 3; ++page) {
        QList<TDB_GroupMessage> rows;
        int maxpage = 0;
        FManager.GetGroupMessages(5, 10, page, rows, maxpage);
        seen += Ids(rows);
    }
    EXPECT_EQ(seen, Range("g", 1, 25));
    EXPECT_EQ(FManager.getGroupMessageAroundByMsgid("g11", 10), 2);
    EXPECT_EQ(FManager.getGroupMessageAroundByMsgid("g10", 10), 1);
    QList<TDB_GroupMessage> newest;
    FManager.GetGroupOriginalMessages(5, newest, {}, 0, 3);
    EXPECT_EQ(Ids(newest), Range("g", 25, 23));
}

TEST_F(DatabaseTest, LookUpsByIdExactOrInEitherCase)
{
    EXPECT_TRUE(FManager.AddMessage("ABC", mtChatMsg, mlNormal, "x", "", 1, "", "", 2, "", "", 0,
                                    0, "pic.png"));
    EXPECT_TRUE(FManager.AddMessage("MiXed", mtChatMsg, mlNormal, "x", "", 3, "", "", 4, "", "", 0,
                                    0, ""));
    // An id already stored leaves the stored row as it was, and says so.
    EXPECT_FALSE(FManager.AddMessage("ABC", mtChatMsg, mlNormal, "changed", "", 5, "", "", 6, "",
                                     "", 0, 0, "other.png"));
    EXPECT_EQ(Log().size(), 1);

    EXPECT_FALSE(FManager.VerificationMessage("ABC"));
    EXPECT_TRUE(FManager.VerificationMessage("abc"));
    EXPECT_EQ(FManager.getMessageLocalFileNameByMsgId("abc"), "pic.png");
    EXPECT_EQ(FManager.getMessageLocalFilePathByMsgId("abc"), ""); // null reads as empty
    EXPECT_EQ(FManager.getMessageLocalFileNameByMsgId("nothing"), "");
    int from = -1, to = -1;
    FManager.FindMessageInfo("abc", from, to);
    EXPECT_EQ(from, 1);
    EXPECT_EQ(to, 2);
    FManager.FindMessageInfo("mixed", from, to); // mixed case: exact comparisons only
    EXPECT_EQ(from, 0);
    EXPECT_EQ(to, 0);
    EXPECT_FALSE(FManager.VerificationMessage("MiXed"));

    EXPECT_TRUE(FManager.SaveLocalFileNameMessage("abc", "renamed.png"));
    EXPECT_TRUE(FManager.SaveLocalFilePathMessage("ABC", "/home/u/renamed.png"));
    EXPECT_TRUE(FManager.SaveLocalFileNameMessage("nothing", "x.png")); // no row, no change
    EXPECT_EQ(FManager.getMessageLocalFileNameByMsgId("ABC"), "renamed.png");
    EXPECT_EQ(FManager.getMessageLocalFilePathByMsgId("abc"), "/home/u/renamed.png");

    AddGroup(1, 5);
    AddRoom(1, 6);
    EXPECT_TRUE(FManager.SaveLocalFilePathRoomMessage("R1", "/p/r1"));
    EXPECT_TRUE(FManager.SaveLocalFileNameRoomMessage("r1", "r1.doc"));
    EXPECT_EQ(FManager.getRoomMessageLocalFilePathByMsgId("r1"), "/p/r1");
    EXPECT_EQ(FManager.getRoomMessageLocalFileNameByMsgId("R1"), "r1.doc");
    EXPECT_EQ(FManager.getGroupMessageLocalFileNameByMsgId("g1"), "");
    EXPECT_TRUE(FManager.VerificationGroupMessage("G1"));
    EXPECT_FALSE(FManager.VerificationRoomMessage("r1"));

    const struct {
        QString MsgId;
        int Id;
        QString Kind;
    } cases[] = {{"G1", 5, "group"}, {"r1", 6, "room"}, {"neither", 0, "kept"}};
    for (const auto &c : cases) {
        int id = -1;
        QString kind = "kept";
        FManager.FindGroupOrRoomMessageInfo(c.MsgId, id, kind);
        EXPECT_EQ(id, c.Id) << c.MsgId.toStdString();
        EXPECT_EQ(kind, c.Kind);
    }
}

TEST_F(DatabaseTest, LastServerIdsAndClearingConversations)
{
    EXPECT_EQ(FManager.GetLastMsgSid(), 0);
    EXPECT_EQ(FManager.GetLastGroupMsgSid(5), 0);
    AddChat(7, 1, 2);
    AddChat(3, 3, 4);
    AddGroup(12, 5);
    AddGroup(40, 6);
    AddRoom(9, 5);
    EXPECT_EQ(FManager.GetLastMsgSid(), 7);
    EXPECT_EQ(FManager.GetLastGroupMsgSid(5), 12);
    EXPECT_EQ(FManager.GetLastRoomMsgSid(5), 9);
    EXPECT_EQ(FManager.GetLastRoomMsgSid(6), 0);

    EXPECT_TRUE(FManager.ClearMessages(2, 1));
    EXPECT_TRUE(FManager.VerificationMessage("m7"));
    EXPECT_FALSE(FManager.VerificationMessage("m3"));
    EXPECT_TRUE(FManager.ClearGroupMessages(5));
    EXPECT_TRUE(FManager.VerificationGroupMessage("g12"));
    EXPECT_FALSE(FManager.VerificationGroupMessage("g40"));
    EXPECT_TRUE(FManager.ClearRoomMessages(5));
    EXPECT_TRUE(FManager.VerificationRoomMessage("r9"));

    // What was cleared is known as cleared, in its kind only, and the newest sequence ids
    // stay where they were: the synchronisation hands none of it out again.
    EXPECT_EQ(FManager.GetLastMsgSid(), 7);
    EXPECT_EQ(FManager.GetLastGroupMsgSid(5), 12);
    EXPECT_EQ(FManager.GetLastRoomMsgSid(5), 9);
    EXPECT_EQ(FManager.GetLastRoomMsgSid(6), 0);
    const struct {
        TSuperObjectClass Kind;
        const char *Id;
        bool Cleared;
    } cases[] = {{socChat, "m7", true},      {socChat, "m3", false},
                 {socGroupChat, "g12", true}, {socGroupChat, "g40", false},
                 {socGroupChat, "m7", false}, {socRoomChat, "r9", true}};
    for (const auto &c : cases)
        EXPECT_EQ(FManager.ClearedMessage(c.Kind, QLatin1String(c.Id)), c.Cleared) << c.Id;
}

// A conversation reads in one order whatever road each message came by: the server's
// sequence id places a message, wherever it was stored (a synchronisation that fills a gap
// after later ones came live, a catch-up cut short); a message without one (sent here)
// follows the newest sequenced one held when it was stored. What the server handed out is
// dated with its send time, what this device wrote when it was stored. Every page and
// look-up by place follows the order, for the three kinds.
TEST_F(DatabaseTest, AConversationReadsInTheServersOrderWhateverRoadEachMessageCameBy)
{
    const TDateTime now = Now();
    FManager.SetClock([now] { return now; });
    const TDateTime sent = now - 1;
    // In the order stored: live 10 and 12, one sent here, 11 brought by the synchronisation,
    // live 13.
    const struct {
        const char *Id;
        int Sid;
        bool Received;
    } road[] = {{"s10", 10, true},
                {"s12", 12, true},
                {"mine", 0, false},
                {"s11", 11, true},
                {"s13", 13, true}};
    const QStringList order{"s10", "s11", "s12", "mine", "s13"};
    for (const auto &r : road) {
        SCOPED_TRACE(r.Id);
        const TStoredFrom from = r.Received ? TStoredFrom::Server : TStoredFrom::ThisDevice;
        ASSERT_TRUE(FManager.AddMessage(r.Id, mtChatMsg, mlNormal, r.Id, "", r.Received ? 2 : 1,
                                        "", "", r.Received ? 1 : 2, "", "", sent, r.Sid, "",
                                        ssSettled, from));
        for (TSuperObjectClass kind : {socGroupChat, socRoomChat}) {
            ASSERT_TRUE(r.Received ? FManager.AddReceivedTeamMessage(kind, r.Id, 5, mlNormal, r.Id,
                                                                     "", 2, "", "", sent, r.Sid)
                                   : FManager.AddSentTeamMessage(kind, r.Id, 5, mlNormal, r.Id, "",
                                                                 1, ssAwaiting));
        }
    }
    int pages = 0;
    QList<TDB_Message> chat;
    FManager.GetMessages(1, 2, 10, 1, chat, pages);
    QList<TDB_GroupMessage> group;
    FManager.GetGroupMessages(5, 10, 1, group, pages);
    QList<TDB_RoomMessage> room;
    FManager.GetRoomMessages(5, 10, 1, room, pages);
    EXPECT_EQ(Ids(chat), order);
    EXPECT_EQ(Ids(group), order);
    EXPECT_EQ(Ids(room), order);
    for (const TDB_Message &row : chat)
        EXPECT_NEAR(row.Sendtime, row.MsgId == "mine" ? now : sent, 1.0 / 86400)
            << row.MsgId.toStdString();
    for (const TDB_GroupMessage &row : group)
        EXPECT_NEAR(row.SendTime, row.MsgId == "mine" ? now : sent, 1.0 / 86400)
            << row.MsgId.toStdString();

    // Newest first, pages before a message and the page of a message follow the same order.
    QList<TDB_Message> newest;
    FManager.GetOriginalMessages(1, 2, newest, {"s12"}, 0, 3);
    EXPECT_EQ(Ids(newest), (QStringList{"s13", "mine", "s11"}));
    QList<TDB_Message> before;
    FManager.GetOriginalMessagesBefore(1, 2, before, {}, "mine", 10);
    EXPECT_EQ(Ids(before), (QStringList{"s12", "s11", "s10"}));
    QList<TDB_GroupMessage> groupBefore;
    FManager.GetGroupOriginalMessagesBefore(5, groupBefore, {}, "s12", 10);
    EXPECT_EQ(Ids(groupBefore), (QStringList{"s11", "s10"}));
    EXPECT_EQ(FManager.getMessageAroundByMsgid("mine", 2), 2);
    EXPECT_EQ(FManager.getRoomMessageAroundByMsgid("s11", 2), 1);
    EXPECT_EQ(FManager.getGroupMessageAroundByMsgid("s13", 2), 3);
    EXPECT_EQ(FManager.GetLastGroupMsgSid(5), 13);
    EXPECT_TRUE(Log().isEmpty()) << Log().join('\n').toStdString();
}

// A window draws each message at its place: the places come for as many messages as a long
// catch-up leaves unread (more than one statement binds), stored in any order, and ids the
// history does not hold have none.
TEST_F(DatabaseTest, PlacesOfManyMessagesFollowTheOrder)
{
    const int count = 1200;
    QStringList ids;
    for (int n = count; n >= 1; --n) {
        const QString id = QStringLiteral("G%1").arg(n);
        ASSERT_TRUE(FManager.AddReceivedTeamMessage(socGroupChat, id, 5, mlNormal, id, "", 2, "",
                                                    "", Now(), n));
        ids << id;
    }
    const QHash<QString, TMessagePlace> places =
        FManager.MessagePlaces(socGroupChat, ids + QStringList{QStringLiteral("unknown")});
    ASSERT_EQ(places.size(), count);
    for (int n = 1; n < count; ++n)
        EXPECT_LT(places.value(QStringLiteral("g%1").arg(n)),
                  places.value(QStringLiteral("g%1").arg(n + 1)))
            << n;
    EXPECT_TRUE(FManager.MessagePlaces(socRoomChat, ids).isEmpty());
    EXPECT_TRUE(Log().isEmpty()) << Log().join('\n').toStdString();
}

// The unread messages a conversation keeps count by who sent them: the user's own (sent
// from another device) never; and the start of a team's catch-up is only ever lowered until
// it is cleared.
TEST_F(DatabaseTest, UnreadCountsLeaveOutTheUsersOwnAndCatchUpStartsOnlyGoDown)
{
    for (int n = 1; n <= 4; ++n)
        AddGroup(n, 5);
    const struct {
        TSuperObjectClass Kind;
        const char *MsgId;
        int Id;
        int Sender;
    } kept[] = {{socGroupChat, "g1", 5, 7}, {socGroupChat, "g2", 5, 1}, {socGroupChat, "g3", 5, 7},
                {socGroupChat, "g4", 6, 7}, {socChat, "m1", 7, 7},      {socRoomChat, "r1", 5, 7}};
    for (const auto &k : kept)
        EXPECT_TRUE(FManager.KeepUnread(k.Kind, k.MsgId, k.Id, k.Sender));
    EXPECT_EQ(FManager.CountUnread(socGroupChat, 5, 1), 2);
    EXPECT_EQ(FManager.CountUnread(socGroupChat, 6, 1), 1);
    EXPECT_EQ(FManager.CountUnread(socRoomChat, 5, 1), 1);
    EXPECT_EQ(FManager.CountUnread(socRoomChat, 9, 1), 0);
    EXPECT_TRUE(FManager.ForgetUnread(socGroupChat, 5));
    EXPECT_EQ(FManager.CountUnread(socGroupChat, 5, 1), 0);
    EXPECT_EQ(FManager.CountUnread(socGroupChat, 6, 1), 1);

    EXPECT_TRUE(FManager.KeepCatchUpSid(socGroupChat, 5, 40));
    EXPECT_TRUE(FManager.KeepCatchUpSid(socGroupChat, 5, 60)); // a later sign-in's mark
    EXPECT_TRUE(FManager.KeepCatchUpSid(socGroupChat, 6, 30));
    EXPECT_TRUE(FManager.KeepCatchUpSid(socRoomChat, 5, 10));
    EXPECT_EQ(FManager.CatchUpSids(socGroupChat), (QHash<int, int>{{5, 40}, {6, 30}}));
    EXPECT_TRUE(FManager.KeepCatchUpSid(socGroupChat, 5, 20));
    EXPECT_TRUE(FManager.ClearCatchUpSid(socGroupChat, 6));
    EXPECT_EQ(FManager.CatchUpSids(socGroupChat), (QHash<int, int>{{5, 20}}));
    EXPECT_EQ(FManager.CatchUpSids(socRoomChat), (QHash<int, int>{{5, 10}}));
    EXPECT_TRUE(Log().isEmpty()) << Log().join('\n').toStdString();
}

TEST_F(DatabaseTest, CancellingAnUploadRewritesTheFileCode)
{
    const QString code = "[Msg_File]report-" + kGuid + ".doc[/Msg_File]";
    const QString cancelled = "[Msg_CancelFile]report-" + kGuid + ".doc[/Msg_CancelFile]";
    // The new code is made from the code as given, whatever its letter case.
    const QString cancelledLower =
        "[Msg_CancelFile]report-" + kGuid.toLower() + ".doc[/Msg_CancelFile]";
    AddChat(1, 1, 2, "older " + code);
    AddChat(2, 2, 1, "newer " + code);
    AddChat(3, 1, 2, "unrelated");
    AddChat(4, 1, 3, "other conversation " + code);

    const struct {
        QString MsgId;
        QString Code;
        QStringList Contents; // m1, m2, m3
    } cases[] = {
        // An unknown id: the newest message of the conversation holding the code.
        {"unknown", code, {"older " + code, "newer " + cancelled, "unrelated"}},
        // A known id, with the code in other letter case: that message only.
        {"m1", code.toLower(), {"older " + cancelledLower, "newer " + cancelled, "unrelated"}},
        // The id is exact: "M3" is no stored id, and no message holds this code.
        {"M3",
         "[Msg_File]x[/Msg_File]",
         {"older " + cancelledLower, "newer " + cancelled, "unrelated"}},
    };
    for (const auto &c : cases) {
        EXPECT_TRUE(FManager.CancelUploadMessage(c.MsgId, c.Code, 1, 2));
        QList<TDB_Message> rows;
        int maxpage = 0;
        FManager.GetMessages(1, 2, 10, 1, rows, maxpage);
        QStringList contents;
        for (const auto &row : rows)
            contents << row.Content;
        EXPECT_EQ(contents, c.Contents) << c.MsgId.toStdString();
    }
    QList<TDB_Message> other;
    int maxpage = 0;
    FManager.GetMessages(1, 3, 10, 1, other, maxpage);
    EXPECT_EQ(other[0].Content, "other conversation " + code);

    AddGroup(1, 5, "g " + code);
    AddRoom(1, 6, "r " + code);
    EXPECT_TRUE(FManager.CancelUploadGroupMessage("none", code, 5));
    EXPECT_TRUE(FManager.CancelUploadRoomMessage("r1", code, 99));
    QList<TDB_GroupMessage> groups;
    QList<TDB_RoomMessage> rooms;
    FManager.GetGroupMessages(5, 10, 1, groups, maxpage);
    FManager.GetRoomMessages(6, 10, 1, rooms, maxpage);
    EXPECT_EQ(groups[0].Content, "g " + cancelled);
    EXPECT_EQ(rooms[0].Content, "r " + cancelled);
    EXPECT_TRUE(Log().isEmpty()) << Log().join('\n').toStdString();
}

TEST_F(DatabaseTest, ShareFileCodesAndOfflineContentsAreFoundFromTheNewest)
{
    const QString share = "abcdef0123456789abcdef0123456789";
    AddGroup(1, 5, "old [Msg_ShareFile]1|5|" + share + "|old.doc[/Msg_ShareFile]");
    AddGroup(2, 5, "new [Msg_ShareFile]1|5|" + share + "|report.doc[/Msg_ShareFile] tail");
    AddGroup(3, 6, "[Msg_ShareFile]1|6|" + share + "|six.doc[/Msg_ShareFile]");
    AddRoom(1, 5, "[Msg_ShareFile]2|5|" + share + "|room.doc[/Msg_ShareFile]");
    const struct {
        bool Group;
        int Id;
        QString Sid;
        QString Expected;
    } cases[] = {
        {true, 5, share, "[Msg_ShareFile]1|5|" + share + "|report.doc[/Msg_ShareFile]"},
        {true, 6, share, "[Msg_ShareFile]1|6|" + share + "|six.doc[/Msg_ShareFile]"},
        {false, 5, share, "[Msg_ShareFile]2|5|" + share + "|room.doc[/Msg_ShareFile]"},
        {true, 5, "ffff", ""},
        {false, 6, share, ""},
    };
    for (const auto &c : cases) {
        const QString got = c.Group ? FManager.GetGroupSuperObjectCodeBySid(c.Id, c.Sid)
                                    : FManager.GetRoomSuperObjectCodeBySid(c.Id, c.Sid);
        EXPECT_EQ(got, c.Expected) << c.Group << c.Id;
    }

    AddChat(1, 1, 2, "[Msg_ReceiveFile]4711|a.doc[/Msg_ReceiveFile] first");
    AddChat(2, 2, 1, "[Msg_ReceiveFile]4711|a.doc[/Msg_ReceiveFile] second");
    AddChat(3, 1, 3, "[Msg_ReceiveFile]4711|a.doc[/Msg_ReceiveFile] elsewhere");
    EXPECT_TRUE(FManager.getOffLineMessageInfo("4711", 1, 2).endsWith("second"));
    EXPECT_EQ(FManager.getOffLineMessageInfo("4712", 1, 2), "");
    EXPECT_EQ(FManager.getOffLineMessageInfo("", 1, 2), "");
}

TEST_F(DatabaseTest, SystemMessagesCountPageAndChange)
{
    QList<TDB_SysMsg> rows;
    int maxpage = 0;
    EXPECT_EQ(FManager.GetSysMsgs(10, 0, rows, maxpage), 0);
    EXPECT_EQ(maxpage, 1);

    EXPECT_TRUE(FManager.AddSysMsg(9000000001, "停电通知", "公告", "明天停电", "http://x/1",
                                   "a.doc", 1, 0, 0));
    EXPECT_EQ(FManager.GetUnReadSysMsgCount(), 1);
    EXPECT_TRUE(FManager.AddSysMsg(2, "t2", "c", "no need to read", "", "", 0, 1, 0));
    EXPECT_EQ(FManager.GetUnReadSysMsgCount(), 1);
    EXPECT_TRUE(FManager.AddSysMsg(3, "t3", "c", "", "", "", 1, 0, 0));
    EXPECT_EQ(FManager.GetUnReadSysMsgCount(), 2);
    EXPECT_FALSE(FManager.AddSysMsg(3, "dup", "c", "", "", "", 1, 0, 0));
    EXPECT_EQ(FManager.GetUnReadSysMsgCount(), 2);
    EXPECT_TRUE(FManager.SysMsgReaded(9000000001));
    EXPECT_EQ(FManager.GetUnReadSysMsgCount(), 1);
    EXPECT_TRUE(FManager.SysMsgReaded(2));
    EXPECT_EQ(FManager.GetUnReadSysMsgCount(), 1);

    EXPECT_EQ(FManager.GetSysMsgs(2, 0, rows, maxpage), 1);
    EXPECT_EQ(maxpage, 2);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].SysMsgId, 3);
    EXPECT_EQ(rows[0].Title, "t3");
    rows.clear();
    EXPECT_EQ(FManager.GetSysMsgs(2, 1, rows, maxpage), 2);
    EXPECT_EQ(rows[0].SysMsgId, 9000000001);
    EXPECT_EQ(rows[0].Title, "停电通知");
    EXPECT_EQ(rows[0].Category, "公告");
    EXPECT_EQ(rows[0].Content, "明天停电");
    EXPECT_EQ(rows[0].Link, "http://x/1");
    EXPECT_EQ(rows[0].Attachfile, "a.doc");
    EXPECT_EQ(rows[0].NeedReaded, 1);
    EXPECT_EQ(rows[0].Readed, 1);
    EXPECT_EQ(rows[0].Feedback, 0);
    EXPECT_EQ(rows[0].FeedbackText, "");
    EXPECT_EQ(rows[1].NeedFeedback, 1);
    EXPECT_EQ(DateTimeToStdStr(rows[0].SendTime), "2026-05-01 08:00:00");

    EXPECT_TRUE(FManager.RemoveSysMsg(3));
    EXPECT_EQ(FManager.GetUnReadSysMsgCount(), 0);
    EXPECT_TRUE(FManager.ClearSysMsgs());
    rows.clear();
    EXPECT_EQ(FManager.GetSysMsgs(10, 0, rows, maxpage), 0);
}

TEST(DatabaseText, ReadableTextOfMarkedUpContent)
{
    const QString guid = QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
    const struct {
        QString Content;
        QString Readable;
    } cases[] = {
        {"plain", "plain"},
        {"a[Msg_Image]" + guid + ".png[/Msg_Image]b", "ab"},
        {"x[EM]12[/EM]y[EM]3[/EM]", "xy"},
        {"[Msg_File]report-" + guid + ".doc[/Msg_File]", "report.doc"},
        {"[Msg_File]report.doc[/Msg_File]", "report.doc"},
        {"[Msg_File]a-{short}.doc[/Msg_File]", "a-{short}.doc"},
        {"[Msg_CancelFile]x.doc[/Msg_CancelFile]!", "!"},
        {"[Msg_RefuseFile]77[/Msg_RefuseFile]|none|对方拒绝接收在线文件！",
         "|none|对方拒绝接收在线文件！"},
        {"[Msg_ShareFile]1|5|abcdef0123456789abcdef0123456789|plan-" + guid
             + ".xls[/Msg_ShareFile]",
         "plan.xls"},
        {"[Msg_ReceiveFile]4711|notes-" + guid + ".txt[/Msg_ReceiveFile]", "notes.txt"},
        {"[Msg_Audio]v-0123456789abcdef0123456789abcdef.mp3[/Msg_Audio]", ""},
        {"hi [Msg_UserId]@张三-10001[/Msg_UserId]!", "hi @张三!"},
        // An opening tag without its closing tag loses only the tag.
        {"before [Msg_Image]after", "before after"},
        {"[Msg_File]left open", "left open"},
        // The element is replaced wherever its text recurs, in any letter case.
        {"[EM]1[/EM] and [em]1[/em]", " and "},
        // Typed text reads as typed; a typed look-alike of an element is text.
        {"say \\\"hi\\\" and \\\\back", "say \"hi\" and \\back"},
        {"[\\Msg_File]x.doc[/\\Msg_File]", "[Msg_File]x.doc[/Msg_File]"},
        {"a\\\\[Msg_Image]" + guid + ".png[/Msg_Image]\\\"", "a\\\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TDatabaseManager::GetReadableText(c.Content), c.Readable)
            << c.Content.toStdString();

    // The preview line of the popups: readable marks for what is not text.
    const struct {
        QString Content;
        QString Line;
    } previews[] = {
        {"say \\\"hi\\\"\r\nthere", "say \"hi\" there"},
        {"[Msg_ReceiveFile]0a4aacf8e58481|notes-" + guid + ".txt[/Msg_ReceiveFile]",
         "[文件]notes.txt"},
        {"look [Msg_Image]" + guid + ".png[/Msg_Image][EM]smile[/EM]", "look [图片][表情]"},
        {"[Msg_Audio]v-0123456789abcdef0123456789abcdef.mp3[/Msg_Audio]", "[语音]"},
        {"hi [Msg_UserId]@张三-10001[/Msg_UserId]", "hi @张三"},
        {"[Msg_RefuseFile]77[/Msg_RefuseFile]|none|对方拒绝接收在线文件！",
         "[文件]对方拒绝接收在线文件！"},
        {"[\\Msg_File]x[/\\Msg_File]", "[Msg_File]x[/Msg_File]"},
    };
    for (const auto &c : previews)
        EXPECT_EQ(ContentPreview(c.Content), c.Line) << c.Content.toStdString();

    EXPECT_EQ(TDatabaseManager::split("a-{b-{c", "-{"), QStringList({"a", "b", "c"}));
    EXPECT_EQ(TDatabaseManager::split("-{a", "-{"), QStringList({"a"}));
    EXPECT_EQ(TDatabaseManager::split("a-{-{", "-{"), QStringList({"a"}));
    EXPECT_EQ(TDatabaseManager::StripGuidTail("report-" + guid), "report");
    EXPECT_EQ(TDatabaseManager::StripGuidTail("report-" + guid + ".tar.gz"),
              "report-" + guid + ".tar.gz");
}

TEST_F(DatabaseTest, KeywordSearchOverReadableText)
{
    const QString guid = kGuid;
    AddChat(1, 1, 2, "[Msg_Image]" + guid + ".png[/Msg_Image]");
    AddChat(2, 2, 1, "[Msg_File]report-" + guid + ".doc[/Msg_File]");
    AddChat(3, 1, 2, "Hello World");
    AddChat(4, 1, 2, "see [Msg_Image]" + guid + ".png[/Msg_Image] the png");
    AddChat(5, 1, 3, "world <b>&</b> elsewhere");
    AddChat(6, 1, 2, "[Msg_ShareFile]1|5|abcdef0123456789abcdef0123456789|x.doc[/Msg_ShareFile]");
    // Typed quotes and backslashes as every version has stored them.
    AddChat(7, 1, 2, "say \\\"x\\\" \\\\ y");

    const struct {
        QString Keyword;
        QStringList Ids;
        QStringList Contents;
    } cases[] = {
        {"png", {"m4"}, {"see [Msg_Image]" + guid + ".png[/Msg_Image] the png"}},
        {"REPORT", {"m2"}, {"[Msg_File]report-" + guid + ".doc[/Msg_File]"}},
        // Each hit is marked in its own letters, as stored.
        {"world",
         {"m3", "m5"},
         {"Hello <span style='background-color:#F0E68C;border:1px solid #DAA520;'>World</span>",
          "<span style='background-color:#F0E68C;border:1px solid #DAA520;'>world</span> "
          "&lt;b&gt;&amp;&lt;/b&gt; elsewhere"}},
        // Found as typed; handed back as stored, for the view to read.
        {"\"x\" \\ Y", {"m7"}, {"say \\\"x\\\" \\\\ y"}},
        {"6F9619FF", {}, {}}, // picture and file names never match by their GUID
        {"abcdef01", {}, {}}, // nor a share file by its internal id
        {"", {}, {}},
    };
    for (const auto &c : cases) {
        QList<TDB_Message> rows;
        int count = -1;
        FManager.GetSearchAllMessages(rows, c.Keyword, count);
        SCOPED_TRACE(c.Keyword.toStdString());
        EXPECT_EQ(Ids(rows), c.Ids);
        EXPECT_EQ(count, c.Ids.size());
        QStringList contents;
        for (const auto &row : rows)
            contents << row.Content;
        EXPECT_EQ(contents, c.Contents);
    }
    // Within one conversation.
    QList<TDB_Message> rows;
    int maxpage = -1, count = -1;
    FManager.GetSearchMessages(2, 1, 10, 0, rows, maxpage, "world", count);
    EXPECT_EQ(Ids(rows), QStringList({"m3"}));
    EXPECT_EQ(maxpage, 1);
    EXPECT_EQ(count, 1);
}

TEST_F(DatabaseTest, PagedSearchCountsEveryMatchAndReturnsOnePage)
{
    for (int n = 1; n <= 20; ++n) {
        AddGroup(n, 5,
                 n % 5 == 0 ? QStringLiteral("nothing %1").arg(n)
                            : QStringLiteral("Budget %1").arg(n));
        AddRoom(n, 6, QStringLiteral("budget %1").arg(n));
    }
    // 16 of group 5's messages match: every n but the multiples of 5.
    const struct {
        int PageSize, PageIndex;
        QString Keyword;
        QStringList Ids;
        int MaxPage, Count;
    } cases[] = {
        {5, 0, "budget", {"g19"}, 4, 16},
        {5, 3, "budget", {"g13", "g14", "g16", "g17", "g18"}, 4, 16},
        {5, 1, "BUDGET", {"g1", "g2", "g3", "g4", "g6"}, 4, 16},
        {5, 9, "budget", {}, 4, 16},
        {5, 0, "absent", {}, 0, 0},
        {5, 0, "", {}, 0, 0},
        {0, 0, "budget", {}, -1, 16}, // fails after counting, appends nothing
    };
    for (const auto &c : cases) {
        QList<TDB_GroupMessage> rows;
        int maxpage = -1, count = -1;
        FManager.GetSearchGroupMessages(5, c.PageSize, c.PageIndex, rows, maxpage, c.Keyword,
                                        count);
        SCOPED_TRACE(testing::Message() << c.PageSize << "/" << c.PageIndex);
        EXPECT_EQ(Ids(rows), c.Ids);
        EXPECT_EQ(maxpage, c.MaxPage);
        EXPECT_EQ(count, c.Count);
    }
    // 12 matches, page size 5, last page: matches 11 and 12.
    EXPECT_TRUE(FManager.ClearRoomMessages(6));
    for (int n = 1; n <= 12; ++n)
        AddRoom(100 + n, 6, QStringLiteral("budget %1").arg(n));
    QList<TDB_RoomMessage> rooms;
    int maxpage = -1, count = -1;
    FManager.GetSearchRoomMessages(6, 5, 0, rooms, maxpage, "budget", count);
    EXPECT_EQ(Ids(rooms), QStringList({"r111", "r112"}));
    EXPECT_EQ(maxpage, 3);
    EXPECT_EQ(count, 12);
    rooms.clear();
    FManager.GetSearchAllRoomMessages(rooms, "BUDGET 1", count);
    EXPECT_EQ(Ids(rooms), QStringList({"r101", "r110", "r111", "r112"}));
    QList<TDB_GroupMessage> groups;
    FManager.GetSearchAllGroupMessages(groups, "nothing", count);
    EXPECT_EQ(count, 4);
}

// Room for received messages follows the file's own limit as well as the disk's.
TEST_F(DatabaseTest, RoomToStoreFollowsTheFilesLimit)
{
    EXPECT_TRUE(FManager.HasRoomToStore(TDatabaseManager::dbMessages));
    FManager.LimitFileGrowthForTest(TDatabaseManager::dbMessages, 0);
    EXPECT_FALSE(FManager.HasRoomToStore(TDatabaseManager::dbMessages));
    EXPECT_TRUE(FManager.HasRoomToStore(TDatabaseManager::dbGroupMessages));
    FManager.LimitFileGrowthForTest(TDatabaseManager::dbMessages, -1);
    EXPECT_TRUE(FManager.HasRoomToStore(TDatabaseManager::dbMessages));
}
