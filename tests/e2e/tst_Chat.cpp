// Messages end to end: one real client (the session object) and raw protocol clients
// against a real tolva-server with the demo organisation.
#include "common/FreshHome.h"
#include "common/HookConnection.h"
#include "common/PeerProcess.h"
#include "common/RawClient.h"
#include "common/SenderBurst.h"
#include "common/TestServer.h"

#include "common/Until.h"
#include "core/BindingEvents.h"
#include "core/BitDocument.h"
#include "core/Config.h"
#include "core/CurrentUser.h"
#include "core/DocumentPayload.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "core/Notices.h"
#include "directory/Contacts.h"
#include "directory/DirectoryNotices.h"
#include "directory/Groups.h"
#include "messaging/Chat.h"
#include "messaging/Database.h"
#include "messaging/MessagingNotices.h"
#include "messaging/MsgBox.h"
#include "messaging/SuperObjectTransfers.h"
#include "peer/FileTrans.h"
#include "platform/DebugOutput.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSoundEffect>
#include <QTemporaryDir>
#include <QtEndian>

#include "common/PointAtServer.h"

#include <gtest/gtest.h>

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace {

constexpr qint32 test01 = 10001;
constexpr qint32 test02 = 10002;
constexpr qint32 test03 = 10003;

QByteArray ChatMessage(qint32 to, const QString &msgId, const QString &content, int type = 0)
{
    return MakeDocument("Chat.SendMessage", [&](TBitNode *root) {
        TBitDocument::CreateNode<TBitNode_Int32>(root, "userid")->SetValue(to);
        TBitDocument::CreateNode<TBitNode_String>(root, "msgid")->SetValue(msgId);
        TBitDocument::CreateNode<TBitNode_Int16>(root, "msgtype")->SetValue(qint16(type));
        TBitDocument::CreateNode<TBitNode_Int16>(root, "msglevel")->SetValue(0);
        TBitDocument::CreateNode<TBitNode_String>(root, "content")->SetValue(content);
        TBitDocument::CreateNode<TBitNode_String>(root, "fontstring")->SetValue(QString());
        // A sender field naming someone else must make no difference.
        TBitDocument::CreateNode<TBitNode_Int32>(root, "sender_userid")->SetValue(10024);
    });
}

QByteArray Receipt(qint32 sender, const QString &msgId)
{
    return MakeDocument("Chat.ReportMessage", [&](TBitNode *root) {
        TBitDocument::CreateNode<TBitNode_Int32>(root, "userid")->SetValue(sender);
        TBitDocument::CreateNode<TBitNode_String>(root, "msgid")->SetValue(msgId);
    });
}

QByteArray TeamRequest(const char *name, const char *idNode, qint32 id, qint64 sid)
{
    return MakeDocument(name, [&](TBitNode *root) {
        TBitDocument::CreateNode<TBitNode_Int32>(root, idNode)->SetValue(id);
        TBitDocument::CreateNode<TBitNode_Int64>(root, "lastread_sid")->SetValue(sid);
    });
}

class ChatSession {
public:
    explicit ChatSession(std::uint16_t port) { PointAtServer(client, port); }
    bool SignIn(const QString &name)
    {
        client.LoginParams()->SetLoginName(name);
        client.LoginParams()->SetPassword(QStringLiteral("tolva-demo"));
        client.LoginParams()->SetFetchUserData(true);
        const int before = successes;
        const int listed = sysMsgLists;
        client.Login();
        if (!WaitUntil([&] { return successes > before && sysMsgLists > listed; })
            || !client.Logined())
            return false;
        // The organisation's system messages came before the list's answer; the
        // system-messages window would take them from the stored items.
        auto &stored = Box()->StoredItems();
        std::erase_if(stored, [](const auto &item) { return item->FItemType == mbitSystem; });
        return true;
    }
    TChatManager *Chat() { return client.ChatManager(); }
    // Lost messages are reported after a fraction of a second.
    void ShortWaits()
    {
        Chat()->Timings().StoredMessageInterval = 20ms;
        Chat()->Timings().LossTimeOut = 200ms;
    }
    TDatabaseManager *Db() { return client.DatabaseManager(); }
    TMsgBoxManager *Box() { return client.MsgBoxManager(); }
    bool Stored(const QString &msgId) { return !Db()->VerificationMessage(msgId); }

    TGlobalClient client;
    int successes = 0;
    QStringList lost;
    QStringList blinks;

private:
    std::unique_ptr<TBindingEvent> FSuccess =
        Notices::OnLoginSuccess.Subscribe([this] { ++successes; });
    std::unique_ptr<TBindingEvent> FLoss = Notices::OnLossMessage.Subscribe(
        [this](TStoredMessage *message) { lost << message->MsgId; });
    std::unique_ptr<TBindingEvent> FBlink = Notices::OnStartBlinkUserFace.Subscribe(
        [this](qint32 sender) { blinks << QString::number(sender); });
    int sysMsgLists = 0;
    TBindingEvent FSysMsgList{QStringLiteral("SysMsg.GetUserSysMsgs[ACK]"),
                              [this](TBindingEvent *) { ++sysMsgLists; }};
};

// A message the chat manager takes to send.
void Send(ChatSession &a, qint32 to, const QString &msgId, const QString &content)
{
    EXPECT_EQ(a.Chat()->SendMessage(to, msgId, mtChatMsg, mlNormal, content, QString(), QString(),
                                    Now()),
              TSendResult::Sent);
}

} // namespace

TEST(Chat, OneToOneMessageIsReceivedOnceStoredAndConfirmed)
{
    FreshHome home;
    TestServer server({"--demo", "--test-hooks"});
    ASSERT_TRUE(server.Started());
    RawClient b(server.Port(), "test02");
    ASSERT_TRUE(b.SignedIn());
    ChatSession a(server.Port());
    ASSERT_TRUE(a.SignIn("test01"));
    // The stored-message timer ticks only while a message waits for its receipt.
    EXPECT_FALSE(a.Chat()->StoredMessageTimerActive());

    const QString id = a.Chat()->GetNewMsgId();
    Send(a, test02, id, QStringLiteral("你好 B"));
    EXPECT_EQ(a.Chat()->StoredMessageCount(), 1);
    EXPECT_TRUE(a.Chat()->StoredMessageTimerActive());
    EXPECT_TRUE(a.Stored(id));
    ASSERT_TRUE(b.WaitForMessage("Server:ReceivedMessage", id));
    const auto pushed = b.All("Server:ReceivedMessage");
    EXPECT_EQ(pushed.back()->GetInt32(u"sender_userid"), test01);
    EXPECT_EQ(pushed.back()->GetInt32(u"userid"), test02);
    EXPECT_EQ(pushed.back()->GetString(u"content"), QStringLiteral("你好 B"));

    b.Send(Receipt(test01, id));
    EXPECT_TRUE(WaitUntil([&] { return a.Chat()->StoredMessageCount() == 0; }));
    EXPECT_TRUE(WaitUntil([&] {
        QCoreApplication::processEvents(); // the timer ticks in the Qt event loop
        return !a.Chat()->StoredMessageTimerActive();
    }));
    // Receipts from someone who did not receive the message confirm nothing.
    ASSERT_TRUE(b.Sync());
    EXPECT_EQ(b.Count("Server:ReceivedMessage", id), 1);
    EXPECT_TRUE(a.lost.isEmpty());
}

namespace {

// A wave file a player takes: "RIFF" and "WAVE", a format of 16-bit PCM, and samples that fill
// the data chunk as announced.
bool IsPcmWave(const QString &AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    const auto u16 = [&](qsizetype AAt) {
        return qFromLittleEndian<quint16>(bytes.constData() + AAt);
    };
    const auto u32 = [&](qsizetype AAt) {
        return qFromLittleEndian<quint32>(bytes.constData() + AAt);
    };
    if (bytes.size() < 44 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE"
        || u32(4) != quint32(bytes.size() - 8) || bytes.mid(12, 4) != "fmt ")
        return false;
    const bool pcm =
        u16(20) == 1 && (u16(22) == 1 || u16(22) == 2) && u16(34) == 16 && u32(24) >= 8000;
    const qsizetype data = 20 + qsizetype(u32(16));
    return pcm && bytes.mid(data, 4) == "data" && u32(data + 4) > 0
           && data + 8 + qsizetype(u32(data + 4)) == bytes.size();
}

} // namespace

// A new home holds the program's own four sounds; a received message plays its sound from
// there.
TEST(Chat, ANewHomeHoldsTheSoundsAndAReceivedMessagePlaysOne)
{
    FreshHome home;
    TestServer server({"--demo"});
    ASSERT_TRUE(server.Started());
    ChatSession a(server.Port());
    const QDir sounds(TGlobalClient::GetAppPath_Sound());
    for (const char *name :
         {"Message.wav", "OtherUserLogin.wav", "Multimedia.wav", "ShakeWindow.wav"})
        EXPECT_TRUE(IsPcmWave(sounds.filePath(QLatin1String(name)))) << name;
    ASSERT_TRUE(a.SignIn("test01"));
    RawClient b(server.Port(), "test02");
    ASSERT_TRUE(b.SignedIn());
    const QString id = QStringLiteral("5a0d5a0d5a0d5a0d5a0d5a0d5a0d5a0d");
    b.Send(ChatMessage(test01, id, QStringLiteral("hello")));
    const QUrl message = QUrl::fromLocalFile(sounds.filePath(QStringLiteral("Message.wav")));
    QSoundEffect *player = nullptr;
    EXPECT_TRUE(Until([&] {
        player = QCoreApplication::instance()->findChild<QSoundEffect *>();
        return player && player->source() == message;
    })) << (player ? player->source().toString().toStdString() : "no player");
    a.client.Logout();
}

