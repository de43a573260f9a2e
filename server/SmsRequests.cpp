// SMS through the server: "Chat.SendSMS" spends the sender's allowance (a total and a daily
// one, as the client counts them) and hands the message to the gateway. The gateway here is
// a stand-in: a sent SMS is kept in the state file, where a test reads it back, and an
// incoming one is injected by a test and pushed to the user it is for. The admin command
// ("tolva-server sms", proven by the state file's admin key) does the same for demos.
#include "AddressListStore.h"
#include "RequestFields.h"
#include "ServerState.h"
#include "Sessions.h"
#include "SysMsgStore.h"
#include "TakenIds.h"
#include "core/ContentLimits.h"
#include "core/ContentText.h"
#include "core/Nodes.h"
#include "core/TelephoneNumber.h"

#include <optional>

namespace tolvaserver {

using namespace Nodes;

namespace {

constexpr qint32 ErrorNotEnabled = 40;     // the user may not send SMS
constexpr qint32 ErrorTotalUsedUp = 41;    // the total allowance is spent
constexpr qint32 ErrorDayUsedUp = 42;      // today's allowance is spent
constexpr qint32 ErrorNotSignedInHere = 1; // an injected SMS for a user who is not signed in
constexpr qint32 ErrorNotAdmin = 6;

SqlConnection &db()
{
    return ServerState::Store().Db();
}

SmsAllowance allowanceOf(const UserRecord &user)
{
    return {user.smsTotal, user.smsDayStart, user.smsDayLimit, user.smsDaySended,
            user.smsTotalSended};
}

// Spends one SMS of the allowance, as the client's own check does; 0 or the refusal.
qint32 spend(SmsAllowance &allowance, double nowUTC)
{
    if (allowance.total < 0)
        return ErrorNotEnabled;
    if (allowance.totalSent >= allowance.total)
        return ErrorTotalUsedUp;
    if (allowance.dayLimit > 0) {
        if (nowUTC - allowance.dayStartUTC >= 1.0) {
            allowance.dayStartUTC = nowUTC;
            allowance.daySent = 0;
        }
        if (allowance.daySent + 1 > allowance.dayLimit)
            return ErrorDayUsedUp;
        ++allowance.daySent;
    }
    ++allowance.totalSent;
    return 0;
}

// "Users.UpdateSMSLimit[ACK]": the allowance as the server counts it, so that the client's
// own counters follow.
void sendAllowance(const ServerRequest &request, const SmsAllowance &allowance)
{
    TBitDocument update;
    InitReply(update, QStringLiteral("Users.UpdateSMSLimit"), 0);
    TBitNode *root = update.Root();
    Int32(root, QStringLiteral("smstotal"), allowance.total);
    Float64(root, QStringLiteral("smsdaystart"), allowance.dayStartUTC);
    Int32(root, QStringLiteral("smsdaylimit"), allowance.dayLimit);
    Int32(root, QStringLiteral("smsdaysended"), allowance.daySent);
    Int32(root, QStringLiteral("smstotalsended"), allowance.totalSent);
    request.Reply(update);
}

// The allowance update follows every SMS, sent or refused, and then the answer: 0 when the
// gateway took it, else why not, naming the SMS by the client's "msgid" when it gave one. A
// text longer than a phone takes is refused whole, never cut. An SMS sent again under an id
// the gateway took already (its sender never learnt it went) is answered as taken, and
// neither sent nor counted again.
void OnSendSMS(ServerRequest &request)
{
    const std::optional<Session> sender = SenderOf(request);
    const TBitNode *number = request.document.FindNode(u"number");
    const TBitNode *content = request.document.FindNode(u"content");
    const TBitNode *userId = request.document.FindNode(u"userid");
    if (!sender || !number || !content || !userId)
        return ServerLog(QStringLiteral("Chat.SendSMS: a request without its fields"));
    const std::optional<UserRecord> user = ServerState::Store().FindUser(sender->userId);
    if (!user)
        return;
    SmsAllowance allowance = allowanceOf(*user);
    SmsRow sms;
    sms.userId = user->id;
    sms.peerUserId = userId->ReadInt32();
    sms.number = number->ReadString().trimmed();
    // The gateway hands the phone what was typed, not the content form.
    sms.content = ContentAsTyped(content->ReadString());
    sms.timeUTC = NowUTC();
    const QString msgId = request.document.GetString(u"msgid");
    if (TakenIds::Taken(db(), user->id, "sms", msgId)) {
        sendAllowance(request, allowance);
        return ReplyCode(request, 0);
    }
    qint32 code = ErrorBadField;
    if (IsTelephoneNumber(sms.number) && !sms.content.isEmpty()
        && !ContentTooLong(TContentKind::SMS, content->ReadString()))
        code = spend(allowance, sms.timeUTC);
    if (code == 0) {
        SqlTransaction transaction(db());
        SmsStore::Add(db(), sms);
        SmsStore::SetAllowance(db(), user->id, allowance);
        TakenIds::Take(db(), user->id, "sms", msgId);
        transaction.Commit();
    } else {
        ServerLog(QStringLiteral("Chat.SendSMS of user %1 refused: %2").arg(user->id).arg(code));
    }
    sendAllowance(request, allowance);
    ReplyCode(request, code);
}

std::optional<UserRecord> userNamed(const ServerRequest &request)
{
    return ServerState::Store().FindUserByAccount(request.document.GetString(u"loginname"));
}

// "Test.SentSMS[ACK]": "messages", one row per SMS the user named by "loginname" sent or
// received, oldest first: "number", "content", "userid" (the recipient user, or 0),
// "received" (Int16 1 for an incoming one), "sendtime".
void OnTestSentSMS(ServerRequest &request)
{
    const std::optional<UserRecord> user = userNamed(request);
    TBitDocument reply;
    InitReply(reply, request.document.Name(), user ? 0 : ErrorNoSuchUser);
    TBitNode *list = Directory(reply.Root(), QStringLiteral("messages"));
    for (const SmsRow &sms : user ? SmsStore::OfUser(db(), user->id) : std::vector<SmsRow>{}) {
        TBitNode *row = Directory(list, QStringLiteral("row"));
        String(row, QStringLiteral("number"), sms.number);
        String(row, QStringLiteral("content"), sms.content);
        Int32(row, QStringLiteral("userid"), sms.peerUserId);
        Int16(row, QStringLiteral("received"), sms.received ? 1 : 0);
        Float64(row, QStringLiteral("sendtime"), sms.timeUTC);
    }
    request.Reply(reply);
}

// An SMS from "number" with "content" arrives for the user named by "loginname": it is kept
// and pushed as "Server:ReceivedSMS"; the code is 1 when the user is not signed in.
void OnTestInjectSMS(ServerRequest &request)
{
    const std::optional<UserRecord> user = userNamed(request);
    if (!user)
        return ReplyCode(request, ErrorNoSuchUser);
    SmsRow sms;
    sms.userId = user->id;
    sms.received = true;
    sms.number = request.document.GetString(u"number");
    sms.content = request.document.GetString(u"content");
    sms.timeUTC = NowUTC();
    SmsStore::Add(db(), sms);
    TBitDocument push;
    push.SetName(QStringLiteral("Server:ReceivedSMS"));
    String(push.Root(), QStringLiteral("number"), sms.number);
    String(push.Root(), QStringLiteral("content"), EscapeTypedText(sms.content));
    Float64(push.Root(), QStringLiteral("sendtime"), sms.timeUTC);
    const std::optional<Session> session = Sessions::Instance().OfUser(user->id);
    const bool pushed = session && request.server.Push(session->connectionId, push);
    ReplyCode(request, pushed ? 0 : ErrorNotSignedInHere);
}

// Gives the user named by "loginname" the allowance "smstotal" and "smsdaylimit" (Int32),
// nothing spent yet.
void OnTestSetSMSLimit(ServerRequest &request)
{
    const std::optional<UserRecord> user = userNamed(request);
    if (!user)
        return ReplyCode(request, ErrorNoSuchUser);
    SmsAllowance allowance;
    allowance.total = request.document.GetInt32(u"smstotal");
    allowance.dayLimit = request.document.GetInt32(u"smsdaylimit");
    SmsStore::SetAllowance(db(), user->id, allowance);
    ReplyCode(request, 0);
}

// The two gateway requests for the admin command, taken only with the state file's admin key.
template <void (*Handler)(ServerRequest &)> void adminOnly(ServerRequest &request)
{
    const QString key = SysMsgStore::AdminKey(db());
    if (key.isEmpty() || request.document.GetString(u"adminkey") != key) {
        ServerLog(QStringLiteral("conn %1: admin request with a wrong key")
                      .arg(request.connection->Id()));
        return ReplyCode(request, ErrorNotAdmin);
    }
    Handler(request);
}

const HandlerRegistration sendSMS("Chat.SendSMS", OnSendSMS);
const HandlerRegistration adminSentSMS("Admin.SentSMS", adminOnly<OnTestSentSMS>);
const HandlerRegistration adminInjectSMS("Admin.InjectSMS", adminOnly<OnTestInjectSMS>);
const HandlerRegistration sentSMS("Test.SentSMS", OnTestSentSMS, HandlerScope::TestHooks);
const HandlerRegistration injectSMS("Test.InjectSMS", OnTestInjectSMS, HandlerScope::TestHooks);
const HandlerRegistration setSMSLimit("Test.SetSMSLimit", OnTestSetSMSLimit,
                                      HandlerScope::TestHooks);

} // namespace

} // namespace tolvaserver
