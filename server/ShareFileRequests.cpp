// Shared files of groups and rooms: the catalogue on the main connection
// ("GroupShareFiles.GetGroupShareFiles", "GroupShareFiles.RemoveGroupShareFile" and the room
// twins) and the uploads and downloads over sub-command connections (Start, Data in blocks,
// Complete). Members only. A share's record and its entries live in the state file, its
// bytes in files of the server's own naming in a folder beside it ("STATE.sharefiles"), so a
// restart keeps every finished share. An upload is listed only once it is complete; one that
// is abandoned (its connection gone) is removed with its bytes. Quotas: README.md.
#include "RequestFields.h"
#include "ServerState.h"
#include "Sessions.h"
#include "StoredFiles.h"
#include "TeamStore.h"
#include "core/Nodes.h"
#include "core/SafePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>
#include <chrono>
#include <map>

namespace tolvaserver {

using namespace Nodes;

namespace {

constexpr qint32 ErrorNoRight = 6;
constexpr qint32 ErrorExists = 7;
constexpr qint32 ErrorQuota = 8;
constexpr qint32 ErrorNoShare = 9;

// The quotas of the stand-in.
constexpr int BlockSize = 262144;
constexpr qint64 MaxShareBytes = qint64(4) << 30;
constexpr qint64 MaxTeamBytes = qint64(16) << 30;
constexpr int MaxEntries = 10000;
constexpr int MaxSharesPerTeam = 1000;
constexpr int MaxNameLength = 1024;
// An upload whose connection has gone is kept this long for a resend on a new connection.
constexpr auto AbandonAfter = std::chrono::seconds(2);

// Test hooks: replies withheld; the names and blocks of downloads forged.
std::atomic<bool> holdReplies = false;
// Counts down the transfer requests; the one that reaches 0 ends its connection unanswered.
std::atomic<int> breakAt = 0;
std::optional<QString> forgedName;
// A code the next upload's Start is refused with (0: none).
std::atomic<qint32> refuseNextStart = 0;
int shortenBlocksBy = 0;

const TeamNames &groupNames = TeamNamesOf(TeamKind::Group);
const TeamNames &roomNames = TeamNamesOf(TeamKind::Room);

SqlConnection &Store()
{
    // Handlers run one at a time, so creating the tables on first use needs no lock.
    static bool created = false;
    SqlConnection &db = ServerState::Store().Db();
    if (!created) {
        db.Execute("CREATE TABLE IF NOT EXISTS sharefiles("
                   "kind INTEGER NOT NULL, teamid INTEGER NOT NULL, sid TEXT NOT NULL, "
                   "memberid INTEGER NOT NULL, name TEXT NOT NULL, isdir INTEGER NOT NULL, "
                   "filecount INTEGER NOT NULL, totalsize INTEGER NOT NULL, "
                   "createtime REAL NOT NULL, complete INTEGER NOT NULL, "
                   "connection INTEGER NOT NULL, PRIMARY KEY(kind, teamid, sid));");
        db.Execute("CREATE TABLE IF NOT EXISTS sharefileentries("
                   "kind INTEGER NOT NULL, teamid INTEGER NOT NULL, sid TEXT NOT NULL, "
                   "idx INTEGER NOT NULL, name TEXT NOT NULL, size INTEGER NOT NULL, "
                   "isdir INTEGER NOT NULL, PRIMARY KEY(kind, teamid, sid, idx));");
        created = true;
    }
    return db;
}

QString RootFolder()
{
    return Store().Path() + QStringLiteral(".sharefiles");
}

QString ShareFolder(const TeamNames &names, qint32 teamId, const QString &sid)
{
    return QStringLiteral("%1/%2-%3/%4").arg(RootFolder()).arg(names.number).arg(teamId).arg(sid);
}

// The bytes of an entry, under a name of the server's making.
QString EntryFile(const TeamNames &names, qint32 teamId, const QString &sid, int index)
{
    return ShareFolder(names, teamId, sid) + u'/' + QString::number(index);
}

void DeleteShare(const TeamNames &names, qint32 teamId, const QString &sid)
{
    StoredFiles::Close(ShareFolder(names, teamId, sid) + u'/');
    for (const char *table : {"sharefiles", "sharefileentries"}) {
        Store()
            .Prepare(QStringLiteral("DELETE FROM %1 WHERE kind = ?1 AND teamid = ?2 AND sid = ?3")
                         .arg(QLatin1String(table)))
            .Bind(1, names.number)
            .Bind(2, teamId)
            .Bind(3, sid)
            .Run();
    }
    QDir(ShareFolder(names, teamId, sid)).removeRecursively();
}

// Uploads never completed whose connection has gone for a while: a cancel, a crash or a
// failure of the uploader. Their bytes go with them.
void PurgeAbandoned(Server &server)
{
    static std::map<QString, std::chrono::steady_clock::time_point> goneSince;
    const auto now = std::chrono::steady_clock::now();
    struct Pending {
        const TeamNames *names;
        qint32 teamId;
        QString sid;
    };
    std::vector<Pending> abandoned;
    SqlQuery select =
        Store().Prepare("SELECT kind, teamid, sid, connection FROM sharefiles WHERE complete = 0");
    while (select.Next()) {
        const QString key =
            QStringLiteral("%1/%2/%3").arg(select.Int(0)).arg(select.Int(1)).arg(select.Text(2));
        if (server.FindConnection(std::uint64_t(select.Int64(3)))) {
            goneSince.erase(key);
            continue;
        }
        const auto [at, fresh] = goneSince.try_emplace(key, now);
        if (fresh || now - at->second < AbandonAfter)
            continue;
        goneSince.erase(at);
        abandoned.push_back({select.Int(0) == roomNames.number ? &roomNames : &groupNames,
                             select.Int(1), select.Text(2)});
    }
    for (const Pending &pending : abandoned)
        DeleteShare(*pending.names, pending.teamId, pending.sid);
}

// A plain name: no separator, no "." or "..", no control character, not too long. The names
// are data here (the bytes lie in files of the server's own naming): any other character,
// ":" included, is the sender's to choose, and each client stores the file under a name its
// own file system takes. A file's own name (AOneFile) may hold "\" as a character, as on every
// road of file names, so long as it names no path were "\" a separator.
bool IsPlainName(const QString &name, bool AOneFile = false)
{
    if (name.isEmpty() || name.size() > MaxNameLength || name == u"." || name == u"..")
        return false;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c == u'/' || c.unicode() == 0x7f)
            return false;
        if (c == u'\\' && !AOneFile)
            return false;
    }
    return !AOneFile || IsFileNameOfOneFile(name);
}