TEST(Chat, ReceivedMessageIsStoredShownConfirmedAndRepliedOnce)
{
    FreshHome home;
    TestServer server({"--demo", "--test-hooks"});
    ASSERT_TRUE(server.Started());
    ChatSession a(server.Port());
    ASSERT_TRUE(a.SignIn("test01"));
    RawClient b(server.Port(), "test02");
    ASSERT_TRUE(b.SignedIn());
    TChatOptions *options = a.client.Config()->ChatOptions();
    options->SetLeaveRelay(true);
    options->SetLeaveText(QStringLiteral("我不在"));
    a.client.CurrentUser()->ChangeLoginStatus(lsLeave).Background();

    const QString id = QStringLiteral("0123456789abcdef0123456789abcdef");
    b.Send(ChatMessage(test01, id, QStringLiteral("hello")));
    ASSERT_TRUE(b.WaitForMessage("Server:ReceivedMessageReport", id));
    EXPECT_TRUE(WaitUntil([&] { return a.Stored(id); }));
    EXPECT_EQ(a.blinks, QStringList{QString::number(test02)});
    qint32 sources = 0;
    EXPECT_EQ(a.Box()->GetUnReadMsgBoxItemCount(false, sources), 1);
    EXPECT_EQ(sources, 1);
    // The sender became a stranger contact; the user's own id never does.
    EXPECT_NE(a.client.ContactManager()->FindContact(QString::number(test02), true), nullptr);
    // (the user's own id finds only the own-devices entry, never a stranger)
    TContactGroup *ownGroup = nullptr;
    ASSERT_NE(a.client.ContactManager()->FindContact(QString::number(test01), ownGroup, true),
              nullptr);
    ASSERT_NE(ownGroup, nullptr);
    EXPECT_EQ(ownGroup->ContactGroupId(), MyDevicesGroupId);
    EXPECT_EQ(a.client.ContactManager()->GetStrangerGroup()->FindContact(QString::number(test01)),
              nullptr);

    // One automatic reply, marked as such.
    ASSERT_TRUE(WaitUntil([&] {
        for (const auto &doc : b.All("Server:ReceivedMessage"))
            if (doc->GetInt32(u"msgtype") == mtAutoWriteBack)
                return true;
        return false;
    }));

    // The same push again: a second receipt, nothing else.
    TBitDocument again;
    again.SetName(QStringLiteral("Server:ReceivedMessage"));
    TBitDocument::CreateNode<TBitNode_Int32>(again.Root(), "userid")->SetValue(test01);
    TBitDocument::CreateNode<TBitNode_String>(again.Root(), "msgid")->SetValue(id);
    TBitDocument::CreateNode<TBitNode_Int32>(again.Root(), "sender_userid")->SetValue(test02);
    TBitDocument::CreateNode<TBitNode_String>(again.Root(), "content")->SetValue("hello");
    TBitDocument::CreateNode<TBitNode_Float64>(again.Root(), "sendtime")
        ->SetValue(LocalTimeToUTC(Now()));
    FireEvent(QStringLiteral("Server:ReceivedMessage"), &again);
    ASSERT_TRUE(b.WaitForMessage("Server:ReceivedMessageReport", id, 2));
    EXPECT_EQ(a.Box()->GetUnReadMsgBoxItemCount(false, sources), 1);

    // An automatic reply is answered by none.
    const QString reply = QStringLiteral("fedcba9876543210fedcba9876543210");
    b.Send(ChatMessage(test01, reply, QStringLiteral("auto"), mtAutoWriteBack));
    ASSERT_TRUE(b.WaitForMessage("Server:ReceivedMessageReport", reply));
    ASSERT_TRUE(b.Sync());
    QCoreApplication::processEvents();
    int autoReplies = 0;
    for (const auto &doc : b.All("Server:ReceivedMessage"))
        autoReplies += doc->GetInt32(u"msgtype") == mtAutoWriteBack;
    EXPECT_EQ(autoReplies, 1);
    EXPECT_FALSE(a.Stored(reply));
}

QByteArray TestFlag(const char *AName, int AOn)
{
    return MakeDocument(AName, [AOn](TBitNode *root) {
        TBitDocument::CreateNode<TBitNode_Int32>(root, "on")->SetValue(AOn);
    });
}

TEST(Chat, OnlyAMessageTheServerDoesNotHoldIsReportedLost)
{
    FreshHome home;
    TestServer server({"--demo", "--test-hooks"});
    ASSERT_TRUE(server.Started());
    RawClient b(server.Port(), "test02");
    ASSERT_TRUE(b.SignedIn());
    ChatSession a(server.Port());
    a.ShortWaits();
    ASSERT_TRUE(a.SignIn("test01"));

    // Taken by the server but never confirmed (the receiver away, or withheld): the server
    // lists it among the user's messages, so it is not lost and keeps its one bubble.
    ASSERT_TRUE(b.Exchange(TestFlag("Test.WithholdReceipts", 1), "Test.WithholdReceipts[ACK]"));
    const QString held = a.Chat()->GetNewMsgId();
    Send(a, test02, held, QStringLiteral("held"));
    ASSERT_TRUE(b.WaitForMessage("Server:ReceivedMessage", held));
    b.Send(Receipt(test01, held));
    ASSERT_TRUE(Until([&] { return a.Chat()->StoredMessageCount() == 0; }));

    // Never taken by the server: reported after the wait and its check, once, and kept in
    // the history as unsent.
    ASSERT_TRUE(b.Exchange(TestFlag("Test.DropMessages", 1), "Test.DropMessages[ACK]"));
    const QString id = a.Chat()->GetNewMsgId();
    Send(a, test02, id, QStringLiteral("lost?"));
    ASSERT_TRUE(Until([&] { return !a.lost.isEmpty(); }));
    EXPECT_EQ(a.lost, QStringList{id});
    EXPECT_EQ(a.Chat()->StoredMessageCount(), 0);
    QList<TDB_Message> rows;
    a.Db()->GetOriginalMessages(test01, test02, rows, {}, 0, 10);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].MsgId, id);
    EXPECT_EQ(rows[0].SendState, ssUnsent);
    EXPECT_EQ(rows[1].SendState, ssSettled);

    // With the production waits, the check goes with the 121st tick of 500 ms, and the
    // server's answer that it does not hold the message reports it.
    a.Chat()->UpdateDataWhenLogout(); // the test ticks by hand
    a.Chat()->Timings() = TChatTimings{};
    const QString slow = a.Chat()->GetNewMsgId();
    Send(a, test02, slow, QStringLiteral("slow"));
    for (int tick = 0; tick < 121; ++tick)
        a.Chat()->OnStoredMessageTimer();
    EXPECT_EQ(a.lost.size(), 1);
    ASSERT_TRUE(Until([&] { return a.lost.size() == 2; }));
    EXPECT_EQ(a.lost.last(), slow);
    EXPECT_EQ(a.Chat()->StoredMessageCount(), 0);
    // An answer that does not come (a server that only lists the user's newest messages):
    // the loss comes with the 601st tick after the check.
    const QString unanswered = a.Chat()->GetNewMsgId();
    Send(a, test02, unanswered, QStringLiteral("unanswered"));
    for (int tick = 0; tick < 121 + 600; ++tick)
        a.Chat()->OnStoredMessageTimer();
    EXPECT_EQ(a.lost.size(), 2);
    a.Chat()->OnStoredMessageTimer();
    EXPECT_EQ(a.lost.last(), unanswered);
    EXPECT_EQ(a.Chat()->StoredMessageCount(), 0);

    // A receiver who black-listed the user: refused at once, reported once (the window that
    // sends it shows it once with its resend link; the main window tells only conversations
    // no window shows); nothing is sent, and the history keeps it as not sent.
    a.client.WhoMoveMeToBlackList() << QString::number(test03);
    const QString blocked = a.Chat()->GetNewMsgId();
    EXPECT_EQ(a.Chat()->SendMessage(test03, blocked, mtChatMsg, mlNormal,
                                    QStringLiteral("blocked"), QString(), QString(), Now()),
              TSendResult::Refused);
    EXPECT_EQ(a.lost.last(), blocked);
    EXPECT_EQ(a.lost.size(), 4);
    EXPECT_EQ(a.Chat()->StoredMessageCount(), 0);
    EXPECT_TRUE(a.Stored(blocked));
    EXPECT_EQ(a.Db()->GetSendState(socChat, blocked), ssUnsent);
}

TEST(Chat, AReceiverWhoseDiskIsFullConfirmsOnlyWhatItStored)
{
    FreshHome home;
    TestServer server({"--demo", "--test-hooks"});
    ASSERT_TRUE(server.Started());
    ChatSession a(server.Port());
    ASSERT_TRUE(a.SignIn("test01"));
    RawClient b(server.Port(), "test02");
    ASSERT_TRUE(b.SignedIn());
    int told = 0;
    auto onFailed = Notices::OnMessageStoreFailed.Subscribe([&] { ++told; });
    QStringList handled;
    TBindingEvent counter{QStringLiteral("Server:ReceivedMessage"), [&](TBindingEvent *e) {
                              handled << e->Param1As<TBitDocument>()->GetString(u"msgid");
                          }};
    const auto allHandled = [&](const QStringList &AIds) {
        return std::all_of(AIds.begin(), AIds.end(),
                           [&](const QString &AId) { return handled.contains(AId); });
    };
    // Each of these messages needs pages of its own, and the file may not grow: the disk is
    // full for the history.
    const QString big(4000, u'字');
    const auto sendBig = [&](int ACount) {
        QStringList ids;
        for (int i = 0; i < ACount; ++i) {
            ids << a.Chat()->GetNewMsgId();
            b.Send(ChatMessage(test01, ids.last(), big));
        }
        return ids;
    };
    a.Db()->LimitFileGrowthForTest(TDatabaseManager::dbMessages, 0);
    const QStringList first = sendBig(10);
    ASSERT_TRUE(WaitUntil([&] { return allHandled(first); }));
    EXPECT_EQ(told, 1);
    ASSERT_TRUE(b.Sync());
    for (const QString &id : first) {
        EXPECT_FALSE(a.Stored(id));
        EXPECT_EQ(b.Count("Server:ReceivedMessageReport", id), 0);
    }

    // After a restart every one arrives, once, and is confirmed.
    a.client.Logout();
    ASSERT_TRUE(a.SignIn("test01"));
    for (const QString &id : first) {
        ASSERT_TRUE(WaitUntil([&] { return a.Stored(id); }));
        ASSERT_TRUE(b.WaitForMessage("Server:ReceivedMessageReport", id));
    }

    // Full again, then space returns within the session: the next message that can be
    // stored brings the missed ones back too.
    a.Db()->LimitFileGrowthForTest(TDatabaseManager::dbMessages, 0);
    const QStringList second = sendBig(3);
    ASSERT_TRUE(WaitUntil([&] { return allHandled(second); }));
    EXPECT_EQ(told, 2);
    a.Db()->LimitFileGrowthForTest(TDatabaseManager::dbMessages, -1);
    const QString next = a.Chat()->GetNewMsgId();
    b.Send(ChatMessage(test01, next, QStringLiteral("space again")));
    for (const QString &id : second + QStringList{next}) {
        ASSERT_TRUE(WaitUntil([&] { return a.Stored(id); }));
        ASSERT_TRUE(b.WaitForMessage("Server:ReceivedMessageReport", id));
    }
    EXPECT_EQ(told, 2);
}

// The server moves a member's read mark as it hands out a group's or room's messages: one that
// could not be stored, with a later one stored, is asked for again after a restart from the
// start the history kept, and that start goes once the gap is filled.
TEST(Chat, ATeamMessageThatCouldNotBeStoredIsFetchedAgainAfterARestart)
{
    FreshHome home;
    TestServer server({"--demo", "--test-hooks"});
    ASSERT_TRUE(server.Started());
    ChatSession a(server.Port());
    ASSERT_TRUE(a.SignIn("test01"));
    RawClient b(server.Port(), "test02");
    ASSERT_TRUE(b.SignedIn());
    struct Kind {
        const char *request;
        const char *idNode;
        qint32 id;
        TDatabaseManager::TDBFile file;
        TSuperObjectClass category;
    };
    const Kind kinds[] = {{"GroupChat.SendGroupMessage", "groupid", 102,
                           TDatabaseManager::dbGroupMessages, socGroupChat},
                          {"RoomChat.SendRoomMessage", "roomid", 201,
                           TDatabaseManager::dbRoomMessages, socRoomChat}};
    const auto held = [&](const Kind &AKind, const QString &AId) {
        return AKind.file == TDatabaseManager::dbGroupMessages
                   ? !a.Db()->VerificationGroupMessage(AId)
                   : !a.Db()->VerificationRoomMessage(AId);
    };
    QStringList handled;
    const auto note = [&](TBindingEvent *AEvent) {
        handled << AEvent->Param1As<TBitDocument>()->GetString(u"msgid");
    };
    TBindingEvent groups{QStringLiteral("Server:ReceivedGroupMessage"), note};
    TBindingEvent rooms{QStringLiteral("Server:ReceivedRoomMessage"), note};
    const auto send = [&](const Kind &AKind, const QString &AContent) {
        const QString id = a.Chat()->GetNewMsgId();
        b.Send(MakeDocument(AKind.request, [&](TBitNode *root) {
            TBitDocument::CreateNode<TBitNode_Int32>(root, AKind.idNode)->SetValue(AKind.id);
            TBitDocument::CreateNode<TBitNode_String>(root, "msgid")->SetValue(id);
            TBitDocument::CreateNode<TBitNode_String>(root, "content")->SetValue(AContent);
        }));
        return id;
    };

    // Room for small rows only: the large messages cannot be stored, the one after them can.
    const QString big(4000, u'字');
    QMap<qint32, QStringList> missed;
    for (const Kind &kind : kinds) {
        a.Db()->LimitFileGrowthForTest(kind.file, 2);
        missed[kind.id] << send(kind, big) << send(kind, big);
        const QString after = send(kind, QStringLiteral("after"));
        ASSERT_TRUE(WaitUntil([&] {
            return handled.contains(missed[kind.id][0]) && handled.contains(missed[kind.id][1])
                   && held(kind, after);
        }));
        for (const QString &id : missed[kind.id])
            EXPECT_FALSE(held(kind, id));
    }

    // After a restart, with space again, both come back.
    a.client.Logout();
    ASSERT_TRUE(a.SignIn("test01"));
    for (const Kind &kind : kinds) {
        for (const QString &id : missed[kind.id])
            EXPECT_TRUE(WaitUntil([&] { return held(kind, id); })) << kind.request;
        EXPECT_TRUE(WaitUntil([&] { return a.Db()->ResyncSids(kind.category).isEmpty(); }))
            << kind.request;
    }
}

