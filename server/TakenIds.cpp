#include "TakenIds.h"

#include "sql/SqlConnection.h"

namespace tolvaserver::TakenIds {

namespace {

SqlConnection &Table(SqlConnection &ADatabase)
{
    // Handlers run one at a time, so creating the table on first use needs no lock.
    static bool created = false;
    if (!created) {
        ADatabase.Execute("CREATE TABLE IF NOT EXISTS takenmsgids(userid INTEGER NOT NULL, "
                          "kind TEXT NOT NULL, msgid TEXT NOT NULL, "
                          "PRIMARY KEY(userid, kind, msgid));");
        created = true;
    }
    return ADatabase;
}

} // namespace

bool Taken(SqlConnection &ADatabase, qint32 AUserId, const char *AKind, const QString &AMsgId)
{
    if (AMsgId.isEmpty())
        return false;
    SqlQuery query = Table(ADatabase).Prepare(
        "SELECT 1 FROM takenmsgids WHERE userid = ?1 AND kind = ?2 AND msgid = ?3");
    query.Bind(1, AUserId).Bind(2, QString::fromLatin1(AKind)).Bind(3, AMsgId);
    return query.Next();
}

void Take(SqlConnection &ADatabase, qint32 AUserId, const char *AKind, const QString &AMsgId)
{
    if (AMsgId.isEmpty())
        return;
    Table(ADatabase)
        .Prepare("INSERT OR IGNORE INTO takenmsgids(userid, kind, msgid) VALUES(?1, ?2, ?3)")
        .Bind(1, AUserId)
        .Bind(2, QString::fromLatin1(AKind))
        .Bind(3, AMsgId)
        .Run();
}

} // namespace tolvaserver::TakenIds
