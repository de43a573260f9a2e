// Messages between users: one-to-one messages with their receipts, group and room messages
// for their members, offline storage of every message until its receiver has it, and the
// synchronisation of a user's conversations after a sequence id. The messages live in the
// state file, so a restart loses none of them.
#include "ServerState.h"
#include "Sessions.h"
#include "SuperObjectRequests.h"
#include "TeamStore.h"
#include "core/Nodes.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

namespace tolvaserver {

using namespace Nodes;

namespace {

// How many message ids one check of held messages answers at most.
constexpr int MaxCheckedIds = 1000;

// Refusals of a sent message.
constexpr qint32 ErrorBadMessage = 3;  // no id, an id used for another receiver, too long
constexpr qint32 ErrorBlackListed = 5; // the receiver black-listed the sender
constexpr qint32 ErrorNotMember = 6;   // the sender is not a member of the group or room

// Test hooks: receipts are taken but not passed on to the sender; messages are dropped as if
// they had never reached the server.
std::atomic<bool> withholdReceipts = false;
std::atomic<bool> dropMessages = false;

SqlConnection &Db()
{
    return ServerState::Store().Db();
}

// The message tables, made when the first message request comes.
void EnsureTables()
{
    static bool made = false; // handlers run one at a time
    if (made)
        return;
    Db().Execute(
        "CREATE TABLE IF NOT EXISTS chatmessages("
        "sid INTEGER PRIMARY KEY AUTOINCREMENT, msgid TEXT NOT NULL, "
        "senderid INTEGER NOT NULL, receiverid INTEGER NOT NULL, msgtype INTEGER NOT NULL, "
        "msglevel INTEGER NOT NULL, content TEXT NOT NULL, fontstring TEXT NOT NULL, "
        "sendtime REAL NOT NULL, delivered INTEGER NOT NULL DEFAULT 0, "
        "UNIQUE(senderid, msgid));"
        "CREATE INDEX IF NOT EXISTS chatmessages_receiver ON chatmessages(receiverid, delivered);"
        "CREATE TABLE IF NOT EXISTS teammessages("
        "sid INTEGER PRIMARY KEY AUTOINCREMENT, kind INTEGER NOT NULL, teamid INTEGER NOT NULL, "
        "msgid TEXT NOT NULL, senderid INTEGER NOT NULL, msglevel INTEGER NOT NULL, "
        "content TEXT NOT NULL, fontstring TEXT NOT NULL, sendtime REAL NOT NULL, "
        "UNIQUE(kind, teamid, senderid, msgid));"
        "CREATE INDEX IF NOT EXISTS teammessages_team ON teammessages(kind, teamid, sid);");
    made = true;
}

// A message's content within the server's limit; logged and refused beyond it.
bool ContentFits(const ServerRequest &request)
{
    const qsizetype length = request.document.GetString(u"content").size();
    const int limit = request.server.Options().maxContentChars;
    if (length <= limit)
        return true;
    ServerLogLimited("content-size", QStringLiteral("conn %1: refused a message of %2 "
                                                    "characters (the limit is %3)")
                                         .arg(request.connection->Id())
                                         .arg(length)
                                         .arg(limit));
    return false;
}

// The sender's answer to a sent message: 0 when the server holds it (the receivers get it
// whenever they sign in), else why it was refused. Without it a sender would learn of a
// refusal only when the wait for a receipt runs out, and of a group or room message never.
// Withheld with the receipts, for tests of a sender that hears nothing.
void Answer(const ServerRequest &request, qint32 code)
{
    if (withholdReceipts)
        return request.WithholdAnswer();
    TBitDocument reply;
    InitReply(reply, request.document, code);
    request.Reply(reply);
}

// To every session of the user but the one on skipConnection (0: none skipped).
void Push(Server &server, qint32 userId, const TBitDocument &document,
          std::uint64_t skipConnection = 0)
{
    for (const Session &session : Sessions::Instance().AllOfUser(userId)) {
        if (session.connectionId == skipConnection)
            continue;
        if (const auto connection = server.FindConnection(session.connectionId))
            connection->SendDocument(document);
    }
}

// Messages to the sender's own account, by message id, with the connection that sent them:
// that session has the message already and never gets it back among its offline messages.
// Kept in memory: after a restart a device may see its own unconfirmed message once more.
class OwnMessageOrigins {
public:
    void Remember(const QString &msgId, std::uint64_t connectionId)
    {
        std::lock_guard lock(FLock);
        FOrigins[msgId] = connectionId;
    }
    bool CameFrom(const QString &msgId, std::uint64_t connectionId) const
    {
        std::lock_guard lock(FLock);
        const auto found = FOrigins.find(msgId);
        return found != FOrigins.end() && found->second == connectionId;
    }
    void Forget(const QString &msgId)
    {
        std::lock_guard lock(FLock);
        FOrigins.erase(msgId);
    }

private:
    mutable std::mutex FLock;
    std::map<QString, std::uint64_t> FOrigins;
};

OwnMessageOrigins &OwnOrigins()
{
    static OwnMessageOrigins origins;
    return origins;
}

bool IsBlackListedBy(qint32 owner, qint32 userId)
{
    return ServerState::Store().IsBlackListedBy(owner, userId);
}

// ---- a backlog handed out a page at a time ----
//
// The messages after a sequence id (a member's read mark, or the newest a device has stored)
// have no bound of their own: a busy group and a long absence make thousands. They go out
// oldest first, a page at a time, and the next page is read only once the last one has gone
// to the socket (ServerConnection::WhenSent), until a page finds none left. The server so holds
// one page at most, the connection's output limit (which closes a connection that has more
// waiting) is never reached, and a slow reader slows only its own backlog. A page ends at its
// number of messages or once a quarter of that limit waits, whichever comes first, and always
// holds at least one message.
//
// A read mark moves past the messages of a page as they are queued, as it does for a message
// pushed at once, and never further: a connection lost part way leaves the mark at the last
// page queued, and the next sign-in goes on from there.
//
// The request is answered after the last page, so that its answer tells the client that it
// holds every message the request handed out (a catch-up that is over); a connection lost part
// way gets no answer.
class Backlog {
public:
    virtual ~Backlog() = default;
    // Queues the messages after `after`, oldest first, while `more` says there is room;
    // returns the sequence id of the last one queued, or 0 when none is left (or the
    // connection is closing).
    virtual qint64 SendPage(ServerConnection &connection, qint64 after,
                            const std::function<bool()> &more) = 0;
};

void SendBacklogPage(Server &server, const std::shared_ptr<ServerConnection> &connection,
                     const std::shared_ptr<Backlog> &backlog,
                     const std::shared_ptr<const TBitDocument> &answer, qint64 after)
{
    const int pageSize = server.Options().syncPageMessages;
    const qint64 room = server.Options().connectionOutput / 4;
    int taken = 0;
    const qint64 last = backlog->SendPage(*connection, after, [&] {
        if (taken > 0 && (taken >= pageSize || connection->QueuedBytes() >= room))
            return false;
        ++taken;
        return true;
    });
    if (last == 0) {
        // All handed out: the answer follows the last message, and the backlog goes.
        if (!connection->IsClosing())
            connection->SendDocument(*answer);
        return;
    }
    connection->WhenSent([&server, connection, backlog, answer, last] {
        SendBacklogPage(server, connection, backlog, answer, last);
    });
}

void HandOutBacklog(ServerRequest &request, std::shared_ptr<Backlog> backlog, qint64 after)
{
    auto answer = std::make_shared<TBitDocument>();
    InitReply(*answer, request.document, 0);
    CopyRequestId(request.document, *answer);
    request.AnsweredByFrame();
    SendBacklogPage(request.server, request.connection, backlog, answer, after);
}

struct ChatRow {
    qint64 sid = 0;
    QString msgId;
    qint32 senderId = 0;
    qint32 receiverId = 0;
    qint32 msgType = 0;
    qint32 msgLevel = 0;
    QString content;
    QString fontString;
    double sendTime = 0;
};

const char *const chatColumns =
    "SELECT sid, msgid, senderid, receiverid, msgtype, msglevel, content, fontstring, "
    "sendtime FROM chatmessages ";

ChatRow ReadChatRow(const SqlQuery &row)
{
    return {row.Int64(0), row.Text(1), row.Int(2),  row.Int(3),   row.Int(4),
            row.Int(5),   row.Text(6), row.Text(7), row.Double(8)};
}

// "Server:ReceivedMessage", or the synchronisation push with "sid" in place of "lastmsgid".
void ChatPush(TBitDocument &push, const ChatRow &row, bool synchronize)
{
    push.SetName(synchronize ? QStringLiteral("Server:ReceivedSynchronizeMessage")
                             : QStringLiteral("Server:ReceivedMessage"));
    TBitNode *root = push.Root();
    Int32(root, QStringLiteral("userid"), row.receiverId);
    String(root, QStringLiteral("msgid"), row.msgId);
    Int16(root, QStringLiteral("msgtype"), row.msgType);
    Int16(root, QStringLiteral("msglevel"), row.msgLevel);
    String(root, QStringLiteral("content"), row.content);
    String(root, QStringLiteral("fontstring"), row.fontString);
    Int32(root, QStringLiteral("sender_userid"), row.senderId);
    const std::optional<UserRecord> sender = ServerState::Store().FindUser(row.senderId);
    String(root, QStringLiteral("sender_nickname"), sender ? sender->Text("nickname") : QString());
    String(root, QStringLiteral("sender_actualname"),
           sender ? sender->Text("actualname") : QString());
    Float64(root, QStringLiteral("sendtime"), row.sendTime);
    Int32(root, synchronize ? QStringLiteral("sid") : QStringLiteral("lastmsgid"),
          qint32(row.sid));
}

// "Chat.SendMessage": the sender is the connection's user, whatever the document says.
void OnSendMessage(ServerRequest &request)
{
    const std::optional<Session> sender = SenderOf(request);
    if (!sender)
        return;
    EnsureTables();
    const TBitDocument &doc = request.document;
    const qint32 receiver = doc.GetInt32(u"userid");
    const QString msgId = doc.GetString(u"msgid");
    if (dropMessages)
        return request.WithholdAnswer();
    if (msgId.isEmpty() || msgId.size() > 64 || !ServerState::Store().FindUser(receiver)
        || !ContentFits(request))
        return Answer(request, ErrorBadMessage);
    // A receiver who black-listed the sender never gets it, nor does the sender get a
    // receipt: the sender's client reports the message as not delivered.
    if (receiver != sender->userId && IsBlackListedBy(receiver, sender->userId))
        return Answer(request, ErrorBlackListed);

    SqlQuery insert = Db().Prepare(
        "INSERT OR IGNORE INTO chatmessages(msgid, senderid, receiverid, msgtype, msglevel, "
        "content, fontstring, sendtime) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    insert.Bind(1, msgId)
        .Bind(2, sender->userId)
        .Bind(3, receiver)
        .Bind(4, doc.GetInt32(u"msgtype") & 0xFF)
        .Bind(5, doc.GetInt32(u"msglevel") & 0xFF)
        .Bind(6, doc.GetString(u"content"))
        .Bind(7, doc.GetString(u"fontstring"))
        .Bind(8, NowUTC());
    insert.Run();

    // A repeated message (the same id from the same sender) is pushed again only while its
    // receiver has not confirmed it. An id is the sender's for one message: reused for
    // another receiver it is refused, never handed to the first one's receiver.
    bool confirmed = false;
    if (Db().Changes() == 0) {
        SqlQuery same = Db().Prepare("SELECT delivered FROM chatmessages WHERE senderid = ?1 "
                                     "AND msgid = ?2 AND receiverid = ?3");
        same.Bind(1, sender->userId).Bind(2, msgId).Bind(3, receiver);
        if (!same.Next()) {
            ServerLog(QStringLiteral("conn %1: refused a message id of user %2 already used "
                                     "for another receiver")
                          .arg(request.connection->Id())
                          .arg(sender->userId));
            return Answer(request, ErrorBadMessage);
        }
        confirmed = same.Int(0) != 0;
    }
    Answer(request, 0);
    // Sent again after its receiver confirmed it (the sender never heard, having ended or
    // lost its connection): the receipt goes again, the message does not.
    if (confirmed) {
        if (!withholdReceipts) {
            TBitDocument report;
            report.SetName(QStringLiteral("Server:ReceivedMessageReport"));
            Int32(report.Root(), QStringLiteral("userid"), receiver);
            String(report.Root(), QStringLiteral("msgid"), msgId);
            request.connection->SendDocument(report);
        }
        return;
    }
    SqlQuery query =
        Db().Prepare(QByteArray(chatColumns)
                     + "WHERE senderid = ?1 AND msgid = ?2 AND receiverid = ?3 AND delivered = 0");
    query.Bind(1, sender->userId).Bind(2, msgId).Bind(3, receiver);
    if (query.Next()) {
        TBitDocument push;
        ChatPush(push, ReadChatRow(query), false);
        // A message to the own account goes to the account's other sessions only.
        const bool own = receiver == sender->userId;
        if (own)
            OwnOrigins().Remember(msgId, request.connection->Id());
        Push(request.server, receiver, push, own ? request.connection->Id() : 0);
        // The sender's other sessions show it as sent in the conversation with the receiver:
        // the same push, its "userid" naming the receiver. Without it they would learn of it
        // only at a later sign-in, if at all.
        if (!own)
            Push(request.server, sender->userId, push, request.connection->Id());
    }
}

// "Chat.ReportMessage": the receiver confirms a message; the sender learns of it.
void OnReportMessage(ServerRequest &request)
{
    const std::optional<Session> receiver = SenderOf(request);
    if (!receiver)
        return;
    EnsureTables();
    const qint32 senderId = request.document.GetInt32(u"userid");
    const QString msgId = request.document.GetString(u"msgid");
    SqlQuery update =
        Db().Prepare("UPDATE chatmessages SET delivered = 1 WHERE senderid = ?1 AND msgid = ?2 "
                     "AND receiverid = ?3");
    update.Bind(1, senderId).Bind(2, msgId).Bind(3, receiver->userId);
    update.Run();
    if (senderId == receiver->userId && Db().Changes() > 0)
        OwnOrigins().Forget(msgId);
    // Only a receipt for a message this user really received reaches its sender.
    SqlQuery known = Db().Prepare(
        "SELECT 1 FROM chatmessages WHERE senderid = ?1 AND msgid = ?2 AND receiverid = ?3");
    known.Bind(1, senderId).Bind(2, msgId).Bind(3, receiver->userId);
    if (!known.Next() || withholdReceipts)
        return;
    TBitDocument push;
    push.SetName(QStringLiteral("Server:ReceivedMessageReport"));
    Int32(push.Root(), QStringLiteral("userid"), receiver->userId);
    String(push.Root(), QStringLiteral("msgid"), msgId);
    Push(request.server, senderId, push);
}

// "Chat.GetOfflineMessages": every message to the user that the user has not confirmed.
void OnGetOfflineMessages(ServerRequest &request)
{
    const std::optional<Session> user = SenderOf(request);
    if (!user)
        return;
    EnsureTables();
    SqlQuery query = Db().Prepare(QByteArray(chatColumns)
                                  + "WHERE receiverid = ?1 AND delivered = 0 ORDER BY sid");
    query.Bind(1, user->userId);
    while (query.Next()) {
        TBitDocument push;
        const ChatRow row = ReadChatRow(query);
        if (row.senderId == row.receiverId
            && OwnOrigins().CameFrom(row.msgId, request.connection->Id()))
            continue;
        ChatPush(push, row, false);
        request.connection->SendDocument(push);
        AnnounceSuperObjects(*request.connection, SuperObjectKind::Chat, row.receiverId,
                             row.senderId, row.msgId);
    }
}

// The check of a sender waiting for receipts: which of the message ids it names ("msgids",
// joined by ",") the server holds from this user. The answer names them all again and those
// held ("heldmsgids"), so that the sender settles the held ones and knows the others lost,
// however many it waits for; the messages themselves do not travel again.
void AnswerHeldMessages(ServerRequest &request, qint32 userId, const QString &asked)
{
    QStringList ids = asked.split(u',', Qt::SkipEmptyParts);
    if (ids.size() > MaxCheckedIds)
        ids = ids.mid(0, MaxCheckedIds);
    QStringList held;
    SqlQuery query = Db().Prepare("SELECT 1 FROM chatmessages WHERE senderid = ?1 AND msgid = ?2");
    for (const QString &id : std::as_const(ids)) {
        query.Reset();
        query.Bind(1, userId).Bind(2, id);
        if (query.Next())
            held << id;
    }
    TBitDocument reply;
    InitReply(reply, request.document.Name(), 0);
    String(reply.Root(), QStringLiteral("msgids"), ids.join(u','));
    String(reply.Root(), QStringLiteral("heldmsgids"), held.join(u','));
    request.Reply(reply);
}

// "Chat.GetSynchronizeMessagesBySID": the user's conversations after a sequence id, sent
// and received, so that what another device sent appears here too. With "msgids" it is the
// check of sent messages above instead; a server that does not know the node lists as usual.
void OnGetSynchronizeMessages(ServerRequest &request)
{
    const std::optional<Session> user = SenderOf(request);
    if (!user)
        return;
    EnsureTables();
    if (const TBitNode *asked = request.document.FindNode(u"msgids")) {
        AnswerHeldMessages(request, user->userId, asked->ReadString());
        return;
    }
    // The device keeps what it is handed by the sequence ids; no mark moves here.
    class Conversations : public Backlog {
    public:
        explicit Conversations(qint32 userId) : FUserId(userId) {}
        qint64 SendPage(ServerConnection &connection, qint64 after,
                        const std::function<bool()> &more) override
        {
            SqlQuery query = Db().Prepare(QByteArray(chatColumns)
                                          + "WHERE sid > ?1 AND (senderid = ?2 OR "
                                            "receiverid = ?2) ORDER BY sid");
            query.Bind(1, after).Bind(2, FUserId);
            qint64 last = 0;
            while (more() && query.Next()) {
                TBitDocument push;
                const ChatRow row = ReadChatRow(query);
                ChatPush(push, row, true);
                if (!connection.SendDocument(push))
                    return 0;
                AnnounceSuperObjects(connection, SuperObjectKind::Chat, row.receiverId,
                                     row.senderId, row.msgId);
                last = row.sid;
            }
            return last;
        }

    private:
        const qint32 FUserId;
    };
    HandOutBacklog(request, std::make_shared<Conversations>(user->userId),
                   request.document.GetInt32(u"lastmsgid"));
}

// "Chat.ShakeWindow" and "Chat.SendWritingStatus": passed to the peer as they are, with the
// sender's names, unless the peer black-listed the sender.
void OnPeerNotice(ServerRequest &request, const char *pushName, bool writing)
{
    const std::optional<Session> sender = SenderOf(request);
    if (!sender)
        return;
    const qint32 peer = request.document.GetInt32(u"userid");
    if (peer == sender->userId || IsBlackListedBy(peer, sender->userId))
        return;
    const std::optional<UserRecord> user = ServerState::Store().FindUser(sender->userId);
    TBitDocument push;
    push.SetName(QLatin1String(pushName));
    Int32(push.Root(), QStringLiteral("sender_userid"), sender->userId);
    String(push.Root(), QStringLiteral("sender_nickname"), user ? user->Text("nickname") : "");
    String(push.Root(), QStringLiteral("sender_actualname"), user ? user->Text("actualname") : "");
    if (writing)
        TBitDocument::CreateNode<TBitNode_Bool32>(push.Root(), QStringLiteral("writing"))
            ->SetValue(request.document.GetBool(u"writing"));
    Push(request.server, peer, push);
}

// ---- groups and rooms share one piece of code ----

const TeamNames &groupNames = TeamNamesOf(TeamKind::Group);
const TeamNames &roomNames = TeamNamesOf(TeamKind::Room);

bool IsMember(const TeamNames &names, qint32 teamId, qint32 userId)
{
    return TeamStore::FindMember(names.kind, teamId, userId).has_value();
}

// Moves the member's mark of the last message received forward, never back.
void MarkReceived(const TeamNames &names, qint32 teamId, qint32 userId, qint64 sid)
{
    SqlQuery update = Db().Prepare(QByteArray("UPDATE ") + names.members
                                   + " SET lastrecvmsgsid = ?1 WHERE teamid = ?2 AND "
                                     "userid = ?3 AND lastrecvmsgsid < ?1");
    update.Bind(1, sid).Bind(2, teamId).Bind(3, userId);
    update.Run();
}

const char *const teamColumns =
    "SELECT sid, teamid, msgid, senderid, msglevel, content, fontstring, sendtime "
    "FROM teammessages ";

void TeamPush(TBitDocument &push, const TeamNames &names, const SqlQuery &row, bool synchronize)
{
    push.SetName(names.Of(synchronize ? "Server:ReceivedSynchronize%1Message"
                                      : "Server:Received%1Message"));
    TBitNode *root = push.Root();
    Int32(root, names.idNode, row.Int(1));
    String(root, QStringLiteral("msgid"), row.Text(2));
    Int16(root, QStringLiteral("msglevel"), row.Int(4));
    String(root, QStringLiteral("content"), row.Text(5));
    String(root, QStringLiteral("fontstring"), row.Text(6));
    Int32(root, QStringLiteral("sender_userid"), row.Int(3));
    const std::optional<UserRecord> sender = ServerState::Store().FindUser(row.Int(3));
    String(root, QStringLiteral("sender_nickname"), sender ? sender->Text("nickname") : QString());
    String(root, QStringLiteral("sender_actualname"),
           sender ? sender->Text("actualname") : QString());
    Float64(root, QStringLiteral("sendtime"), row.Double(7));
    if (synchronize)
        Int64(root, QStringLiteral("sid"), row.Int64(0));
    else
        Int32(root, QStringLiteral("lastmsgid"), qint32(row.Int64(0)));
}

// A team's messages after a sequence id, for one member. The offline messages move the
// member's read mark as their pages are queued, and while they go the member's newer messages of
// the team wait for their turn among them rather than go out at once: out of order, and
// marked received past the older ones still to come, they would let a connection lost part
// way skip those for good. The synchronisation only fills the device's history: it moves no
// mark and holds nothing back.
class TeamBacklog : public Backlog {
public:
    TeamBacklog(const TeamNames &names, qint32 teamId, qint32 userId, std::uint64_t connectionId,
                bool synchronize)
        : FNames(names), FTeamId(teamId), FUserId(userId), FConnectionId(connectionId),
          FSynchronize(synchronize)
    {
        if (!FSynchronize)
            Runs().Begin(Key(), FConnectionId);
    }
    ~TeamBacklog() override
    {
        if (!FSynchronize)
            Runs().End(Key(), FConnectionId);
    }

    // Whether the member's offline messages of the team go out: to any connection (his mark
    // then moves with them alone), or to this one (which gets the team's new messages among
    // them).
    static bool Running(TeamKind kind, qint32 teamId, qint32 userId)
    {
        return Runs().Has({int(kind), teamId, userId}, std::nullopt);
    }
    static bool RunningOn(TeamKind kind, qint32 teamId, qint32 userId, std::uint64_t connectionId)
    {
        return Runs().Has({int(kind), teamId, userId}, connectionId);
    }

    qint64 SendPage(ServerConnection &connection, qint64 after,
                    const std::function<bool()> &more) override
    {
        SqlQuery query = Db().Prepare(
            QByteArray(teamColumns) + "WHERE kind = ?1 AND teamid = ?2 AND sid > ?3 ORDER BY sid");
        query.Bind(1, int(FNames.kind)).Bind(2, FTeamId).Bind(3, after);
        qint64 last = 0;
        while (more() && query.Next()) {
            TBitDocument push;
            TeamPush(push, FNames, query, FSynchronize);
            if (!connection.SendDocument(push))
                break;
            AnnounceSuperObjects(connection,
                                 FNames.kind == TeamKind::Group ? SuperObjectKind::Group
                                                                : SuperObjectKind::Room,
                                 FTeamId, query.Int(3), query.Text(2));
            last = query.Int64(0);
        }
        if (last > 0 && !FSynchronize)
            MarkReceived(FNames, FTeamId, FUserId, last);
        return connection.IsClosing() ? 0 : last;
    }

private:
    using RunKey = std::tuple<int, qint32, qint32>; // kind, team, member

    // The runs under way. Handlers run one at a time, but a backlog dropped with its
    // connection ends on the event loop.
    class RunTable {
    public:
        void Begin(const RunKey &key, std::uint64_t connectionId)
        {
            std::lock_guard lock(FLock);
            FRuns.emplace(key, connectionId);
        }
        void End(const RunKey &key, std::uint64_t connectionId)
        {
            std::lock_guard lock(FLock);
            const auto [first, end] = FRuns.equal_range(key);
            for (auto run = first; run != end; ++run) {
                if (run->second == connectionId) {
                    FRuns.erase(run);
                    return;
                }
            }
        }
        bool Has(const RunKey &key, std::optional<std::uint64_t> connectionId) const
        {
            std::lock_guard lock(FLock);
            const auto [first, end] = FRuns.equal_range(key);
            return std::any_of(first, end, [&](const auto &run) {
                return !connectionId || run.second == *connectionId;
            });
        }

    private:
        mutable std::mutex FLock;
        // A member may ask twice before the first run ends (two devices, or a client that
        // asks again): each run counts.
        std::multimap<RunKey, std::uint64_t> FRuns;
    };
    static RunTable &Runs()
    {
        static RunTable table;
        return table;
    }
    RunKey Key() const { return {int(FNames.kind), FTeamId, FUserId}; }

    const TeamNames &FNames;
    const qint32 FTeamId;
    const qint32 FUserId;
    const std::uint64_t FConnectionId;
    const bool FSynchronize;
};

void OnSendTeamMessage(ServerRequest &request, const TeamNames &names)
{
    const std::optional<Session> sender = SenderOf(request);
    if (!sender)
        return;
    EnsureTables();
    const TBitDocument &doc = request.document;
    const qint32 teamId = doc.GetInt32(names.idNode);
    const QString msgId = doc.GetString(u"msgid");
    if (dropMessages)
        return request.WithholdAnswer();
    if (msgId.isEmpty() || msgId.size() > 64 || !ContentFits(request))
        return Answer(request, ErrorBadMessage);
    // Only members speak in a group or room.
    if (!IsMember(names, teamId, sender->userId))
        return Answer(request, ErrorNotMember);
    SqlQuery insert = Db().Prepare(
        "INSERT OR IGNORE INTO teammessages(kind, teamid, msgid, senderid, msglevel, content, "
        "fontstring, sendtime) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    insert.Bind(1, int(names.kind))
        .Bind(2, teamId)
        .Bind(3, msgId)
        .Bind(4, sender->userId)
        .Bind(5, doc.GetInt32(u"msglevel") & 0xFF)
        .Bind(6, doc.GetString(u"content"))
        .Bind(7, doc.GetString(u"fontstring"))
        .Bind(8, NowUTC());
    insert.Run();
    Answer(request, 0);
    if (Db().Changes() == 0)
        return; // a repeat: the members have it already
    SqlQuery query = Db().Prepare(QByteArray(teamColumns) + "WHERE sid = ?1");
    query.Bind(1, Db().LastInsertId());
    if (!query.Next())
        return;
    const qint64 sid = query.Int64(0);
    TBitDocument push;
    TeamPush(push, names, query, false);
    // A member whose offline messages of the team are still going out gets this one among
    // them, in its turn, and his mark moves with them (TeamBacklog).
    if (!TeamBacklog::Running(names.kind, teamId, sender->userId))
        MarkReceived(names, teamId, sender->userId, sid);
    // Every signed-in session of every member has it now, the sender's other sessions too
    // (they show it as sent from another device); only the session that sent it does not get
    // it back, and a session whose catch-up of the team is still going out gets it there.
    // Members not signed in ask at their sign-in.
    for (const TeamMemberRecord &member : TeamStore::Members(names.kind, teamId)) {
        bool reached = false;
        for (const Session &session : Sessions::Instance().AllOfUser(member.userId)) {
            if (session.connectionId == request.connection->Id())
                continue;
            if (TeamBacklog::RunningOn(names.kind, teamId, member.userId, session.connectionId))
                continue;
            if (const auto connection = request.server.FindConnection(session.connectionId))
                reached = connection->SendDocument(push) || reached;
        }
        if (reached && member.userId != sender->userId
            && !TeamBacklog::Running(names.kind, teamId, member.userId))
            MarkReceived(names, teamId, member.userId, sid);
    }
}

// The offline messages after the member's read mark, or the synchronisation after the
// newest one the client has stored.
void OnGetTeamMessages(ServerRequest &request, const TeamNames &names, bool synchronize)
{
    const std::optional<Session> user = SenderOf(request);
    if (!user)
        return;
    EnsureTables();
    const qint32 teamId = request.document.GetInt32(names.idNode);
    if (!IsMember(names, teamId, user->userId))
        return;
    HandOutBacklog(request,
                   std::make_shared<TeamBacklog>(names, teamId, user->userId,
                                                 request.connection->Id(), synchronize),
                   request.document.GetInt64(u"lastread_sid"));
}

void SetTestFlag(ServerRequest &request, std::atomic<bool> &flag)
{
    flag = request.document.GetInt32(u"on") != 0;
    TBitDocument reply;
    InitReply(reply, request.document.Name(), 0);
    request.Reply(reply);
}

const HandlerRegistration sendMessage("Chat.SendMessage", OnSendMessage);
const HandlerRegistration reportMessage("Chat.ReportMessage", OnReportMessage);
const HandlerRegistration offline("Chat.GetOfflineMessages", OnGetOfflineMessages);
const HandlerRegistration synchronize("Chat.GetSynchronizeMessagesBySID",
                                      OnGetSynchronizeMessages);
const HandlerRegistration shake("Chat.ShakeWindow", [](ServerRequest &r) {
    OnPeerNotice(r, "Server:ReceivedShakeWindow", false);
});
const HandlerRegistration writing("Chat.SendWritingStatus", [](ServerRequest &r) {
    OnPeerNotice(r, "Server:ReceivedWritingStatus", true);
});
const HandlerRegistration sendGroup("GroupChat.SendGroupMessage",
                                    [](ServerRequest &r) { OnSendTeamMessage(r, groupNames); });
const HandlerRegistration sendRoom("RoomChat.SendRoomMessage",
                                   [](ServerRequest &r) { OnSendTeamMessage(r, roomNames); });
const HandlerRegistration groupOffline("GroupChat.GetGroupOfflineMessages", [](ServerRequest &r) {
    OnGetTeamMessages(r, groupNames, false);
});
const HandlerRegistration groupSync("GroupChat.GetGroupSynchronizeMessages", [](ServerRequest &r) {
    OnGetTeamMessages(r, groupNames, true);
});
const HandlerRegistration roomOffline("RoomChat.GetRoomOfflineMessages", [](ServerRequest &r) {
    OnGetTeamMessages(r, roomNames, false);
});
const HandlerRegistration roomSync("RoomChat.GetRoomSynchronizeMessages", [](ServerRequest &r) {
    OnGetTeamMessages(r, roomNames, true);
});
const HandlerRegistration withhold(
    "Test.WithholdReceipts", [](ServerRequest &r) { SetTestFlag(r, withholdReceipts); },
    HandlerScope::TestHooks);
const HandlerRegistration drop(
    "Test.DropMessages", [](ServerRequest &r) { SetTestFlag(r, dropMessages); },
    HandlerScope::TestHooks);

} // namespace

} // namespace tolvaserver