// The server refuses a team's messages from someone no longer in it, at every try: a message
// that awaited the server when its sender was removed is kept as unsent, not sent again.
TEST(Chat, AMessageToATeamTheUserWasRemovedFromIsKeptUnsentAndNotResent)
{
    FreshHome home;
    TestServer server({"--demo", "--test-hooks"});
    ASSERT_TRUE(server.Started());
    ChatSession a(server.Port());
    ASSERT_TRUE(a.SignIn("test02"));
    RawClient owner(server.Port(), "test01");
    ASSERT_TRUE(owner.SignedIn());
    // The server does not take them: they await it when the sender is removed.
    ASSERT_TRUE(owner.Exchange(TestFlag("Test.DropMessages", 1), "Test.DropMessages[ACK]"));
    const QString group = a.Chat()->GetNewMsgId();
    const QString room = a.Chat()->GetNewMsgId();
    ASSERT_EQ(a.Chat()->SendGroupMessage(102, group, mlNormal, QStringLiteral("to the group"),
                                         QString(), QString(), Now()),
              TSendResult::Sent);
    ASSERT_EQ(a.Chat()->SendRoomMessage(201, room, mlNormal, QStringLiteral("to the room"),
                                        QString(), QString(), Now()),
              TSendResult::Sent);
    a.client.Logout();
    EXPECT_EQ(owner.Code(Request(
                  QStringLiteral("Groups.RemoveGroupMember"),
                  {{QStringLiteral("groupid"), 102}, {QStringLiteral("memberid"), test02}})),
              0);
    EXPECT_EQ(owner.Code(Request(
                  QStringLiteral("Rooms.RemoveRoomMember"),
                  {{QStringLiteral("roomid"), 201}, {QStringLiteral("memberid"), test02}})),
              0);

    const auto sends = [&] {
        auto reply =
            owner.Call(Request(QStringLiteral("Test.Requests"),
                               {{QStringLiteral("loginname"), QStringLiteral("test02")}}));
        int count = 0;
        if (TBitNode *list = reply ? reply->FindNode(u"requests") : nullptr)
            for (TBitNode *node : *list->ChildNodes())
                count += node->ReadString().endsWith(QLatin1String("Message"))
                         && node->ReadString().contains(QLatin1String("Chat.Send"));
        return count;
    };
    const auto state = [&](const QString &AId) {
        QList<TDB_GroupMessage> groupRows;
        QList<TDB_RoomMessage> roomRows;
        a.Db()->GetGroupOriginalMessages(102, groupRows, {}, 0, 20);
        a.Db()->GetRoomOriginalMessages(201, roomRows, {}, 0, 20);
        for (const auto &m : groupRows)
            if (m.MsgId == AId)
                return int(m.SendState);
        for (const auto &m : roomRows)
            if (m.MsgId == AId)
                return int(m.SendState);
        return -1;
    };
    ASSERT_TRUE(WaitUntil([&] { return sends() == 2; }));
    for (int signIn = 0; signIn < 2; ++signIn) {
        ASSERT_TRUE(a.SignIn("test02"));
        EXPECT_EQ(state(group), ssUnsent);
        EXPECT_EQ(state(room), ssUnsent);
        a.client.Logout();
    }
    EXPECT_EQ(sends(), 2);
}

TEST(Chat, AMessageToASignedOutUserIsNotReportedLost)
{
    FreshHome home;
    TestServer server({"--demo", "--test-hooks"});
    ASSERT_TRUE(server.Started());
    ChatSession a(server.Port());
    a.ShortWaits();
    ASSERT_TRUE(a.SignIn("test01"));

    // test02 is signed out: the server keeps the message, the receipt comes at its sign-in.
    const QString id = a.Chat()->GetNewMsgId();
    Send(a, test02, id, QStringLiteral("for later"));
    ASSERT_TRUE(Until([&] { return a.Chat()->StoredMessageCount() == 0; }));
    EXPECT_TRUE(a.lost.isEmpty());
    QList<TDB_Message> rows;
    a.Db()->GetOriginalMessages(test01, test02, rows, {}, 0, 10);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].SendState, ssSettled);

    RawClient b(server.Port(), "test02");
    ASSERT_TRUE(b.SignedIn());
    b.Send(MakeDocument("Chat.GetOfflineMessages", [](TBitNode *) {}));
    ASSERT_TRUE(b.WaitForMessage("Server:ReceivedMessage", id));
    ASSERT_TRUE(b.Sync());
    EXPECT_EQ(b.Count("Server:ReceivedMessage", id), 1);
    EXPECT_TRUE(a.lost.isEmpty());
}

// A burst to a signed-out colleague from a program that ends before the server answers it,
// and the sign-in of the next program on that home: the server holds every message, so none
// may be reported lost, however many await their receipts; only those to a colleague who
// black-listed the sender are lost, each once.
class BurstToSignedOut : public ::testing::TestWithParam<int> {};

TEST_P(BurstToSignedOut, OnlyWhatTheServerDoesNotHoldIsReportedLostOnce)
{
    const int count = GetParam();
    FreshHome home;
    TestServer server({"--demo", "--test-hooks"});
    ASSERT_TRUE(server.Started());
    {
        RawClient blocker(server.Port(), "test03");
        ASSERT_TRUE(blocker.SignedIn());
        ASSERT_EQ(
            blocker.Code(MakeDocument(
                "Contacts.MoveToBlackList",
                [](TBitNode *root) {
                    TBitDocument::CreateNode<TBitNode_Int32>(root, "contactid")->SetValue(test02);
                })),
            0);
    }
    // The server answers every sent message: withheld, the sender ends with them all still
    // awaiting, as when it ends before the answers arrive.
    const auto withhold = [&](int AOn) {
        RawClient hooks(server.Port());
        return hooks.Exchange(TestFlag("Test.WithholdReceipts", AOn),
                              "Test.WithholdReceipts[ACK]");
    };
    ASSERT_TRUE(withhold(1));
    ASSERT_TRUE(SendBurstsFromHome(server.Port(), QStringLiteral("test02"), home.Path(),
                                   {{test01, count}, {test03, 5}}));
    ASSERT_TRUE(withhold(0));

    ChatSession a(server.Port());
    a.ShortWaits();
    ASSERT_TRUE(a.SignIn("test02"));
    const auto awaiting = [&] { return a.Db()->AwaitingMessages(test02).size(); };
    ASSERT_TRUE(WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            return awaiting() == 0 && a.Chat()->StoredMessageCount() == 0;
        },
        5min))
        << awaiting() << " still awaiting";
    QList<TDB_Message> toTest01, toTest03;
    int pages = 0;
    a.Db()->GetMessages(test02, test01, count + 10, 1, toTest01, pages);
    a.Db()->GetMessages(test02, test03, 10, 1, toTest03, pages);
    ASSERT_EQ(toTest01.size(), count);
    ASSERT_EQ(toTest03.size(), 5);
    for (const TDB_Message &m : toTest01)
        ASSERT_EQ(m.SendState, ssSettled) << m.MsgId.toStdString();
    QStringList lostIds;
    for (const TDB_Message &m : toTest03) {
        EXPECT_EQ(m.SendState, ssUnsent);
        lostIds << m.MsgId;
    }
    QStringList lost = a.lost;
    lost.sort();
    lostIds.sort();
    EXPECT_EQ(lost, lostIds);

    // Kept as unsent, they go again only by their resend links: the next sign-in neither
    // sends nor reports them again.
    a.client.Logout();
    ASSERT_TRUE(a.SignIn("test02"));
    RawClient probe(server.Port(), "test04");
    ASSERT_TRUE(probe.Sync());
    QCoreApplication::processEvents();
    EXPECT_EQ(a.Chat()->StoredMessageCount(), 0);
    EXPECT_EQ(a.lost.size(), 5);

    // test01 receives every one at its sign-in.
    RawClient b(server.Port(), "test01");
    ASSERT_TRUE(b.SignedIn());
    b.Send(MakeDocument("Chat.GetOfflineMessages", [](TBitNode *) {}));
    EXPECT_TRUE(WaitUntil(
        [&] { return b.All("Server:ReceivedMessage").size() == std::size_t(count); }, 2min));
}

INSTANTIATE_TEST_SUITE_P(Chat, BurstToSignedOut, ::testing::Values(600, 3000));

// The same burst, answered before its sender ends: the refusals are reported there, each
// once, and the next program on that home neither sends nor reports them again.
TEST(Chat, ARefusalAnsweredBeforeTheSenderEndsIsReportedThereOnly)
{
    FreshHome home;
    TestServer server({"--demo", "--test-hooks"});
    ASSERT_TRUE(server.Started());
    {
        RawClient blocker(server.Port(), "test03");
        ASSERT_TRUE(blocker.SignedIn());
        ASSERT_EQ(blocker.Code(Request(QStringLiteral("Contacts.MoveToBlackList"),
                                       {{QStringLiteral("contactid"), test02}})),
                  0);
    }
    QStringList lostThere;
    ASSERT_TRUE(SendBurstsFromHome(server.Port(), QStringLiteral("test02"), home.Path(),
                                   {{test01, 20}, {test03, 5}}, &lostThere));

    ChatSession a(server.Port());
    a.ShortWaits();
    ASSERT_TRUE(a.SignIn("test02"));
    RawClient probe(server.Port(), "test04");
    ASSERT_TRUE(probe.Sync());
    ASSERT_TRUE(Until([&] { return a.Chat()->StoredMessageCount() == 0; }));
    EXPECT_TRUE(a.Db()->AwaitingMessages(test02).isEmpty());
    QList<TDB_Message> toTest03;
    int pages = 0;
    a.Db()->GetMessages(test02, test03, 10, 1, toTest03, pages);
    QStringList unsent;
    for (const TDB_Message &m : toTest03) {
        EXPECT_EQ(m.SendState, ssUnsent);
        unsent << m.MsgId;
    }
    lostThere.sort();
    unsent.sort();
    EXPECT_EQ(unsent.size(), 5);
    EXPECT_EQ(lostThere, unsent);
    EXPECT_TRUE(a.lost.isEmpty()) << a.lost.join(u' ').toStdString();
}

