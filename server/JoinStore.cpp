#include "JoinStore.h"

namespace tolvaserver {

namespace {

constexpr const char *schema =
    "CREATE TABLE IF NOT EXISTS joinmessages("
    "seq INTEGER PRIMARY KEY AUTOINCREMENT, kind INTEGER NOT NULL, touser INTEGER NOT NULL, "
    "sender INTEGER NOT NULL, groupid INTEGER NOT NULL, content TEXT NOT NULL, "
    "agree INTEGER NOT NULL, delivered INTEGER NOT NULL, answered INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX IF NOT EXISTS joinmessages_to ON joinmessages(touser, delivered);"
    "CREATE TABLE IF NOT EXISTS joinconsents("
    "userid INTEGER NOT NULL, allowed INTEGER NOT NULL, PRIMARY KEY(userid, allowed));";

} // namespace

namespace JoinStore {

void CreateSchema(SqlConnection &ADatabase)
{
    ADatabase.Execute(schema);
}

void Add(SqlConnection &ADatabase, const JoinMessage &AMessage, bool ADelivered)
{
    ADatabase
        .Prepare("INSERT INTO joinmessages(kind, touser, sender, groupid, content, agree, "
                 "delivered) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)")
        .Bind(1, int(AMessage.kind))
        .Bind(2, AMessage.toUser)
        .Bind(3, AMessage.sender)
        .Bind(4, AMessage.groupId)
        .Bind(5, AMessage.content)
        .Bind(6, AMessage.agree)
        .Bind(7, ADelivered ? 1 : 0)
        .Run();
}

std::vector<JoinMessage> TakeUndelivered(SqlConnection &ADatabase, qint32 AUserId)
{
    SqlTransaction transaction(ADatabase);
    SqlQuery query = ADatabase.Prepare(
        "SELECT seq, kind, touser, sender, groupid, content, agree FROM joinmessages "
        "WHERE touser = ?1 AND delivered = 0 AND answered = 0 ORDER BY seq");
    query.Bind(1, AUserId);
    std::vector<JoinMessage> messages;
    while (query.Next())
        messages.push_back({query.Int64(0), JoinKind(query.Int(1)), query.Int(2), query.Int(3),
                            query.Int(4), query.Text(5), query.Int(6)});
    ADatabase.Prepare("UPDATE joinmessages SET delivered = 1 WHERE touser = ?1")
        .Bind(1, AUserId)
        .Run();
    transaction.Commit();
    return messages;
}

bool CloseOpenRequest(SqlConnection &ADatabase, JoinKind AKind, qint32 AToUser, qint32 ASender,
                      qint32 AGroupId)
{
    if (AKind == JoinKind::GroupRequest) {
        // A group's request went to each of its managers; any one of them answers it.
        ADatabase
            .Prepare("UPDATE joinmessages SET answered = 1 WHERE kind = ?1 AND sender = ?2 "
                     "AND groupid = ?3 AND answered = 0")
            .Bind(1, int(AKind))
            .Bind(2, ASender)
            .Bind(3, AGroupId)
            .Run();
    } else {
        ADatabase
            .Prepare("UPDATE joinmessages SET answered = 1 WHERE kind = ?1 AND touser = ?2 "
                     "AND sender = ?3 AND answered = 0")
            .Bind(1, int(AKind))
            .Bind(2, AToUser)
            .Bind(3, ASender)
            .Run();
    }
    return ADatabase.Changes() > 0;
}

void RecordConsent(SqlConnection &ADatabase, qint32 AUserId, qint32 AAllowedId)
{
    ADatabase.Prepare("INSERT OR IGNORE INTO joinconsents(userid, allowed) VALUES(?1, ?2)")
        .Bind(1, AUserId)
        .Bind(2, AAllowedId)
        .Run();
}

bool HasConsent(SqlConnection &ADatabase, qint32 AUserId, qint32 AAllowedId)
{
    SqlQuery query =
        ADatabase.Prepare("SELECT 1 FROM joinconsents WHERE userid = ?1 AND allowed = ?2");
    query.Bind(1, AUserId).Bind(2, AAllowedId);
    return query.Next();
}

} // namespace JoinStore

} // namespace tolvaserver
