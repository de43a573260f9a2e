// The message tables of the local history: one-to-one, group, room and SMS conversations,
// and the machinery they share.
#include "messaging/Database.h"

#include "messaging/DatabaseShared.h"

#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>

using namespace DatabaseShared;

// ---- Row reading --------------------------------------------------------------------------

namespace {

const char *const kMessageColumns =
    "MSGID, MSGTYPE, MSGLEVEL, CONTENT, FONT, SENDER_USERID, SENDER_NICKNAME, "
    "SENDER_ACTUALNAME, RECEIVER_USERID, RECEIVER_NICKNAME, RECEIVER_ACTUALNAME, SENDTIME, "
    "SENDSTATE, OTHERDEVICE";
const char *const kGroupColumns = "MSGID, GROUPID, MSGLEVEL, CONTENT, FONT, SENDER_USERID, "
                                  "SENDER_NICKNAME, SENDER_ACTUALNAME, SENDTIME, SENDSTATE";
const char *const kRoomColumns = "MSGID, ROOMID, MSGLEVEL, CONTENT, FONT, SENDER_USERID, "
                                 "SENDER_NICKNAME, SENDER_ACTUALNAME, SENDTIME, SENDSTATE";

TSendState ReadSendState(const SqlQuery &q, int column)
{
    const int state = q.IsNull(column) ? 0 : q.Int(column);
    return state == ssAwaiting || state == ssUnsent || state == ssUploadFailed ? TSendState(state)
                                                                                : ssSettled;
}
const char *const kSMSColumns = "MSGID, ITEMID, FLAG, SENDER, MOBILE, CONTENT, SENDTIME";

} // namespace

namespace DatabaseShared {

// Fills every field but Content, which the caller deciphers.
void ReadRow(const SqlQuery &q, TDB_Message &row)
{
    row.MsgId = q.Text(0);
    row.MsgType = TMsgType(q.Int(1));
    row.MsgLevel = TMsgLevel(q.Int(2));
    row.Font = q.Text(4);
    row.Sender_UserId = q.Int(5);
    row.Sender_NickName = q.Text(6);
    row.Sender_ActualName = q.Text(7);
    row.Receiver_UserId = q.Int(8);
    row.Receiver_NickName = q.Text(9);
    row.Receiver_ActualName = q.Text(10);
    row.Sendtime = StdStrToDateTime(q.Text(11));
    row.SendState = ReadSendState(q, 12);
    row.FromOtherDevice = !q.IsNull(13) && q.Int(13) != 0;
}

template <typename Row> void ReadGroupOrRoomRow(const SqlQuery &q, Row &row, int &id)
{
    row.MsgId = q.Text(0);
    id = q.Int(1);
    row.MsgLevel = TMsgLevel(q.Int(2));
    row.Font = q.Text(4);
    row.Sender_UserId = q.Int(5);
    row.Sender_NickName = q.Text(6);
    row.Sender_ActualName = q.Text(7);
    row.SendTime = StdStrToDateTime(q.Text(8));
    row.SendState = ReadSendState(q, 9);
}

void ReadRow(const SqlQuery &q, TDB_GroupMessage &row)
{
    ReadGroupOrRoomRow(q, row, row.GroupId);
}
void ReadRow(const SqlQuery &q, TDB_RoomMessage &row)
{
    ReadGroupOrRoomRow(q, row, row.RoomId);
}

void ReadRow(const SqlQuery &q, TDB_SMSChatMsg &row)
{
    row.MsgId = q.Text(0);
    row.ItemId = q.Int(1);
    row.Flag = qint16(q.Int(2));
    row.Sender = q.Text(3);
    row.Mobile = q.Text(4);
    row.SendTime = StdStrToDateTime(q.Text(6));
}

} // namespace DatabaseShared

namespace {

const char *const kPairCondition = "min(SENDER_USERID, RECEIVER_USERID) = ?1 AND "
                                   "max(SENDER_USERID, RECEIVER_USERID) = ?2";

} // namespace

namespace DatabaseShared {

const TDatabaseManager::TGroupTable &MessagesTable()
{
    static const TDatabaseManager::TGroupTable table{TDatabaseManager::dbMessages,
                                                     "MESSAGES",
                                                     kMessageColumns,
                                                     3,
                                                     kPairCondition,
                                                     nullptr,
                                                     "",
                                                     "SEQ"};
    return table;
}

const TDatabaseManager::TGroupTable &GroupTable()
{
    static const TDatabaseManager::TGroupTable table{TDatabaseManager::dbGroupMessages,
                                                     "GROUPMESSAGES",
                                                     kGroupColumns,
                                                     3,
                                                     "GROUPID = ?1",
                                                     "GROUPID",
                                                     "1",
                                                     "SEQ"};
    return table;
}

const TDatabaseManager::TGroupTable &RoomTable()
{
    static const TDatabaseManager::TGroupTable table{TDatabaseManager::dbRoomMessages,
                                                     "ROOMMESSAGES",
                                                     kRoomColumns,
                                                     3,
                                                     "ROOMID = ?1",
                                                     "ROOMID",
                                                     "2",
                                                     "SEQ"};
    return table;
}

const TDatabaseManager::TGroupTable &SMSTable()
{
    static const TDatabaseManager::TGroupTable table{TDatabaseManager::dbSMSChatMsgs,
                                                     "SMSCHATMSGS",
                                                     kSMSColumns,
                                                     5,
                                                     "ITEMID = ?1",
                                                     "ITEMID",
                                                     "",
                                                     "SENDTIME"};
    return table;
}

} // namespace DatabaseShared

// ---- Shared machinery of the message tables ------------------------------------------------

namespace {

// "Either case": the stored id equals the given one in all upper or in all lower case.
void BindEitherCase(SqlQuery &q, const QString &msgid)
{
    q.Add(msgid.toUpper()).Add(msgid.toLower());
}

} // namespace

bool TDatabaseManager::VerifyId(const TGroupTable &table, const char *method, const QString &msgid)
{
    return Guard(table.File, method, true, [&](SqlConnection &c) {
        SqlQuery q(c, QStringLiteral("SELECT 1 FROM %1 WHERE MSGID = ?1").arg(table.Table));
        q.Bind(1, msgid);
        return !q.Next();
    });
}

int TDatabaseManager::LastSid(const TGroupTable &table, const char *method, int id)
{
    // The messages cleared from a conversation count as held: clearing never lowers where
    // the synchronisation starts.
    return Guard(table.File, method, 0, [&](SqlConnection &c) {
        QString sql = QStringLiteral("SELECT max(SID) AS SID FROM %1").arg(table.Table);
        if (!table.OneToOne())
            sql += QStringLiteral(" WHERE %1").arg(table.Condition);
        sql += QStringLiteral(" UNION ALL SELECT max(SID) FROM CLEARED");
        if (!table.OneToOne())
            sql += QStringLiteral(" WHERE ID = ?1");
        SqlQuery q(c, QStringLiteral("SELECT max(SID) FROM (%1)").arg(sql));
        if (!table.OneToOne())
            table.BindConversation(q, id, id);
        return q.Next() && !q.IsNull(0) ? q.Int(0) : 0;
    });
}