TEST(Chat, MessagesSentAroundAServerStopArriveOnceAfterTheNextSignIn)
{
    FreshHome home;
    QTemporaryDir data;
    const QString file = data.filePath("state.db");
    auto server =
        std::make_unique<TestServer>(QStringList{"--demo", "--test-hooks", "--data", file});
    ASSERT_TRUE(server->Started());
    ChatSession a(server->Port());
    ASSERT_TRUE(a.SignIn("test01"));
    {
        // The server goes down before it takes them: they stay awaiting.
        RawClient b(server->Port(), "test02");
        ASSERT_TRUE(b.SignedIn());
        ASSERT_TRUE(b.Exchange(TestFlag("Test.DropMessages", 1), "Test.DropMessages[ACK]"));
    }
    const auto sendAll = [&](const QString &AText) {
        const QStringList ids{a.Chat()->GetNewMsgId(), a.Chat()->GetNewMsgId(),
                              a.Chat()->GetNewMsgId()};
        const TSendResult one = a.Chat()->SendMessage(test02, ids[0], mtChatMsg, mlNormal, AText,
                                                      QString(), QString(), Now());
        const TSendResult group =
            a.Chat()->SendGroupMessage(102, ids[1], mlNormal, AText, QString(), QString(), Now());
        const TSendResult room =
            a.Chat()->SendRoomMessage(201, ids[2], mlNormal, AText, QString(), QString(), Now());
        EXPECT_EQ(one, group);
        EXPECT_EQ(group, room);
        return ids;
    };
    const QStringList before = sendAll(QStringLiteral("before the stop"));
    ASSERT_EQ(server->Terminate(), 0);
    ASSERT_TRUE(Until([&] { return !a.client.Logined(); }));
    // Typed while the server is away: kept in the history, waiting for the connection.
    const QStringList during = sendAll(QStringLiteral("while it is away"));
    const auto state = [&](int AKind, const QString &AId) {
        QList<TDB_Message> one;
        QList<TDB_GroupMessage> group;
        QList<TDB_RoomMessage> room;
        switch (AKind) {
        case 0:
            a.Db()->GetOriginalMessages(test01, test02, one, {}, 0, 20);
            for (const auto &m : one)
                if (m.MsgId == AId)
                    return int(m.SendState);
            break;
        case 1:
            a.Db()->GetGroupOriginalMessages(102, group, {}, 0, 20);
            for (const auto &m : group)
                if (m.MsgId == AId)
                    return int(m.SendState);
            break;
        default:
            a.Db()->GetRoomOriginalMessages(201, room, {}, 0, 20);
            for (const auto &m : room)
                if (m.MsgId == AId)
                    return int(m.SendState);
        }
        return -1;
    };

    server = std::make_unique<TestServer>(QStringList{"--test-hooks", "--data", file});
    ASSERT_TRUE(server->Started());
    RawClient b(server->Port(), "test02");
    ASSERT_TRUE(b.SignedIn());
    for (int kind = 0; kind < 3; ++kind) {
        EXPECT_EQ(state(kind, during[kind]), ssAwaiting);
        EXPECT_EQ(state(kind, before[kind]), ssAwaiting);
    }
    // The sign-in after the break sends the awaiting ones, each once.
    PointAtServer(a.client, server->Port());
    a.client.LoginParams()->SetFetchUserData(false);
    const int signIns = a.successes;
    a.client.Login();
    ASSERT_TRUE(Until([&] { return a.successes > signIns && a.client.Logined(); }));
    for (const QStringList &ids : {before, during}) {
        ASSERT_TRUE(b.WaitForMessage("Server:ReceivedMessage", ids[0]));
        ASSERT_TRUE(b.WaitForMessage("Server:ReceivedGroupMessage", ids[1]));
        ASSERT_TRUE(b.WaitForMessage("Server:ReceivedRoomMessage", ids[2]));
        b.Send(Receipt(test01, ids[0]));
    }
    // The server's answers settle them.
    for (const QStringList &ids : {before, during}) {
        for (int kind = 0; kind < 3; ++kind)
            EXPECT_TRUE(WaitUntil([&] { return state(kind, ids[kind]) == ssSettled; }));
    }
    ASSERT_TRUE(b.Sync());
    for (const QStringList &ids : {before, during}) {
        EXPECT_EQ(b.Count("Server:ReceivedMessage", ids[0]), 1);
        EXPECT_EQ(b.Count("Server:ReceivedGroupMessage", ids[1]), 1);
        EXPECT_EQ(b.Count("Server:ReceivedRoomMessage", ids[2]), 1);
    }

    // A team message the server refused is not sent; its resend link sends it, once.
    ASSERT_EQ(b.Code(Request("Test.FailRequests", {{QStringLiteral("name"),
                                                    QStringLiteral("GroupChat.SendGroupMessage")},
                                                   {QStringLiteral("count"), 1}})),
              0);
    const QString refused = a.Chat()->GetNewMsgId();
    ASSERT_EQ(a.Chat()->SendGroupMessage(102, refused, mlNormal, QStringLiteral("refused once"),
                                         QString(), QString(), Now()),
              TSendResult::Sent);
    ASSERT_TRUE(WaitUntil([&] { return state(1, refused) == ssUnsent; }));
    EXPECT_EQ(a.Chat()->ResendTeamMessage(TTeamKind::Group(), 102, refused), TSendResult::Sent);
    ASSERT_TRUE(b.WaitForMessage("Server:ReceivedGroupMessage", refused));
    EXPECT_TRUE(WaitUntil([&] { return state(1, refused) == ssSettled; }));
    ASSERT_TRUE(b.Sync());
    EXPECT_EQ(b.Count("Server:ReceivedGroupMessage", refused), 1);
}

TEST(Chat, ASenderKilledInABurstSendsEveryMessageOnceAfterItsRestart)
{
    FreshHome home;
    TestServer server({"--demo", "--test-hooks"});
    ASSERT_TRUE(server.Started());
    ChatSession b(server.Port());
    ASSERT_TRUE(b.SignIn("test02"));
    QTemporaryDir senderHome;
    const QStringList arguments{QString::number(server.Port()), QStringLiteral("test01"),
                                QStringLiteral("-home"), senderHome.path()};
    {
        PeerProcess sender(QStringLiteral("tolva-senderpeer"), arguments);
        ASSERT_TRUE(sender.WaitFor(QStringLiteral("ready")));
        sender.Send("burst 10002 200");
        ASSERT_TRUE(Until([&] { return sender.Output().count(QStringLiteral("sent ")) >= 40; }));
        sender.Kill();
    }
    {
        PeerProcess sender(QStringLiteral("tolva-senderpeer"), arguments);
        ASSERT_TRUE(sender.WaitFor(QStringLiteral("ready")));
        // What awaited its receipt went again; every receipt has come.
        ASSERT_TRUE(sender.WaitFor(QStringLiteral("settled"), 60s));
    }

    // The sender's history against the receiver's: each sent message arrived, once.
    TDatabaseManager history;
    history.SetDBPath(QDir(senderHome.path()).filePath(QStringLiteral("Users/10001")));
    ASSERT_TRUE(history.OpenDatabase());
    QList<TDB_Message> sent;
    int pages = 0;
    history.GetMessages(test01, test02, 1000, 1, sent, pages);
    ASSERT_GE(sent.size(), 40);
    for (const TDB_Message &m : sent)
        EXPECT_EQ(m.SendState, ssSettled);
    // A message the server listed back to the restarted sender is settled by the server's
    // holding it; its delivery to the receiver may still be on its way.
    const auto missing = [&] {
        QStringList ids;
        for (const TDB_Message &m : sent) {
            if (b.Db()->VerificationMessage(m.MsgId))
                ids << m.MsgId;
        }
        return ids;
    };
    EXPECT_TRUE(Until([&] { return missing().isEmpty(); })) << missing().join(u' ').toStdString();
    QList<TDB_Message> received;
    b.Db()->GetMessages(test01, test02, 1000, 1, received, pages);
    EXPECT_EQ(received.size(), sent.size());
}

TEST(Chat, OfflineMessageArrivesAtTheNextSignInOnceAlsoAfterARestart)
{
    FreshHome home;
    QTemporaryDir data;
    const QString file = data.filePath("state.db");
    const QString id = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    {
        TestServer server({"--demo", "--test-hooks", "--data", file});
        ASSERT_TRUE(server.Started());
        RawClient b(server.Port(), "test02");
        ASSERT_TRUE(b.SignedIn());
        b.Send(ChatMessage(test01, id, QStringLiteral("while you were away")));
        ASSERT_TRUE(b.Sync());
        ASSERT_EQ(server.Terminate(), 0);
    }
    TestServer server({"--test-hooks", "--data", file});
    ASSERT_TRUE(server.Started());
    RawClient b(server.Port(), "test02");
    ASSERT_TRUE(b.SignedIn());
    ChatSession a(server.Port());
    ASSERT_TRUE(a.SignIn("test01"));
    ASSERT_TRUE(WaitUntil([&] { return a.Stored(id); }));
    ASSERT_TRUE(b.WaitForMessage("Server:ReceivedMessageReport", id));
    qint32 sources = 0;
    EXPECT_EQ(a.Box()->GetUnReadMsgBoxItemCount(false, sources), 1);

    // Confirmed: the next sign-in brings nothing again.
    a.client.Logout();
    ASSERT_FALSE(a.client.Logined());
    ASSERT_TRUE(a.SignIn("test01"));
    ASSERT_TRUE(b.Sync());
    RawClient probe(server.Port(), "test03");
    ASSERT_TRUE(probe.Sync());
    QCoreApplication::processEvents();
    EXPECT_EQ(a.Box()->GetUnReadMsgBoxItemCount(false, sources), 1);
    EXPECT_EQ(b.Count("Server:ReceivedMessageReport", id), 1);
}

TEST(Chat, RawOfflineDeliveryStopsOnceConfirmed)
{
    FreshHome home;
    TestServer server({"--demo", "--test-hooks"});
    ASSERT_TRUE(server.Started());
    const QString id = QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
    {
        RawClient a(server.Port(), "test01");
        ASSERT_TRUE(a.SignedIn());
        a.Send(ChatMessage(test02, id, QStringLiteral("later")));
        ASSERT_TRUE(a.Sync());
    }
    {
        RawClient b(server.Port(), "test02");
        ASSERT_TRUE(b.SignedIn());
        b.Send(MakeDocument("Chat.GetOfflineMessages"));
        ASSERT_TRUE(b.WaitForMessage("Server:ReceivedMessage", id));
        const auto pushed = b.All("Server:ReceivedMessage");
        EXPECT_EQ(pushed.front()->GetInt32(u"sender_userid"), test01);
        b.Send(Receipt(test01, id));
        ASSERT_TRUE(b.Sync());
    }
    RawClient b(server.Port(), "test02");
    ASSERT_TRUE(b.SignedIn());
    b.Send(MakeDocument("Chat.GetOfflineMessages"));
    ASSERT_TRUE(b.Sync());
    EXPECT_EQ(b.Count("Server:ReceivedMessage", id), 0);
}

