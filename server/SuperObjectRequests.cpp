// Pictures and voice clips of messages: "Chat.UploadSuperObject",
// "GroupChat.UploadGroupSuperObject", "RoomChat.UploadRoomSuperObject" and their three
// downloads, over sub-command connections. An object is kept, compressed as the client sent
// it, in the state file, so a restart loses none. Only the sender and the receiver of a
// one-to-one object, and only members of a group or room, may fetch it; those who may are
// told with "Server:CanDownload[Group|Room]SuperObject" when it arrives, or when its message
// is handed out to them later.
#include "SuperObjectRequests.h"

#include "RequestFields.h"
#include "ServerState.h"
#include "Sessions.h"
#include "TeamStore.h"
#include "core/Nodes.h"

#include <atomic>

namespace tolvaserver {

using namespace Nodes;

namespace {

// Also the answer to an object the requester may not see: its existence stays unknown.
constexpr qint32 ErrorNoSuchObject = -5;
constexpr qint32 ErrorNoRight = 6;
constexpr int MaxCodeLength = 512;
constexpr int MaxMsgIdLength = 64;

// Test hook: super-object requests are taken but never answered.
std::atomic<bool> holdReplies = false;

// What differs between the three kinds: the names of their requests, push and id nodes.
struct KindNames {
    SuperObjectKind kind;
    const char *upload;
    const char *download;
    const char *push;
    const char *uploadIdNode;   // the receiver, the group or the room
    const char *downloadIdNode; // the sender, the group or the room
};

const KindNames chatNames{SuperObjectKind::Chat,
                          "Chat.UploadSuperObject",
                          "Chat.DownloadSuperObject",
                          "Server:CanDownloadSuperObject",
                          "sendto",
                          "from"};
const KindNames groupNames{SuperObjectKind::Group,
                           "GroupChat.UploadGroupSuperObject",
                           "GroupChat.DownloadGroupSuperObject",
                           "Server:CanDownloadGroupSuperObject",
                           "groupid",
                           "groupid"};
const KindNames roomNames{SuperObjectKind::Room,
                          "RoomChat.UploadRoomSuperObject",
                          "RoomChat.DownloadRoomSuperObject",
                          "Server:CanDownloadRoomSuperObject",
                          "roomid",
                          "roomid"};

const KindNames &NamesOf(SuperObjectKind kind)
{
    switch (kind) {
    case SuperObjectKind::Group:
        return groupNames;
    case SuperObjectKind::Room:
        return roomNames;
    case SuperObjectKind::Chat:
        break;
    }
    return chatNames;
}

SqlConnection &Store()
{
    // Handlers run one at a time, so creating the table on first use needs no lock.
    static bool created = false;
    SqlConnection &db = ServerState::Store().Db();
    if (!created) {
        // "id" is the receiver of a one-to-one object, else the group or room.
        db.Execute("CREATE TABLE IF NOT EXISTS superobjects("
                   "kind INTEGER NOT NULL, id INTEGER NOT NULL, senderid INTEGER NOT NULL, "
                   "msgid TEXT NOT NULL, code TEXT NOT NULL, data BLOB NOT NULL, "
                   "PRIMARY KEY(kind, id, senderid, msgid, code));");
        created = true;
    }
    return db;
}

bool IsMember(SuperObjectKind kind, qint32 teamId, qint32 userId)
{
    return TeamStore::FindMember(kind == SuperObjectKind::Group ? TeamKind::Group : TeamKind::Room,
                                 teamId, userId)
        .has_value();
}

void MakePush(TBitDocument &push, const KindNames &names, qint32 id, qint32 senderId,
              const QString &msgId, const QString &code)
{
    push.SetName(QLatin1String(names.push));
    Int32(push.Root(), QLatin1String(names.downloadIdNode),
          names.kind == SuperObjectKind::Chat ? senderId : id);
    String(push.Root(), QStringLiteral("msgid"), msgId);
    String(push.Root(), QStringLiteral("superobjectcode"), code);
}

void PushToUser(Server &server, qint32 userId, const TBitDocument &push)
{
    const std::optional<Session> session = Sessions::Instance().OfUser(userId);
    if (!session)
        return;
    if (const auto connection = server.FindConnection(session->connectionId))
        connection->SendDocument(push);
}

// The uploader as the request names it, when it may act for that user; else replied to.
std::optional<qint32> Requester(ServerRequest &request)
{
    const qint32 userId = request.document.GetInt32(u"userid");
    if (SignedInFromSamePeer(request, userId))
        return userId;
    ServerLog(QStringLiteral("conn %1: super object request for user %2 refused: not signed "
                             "in from %3")
                  .arg(request.connection->Id())
                  .arg(userId)
                  .arg(request.connection->Peer()));
    ReplyCode(request, ErrorNotSignedIn);
    return std::nullopt;
}

void OnUpload(ServerRequest &request, const KindNames &names)
{
    if (holdReplies) {
        ServerLog(QStringLiteral("conn %1: held %2")
                      .arg(request.connection->Id())
                      .arg(QLatin1String(names.upload)));
        return;
    }
    const std::optional<qint32> sender = Requester(request);
    if (!sender)
        return;
    const TBitDocument &doc = request.document;
    const qint32 id = doc.GetInt32(QString::fromLatin1(names.uploadIdNode));
    const QString msgId = doc.GetString(u"msgid");
    const QString code = doc.GetString(u"superobjectcode");
    const QByteArray data = doc.GetBinary(u"superobjectdata");
    if (msgId.isEmpty() || msgId.size() > MaxMsgIdLength || code.isEmpty()
        || code.size() > MaxCodeLength || data.isEmpty())
        return ReplyCode(request, ErrorBadField);
    if (names.kind == SuperObjectKind::Chat) {
        if (!ServerState::Store().FindUser(id))
            return ReplyCode(request, ErrorNoSuchUser);
    } else if (!IsMember(names.kind, id, *sender)) {
        return ReplyCode(request, ErrorNoRight);
    }
    Store()
        .Prepare("INSERT OR REPLACE INTO superobjects(kind, id, senderid, msgid, code, data) "
                 "VALUES(?1, ?2, ?3, ?4, ?5, ?6)")
        .Bind(1, int(names.kind))
        .Bind(2, id)
        .Bind(3, *sender)
        .Bind(4, msgId)
        .Bind(5, code)
        .BindBlob(6, data)
        .Run();
    ReplyCode(request, 0);

    // Those signed in now learn of it at once; the others when the message is handed out.
    TBitDocument push;
    MakePush(push, names, id, *sender, msgId, code);
    if (names.kind == SuperObjectKind::Chat) {
        if (id != *sender)
            PushToUser(request.server, id, push);
        return;
    }
    const TeamKind team = names.kind == SuperObjectKind::Group ? TeamKind::Group : TeamKind::Room;
    for (const TeamMemberRecord &member : TeamStore::Members(team, id)) {
        if (member.userId != *sender)
            PushToUser(request.server, member.userId, push);
    }
}

void OnDownload(ServerRequest &request, const KindNames &names)
{
    if (holdReplies) {
        ServerLog(QStringLiteral("conn %1: held %2")
                      .arg(request.connection->Id())
                      .arg(QLatin1String(names.download)));
        return;
    }
    const std::optional<qint32> requester = Requester(request);
    if (!requester)
        return;
    const TBitDocument &doc = request.document;
    const qint32 id = doc.GetInt32(QString::fromLatin1(names.downloadIdNode));
    SqlQuery select =
        names.kind == SuperObjectKind::Chat
            // One-to-one: "from" is the sender; the requester must be one of the two.
            ? Store().Prepare("SELECT data FROM superobjects WHERE kind = ?1 AND senderid = ?2 "
                              "AND msgid = ?3 AND code = ?4 AND (id = ?5 OR senderid = ?5)")
            : Store().Prepare("SELECT data FROM superobjects WHERE kind = ?1 AND id = ?2 "
                              "AND msgid = ?3 AND code = ?4");
    select.Bind(1, int(names.kind))
        .Bind(2, id)
        .Bind(3, doc.GetString(u"msgid"))
        .Bind(4, doc.GetString(u"superobjectcode"));
    if (names.kind == SuperObjectKind::Chat)
        select.Bind(5, *requester);
    const bool allowed =
        names.kind == SuperObjectKind::Chat || IsMember(names.kind, id, *requester);
    if (!allowed || !select.Next())
        return ReplyCode(request, ErrorNoSuchObject);
    TBitDocument reply;
    InitReply(reply, doc.Name(), 0);
    TBitDocument::CreateNode<TBitNode_Binary>(reply.Root(), QStringLiteral("superobjectdata"))
        ->SetMemory(select.Blob(0));
    request.Reply(reply);
}

// "Test.HoldSuperObjects": "on" (Int32); while on, uploads and downloads get no reply.
void OnTestHold(ServerRequest &request)
{
    holdReplies = request.document.GetInt32(u"on") != 0;
    ReplyCode(request, 0);
}

const HandlerRegistration uploadChat(chatNames.upload,
                                     [](ServerRequest &r) { OnUpload(r, chatNames); });
const HandlerRegistration downloadChat(chatNames.download,
                                       [](ServerRequest &r) { OnDownload(r, chatNames); });
const HandlerRegistration uploadGroup(groupNames.upload,
                                      [](ServerRequest &r) { OnUpload(r, groupNames); });
const HandlerRegistration downloadGroup(groupNames.download,
                                        [](ServerRequest &r) { OnDownload(r, groupNames); });
const HandlerRegistration uploadRoom(roomNames.upload,
                                     [](ServerRequest &r) { OnUpload(r, roomNames); });
const HandlerRegistration downloadRoom(roomNames.download,
                                       [](ServerRequest &r) { OnDownload(r, roomNames); });

const HandlerRegistration hold("Test.HoldSuperObjects", OnTestHold, HandlerScope::TestHooks);

} // namespace

void AnnounceSuperObjects(ServerConnection &connection, SuperObjectKind kind, qint32 id,
                          qint32 senderId, const QString &msgId)
{
    const KindNames &names = NamesOf(kind);
    SqlQuery select = Store().Prepare("SELECT code FROM superobjects WHERE kind = ?1 AND "
                                      "id = ?2 AND senderid = ?3 AND msgid = ?4");
    select.Bind(1, int(kind)).Bind(2, id).Bind(3, senderId).Bind(4, msgId);
    while (select.Next()) {
        TBitDocument push;
        MakePush(push, names, id, senderId, msgId, select.Text(0));
        connection.SendDocument(push);
    }
}

} // namespace tolvaserver