// An entry's name: the share's name, or below a folder share the share's name and a path of
// plain names, "/" between them.
bool IsEntryName(const QString &entry, const QString &share, bool isDir)
{
    if (!isDir)
        return entry == share;
    if (entry.size() > MaxNameLength || !entry.startsWith(share + u'/'))
        return false;
    const QStringList parts = entry.mid(share.size() + 1).split(u'/');
    return std::all_of(parts.begin(), parts.end(),
                       [](const QString &APart) { return IsPlainName(APart); });
}

struct ShareRecord {
    qint32 memberId = 0;
    QString name;
    bool isDir = false;
    qint32 fileCount = 0;
    qint64 totalSize = 0;
    bool complete = false;
    std::uint64_t connection = 0;
};

std::optional<ShareRecord> FindShare(const TeamNames &names, qint32 teamId, const QString &sid)
{
    SqlQuery select = Store().Prepare("SELECT memberid, name, isdir, filecount, totalsize, "
                                      "complete, connection FROM sharefiles WHERE kind = ?1 "
                                      "AND teamid = ?2 AND sid = ?3");
    select.Bind(1, names.number).Bind(2, teamId).Bind(3, sid);
    if (!select.Next())
        return std::nullopt;
    return ShareRecord{select.Int(0),
                       select.Text(1),
                       select.Int(2) != 0,
                       select.Int(3),
                       select.Int64(4),
                       select.Int(5) != 0,
                       std::uint64_t(select.Int64(6))};
}

bool IsMember(const TeamNames &names, qint32 teamId, qint32 userId)
{
    return TeamStore::FindMember(names.kind, teamId, userId).has_value();
}