TEST(Chat, GroupAndRoomMessagesReachEveryMemberOnceAndNoOutsider)
{
    FreshHome home;
    TestServer server({"--demo", "--test-hooks"});
    ASSERT_TRUE(server.Started());
    // test02: group 102 and room 201; test10: room 201, not group 102; test24: neither.
    RawClient b(server.Port(), "test02");
    RawClient c(server.Port(), "test10");
    RawClient outsider(server.Port(), "test24");
    ASSERT_TRUE(b.SignedIn() && c.SignedIn() && outsider.SignedIn());
    ChatSession a(server.Port());
    ASSERT_TRUE(a.SignIn("test01"));

    const QString groupMsg = a.Chat()->GetNewMsgId();
    ASSERT_EQ(a.Chat()->SendGroupMessage(102, groupMsg, mlNormal, QStringLiteral("group"),
                                         QString(), QString(), Now()),
              TSendResult::Sent);
    const QString roomMsg = a.Chat()->GetNewMsgId();
    ASSERT_EQ(a.Chat()->SendRoomMessage(201, roomMsg, mlNormal, QStringLiteral("room"), QString(),
                                        QString(), Now()),
              TSendResult::Sent);
    ASSERT_TRUE(b.WaitForMessage("Server:ReceivedGroupMessage", groupMsg));
    ASSERT_TRUE(b.WaitForMessage("Server:ReceivedRoomMessage", roomMsg));
    ASSERT_TRUE(c.WaitForMessage("Server:ReceivedRoomMessage", roomMsg));
    ASSERT_TRUE(b.Sync() && c.Sync() && outsider.Sync());
    EXPECT_EQ(b.Count("Server:ReceivedGroupMessage", groupMsg), 1);
    EXPECT_EQ(b.Count("Server:ReceivedRoomMessage", roomMsg), 1);
    EXPECT_EQ(c.Count("Server:ReceivedRoomMessage", roomMsg), 1);
    EXPECT_EQ(c.Count("Server:ReceivedGroupMessage", groupMsg), 0);
    EXPECT_TRUE(outsider.All("Server:ReceivedGroupMessage").empty());
    EXPECT_TRUE(outsider.All("Server:ReceivedRoomMessage").empty());
    EXPECT_FALSE(a.Db()->VerificationGroupMessage(groupMsg)); // the sender keeps it
    EXPECT_FALSE(a.Db()->VerificationRoomMessage(roomMsg));

    // An outsider cannot speak in a room, nor read its messages.
    const QString intruder = QStringLiteral("cccccccccccccccccccccccccccccccc");
    outsider.Send(MakeDocument("RoomChat.SendRoomMessage", [&](TBitNode *root) {
        TBitDocument::CreateNode<TBitNode_Int32>(root, "roomid")->SetValue(201);
        TBitDocument::CreateNode<TBitNode_String>(root, "msgid")->SetValue(intruder);
        TBitDocument::CreateNode<TBitNode_String>(root, "content")->SetValue("hi");
    }));
    outsider.Send(TeamRequest("RoomChat.GetRoomOfflineMessages", "roomid", 201, 0));
    ASSERT_TRUE(outsider.Sync() && b.Sync());
    EXPECT_EQ(b.Count("Server:ReceivedRoomMessage", intruder), 0);
    EXPECT_TRUE(outsider.All("Server:ReceivedRoomMessage").empty());

    // A member who was away gets the group's messages after the read mark, once.
    RawClient d(server.Port(), "test03");
    ASSERT_TRUE(d.SignedIn());
    d.Send(TeamRequest("GroupChat.GetGroupOfflineMessages", "groupid", 102, 0));
    ASSERT_TRUE(d.WaitForMessage("Server:ReceivedGroupMessage", groupMsg));
    d.Disconnect();
    RawClient again(server.Port(), "test03");
    ASSERT_TRUE(again.SignedIn());
    const auto login = again.All("Users.Login[ACK]");
    ASSERT_FALSE(login.empty());

    // A group message arriving at the real client, from a group it knows.
    TGroup *group = a.client.GroupManager()->FindGroup(102, true);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GroupName(), QStringLiteral("研发技术交流群"));
    group->SetMe_MsgHintSetting(gmhsNoHint);
    int updates = 0;
    auto update = Notices::Group.OnUpdateUnReadMsgNum.Subscribe([&](qint32) { ++updates; });
    const QString fromB = QStringLiteral("dddddddddddddddddddddddddddddddd");
    b.Send(MakeDocument("GroupChat.SendGroupMessage", [&](TBitNode *root) {
        TBitDocument::CreateNode<TBitNode_Int32>(root, "groupid")->SetValue(102);
        TBitDocument::CreateNode<TBitNode_String>(root, "msgid")->SetValue(fromB);
        TBitDocument::CreateNode<TBitNode_String>(root, "content")
            ->SetValue(QStringLiteral("to all"));
    }));
    ASSERT_TRUE(WaitUntil([&] { return !a.Db()->VerificationGroupMessage(fromB); }));
    EXPECT_EQ(group->UnReadMsgNum(), 1);
    EXPECT_EQ(updates, 1);
    qint32 sources = 0;
    EXPECT_EQ(a.Box()->GetUnReadMsgBoxItemCount(true, sources), 0); // no hint: no blink
    EXPECT_EQ(a.Box()->GetUnReadMsgBoxItemCount(false, sources), 1);
    EXPECT_EQ(sources, 1);
}

TEST(Chat, AMessageSentOnOneDeviceAppearsAsSentOnTheOther)
{
    FreshHome home;
    TestServer server({"--demo", "--test-hooks"});
    ASSERT_TRUE(server.Started());
    RawClient b(server.Port(), "test02");
    ASSERT_TRUE(b.SignedIn());
    const QString id = QStringLiteral("eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee");
    {
        RawClient otherDevice(server.Port(), "test01");
        ASSERT_TRUE(otherDevice.SignedIn());
        otherDevice.Send(ChatMessage(test02, id, QStringLiteral("from my phone")));
        ASSERT_TRUE(b.WaitForMessage("Server:ReceivedMessage", id));
    }
    ChatSession a(server.Port());
    ASSERT_TRUE(a.SignIn("test01"));
    ASSERT_TRUE(WaitUntil([&] { return a.Stored(id); }));
    QList<TDB_Message> messages;
    int maxPage = 0;
    a.Db()->GetMessages(test01, test02, 10, 1, messages, maxPage);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].Sender_UserId, test01);
    EXPECT_EQ(messages[0].Receiver_UserId, test02);
    EXPECT_EQ(messages[0].Content, QStringLiteral("from my phone"));
    // Sent by the user: nothing unread, no blinking.
    qint32 sources = 0;
    EXPECT_EQ(a.Box()->GetUnReadMsgBoxItemCount(false, sources), 0);
    EXPECT_TRUE(a.blinks.isEmpty());
}

// Two sign-ins of one account: what either sends reaches the other at once, as the user's own
// message in the conversation with its receiver, once; the one that sent it gets nothing back.
TEST(Chat, EachSignInOfAnAccountShowsWhatTheOtherSentOnceAsSent)
{
    FreshHome home;
    TestServer server({"--demo", "--test-hooks", "--multi-session"});
    ASSERT_TRUE(server.Started());
    ChatSession a(server.Port());
    ASSERT_TRUE(a.SignIn("test01"));
    RawClient phone(server.Port(), "test01");
    ASSERT_TRUE(phone.SignedIn());
    RawClient peer(server.Port(), "test02");
    ASSERT_TRUE(peer.SignedIn());
    ASSERT_TRUE(a.client.Logined()) << "the second sign-in ended the first";

    // An open conversation with the peer, as its window takes what it is handed.
    QStringList delivered;
    auto window = Notices::OnQueryChatForm.Subscribe(test02, [] { return 1; });
    auto deliver = Notices::OnDeliverChatMsg.Subscribe(test02, [&] {
        auto &stored = a.Box()->StoredItems();
        std::erase_if(stored, [&](const auto &item) {
            if (item->FItemType != mbitChatMsg)
                return false;
            const auto &chat = static_cast<const TMsgBoxItem_ChatMsg &>(*item);
            delivered << chat.FMsgId + u' ' + QString::number(chat.FSender_UserId);
            return true;
        });
    });
    QStringList pushedToA;
    TBindingEvent pushes{QStringLiteral("Server:ReceivedMessage"), [&](TBindingEvent *AEvent) {
                             pushedToA << AEvent->Param1As<TBitDocument>()->GetString(u"msgid");
                         }};

    const QString fromPhone = QStringLiteral("10000000000000000000000000000001");
    const QString fromDesk = QStringLiteral("10000000000000000000000000000002");
    const QString reply = QStringLiteral("10000000000000000000000000000003");
    phone.Send(ChatMessage(test02, fromPhone, QStringLiteral("from my phone")));
    ASSERT_TRUE(WaitUntil([&] { return a.Stored(fromPhone); }));
    Send(a, test02, fromDesk, QStringLiteral("from my desk"));
    const auto atPhone = phone.WaitFor("Server:ReceivedMessage");
    ASSERT_TRUE(atPhone);
    EXPECT_EQ(atPhone->GetString(u"msgid"), fromDesk);
    EXPECT_EQ(atPhone->GetInt32(u"userid"), test02);
    EXPECT_EQ(atPhone->GetInt32(u"sender_userid"), test01);
    // The peer's reply reaches the desk after anything the server pushed it before.
    peer.Send(ChatMessage(test01, reply, QStringLiteral("got both")));
    ASSERT_TRUE(WaitUntil([&] { return a.Stored(reply); }));
    ASSERT_TRUE(phone.WaitForMessage("Server:ReceivedMessage", reply));
    ASSERT_TRUE(peer.Sync());

    for (const QString &id : {fromPhone, fromDesk})
        EXPECT_EQ(peer.Count("Server:ReceivedMessage", id), 1);
    EXPECT_EQ(phone.Count("Server:ReceivedMessage", fromPhone), 0);
    EXPECT_EQ(phone.Count("Server:ReceivedMessage", fromDesk), 1);
    EXPECT_EQ(pushedToA, QStringList({fromPhone, reply}));
    // The sending window shows its own message; the other one is handed to the window.
    EXPECT_EQ(delivered, QStringList({fromPhone + QStringLiteral(" 10001"),
                                      reply + QStringLiteral(" 10002")}));

    QList<TDB_Message> messages;
    int maxPage = 0;
    a.Db()->GetMessages(test01, test02, 10, 1, messages, maxPage);
    QStringList rows;
    for (const TDB_Message &m : messages)
        rows
            << QStringLiteral("%1 %2>%3").arg(m.MsgId).arg(m.Sender_UserId).arg(m.Receiver_UserId);
    rows.sort();
    EXPECT_EQ(rows, QStringList({fromPhone + QStringLiteral(" 10001>10002"),
                                 fromDesk + QStringLiteral(" 10001>10002"),
                                 reply + QStringLiteral(" 10002>10001")}));
    qint32 sources = 0;
    EXPECT_EQ(a.Box()->GetUnReadMsgBoxItemCount(false, sources), 0);
    EXPECT_TRUE(a.blinks.isEmpty());

    // A group and a room message from the phone reach the desk as sent by the user, and the
    // other members once; the phone does not get its own back.
    const struct {
        const char *request;
        const char *idNode;
        qint32 id;
        const char *push;
        bool (TDatabaseManager::*isNew)(const QString &);
    } teams[] = {
        {"GroupChat.SendGroupMessage", "groupid", 102, "Server:ReceivedGroupMessage",
         &TDatabaseManager::VerificationGroupMessage},
        {"RoomChat.SendRoomMessage", "roomid", 201, "Server:ReceivedRoomMessage",
         &TDatabaseManager::VerificationRoomMessage},
    };
    for (const auto &team : teams) {
        SCOPED_TRACE(team.request);
        const QString id = a.Chat()->GetNewMsgId();
        phone.Send(MakeDocument(team.request, [&](TBitNode *root) {
            TBitDocument::CreateNode<TBitNode_Int32>(root, team.idNode)->SetValue(team.id);
            TBitDocument::CreateNode<TBitNode_String>(root, "msgid")->SetValue(id);
            TBitDocument::CreateNode<TBitNode_String>(root, "content")
                ->SetValue(QStringLiteral("to all"));
        }));
        EXPECT_TRUE(WaitUntil([&] { return !(a.Db()->*team.isNew)(id); }));
        ASSERT_TRUE(peer.WaitForMessage(team.push, id));
        ASSERT_TRUE(phone.Sync());
        EXPECT_EQ(phone.Count(team.push, id), 0);
        EXPECT_EQ(peer.Count(team.push, id), 1);
    }
    EXPECT_TRUE(a.blinks.isEmpty());
}

