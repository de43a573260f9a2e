// Offline files: a sender uploads a file or folder for a user who need not be signed in
// ("FileTrans.UploadOfflineFilesStart", "...Data", "...Complete" over a sub-command
// connection, one request after another), the server announces it to the receiver
// ("Server:UploadOfflineFilesComplete" at once, or in "FileTrans.GetOfflineFiles[ACK]" at
// his next sign-in), and the receiver downloads it the same way
// ("FileTrans.DownloadOfflineFilesStart", "...Data", "...Complete").
//
// The records live in the state file; the bytes in a folder beside it named after it with
// ".offlinefiles" added, one folder per upload and one file per item, all under names of the
// server's own making. Retention: a file not fetched is kept for WaitingDays after its
// upload, a fetched one for FetchedDays more (so that the receiver may fetch it again), and
// an upload never completed for UnfinishedDays after its last block.
#include "OfflineFileRequests.h"

#include "RequestFields.h"
#include "ServerState.h"
#include "Sessions.h"
#include "StoredFiles.h"
#include "core/Nodes.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tolvaserver {

using namespace Nodes;

namespace {

constexpr qint64 BlockSize = 262144;
// What one upload may hold: the stand-in's own bounds, far above what tests send.
constexpr qint64 MaxUploadBytes = qint64(4) * 1024 * 1024 * 1024;
constexpr qint32 MaxUploadItems = 100000;
constexpr int MaxNameLength = 1024;
constexpr int MaxSidLength = 64;
// What one sender may have kept at once (uploads under way, waiting or fetched), like the
// quotas of shared files: a stranger to the receiver cannot fill the server's disk for him.
constexpr qint64 MaxSenderBytes = qint64(16) * 1024 * 1024 * 1024;
constexpr qint64 MaxSenderUploads = 100;
constexpr qint64 WaitingDays = 7;
constexpr qint64 FetchedDays = 1;
constexpr qint64 UnfinishedDays = 1;

// Codes of these requests, beside those of Sessions.h and RequestFields.h.
constexpr qint32 ErrorNoSuchFile = -5; // also for another user's upload
constexpr qint32 ErrorBlocked = 23;
constexpr qint32 ErrorIncomplete = 26;
constexpr qint32 ErrorQuota = 8; // the store is full for this sender

enum State { Uploading = 0, Waiting = 1, Fetched = 2 };

SqlConnection &Db()
{
    // Handlers run one at a time, so creating the tables on first use needs no lock.
    static bool created = false;
    SqlConnection &db = ServerState::Store().Db();
    if (!created) {
        db.Execute("CREATE TABLE IF NOT EXISTS offlinefiles("
                   "id INTEGER PRIMARY KEY AUTOINCREMENT, sid TEXT NOT NULL UNIQUE, "
                   "senderid INTEGER NOT NULL, receiverid INTEGER NOT NULL, "
                   "name TEXT NOT NULL, isdir INTEGER NOT NULL, "
                   "allfilecount INTEGER NOT NULL, allfilesize INTEGER NOT NULL, "
                   "state INTEGER NOT NULL, createtime REAL NOT NULL, "
                   "changed INTEGER NOT NULL);"
                   "CREATE TABLE IF NOT EXISTS offlinefileitems("
                   "fileid INTEGER NOT NULL, idx INTEGER NOT NULL, filename TEXT NOT NULL, "
                   "filesize INTEGER NOT NULL, isdir INTEGER NOT NULL, "
                   "received INTEGER NOT NULL, PRIMARY KEY(fileid, idx));");
        created = true;
    }
    return db;
}

QString StoreFolder()
{
    return Db().Path() + QStringLiteral(".offlinefiles");
}

QString UploadFolder(qint64 fileId)
{
    return StoreFolder() + u'/' + QString::number(fileId);
}

QString ItemPath(qint64 fileId, qint64 index)
{
    return UploadFolder(fileId) + u'/' + QString::number(index);
}

qint64 NowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

// UTC now as the clients' date-time: days since 1899-12-30.
double NowDateTime()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 86400000.0 + 25569.0;
}

void Remove(qint64 fileId)
{
    StoredFiles::Close(UploadFolder(fileId) + u'/');
    Db().Prepare("DELETE FROM offlinefileitems WHERE fileid = ?1").Bind(1, fileId).Run();
    Db().Prepare("DELETE FROM offlinefiles WHERE id = ?1").Bind(1, fileId).Run();
    QDir(UploadFolder(fileId)).removeRecursively();
}

