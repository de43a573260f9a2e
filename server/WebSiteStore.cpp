// The tables of the web side and the demo's catalogue of web applications with its icons,
// drawn by IconPainter.
#include "WebSite.h"

#include "IconPainter.h"
#include "Server.h"
#include "ServerState.h"
#include "Sessions.h"

#include <QJsonArray>

#include <stdexcept>

namespace tolvaserver {

namespace {

constexpr const char *schema =
    "CREATE TABLE IF NOT EXISTS webapps("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, foruserid INTEGER NOT NULL, "
    "appname TEXT NOT NULL, category TEXT NOT NULL, introduction TEXT NOT NULL, "
    "appimage TEXT NOT NULL, appurl TEXT NOT NULL, method INTEGER NOT NULL, "
    "postdata TEXT NOT NULL, popup INTEGER NOT NULL, clientwebbrowser INTEGER NOT NULL, "
    "webbrowserwidth INTEGER NOT NULL, webbrowserheight INTEGER NOT NULL, "
    "shortcut INTEGER NOT NULL, ordervalue INTEGER NOT NULL, createtime REAL NOT NULL);"
    "CREATE TABLE IF NOT EXISTS webappimages(name TEXT PRIMARY KEY, data BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS webappsettings(userid INTEGER PRIMARY KEY, "
    "xmlfile TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS receptionists(userid INTEGER PRIMARY KEY);"
    "CREATE TABLE IF NOT EXISTS webvisitors("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, visitorkey TEXT NOT NULL UNIQUE, "
    "srcurl TEXT NOT NULL, clientipaddr TEXT NOT NULL, clientlocation TEXT NOT NULL, "
    "clientos TEXT NOT NULL, webbrowser TEXT NOT NULL, remarkname TEXT NOT NULL DEFAULT '', "
    "remarktext TEXT NOT NULL DEFAULT '', flag INTEGER NOT NULL DEFAULT 0, "
    "isactive INTEGER NOT NULL, logintimes INTEGER NOT NULL, lastlogintime REAL NOT NULL, "
    "sendmsgs INTEGER NOT NULL DEFAULT 0, recvmsgs INTEGER NOT NULL DEFAULT 0, "
    "leavemsgs INTEGER NOT NULL DEFAULT 0, createtime REAL NOT NULL);"
    "CREATE TABLE IF NOT EXISTS webvisitormessages("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, visitorid INTEGER NOT NULL, "
    "senderisvisitor INTEGER NOT NULL, content TEXT NOT NULL, createtime REAL NOT NULL);"
    "CREATE INDEX IF NOT EXISTS webvisitormessages_visitor "
    "ON webvisitormessages(visitorid, id);"
    "CREATE TABLE IF NOT EXISTS webvisitorremoved(userid INTEGER NOT NULL, "
    "visitorid INTEGER NOT NULL, PRIMARY KEY(userid, visitorid));";

} // namespace

namespace WebSite {

void CreateSchema(SqlConnection &ADatabase)
{
    ADatabase.Execute(schema);
    // No page of an earlier run is known to this one: its visits have ended.
    ADatabase.Execute("UPDATE webvisitors SET isactive = 0 WHERE isactive = 1;");
}

void LoadDemo(OrgStore &AStore, const QJsonObject &ARoot)
{
    SqlConnection &db = AStore.Db();
    const double now = NowUTC();
    const QJsonArray apps = ARoot.value(QLatin1String("webapps")).toArray();
    for (qsizetype i = 0; i < apps.size(); ++i) {
        const QJsonObject app = apps[i].toObject();
        const auto text = [&](const char *key) {
            return app.value(QLatin1String(key)).toString();
        };
        const auto number = [&](const char *key) { return app.value(QLatin1String(key)).toInt(); };
        qint32 owner = 0;
        if (app.contains(QLatin1String("owner"))) {
            const std::optional<UserRecord> user = AStore.FindUserByAccount(text("owner"));
            if (!user)
                throw std::runtime_error("demo organisation: a web application of an unknown "
                                         "owner");
            owner = user->id;
        }
        const QJsonObject icon = app.value(QLatin1String("icon")).toObject();
        const QString iconName = icon.value(QLatin1String("file")).toString();
        if (!iconName.isEmpty())
            db.Prepare("INSERT OR REPLACE INTO webappimages(name, data) VALUES(?1, ?2)")
                .Bind(1, iconName)
                .BindBlob(2, DrawAppIcon(icon.value(QLatin1String("colour")).toString(), int(i)))
                .Run();
        db.Prepare("INSERT INTO webapps(foruserid, appname, category, introduction, appimage, "
                   "appurl, method, postdata, popup, clientwebbrowser, webbrowserwidth, "
                   "webbrowserheight, shortcut, ordervalue, createtime) "
                   "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)")
            .Bind(1, owner)
            .Bind(2, text("name"))
            .Bind(3, text("category"))
            .Bind(4, text("introduction"))
            .Bind(5, iconName)
            .Bind(6, text("url"))
            .Bind(7, number("method"))
            .Bind(8, text("postdata"))
            .Bind(9, number("popup"))
            .Bind(10, number("clientwebbrowser"))
            .Bind(11, number("width"))
            .Bind(12, number("height"))
            .Bind(13, number("shortcut"))
            .Bind(14, int(i + 1) * 10)
            .Bind(15, now)
            .Run();
    }
    for (const QJsonValue &login : ARoot.value(QLatin1String("receptionists")).toArray()) {
        const std::optional<UserRecord> user = AStore.FindUserByAccount(login.toString());
        if (!user)
            throw std::runtime_error("demo organisation: an unknown receptionist");
        db.Prepare("INSERT OR IGNORE INTO receptionists(userid) VALUES(?1)")
            .Bind(1, user->id)
            .Run();
    }
}

bool IsReceptionist(qint32 AUserId)
{
    SqlQuery query =
        ServerState::Store().Db().Prepare("SELECT 1 FROM receptionists WHERE userid = ?1");
    query.Bind(1, AUserId);
    return query.Next();
}

void PushToReceptionists(Server &AServer, const TBitDocument &ADocument)
{
    for (const Session &session : Sessions::Instance().All()) {
        if (IsReceptionist(session.userId))
            AServer.Push(session.connectionId, ADocument);
    }
}

} // namespace WebSite

} // namespace tolvaserver
