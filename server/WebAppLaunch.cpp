// Launching web applications: a signed-in user asks for a short-lived launch token that the
// client puts where an application's address wants the sign-in password, so the password
// never travels in an address. The HTTP service's demo sites check it: the echo page
// ("/webapps/echo/...", and the demo sites "/portal", "/attendance", "/expense") answers what it
// was sent, with the method, the parameters and the user a valid token names, and the relay page
// ("/webapps/jspost.html") posts the data of a POST application to its address from the user's
// browser.
#include "HttpService.h"
#include "ServerState.h"
#include "Sessions.h"
#include "core/Nodes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include "platform/HttpEndpoint.h"

#include <chrono>
#include <map>
#include <mutex>

namespace tolvaserver {

using namespace Nodes;

namespace {

constexpr qint32 ErrorNoSuchApp = 4;
constexpr auto TokenLifetime = std::chrono::minutes(2);

struct LaunchToken {
    qint32 userId = 0;
    qint32 appId = 0;
    std::chrono::steady_clock::time_point expires;
};

std::mutex tokenLock;
std::map<QString, LaunchToken> tokens;

// A random 128-bit token in hexadecimal; the expired ones are dropped as new ones come.
QString NewToken(qint32 userId, qint32 appId)
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString token;
    for (quint32 word : words)
        token += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0'));
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard guard(tokenLock);
    for (auto it = tokens.begin(); it != tokens.end();)
        it = it->second.expires < now ? tokens.erase(it) : std::next(it);
    tokens[token] = {userId, appId, now + TokenLifetime};
    return token;
}

// The user a live token names.
std::optional<qint32> TokenUser(const QString &token)
{
    std::lock_guard guard(tokenLock);
    const auto it = tokens.find(token);
    if (it == tokens.end() || it->second.expires < std::chrono::steady_clock::now())
        return std::nullopt;
    return it->second.userId;
}

// The application is the organisation's or the user's own.
bool CanLaunch(qint32 appId, qint32 userId)
{
    SqlQuery query = ServerState::Store().Db().Prepare(
        "SELECT 1 FROM webapps WHERE id = ?1 AND foruserid IN (0, ?2)");
    query.Bind(1, appId);
    query.Bind(2, userId);
    return query.Next();
}

void OnGetLaunchToken(ServerRequest &request)
{
    TBitDocument reply;
    const std::optional<Session> sender = SenderOf(request);
    const qint32 appId = request.document.GetInt32(u"appid");
    if (!sender) {
        InitReply(reply, request.document.Name(), ErrorNotSignedIn);
    } else if (!CanLaunch(appId, sender->userId)) {
        InitReply(reply, request.document.Name(), ErrorNoSuchApp);
    } else {
        InitReply(reply, request.document.Name(), 0);
        String(reply.Root(), QStringLiteral("token"), NewToken(sender->userId, appId));
    }
    Int32(reply.Root(), QStringLiteral("appid"), appId);
    request.Reply(reply);
}

const HandlerRegistration getLaunchToken("WebApps.GetLaunchToken", OnGetLaunchToken);

QJsonObject ParamsOf(const QList<QPair<QString, QString>> &params)
{
    QJsonObject object;
    for (const auto &[name, value] : params)
        object.insert(name, value);
    return object;
}

// What the demo site was sent, as JSON; a parameter whose value is a live token names its
// user under "tokenuser".
void Echo(const THttpRequest &request, THttpResponse &response)
{
    QJsonObject echo;
    echo.insert(QStringLiteral("method"), QString::fromLatin1(request.Method));
    echo.insert(QStringLiteral("path"), request.Path);
    echo.insert(QStringLiteral("query"), ParamsOf(request.Params));
    // A form's body, as browsers encode it: "+" for a blank.
    QJsonObject form;
    if (request.Method == "POST") {
        QString body = QString::fromUtf8(request.Body);
        body.replace(u'+', u' ');
        for (const auto &[name, value] : QUrlQuery(body).queryItems(QUrl::FullyDecoded))
            form.insert(name, value);
    }
    echo.insert(QStringLiteral("form"), form);
    QStringList values;
    for (const auto &[name, value] : request.Params)
        values << value;
    for (const QJsonValue &value : form)
        values << value.toString();
    for (const QString &value : values)
        if (const std::optional<qint32> user = TokenUser(value))
            if (const std::optional<UserRecord> record = ServerState::Store().FindUser(*user))
                echo.insert(QStringLiteral("tokenuser"), record->loginName);
    const QString json = QString::fromUtf8(QJsonDocument(echo).toJson(QJsonDocument::Compact));
    // A page whose text is the JSON, so that a browser shows it and a test reads it.
    const QString html = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                                        "<title>echo</title></head><body><pre id=\"echo\">")
                         + json.toHtmlEscaped() + QStringLiteral("</pre></body></html>\n");
    response.SetContent(html.toUtf8(), "text/html; charset=utf-8");
}

// A form that posts the query's pairs (all but "_src") to the address "_src" names, sent as
// soon as the page is loaded. Only web addresses are posted to.
void Relay(const THttpRequest &request, THttpResponse &response)
{
    const QString target = request.Param(QStringLiteral("_src"));
    const QUrl url(target, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https")) {
        response.Status = 400;
        response.SetContent("not a web address", "text/plain");
        return;
    }
    QString fields;
    for (const auto &[name, value] : request.Params) {
        if (name == u"_src")
            continue;
        fields += QStringLiteral("<input type=\"hidden\" name=\"%1\" value=\"%2\">\n")
                      .arg(name.toHtmlEscaped(), value.toHtmlEscaped());
    }
    const QString html =
        QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>jspost"
                       "</title></head>\n<body onload=\"document.forms[0].submit()\">\n"
                       "<form method=\"post\" action=\"%1\">\n%2</form></body></html>\n")
            .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), fields);
    response.SetContent(html.toUtf8(), "text/html; charset=utf-8");
}

void addRoutes(THttpEndpoint &http, Server &)
{
    // The demo organisation's sites are echo pages too.
    for (const char *path : {"/webapps/echo(/.*)?", "/(portal|attendance|expense)(/.*)?"}) {
        http.Route("GET", QString::fromLatin1(path), Echo);
        http.Route("POST", QString::fromLatin1(path), Echo);
    }
    http.Route("GET", QStringLiteral("/webapps/jspost\\.html"), Relay);
}

const HttpRouteRegistration launchRoutes(addRoutes);

} // namespace

} // namespace tolvaserver