// A message sent from the other sign-in while this one was signed out, followed by the peer's
// reply, is in this one's history after its next sign-in, also when the reply came first and
// the synchronisation of that sign-in never answered.
TEST(Chat, AMessageMissedBelowALaterReplyArrivesAtTheNextSignIn)
{
    for (const bool syncRefused : {false, true}) {
        SCOPED_TRACE(syncRefused ? "the first synchronisation refused" : "a plain sign-in");
        FreshHome home;
        TestServer server({"--demo", "--test-hooks", "--multi-session"});
        ASSERT_TRUE(server.Started());
        ChatSession a(server.Port());
        ASSERT_TRUE(a.SignIn("test01"));
        RawClient peer(server.Port(), "test02");
        ASSERT_TRUE(peer.SignedIn());
        const QString earlier = QStringLiteral("20000000000000000000000000000001");
        const QString missed = QStringLiteral("20000000000000000000000000000002");
        const QString reply = QStringLiteral("20000000000000000000000000000003");
        peer.Send(ChatMessage(test01, earlier, QStringLiteral("before")));
        ASSERT_TRUE(WaitUntil([&] { return a.Stored(earlier); }));
        a.client.Logout();
        ASSERT_FALSE(a.client.Logined());

        RawClient phone(server.Port(), "test01");
        ASSERT_TRUE(phone.SignedIn());
        phone.Send(ChatMessage(test02, missed, QStringLiteral("sent from the phone")));
        ASSERT_TRUE(peer.WaitForMessage("Server:ReceivedMessage", missed));
        // The phone leaves the reply unconfirmed: the desk gets it among its offline messages.
        peer.Send(ChatMessage(test01, reply, QStringLiteral("answer")));
        ASSERT_TRUE(phone.WaitForMessage("Server:ReceivedMessage", reply));

        int syncAnswers = 0;
        TBindingEvent answers{QStringLiteral("Chat.GetSynchronizeMessagesBySID[ACK]"),
                              [&](TBindingEvent *) { ++syncAnswers; }};
        if (syncRefused) {
            ASSERT_EQ(
                peer.Code(Request("Test.FailRequests",
                                  {{"name", "Chat.GetSynchronizeMessagesBySID"}, {"count", 1}})),
                0);
            ASSERT_TRUE(a.SignIn("test01"));
            ASSERT_TRUE(WaitUntil([&] { return a.Stored(reply) && syncAnswers > 0; }));
            EXPECT_FALSE(a.Stored(missed));
            a.client.Logout();
            ASSERT_FALSE(a.client.Logined());
        }
        ASSERT_TRUE(a.SignIn("test01"));
        ASSERT_TRUE(WaitUntil([&] { return a.Stored(missed) && a.Stored(reply); }));
        QList<TDB_Message> messages;
        int maxPage = 0;
        a.Db()->GetMessages(test01, test02, 10, 1, messages, maxPage);
        const auto found = std::find_if(messages.cbegin(), messages.cend(),
                                        [&](const TDB_Message &m) { return m.MsgId == missed; });
        ASSERT_NE(found, messages.cend());
        EXPECT_EQ(found->Sender_UserId, test01);
        EXPECT_EQ(found->Receiver_UserId, test02);
        EXPECT_EQ(messages.size(), 3);
        // Answered in full: the next sign-in starts from the history's newest again.
        EXPECT_TRUE(WaitUntil([&] { return a.Db()->ResyncSids(socChat).isEmpty(); }));
    }
}

TEST(Chat, MessageBoxCountsSourcesAndClearsWhenTheConversationOpens)
{
    FreshHome home;
    TestServer server({"--demo", "--test-hooks"});
    ASSERT_TRUE(server.Started());
    ChatSession a(server.Port());
    ASSERT_TRUE(a.SignIn("test01"));
    RawClient b(server.Port(), "test02");
    RawClient c(server.Port(), "test03");
    ASSERT_TRUE(b.SignedIn() && c.SignedIn());
    for (int i = 0; i < 3; ++i)
        b.Send(ChatMessage(test01, QStringLiteral("b%1").arg(i).repeated(8), "b"));
    c.Send(ChatMessage(test01, QStringLiteral("c0").repeated(16), "c"));
    qint32 sources = 0;
    ASSERT_TRUE(WaitUntil([&] { return a.Box()->GetUnReadMsgBoxItemCount(false, sources) == 4; }));
    EXPECT_EQ(sources, 2);

    // An open conversation window takes its messages from the stored items instead.
    auto window = Notices::OnQueryChatForm.Subscribe(10003, [] { return 1; });
    int delivered = 0;
    auto deliver = Notices::OnDeliverChatMsg.Subscribe(10003, [&] { ++delivered; });
    c.Send(ChatMessage(test01, QStringLiteral("c1").repeated(16), "c"));
    ASSERT_TRUE(WaitUntil([&] { return delivered == 1; }));
    EXPECT_EQ(a.Box()->StoredItems().size(), 1u);
    EXPECT_EQ(a.Box()->GetUnReadMsgBoxItemCount(false, sources), 4);

    // Opening the conversation with test02 removes its items.
    a.Box()->RemoveChatMsg(test02);
    EXPECT_EQ(a.Box()->GetUnReadMsgBoxItemCount(false, sources), 1);
    EXPECT_EQ(sources, 1);
    EXPECT_EQ(a.Box()->StoredItems().size(), 1u);
}

namespace {

// The server takes picture transfers and leaves them unanswered (AOn), or answers them again.
bool HoldSuperObjects(RawClient &client, int AOn = 1)
{
    return client.Exchange(
               MakeDocument(
                   "Test.HoldSuperObjects",
                   [AOn](TBitNode *root) {
                       TBitDocument::CreateNode<TBitNode_Int32>(root, "on")->SetValue(AOn);
                   }),
               "Test.HoldSuperObjects[ACK]")
           != nullptr;
}

QString WriteFile(const QTemporaryDir &dir, const QString &name)
{
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("bytes");
    return dir.filePath(name);
}

} // namespace

// A text written after a message with a picture waits for it: the receiver reads them in the
// order they were written, though the picture goes up first.
TEST(Chat, AMessageWrittenAfterAPictureArrivesAfterIt)
{
    FreshHome home;
    QTemporaryDir files;
    TestServer server({"--demo", "--test-hooks"});
    ASSERT_TRUE(server.Started());
    RawClient b(server.Port(), "test02");
    ASSERT_TRUE(b.SignedIn());
    ASSERT_TRUE(HoldSuperObjects(b));
    ChatSession a(server.Port());
    ASSERT_TRUE(a.SignIn("test01"));
    TChatManager *chat = a.Chat();
    chat->SuperObjectUploadThread()->Timings().ResendAfter = 200ms;
    const int mark = b.Mark();

    const QString picture = WriteFile(files, "p.png");
    const QString code = chat->GetSuperObjectCode(picture);
    const QString first = chat->GetNewMsgId();
    ASSERT_EQ(chat->SendMessage(test02, first, mtChatMsg, mlNormal, "look " + code, QString(),
                                code + "|" + picture + "\r\n", Now()),
              TSendResult::Sent);
    const QString second = chat->GetNewMsgId();
    ASSERT_EQ(chat->SendMessage(test02, second, mtChatMsg, mlNormal, "and this", QString(),
                                QString(), Now()),
              TSendResult::Sent);
    ASSERT_TRUE(b.Sync());
    EXPECT_EQ(b.Count("Server:ReceivedMessage", second), 0) << "the text overtook the picture";

    ASSERT_TRUE(HoldSuperObjects(b, 0));
    const std::unique_ptr<TBitDocument> arrived = b.WaitFor("Server:ReceivedMessage", mark);
    ASSERT_TRUE(arrived);
    EXPECT_EQ(arrived->GetString(u"msgid"), first);
    EXPECT_TRUE(b.WaitForMessage("Server:ReceivedMessage", second));
}

