// The web-application requests: a user adds, changes and removes applications of his own
// (the organisation's stay as the administrators made them), keeps a copy of his login
// settings, and fetches icons over sub-command connections. Every change is answered with
// the user's whole list, "WebApps.GetUserWebApps[ACK]", which the client rebuilds from.
#include "IconCheck.h"
#include "ServerState.h"
#include "Sessions.h"
#include "WebSite.h"
#include "core/FieldLimits.h"
#include "core/Nodes.h"

#include <QUuid>

#include <optional>

namespace tolvaserver {

using namespace Nodes;

namespace {

constexpr qint32 ErrorBadParameter = 3;
constexpr qint32 ErrorNoSuchApp = 4;
constexpr qint32 ErrorNoRight = 6;
constexpr qint32 ErrorNoSuchImage = -5;

constexpr qsizetype MaxImageBytes = 1024 * 1024;
constexpr qsizetype MaxSettingChars = 512 * 1024;

SqlConnection &Db()
{
    return ServerState::Store().Db();
}

void replyCode(const ServerRequest &request, qint32 code)
{
    TBitDocument reply;
    InitReply(reply, request.document.Name(), code);
    request.Reply(reply);
}

// The application's owner (0 for the organisation's), or nothing when there is none.
std::optional<qint32> ownerOf(qint32 appId)
{
    SqlQuery query = Db().Prepare("SELECT foruserid FROM webapps WHERE id = ?1");
    query.Bind(1, appId);
    if (!query.Next())
        return std::nullopt;
    return query.Int(0);
}

// An icon's bytes, once read as a picture, under a new name of the server's making with the
// suffix of what it is; the empty name when they are no icon.
QString storeImage(const QByteArray &data)
{
    const QString suffix = CheckIcon(data);
    if (suffix.isEmpty())
        return QString();
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces) + u'.' + suffix;
    Db().Prepare("INSERT INTO webappimages(name, data) VALUES(?1, ?2)")
        .Bind(1, name)
        .BindBlob(2, data)
        .Run();
    return name;
}

void sendUserWebApps(const ServerRequest &request, qint32 userId)
{
    TBitDocument reply;
    InitReply(reply, QStringLiteral("WebApps.GetUserWebApps"), 0);
    WebSite::AddWebApps(reply.Root(), userId);
    request.Reply(reply);
}

// The user's list again to his other sessions, whose windows show the same applications.
void pushToOwnOthers(const ServerRequest &request, qint32 userId)
{
    TBitDocument list;
    InitReply(list, QStringLiteral("WebApps.GetUserWebApps"), 0);
    WebSite::AddWebApps(list.Root(), userId);
    for (const Session &own : Sessions::Instance().AllOfUser(userId)) {
        if (own.connectionId != request.connection->Id())
            request.server.Push(own.connectionId, list);
    }
}

// The texts and numbers of the add and modify requests; Read gives 0, or the refusal when one
// is out of range (a text longer than its field takes is refused, never cut).
struct Description {
    QString appname, category, introduction, appurl, postdata;
    qint32 method = 0, popup = 0, clientwebbrowser = 0, width = 0, height = 0, shortcut = 0;

