// Users' face images and photos as the server keeps them, their uploads by their owners and
// their downloads over sub-command connections ("Users.ChangeFaceFile",
// "Users.ChangePhotoFile", "Users.DownloadFaceFile", "Users.DownloadPhotoFile"). Faces and
// photos belong to the organisation's directory, which every user holds whole, so any
// connection may fetch them; only a file the server holds for that user under that name is
// ever sent.
#include "OrgStore.h"
#include "PictureCheck.h"
#include "Server.h"
#include "ServerState.h"
#include "Sessions.h"
#include "core/Nodes.h"

#include <QCryptographicHash>

namespace tolvaserver {

namespace {

constexpr qint32 ErrorNoSuchFile = -5;
constexpr qint32 ErrorBadParameter = 3;
// The largest pictures the client uploads.
constexpr qint64 MaxFaceFileSize = 102400;
constexpr qint64 MaxPhotoFileSize = 307200;

enum FileKind { FaceFile = 0, PhotoFile = 1 };

SqlConnection &Store()
{
    // The table is the server's own; handlers run one at a time, so creating it on first use
    // needs no lock of its own.
    static bool created = false;
    SqlConnection &db = ServerState::Store().Db();
    if (!created) {
        db.Execute("CREATE TABLE IF NOT EXISTS userfiles("
                   "kind INTEGER NOT NULL, userid INTEGER NOT NULL, name TEXT NOT NULL, "
                   "data BLOB NOT NULL, PRIMARY KEY(kind, userid, name));");
        created = true;
    }
    return db;
}

void ReplyCode(ServerRequest &request, qint32 code)
{
    TBitDocument reply;
    InitReply(reply, request.document.Name(), code);
    request.Reply(reply);
}

void OnDownloadUserFile(ServerRequest &request, FileKind kind)
{
    SqlQuery select = Store().Prepare(
        "SELECT data FROM userfiles WHERE kind = ?1 AND userid = ?2 AND name = ?3");
    select.Bind(1, int(kind))
        .Bind(2, request.document.GetInt32(u"otheruserid"))
        .Bind(3, request.document.GetString(u"filename"));
    if (!select.Next())
        return ReplyCode(request, ErrorNoSuchFile);
    TBitDocument reply;
    InitReply(reply, request.document.Name(), 0);
    TBitDocument::CreateNode<TBitNode_Binary>(reply.Root(), kind == FaceFile
                                                                ? QStringLiteral("facefile_data")
                                                                : QStringLiteral("photofile_data"))
        ->SetMemory(select.Blob(0));
    request.Reply(reply);
}

// Stores the file, makes it the user's face or photo and, when asked, pushes the change to
// the other signed-in users.
void storeUserFile(Server &server, qint32 userId, FileKind kind, const QString &name,
                   const QByteArray &data, bool push)
{
    SqlConnection &db = Store();
    SqlTransaction transaction(db);
    db.Prepare("INSERT OR REPLACE INTO userfiles(kind, userid, name, data) "
               "VALUES(?1, ?2, ?3, ?4)")
        .Bind(1, int(kind))
        .Bind(2, userId)
        .Bind(3, name)
        .BindBlob(4, data)
        .Run();
    db.Prepare(kind == FaceFile ? "UPDATE users SET facefile = ?1, modifytime = ?2 WHERE id = ?3"
                                : "UPDATE users SET photofile = ?1, modifytime = ?2 WHERE id = ?3")
        .Bind(1, name)
        .Bind(2, NowUTC())
        .Bind(3, userId)
        .Run();
    transaction.Commit();
    if (!push)
        return;
    TBitDocument change;
    change.SetName(kind == FaceFile ? QStringLiteral("Server:OtherUserFaceChanged")
                                    : QStringLiteral("Server:OtherUserPhotoChanged"));
    Nodes::Int32(change.Root(), QStringLiteral("userid"), userId);
    Nodes::String(change.Root(),
                  kind == FaceFile ? QStringLiteral("facefile") : QStringLiteral("photofile"),
                  name);
    PushToOthers(server, userId, change);
}

// "Test.SetUserFile": "userid" (Int32), "kind" (Int32: 0 face, 1 photo), "filename"
// (String), "data" (Binary), "push" (Int32, 1 when missing). Stores the file, makes it the
// user's face or photo and, unless "push" is 0, pushes the change to the other signed-in
// users, as a change of face would.
void OnTestSetUserFile(ServerRequest &request)
{
    const TBitDocument &doc = request.document;
    const qint32 userId = doc.GetInt32(u"userid");
    if (!ServerState::Store().FindUser(userId))
        return ReplyCode(request, ErrorNoSuchUser);
    storeUserFile(request.server, userId, doc.GetInt32(u"kind") == 1 ? PhotoFile : FaceFile,
                  doc.GetString(u"filename"), doc.GetBinary(u"data"),
                  doc.GetInt32(u"push", 1) != 0);
    ReplyCode(request, 0);
}

// The stored name: the user, a digest of the bytes and the picture's own kind, so that a new
// picture never takes the name of one a client may still hold.
QString storedFileName(qint32 userId, const QString &kind, const QByteArray &data)
{
    const QByteArray digest = QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
    return QStringLiteral("%1_%2.%3").arg(userId).arg(QString::fromLatin1(digest), kind);
}

// "Users.ChangeFaceFile" / "Users.ChangePhotoFile": "userid", "filename", "filedata"; the
// reply names the stored file in "facefile" / "photofile".
void OnChangeUserFile(ServerRequest &request, FileKind kind)
{
    const TBitDocument &doc = request.document;
    const TBitNode *userNode = doc.FindNode(u"userid");
    const TBitNode *dataNode = doc.FindNode(u"filedata");
    const qint64 limit = kind == FaceFile ? MaxFaceFileSize : MaxPhotoFileSize;
    if (!userNode || !dataNode)
        return ReplyCode(request, ErrorBadParameter);
    const qint32 userId = userNode->ReadInt32();
    if (!SignedInFromSamePeer(request, userId)) {
        ServerLog(QStringLiteral("conn %1: upload for user %2 refused: not signed in from %3")
                      .arg(request.connection->Id())
                      .arg(userId)
                      .arg(request.connection->Peer()));
        return ReplyCode(request, ErrorNotSignedIn);
    }
    const QByteArray data = doc.GetBinary(u"filedata");
    if (data.isEmpty() || data.size() > limit)
        return ReplyCode(request, ErrorBadParameter);
    // Every client shows what is kept here: only a picture that decodes is kept.
    const QString pictureKind = CheckPicture(data);
    if (pictureKind.isEmpty()) {
        ServerLog(QStringLiteral("conn %1: upload for user %2 refused: not a picture")
                      .arg(request.connection->Id())
                      .arg(userId));
        return ReplyCode(request, ErrorBadParameter);
    }
    const QString name = storedFileName(userId, pictureKind, data);
    storeUserFile(request.server, userId, kind, name, data, true);
    TBitDocument reply;
    InitReply(reply, doc.Name(), 0);
    Nodes::String(reply.Root(),
                  kind == FaceFile ? QStringLiteral("facefile") : QStringLiteral("photofile"),
                  name);
    request.Reply(reply);
}

const HandlerRegistration downloadFace("Users.DownloadFaceFile", [](ServerRequest &request) {
    OnDownloadUserFile(request, FaceFile);
});
const HandlerRegistration downloadPhoto("Users.DownloadPhotoFile", [](ServerRequest &request) {
    OnDownloadUserFile(request, PhotoFile);
});
const HandlerRegistration changeFace("Users.ChangeFaceFile", [](ServerRequest &request) {
    OnChangeUserFile(request, FaceFile);
});
const HandlerRegistration changePhoto("Users.ChangePhotoFile", [](ServerRequest &request) {
    OnChangeUserFile(request, PhotoFile);
});
const HandlerRegistration setUserFile("Test.SetUserFile", OnTestSetUserFile,
                                      HandlerScope::TestHooks);

} // namespace

} // namespace tolvaserver