// Drops what has been kept long enough.
void Expire()
{
    const qint64 day = 86400;
    const qint64 now = NowSeconds();
    SqlQuery old = Db().Prepare("SELECT id FROM offlinefiles WHERE "
                                "(state = ?1 AND changed < ?2) OR (state = ?3 AND changed < ?4) "
                                "OR (state = ?5 AND changed < ?6)");
    old.Bind(1, int(Waiting)).Bind(2, now - WaitingDays * day);
    old.Bind(3, int(Fetched)).Bind(4, now - FetchedDays * day);
    old.Bind(5, int(Uploading)).Bind(6, now - UnfinishedDays * day);
    std::vector<qint64> ids;
    while (old.Next())
        ids.push_back(old.Int64(0));
    for (const qint64 id : ids)
        Remove(id);
}

struct Upload {
    qint64 id = 0;
    qint32 sender = 0;
    qint32 receiver = 0;
    QString name;
    bool isDir = false;
    qint32 allFileCount = 0;
    qint64 allFileSize = 0;
    int state = Uploading;
    double createTime = 0;
    qint64 changed = 0;
};

std::optional<Upload> FindUpload(const QString &sid)
{
    SqlQuery select = Db().Prepare("SELECT id, senderid, receiverid, name, isdir, allfilecount, "
                                   "allfilesize, state, createtime, changed FROM offlinefiles "
                                   "WHERE sid = ?1");
    select.Bind(1, sid);
    if (!select.Next())
        return std::nullopt;
    return Upload{select.Int64(0), select.Int(1),      select.Int(2),
                  select.Text(3),  select.Int(4) != 0, select.Int(5),
                  select.Int64(6), select.Int(7),      select.Double(8),
                  select.Int64(9)};
}

struct Item {
    qint64 index = 0;
    QString fileName;
    qint64 fileSize = 0;
    bool isDir = false;
    qint64 received = 0;
};

std::vector<Item> Items(qint64 fileId)
{
    SqlQuery select = Db().Prepare("SELECT idx, filename, filesize, isdir, received FROM "
                                   "offlinefileitems WHERE fileid = ?1 ORDER BY idx");
    select.Bind(1, fileId);
    std::vector<Item> items;
    while (select.Next()) {
        Item item{select.Int64(0), select.Text(1), select.Int64(2), select.Int(3) != 0,
                  select.Int64(4)};
        // The record is written when a file is whole; until then its stored file tells how
        // far it has come (blocks come in order, so its length is what was received).
        if (!item.isDir && item.received < item.fileSize)
            item.received = std::min(item.fileSize, StoredFiles::Size(ItemPath(fileId, item.index)));
        items.push_back(item);
    }
    return items;
}

// The user the request acts for ("sender_userid" of uploads, "receiver_userid" of
// downloads), when he is signed in from where the request comes.
qint32 ActingUser(const ServerRequest &request, const char *node)
{
    const qint32 userId = NeedInt(request, QString::fromLatin1(node));
    if (!SignedInFromSamePeer(request, userId)) {
        ServerLogLimited("offlinefiles",
                         QStringLiteral("conn %1: %2 for user %3 refused: not signed in from %4")
                             .arg(request.connection->Id())
                             .arg(request.document.Name())
                             .arg(userId)
                             .arg(request.connection->Peer()));
        throw Refusal{ErrorNotSignedIn};
    }
    return userId;
}

QString NeedSid(const ServerRequest &request)
{
    const QString sid = NeedText(request, u"sid", MaxSidLength);
    Require(!sid.isEmpty(), ErrorBadField);
    return sid;
}

// The sender's upload of the request, still being uploaded.
Upload UploadOfSender(const ServerRequest &request)
{
    const qint32 sender = ActingUser(request, "sender_userid");
    const std::optional<Upload> upload = FindUpload(NeedSid(request));
    Require(upload && upload->sender == sender && upload->state == Uploading
                && upload->receiver == request.document.GetInt32(u"receiver_userid"),
            ErrorNoSuchFile);
    return *upload;
}

// The receiver's upload of the request, once complete; another user's is refused.
Upload UploadOfReceiver(const ServerRequest &request)
{
    const qint32 receiver = ActingUser(request, "receiver_userid");
    const std::optional<Upload> upload = FindUpload(NeedSid(request));
    Require(upload && upload->receiver == receiver && upload->state != Uploading
                && upload->sender == request.document.GetInt32(u"sender_userid"),
            ErrorNoSuchFile);
    return *upload;
}