    qint32 Read(const TBitDocument &doc)
    {
        const struct {
            QString *text;
            const char16_t *node;
            TTextField field;
        } texts[] = {
            {&appname, u"appname", TTextField::WebAppName},
            {&category, u"category", TTextField::WebAppCategory},
            {&introduction, u"introduction", TTextField::WebAppIntroduction},
            {&appurl, u"appurl", TTextField::WebAppAddress},
            {&postdata, u"postdata", TTextField::WebAppPostData},
        };
        for (const auto &t : texts) {
            *t.text = KeptFieldText(doc.GetString(t.node));
            if (FieldTooLong(t.field, *t.text))
                return ErrorFieldTooLong;
        }
        method = qint16(doc.GetInt32(u"method"));
        popup = qint16(doc.GetInt32(u"popup"));
        clientwebbrowser = qint16(doc.GetInt32(u"clientwebbrowser"));
        width = doc.GetInt32(u"webbrowserwidth");
        height = doc.GetInt32(u"webbrowserheight");
        shortcut = qint16(doc.GetInt32(u"shortcut"));
        const bool fits = !appname.isEmpty() && (method == 0 || method == 1)
                          && clientwebbrowser >= 0 && clientwebbrowser <= 2 && shortcut >= 0
                          && shortcut <= 2 && width >= 0 && height >= 0 && width <= 10000
                          && height <= 10000;
        return fits ? 0 : ErrorBadParameter;
    }
};

void OnAddWebApp(ServerRequest &request)
{
    const std::optional<Session> sender = SenderOf(request);
    if (!sender)
        return replyCode(request, ErrorNotSignedIn);
    Description d;
    const QByteArray image = request.document.GetBinary(u"filedata");
    if (const qint32 refusal = d.Read(request.document))
        return replyCode(request, refusal);
    if (image.size() > MaxImageBytes)
        return replyCode(request, ErrorBadParameter);
    // An application may come without an icon; one that is sent must be a picture.
    if (!image.isEmpty() && CheckIcon(image).isEmpty())
        return replyCode(request, ErrorBadParameter);
    SqlTransaction transaction(Db());
    const QString imageName = storeImage(image);
    SqlQuery next = Db().Prepare(
        "SELECT COALESCE(MAX(ordervalue), 0) + 10 FROM webapps WHERE foruserid IN (0, ?1)");
    next.Bind(1, sender->userId);
    const int order = next.Next() ? next.Int(0) : 10;
    Db().Prepare("INSERT INTO webapps(foruserid, appname, category, introduction, appimage, "
                 "appurl, method, postdata, popup, clientwebbrowser, webbrowserwidth, "
                 "webbrowserheight, shortcut, ordervalue, createtime) "
                 "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)")
        .Bind(1, sender->userId)
        .Bind(2, d.appname)
        .Bind(3, d.category)
        .Bind(4, d.introduction)
        .Bind(5, imageName)
        .Bind(6, d.appurl)
        .Bind(7, d.method)
        .Bind(8, d.postdata)
        .Bind(9, d.popup)
        .Bind(10, d.clientwebbrowser)
        .Bind(11, d.width)
        .Bind(12, d.height)
        .Bind(13, d.shortcut)
        .Bind(14, order)
        .Bind(15, NowUTC())
        .Run();
    transaction.Commit();
    sendUserWebApps(request, sender->userId);
    pushToOwnOthers(request, sender->userId);
}

// The sender's own application named by "appid"; replies with the refusal otherwise.
std::optional<qint32> ownAppOf(const ServerRequest &request, qint32 userId)
{
    const qint32 appId = request.document.GetInt32(u"appid");
    const std::optional<qint32> owner = ownerOf(appId);
    if (!owner) {
        replyCode(request, ErrorNoSuchApp);
        return std::nullopt;
    }
    if (*owner != userId) {
        replyCode(request, ErrorNoRight);
        return std::nullopt;
    }
    return appId;
}

void OnModifyWebApp(ServerRequest &request)
{
    const std::optional<Session> sender = SenderOf(request);
    if (!sender)
        return replyCode(request, ErrorNotSignedIn);
    Description d;
    if (const qint32 refusal = d.Read(request.document))
        return replyCode(request, refusal);
    const std::optional<qint32> appId = ownAppOf(request, sender->userId);
    if (!appId)
        return;
    Db().Prepare("UPDATE webapps SET appname = ?1, category = ?2, introduction = ?3, "
                 "appurl = ?4, method = ?5, postdata = ?6, popup = ?7, clientwebbrowser = ?8, "
                 "webbrowserwidth = ?9, webbrowserheight = ?10, shortcut = ?11 WHERE id = ?12")
        .Bind(1, d.appname)
        .Bind(2, d.category)
        .Bind(3, d.introduction)
        .Bind(4, d.appurl)
        .Bind(5, d.method)
        .Bind(6, d.postdata)
        .Bind(7, d.popup)
        .Bind(8, d.clientwebbrowser)
        .Bind(9, d.width)
        .Bind(10, d.height)
        .Bind(11, d.shortcut)
        .Bind(12, *appId)
        .Run();
    sendUserWebApps(request, sender->userId);
    pushToOwnOthers(request, sender->userId);
}

// "WebApps.ChangeWebAppImage": "appid", "appimage" (the client's file name) and "filedata".
// It comes over a sub-command connection with "userid" (signed in from the same address) or
// over the signed-in main connection. The user's new list goes to his main connections.
void OnChangeWebAppImage(ServerRequest &request)
{
    std::optional<qint32> userId;
    if (request.connection->Kind() == ConnectionKind::Main) {
        if (const std::optional<Session> sender = SenderOf(request))
            userId = sender->userId;
    } else {
        const qint32 claimed = request.document.GetInt32(u"userid");
        if (SignedInFromSamePeer(request, claimed))
            userId = claimed;
    }
    if (!userId)
        return replyCode(request, ErrorNotSignedIn);
    const QByteArray image = request.document.GetBinary(u"filedata");
    if (image.isEmpty() || image.size() > MaxImageBytes)
        return replyCode(request, ErrorBadParameter);
    const std::optional<qint32> appId = ownAppOf(request, *userId);
    if (!appId)
        return;
    if (CheckIcon(image).isEmpty())
        return replyCode(request, ErrorBadParameter);
    SqlTransaction transaction(Db());
    // A new name, so that clients that hold the old icon fetch the new one.
    const QString name = storeImage(image);
    Db().Prepare("UPDATE webapps SET appimage = ?1 WHERE id = ?2")
        .Bind(1, name)
        .Bind(2, *appId)
        .Run();
    transaction.Commit();
    if (request.connection->Kind() == ConnectionKind::Main) {
        sendUserWebApps(request, *userId);
        return pushToOwnOthers(request, *userId);
    }
    replyCode(request, 0);
    TBitDocument list;
    InitReply(list, QStringLiteral("WebApps.GetUserWebApps"), 0);
    WebSite::AddWebApps(list.Root(), *userId);
    for (const Session &session : Sessions::Instance().All()) {
        if (session.userId == *userId)
            request.server.Push(session.connectionId, list);
    }
}

void OnRemoveWebApp(ServerRequest &request)
{
    const std::optional<Session> sender = SenderOf(request);
    if (!sender)
        return replyCode(request, ErrorNotSignedIn);
    const std::optional<qint32> appId = ownAppOf(request, sender->userId);
    if (!appId)
        return;
    Db().Prepare("DELETE FROM webapps WHERE id = ?1").Bind(1, *appId).Run();
    sendUserWebApps(request, sender->userId);
    pushToOwnOthers(request, sender->userId);
}

// The whole text of the user's WebApps.xml, kept as it came (its passwords are enciphered
// by the client) and handed back at each sign-in.
void OnUploadWebAppSetting(ServerRequest &request)
{
    const std::optional<Session> sender = SenderOf(request);
    if (!sender)
        return replyCode(request, ErrorNotSignedIn);
    const QString xml = request.document.GetString(u"xmlfile");
    if (xml.size() > MaxSettingChars)
        return replyCode(request, ErrorBadParameter);
    Db().Prepare("INSERT OR REPLACE INTO webappsettings(userid, xmlfile) VALUES(?1, ?2)")
        .Bind(1, sender->userId)
        .Bind(2, xml)
        .Run();
    replyCode(request, 0);
}

// Icons belong to the catalogue, like faces to the directory: any connection may fetch
// one, but only a name the server keeps is ever sent.
void OnDownloadWebAppImage(ServerRequest &request)
{
    SqlQuery query = Db().Prepare("SELECT data FROM webappimages WHERE name = ?1");
    query.Bind(1, request.document.GetString(u"appimage"));
    if (!query.Next())
        return replyCode(request, ErrorNoSuchImage);
    TBitDocument reply;
    InitReply(reply, request.document.Name(), 0);
    TBitDocument::CreateNode<TBitNode_Binary>(reply.Root(), QStringLiteral("appimagedata"))
        ->SetMemory(query.Blob(0));
    request.Reply(reply);
}

// "Test.SetWebApp": "appid" (Int32); any of "ordervalue" (Int32), "appimage" (String) is
// set as given, and "imagedata" (Binary) is kept as the icon of that name; then every
// signed-in user gets his list again, as after an administrator's change.
void OnTestSetWebApp(ServerRequest &request)
{
    const TBitDocument &doc = request.document;
    const qint32 appId = doc.GetInt32(u"appid");
    if (!ownerOf(appId))
        return replyCode(request, ErrorNoSuchApp);
    if (doc.FindNode(u"ordervalue"))
        Db().Prepare("UPDATE webapps SET ordervalue = ?1 WHERE id = ?2")
            .Bind(1, doc.GetInt32(u"ordervalue"))
            .Bind(2, appId)
            .Run();
    if (doc.FindNode(u"appimage"))
        Db().Prepare("UPDATE webapps SET appimage = ?1 WHERE id = ?2")
            .Bind(1, doc.GetString(u"appimage"))
            .Bind(2, appId)
            .Run();
    if (doc.FindNode(u"imagedata"))
        Db().Prepare("INSERT OR REPLACE INTO webappimages(name, data) VALUES(?1, ?2)")
            .Bind(1, doc.GetString(u"appimage"))
            .BindBlob(2, doc.GetBinary(u"imagedata"))
            .Run();
    replyCode(request, 0);
    for (const Session &session : Sessions::Instance().All()) {
        TBitDocument list;
        InitReply(list, QStringLiteral("WebApps.GetUserWebApps"), 0);
        WebSite::AddWebApps(list.Root(), session.userId);
        request.server.Push(session.connectionId, list);
    }
}

const HandlerRegistration addWebApp("WebApps.AddWebApp", OnAddWebApp);
const HandlerRegistration modifyWebApp("WebApps.ModifyWebApp", OnModifyWebApp);
const HandlerRegistration changeWebAppImage("WebApps.ChangeWebAppImage", OnChangeWebAppImage);
const HandlerRegistration removeWebApp("WebApps.RemoveWebApp", OnRemoveWebApp);
const HandlerRegistration uploadWebAppSetting("WebApps.UploadWebAppSetting",
                                              OnUploadWebAppSetting);
const HandlerRegistration downloadWebAppImage("WebApps.DownloadWebAppImage",
                                              OnDownloadWebAppImage);
const HandlerRegistration setWebApp("Test.SetWebApp", OnTestSetWebApp, HandlerScope::TestHooks);

} // namespace

