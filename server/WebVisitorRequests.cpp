// The visitors of the organisation's web site and the receptionists who chat with them. A
// visit begins, goes on and ends through the visitor page of the HTTP service
// (VisitorService.cpp); what the visitor writes is pushed to every signed-in receptionist,
// and the receptionists' requests here answer, name, annotate, page through and remove
// visitors. Only receptionists may make these requests.
#include "ServerState.h"
#include "Sessions.h"
#include "TakenIds.h"
#include "WebSite.h"
#include "core/ContentLimits.h"
#include "core/ContentText.h"
#include "core/FieldLimits.h"
#include "core/Nodes.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>

namespace tolvaserver {

using namespace Nodes;

namespace {

constexpr qint32 ErrorBadParameter = 3;
constexpr qint32 ErrorNoSuchVisitor = 4;
constexpr qint32 ErrorNoRight = 6;
constexpr qint32 ErrorStillActive = 8;

constexpr int RecentMessages = 20;
constexpr int MaxPageSize = 200;
// The sign-in reply lists a receptionist's latest visitors only.
constexpr int MaxListedVisitors = 200;

constexpr const char *visitorColumns =
    "id, srcurl, clientipaddr, clientlocation, clientos, webbrowser, remarkname, remarktext, "
    "flag, isactive, logintimes, lastlogintime, sendmsgs, recvmsgs, leavemsgs, createtime";

SqlConnection &Db()
{
    return ServerState::Store().Db();
}

void replyCode(const ServerRequest &request, qint32 code)
{
    TBitDocument reply;
    InitReply(reply, request.document, code);
    request.Reply(reply);
}

// The columns of visitorColumns, as the begin-session push and the sign-in rows carry them.
void addVisitor(TBitNode *parent, const SqlQuery &row)
{
    Int32(parent, QStringLiteral("visitorid"), row.Int(0));
    const char *const texts[] = {"srcurl",     "clientipaddr", "clientlocation", "clientos",
                                 "webbrowser", "remarkname",   "remarktext"};
    for (int i = 0; i < 7; ++i)
        String(parent, QLatin1String(texts[i]), row.Text(1 + i));
    Int16(parent, QStringLiteral("flag"), row.Int(8));
    Int16(parent, QStringLiteral("isactive"), row.Int(9));
    Int32(parent, QStringLiteral("logintimes"), row.Int(10));
    Float64(parent, QStringLiteral("lastlogintime"), row.Double(11));
    Int32(parent, QStringLiteral("sendmsgs"), row.Int(12));
    Int32(parent, QStringLiteral("recvmsgs"), row.Int(13));
    Int32(parent, QStringLiteral("leavemsgs"), row.Int(14));
    Float64(parent, QStringLiteral("createtime"), row.Double(15));
}

void addMessage(TBitNode *parent, qint32 visitorId, const WebSite::VisitorMessage &message)
{
    Int32(parent, QStringLiteral("visitorid"), visitorId);
    // The message's own number: a window that shows it live knows it again in a list.
    Int64(parent, QStringLiteral("messageid"), message.id);
    Int16(parent, QStringLiteral("senderisvisitor"), message.fromVisitor ? 1 : 0);
    // Messages are kept as typed; clients read them in the content form.
    String(parent, QStringLiteral("content"), EscapeTypedText(message.content));
    Float64(parent, QStringLiteral("createtime"), message.createTime);
}

std::optional<qint32> visitorOfKey(const QString &key)
{
    if (key.isEmpty())
        return std::nullopt;
    SqlQuery query = Db().Prepare("SELECT id FROM webvisitors WHERE visitorkey = ?1");
    query.Bind(1, key);
    if (!query.Next())
        return std::nullopt;
    return query.Int(0);
}

bool visitorExists(qint32 visitorId)
{
    SqlQuery query = Db().Prepare("SELECT isactive FROM webvisitors WHERE id = ?1");
    query.Bind(1, visitorId);
    return query.Next();
}

void pushBegin(Server &server, qint32 visitorId)
{
    SqlQuery row =
        Db().Prepare(QByteArray("SELECT ") + visitorColumns + " FROM webvisitors WHERE id = ?1");
    row.Bind(1, visitorId);
    if (!row.Next())
        return;
    TBitDocument push;
    push.SetName(QStringLiteral("Server:BeginWebVisitorSession"));
    addVisitor(push.Root(), row);
    WebSite::PushToReceptionists(server, push);
}

std::vector<WebSite::VisitorMessage> messagesOf(const char *sql, qint32 visitorId, qint64 a,
                                                qint64 b)
{
    SqlQuery query = Db().Prepare(sql);
    query.Bind(1, visitorId).Bind(2, a).Bind(3, b);
    std::vector<WebSite::VisitorMessage> messages;
    while (query.Next())
        messages.push_back({query.Int64(0), query.Int(1) != 0, query.Text(2), query.Double(3)});
    return messages;
}

bool anyReceptionistSignedIn()
{
    const std::vector<Session> sessions = Sessions::Instance().All();
    return std::any_of(sessions.begin(), sessions.end(),
                       [](const Session &s) { return WebSite::IsReceptionist(s.userId); });
}

// The sender when he is a receptionist and the visitor named by "visitorid" exists; replies
// with the refusal otherwise.
std::optional<std::pair<Session, qint32>> receptionistAndVisitor(const ServerRequest &request)
{
    const std::optional<Session> sender = SenderOf(request);
    if (!sender) {
        replyCode(request, ErrorNotSignedIn);
        return std::nullopt;
    }
    if (!WebSite::IsReceptionist(sender->userId)) {
        replyCode(request, ErrorNoRight);
        return std::nullopt;
    }
    const qint32 visitorId = request.document.GetInt32(u"visitorid");
    if (!visitorExists(visitorId)) {
        replyCode(request, ErrorNoSuchVisitor);
        return std::nullopt;
    }
    return std::make_pair(*sender, visitorId);
}

// The two remark requests differ in their node, column and field. A remark longer than its
// field takes is refused, never cut.
void changeRemark(ServerRequest &request, const QString &node, const char *sql, TTextField field)
{
    const auto checked = receptionistAndVisitor(request);
    if (!checked)
        return;
    const QString text = KeptFieldText(request.document.GetString(node));
    if (FieldTooLong(field, text))
        return replyCode(request, ErrorFieldTooLong);
    Db().Prepare(sql).Bind(1, text).Bind(2, checked->second).Run();
    TBitDocument reply;
    InitReply(reply, request.document.Name(), 0);
    Int32(reply.Root(), QStringLiteral("visitorid"), checked->second);
    String(reply.Root(), node, text);
    request.Reply(reply);
}

void OnChangeRemarkName(ServerRequest &request)
{
    changeRemark(request, QStringLiteral("remarkname"),
                 "UPDATE webvisitors SET remarkname = ?1 WHERE id = ?2",
                 TTextField::VisitorRemarkName);
}

void OnChangeRemarkText(ServerRequest &request)
{
    changeRemark(request, QStringLiteral("remarktext"),
                 "UPDATE webvisitors SET remarktext = ?1 WHERE id = ?2",
                 TTextField::VisitorRemarkText);
}

void replyMessages(ServerRequest &request, qint32 visitorId,
                   const std::vector<WebSite::VisitorMessage> &messages,
                   std::optional<qint32> maxPageIndex)
{
    TBitDocument reply;
    InitReply(reply, request.document.Name(), 0);
    if (maxPageIndex)
        Int32(reply.Root(), QStringLiteral("maxpageindex"), *maxPageIndex);
    TBitNode *list = Directory(reply.Root(), QStringLiteral("messages"));
    for (const WebSite::VisitorMessage &message : messages)
        addMessage(Directory(list, QStringLiteral("row")), visitorId, message);
    request.Reply(reply);
}

void OnGetRecentMessages(ServerRequest &request)
{
    const auto checked = receptionistAndVisitor(request);
    if (!checked)
        return;
    std::vector<WebSite::VisitorMessage> messages =
        messagesOf("SELECT id, senderisvisitor, content, createtime FROM webvisitormessages "
                   "WHERE visitorid = ?1 AND id > ?2 ORDER BY id DESC LIMIT ?3",
                   checked->second, 0, RecentMessages);
    std::reverse(messages.begin(), messages.end());
    replyMessages(request, checked->second, messages, std::nullopt);
}

// Pages of the visitor's messages, oldest first, numbered from 1 as the client's paged
// histories are: "maxpageindex" is the page count (at least 1), and a page index of 0 or less
// asks for the last page.
void OnGetMessages(ServerRequest &request)
{
    const auto checked = receptionistAndVisitor(request);
    if (!checked)
        return;
    const qint32 pageSize = request.document.GetInt32(u"pagesize");
    qint32 pageIndex = request.document.GetInt32(u"pageindex");
    if (pageSize < 1 || pageSize > MaxPageSize)
        return replyCode(request, ErrorBadParameter);
    SqlQuery count = Db().Prepare("SELECT COUNT(*) FROM webvisitormessages WHERE visitorid = ?1");
    count.Bind(1, checked->second);
    const qint64 total = count.Next() ? count.Int64(0) : 0;
    const qint32 maxPageIndex = std::max<qint32>(1, qint32((total + pageSize - 1) / pageSize));
    if (pageIndex <= 0)
        pageIndex = maxPageIndex;
    const std::vector<WebSite::VisitorMessage> messages =
        messagesOf("SELECT id, senderisvisitor, content, createtime FROM webvisitormessages "
                   "WHERE visitorid = ?1 ORDER BY id LIMIT ?3 OFFSET ?2",
                   checked->second, qint64(pageIndex - 1) * pageSize, pageSize);
    replyMessages(request, checked->second, messages, maxPageIndex);
}

// A receptionist's answer waits for the visitor's page to fetch it.
void OnMessageToWebVisitor(ServerRequest &request)
{
    const auto checked = receptionistAndVisitor(request);
    if (!checked)
        return;
    // The visitor's page shows what the receptionist typed, not its content form.
    const QString content = ContentAsTyped(request.document.GetString(u"content"));
    if (content.trimmed().isEmpty()
        || ContentTooLong(TContentKind::WebVisitor, request.document.GetString(u"content")))
        return replyCode(request, ErrorBadParameter);
    // A reply sent again under an id taken before (its sender never learnt it went) reaches
    // the visitor once.
    const QString msgId = request.document.GetString(u"msgid");
    if (TakenIds::Taken(Db(), checked->first.userId, "visitor", msgId))
        return replyCode(request, 0);
    SqlTransaction transaction(Db());
    Db().Prepare("INSERT INTO webvisitormessages(visitorid, senderisvisitor, content, "
                 "createtime) VALUES(?1, 0, ?2, ?3)")
        .Bind(1, checked->second)
        .Bind(2, content)
        .Bind(3, NowUTC())
        .Run();
    Db().Prepare("UPDATE webvisitors SET recvmsgs = recvmsgs + 1 WHERE id = ?1")
        .Bind(1, checked->second)
        .Run();
    TakenIds::Take(Db(), checked->first.userId, "visitor", msgId);
    transaction.Commit();
    replyCode(request, 0);
}

// Takes an ended visit out of the sender's own list; a new visit brings it back.
void OnRemoveWebVisitor(ServerRequest &request)
{
    const auto checked = receptionistAndVisitor(request);
    if (!checked)
        return;
    SqlQuery active = Db().Prepare("SELECT isactive FROM webvisitors WHERE id = ?1");
    active.Bind(1, checked->second);
    if (active.Next() && active.Int(0) == 1)
        return replyCode(request, ErrorStillActive);
    Db().Prepare("INSERT OR IGNORE INTO webvisitorremoved(userid, visitorid) VALUES(?1, ?2)")
        .Bind(1, checked->first.userId)
        .Bind(2, checked->second)
        .Run();
    TBitDocument reply;
    InitReply(reply, request.document.Name(), 0);
    Int32(reply.Root(), QStringLiteral("visitorid"), checked->second);
    request.Reply(reply);
}

// Where a visitor is, as far as the address tells without a location database.
QString LocationOf(const QString &address)
{
    if (address.startsWith(QLatin1String("127.")) || address == u"::1")
        return QStringLiteral("本机");
    if (address.startsWith(QLatin1String("10.")) || address.startsWith(QLatin1String("192.168."))
        || QRegularExpression(QStringLiteral("^172\\.(1[6-9]|2[0-9]|3[01])\\."))
               .match(address)
               .hasMatch())
        return QStringLiteral("局域网");
    return QStringLiteral("未知");
}

// The first name of the table whose mark the browser's self-description holds.
QString FirstMatch(const QString &userAgent,
                   std::initializer_list<std::pair<const char *, const char *>> table)
{
    for (const auto &[mark, name] : table) {
        if (userAgent.contains(QLatin1String(mark)))
            return QString::fromUtf8(name);
    }
    return QStringLiteral("未知");
}

QString OperatingSystemOf(const QString &userAgent)
{
    return FirstMatch(userAgent, {{"Windows", "Windows"},
                                  {"Android", "Android"},
                                  {"iPhone", "iOS"},
                                  {"iPad", "iOS"},
                                  {"Mac OS X", "macOS"},
                                  {"Linux", "Linux"}});
}

QString BrowserOf(const QString &userAgent)
{
    return FirstMatch(userAgent, {{"QtWebEngine", "QtWebEngine"},
                                  {"Edg/", "Edge"},
                                  {"Firefox/", "Firefox"},
                                  {"Chrome/", "Chrome"},
                                  {"Safari/", "Safari"},
                                  {"curl/", "curl"}});
}

const HandlerRegistration changeRemarkName("WebVisitors.ChangeWebVisitorRemarkName",
                                           OnChangeRemarkName);
const HandlerRegistration changeRemarkText("WebVisitors.ChangeWebVisitorRemarkText",
                                           OnChangeRemarkText);
const HandlerRegistration getRecent("WebVisitors.GetRecentWebVisitorMessages",
                                    OnGetRecentMessages);
const HandlerRegistration getMessages("WebVisitors.GetWebVisitorMessages", OnGetMessages);
const HandlerRegistration messageTo("WebVisitors.MessageToWebVisitor", OnMessageToWebVisitor);
const HandlerRegistration removeVisitor("WebVisitors.RemoveWebVisitor", OnRemoveWebVisitor);

} // namespace

namespace WebSite {

void AddWebVisitorSessions(TBitNode *ARoot, qint32 AUserId)
{
    TBitNode *list = Directory(ARoot, QStringLiteral("webvisitorsessions"));
    if (!IsReceptionist(AUserId))
        return;
    SqlQuery rows = Db().Prepare(
        QByteArray("SELECT ") + visitorColumns
        + " FROM webvisitors WHERE id NOT IN (SELECT visitorid FROM webvisitorremoved "
          "WHERE userid = ?1) ORDER BY lastlogintime DESC, id DESC LIMIT ?2");
    rows.Bind(1, AUserId).Bind(2, MaxListedVisitors);
    while (rows.Next())
        addVisitor(Directory(list, QStringLiteral("row")), rows);
}

std::pair<qint32, QString> BeginVisit(Server &AServer, const QString &AKey, const QString &ASrcURL,
                                      const QString &AClientIPAddr, const QString &AUserAgent)
{
    const QString srcURL = ASrcURL.left(512);
    const double now = NowUTC();
    SqlTransaction transaction(Db());
    QString key = AKey;
    std::optional<qint32> visitorId = visitorOfKey(key);
    if (!visitorId) {
        // The key is the visitor's only proof of who he is: random, never derived.
        key.clear();
        for (int i = 0; i < 4; ++i)
            key += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16,
                                            QChar(u'0'));
        Db().Prepare("INSERT INTO webvisitors(visitorkey, srcurl, clientipaddr, "
                     "clientlocation, clientos, webbrowser, isactive, logintimes, "
                     "lastlogintime, createtime) VALUES(?1, '', '', '', '', '', 0, 0, ?2, ?2)")
            .Bind(1, key)
            .Bind(2, now)
            .Run();
        visitorId = qint32(Db().LastInsertId());
    }
    Db().Prepare("UPDATE webvisitors SET srcurl = ?1, clientipaddr = ?2, "
                 "clientlocation = ?3, clientos = ?4, webbrowser = ?5, isactive = 1, "
                 "logintimes = logintimes + 1, lastlogintime = ?6 WHERE id = ?7")
        .Bind(1, srcURL)
        .Bind(2, AClientIPAddr)
        .Bind(3, LocationOf(AClientIPAddr))
        .Bind(4, OperatingSystemOf(AUserAgent))
        .Bind(5, BrowserOf(AUserAgent))
        .Bind(6, now)
        .Bind(7, *visitorId)
        .Run();
    // A visitor who comes back returns to every receptionist's list.
    Db().Prepare("DELETE FROM webvisitorremoved WHERE visitorid = ?1").Bind(1, *visitorId).Run();
    transaction.Commit();
    pushBegin(AServer, *visitorId);
    return {*visitorId, key};
}

bool VisitorWrites(Server &AServer, const QString &AKey, const QString &AContent)
{
    const std::optional<qint32> visitorId = visitorOfKey(AKey);
    if (!visitorId)
        return false;
    SqlQuery active = Db().Prepare("SELECT isactive FROM webvisitors WHERE id = ?1");
    active.Bind(1, *visitorId);
    if (!active.Next() || active.Int(0) != 1)
        return false;
    const double now = NowUTC();
    // With no receptionist signed in the message is one left for later.
    const bool left = !anyReceptionistSignedIn();
    SqlTransaction transaction(Db());
    Db().Prepare("INSERT INTO webvisitormessages(visitorid, senderisvisitor, content, "
                 "createtime) VALUES(?1, 1, ?2, ?3)")
        .Bind(1, *visitorId)
        .Bind(2, AContent)
        .Bind(3, now)
        .Run();
    const qint64 messageId = Db().LastInsertId();
    Db().Prepare("UPDATE webvisitors SET sendmsgs = sendmsgs + 1, "
                 "leavemsgs = leavemsgs + ?1 WHERE id = ?2")
        .Bind(1, left ? 1 : 0)
        .Bind(2, *visitorId)
        .Run();
    transaction.Commit();
    TBitDocument push;
    push.SetName(QStringLiteral("Server:MessageFromWebVisitor"));
    addMessage(push.Root(), *visitorId, {messageId, true, AContent, now});
    PushToReceptionists(AServer, push);
    return true;
}

std::optional<std::vector<VisitorMessage>> VisitorMessages(const QString &AKey, qint64 AAfter)
{
    const std::optional<qint32> visitorId = visitorOfKey(AKey);
    if (!visitorId)
        return std::nullopt;
    return messagesOf("SELECT id, senderisvisitor, content, createtime FROM webvisitormessages "
                      "WHERE visitorid = ?1 AND id > ?2 ORDER BY id LIMIT ?3",
                      *visitorId, AAfter, 500);
}

std::optional<qint32> VisitorOfKey(const QString &AKey)
{
    return visitorOfKey(AKey);
}

void EndVisit(Server &AServer, qint32 AVisitorId)
{
    Db().Prepare("UPDATE webvisitors SET isactive = 0 WHERE id = ?1 AND isactive = 1")
        .Bind(1, AVisitorId)
        .Run();
    if (Db().Changes() == 0)
        return;
    TBitDocument push;
    push.SetName(QStringLiteral("Server:EndWebVisitorSession"));
    Int32(push.Root(), QStringLiteral("visitorid"), AVisitorId);
    PushToReceptionists(AServer, push);
}

bool VisitGoesOn(const QString &AKey)
{
    const std::optional<qint32> visitorId = visitorOfKey(AKey);
    if (!visitorId)
        return false;
    SqlQuery active = Db().Prepare("SELECT isactive FROM webvisitors WHERE id = ?1");
    active.Bind(1, *visitorId);
    return active.Next() && active.Int(0) == 1;
}

std::pair<int, int> OpenVisits(const QString &AClientIPAddr)
{
    SqlQuery count = Db().Prepare("SELECT COUNT(*), COALESCE(SUM(clientipaddr = ?1), 0) FROM "
                                  "webvisitors WHERE isactive = 1");
    count.Bind(1, AClientIPAddr);
    if (!count.Next())
        return {0, 0};
    return {count.Int(0), count.Int(1)};
}

void EndAllVisits()
{
    Db().Execute("UPDATE webvisitors SET isactive = 0 WHERE isactive = 1");
}

} // namespace WebSite

} // namespace tolvaserver