void OnUploadStart(ServerRequest &request)
{
    Refusable(request, [&] {
        const qint32 sender = ActingUser(request, "sender_userid");
        const QString sid = NeedSid(request);
        const qint32 receiver = NeedInt(request, u"receiver_userid");
        const QString name = NeedText(request, u"filenameordir", MaxNameLength);
        const bool isDir = NeedInt(request, u"isdir") != 0;
        const qint32 count = NeedInt(request, u"allfilecount");
        const qint64 size = request.document.GetInt64(u"allfilesize", -1);
        Require(!name.isEmpty() && count >= 0 && count <= MaxUploadItems && size >= 0
                    && size <= MaxUploadBytes,
                ErrorBadField);
        Require(ServerState::Store().FindUser(receiver).has_value(), ErrorNoSuchUser);
        if (ServerState::Store().IsBlackListedBy(receiver, sender)) {
            ServerLog(QStringLiteral("conn %1: offline file %2 refused: user %3 blocked %4")
                          .arg(request.connection->Id())
                          .arg(sid)
                          .arg(receiver)
                          .arg(sender));
            throw Refusal{ErrorBlocked};
        }
        Expire();
        // The same sender may start an unfinished upload of his over again.
        if (const std::optional<Upload> known = FindUpload(sid)) {
            Require(known->sender == sender && known->state == Uploading, ErrorNoSuchFile);
            Remove(known->id);
        }
        SqlQuery kept = Db().Prepare("SELECT COUNT(*), COALESCE(SUM(allfilesize), 0) FROM "
                                     "offlinefiles WHERE senderid = ?1");
        kept.Bind(1, sender);
        const bool fits = kept.Next() && kept.Int64(0) < MaxSenderUploads
                          && kept.Int64(1) + size <= MaxSenderBytes;
        if (!fits) {
            ServerLogLimited("offlinefiles-quota",
                             QStringLiteral("conn %1: offline file %2 refused: user %3 keeps %4 "
                                            "uploads of %5 bytes (the quota is %6 uploads, %7 "
                                            "bytes)")
                                 .arg(request.connection->Id())
                                 .arg(sid)
                                 .arg(sender)
                                 .arg(kept.Int64(0))
                                 .arg(kept.Int64(1))
                                 .arg(MaxSenderUploads)
                                 .arg(MaxSenderBytes));
            throw Refusal{ErrorQuota};
        }
        Db().Prepare("INSERT INTO offlinefiles(sid, senderid, receiverid, name, isdir, "
                     "allfilecount, allfilesize, state, createtime, changed) "
                     "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)")
            .Bind(1, sid)
            .Bind(2, sender)
            .Bind(3, receiver)
            .Bind(4, name)
            .Bind(5, int(isDir))
            .Bind(6, count)
            .Bind(7, size)
            .Bind(8, int(Uploading))
            .Bind(9, NowDateTime())
            .Bind(10, NowSeconds())
            .Run();
        ReplyCode(request, 0);
    });
}

// One entry of "transmitfiles": the item, and its block when it carries one.
void TakeEntry(const Upload &upload, const TBitNode *entry, std::vector<Item> &items)
{
    const auto read = [entry](const char16_t *name) {
        return entry->ChildNodes()->FindNode(QStringView(name));
    };
    const TBitNode *nameNode = read(u"filename");
    const TBitNode *sizeNode = read(u"filesize");
    Require(nameNode && nameNode->NodeType() == bntString && sizeNode, ErrorBadField);
    const QString fileName = nameNode->ReadString();
    const qint64 fileSize = sizeNode->ReadInt64();
    const bool isDir = read(u"isdir") && read(u"isdir")->ReadInt32() != 0;
    Require(!fileName.isEmpty() && fileName.size() <= MaxNameLength && fileSize >= 0,
            ErrorBadField);
    auto found = std::find_if(items.begin(), items.end(),
                              [&](const Item &item) { return item.fileName == fileName; });
    if (found == items.end()) {
        qint64 total = 0;
        for (const Item &item : items)
            total += item.fileSize;
        Require(qint64(items.size()) < upload.allFileCount
                    && total + fileSize <= upload.allFileSize,
                ErrorBadField);
        const qint64 index = qint64(items.size()) + 1;
        Db().Prepare("INSERT INTO offlinefileitems(fileid, idx, filename, filesize, isdir, "
                     "received) VALUES(?1, ?2, ?3, ?4, ?5, 0)")
            .Bind(1, upload.id)
            .Bind(2, index)
            .Bind(3, fileName)
            .Bind(4, fileSize)
            .Bind(5, int(isDir))
            .Run();
        items.push_back({index, fileName, fileSize, isDir, 0});
        found = items.end() - 1;
    }
    Require(found->fileSize == fileSize && found->isDir == isDir, ErrorBadField);
    const TBitNode *offsetNode = read(u"blockoffset");
    const TBitNode *dataNode = read(u"blockdata");
    if (!offsetNode && !dataNode)
        return;
    Require(offsetNode && dataNode && dataNode->NodeType() == bntBinary && !isDir, ErrorBadField);
    const QByteArray &block = static_cast<const TBitNode_Binary *>(dataNode)->RawBytes();
    const qint64 offset = offsetNode->ReadInt64();
    // In order, each block at most once more (a request sent again): no gaps.
    Require(offset >= 0 && offset <= found->received && !block.isEmpty()
                && block.size() <= BlockSize && offset + block.size() <= fileSize,
            ErrorBadField);
    if (!QFileInfo::exists(StoreFolder())) {
        // What users sent each other is readable by the server's own user only.
        QDir().mkpath(StoreFolder());
        QFile::setPermissions(StoreFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                 | QFileDevice::ExeOwner);
    }
    if (offset == 0)
        QDir().mkpath(UploadFolder(upload.id));
    const QString path = ItemPath(upload.id, found->index);
    QString error;
    if (!StoredFiles::WriteAt(path, offset, block.constData(), block.size(), &error)) {
        ServerLog(QStringLiteral("offline file %1: cannot write %2: %3")
                      .arg(upload.id)
                      .arg(path, error));
        throw Refusal{ErrorIncomplete};
    }
    const qint64 received = std::max(found->received, offset + qint64(block.size()));
    // The record changes once a file is whole, not at every block.
    if (received == fileSize && found->received < fileSize) {
        Db().Prepare("UPDATE offlinefileitems SET received = ?1 WHERE fileid = ?2 AND idx = ?3")
            .Bind(1, received)
            .Bind(2, upload.id)
            .Bind(3, found->index)
            .Run();
    }
    found->received = received;
}