// The member a sub-command request names, signed in from the same peer and a member of the
// team it names; refused otherwise.
qint32 NeedMember(ServerRequest &request, const TeamNames &names, qint32 &teamId)
{
    const qint32 memberId = NeedInt(request, u"memberid");
    Require(SignedInFromSamePeer(request, memberId), ErrorNotSignedIn);
    teamId = NeedInt(request, names.idNode);
    Require(IsMember(names, teamId, memberId), ErrorNoRight);
    return memberId;
}

QString NeedSid(ServerRequest &request)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
    const QString sid = NeedText(request, u"sid", 64);
    Require(hex.match(sid).hasMatch(), ErrorBadField);
    return sid;
}

qint64 NeedInt64(ServerRequest &request, QStringView name)
{
    const TBitNode *node = NeedNode(request, name);
    Require(BitNodeWidth(node->NodeType()) != 0, ErrorBadField);
    return node->ReadInt64();
}

QString NeedRawText(const TBitNode *parent, QStringView name)
{
    const TBitNode *node = parent->ChildNodes()->FindNode(name);
    Require(node && node->NodeType() == bntString, ErrorBadField);
    return node->ReadString();
}

qint64 NeedRawInt(const TBitNode *parent, QStringView name)
{
    const TBitNode *node = parent->ChildNodes()->FindNode(name);
    Require(node && BitNodeWidth(node->NodeType()) != 0, ErrorBadField);
    return node->ReadInt64();
}

qint64 TeamBytes(const TeamNames &names, qint32 teamId, const QString &exceptSid)
{
    SqlQuery sum = Store().Prepare("SELECT COALESCE(SUM(totalsize), 0), COUNT(*) FROM "
                                   "sharefiles WHERE kind = ?1 AND teamid = ?2 AND sid <> ?3");
    sum.Bind(1, names.number).Bind(2, teamId).Bind(3, exceptSid);
    return sum.Next() ? sum.Int64(0) : 0;
}

int TeamShares(const TeamNames &names, qint32 teamId)
{
    SqlQuery count =
        Store().Prepare("SELECT COUNT(*) FROM sharefiles WHERE kind = ?1 AND teamid = ?2");
    count.Bind(1, names.number).Bind(2, teamId);
    return count.Next() ? count.Int(0) : 0;
}

// Runs a transfer request's body, unless a test holds the replies; a refusal is the reply.
template <typename Body> void Transfer(ServerRequest &request, Body body)
{
    if (holdReplies) {
        ServerLog(QStringLiteral("conn %1: held %2")
                      .arg(request.connection->Id())
                      .arg(request.document.Name()));
        return;
    }
    if (breakAt.load() > 0 && --breakAt == 0) {
        ServerLog(QStringLiteral("conn %1: broke at %2")
                      .arg(request.connection->Id())
                      .arg(request.document.Name()));
        request.connection->CloseAfterRequest(CloseMode::Abort);
        return;
    }
    Refusable(request, body);
}

// ---------------------------------------------------------------- uploads

void OnUploadStart(ServerRequest &request, const TeamNames &names)
{
    Transfer(request, [&] {
        PurgeAbandoned(request.server);
        qint32 teamId = 0;
        const qint32 memberId = NeedMember(request, names, teamId);
        const QString sid = NeedSid(request);
        const QString name = NeedRawText(request.document.Root(), u"filenameordir");
        const bool isDir = NeedInt(request, u"isdir") != 0;
        const qint32 count = NeedInt(request, u"allfilecount");
        const qint64 total = NeedInt64(request, u"allfilesize");
        if (const qint32 refusal = refuseNextStart.exchange(0); refusal != 0)
            throw Refusal{refusal};
        Require(IsPlainName(name, !isDir), ErrorBadField);
        Require(isDir ? count >= 0 : count == 1, ErrorBadField);
        Require(count <= MaxEntries && total >= 0 && total <= MaxShareBytes, ErrorQuota);
        if (const auto existing = FindShare(names, teamId, sid)) {
            Require(!existing->complete && existing->memberId == memberId, ErrorExists);
            DeleteShare(names, teamId, sid);
        }
        Require(TeamShares(names, teamId) < MaxSharesPerTeam
                    && TeamBytes(names, teamId, sid) + total <= MaxTeamBytes,
                ErrorQuota);
        Require(QDir().mkpath(ShareFolder(names, teamId, sid)), ErrorQuota);
        Store()
            .Prepare("INSERT INTO sharefiles(kind, teamid, sid, memberid, name, isdir, "
                     "filecount, totalsize, createtime, complete, connection) "
                     "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 0, ?10)")
            .Bind(1, names.number)
            .Bind(2, teamId)
            .Bind(3, sid)
            .Bind(4, memberId)
            .Bind(5, name)
            .Bind(6, int(isDir))
            .Bind(7, count)
            .Bind(8, total)
            .Bind(9, NowUTC())
            .Bind(10, qint64(request.connection->Id()))
            .Run();
        ReplyCode(request, 0);
    });
}