TEST(Chat, SendingPicturesFilesAndMentions)
{
    FreshHome home;
    QTemporaryDir files;
    TestServer server({"--demo", "--test-hooks"});
    ASSERT_TRUE(server.Started());
    RawClient b(server.Port(), "test02");
    ASSERT_TRUE(b.SignedIn());
    // The transfers wait for the server, so that the queues stay as the messages left them.
    ASSERT_TRUE(HoldSuperObjects(b));
    ChatSession a(server.Port());
    ASSERT_TRUE(a.SignIn("test01"));
    TChatManager *chat = a.Chat();
    // A held transfer goes again soon once the server answers again.
    chat->SuperObjectUploadThread()->Timings().ResendAfter = 200ms;
    const QString chatFiles = a.client.CurrentUser()->GetUserPath_ChatFiles();

    // One picture: copied to ChatFiles, one upload under the message's id; the message waits
    // for its picture, so that its receiver never gets it without.
    const QString picture = WriteFile(files, "p.png");
    const QString code = chat->GetSuperObjectCode(picture);
    const QString id = chat->GetNewMsgId();
    ASSERT_EQ(chat->SendMessage(test02, id, mtChatMsg, mlNormal, "look " + code, QString(),
                                code + "|" + picture + "\r\n", Now()),
              TSendResult::Sent);
    EXPECT_TRUE(QFile::exists(chatFiles + "/" + chat->GetFileNameFromSuperObjectCode(code)));
    ASSERT_EQ(chat->SuperObjectUploads().size(), 1u);
    EXPECT_EQ(chat->SuperObjectUploads()[0].MsgId, id);
    EXPECT_EQ(chat->SuperObjectUploads()[0].SuperObjectCode, code);
    ASSERT_TRUE(b.Sync());
    EXPECT_EQ(b.Count("Server:ReceivedMessage", id), 0);

    // Text, a file and more text: the file travels on its own; no message, no stored copy,
    // but the history keeps it. (To another colleague: a message to test02 would wait for
    // the held picture written before it.)
    const QString document = WriteFile(files, "d.txt");
    const QString fileCode = chat->GetSuperObjectCode(document);
    const QString withFile = chat->GetNewMsgId();
    const int waiting = chat->StoredMessageCount();
    ASSERT_EQ(chat->SendMessage(test03, withFile, mtChatMsg, mlNormal, "a" + fileCode + "b",
                                QString(), fileCode + "|" + document + "\r\n", Now()),
              TSendResult::Sent);
    EXPECT_EQ(chat->StoredMessageCount(), waiting);
    EXPECT_TRUE(a.Stored(withFile));
    EXPECT_EQ(chat->SuperObjectUploads().size(), 1u);
    TFileTransManager *transfers = a.client.FileTransManager();
    const auto transferOf = [&](const QString &ACode) {
        TFileTransSession *session = transfers->FindSessionBySuperObjectCode(ACode);
        return session ? std::make_pair(session->FMsgId, session->FSuperObjectText)
                       : std::make_pair(QString(), QString("<none>"));
    };
    EXPECT_EQ(transferOf(fileCode), std::make_pair(withFile, "a" + fileCode + "b"));

    // Two files: the first carries the text up to its closing tag, the second the rest and
    // an id of its own.
    const QString second = chat->GetSuperObjectCode(WriteFile(files, "e.pdf"));
    const QString twoFiles = chat->GetNewMsgId();
    ASSERT_EQ(chat->SendMessage(test03, twoFiles, mtChatMsg, mlNormal,
                                "x" + fileCode + "y" + second + "z", QString(),
                                fileCode + "|" + document + "\r\n" + second + "|"
                                    + files.filePath("e.pdf") + "\r\n",
                                Now()),
              TSendResult::Sent);
    EXPECT_EQ(transferOf(fileCode), std::make_pair(twoFiles, "x" + fileCode));
    EXPECT_NE(transferOf(second).first, twoFiles);
    EXPECT_EQ(transferOf(second).second, "y" + second + "z");

    // A group message: mentions become codes in what is sent, the history keeps the text
    // as typed, and two pictures keep the message's one id.
    const QString mention = chat->GetSuperObjectNameCode(test02, "test02");
    const QString p1 = chat->GetSuperObjectCode(picture);
    const QString p2 = chat->GetSuperObjectCode(WriteFile(files, "q.gif"));
    const QString typed = "hi @test02 " + p1 + p2;
    const QString groupId = chat->GetNewMsgId();
    // The message goes out with the time the caller gave, not the time of sending.
    HookConnection hooks(server.Port());
    ASSERT_TRUE(hooks.RecordRequests("GroupChat.SendGroupMessage"));
    const TDateTime shown = Now() - 1.0 / 24;
    ASSERT_EQ(chat->SendGroupMessage(102, groupId, mlNormal, typed, QString(),
                                     p1 + "|" + picture + "\r\n" + p2 + "|"
                                         + files.filePath("q.gif") + "\r\n" + mention + "|\r\n",
                                     shown),
              TSendResult::Sent);
    QList<TDB_GroupMessage> stored;
    int maxPage = 0;
    a.Db()->GetGroupMessages(102, 10, 1, stored, maxPage);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].Content, typed);
    const auto uploads = chat->SuperObjectUploads();
    ASSERT_EQ(uploads.size(), 3u);
    EXPECT_EQ(uploads[1].MsgId, groupId);
    EXPECT_EQ(uploads[2].MsgId, groupId);
    EXPECT_EQ(uploads[2].Category, socGroupChat);

    // Once the server stores the pictures, each message goes, after its pictures.
    const int before = b.Mark();
    ASSERT_TRUE(HoldSuperObjects(b, 0));
    ASSERT_TRUE(b.WaitForMessage("Server:ReceivedMessage", id));
    ASSERT_TRUE(b.WaitForMessage("Server:ReceivedGroupMessage", groupId));
    EXPECT_LT(b.IndexOf("Server:CanDownloadSuperObject", before),
              b.IndexOf("Server:ReceivedMessage", before));
    EXPECT_LT(b.IndexOf("Server:CanDownloadGroupSuperObject", before),
              b.IndexOf("Server:ReceivedGroupMessage", before));
    const auto recorded = hooks.Recorded();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_NEAR(recorded[0]->GetFloat64(u"sendtime"), LocalTimeToUTC(shown), 1e-9);
    EXPECT_EQ(b.All("Server:ReceivedGroupMessage").back()->GetString(u"content"),
              "hi " + mention + " " + p1 + p2);

    // Typed mentions of names that share a start or hold one another: each place takes the
    // longest name standing there, in its own letter case first, and never a place inside a
    // code written before it; a member already mentioned by the code keeps only that.
    const auto m = [&](qint32 AId, const QString &AName) {
        return chat->GetSuperObjectNameCode(AId, AName);
    };
    const QString chen = m(10004, "陈"), chenJing = m(10005, "陈静"), li = m(10006, "Li"),
                  lin = m(10007, "Lin"), lower = m(10008, "lin");
    const struct {
        QString Typed;
        QStringList Mentions;
        QString Sent;
    } mentions[] = {
        {"@陈静 @陈", {chenJing, chen}, chenJing + " " + chen},
        {"@陈 @陈静", {chenJing, chen}, chen + " " + chenJing},
        {"@Li @Lin @lin!", {li, lin, lower}, li + " " + lin + " " + lower + "!"},
        {"@lin @Lin", {lin, lower}, lower + " " + lin},
        {chenJing + " @陈静 @陈", {chenJing, chen}, chenJing + " @陈静 " + chen},
    };
    for (const auto &c : mentions) {
        SCOPED_TRACE(c.Typed.toStdString());
        QString lines;
        for (const QString &code : c.Mentions)
            lines += code + "|\r\n";
        const QString msgId = chat->GetNewMsgId();
        ASSERT_EQ(chat->SendGroupMessage(102, msgId, mlNormal, c.Typed, QString(), lines, Now()),
                  TSendResult::Sent);
        ASSERT_TRUE(b.WaitForMessage("Server:ReceivedGroupMessage", msgId));
        EXPECT_EQ(b.All("Server:ReceivedGroupMessage").back()->GetString(u"content").toStdString(),
                  c.Sent.toStdString());
    }
}

// A file of a message that cannot be offered (one nobody may write is taken as in use)
// leaves the whole message not sent, told once and kept so: the text and the picture after
// it never reach the receiver without it.
TEST(Chat, AFileThatCannotBeOfferedLeavesTheWholeMessageNotSent)
{
    FreshHome home;
    QTemporaryDir files;
    TestServer server({"--demo", "--test-hooks"});
    ASSERT_TRUE(server.Started());
    RawClient b(server.Port(), "test02");
    ASSERT_TRUE(b.SignedIn());
    ChatSession a(server.Port());
    ASSERT_TRUE(a.SignIn("test01"));
    TChatManager *chat = a.Chat();
    const QString document = WriteFile(files, "d.txt");
    ASSERT_TRUE(QFile::setPermissions(document, QFile::ReadOwner));
    const QString picture = WriteFile(files, "p.png");
    const QString fileCode = chat->GetSuperObjectCode(document);
    const QString pictureCode = chat->GetSuperObjectCode(picture);
    const QString id = chat->GetNewMsgId();
    ASSERT_EQ(chat->SendMessage(
                  test02, id, mtChatMsg, mlNormal, "a" + fileCode + "b" + pictureCode, QString(),
                  fileCode + "|" + document + "\r\n" + pictureCode + "|" + picture + "\r\n",
                  Now()),
              TSendResult::Sent);
    ASSERT_TRUE(
        Until([&] { return a.lost.contains(id) || b.Count("Server:ReceivedMessage", id); }));
    EXPECT_EQ(a.lost, QStringList{id});
    EXPECT_EQ(a.Db()->GetSendState(socChat, id), ssUnsent);
    ASSERT_TRUE(b.Sync());
    EXPECT_EQ(b.Count("Server:ReceivedMessage", id), 0);
}

TEST(Chat, ReceivingEdgeCases)
{
    FreshHome home;
    TestServer server({"--demo", "--test-hooks"});
    ASSERT_TRUE(server.Started());
    RawClient holder(server.Port(), "test05");
    ASSERT_TRUE(HoldSuperObjects(holder));
    ChatSession a(server.Port());
    ASSERT_TRUE(a.SignIn("test01"));
    const auto push = [](TBitDocument &doc, const QString &name, qint32 to, qint32 from,
                         const QString &msgId, double sendTime) {
        doc.SetName(name);
        TBitDocument::CreateNode<TBitNode_Int32>(doc.Root(), "userid")->SetValue(to);
        TBitDocument::CreateNode<TBitNode_Int32>(doc.Root(), "groupid")->SetValue(to);
        TBitDocument::CreateNode<TBitNode_String>(doc.Root(), "msgid")->SetValue(msgId);
        TBitDocument::CreateNode<TBitNode_Int32>(doc.Root(), "sender_userid")->SetValue(from);
        TBitDocument::CreateNode<TBitNode_String>(doc.Root(), "content")->SetValue("x");
        TBitDocument::CreateNode<TBitNode_Float64>(doc.Root(), "sendtime")->SetValue(sendTime);
        TBitDocument::CreateNode<TBitNode_Int64>(doc.Root(), "sid")->SetValue(5);
        FireEvent(name, &doc);
    };
    const double threeHoursOff = LocalTimeToUTC(Now()) - 3.0 / 24;

    // Three hours off the local clock: the local time is taken; a synchronised message keeps
    // its own. (The open window shows both from its stored items.)
    {
        auto window = Notices::OnQueryChatForm.Subscribe(10002, [] { return 1; });
        TBitDocument live, synced;
        push(live, "Server:ReceivedMessage", test01, test02, "11111111111111111111111111111111",
             threeHoursOff);
        ASSERT_EQ(a.Box()->StoredItems().size(), 1u);
        EXPECT_NEAR(static_cast<TMsgBoxItem_ChatMsg &>(*a.Box()->StoredItems()[0]).FSendTime,
                    Now(), 60.0 / 86400);
        push(synced, "Server:ReceivedSynchronizeMessage", test01, test02,
             "22222222222222222222222222222222", threeHoursOff);
        ASSERT_EQ(a.Box()->StoredItems().size(), 2u);
        EXPECT_NEAR(static_cast<TMsgBoxItem_ChatMsg &>(*a.Box()->StoredItems()[0]).FSendTime,
                    UTCToLocalTime(threeHoursOff), 1.0 / 86400);
        EXPECT_TRUE(a.Box()->Items().empty());
    }

    // A message from the user's other device while the devices window is closed: an unread
    // item with the device face.
    TBitDocument mine;
    push(mine, "Server:ReceivedMessage", test01, test01, "33333333333333333333333333333333",
         LocalTimeToUTC(Now()));
    ASSERT_FALSE(a.Box()->Items().empty());
    const auto &item = static_cast<TMsgBoxItem_ChatMsg &>(*a.Box()->Items()[0]);
    EXPECT_EQ(item.FMsgId, "33333333333333333333333333333333");
    EXPECT_TRUE(item.FSender_ChatImageName.endsWith("myDevice.png"));
    EXPECT_EQ(item.FSender_Sex, usNone);

    // A group message the user sent from another device: no count, no blink.
    TGroup *group = a.client.GroupManager()->FindGroup(101, true);
    ASSERT_NE(group, nullptr);
    group->SetMe_MsgHintSetting(gmhsPointOut);
    int blinks = 0;
    auto blink = Notices::Group.OnStartBlink.Subscribe([&](qint32) { ++blinks; });
    TBitDocument own, other;
    push(own, "Server:ReceivedGroupMessage", 101, test01, "44444444444444444444444444444444",
         LocalTimeToUTC(Now()));
    EXPECT_FALSE(a.Db()->VerificationGroupMessage("44444444444444444444444444444444"));
    EXPECT_EQ(group->UnReadMsgNum(), 0);
    EXPECT_EQ(blinks, 0);
    push(other, "Server:ReceivedGroupMessage", 101, test02, "55555555555555555555555555555555",
         LocalTimeToUTC(Now()));
    EXPECT_EQ(group->UnReadMsgNum(), 1);
    EXPECT_EQ(blinks, 1);
    // An unknown group's message is dropped.
    TBitDocument unknown;
    push(unknown, "Server:ReceivedGroupMessage", 999, test02, "66666666666666666666666666666666",
         LocalTimeToUTC(Now()));
    EXPECT_TRUE(a.Db()->VerificationGroupMessage("66666666666666666666666666666666"));

    // Files come through file transfer: only pictures and voice queue a download.
    const auto canDownload = [](const QString &code) {
        TBitDocument doc;
        doc.SetName(QStringLiteral("Server:CanDownloadSuperObject"));
        TBitDocument::CreateNode<TBitNode_Int32>(doc.Root(), "from")->SetValue(test02);
        TBitDocument::CreateNode<TBitNode_String>(doc.Root(), "msgid")->SetValue("m");
        TBitDocument::CreateNode<TBitNode_String>(doc.Root(), "superobjectcode")->SetValue(code);
        FireEvent(doc.Name(), &doc);
    };
    canDownload("[Msg_File]a.txt[/Msg_File]");
    EXPECT_TRUE(a.Chat()->SuperObjectDownloads().empty());
    canDownload("[Msg_Image]{A}.png[/Msg_Image]");
    EXPECT_EQ(a.Chat()->SuperObjectDownloads().size(), 1u);

    // An SMS from a number outside the address list does nothing.
    int smsNotices = 0;
    auto sms = Notices::OnReceivedSMS.Subscribe([&](TSMSMessage *) { ++smsNotices; });
    TBitDocument smsPush;
    smsPush.SetName(QStringLiteral("Server:ReceivedSMS"));
    TBitDocument::CreateNode<TBitNode_String>(smsPush.Root(), "number")->SetValue("13800000000");
    FireEvent(smsPush.Name(), &smsPush);
    EXPECT_EQ(smsNotices, 0);
}