namespace WebSite {

void AddWebApps(TBitNode *ARoot, qint32 AUserId)
{
    TBitNode *list = Directory(ARoot, QStringLiteral("webapps"));
    SqlQuery query = Db().Prepare(
        "SELECT id, foruserid, appname, category, introduction, appimage, appurl, method, "
        "postdata, popup, clientwebbrowser, webbrowserwidth, webbrowserheight, shortcut, "
        "ordervalue, createtime FROM webapps WHERE foruserid IN (0, ?1) "
        "ORDER BY ordervalue, id");
    query.Bind(1, AUserId);
    while (query.Next()) {
        TBitNode *row = Directory(list, QStringLiteral("row"));
        Int32(row, QStringLiteral("appid"), query.Int(0));
        Int32(row, QStringLiteral("foruserid"), query.Int(1));
        String(row, QStringLiteral("appname"), query.Text(2));
        String(row, QStringLiteral("category"), query.Text(3));
        String(row, QStringLiteral("introduction"), query.Text(4));
        String(row, QStringLiteral("appimage"), query.Text(5));
        String(row, QStringLiteral("appurl"), query.Text(6));
        Int16(row, QStringLiteral("method"), query.Int(7));
        String(row, QStringLiteral("postdata"), query.Text(8));
        Int32(row, QStringLiteral("popup"), query.Int(9));
        Int16(row, QStringLiteral("clientwebbrowser"), query.Int(10));
        Int32(row, QStringLiteral("webbrowserwidth"), query.Int(11));
        Int32(row, QStringLiteral("webbrowserheight"), query.Int(12));
        Int16(row, QStringLiteral("shortcut"), query.Int(13));
        Int32(row, QStringLiteral("ordervalue"), query.Int(14));
        Float64(row, QStringLiteral("createtime"), query.Double(15));
    }
}

void AddUserConfig(TBitNode *AUserConfig, qint32 AUserId)
{
    SqlQuery query = Db().Prepare("SELECT xmlfile FROM webappsettings WHERE userid = ?1");
    query.Bind(1, AUserId);
    if (!query.Next())
        return;
    // The file's bytes as the client wrote them: UTF-16LE with a byte-order mark.
    const QString xml = query.Text(0);
    QByteArray bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char *>(xml.utf16()), xml.size() * 2);
    TBitDocument::CreateNode<TBitNode_Binary>(AUserConfig, QStringLiteral("WebApps.xml"))
        ->SetMemory(bytes);
}

} // namespace WebSite

} // namespace tolvaserver
