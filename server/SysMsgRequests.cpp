// System messages: the list request, which hands out what has not gone out to the sender, the
// read mark, and the sending of a new message to one user, a department or everyone, pushed
// at once to those signed in. New messages come from the organisation's administrators:
// the server's admin command ("Admin.SendSysMsg", proven by the state file's admin key) and,
// for tests, "Test.SendSysMsg".
#include "OrgStore.h"
#include "ServerState.h"
#include "Sessions.h"
#include "SysMsgStore.h"
#include "core/Nodes.h"

#include <optional>

namespace tolvaserver {

using namespace Nodes;

namespace {

constexpr qint32 ErrorBadParameter = 3;
constexpr qint32 ErrorNoSuchMessage = 4;
constexpr qint32 ErrorNoRecipient = 5;
constexpr qint32 ErrorNotAdmin = 6;

void replyCode(const ServerRequest &request, qint32 code)
{
    TBitDocument reply;
    InitReply(reply, request.document.Name(), code);
    request.Reply(reply);
}

void pushSysMsg(ServerConnection &connection, const SysMsgRecord &message)
{
    TBitDocument push;
    push.SetName(QStringLiteral("Server:ReceivedSysMsg"));
    TBitNode *root = push.Root();
    Int64(root, QStringLiteral("sysmsgid"), message.id);
    String(root, QStringLiteral("title"), message.title);
    String(root, QStringLiteral("category"), message.category);
    String(root, QStringLiteral("content"), message.content);
    String(root, QStringLiteral("link"), message.link);
    String(root, QStringLiteral("attachfile"), message.attachFile);
    Int16(root, QStringLiteral("needreaded"), message.needReaded);
    Int16(root, QStringLiteral("needfeedback"), message.needFeedback);
    Float64(root, QStringLiteral("sendtime"), message.sendTime);
    connection.SendDocument(push);
}

// Pushes the user's messages that have not gone out, when he is signed in and has set his
// session up; a session still being set up asks for them itself once it is.
void deliverPending(Server &server, qint32 userId)
{
    const std::optional<Session> session = Sessions::Instance().OfUser(userId);
    if (!session || !session->active)
        return;
    const std::shared_ptr<ServerConnection> connection =
        server.FindConnection(session->connectionId);
    if (!connection)
        return;
    SqlConnection &db = ServerState::Store().Db();
    for (const SysMsgRecord &message : SysMsgStore::Undelivered(db, userId)) {
        pushSysMsg(*connection, message);
        SysMsgStore::MarkDelivered(db, message.id, userId);
    }
}

// "SysMsg.GetUserSysMsgs": the pushes, then the reply with their number in "count".
void OnGetUserSysMsgs(ServerRequest &request)
{
    const std::optional<Session> sender = SenderOf(request);
    if (!sender)
        return replyCode(request, ErrorNotSignedIn);
    SqlConnection &db = ServerState::Store().Db();
    const std::vector<SysMsgRecord> pending = SysMsgStore::Undelivered(db, sender->userId);
    for (const SysMsgRecord &message : pending) {
        pushSysMsg(*request.connection, message);
        SysMsgStore::MarkDelivered(db, message.id, sender->userId);
    }
    TBitDocument reply;
    InitReply(reply, request.document.Name(), 0);
    Int32(reply.Root(), QStringLiteral("count"), qint32(pending.size()));
    request.Reply(reply);
}

void OnChangeSysMsgDetailReaded(ServerRequest &request)
{
    const std::optional<Session> sender = SenderOf(request);
    const TBitNode *node = request.document.FindNode(u"sysmsgid");
    if (!sender || !node)
        return replyCode(request, ErrorBadParameter);
    const bool marked =
        SysMsgStore::MarkReaded(ServerState::Store().Db(), node->ReadInt64(), sender->userId);
    replyCode(request, marked ? 0 : ErrorNoSuchMessage);
}

// The common body of the two senders: "to" ("user", "department" or "all"), "target" (a
// login name or id, a department id), "title", "category", "content", "link", "attachfile",
// "needreaded", "needfeedback". The reply carries "sysmsgid" and "recipients".
void sendSysMsg(ServerRequest &request)
{
    const TBitDocument &doc = request.document;
    const QString to = doc.GetString(u"to");
    std::optional<SysMsgAudience> audience;
    if (to == u"user")
        audience = SysMsgAudience::User;
    else if (to == u"department")
        audience = SysMsgAudience::Department;
    else if (to == u"all")
        audience = SysMsgAudience::Everyone;
    const QString title = doc.GetString(u"title").trimmed();
    if (!audience || title.isEmpty())
        return replyCode(request, ErrorBadParameter);
    SqlConnection &db = ServerState::Store().Db();
    const std::vector<qint32> recipients =
        SysMsgStore::Recipients(db, *audience, doc.GetString(u"target").trimmed());
    if (recipients.empty())
        return replyCode(request, ErrorNoRecipient);

    SysMsgRecord message;
    message.title = title;
    message.category = doc.GetString(u"category");
    message.content = doc.GetString(u"content");
    message.link = doc.GetString(u"link");
    message.attachFile = doc.GetString(u"attachfile");
    message.needReaded = doc.GetInt32(u"needreaded") == 1 ? 1 : 0;
    message.needFeedback = doc.GetInt32(u"needfeedback") == 1 ? 1 : 0;
    {
        SqlTransaction transaction(db);
        message = SysMsgStore::Add(db, message, recipients);
        transaction.Commit();
    }
    ServerLog(
        QStringLiteral("system message %1 for %2 users").arg(message.id).arg(recipients.size()));

    TBitDocument reply;
    InitReply(reply, doc.Name(), 0);
    Int64(reply.Root(), QStringLiteral("sysmsgid"), message.id);
    Int32(reply.Root(), QStringLiteral("recipients"), qint32(recipients.size()));
    request.Reply(reply);
    for (const qint32 userId : recipients)
        deliverPending(request.server, userId);
}

// The admin command's request, on any connection: "adminkey" must be the state file's.
void OnAdminSendSysMsg(ServerRequest &request)
{
    const QString key = SysMsgStore::AdminKey(ServerState::Store().Db());
    if (key.isEmpty() || request.document.GetString(u"adminkey") != key) {
        ServerLog(QStringLiteral("conn %1: admin request with a wrong key")
                      .arg(request.connection->Id()));
        return replyCode(request, ErrorNotAdmin);
    }
    sendSysMsg(request);
}

// "Test.SysMsgReaded": whether "loginname" has marked "sysmsgid" read ("readed", Int32).
void OnTestSysMsgReaded(ServerRequest &request)
{
    OrgStore &store = ServerState::Store();
    const std::optional<UserRecord> user =
        store.FindUserByAccount(request.document.GetString(u"loginname"));
    if (!user)
        return replyCode(request, ErrorNoSuchUser);
    TBitDocument reply;
    InitReply(reply, request.document.Name(), 0);
    Int32(reply.Root(), QStringLiteral("readed"),
          SysMsgStore::IsReaded(store.Db(), request.document.GetInt64(u"sysmsgid"), user->id) ? 1
                                                                                              : 0);
    request.Reply(reply);
}

const HandlerRegistration list("SysMsg.GetUserSysMsgs", OnGetUserSysMsgs);
const HandlerRegistration readed("SysMsg.ChangeSysMsgDetail_Readed", OnChangeSysMsgDetailReaded);
const HandlerRegistration adminSend("Admin.SendSysMsg", OnAdminSendSysMsg);
const HandlerRegistration testSend("Test.SendSysMsg", sendSysMsg, HandlerScope::TestHooks);
const HandlerRegistration testReaded("Test.SysMsgReaded", OnTestSysMsgReaded,
                                     HandlerScope::TestHooks);

} // namespace

} // namespace tolvaserver