// The pending upload a Data or Complete request continues; the connection it last came on
// becomes its own (a resend comes on a new one).
ShareRecord NeedPending(ServerRequest &request, const TeamNames &names, qint32 &teamId,
                        QString &sid)
{
    const qint32 memberId = NeedMember(request, names, teamId);
    sid = NeedSid(request);
    const std::optional<ShareRecord> share = FindShare(names, teamId, sid);
    Require(share && share->memberId == memberId, ErrorNoShare);
    // Written only when it changes: a write per block would cost a commit per block.
    if (share->connection == request.connection->Id())
        return *share;
    Store()
        .Prepare("UPDATE sharefiles SET connection = ?1 WHERE kind = ?2 AND teamid = ?3 AND "
                 "sid = ?4")
        .Bind(1, qint64(request.connection->Id()))
        .Bind(2, names.number)
        .Bind(3, teamId)
        .Bind(4, sid)
        .Run();
    return *share;
}

void StoreEntry(const TeamNames &names, qint32 teamId, const QString &sid,
                const ShareRecord &share, const TBitNode *entry)
{
    const qint64 index = NeedRawInt(entry, u"fileindex");
    const QString name = NeedRawText(entry, u"filename");
    const qint64 size = NeedRawInt(entry, u"filesize");
    const bool isDir = NeedRawInt(entry, u"isdir") != 0;
    Require(index >= 1 && index <= share.fileCount && IsEntryName(name, share.name, share.isDir)
                && size >= 0 && size <= share.totalSize && !(isDir && size != 0)
                && !(isDir && !share.isDir),
            ErrorBadField);
    SqlQuery existing = Store().Prepare("SELECT name, size, isdir FROM sharefileentries WHERE "
                                        "kind = ?1 AND teamid = ?2 AND sid = ?3 AND idx = ?4");
    existing.Bind(1, names.number).Bind(2, teamId).Bind(3, sid).Bind(4, index);
    if (existing.Next()) {
        // A block repeats its file's entry, and a resend repeats everything.
        Require(existing.Text(0) == name && existing.Int64(1) == size
                    && (existing.Int(2) != 0) == isDir,
                ErrorBadField);
    } else {
        SqlQuery sameName = Store().Prepare("SELECT 1 FROM sharefileentries WHERE kind = ?1 "
                                            "AND teamid = ?2 AND sid = ?3 AND name = ?4");
        sameName.Bind(1, names.number).Bind(2, teamId).Bind(3, sid).Bind(4, name);
        Require(!sameName.Next(), ErrorBadField);
        Store()
            .Prepare("INSERT INTO sharefileentries(kind, teamid, sid, idx, name, size, isdir) "
                     "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)")
            .Bind(1, names.number)
            .Bind(2, teamId)
            .Bind(3, sid)
            .Bind(4, index)
            .Bind(5, name)
            .Bind(6, size)
            .Bind(7, int(isDir))
            .Run();
    }
    const TBitNode *data = entry->ChildNodes()->FindNode(u"blockdata");
    if (!data)
        return;
    Require(!isDir && data->NodeType() == bntBinary, ErrorBadField);
    const QByteArray &bytes = static_cast<const TBitNode_Binary *>(data)->RawBytes();
    const qint64 offset = NeedRawInt(entry, u"blockoffset");
    Require(!bytes.isEmpty() && bytes.size() <= BlockSize && offset >= 0
                && offset + bytes.size() <= size,
            ErrorBadField);
    const QString path = EntryFile(names, teamId, sid, int(index));
    const qint64 stored = StoredFiles::Size(path);
    if (offset + bytes.size() <= stored)
        return; // a resent block that arrived before
    Require(offset == stored, ErrorBadField);
    QString error;
    if (!StoredFiles::WriteAt(path, offset, bytes.constData(), bytes.size(), &error)) {
        ServerLog(QStringLiteral("share %1: cannot write %2: %3").arg(sid, path, error));
        throw Refusal{ErrorQuota};
    }
}

