#include "TeamStore.h"

#include "ServerState.h"

namespace tolvaserver {

namespace {

SqlConnection &db()
{
    return ServerState::Store().Db();
}

QByteArray teams(TeamKind kind)
{
    return TeamNamesOf(kind).teams;
}

QByteArray members(TeamKind kind)
{
    return TeamNamesOf(kind).members;
}

// The members a dissolution is still to be told to, made when first needed.
void ensureDissolved()
{
    static bool made = false; // requests run one at a time
    if (made)
        return;
    db().Execute("CREATE TABLE IF NOT EXISTS dissolvedteams(kind INTEGER NOT NULL, "
                 "teamid INTEGER NOT NULL, userid INTEGER NOT NULL, "
                 "PRIMARY KEY(kind, teamid, userid));");
    made = true;
}

constexpr const char *memberColumns =
    "userid, ismanager, msghintsetting, modifycardbymng, lastrecvmsgsid, card_name, card_sex, "
    "card_number, card_email, card_remark, jointime";

TeamMemberRecord readMember(const SqlQuery &row)
{
    TeamMemberRecord member;
    member.userId = row.Int(0);
    member.isManager = row.Int(1);
    member.msgHintSetting = row.Int(2);
    member.modifyCardByMng = row.Int(3);
    member.lastRecvMsgSID = row.Int64(4);
    member.cardName = row.Text(5);
    member.cardSex = row.Int(6);
    member.cardNumber = row.Text(7);
    member.cardEmail = row.Text(8);
    member.cardRemark = row.Text(9);
    member.joinTime = row.Double(10);
    return member;
}

TeamMemberRecord newMember(qint32 userId, qint32 isManager, double nowUTC)
{
    TeamMemberRecord member;
    member.userId = userId;
    member.isManager = isManager;
    member.joinTime = nowUTC;
    return member;
}

TeamStore::RecentItem readRecent(const SqlQuery &row)
{
    return {row.Int64(0), row.Int(1), row.Int(2), row.Text(3), row.Double(4)};
}

} // namespace

namespace TeamStore {

std::optional<TeamRecord> FindTeam(TeamKind kind, qint32 teamId)
{
    SqlQuery query = db().Prepare("SELECT id, name, introduction, notice, joinsetting, "
                                  "creatorid, ownerid, createtime FROM "
                                  + teams(kind) + " WHERE id = ?1");
    query.Bind(1, teamId);
    if (!query.Next())
        return std::nullopt;
    return TeamRecord{query.Int(0), query.Text(1), query.Text(2), query.Text(3),
                      query.Int(4), query.Int(5),  query.Int(6),  query.Double(7)};
}

std::optional<TeamMemberRecord> FindMember(TeamKind kind, qint32 teamId, qint32 userId)
{
    SqlQuery query = db().Prepare(QByteArray("SELECT ") + memberColumns + " FROM " + members(kind)
                                  + " WHERE teamid = ?1 AND userid = ?2");
    query.Bind(1, teamId).Bind(2, userId);
    if (!query.Next())
        return std::nullopt;
    return readMember(query);
}

std::vector<TeamMemberRecord> Members(TeamKind kind, qint32 teamId)
{
    SqlQuery query = db().Prepare(QByteArray("SELECT ") + memberColumns + " FROM " + members(kind)
                                  + " WHERE teamid = ?1 ORDER BY jointime, rowid");
    query.Bind(1, teamId);
    std::vector<TeamMemberRecord> list;
    while (query.Next())
        list.push_back(readMember(query));
    return list;
}

int OwnedCount(TeamKind kind, qint32 userId)
{
    SqlQuery query = db().Prepare("SELECT COUNT(*) FROM " + teams(kind) + " WHERE ownerid = ?1");
    query.Bind(1, userId);
    return query.Next() ? query.Int(0) : 0;
}

qint32 Create(TeamKind kind, const TeamRecord &team, const std::vector<qint32> &others,
              double nowUTC)
{
    OrgStore &store = ServerState::Store();
    SqlTransaction transaction(db());
    const qint32 id = store.AddTeam(kind, team);
    store.AddTeamMember(kind, id, newMember(team.ownerId, 1, nowUTC));
    for (const qint32 userId : others)
        store.AddTeamMember(kind, id, newMember(userId, 0, nowUTC));
    transaction.Commit();
    return id;
}

void Update(TeamKind kind, qint32 teamId, const QString &name, const QString &introduction,
            const QString &notice, qint32 joinSetting)
{
    db().Prepare("UPDATE " + teams(kind)
                 + " SET name = ?1, introduction = ?2, notice = ?3, joinsetting = ?4 "
                   "WHERE id = ?5")
        .Bind(1, name)
        .Bind(2, introduction)
        .Bind(3, notice)
        .Bind(4, joinSetting)
        .Bind(5, teamId)
        .Run();
}

void Delete(TeamKind kind, qint32 teamId, qint32 ownerId)
{
    ensureDissolved();
    SqlTransaction transaction(db());
    db().Prepare("INSERT OR IGNORE INTO dissolvedteams(kind, teamid, userid) SELECT ?1, teamid, "
                 "userid FROM "
                 + members(kind) + " WHERE teamid = ?2 AND userid <> ?3")
        .Bind(1, int(kind))
        .Bind(2, teamId)
        .Bind(3, ownerId)
        .Run();
    db().Prepare("DELETE FROM " + members(kind) + " WHERE teamid = ?1").Bind(1, teamId).Run();
    db().Prepare("DELETE FROM " + teams(kind) + " WHERE id = ?1").Bind(1, teamId).Run();
    transaction.Commit();
}

std::vector<qint32> DissolvedSince(TeamKind kind, qint32 userId)
{
    ensureDissolved();
    std::vector<qint32> ids;
    SqlQuery query = db().Prepare(
        "SELECT teamid FROM dissolvedteams WHERE kind = ?1 AND userid = ?2 ORDER BY teamid");
    query.Bind(1, int(kind)).Bind(2, userId);
    while (query.Next())
        ids.push_back(query.Int(0));
    db().Prepare("DELETE FROM dissolvedteams WHERE kind = ?1 AND userid = ?2")
        .Bind(1, int(kind))
        .Bind(2, userId)
        .Run();
    return ids;
}

void AddMember(TeamKind kind, qint32 teamId, qint32 userId, double nowUTC)
{
    ServerState::Store().AddTeamMember(kind, teamId, newMember(userId, 0, nowUTC));
}

void RemoveMember(TeamKind kind, qint32 teamId, qint32 userId)
{
    db().Prepare("DELETE FROM " + members(kind) + " WHERE teamid = ?1 AND userid = ?2")
        .Bind(1, teamId)
        .Bind(2, userId)
        .Run();
}

void ChangeOwner(TeamKind kind, qint32 teamId, qint32 oldOwner, qint32 newOwner)
{
    SqlTransaction transaction(db());
    db().Prepare("UPDATE " + teams(kind) + " SET ownerid = ?1 WHERE id = ?2")
        .Bind(1, newOwner)
        .Bind(2, teamId)
        .Run();
    SetManager(kind, teamId, oldOwner, 0);
    SetManager(kind, teamId, newOwner, 1);
    transaction.Commit();
}

void SetManager(TeamKind kind, qint32 teamId, qint32 userId, qint32 isManager)
{
    db().Prepare("UPDATE " + members(kind)
                 + " SET ismanager = ?1 WHERE teamid = ?2 AND userid = ?3")
        .Bind(1, isManager)
        .Bind(2, teamId)
        .Bind(3, userId)
        .Run();
}

void UpdateCard(TeamKind kind, qint32 teamId, const TeamMemberRecord &card)
{
    db().Prepare("UPDATE " + members(kind)
                 + " SET msghintsetting = ?1, modifycardbymng = ?2, card_name = ?3, "
                   "card_sex = ?4, card_number = ?5, card_email = ?6, card_remark = ?7 "
                   "WHERE teamid = ?8 AND userid = ?9")
        .Bind(1, card.msgHintSetting)
        .Bind(2, card.modifyCardByMng)
        .Bind(3, card.cardName)
        .Bind(4, card.cardSex)
        .Bind(5, card.cardNumber)
        .Bind(6, card.cardEmail)
        .Bind(7, card.cardRemark)
        .Bind(8, teamId)
        .Bind(9, card.userId)
        .Run();
}

std::optional<RecentItem> FindRecent(qint32 ownerId, qint32 itemType, const QString &itemValue)
{
    SqlQuery query = db().Prepare("SELECT sid, ownerid, itemtype, itemvalue, createtime "
                                  "FROM recentitems WHERE ownerid = ?1 AND itemtype = ?2 "
                                  "AND itemvalue = ?3 ORDER BY sid");
    query.Bind(1, ownerId).Bind(2, itemType).Bind(3, itemValue);
    if (!query.Next())
        return std::nullopt;
    return readRecent(query);
}

std::optional<RecentItem> FindRecentBySid(qint64 sid)
{
    SqlQuery query = db().Prepare("SELECT sid, ownerid, itemtype, itemvalue, createtime "
                                  "FROM recentitems WHERE sid = ?1");
    query.Bind(1, sid);
    if (!query.Next())
        return std::nullopt;
    return readRecent(query);
}

RecentItem TouchRecent(qint32 ownerId, qint32 itemType, const QString &itemValue, double nowUTC)
{
    if (std::optional<RecentItem> found = FindRecent(ownerId, itemType, itemValue)) {
        db().Prepare("UPDATE recentitems SET createtime = ?1 WHERE sid = ?2")
            .Bind(1, nowUTC)
            .Bind(2, found->sid)
            .Run();
        found->createTime = nowUTC;
        return *found;
    }
    ServerState::Store().AddRecentItem(ownerId, itemType, itemValue, nowUTC);
    return {db().LastInsertId(), ownerId, itemType, itemValue, nowUTC};
}

void DeleteRecent(qint64 sid)
{
    db().Prepare("DELETE FROM recentitems WHERE sid = ?1").Bind(1, sid).Run();
}

} // namespace TeamStore

} // namespace tolvaserver
