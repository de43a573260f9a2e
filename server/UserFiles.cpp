// Users' face images and photos as the server keeps them, and their downloads over
// sub-command connections ("Users.DownloadFaceFile", "Users.DownloadPhotoFile"). Faces and
// photos belong to the organisation's directory, which every user holds whole, so any
// connection may fetch them; only a file the server holds for that user under that name is
// ever sent.
#include "Nodes.h"
#include "OrgStore.h"
#include "Server.h"
#include "ServerState.h"
#include "Sessions.h"

namespace tolvaserver {

namespace {

constexpr qint32 ErrorNoSuchFile = -5;

enum FileKind { FaceFile = 0, PhotoFile = 1 };

Database &Store()
{
    // The table is the server's own; handlers run one at a time, so creating it on first use
    // needs no lock of its own.
    static bool created = false;
    Database &db = ServerState::Store().Db();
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
    Statement select = Store().Prepare(
        "SELECT data FROM userfiles WHERE kind = ?1 AND userid = ?2 AND name = ?3");
    select.Bind(1, int(kind))
        .Bind(2, request.document.GetInt32(u"otheruserid"))
        .Bind(3, request.document.GetString(u"filename"));
    if (!select.Step())
        return ReplyCode(request, ErrorNoSuchFile);
    TBitDocument reply;
    InitReply(reply, request.document.Name(), 0);
    TBitDocument::CreateNode<TBitNode_Binary>(
        reply.Root(), kind == FaceFile ? QStringLiteral("facefile_data")
                                       : QStringLiteral("photofile_data"))
        ->SetMemory(select.Blob(0));
    request.Reply(reply);
}

// "Test.SetUserFile": "userid" (Int32), "kind" (Int32: 0 face, 1 photo), "filename"
// (String), "data" (Binary), "push" (Int32, 1 when missing). Stores the file, makes it the
// user's face or photo and, unless "push" is 0, pushes the change to the other signed-in
// users, as a change of face would.
void OnTestSetUserFile(ServerRequest &request)
{
    const TBitDocument &doc = request.document;
    const qint32 userId = doc.GetInt32(u"userid");
    const FileKind kind = doc.GetInt32(u"kind") == 1 ? PhotoFile : FaceFile;
    const QString name = doc.GetString(u"filename");
    if (!ServerState::Store().FindUser(userId))
        return ReplyCode(request, ErrorNoSuchUser);
    Database &db = Store();
    Transaction transaction(db);
    db.Prepare("INSERT OR REPLACE INTO userfiles(kind, userid, name, data) "
               "VALUES(?1, ?2, ?3, ?4)")
        .Bind(1, int(kind))
        .Bind(2, userId)
        .Bind(3, name)
        .BindBlob(4, doc.GetBinary(u"data"))
        .Run();
    db.Prepare(kind == FaceFile ? "UPDATE users SET facefile = ?1, modifytime = ?2 WHERE id = ?3"
                                : "UPDATE users SET photofile = ?1, modifytime = ?2 WHERE id = ?3")
        .Bind(1, name)
        .Bind(2, NowUTC())
        .Bind(3, userId)
        .Run();
    transaction.Commit();
    ReplyCode(request, 0);
    if (doc.GetInt32(u"push", 1) == 0)
        return;

    TBitDocument push;
    push.SetName(kind == FaceFile ? QStringLiteral("Server:OtherUserFaceChanged")
                                  : QStringLiteral("Server:OtherUserPhotoChanged"));
    Nodes::Int32(push.Root(), QStringLiteral("userid"), userId);
    Nodes::String(push.Root(), kind == FaceFile ? QStringLiteral("facefile")
                                         : QStringLiteral("photofile"),
           name);
    PushToOthers(request.server, userId, push);
}

const HandlerRegistration downloadFace("Users.DownloadFaceFile", [](ServerRequest &request) {
    OnDownloadUserFile(request, FaceFile);
});
const HandlerRegistration downloadPhoto("Users.DownloadPhotoFile", [](ServerRequest &request) {
    OnDownloadUserFile(request, PhotoFile);
});
const HandlerRegistration setUserFile("Test.SetUserFile", OnTestSetUserFile,
                                      HandlerScope::TestHooks);

} // namespace

} // namespace tolvaserver
