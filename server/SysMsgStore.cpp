#include "SysMsgStore.h"

#include "OrgStore.h"
#include "Passwords.h"

namespace tolvaserver {

namespace {

SysMsgRecord readMessage(const SqlQuery &row)
{
    SysMsgRecord message;
    message.id = row.Int64(0);
    message.title = row.Text(1);
    message.category = row.Text(2);
    message.content = row.Text(3);
    message.link = row.Text(4);
    message.attachFile = row.Text(5);
    message.needReaded = row.Int(6);
    message.needFeedback = row.Int(7);
    message.sendTime = row.Double(8);
    return message;
}

std::vector<qint32> userIds(SqlQuery &select)
{
    std::vector<qint32> ids;
    while (select.Next())
        ids.push_back(select.Int(0));
    return ids;
}

} // namespace

namespace SysMsgStore {

void CreateSchema(SqlConnection &db)
{
    db.Execute("CREATE TABLE IF NOT EXISTS sysmsgs("
               "id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, "
               "category TEXT NOT NULL, content TEXT NOT NULL, link TEXT NOT NULL, "
               "attachfile TEXT NOT NULL, needreaded INTEGER NOT NULL, "
               "needfeedback INTEGER NOT NULL, sendtime REAL NOT NULL);"
               "CREATE TABLE IF NOT EXISTS sysmsgrecipients("
               "sysmsgid INTEGER NOT NULL REFERENCES sysmsgs(id) ON DELETE CASCADE, "
               "userid INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE, "
               "delivered INTEGER NOT NULL DEFAULT 0, readed INTEGER NOT NULL DEFAULT 0, "
               "PRIMARY KEY(userid, sysmsgid));");
    db.Prepare("INSERT OR IGNORE INTO settings(name, value) VALUES('adminkey', ?1)")
        .Bind(1, QString::fromLatin1(RandomBytes(16).toHex()))
        .Run();
}

QString AdminKey(SqlConnection &db)
{
    SqlQuery select = db.Prepare("SELECT value FROM settings WHERE name = 'adminkey'");
    return select.Next() ? select.Text(0) : QString();
}

std::vector<qint32> Recipients(SqlConnection &db, SysMsgAudience audience, const QString &target)
{
    switch (audience) {
    case SysMsgAudience::User: {
        bool isNumber = false;
        const qint32 id = target.toInt(&isNumber);
        SqlQuery select = db.Prepare(
            "SELECT id FROM users WHERE loginname = ?1 COLLATE NOCASE OR id = ?2 LIMIT 1");
        select.Bind(1, target).Bind(2, isNumber ? id : -1);
        return userIds(select);
    }
    case SysMsgAudience::Department: {
        bool isNumber = false;
        const qint64 id = target.toLongLong(&isNumber);
        SqlQuery select =
            db.Prepare("WITH RECURSIVE below(id) AS (SELECT id FROM departments WHERE id = ?1 "
                       "UNION SELECT d.id FROM departments d JOIN below b ON d.parentid = b.id) "
                       "SELECT u.id FROM users u JOIN below b ON u.departid = b.id ORDER BY u.id");
        select.Bind(1, isNumber ? id : qint64(-1));
        return userIds(select);
    }
    case SysMsgAudience::Everyone: {
        SqlQuery select = db.Prepare("SELECT id FROM users ORDER BY id");
        return userIds(select);
    }
    }
    return {};
}

SysMsgRecord Add(SqlConnection &db, SysMsgRecord message, const std::vector<qint32> &recipients)
{
    message.sendTime = NowUTC();
    db.Prepare("INSERT INTO sysmsgs(title, category, content, link, attachfile, needreaded, "
               "needfeedback, sendtime) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
        .Bind(1, message.title)
        .Bind(2, message.category)
        .Bind(3, message.content)
        .Bind(4, message.link)
        .Bind(5, message.attachFile)
        .Bind(6, message.needReaded)
        .Bind(7, message.needFeedback)
        .Bind(8, message.sendTime)
        .Run();
    message.id = db.LastInsertId();
    SqlQuery insert =
        db.Prepare("INSERT OR IGNORE INTO sysmsgrecipients(sysmsgid, userid) VALUES(?1, ?2)");
    for (const qint32 userId : recipients) {
        insert.Bind(1, message.id).Bind(2, userId).Run();
        insert.Reset();
    }
    return message;
}

std::vector<SysMsgRecord> Undelivered(SqlConnection &db, qint32 userId)
{
    SqlQuery select = db.Prepare(
        "SELECT m.id, m.title, m.category, m.content, m.link, m.attachfile, m.needreaded, "
        "m.needfeedback, m.sendtime FROM sysmsgs m JOIN sysmsgrecipients r ON r.sysmsgid = m.id "
        "WHERE r.userid = ?1 AND r.delivered = 0 ORDER BY m.id");
    select.Bind(1, userId);
    std::vector<SysMsgRecord> messages;
    while (select.Next())
        messages.push_back(readMessage(select));
    return messages;
}

void MarkDelivered(SqlConnection &db, qint64 sysMsgId, qint32 userId)
{
    db.Prepare("UPDATE sysmsgrecipients SET delivered = 1 WHERE sysmsgid = ?1 AND userid = ?2")
        .Bind(1, sysMsgId)
        .Bind(2, userId)
        .Run();
}

bool MarkReaded(SqlConnection &db, qint64 sysMsgId, qint32 userId)
{
    db.Prepare("UPDATE sysmsgrecipients SET readed = 1 WHERE sysmsgid = ?1 AND userid = ?2")
        .Bind(1, sysMsgId)
        .Bind(2, userId)
        .Run();
    return db.Changes() > 0;
}

bool IsReaded(SqlConnection &db, qint64 sysMsgId, qint32 userId)
{
    SqlQuery select =
        db.Prepare("SELECT readed FROM sysmsgrecipients WHERE sysmsgid = ?1 AND userid = ?2");
    select.Bind(1, sysMsgId).Bind(2, userId);
    return select.Next() && select.Int(0) == 1;
}

} // namespace SysMsgStore

} // namespace tolvaserver