void OnUploadData(ServerRequest &request)
{
    Refusable(request, [&] {
        const Upload upload = UploadOfSender(request);
        const TBitNode *entries = NeedNode(request, u"transmitfiles");
        std::vector<Item> items = Items(upload.id);
        SqlTransaction transaction(Db());
        for (const TBitNode *entry : *entries->ChildNodes())
            TakeEntry(upload, entry, items);
        // The time of the last block only decides when an unfinished upload expires (after a
        // day): once a minute is precise enough.
        const qint64 now = NowSeconds();
        if (now - upload.changed >= 60) {
            Db().Prepare("UPDATE offlinefiles SET changed = ?1 WHERE id = ?2")
                .Bind(1, now)
                .Bind(2, upload.id)
                .Run();
        }
        transaction.Commit();
        ReplyCode(request, 0);
    });
}

void FillAnnouncement(TBitNode *node, const QString &sid, const Upload &upload, bool push)
{
    String(node, QStringLiteral("sid"), sid);
    Int32(node, QStringLiteral("sender_userid"), upload.sender);
    Int32(node, QStringLiteral("receiver_userid"), upload.receiver);
    String(node, QStringLiteral("filenameordir"), upload.name);
    // The sign-in list carries the folder flag as a 16-bit number, the push as a Bool32.
    if (push)
        TBitDocument::CreateNode<TBitNode_Bool32>(node, QStringLiteral("isdir"))
            ->SetValue(upload.isDir);
    else
        Int16(node, QStringLiteral("isdir"), upload.isDir ? 1 : 0);
    Int32(node, QStringLiteral("allfilecount"), upload.allFileCount);
    Int64(node, QStringLiteral("allfilesize"), upload.allFileSize);
    if (!push)
        Float64(node, QStringLiteral("createtime"), upload.createTime);
}

void OnUploadComplete(ServerRequest &request)
{
    Refusable(request, [&] {
        const Upload upload = UploadOfSender(request);
        const std::vector<Item> items = Items(upload.id);
        // Everything announced at the start must have come, every byte of it.
        const bool whole = std::all_of(items.begin(), items.end(), [](const Item &item) {
            return item.isDir || item.received == item.fileSize;
        });
        Require(whole && qint64(items.size()) == upload.allFileCount, ErrorIncomplete);
        StoredFiles::Close(UploadFolder(upload.id) + u'/');
        Db().Prepare("UPDATE offlinefiles SET state = ?1, createtime = ?2, changed = ?3 "
                     "WHERE id = ?4")
            .Bind(1, int(Waiting))
            .Bind(2, NowDateTime())
            .Bind(3, NowSeconds())
            .Bind(4, upload.id)
            .Run();
        ReplyCode(request, 0);

        const QString sid = request.document.GetString(u"sid");
        TBitDocument push;
        push.SetName(QStringLiteral("Server:UploadOfflineFilesComplete"));
        FillAnnouncement(push.Root(), sid, upload, true);
        // Every session of the receiver; a sender's own other devices included, its own
        // session knows the file as its upload and passes over the notice.
        for (const Session &receiver : Sessions::Instance().AllOfUser(upload.receiver)) {
            if (const auto connection = request.server.FindConnection(receiver.connectionId))
                connection->SendDocument(push);
        }
    });
}