template <typename Row>
void TDatabaseManager::PageRows(const TGroupTable &table, const char *method, int id1, int id2,
                                int pagesize, int pageindex, QList<Row> &rows, int &maxpageindex)
{
    Guard(table.File, method, [&](SqlConnection &c) {
        CheckPageSize(pagesize);
        qint64 count = 0;
        {
            SqlQuery q(c, QStringLiteral("SELECT count(*) FROM %1 WHERE %2")
                              .arg(table.Table, table.Condition));
            table.BindConversation(q, id1, id2);
            q.Next();
            count = q.Int64(0);
        }
        maxpageindex = std::max<int>(1, int((count + pagesize - 1) / pagesize));
        if (pageindex <= 0)
            pageindex = maxpageindex;
        SqlQuery q(c, QStringLiteral("SELECT %1 FROM %2 WHERE %3%4 LIMIT ? OFFSET ?")
                          .arg(table.Columns, table.Table, table.Condition, table.Ascending()));
        table.BindConversation(q, id1, id2);
        q.Add(qint64(pagesize)).Add(qint64(pagesize) * (pageindex - 1));
        while (q.Next()) {
            Row row;
            ReadRow(q, row);
            row.Content = DecryptContent(q.Text(table.ContentColumn));
            rows.append(row);
        }
    });
}

// The ids to leave out, one bound parameter each; a list longer than SQLite takes in one
// statement goes through a temporary table instead.
static QString ExclusionClause(SqlConnection &c, const QStringList &ids, int boundSoFar)
{
    if (ids.isEmpty())
        return QString();
    if (ids.size() + boundSoFar + 2 <= c.VariableLimit()) {
        QStringList marks;
        for (qsizetype i = 0; i < ids.size(); ++i)
            marks << QStringLiteral("?");
        return QStringLiteral(" AND MSGID NOT IN (%1)").arg(marks.join(u','));
    }
    c.Execute(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS EXCLUDED_MSGIDS "
                             "(MSGID TEXT PRIMARY KEY)"));
    c.Execute(QStringLiteral("DELETE FROM temp.EXCLUDED_MSGIDS"));
    for (const QString &id : ids) {
        SqlQuery insert(c, QStringLiteral("INSERT OR IGNORE INTO temp.EXCLUDED_MSGIDS (MSGID) "
                                          "VALUES (?1)"));
        insert.Bind(1, id).Run();
    }
    return QStringLiteral(" AND MSGID NOT IN (SELECT MSGID FROM temp.EXCLUDED_MSGIDS)");
}

template <typename Row>
void TDatabaseManager::NewestRows(const TGroupTable &table, const char *method, int id1, int id2,
                                  QList<Row> &rows, const QStringList &unread, int nextPage,
                                  int pagesize, const QString &beforeMsgId)
{
    Guard(table.File, method, [&](SqlConnection &c) {
        CheckPageSize(pagesize);
        // A page before a message starts right after it in the order below, whatever arrived
        // since; without such a message the page counts from the newest.
        // The place as text: compared with the order column, it takes that column's kind.
        QString keyPlace;
        qint64 keyRowid = 0;
        if (!beforeMsgId.isEmpty()) {
            SqlQuery key(c, QStringLiteral("SELECT %1, rowid FROM %2 WHERE MSGID IN (?, ?) "
                                           "LIMIT 1")
                                .arg(table.Order, table.Table));
            BindEitherCase(key, beforeMsgId);
            if (!key.Next())
                return;
            keyPlace = key.Text(0);
            keyRowid = key.Int64(1);
        }
        const bool keyed = !beforeMsgId.isEmpty();
        QStringList ids = unread;
        ids.removeDuplicates();
        const int boundBefore = (table.OneToOne() ? 2 : 1) + (keyed ? 3 : 0);
        const QString exclusion = ExclusionClause(c, ids, boundBefore);
        const QString before = keyed ? table.Before() : QString();
        // The first load of a conversation shows 10 messages; later pages follow those.
        const qint64 offset = keyed || nextPage <= 0 ? 0 : qint64(nextPage - 1) * pagesize + 10;
        SqlQuery q(c, QStringLiteral("SELECT %1 FROM %2 WHERE %3%4%5%6 LIMIT ? OFFSET ?")
                          .arg(table.Columns, table.Table, table.Condition, before, exclusion,
                               table.Descending()));
        table.BindConversation(q, id1, id2);
        if (keyed)
            q.Add(keyPlace).Add(keyPlace).Add(keyRowid);
        if (exclusion.contains(u'?')) {
            for (const QString &id : ids)
                q.Add(id);
        }
        q.Add(qint64(pagesize)).Add(offset);
        while (q.Next()) {
            Row row;
            ReadRow(q, row);
            row.Content = DecryptContent(q.Text(table.ContentColumn));
            rows.append(row);
        }
    });
}

int TDatabaseManager::MessagePage(const TGroupTable &table, const char *method,
                                  const QString &msgid, int pageSize)
{
    return Guard(table.File, method, 0, [&](SqlConnection &c) {
        CheckPageSize(pageSize);
        const QString conversationColumns = table.OneToOne()
                                                ? QStringLiteral("SENDER_USERID, RECEIVER_USERID")
                                                : QString::fromLatin1(table.IdColumn);
        qint64 rowid = 0;
        QString place;
        int id1 = 0, id2 = 0;
        {
            SqlQuery q(c, QStringLiteral("SELECT rowid, %1, %2 FROM %3 "
                                         "WHERE MSGID IN (?, ?) LIMIT 1")
                              .arg(table.Order, conversationColumns, table.Table));
            BindEitherCase(q, msgid);
            if (!q.Next())
                return 0;
            rowid = q.Int64(0);
            place = q.Text(1);
            id1 = q.Int(2);
            id2 = table.OneToOne() ? q.Int(3) : id1;
        }
        qint64 count = 0;
        {
            SqlQuery q(c, QStringLiteral("SELECT count(*) FROM %1 WHERE %2")
                              .arg(table.Table, table.Condition));
            table.BindConversation(q, id1, id2);
            q.Next();
            count = q.Int64(0);
        }
        // The message's place in the ascending order that the pages show.
        SqlQuery q(c, QStringLiteral("SELECT count(*) FROM %1 WHERE %2%3")
                          .arg(table.Table, table.Condition, table.Before()));
        table.BindConversation(q, id1, id2);
        q.Add(place).Add(place).Add(rowid + 1);
        q.Next();
        const qint64 rowNum = q.Int64(0);
        if (rowNum < 1 || rowNum > count)
            return 0;
        return int((rowNum + pageSize - 1) / pageSize);
    });
}

