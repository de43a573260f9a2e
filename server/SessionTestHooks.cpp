// Test-only requests about sessions (--test-hooks): what a user's connections have sent, and
// a mobile client of the same account signing in or out.
#include "ServerState.h"
#include "Sessions.h"
#include "core/Nodes.h"

namespace tolvaserver {

namespace {

// "Test.Requests[ACK]": "requests", one String node "name" per request, oldest first, of
// the connections that signed in as the user named by "loginname" (String) or "userid"
// (Int32); without either, of the calling connection's user, or of the calling connection
// while it is not signed in. An unknown user gets the code -4 (ErrorNoSuchUser).
void OnTestRequests(ServerRequest &request)
{
    Sessions &sessions = Sessions::Instance();
    QStringList names;
    qint32 code = 0;
    const QString loginName = request.document.GetString(u"loginname");
    const qint32 userId = request.document.GetInt32(u"userid");
    if (!loginName.isEmpty() || userId != 0) {
        const std::optional<UserRecord> user =
            loginName.isEmpty() ? ServerState::Store().FindUser(userId)
                                : ServerState::Store().FindUserByAccount(loginName);
        if (user)
            names = sessions.RequestsOfUser(user->id);
        else
            code = ErrorNoSuchUser;
    } else if (const std::optional<Session> sender = SenderOf(request)) {
        names = sessions.RequestsOfUser(sender->userId);
    } else {
        names = sessions.RequestsOfConnection(request.connection->Id());
    }
    TBitDocument reply;
    InitReply(reply, request.document.Name(), code);
    TBitNode *list = Nodes::Directory(reply.Root(), QStringLiteral("requests"));
    for (const QString &name : names)
        Nodes::String(list, QStringLiteral("name"), name);
    request.Reply(reply);
}

// Stands in for the mobile client: "Server:MobileLogin" (or "Server:MobileLogout" when
// "login" (Bool) is false) with the UInt8 "ClientType" from the Int32 "clienttype" (3 or 5
// an iPhone, 4 or 6 an Android device) goes to the desktop session of the user "userid"
// (Int32), which stays as it is. -4 (ErrorNoSuchUser) when that user is not signed in.
void OnTestMobileLogin(ServerRequest &request)
{
    const std::optional<Session> desktop =
        Sessions::Instance().OfUser(request.document.GetInt32(u"userid"));
    if (desktop) {
        TBitDocument push;
        FillDeviceNote(push, request.document.GetBool(u"login"),
                       quint8(request.document.GetInt32(u"clienttype")));
        request.server.Push(desktop->connectionId, push);
    }
    TBitDocument reply;
    InitReply(reply, request.document.Name(), desktop ? 0 : ErrorNoSuchUser);
    request.Reply(reply);
}

// "Test.FailRequests": the next "count" (Int32) requests named "name" (String), from any
// connection, are answered with the code -2 (ErrorRequestFailed) and not handled; a count of
// 0 ends that.
void OnTestFailRequests(ServerRequest &request)
{
    Sessions::Instance().FailNext(request.document.GetString(u"name"),
                                  request.document.GetInt32(u"count"));
    TBitDocument reply;
    InitReply(reply, request.document.Name(), 0);
    request.Reply(reply);
}

const HandlerRegistration requests("Test.Requests", OnTestRequests, HandlerScope::TestHooks);
const HandlerRegistration failRequests("Test.FailRequests", OnTestFailRequests,
                                       HandlerScope::TestHooks);
const HandlerRegistration mobile("Test.MobileLogin", OnTestMobileLogin, HandlerScope::TestHooks);

} // namespace

} // namespace tolvaserver