void OnUploadData(ServerRequest &request, const TeamNames &names)
{
    Transfer(request, [&] {
        qint32 teamId = 0;
        QString sid;
        const ShareRecord share = NeedPending(request, names, teamId, sid);
        Require(!share.complete, ErrorExists);
        const TBitNode *entries = NeedNode(request, u"transmitfiles");
        SqlTransaction transaction(Store());
        for (int i = 0; i < entries->ChildNodes()->Count(); ++i)
            StoreEntry(names, teamId, sid, share, entries->ChildNodes()->Items(i));
        transaction.Commit();
        ReplyCode(request, 0);
    });
}

void OnUploadComplete(ServerRequest &request, const TeamNames &names)
{
    Transfer(request, [&] {
        qint32 teamId = 0;
        QString sid;
        const ShareRecord share = NeedPending(request, names, teamId, sid);
        if (share.complete)
            return ReplyCode(request, 0); // a resent Complete
        // Every entry arrived, every file whole, and the sizes add up to what was declared.
        SqlQuery entries = Store().Prepare("SELECT idx, size, isdir FROM sharefileentries "
                                           "WHERE kind = ?1 AND teamid = ?2 AND sid = ?3");
        entries.Bind(1, names.number).Bind(2, teamId).Bind(3, sid);
        int count = 0;
        qint64 total = 0;
        while (entries.Next()) {
            ++count;
            total += entries.Int64(1);
            if (entries.Int(2) != 0)
                continue;
            const QFileInfo file(EntryFile(names, teamId, sid, entries.Int(0)));
            Require((file.exists() ? file.size() : 0) == entries.Int64(1), ErrorBadField);
        }
        Require(count == share.fileCount && total == share.totalSize, ErrorBadField);
        StoredFiles::Close(ShareFolder(names, teamId, sid) + u'/');
        Store()
            .Prepare("UPDATE sharefiles SET complete = 1, createtime = ?1 WHERE kind = ?2 AND "
                     "teamid = ?3 AND sid = ?4")
            .Bind(1, NowUTC())
            .Bind(2, names.number)
            .Bind(3, teamId)
            .Bind(4, sid)
            .Run();
        ReplyCode(request, 0);
    });
}

// ---------------------------------------------------------------- downloads

// The finished share a download names, when it has one; "found" tells.
ShareRecord FindFinished(ServerRequest &request, const TeamNames &names, qint32 &teamId,
                         QString &sid, bool &found)
{
    NeedMember(request, names, teamId);
    sid = NeedSid(request);
    const std::optional<ShareRecord> share = FindShare(names, teamId, sid);
    found = share && share->complete;
    return found ? *share : ShareRecord{};
}

// The finished share a download continues; refused when there is none.
void NeedFinished(ServerRequest &request, const TeamNames &names, qint32 &teamId, QString &sid)
{
    bool found = false;
    FindFinished(request, names, teamId, sid, found);
    Require(found, ErrorNoShare);
}

void OnDownloadStart(ServerRequest &request, const TeamNames &names)
{
    Transfer(request, [&] {
        qint32 teamId = 0;
        QString sid;
        bool found = false;
        FindFinished(request, names, teamId, sid, found);
        TBitDocument reply;
        InitReply(reply, request.document.Name(), 0);
        // A share that is gone is listed empty.
        TBitNode *list = Directory(reply.Root(), QStringLiteral("sharefiles"));
        SqlQuery entries = Store().Prepare("SELECT name, size, isdir FROM sharefileentries "
                                           "WHERE kind = ?1 AND teamid = ?2 AND sid = ?3 "
                                           "ORDER BY idx");
        entries.Bind(1, names.number).Bind(2, teamId).Bind(3, sid);
        for (int row = 1; found && entries.Next(); ++row) {
            TBitNode *entry = Directory(list, QString::number(row));
            String(entry, QStringLiteral("filename"), forgedName.value_or(entries.Text(0)));
            Int64(entry, QStringLiteral("filesize"), entries.Int64(1));
            Int32(entry, QStringLiteral("isdir"), entries.Int(2));
        }
        request.Reply(reply);
    });
}