bool TDatabaseManager::CancelUpload(const TGroupTable &table, const char *method,
                                    const QString &msgid, const QString &code, int id1, int id2)
{
    return Guard(table.File, method, false, [&](SqlConnection &c) {
        if (code.isEmpty())
            return true;
        // Read and rewrite in one transaction, so no other change slips in between.
        SqlTransaction transaction(c);
        QString targetId;
        QString content;
        bool found = false;
        {
            SqlQuery q(c,
                       QStringLiteral("SELECT CONTENT FROM %1 WHERE MSGID = ?1").arg(table.Table));
            q.Bind(1, msgid);
            if (q.Next()) {
                found = true;
                targetId = msgid;
                content = DecryptContent(q.Text(0));
            }
        }
        if (!found) {
            // The newest message of the conversation that carries the code.
            SqlQuery q(c, QStringLiteral("SELECT MSGID, CONTENT FROM %1 WHERE %2%3")
                              .arg(table.Table, table.Condition, table.Descending()));
            table.BindConversation(q, id1, id2);
            while (!found && q.Next()) {
                const QString candidate = DecryptContent(q.Text(1));
                if (candidate.contains(code)) {
                    found = true;
                    targetId = q.Text(0);
                    content = candidate;
                }
            }
        }
        if (!found)
            return true;
        QString cancelled = code;
        cancelled.replace(QStringLiteral("Msg_File"), QStringLiteral("Msg_CancelFile"),
                          Qt::CaseInsensitive);
        content.replace(code, cancelled, Qt::CaseInsensitive);
        SqlQuery update(
            c, QStringLiteral("UPDATE %1 SET CONTENT = ?1 WHERE MSGID = ?2").arg(table.Table));
        update.Bind(1, EncryptContent(content)).Bind(2, targetId).Run();
        transaction.Commit();
        return true;
    });
}

QString TDatabaseManager::ShareFileCode(const TGroupTable &table, const char *method, int id,
                                        const QString &sid)
{
    return Guard(table.File, method, QString(), [&](SqlConnection &c) {
        const QString key =
            QStringLiteral("%1|%2|%3|").arg(QString::fromLatin1(table.ShareKind)).arg(id).arg(sid);
        const QString closing = QStringLiteral("[/Msg_ShareFile]");
        SqlQuery q(c, QStringLiteral("SELECT CONTENT FROM %1 WHERE %2%3")
                          .arg(table.Table, table.Condition, table.Descending()));
        table.BindConversation(q, id, id);
        while (q.Next()) {
            const QString content = DecryptContent(q.Text(0));
            const qsizetype at = content.indexOf(key);
            if (at < 0)
                continue;
            const qsizetype start = at + key.size();
            const qsizetype end = content.indexOf(closing, start);
            const QString rest = content.mid(start, end < 0 ? -1 : end - start);
            return QStringLiteral("[Msg_ShareFile]") + key + rest + closing;
        }
        return QString();
    });
}

bool TDatabaseManager::SaveLocalFile(const TGroupTable &table, const char *method,
                                     const char *column, const QString &msgid,
                                     const QString &value)
{
    return Guard(table.File, method, false, [&](SqlConnection &c) {
        SqlQuery q(
            c,
            QStringLiteral("UPDATE %1 SET %2 = ? WHERE MSGID IN (?, ?)").arg(table.Table, column));
        q.Add(value);
        BindEitherCase(q, msgid);
        q.Run();
        return true;
    });
}

QString TDatabaseManager::LocalFile(const TGroupTable &table, const char *method,
                                    const char *column, const QString &msgid)
{
    return Guard(table.File, method, QString(), [&](SqlConnection &c) {
        SqlQuery q(c, QStringLiteral("SELECT %1 FROM %2 WHERE MSGID IN (?, ?) LIMIT 1")
                          .arg(column, table.Table));
        BindEitherCase(q, msgid);
        return q.Next() ? q.Text(0) : QString();
    });
}

bool TDatabaseManager::ClearConversation(const TGroupTable &table, const char *method, int id1,
                                         int id2)
{
    return Guard(table.File, method, false, [&](SqlConnection &c) {
        // What the person cleared stays cleared: the ids are kept, so that the server's
        // handing them out again (the next synchronisation) adds none of them back.
        SqlTransaction transaction(c);
        SqlQuery keep(c, QStringLiteral("INSERT OR IGNORE INTO CLEARED (MSGID, ID, SID) "
                                        "SELECT MSGID, %1, SID FROM %2 WHERE %3")
                             .arg(table.OneToOne() ? QStringLiteral("0") : QStringLiteral("?1"),
                                  table.Table, table.Condition));
        table.BindConversation(keep, id1, id2);
        keep.Run();
        // Nothing cleared stays unread in the message box at the next start.
        SqlQuery unread(c, QStringLiteral("DELETE FROM UNREAD WHERE MSGID IN (SELECT MSGID FROM "
                                          "%1 WHERE %2)")
                               .arg(table.Table, table.Condition));
        table.BindConversation(unread, id1, id2);
        unread.Run();
        SqlQuery q(c, QStringLiteral("DELETE FROM %1 WHERE %2").arg(table.Table, table.Condition));
        table.BindConversation(q, id1, id2);
        q.Run();
        transaction.Commit();
        return true;
    });
}

// A new row's place in its conversation's order (Database.h): its sequence id, or without one
// the place of the newest row the conversation holds, so that it follows that row.
static qint64 PlaceOfNewRow(SqlConnection &c, const TDatabaseManager::TGroupTable &table, int id1,
                            int id2, int sid)
{
    if (sid > 0)
        return sid;
    SqlQuery q(
        c, QStringLiteral("SELECT max(SEQ) FROM %1 WHERE %2").arg(table.Table, table.Condition));
    table.BindConversation(q, id1, id2);
    return q.Next() && !q.IsNull(0) ? q.Int64(0) : 0;
}