TEST(Chat, SuperObjectPathsLieInTheUsersFolders)
{
    FreshHome home;
    TestServer server({"--demo", "--test-hooks"});
    ASSERT_TRUE(server.Started());
    ChatSession a(server.Port());
    ASSERT_TRUE(a.SignIn("test01"));
    TCurrentUser *user = a.client.CurrentUser();
    const QString id = QStringLiteral("77777777777777777777777777777777");
    ASSERT_TRUE(a.Db()->AddMessage(id, mtChatMsg, mlNormal, "x", QString(), test02, QString(),
                                   QString(), test01, QString(), QString(), Now(), 1,
                                   "local.txt"));
    const auto pathOf = [&](const QString &element, int chatType, const QString &msgId) {
        const QString list =
            a.Chat()->GetSuperObjectsFromContent("a" + element + "b", QString(), chatType, msgId);
        EXPECT_TRUE(list.startsWith(element + "|")) << list.toStdString();
        return list.mid(element.size() + 1).chopped(2);
    };
    const struct {
        const char *name;
        QString element;
        int chatType;
        QString msgId;
        QString path;
    } cases[] = {
        {"picture", "[Msg_Image]{A}.png[/Msg_Image]", 0, "",
         user->GetUserPath_ChatFiles() + "/{A}.png"},
        {"voice", "[Msg_Audio]v.mp3[/Msg_Audio]", 1, "", user->GetUserPath_ChatFiles() + "/v.mp3"},
        {"file under its stored name", "[Msg_File]f.txt[/Msg_File]", 0, id,
         user->GetUserPath_ReceivedFiles() + "/local.txt"},
        {"file of a group", "[Msg_File]f.txt[/Msg_File]", 1, id,
         user->GetUserPath_ShareFiles() + "/f.txt"},
        {"video file", "[Msg_File]v.mp4[/Msg_File]", 0, id,
         user->GetUserPath_ChatFiles() + "/v.mp4"},
        {"cancelled file", "[Msg_CancelFile]c.txt[/Msg_CancelFile]", 2, "",
         user->GetUserPath_ShareFiles() + "/c.txt"},
        {"received file", "[Msg_ReceiveFile]9|r.txt[/Msg_ReceiveFile]", 1, id,
         user->GetUserPath_ReceivedFiles() + "/local.txt"},
        {"share", "[Msg_ShareFile]1|101|abc|s.txt[/Msg_ShareFile]", 1, "",
         user->GetUserPath_ShareFiles() + "/s.txt"},
        {"a name leaving its folder", "[Msg_Image]../../escape.png[/Msg_Image]", 0, "", ""},
        {"an absolute name", "[Msg_File]/etc/passwd[/Msg_File]", 1, "", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pathOf(c.element, c.chatType, c.msgId), c.path) << c.name;
}

TEST(Chat, ShakesAndTypingReachThePeer)
{
    FreshHome home;
    TestServer server({"--demo", "--test-hooks"});
    ASSERT_TRUE(server.Started());
    ChatSession a(server.Port());
    ASSERT_TRUE(a.SignIn("test01"));
    a.client.Config()->ChatOptions()->SetEnableShakeWindow(true);
    RawClient b(server.Port(), "test02");
    ASSERT_TRUE(b.SignedIn());
    QStringList seen;
    auto shake = Notices::OnReceivedShakeWindow.Subscribe(
        [&](qint32 sender) { seen << QStringLiteral("shake %1").arg(sender); });
    auto typing = Notices::OnReceivedWritingStatus.Subscribe([&](qint32 sender, int writing) {
        seen << QStringLiteral("typing %1 %2").arg(sender).arg(writing);
    });
    b.Send(MakeDocument("Chat.ShakeWindow", [](TBitNode *root) {
        TBitDocument::CreateNode<TBitNode_Int32>(root, "userid")->SetValue(test01);
    }));
    b.Send(MakeDocument("Chat.SendWritingStatus", [](TBitNode *root) {
        TBitDocument::CreateNode<TBitNode_Int32>(root, "userid")->SetValue(test01);
        TBitDocument::CreateNode<TBitNode_Bool32>(root, "writing")->SetValue(true);
    }));
    ASSERT_TRUE(WaitUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (QStringList{"shake 10002", "typing 10002 1"}));

    a.Chat()->ShakeWindow(test02);
    a.Chat()->SendWritingStatus(test02, false);
    ASSERT_TRUE(WaitUntil([&] { return !b.All("Server:ReceivedWritingStatus").empty(); }));
    EXPECT_EQ(b.All("Server:ReceivedShakeWindow").size(), 1u);
    EXPECT_EQ(b.All("Server:ReceivedShakeWindow")[0]->GetInt32(u"sender_userid"), test01);
    EXPECT_FALSE(b.All("Server:ReceivedWritingStatus")[0]->GetBool(u"writing", true));
}

TEST(Chat, AReceiverWhoBlackListedTheSenderGetsNothing)
{
    FreshHome home;
    QTemporaryDir data;
    const QString file = data.filePath("state.db");
    {
        TestServer server({"--demo", "--data", file});
        ASSERT_TRUE(server.Started());
        ASSERT_EQ(server.Terminate(), 0);
    }
    sqlite3 *database = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &database), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(database,
                           "INSERT OR REPLACE INTO contacts(ownerid, contactid, groupid) "
                           "VALUES(10002, 10001, 2)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(database);

    TestServer server({"--test-hooks", "--data", file});
    ASSERT_TRUE(server.Started());
    RawClient b(server.Port(), "test02");
    ASSERT_TRUE(b.SignedIn());
    ChatSession a(server.Port());
    a.ShortWaits();
    ASSERT_TRUE(a.SignIn("test01"));
    const QString id = a.Chat()->GetNewMsgId();
    Send(a, test02, id, QStringLiteral("blocked"));
    // No delivery, no receipt: the sender's client reports it as not delivered.
    ASSERT_TRUE(Until([&] { return !a.lost.isEmpty(); }));
    EXPECT_EQ(a.lost, QStringList{id});
    ASSERT_TRUE(b.Sync());
    EXPECT_EQ(b.Count("Server:ReceivedMessage", id), 0);
    b.Send(MakeDocument("Chat.GetOfflineMessages"));
    ASSERT_TRUE(b.Sync());
    EXPECT_EQ(b.Count("Server:ReceivedMessage", id), 0);
}

TEST(Chat, GroupMessagesWaitingAtSignInArriveOnce)
{
    FreshHome home;
    TestServer server({"--demo", "--test-hooks"});
    ASSERT_TRUE(server.Started());
    RawClient b(server.Port(), "test02");
    ASSERT_TRUE(b.SignedIn());
    const QString id = QStringLiteral("88888888888888888888888888888888");
    b.Send(MakeDocument("GroupChat.SendGroupMessage", [&](TBitNode *root) {
        TBitDocument::CreateNode<TBitNode_Int32>(root, "groupid")->SetValue(102);
        TBitDocument::CreateNode<TBitNode_String>(root, "msgid")->SetValue(id);
        TBitDocument::CreateNode<TBitNode_String>(root, "content")->SetValue("while away");
    }));
    ASSERT_TRUE(b.Sync());

    ChatSession a(server.Port());
    int blinks = 0;
    auto blink = Notices::Group.OnStartBlink.Subscribe([&](qint32) { ++blinks; });
    ASSERT_TRUE(a.SignIn("test01"));
    TGroup *group = a.client.GroupManager()->FindGroup(102, true);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->Me_MsgHintSetting(), gmhsPointOut);
    ASSERT_TRUE(WaitUntil([&] { return !a.Db()->VerificationGroupMessage(id); }));
    // The offline and the synchronisation requests both hand it out; it counts once.
    RawClient probe(server.Port(), "test03");
    ASSERT_TRUE(probe.Sync());
    QCoreApplication::processEvents();
    EXPECT_EQ(group->UnReadMsgNum(), 1);
    EXPECT_EQ(blinks, 1);
    qint32 sources = 0;
    EXPECT_EQ(a.Box()->GetUnReadMsgBoxItemCount(false, sources), 1);
}

TEST(Chat, AMessagePushWithoutItsNodesIsLoggedAndDropped)
{
    FreshHome home;
    TestServer server({"--demo", "--test-hooks"});
    ASSERT_TRUE(server.Started());
    ChatSession a(server.Port());
    ASSERT_TRUE(a.SignIn("test01"));
    const struct {
        const char *push;
        const char *idNode;
        const char *missing;
    } cases[] = {
        {"Server:ReceivedMessage", "userid", "sendtime"},
        {"Server:ReceivedMessage", "userid", "msgid"},
        {"Server:ReceivedGroupMessage", "groupid", "sender_userid"},
        {"Server:ReceivedGroupMessage", "groupid", "content"},
    };
    const QString msgId = QStringLiteral("33333333333333333333333333333333");
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.push) + " without " + c.missing);
        TBitDocument push;
        push.SetName(QLatin1String(c.push));
        TBitNode *root = push.Root();
        const auto add = [&](const char *name, const std::function<void(TBitNode *)> &value) {
            if (std::strcmp(name, c.missing) != 0)
                value(root);
        };
        add(c.idNode, [&](TBitNode *r) {
            TBitDocument::CreateNode<TBitNode_Int32>(r, c.idNode)
                ->SetValue(std::strcmp(c.idNode, "groupid") == 0 ? 101 : test01);
        });
        add("msgid", [&](TBitNode *r) {
            TBitDocument::CreateNode<TBitNode_String>(r, "msgid")->SetValue(msgId);
        });
        add("sender_userid", [&](TBitNode *r) {
            TBitDocument::CreateNode<TBitNode_Int32>(r, "sender_userid")->SetValue(test02);
        });
        add("content", [&](TBitNode *r) {
            TBitDocument::CreateNode<TBitNode_String>(r, "content")->SetValue("x");
        });
        add("sendtime", [&](TBitNode *r) {
            TBitDocument::CreateNode<TBitNode_Float64>(r, "sendtime")
                ->SetValue(LocalTimeToUTC(Now()));
        });
        QStringList lines;
        const DebugOutputSink previous =
            SetDebugOutputSink([&lines](const QString &line) { lines << line; });
        FireEvent(push.Name(), &push);
        SetDebugOutputSink(previous);
        EXPECT_EQ(lines.filter(QStringLiteral("lacks %1").arg(QLatin1String(c.missing))).size(), 1)
            << lines.join(u'\n').toStdString();
        EXPECT_TRUE(a.Db()->VerificationMessage(msgId));
        EXPECT_TRUE(a.Db()->VerificationGroupMessage(msgId));
        EXPECT_TRUE(a.Box()->Items().empty());
        EXPECT_TRUE(a.Box()->StoredItems().empty());
    }
    a.client.Logout();
}