void OnDownloadData(ServerRequest &request, const TeamNames &names)
{
    Transfer(request, [&] {
        qint32 teamId = 0;
        QString sid;
        NeedFinished(request, names, teamId, sid);
        const QString name = NeedRawText(request.document.Root(), u"filename");
        const qint64 offset = NeedInt64(request, u"blockoffset");
        const qint32 size = NeedInt(request, u"blocksize");
        SqlQuery entry = Store().Prepare("SELECT idx, size FROM sharefileentries WHERE "
                                         "kind = ?1 AND teamid = ?2 AND sid = ?3 AND "
                                         "name = ?4 AND isdir = 0");
        entry.Bind(1, names.number).Bind(2, teamId).Bind(3, sid).Bind(4, name);
        Require(entry.Next(), ErrorNoShare);
        Require(size > 0 && size <= BlockSize && offset >= 0 && offset < entry.Int64(1),
                ErrorBadField);
        // The last block ends with the file; the test hook's block comes short.
        const qint64 bytes = std::min<qint64>(size, entry.Int64(1) - offset);
        Require(StoredFiles::ReplyWithBlock(request, EntryFile(names, teamId, sid, entry.Int(0)),
                                            offset, std::max<qint64>(0, bytes - shortenBlocksBy)),
                ErrorNoShare);
    });
}

void OnDownloadComplete(ServerRequest &request, const TeamNames &names)
{
    Transfer(request, [&] {
        qint32 teamId = 0;
        QString sid;
        NeedFinished(request, names, teamId, sid);
        ReplyCode(request, 0);
    });
}

// ---------------------------------------------------------------- the catalogue

void ReplyWithTeam(ServerRequest &request, const TeamNames &names, qint32 code, qint32 teamId,
                   const std::function<void(TBitNode *)> &fill = nullptr)
{
    TBitDocument reply;
    InitReply(reply, request.document.Name(), code);
    Int32(reply.Root(), names.idNode, teamId);
    if (fill)
        fill(reply.Root());
    request.Reply(reply);
}

void OnGetShareFiles(ServerRequest &request, const TeamNames &names)
{
    const qint32 teamId = request.document.GetInt32(names.idNode);
    const std::optional<Session> sender = SenderOf(request);
    if (!sender || !IsMember(names, teamId, sender->userId))
        return ReplyWithTeam(request, names, ErrorNoRight, teamId);
    PurgeAbandoned(request.server);
    ReplyWithTeam(request, names, 0, teamId, [&](TBitNode *root) {
        TBitNode *list = Directory(root, names.word.toLower() + QStringLiteral("sharefiles"));
        SqlQuery shares = Store().Prepare(
            "SELECT sid, memberid, name, isdir, filecount, totalsize, createtime FROM "
            "sharefiles WHERE kind = ?1 AND teamid = ?2 AND complete = 1 "
            "ORDER BY createtime DESC, rowid DESC");
        shares.Bind(1, names.number).Bind(2, teamId);
        for (int row = 1; shares.Next(); ++row) {
            TBitNode *entry = Directory(list, QString::number(row));
            const std::optional<UserRecord> member = ServerState::Store().FindUser(shares.Int(1));
            String(entry, QStringLiteral("sid"), shares.Text(0));
            Int32(entry, QStringLiteral("memberid"), shares.Int(1));
            String(entry, QStringLiteral("member_nickname"),
                   member ? member->Text("nickname") : QString());
            String(entry, QStringLiteral("member_actualname"),
                   member ? member->Text("actualname") : QString());
            Int32(entry, names.idNode, teamId);
            String(entry, QStringLiteral("filenameordir"), shares.Text(2));
            Int16(entry, QStringLiteral("isdir"), shares.Int(3));
            Int32(entry, QStringLiteral("allfilecount"), shares.Int(4));
            Int64(entry, QStringLiteral("allfilesize"), shares.Int64(5));
            Float64(entry, QStringLiteral("createtime"), shares.Double(6));
        }
    });
}