void OnDownloadStart(ServerRequest &request)
{
    Refusable(request, [&] {
        ActingUser(request, "receiver_userid");
        TBitDocument reply;
        InitReply(reply, request.document.Name(), 0);
        TBitNode *list = Directory(reply.Root(), QStringLiteral("offlinefiles"));
        // Gone (expired): an empty list tells the client so. Another user's: refused.
        if (FindUpload(NeedSid(request))) {
            const Upload upload = UploadOfReceiver(request);
            for (const Item &item : Items(upload.id)) {
                TBitNode *child = Directory(list, QString::number(item.index));
                String(child, QStringLiteral("filename"), item.fileName);
                Int64(child, QStringLiteral("filesize"), item.fileSize);
                Int32(child, QStringLiteral("isdir"), item.isDir ? 1 : 0);
            }
        }
        request.Reply(reply);
    });
}

void OnDownloadData(ServerRequest &request)
{
    Refusable(request, [&] {
        const Upload upload = UploadOfReceiver(request);
        const QString fileName = NeedText(request, u"filename", MaxNameLength);
        const qint64 offset = request.document.GetInt64(u"blockoffset", -1);
        const qint32 size = NeedInt(request, u"blocksize");
        const std::vector<Item> items = Items(upload.id);
        const auto found = std::find_if(items.begin(), items.end(), [&](const Item &item) {
            return item.fileName == fileName && !item.isDir;
        });
        Require(found != items.end(), ErrorNoSuchFile);
        Require(offset >= 0 && size > 0 && size <= BlockSize && offset + size <= found->received,
                ErrorBadField);
        Require(StoredFiles::ReplyWithBlock(request, ItemPath(upload.id, found->index), offset,
                                            size),
                ErrorNoSuchFile);
    });
}

void OnDownloadComplete(ServerRequest &request)
{
    Refusable(request, [&] {
        const Upload upload = UploadOfReceiver(request);
        Db().Prepare("UPDATE offlinefiles SET state = ?1, changed = ?2 WHERE id = ?3")
            .Bind(1, int(Fetched))
            .Bind(2, NowSeconds())
            .Bind(3, upload.id)
            .Run();
        ReplyCode(request, 0);
    });
}

// The files waiting for the signed-in user.
void OnGetOfflineFiles(ServerRequest &request)
{
    const std::optional<Session> user = SenderOf(request);
    if (!user)
        return;
    Expire();
    TBitDocument reply;
    InitReply(reply, request.document.Name(), 0);
    TBitNode *list = Directory(reply.Root(), QStringLiteral("offlinefiles"));
    SqlQuery select = Db().Prepare("SELECT sid FROM offlinefiles WHERE receiverid = ?1 AND "
                                   "state = ?2 ORDER BY id");
    select.Bind(1, user->userId).Bind(2, int(Waiting));
    int index = 0;
    while (select.Next()) {
        const QString sid = select.Text(0);
        if (const std::optional<Upload> upload = FindUpload(sid)) {
            TBitNode *child = Directory(list, QString::number(++index));
            FillAnnouncement(child, sid, *upload, false);
        }
    }
    request.Reply(reply);
}

} // namespace

bool RefuseOfflineFile(const QString &sid, qint32 receiver)
{
    const std::optional<Upload> upload = FindUpload(sid);
    if (!upload || upload->receiver != receiver || upload->state != Waiting)
        return false;
    Remove(upload->id);
    return true;
}

namespace {

const HandlerRegistration uploadStart("FileTrans.UploadOfflineFilesStart", OnUploadStart);
const HandlerRegistration uploadData("FileTrans.UploadOfflineFilesData", OnUploadData);
const HandlerRegistration uploadComplete("FileTrans.UploadOfflineFilesComplete", OnUploadComplete);
const HandlerRegistration downloadStart("FileTrans.DownloadOfflineFilesStart", OnDownloadStart);
const HandlerRegistration downloadData("FileTrans.DownloadOfflineFilesData", OnDownloadData);
const HandlerRegistration downloadComplete("FileTrans.DownloadOfflineFilesComplete",
                                           OnDownloadComplete);
const HandlerRegistration getOfflineFiles("FileTrans.GetOfflineFiles", OnGetOfflineFiles);

} // namespace

} // namespace tolvaserver