bool TDatabaseManager::AddGroupOrRoomMessage(const TGroupTable &table, const char *method,
                                             const QString &msgid, int id, TMsgLevel msglevel,
                                             const QString &content, const QString &font,
                                             int sender_userid, const QString &sender_nickname,
                                             const QString &sender_actualname, int lastmsgid,
                                             const QString &localFileName, TSendState sendstate,
                                             TDateTime datedAt)
{
    return Guard(table.File, method, false, [&](SqlConnection &c) {
        const qint64 place = PlaceOfNewRow(c, table, id, id, lastmsgid);
        SqlQuery q(c, QStringLiteral("INSERT INTO %1 (MSGID, %2, MSGLEVEL, CONTENT, FONT, "
                                     "SENDER_USERID, SENDER_NICKNAME, SENDER_ACTUALNAME, "
                                     "SENDTIME, SID, LOCALFILENAME, SENDSTATE, SEQ) "
                                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                          .arg(table.Table, table.IdColumn));
        q.Add(msgid).Add(id).Add(int(msglevel)).Add(EncryptContent(content)).Add(font);
        q.Add(sender_userid).Add(sender_nickname).Add(sender_actualname).Add(DateText(datedAt));
        q.Add(lastmsgid).Add(localFileName);
        if (sendstate == ssSettled)
            q.BindNull(12);
        else
            q.Bind(12, int(sendstate));
        q.Bind(13, place);
        q.Run();
        return true;
    });
}

namespace {

const TDatabaseManager::TGroupTable &TableOfKind(TSuperObjectClass kind)
{
    return kind == socGroupChat  ? GroupTable()
           : kind == socRoomChat ? RoomTable()
                                 : MessagesTable();
}

} // namespace

bool TDatabaseManager::AddSentTeamMessage(TSuperObjectClass kind, const QString &msgid, int id,
                                          TMsgLevel msglevel, const QString &content,
                                          const QString &font, int sender_userid,
                                          TSendState sendstate)
{
    return AddGroupOrRoomMessage(TableOfKind(kind), "AddSentTeamMessage", msgid, id, msglevel,
                                 content, font, sender_userid, QString(), QString(), 0, QString(),
                                 sendstate);
}

bool TDatabaseManager::AddReceivedTeamMessage(TSuperObjectClass kind, const QString &msgid, int id,
                                              TMsgLevel msglevel, const QString &content,
                                              const QString &font, int sender_userid,
                                              const QString &sender_nickname,
                                              const QString &sender_actualname, TDateTime sendtime,
                                              int lastmsgid)
{
    return AddGroupOrRoomMessage(TableOfKind(kind), "AddReceivedTeamMessage", msgid, id, msglevel,
                                 content, font, sender_userid, sender_nickname, sender_actualname,
                                 lastmsgid, QString(), ssSettled, sendtime);
}

QHash<QString, TMessagePlace> TDatabaseManager::MessagePlaces(TSuperObjectClass kind,
                                                              const QStringList &msgids)
{
    const TGroupTable &table = TableOfKind(kind);
    return Guard(
        table.File, "MessagePlaces", QHash<QString, TMessagePlace>(), [&](SqlConnection &c) {
            QHash<QString, TMessagePlace> places;
            // One bound parameter per id, as many ids a statement as SQLite takes.
            const qsizetype chunk = std::max(1, c.VariableLimit() - 1);
            for (qsizetype from = 0; from < msgids.size(); from += chunk) {
                const QStringList ids = msgids.mid(from, chunk);
                QStringList marks;
                for (qsizetype i = 0; i < ids.size(); ++i)
                    marks << QStringLiteral("?");
                SqlQuery q(c, QStringLiteral("SELECT MSGID, %1, rowid FROM %2 WHERE "
                                             "MSGID IN (%3)")
                                  .arg(table.Order, table.Table, marks.join(u',')));
                for (const QString &id : ids)
                    q.Add(id);
                while (q.Next())
                    places.insert(q.Text(0).toLower(), {q.IsNull(1) ? 0 : q.Int64(1), q.Int64(2)});
            }
            return places;
        });
}

bool TDatabaseManager::ClearedMessage(TSuperObjectClass kind, const QString &msgid)
{
    return Guard(TableOfKind(kind).File, "ClearedMessage", false, [&](SqlConnection &c) {
        SqlQuery q(c, QStringLiteral("SELECT 1 FROM CLEARED WHERE MSGID = ?1"));
        q.Bind(1, msgid);
        return q.Next();
    });
}

bool TDatabaseManager::SetSendState(TSuperObjectClass kind, const QString &msgid,
                                    TSendState sendstate)
{
    const TGroupTable &table = TableOfKind(kind);
    return Guard(table.File, "SetSendState", false, [&](SqlConnection &c) {
        // Settled is written as empty, as rows of older files and received rows are.
        SqlQuery q(c, QStringLiteral("UPDATE %1 SET SENDSTATE = ?2 WHERE MSGID = ?1 AND "
                                     "ifnull(SENDSTATE, 0) <> ifnull(?2, 0)")
                          .arg(table.Table));
        q.Bind(1, msgid);
        if (sendstate == ssSettled)
            q.BindNull(2);
        else
            q.Bind(2, int(sendstate));
        q.Run();
        return true;
    });
}

TSendState TDatabaseManager::GetSendState(TSuperObjectClass kind, const QString &msgid)
{
    const TGroupTable &table = TableOfKind(kind);
    return Guard(table.File, "GetSendState", ssSettled, [&](SqlConnection &c) {
        SqlQuery q(c,
                   QStringLiteral("SELECT SENDSTATE FROM %1 WHERE MSGID = ?1").arg(table.Table));
        q.Bind(1, msgid);
        return q.Next() ? ReadSendState(q, 0) : ssSettled;
    });
}

// Every row the query finds, its content decrypted.
template <typename Row, typename Decrypt>
static QList<Row> ReadDecrypted(SqlQuery &q, const TDatabaseManager::TGroupTable &table,
                                Decrypt decrypt)
{
    QList<Row> rows;
    while (q.Next()) {
        Row row;
        ReadRow(q, row);
        row.Content = decrypt(q.Text(table.ContentColumn));
        rows.append(row);
    }
    return rows;
}

template <typename Row, typename Decrypt>
static QList<Row> ReadAwaiting(SqlConnection &c, const TDatabaseManager::TGroupTable &table,
                               int sender_userid, Decrypt decrypt)
{
    SqlQuery q(c, QStringLiteral("SELECT %1 FROM %2 WHERE SENDSTATE = 1 AND SENDER_USERID = ?1 "
                                 "ORDER BY rowid")
                      .arg(table.Columns, table.Table));
    q.Bind(1, sender_userid);
    return ReadDecrypted<Row>(q, table, decrypt);
}

QList<TDB_Message> TDatabaseManager::AwaitingMessages(int sender_userid)
{
    return Guard(dbMessages, "AwaitingMessages", QList<TDB_Message>(), [&](SqlConnection &c) {
        return ReadAwaiting<TDB_Message>(
            c, MessagesTable(), sender_userid,
            [this](const QString &stored) { return DecryptContent(stored); });
    });
}

QList<TDB_GroupMessage> TDatabaseManager::AwaitingTeamMessages(TSuperObjectClass kind,
                                                               int sender_userid)
{
    const TGroupTable &table = TableOfKind(kind);
    return Guard(table.File, "AwaitingTeamMessages", QList<TDB_GroupMessage>(),
                 [&](SqlConnection &c) {
                     return ReadAwaiting<TDB_GroupMessage>(
                         c, table, sender_userid,
                         [this](const QString &stored) { return DecryptContent(stored); });
                 });
}

TDateTime TDatabaseManager::NewestMessageTime(TSuperObjectClass kind, int id1, int id2)
{
    const TGroupTable &table = TableOfKind(kind);
    return Guard(table.File, "NewestMessageTime", TDateTime(0), [&](SqlConnection &c) {
        SqlQuery q(c, QStringLiteral("SELECT SENDTIME FROM %1 WHERE %2%3 LIMIT 1")
                          .arg(table.Table, table.Condition, table.Descending()));
        table.BindConversation(q, id1, id2);
        return q.Next() ? StdStrToDateTime(q.Text(0)) : TDateTime(0);
    });
}

bool TDatabaseManager::KeepUnread(TSuperObjectClass kind, const QString &msgid, int id, int sender)
{
    return Guard(TableOfKind(kind).File, "KeepUnread", false, [&](SqlConnection &c) {
        SqlQuery q(c, QStringLiteral("INSERT OR REPLACE INTO UNREAD (MSGID, ID, SENDER) "
                                     "VALUES (?1, ?2, ?3)"));
        q.Bind(1, msgid);
        q.Bind(2, id);
        q.Bind(3, sender);
        q.Run();
        return true;
    });
}

bool TDatabaseManager::ForgetUnread(TSuperObjectClass kind, std::optional<int> id)
{
    return Guard(TableOfKind(kind).File, "ForgetUnread", false, [&](SqlConnection &c) {
        SqlQuery q(c, id ? QStringLiteral("DELETE FROM UNREAD WHERE ID = ?1")
                         : QStringLiteral("DELETE FROM UNREAD"));
        if (id)
            q.Bind(1, *id);
        q.Run();
        return true;
    });
}

template <typename Row, typename Decrypt>
static QList<Row> ReadUnread(SqlConnection &c, const TDatabaseManager::TGroupTable &table,
                             Decrypt decrypt)
{
    SqlQuery q(c, QStringLiteral("SELECT %1 FROM %2 WHERE MSGID IN (SELECT MSGID FROM UNREAD)%3")
                      .arg(table.Columns, table.Table, table.Ascending()));
    return ReadDecrypted<Row>(q, table, decrypt);
}

QList<TDB_Message> TDatabaseManager::UnreadMessages()
{
    return Guard(dbMessages, "UnreadMessages", QList<TDB_Message>(), [&](SqlConnection &c) {
        return ReadUnread<TDB_Message>(
            c, MessagesTable(), [this](const QString &stored) { return DecryptContent(stored); });
    });
}

QList<TDB_GroupMessage> TDatabaseManager::UnreadTeamMessages(TSuperObjectClass kind)
{
    const TGroupTable &table = TableOfKind(kind);
    return Guard(table.File, "UnreadTeamMessages", QList<TDB_GroupMessage>(),
                 [&](SqlConnection &c) {
                     return ReadUnread<TDB_GroupMessage>(c, table, [this](const QString &stored) {
                         return DecryptContent(stored);
                     });
                 });
}

int TDatabaseManager::CountUnread(TSuperObjectClass kind, int id, int AExceptSender)
{
    return Guard(TableOfKind(kind).File, "CountUnread", 0, [&](SqlConnection &c) {
        // A count per message of a long catch-up: it reads the index alone.
        SqlQuery q(c,
                   QStringLiteral("SELECT count(*) FROM UNREAD WHERE ID = ?1 AND SENDER <> ?2"));
        q.Bind(1, id);
        q.Bind(2, AExceptSender);
        return q.Next() ? q.Int(0) : 0;
    });
}

QHash<int, int> TDatabaseManager::CatchUpSids(TSuperObjectClass kind)
{
    return Guard(TableOfKind(kind).File, "CatchUpSids", QHash<int, int>(), [&](SqlConnection &c) {
        QHash<int, int> sids;
        SqlQuery q(c, QStringLiteral("SELECT ID, SID FROM CATCHUP"));
        while (q.Next())
            sids.insert(q.Int(0), q.Int(1));
        return sids;
    });
}

bool TDatabaseManager::KeepCatchUpSid(TSuperObjectClass kind, int id, int sid)
{
    return Guard(TableOfKind(kind).File, "KeepCatchUpSid", false, [&](SqlConnection &c) {
        SqlQuery add(c, QStringLiteral("INSERT OR IGNORE INTO CATCHUP (ID, SID) VALUES (?1, ?2)"));
        add.Bind(1, id);
        add.Bind(2, sid);
        add.Run();
        SqlQuery lower(c,
                       QStringLiteral("UPDATE CATCHUP SET SID = ?2 WHERE ID = ?1 AND SID > ?2"));
        lower.Bind(1, id);
        lower.Bind(2, sid);
        lower.Run();
        return true;
    });
}

bool TDatabaseManager::ClearCatchUpSid(TSuperObjectClass kind, int id)
{
    return Guard(TableOfKind(kind).File, "ClearCatchUpSid", false, [&](SqlConnection &c) {
        SqlQuery q(c, QStringLiteral("DELETE FROM CATCHUP WHERE ID = ?1"));
        q.Bind(1, id);
        q.Run();
        return true;
    });
}

QHash<int, int> TDatabaseManager::ResyncSids(TSuperObjectClass kind)
{
    return Guard(TableOfKind(kind).File, "ResyncSids", QHash<int, int>(), [&](SqlConnection &c) {
        QHash<int, int> sids;
        SqlQuery q(c, QStringLiteral("SELECT ID, SID FROM RESYNC"));
        while (q.Next())
            sids.insert(q.Int(0), q.Int(1));
        return sids;
    });
}

bool TDatabaseManager::KeepResyncSid(TSuperObjectClass kind, int id, int sid)
{
    return Guard(TableOfKind(kind).File, "KeepResyncSid", false, [&](SqlConnection &c) {
        SqlQuery add(c, QStringLiteral("INSERT OR IGNORE INTO RESYNC (ID, SID) VALUES (?1, ?2)"));
        add.Bind(1, id);
        add.Bind(2, sid);
        add.Run();
        SqlQuery lower(c, QStringLiteral("UPDATE RESYNC SET SID = ?2 WHERE ID = ?1 AND SID > ?2"));
        lower.Bind(1, id);
        lower.Bind(2, sid);
        lower.Run();
        return true;
    });
}

bool TDatabaseManager::MoveResyncSid(TSuperObjectClass kind, int id, int sid)
{
    return Guard(TableOfKind(kind).File, "MoveResyncSid", false, [&](SqlConnection &c) {
        SqlQuery q(c, QStringLiteral("UPDATE RESYNC SET SID = ?2 WHERE ID = ?1"));
        q.Bind(1, id);
        q.Bind(2, sid);
        q.Run();
        return true;
    });
}

bool TDatabaseManager::ClearResyncSid(TSuperObjectClass kind, int id)
{
    return Guard(TableOfKind(kind).File, "ClearResyncSid", false, [&](SqlConnection &c) {
        SqlQuery q(c, QStringLiteral("DELETE FROM RESYNC WHERE ID = ?1"));
        q.Bind(1, id);
        q.Run();
        return true;
    });
}

bool TDatabaseManager::HasRoomToStore(TDBFile file)
{
    const QStorageInfo disk(QFileInfo(File(file).Path).absolutePath());
    if (disk.isValid() && disk.isReady() && disk.bytesAvailable() < RoomToStore)
        return false;
    // The file's own limit (SQLite's page cap) counts as much as the disk's.
    return Guard(file, "HasRoomToStore", false, [&](SqlConnection &c) {
        const auto pragma = [&](const char *AName) {
            SqlQuery q(c, QStringLiteral("PRAGMA %1").arg(QLatin1String(AName)));
            return q.Next() ? q.Int64(0) : 0;
        };
        const qint64 pages =
            pragma("max_page_count") - pragma("page_count") + pragma("freelist_count");
        return pages * pragma("page_size") >= RoomToStore;
    });
}

void TDatabaseManager::LimitFileGrowthForTest(TDBFile file, int AExtraPages)
{
    Guard(file, "LimitFileGrowthForTest", [&](SqlConnection &c) {
        qint64 pages = 2147483646;
        if (AExtraPages >= 0) {
            // Pages freed inside the file (a row written anew) would take writes without the
            // file growing: the file gives them up first, so that every write needs room.
            c.Execute(QStringLiteral("VACUUM"));
            SqlQuery count(c, QStringLiteral("PRAGMA page_count"));
            count.Next();
            pages = count.Int64(0) + AExtraPages;
        }
        c.Execute(QStringLiteral("PRAGMA max_page_count = %1").arg(pages));
    });
}

void TDatabaseManager::EmptyJournalForTest(TDBFile file)
{
    Guard(file, "EmptyJournalForTest",
          [&](SqlConnection &c) { c.Execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")); });
}

// ---- One-to-one messages ------------------------------------------------------------------

bool TDatabaseManager::AddMessage(const QString &msgid, TMsgType msgtype, TMsgLevel msglevel,
                                  const QString &content, const QString &font, int sender_userid,
                                  const QString &sender_nickname, const QString &sender_actualname,
                                  int receiver_userid, const QString &receiver_nickname,
                                  const QString &receiver_actualname, TDateTime sendtime,
                                  int lastmsgid, const QString &localFileName,
                                  TSendState sendstate, TStoredFrom from)
{
    // What this device wrote is dated when stored; what the server handed out, when sent.
    return Guard(dbMessages, "AddMessage", false, [&](SqlConnection &c) {
        const qint64 place =
            PlaceOfNewRow(c, MessagesTable(), sender_userid, receiver_userid, lastmsgid);
        SqlQuery q(c, QStringLiteral(
                          "INSERT INTO MESSAGES (MSGID, MSGTYPE, MSGLEVEL, CONTENT, FONT, "
                          "SENDER_USERID, SENDER_NICKNAME, SENDER_ACTUALNAME, RECEIVER_USERID, "
                          "RECEIVER_NICKNAME, RECEIVER_ACTUALNAME, SENDTIME, SID, LOCALFILENAME, "
                          "SENDSTATE, SEQ, OTHERDEVICE) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        q.Add(msgid).Add(int(msgtype)).Add(int(msglevel)).Add(EncryptContent(content));
        q.Add(font).Add(sender_userid).Add(sender_nickname).Add(sender_actualname);
        q.Add(receiver_userid).Add(receiver_nickname).Add(receiver_actualname);
        q.Add(DateText(from == TStoredFrom::ThisDevice ? 0 : sendtime));
        q.Add(lastmsgid).Add(localFileName);
        if (sendstate == ssSettled)
            q.BindNull(15);
        else
            q.Bind(15, int(sendstate));
        q.Bind(16, place);
        if (from == TStoredFrom::OtherDevice)
            q.Bind(17, 1);
        else
            q.BindNull(17);
        q.Run();
        return true;
    });
}

bool TDatabaseManager::VerificationMessage(const QString &msgid)
{
    return VerifyId(MessagesTable(), "VerificationMessage", msgid);
}

int TDatabaseManager::GetLastMsgSid()
{
    return LastSid(MessagesTable(), "GetLastMsgSid", 0);
}

void TDatabaseManager::GetMessages(int userid1, int userid2, int pagesize, int pageindex,
                                   QList<TDB_Message> &AMessages, int &maxpageindex)
{
    PageRows(MessagesTable(), "GetMessages", userid1, userid2, pagesize, pageindex, AMessages,
             maxpageindex);
}

void TDatabaseManager::GetOriginalMessages(int userid1, int userid2, QList<TDB_Message> &AMessages,
                                           const QStringList &MsgBoxUnReadList, int nextPage,
                                           int pagesize)
{
    NewestRows(MessagesTable(), "GetOriginalMessages", userid1, userid2, AMessages,
               MsgBoxUnReadList, nextPage, pagesize, QString());
}

void TDatabaseManager::GetOriginalMessagesBefore(int userid1, int userid2,
                                                 QList<TDB_Message> &AMessages,
                                                 const QStringList &MsgBoxUnReadList,
                                                 const QString &ABeforeMsgId, int pagesize)
{
    if (ABeforeMsgId.isEmpty())
        return;
    NewestRows(MessagesTable(), "GetOriginalMessagesBefore", userid1, userid2, AMessages,
               MsgBoxUnReadList, 0, pagesize, ABeforeMsgId);
}

int TDatabaseManager::getMessageAroundByMsgid(const QString &msgid, int pageSize)
{
    return MessagePage(MessagesTable(), "getMessageAroundByMsgid", msgid, pageSize);
}

void TDatabaseManager::FindMessageInfo(const QString &msgid, int &messfrom, int &messto)
{
    Guard(dbMessages, "FindMessageInfo", [&](SqlConnection &c) {
        SqlQuery q(c, QStringLiteral("SELECT SENDER_USERID, RECEIVER_USERID FROM MESSAGES "
                                     "WHERE MSGID IN (?, ?) LIMIT 1"));
        BindEitherCase(q, msgid);
        const bool found = q.Next();
        messfrom = found ? q.Int(0) : 0;
        messto = found ? q.Int(1) : 0;
    });
}

QString TDatabaseManager::getOffLineMessageInfo(const QString &sid, int sender_userid,
                                                int receiver_userid)
{
    return Guard(dbMessages, "getOffLineMessageInfo", QString(), [&](SqlConnection &c) {
        if (sid.isEmpty())
            return QString();
        const TGroupTable &table = MessagesTable();
        SqlQuery q(c, QStringLiteral("SELECT CONTENT FROM MESSAGES WHERE %1%2")
                          .arg(table.Condition, table.Descending()));
        table.BindConversation(q, sender_userid, receiver_userid);
        while (q.Next()) {
            const QString content = DecryptContent(q.Text(0));
            if (content.contains(sid))
                return content;
        }
        return QString();
    });
}

bool TDatabaseManager::CancelUploadMessage(const QString &msgid, const QString &superObjectCode,
                                           int sender_userid, int receiver_userid)
{
    return CancelUpload(MessagesTable(), "CancelUploadMessage", msgid, superObjectCode,
                        sender_userid, receiver_userid);
}

bool TDatabaseManager::SaveLocalFileNameMessage(const QString &msgid, const QString &localFileName)
{
    return SaveLocalFile(MessagesTable(), "SaveLocalFileNameMessage", "LOCALFILENAME", msgid,
                         localFileName);
}

bool TDatabaseManager::SaveLocalFilePathMessage(const QString &msgid, const QString &localFilePath)
{
    return SaveLocalFile(MessagesTable(), "SaveLocalFilePathMessage", "LOCALFILEPATH", msgid,
                         localFilePath);
}

QString TDatabaseManager::getMessageLocalFileNameByMsgId(const QString &msgid)
{
    return LocalFile(MessagesTable(), "getMessageLocalFileNameByMsgId", "LOCALFILENAME", msgid);
}

QString TDatabaseManager::getMessageLocalFilePathByMsgId(const QString &msgid)
{
    return LocalFile(MessagesTable(), "getMessageLocalFilePathByMsgId", "LOCALFILEPATH", msgid);
}

bool TDatabaseManager::ClearMessages(int userid1, int userid2)
{
    return ClearConversation(MessagesTable(), "ClearMessages", userid1, userid2);
}

// ---- Group and room messages ----------------------------------------------------------------

bool TDatabaseManager::AddGroupMessage(const QString &msgid, int groupid, TMsgLevel msglevel,
                                       const QString &content, const QString &font,
                                       int sender_userid, const QString &sender_nickname,
                                       const QString &sender_actualname, TDateTime sendtime,
                                       int lastmsgid, const QString &localFileName)
{
    (void)sendtime;
    return AddGroupOrRoomMessage(GroupTable(), "AddGroupMessage", msgid, groupid, msglevel,
                                 content, font, sender_userid, sender_nickname, sender_actualname,
                                 lastmsgid, localFileName);
}

bool TDatabaseManager::AddRoomMessage(const QString &msgid, int roomid, TMsgLevel msglevel,
                                      const QString &content, const QString &font,
                                      int sender_userid, const QString &sender_nickname,
                                      const QString &sender_actualname, TDateTime sendtime,
                                      int lastmsgid, const QString &localFileName)
{
    (void)sendtime;
    return AddGroupOrRoomMessage(RoomTable(), "AddRoomMessage", msgid, roomid, msglevel, content,
                                 font, sender_userid, sender_nickname, sender_actualname,
                                 lastmsgid, localFileName);
}

bool TDatabaseManager::VerificationGroupMessage(const QString &msgid)
{
    return VerifyId(GroupTable(), "VerificationGroupMessage", msgid);
}

bool TDatabaseManager::VerificationRoomMessage(const QString &msgid)
{
    return VerifyId(RoomTable(), "VerificationRoomMessage", msgid);
}

int TDatabaseManager::GetLastGroupMsgSid(int groupid)
{
    return LastSid(GroupTable(), "GetLastGroupMsgSid", groupid);
}

int TDatabaseManager::GetLastRoomMsgSid(int roomid)
{
    return LastSid(RoomTable(), "GetLastRoomMsgSid", roomid);
}

void TDatabaseManager::GetGroupMessages(int groupid, int pagesize, int pageindex,
                                        QList<TDB_GroupMessage> &AGroupMessages, int &maxpageindex)
{
    PageRows(GroupTable(), "GetGroupMessages", groupid, groupid, pagesize, pageindex,
             AGroupMessages, maxpageindex);
}

void TDatabaseManager::GetRoomMessages(int roomid, int pagesize, int pageindex,
                                       QList<TDB_RoomMessage> &ARoomMessages, int &maxpageindex)
{
    PageRows(RoomTable(), "GetRoomMessages", roomid, roomid, pagesize, pageindex, ARoomMessages,
             maxpageindex);
}

void TDatabaseManager::GetGroupOriginalMessages(int groupid,
                                                QList<TDB_GroupMessage> &AGroupMessages,
                                                const QStringList &MsgBoxUnReadList, int nextPage,
                                                int pagesize)
{
    NewestRows(GroupTable(), "GetGroupOriginalMessages", groupid, groupid, AGroupMessages,
               MsgBoxUnReadList, nextPage, pagesize, QString());
}

void TDatabaseManager::GetGroupOriginalMessagesBefore(int groupid,
                                                      QList<TDB_GroupMessage> &AGroupMessages,
                                                      const QStringList &MsgBoxUnReadList,
                                                      const QString &ABeforeMsgId, int pagesize)
{
    if (ABeforeMsgId.isEmpty())
        return;
    NewestRows(GroupTable(), "GetGroupOriginalMessagesBefore", groupid, groupid, AGroupMessages,
               MsgBoxUnReadList, 0, pagesize, ABeforeMsgId);
}

void TDatabaseManager::GetRoomOriginalMessages(int roomid, QList<TDB_RoomMessage> &ARoomMessages,
                                               const QStringList &MsgBoxUnReadList, int nextPage,
                                               int pagesize)
{
    NewestRows(RoomTable(), "GetRoomOriginalMessages", roomid, roomid, ARoomMessages,
               MsgBoxUnReadList, nextPage, pagesize, QString());
}

void TDatabaseManager::GetRoomOriginalMessagesBefore(int roomid,
                                                     QList<TDB_RoomMessage> &ARoomMessages,
                                                     const QStringList &MsgBoxUnReadList,
                                                     const QString &ABeforeMsgId, int pagesize)
{
    if (ABeforeMsgId.isEmpty())
        return;
    NewestRows(RoomTable(), "GetRoomOriginalMessagesBefore", roomid, roomid, ARoomMessages,
               MsgBoxUnReadList, 0, pagesize, ABeforeMsgId);
}

int TDatabaseManager::getGroupMessageAroundByMsgid(const QString &msgid, int pageSize)
{
    return MessagePage(GroupTable(), "getGroupMessageAroundByMsgid", msgid, pageSize);
}

int TDatabaseManager::getRoomMessageAroundByMsgid(const QString &msgid, int pageSize)
{
    return MessagePage(RoomTable(), "getRoomMessageAroundByMsgid", msgid, pageSize);
}

bool TDatabaseManager::CancelUploadGroupMessage(const QString &msgid,
                                                const QString &superObjectCode, int groupid)
{
    return CancelUpload(GroupTable(), "CancelUploadGroupMessage", msgid, superObjectCode, groupid,
                        groupid);
}

bool TDatabaseManager::CancelUploadRoomMessage(const QString &msgid,
                                               const QString &superObjectCode, int roomid)
{
    return CancelUpload(RoomTable(), "CancelUploadRoomMessage", msgid, superObjectCode, roomid,
                        roomid);
}

QString TDatabaseManager::GetGroupSuperObjectCodeBySid(int groupid, const QString &sid)
{
    return ShareFileCode(GroupTable(), "GetGroupSuperObjectCodeBySid", groupid, sid);
}

QString TDatabaseManager::GetRoomSuperObjectCodeBySid(int roomid, const QString &sid)
{
    return ShareFileCode(RoomTable(), "GetRoomSuperObjectCodeBySid", roomid, sid);
}

bool TDatabaseManager::SaveLocalFileNameGroupMessage(const QString &msgid,
                                                     const QString &localFileName)
{
    return SaveLocalFile(GroupTable(), "SaveLocalFileNameGroupMessage", "LOCALFILENAME", msgid,
                         localFileName);
}

bool TDatabaseManager::SaveLocalFilePathGroupMessage(const QString &msgid,
                                                     const QString &localFilePath)
{
    return SaveLocalFile(GroupTable(), "SaveLocalFilePathGroupMessage", "LOCALFILEPATH", msgid,
                         localFilePath);
}

bool TDatabaseManager::SaveLocalFileNameRoomMessage(const QString &msgid,
                                                    const QString &localFileName)
{
    return SaveLocalFile(RoomTable(), "SaveLocalFileNameRoomMessage", "LOCALFILENAME", msgid,
                         localFileName);
}

bool TDatabaseManager::SaveLocalFilePathRoomMessage(const QString &msgid,
                                                    const QString &localFilePath)
{
    return SaveLocalFile(RoomTable(), "SaveLocalFilePathRoomMessage", "LOCALFILEPATH", msgid,
                         localFilePath);
}

QString TDatabaseManager::getGroupMessageLocalFileNameByMsgId(const QString &msgid)
{
    return LocalFile(GroupTable(), "getGroupMessageLocalFileNameByMsgId", "LOCALFILENAME", msgid);
}

QString TDatabaseManager::getGroupMessageLocalFilePathByMsgId(const QString &msgid)
{
    return LocalFile(GroupTable(), "getGroupMessageLocalFilePathByMsgId", "LOCALFILEPATH", msgid);
}

QString TDatabaseManager::getRoomMessageLocalFileNameByMsgId(const QString &msgid)
{
    return LocalFile(RoomTable(), "getRoomMessageLocalFileNameByMsgId", "LOCALFILENAME", msgid);
}

QString TDatabaseManager::getRoomMessageLocalFilePathByMsgId(const QString &msgid)
{
    return LocalFile(RoomTable(), "getRoomMessageLocalFilePathByMsgId", "LOCALFILEPATH", msgid);
}

bool TDatabaseManager::ClearGroupMessages(int groupid)
{
    return ClearConversation(GroupTable(), "ClearGroupMessages", groupid, groupid);
}

bool TDatabaseManager::ClearRoomMessages(int roomid)
{
    return ClearConversation(RoomTable(), "ClearRoomMessages", roomid, roomid);
}

void TDatabaseManager::FindGroupOrRoomMessageInfo(const QString &msgid, int &groupIdOrRoomId,
                                                  QString &groupOrRoom)
{
    // One file at a time: the group lock is released before the room lock is taken.
    // -1: the look-up failed (logged); 0: not there; 1: found.
    const auto lookUp = [&](const TGroupTable &table, int &id) {
        return Guard(table.File, "FindGroupOrRoomMessageInfo", -1, [&](SqlConnection &c) {
            SqlQuery q(c, QStringLiteral("SELECT %1 FROM %2 WHERE MSGID IN (?, ?) LIMIT 1")
                              .arg(table.IdColumn, table.Table));
            BindEitherCase(q, msgid);
            if (!q.Next())
                return 0;
            id = q.Int(0);
            return 1;
        });
    };
    int id = 0;
    const int inGroups = lookUp(GroupTable(), id);
    if (inGroups == 1) {
        groupIdOrRoomId = id;
        groupOrRoom = QStringLiteral("group");
        return;
    }
    const int inRooms = lookUp(RoomTable(), id);
    if (inRooms == 1) {
        groupIdOrRoomId = id;
        groupOrRoom = QStringLiteral("room");
    } else if (inGroups == 0 && inRooms == 0) {
        groupIdOrRoomId = 0;
    }
}

// ---- SMS conversations ----------------------------------------------------------------------

bool TDatabaseManager::AddSMSChatMsg(const QString &msgid, int itemid, qint16 flag,
                                     const QString &sender, const QString &mobile,
                                     const QString &content, TDateTime sendtime)
{
    (void)sendtime;
    return Guard(dbSMSChatMsgs, "AddSMSChatMsg", false, [&](SqlConnection &c) {
        SqlQuery q(c, QStringLiteral("INSERT INTO SMSCHATMSGS (MSGID, ITEMID, FLAG, SENDER, "
                                     "MOBILE, CONTENT, SENDTIME) VALUES (?, ?, ?, ?, ?, ?, ?)"));
        q.Add(msgid).Add(itemid).Add(int(flag)).Add(sender).Add(mobile);
        q.Add(EncryptContent(content)).Add(NowText());
        q.Run();
        return true;
    });
}

void TDatabaseManager::GetSMSChatMsgs(int itemid, int pagesize, int pageindex,
                                      QList<TDB_SMSChatMsg> &ASMSChatMsgs, int &maxpageindex)
{
    PageRows(SMSTable(), "GetSMSChatMsgs", itemid, itemid, pagesize, pageindex, ASMSChatMsgs,
             maxpageindex);
}