void OnRemoveShareFile(ServerRequest &request, const TeamNames &names)
{
    const qint32 teamId = request.document.GetInt32(names.idNode);
    const QString sid = request.document.GetString(u"sid");
    const std::optional<Session> sender = SenderOf(request);
    const std::optional<TeamMemberRecord> member =
        sender ? TeamStore::FindMember(names.kind, teamId, sender->userId) : std::nullopt;
    const std::optional<ShareRecord> share = FindShare(names, teamId, sid);
    const std::optional<TeamRecord> team = TeamStore::FindTeam(names.kind, teamId);
    // The uploader, the owner and the managers may remove a share; one that is gone (or not
    // yet complete) is said to be gone.
    qint32 code = 0;
    if (!member)
        code = ErrorNoRight;
    else if (!share || !share->complete)
        code = ErrorNoShare;
    else if (share->memberId != sender->userId && member->isManager == 0
             && !(team && team->ownerId == sender->userId))
        code = ErrorNoRight;
    // A delete that fails throws: the request is answered as failed, never as done.
    if (code == 0)
        DeleteShare(names, teamId, sid);
    ReplyWithTeam(request, names, code, teamId,
                  [&](TBitNode *root) { String(root, QStringLiteral("sid"), sid); });
}

// "Test.HoldShareFiles": "on" (Int32); while on, the transfer requests get no reply.
// "breakat" (Int32 N, optional): the Nth transfer request from now ends its connection
// unanswered (with the requests queued behind it), as a connection lost on the way.
// "refusestart" (Int32 code, optional): the next upload's Start is refused with that code.
// "Test.ForgeShareFiles": "filename" (String, listed for every entry of a download while
// present) and "shortblock" (Int32, bytes cut from every block sent).
void OnTestHold(ServerRequest &request)
{
    holdReplies = request.document.GetInt32(u"on") != 0;
    breakAt = request.document.GetInt32(u"breakat");
    refuseNextStart = request.document.GetInt32(u"refusestart");
    ReplyCode(request, 0);
}

void OnTestForge(ServerRequest &request)
{
    const TBitNode *name = request.document.FindNode(u"filename");
    forgedName = name ? std::optional(name->ReadString()) : std::nullopt;
    shortenBlocksBy = request.document.GetInt32(u"shortblock");
    ReplyCode(request, 0);
}

// The requests of both kinds, by name pattern.
struct Route {
    const char *pattern;
    void (*handler)(ServerRequest &, const TeamNames &);
};
const Route routes[] = {
    {"%1ShareFiles.Get%1ShareFiles", OnGetShareFiles},
    {"%1ShareFiles.Remove%1ShareFile", OnRemoveShareFile},
    {"%1ShareFiles.Upload%1ShareFileStart", OnUploadStart},
    {"%1ShareFiles.Upload%1ShareFileData", OnUploadData},
    {"%1ShareFiles.Upload%1ShareFileComplete", OnUploadComplete},
    {"%1ShareFiles.Download%1ShareFileStart", OnDownloadStart},
    {"%1ShareFiles.Download%1ShareFileData", OnDownloadData},
    {"%1ShareFiles.Download%1ShareFileComplete", OnDownloadComplete},
};

std::vector<HandlerRegistration> RegisterAll()
{
    std::vector<HandlerRegistration> registrations;
    for (const TeamNames *names : {&groupNames, &roomNames}) {
        for (const Route &route : routes) {
            registrations.emplace_back(
                names->Of(route.pattern).toLatin1().constData(),
                [names, handler = route.handler](ServerRequest &r) { handler(r, *names); });
        }
    }
    registrations.emplace_back("Test.HoldShareFiles", OnTestHold, HandlerScope::TestHooks);
    registrations.emplace_back("Test.ForgeShareFiles", OnTestForge, HandlerScope::TestHooks);
    return registrations;
}

const std::vector<HandlerRegistration> registrations = RegisterAll();

} // namespace

} // namespace tolvaserver
