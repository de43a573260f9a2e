/*
 * Keeps the organisation in one SQLite database and turns its rows into the records the server
 * works with. Open creates the connection that the other store methods use, so it has to come
 * first; it also bumps a process-wide generation number and hooks row changes so that later writes
 * move it. The text and number column lists come from one table of profile fields, and the users
 * schema, the reads, the inserts and the profile updates are all built from those lists. Groups
 * and rooms run through the same code, with their table names looked up by kind. Column and table
 * names are joined into the SQL from constants here, while caller values are bound as parameters.
 */
#include "OrgStore.h"

#include "OrgGeneration.h"

#include <sqlcipher/sqlite3.h>

#include <QDateTime>

#include <array>
#include <atomic>
#include <cstring>

namespace tolvaserver {

namespace {

// One counter for the whole process, atomic because the hook may raise it on one thread while
// another reads it. Only a difference between two readings has meaning: a statement that touches
// three user rows moves it by three.
std::atomic<quint64> orgGeneration{0};

// Set while this thread writes columns that no organisation row carries (password hashes,
// sign-in records): those writes leave the organisation's generation alone. The change hook
// runs on the writing thread.
thread_local bool writingOutsideTheRows = false;

// Sets the flag for a scope, so it is cleared again even when the statement inside throws. Guards
// must not be nested on one thread: the inner destructor sets the flag to false outright, and the
// rest of the outer scope would count again.
struct OutsideTheRows {
    OutsideTheRows() { writingOutsideTheRows = true; }
    ~OutsideTheRows() { writingOutsideTheRows = false; }
};

} // namespace

// Take the number before reading the rows that a result is built from. A write that lands in
// between then shows up as a difference later, instead of being hidden by a number taken too late.
quint64 OrgGeneration()
{
    return orgGeneration.load();
}

namespace {

// The order here sets the order of columns in the SELECT and of the reads in readUser, which both
// go through the two list functions below. The names are joined into SQL as they stand, so they
// must be plain column names. A new entry reaches only tables created afterwards, because CREATE
// TABLE IF NOT EXISTS leaves an existing users table as it is; an older state file needs the
// column added before userQuery can name it.
constexpr std::array<ProfileField, 31> personalFields{{
    {"nickname", false, TTextField::NickName},
    {"signature", false, TTextField::Signature},
    {"actualname", false, TTextField::ActualName},
    {"sex", true, std::nullopt},
    {"age", true, std::nullopt},
    {"birth_year", true, std::nullopt},
    {"birth_month", true, std::nullopt},
    {"birth_day", true, std::nullopt},
    {"country", true, std::nullopt},
    {"province", true, std::nullopt},
    {"city", true, std::nullopt},
    {"area", true, std::nullopt},
    {"address", false, TTextField::Address},
    {"telephone", false, TTextField::Telephone},
    {"telephone_short", false, TTextField::TelephoneShort},
    {"telephone2", false, TTextField::Telephone2},
    {"telephone2_short", false, TTextField::Telephone2Short},
    {"mobile", false, TTextField::Mobile},
    {"mobile_short", false, TTextField::MobileShort},
    {"mobile2", false, TTextField::Mobile2},
    {"mobile2_short", false, TTextField::Mobile2Short},
    {"fax", false, TTextField::Fax},
    {"qq", false, TTextField::QQ},
    {"weixin", false, TTextField::Weixin},
    {"weibo", false, TTextField::Weibo},
    {"email", false, TTextField::Email},
    {"roomname", false, TTextField::RoomName},
    {"roomnumber", false, TTextField::RoomNumber},
    {"idnumber", false, TTextField::IdNumber},
    {"carnumber", false, TTextField::CarNumber},
    {"homepage", false, TTextField::Homepage},
}};

// Text columns of a user beyond the personal set.
constexpr std::array<const char *, 7> otherTextColumns{"jobtitle",  "jobnumber", "introduction",
                                                       "facefile",  "photofile", "joinquestion",
                                                       "joinanswer"};

// Gives the 22 personal texts in table order, then the 7 others, 29 in all. The pointers refer to
// string literals, so they stay valid after the vector is gone.
std::vector<const char *> textColumns()
{
    std::vector<const char *> columns;
    for (const ProfileField &field : personalFields) {
        if (!field.number)
            columns.push_back(field.name);
    }
    columns.insert(columns.end(), otherTextColumns.begin(), otherTextColumns.end());
    return columns;
}

// The counterpart of textColumns: the 9 entries marked as numbers, in table order. The flag puts
// each personal field in exactly one of the two lists.
std::vector<const char *> numberColumns()
{
    std::vector<const char *> columns;
    for (const ProfileField &field : personalFields) {
        if (field.number)
            columns.push_back(field.name);
    }
    return columns;
}

// The fixed columns of a user read before the texts and numbers; see readUser.
constexpr const char *userSelect =
    "SELECT u.id, u.loginname, u.usertype, u.canfound, u.frozen, u.departid, "
    "COALESCE(d.name, ''), u.position, u.logintimes, u.lastlogintime, u.lastclientipaddr, "
    "u.lastclientlocation, u.onlyfindmebyid, u.joinsetting, u.linkdepartid, u.smstotal, "
    "u.smsdaystart, u.smsdaylimit, u.smsdaysended, u.smstotalsended, u.modifytime, "
    "u.createtime";
// Must equal the number of expressions in userSelect, numbered 0 to 21. A column added there
// without raising this would shift every text and number that readUser takes after it.
constexpr int userFixedColumns = 22;

// Builds the SELECT whose column order readUser depends on: the fixed columns, the texts, then the
// numbers. The LEFT JOIN keeps users whose departid matches no department, such as the default 0,
// and gives them an empty department name. The tail is added unchanged, so it should be constant
// text with placeholders for values; it may refer to u and d.
QByteArray userQuery(const char *tail)
{
    QByteArray sql(userSelect);
    for (const char *column : textColumns())
        sql += QByteArray(", u.") + column;
    for (const char *column : numberColumns())
        sql += QByteArray(", u.") + column;
    sql += " FROM users u LEFT JOIN departments d ON d.id = u.departid ";
    sql += tail;
    return sql;
}

// Reads by position, so it fits only rows from userQuery, and the indexes below must move together
// with userSelect.
UserRecord readUser(const SqlQuery &row)
{
    UserRecord user;
    user.id = row.Int(0);
    user.loginName = row.Text(1);
    user.userType = row.Int(2);
    user.canFound = row.Int(3) != 0;
    user.frozen = row.Int(4) != 0;
    user.departId = row.Int(5);
    user.departName = row.Text(6);
    user.position = row.Int(7);
    user.loginTimes = row.Int(8);
    user.lastLoginTime = row.Double(9);
    user.lastClientIpAddr = row.Text(10);
    user.lastClientLocation = row.Text(11);
    user.onlyFindMeById = row.Int(12) != 0;
    user.joinSetting = row.Int(13);
    user.linkDepartId = row.Int(14);
    user.smsTotal = row.Int(15);
    user.smsDayStart = row.Double(16);
    user.smsDayLimit = row.Int(17);
    user.smsDaySended = row.Int(18);
    user.smsTotalSended = row.Int(19);
    user.modifyTime = row.Double(20);
    user.createTime = row.Double(21);
    // Carries on where the fixed columns end: with 29 texts and 9 numbers, the texts are columns
    // 22 to 50 and the numbers 51 to 59. Both loops must run in the same order as those in
    // userQuery. Every known name gets an entry in the maps, even when its value is empty or 0.
    int column = userFixedColumns;
    for (const char *name : textColumns())
        user.texts[QString::fromLatin1(name)] = row.Text(column++);
    for (const char *name : numberColumns())
        user.numbers[QString::fromLatin1(name)] = row.Int(column++);
    return user;
}

// Returns the statements for one kind's two tables and an index. Deleting a team or a user takes
// the memberships along through the cascades. The creator and owner columns carry no reference, so
// a team can outlive its owner's row. The members' primary key starts with teamid and does not
// help a search by user alone, hence the separate index on userid.
QByteArray teamSchema(TeamKind kind)
{
    const TeamNames &tables = TeamNamesOf(kind);
    return QByteArray("CREATE TABLE IF NOT EXISTS ") + tables.teams
           + "(id INTEGER PRIMARY KEY, name TEXT NOT NULL, introduction TEXT NOT NULL "
             "DEFAULT '', notice TEXT NOT NULL DEFAULT '', joinsetting INTEGER NOT NULL "
             "DEFAULT 1, creatorid INTEGER NOT NULL, ownerid INTEGER NOT NULL, createtime "
             "REAL NOT NULL);"
             "CREATE TABLE IF NOT EXISTS "
           + tables.members + "(teamid INTEGER NOT NULL REFERENCES " + tables.teams
           + "(id) ON DELETE CASCADE, userid INTEGER NOT NULL REFERENCES users(id) ON DELETE "
             "CASCADE, ismanager INTEGER NOT NULL DEFAULT 0, msghintsetting INTEGER NOT NULL "
             "DEFAULT 1, modifycardbymng INTEGER NOT NULL DEFAULT 1, lastrecvmsgsid INTEGER "
             "NOT NULL DEFAULT 0, card_name TEXT NOT NULL DEFAULT '', card_sex INTEGER NOT "
             "NULL DEFAULT 0, card_number TEXT NOT NULL DEFAULT '', card_email TEXT NOT NULL "
             "DEFAULT '', card_remark TEXT NOT NULL DEFAULT '', jointime REAL NOT NULL, "
             "PRIMARY KEY(teamid, userid));"
             "CREATE INDEX IF NOT EXISTS "
           + tables.members + "_user ON " + tables.members + "(userid);";
}

// The defaults matter to AddUser, which leaves out columns such as canfound, joinsetting and
// smstotal and so gets 1, 2 and -1; UserRecord starts with the same values. NOCASE on loginname
// applies both to the uniqueness rule and to comparisons with the column, so "Anna" and "anna"
// cannot both exist. SQLite folds only ASCII letters this way.
QByteArray usersSchema()
{
    QByteArray sql(
        "CREATE TABLE IF NOT EXISTS users("
        "id INTEGER PRIMARY KEY, loginname TEXT NOT NULL UNIQUE COLLATE NOCASE, "
        "passwordsalt BLOB NOT NULL, passwordhash BLOB NOT NULL, "
        "passworditerations INTEGER NOT NULL, frozen INTEGER NOT NULL DEFAULT 0, "
        "usertype INTEGER NOT NULL DEFAULT 0, canfound INTEGER NOT NULL DEFAULT 1, "
        "departid INTEGER NOT NULL DEFAULT 0, position INTEGER NOT NULL DEFAULT 0, "
        "logintimes INTEGER NOT NULL DEFAULT 0, lastlogintime REAL NOT NULL DEFAULT 0, "
        "lastclientipaddr TEXT NOT NULL DEFAULT '', "
        "lastclientlocation TEXT NOT NULL DEFAULT '', "
        "onlyfindmebyid INTEGER NOT NULL DEFAULT 0, joinsetting INTEGER NOT NULL DEFAULT 2, "
        "linkdepartid INTEGER NOT NULL DEFAULT 0, smstotal INTEGER NOT NULL DEFAULT -1, "
        "smsdaystart REAL NOT NULL DEFAULT 0, smsdaylimit INTEGER NOT NULL DEFAULT 0, "
        "smsdaysended INTEGER NOT NULL DEFAULT 0, smstotalsended INTEGER NOT NULL DEFAULT 0, "
        "modifytime REAL NOT NULL, createtime REAL NOT NULL");
    for (const char *column : textColumns())
        sql += QByteArray(", ") + column + " TEXT NOT NULL DEFAULT ''";
    for (const char *column : numberColumns())
        sql += QByteArray(", ") + column + " INTEGER NOT NULL DEFAULT 0";
    sql += ");";
    return sql;
}

// These tables refer to users, which is created after them; SQLite accepts that, since the parent
// table is needed only once rows are written. The primary key of contacts lets an owner hold a
// given person once, so in a single group, and the paired foreign key demands that this group
// exists for the same owner. Deleting a group deletes its contacts. AUTOINCREMENT keeps the sid of
// a deleted recent item from being given out again.
constexpr const char *schema =
    "CREATE TABLE IF NOT EXISTS settings(name TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS departments(id INTEGER PRIMARY KEY, name TEXT NOT NULL, "
    "parentid INTEGER NOT NULL DEFAULT 0, position INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS contactgroups("
    "ownerid INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE, "
    "groupid INTEGER NOT NULL, name TEXT NOT NULL, "
    "hidewhenonline INTEGER NOT NULL DEFAULT 0, onlinewhenhide INTEGER NOT NULL DEFAULT 0, "
    "remindmewhenlogin INTEGER NOT NULL DEFAULT 0, nomessage INTEGER NOT NULL DEFAULT 0, "
    "ordervalue INTEGER NOT NULL DEFAULT 0, createtime REAL NOT NULL, "
    "PRIMARY KEY(ownerid, groupid));"
    "CREATE TABLE IF NOT EXISTS contacts("
    "ownerid INTEGER NOT NULL, contactid INTEGER NOT NULL REFERENCES users(id) "
    "ON DELETE CASCADE, groupid INTEGER NOT NULL, remarkname TEXT NOT NULL DEFAULT '', "
    "hidewhenonline INTEGER NOT NULL DEFAULT 0, onlinewhenhide INTEGER NOT NULL DEFAULT 0, "
    "remindmewhenlogin INTEGER NOT NULL DEFAULT 0, nomessage INTEGER NOT NULL DEFAULT 0, "
    "PRIMARY KEY(ownerid, contactid), "
    "FOREIGN KEY(ownerid, groupid) REFERENCES contactgroups(ownerid, groupid) "
    "ON DELETE CASCADE);"
    "CREATE TABLE IF NOT EXISTS recentitems("
    "sid INTEGER PRIMARY KEY AUTOINCREMENT, "
    "ownerid INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE, "
    "itemtype INTEGER NOT NULL, itemvalue TEXT NOT NULL, createtime REAL NOT NULL);"
    "CREATE INDEX IF NOT EXISTS recentitems_owner ON recentitems(ownerid);";

} // namespace

// The two tables are built on first use and live until the program ends, so callers may keep the
// reference. Any kind other than Group gets the room names, which a third kind would have to
// change.
const TeamNames &TeamNamesOf(TeamKind kind)
{
    static const TeamNames groups{TeamKind::Group,
                                  1,
                                  "orggroups",
                                  "orggroupmembers",
                                  QStringLiteral("Group"),
                                  QStringLiteral("Groups"),
                                  QStringLiteral("groupid"),
                                  QStringLiteral("groupname"),
                                  QStringLiteral("group_"),
                                  QStringLiteral("groupmembers")};
    static const TeamNames rooms{TeamKind::Room,
                                 2,
                                 "orgrooms",
                                 "orgroommembers",
                                 QStringLiteral("Room"),
                                 QStringLiteral("Rooms"),
                                 QStringLiteral("roomid"),
                                 QStringLiteral("roomname"),
                                 QStringLiteral("room_"),
                                 QStringLiteral("roommembers")};
    return kind == TeamKind::Group ? groups : rooms;
}

// A view of the constant table, valid for the life of the program; nothing is copied.
std::span<const ProfileField> PersonalFields()
{
    return personalFields;
}

// Divides the milliseconds since 1970 by the 86400000 in a day and adds 25569, the days from
// 1899-12-30 to 1970-01-01. Noon on 1970-01-01 is 43200000 ms, which gives 0.5 + 25569 = 25569.5.
double NowUTC()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 86400000.0 + 25569.0;
}

// An unknown name gives a null string rather than an error, so a misspelt name looks like an empty
// field.
QString UserRecord::Text(const char *name) const
{
    const auto found = texts.find(QString::fromLatin1(name));
    return found == texts.end() ? QString() : found->second;
}

// Gives 0 for a name that is not in the map, the same as for a stored 0.
qint32 UserRecord::Number(const char *name) const
{
    const auto found = numbers.find(QString::fromLatin1(name));
    return found == numbers.end() ? 0 : found->second;
}

void OrgStore::Open(const QString &fileName)
{
    // The state file is plain SQLite, shared with tests that read it while the server runs.
    TSqlConnectionParams params;
    params.Plain = true;
    params.ExclusiveLocking = false;
    // The ON DELETE CASCADE clauses and the existence checks on owners, groups and members depend
    // on this, as SQLite enforces foreign keys per connection and only when told to.
    params.ForeignKeys = true;
    params.BusyTimeoutMs = 5000;
    FDatabase = std::make_unique<SqlConnection>(fileName, QByteArray(), params);
    // Counted by hand because no row change marks the switch to another file: results built from
    // the previous one must become stale even if nothing is written.
    ++orgGeneration;
    // The hook belongs to this connection, so each Open has to install it anew, and writes made
    // through another connection are not seen here. SQLite calls it for each row inserted, updated
    // or deleted, while the statement runs, and forbids it to use the connection; it therefore
    // only compares the table name and raises the counter. The lambda captures nothing because
    // SQLite takes a plain function pointer.
    sqlite3_update_hook(
        FDatabase->Handle(),
        [](void *, int, const char *, const char *table, sqlite3_int64) {
            if (!writingOutsideTheRows
                && (std::strcmp(table, "users") == 0 || std::strcmp(table, "departments") == 0))
                ++orgGeneration;
        },
        nullptr);
    // Puts all the tables and the settings row into one transaction, so that a failure halfway
    // does not leave a file with part of the schema.
    SqlTransaction transaction(*FDatabase);
    FDatabase->Execute(schema);
    FDatabase->Execute(usersSchema().constData());
    FDatabase->Execute(teamSchema(TeamKind::Group).constData());
    FDatabase->Execute(teamSchema(TeamKind::Room).constData());
    // The row is written only into a file that lacks it; an existing value is kept when the file
    // is opened again.
    FDatabase->Execute("INSERT OR IGNORE INTO settings(name, value) VALUES('schema', '1')");
    transaction.Commit();
}

// Adds the two counts, so a file with departments but no users, or the reverse, already counts as
// holding an organisation.
bool OrgStore::HasOrganisation()
{
    SqlQuery query = FDatabase->Prepare("SELECT (SELECT COUNT(*) FROM users) + "
                                        "(SELECT COUNT(*) FROM departments)");
    return query.Next() && query.Int64(0) > 0;
}

// The caller picks the id, and a repeated one breaks the primary key. Neither parentid nor a
// user's departid is a foreign key, so departments and users can be added in any order.
void OrgStore::AddDepartment(qint64 id, const QString &name, qint64 parentId, qint32 position)
{
    FDatabase
        ->Prepare("INSERT INTO departments(id, name, parentid, position) "
                  "VALUES(?1, ?2, ?3, ?4)")
        .Bind(1, id)
        .Bind(2, name)
        .Bind(3, parentId)
        .Bind(4, position)
        .Run();
}

// Names only the columns the caller supplied, so the rest take their schema defaults. The SQL and
// the lists of values to bind are built side by side, each value with its parameter number. A
// login name that differs from an existing one only in the case of ASCII letters breaks the unique
// rule.
qint32 OrgStore::AddUser(const NewUser &user, double nowUTC)
{
    QByteArray columns("loginname, passwordsalt, passwordhash, passworditerations, frozen, "
                       "usertype, departid, position, modifytime, createtime");
    QByteArray values("?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9");
    // Parameters 1 to 9 are fixed, and ?9 serves both modifytime and createtime. With an id, a
    // nickname and a sex, they become ?10, ?11 and ?12; without the id, the nickname is ?10 and
    // the sex ?11.
    int next = 10;
    if (user.id != 0) {
        columns += ", id";
        values += ", ?" + QByteArray::number(next++);
    }
    std::vector<std::pair<int, QString>> texts;
    std::vector<std::pair<int, qint32>> numbers;
    // Walks the known columns instead of the caller's map, so a key that is no column is ignored
    // and never reaches the SQL.
    for (const char *column : textColumns()) {
        const auto found = user.texts.find(QString::fromLatin1(column));
        if (found == user.texts.end())
            continue;
        columns += QByteArray(", ") + column;
        values += ", ?" + QByteArray::number(next);
        texts.emplace_back(next++, found->second);
    }
    for (const char *column : numberColumns()) {
        const auto found = user.numbers.find(QString::fromLatin1(column));
        if (found == user.numbers.end())
            continue;
        columns += QByteArray(", ") + column;
        values += ", ?" + QByteArray::number(next);
        numbers.emplace_back(next++, found->second);
    }
    SqlQuery insert =
        FDatabase->Prepare("INSERT INTO users(" + columns + ") VALUES(" + values + ")");
    insert.Bind(1, user.loginName)
        .BindBlob(2, user.password.salt)
        .BindBlob(3, user.password.hash)
        .Bind(4, user.password.iterations)
        .Bind(5, user.frozen ? 1 : 0)
        .Bind(6, user.userType)
        .Bind(7, user.departId)
        .Bind(8, user.position)
        .Bind(9, nowUTC);
    // Parameter 10 is the id only because the id is numbered before the texts and numbers.
    // Anything numbered ahead of it would have to change this index too.
    if (user.id != 0)
        insert.Bind(10, user.id);
    for (const auto &[index, value] : texts)
        insert.Bind(index, value);
    for (const auto &[index, value] : numbers)
        insert.Bind(index, value);
    insert.Run();
    // The id column is the table's rowid, so this is the user's id whether the caller chose it or
    // SQLite did.
    return qint32(FDatabase->LastInsertId());
}

// The user must already be stored, since ownerid refers to users. The numbers have fixed meanings
// elsewhere: ContactGroups sorts by them and IsBlackListedBy looks for 2.
void OrgStore::AddFixedContactGroups(qint32 ownerId, double nowUTC)
{
    AddContactGroup(ownerId, 0, QStringLiteral("我的好友"), nowUTC);
    AddContactGroup(ownerId, 1, QStringLiteral("陌生人"), nowUTC);
    AddContactGroup(ownerId, 2, QStringLiteral("黑名单"), nowUTC);
}

// The group number also becomes its ordervalue through the repeated ?2, so groups the owner adds
// sort by number at first: 5 before 6.
void OrgStore::AddContactGroup(qint32 ownerId, qint32 groupId, const QString &name, double nowUTC)
{
    FDatabase
        ->Prepare("INSERT INTO contactgroups(ownerid, groupid, name, ordervalue, "
                  "createtime) VALUES(?1, ?2, ?3, ?2, ?4)")
        .Bind(1, ownerId)
        .Bind(2, groupId)
        .Bind(3, name)
        .Bind(4, nowUTC)
        .Run();
}

// The owner's group must exist first, or the foreign key refuses the row. A contact already held
// in another group breaks the primary key; this does not move it.
void OrgStore::AddContact(qint32 ownerId, qint32 contactId, qint32 groupId, const QString &remark)
{
    FDatabase
        ->Prepare("INSERT INTO contacts(ownerid, contactid, groupid, remarkname) "
                  "VALUES(?1, ?2, ?3, ?4)")
        .Bind(1, ownerId)
        .Bind(2, contactId)
        .Bind(3, groupId)
        .Bind(4, remark)
        .Run();
}

qint32 OrgStore::AddTeam(TeamKind kind, const TeamRecord &team)
{
    const QByteArray sql =
        QByteArray("INSERT INTO ") + TeamNamesOf(kind).teams
        + "(id, name, introduction, notice, joinsetting, creatorid, ownerid, createtime) "
          "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
    SqlQuery insert = FDatabase->Prepare(sql);
    // A null for an INTEGER PRIMARY KEY makes SQLite choose the id, so one statement serves both
    // cases. A bound 0 would be stored as the id 0.
    if (team.id != 0)
        insert.Bind(1, team.id);
    else
        insert.BindNull(1);
    insert.Bind(2, team.name)
        .Bind(3, team.introduction)
        .Bind(4, team.notice)
        .Bind(5, team.joinSetting)
        .Bind(6, team.creatorId)
        .Bind(7, team.ownerId)
        .Bind(8, team.createTime)
        .Run();
    return qint32(FDatabase->LastInsertId());
}

// The team and the user must both exist, and a user can be in a team only once. The message
// position and the card are stored as given, not reset for a new member.
void OrgStore::AddTeamMember(TeamKind kind, qint32 teamId, const TeamMemberRecord &member)
{
    const QByteArray sql =
        QByteArray("INSERT INTO ") + TeamNamesOf(kind).members
        + "(teamid, userid, ismanager, msghintsetting, modifycardbymng, lastrecvmsgsid, "
          "card_name, card_sex, card_number, card_email, card_remark, jointime) "
          "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";
    FDatabase->Prepare(sql)
        .Bind(1, teamId)
        .Bind(2, member.userId)
        .Bind(3, member.isManager)
        .Bind(4, member.msgHintSetting)
        .Bind(5, member.modifyCardByMng)
        .Bind(6, member.lastRecvMsgSID)
        .Bind(7, member.cardName)
        .Bind(8, member.cardSex)
        .Bind(9, member.cardNumber)
        .Bind(10, member.cardEmail)
        .Bind(11, member.cardRemark)
        .Bind(12, member.joinTime)
        .Run();
}

// Does not look for an earlier row with the same item: adding one twice gives two rows with
// different sids.
void OrgStore::AddRecentItem(qint32 ownerId, qint32 itemType, const QString &itemValue,
                             double createTimeUTC)
{
    FDatabase
        ->Prepare("INSERT INTO recentitems(ownerid, itemtype, itemvalue, createtime) "
                  "VALUES(?1, ?2, ?3, ?4)")
        .Bind(1, ownerId)
        .Bind(2, itemType)
        .Bind(3, itemValue)
        .Bind(4, createTimeUTC)
        .Run();
}

// The condition becomes the tail of userQuery and must contain ?1 for the value. Only the first
// row is read, so it should pick out one user at most.
std::optional<UserRecord> OrgStore::FindUserWhere(const char *condition, const QString &value)
{
    SqlQuery query = FDatabase->Prepare(userQuery(condition));
    query.Bind(1, value);
    if (!query.Next())
        return std::nullopt;
    return readUser(query);
}

std::optional<UserRecord> OrgStore::FindUser(qint32 id)
{
    SqlQuery query = FDatabase->Prepare(userQuery("WHERE u.id = ?1"));
    query.Bind(1, id);
    if (!query.Next())
        return std::nullopt;
    return readUser(query);
}

// The login name wins over the id: for "12", a user whose login name is "12" is returned even if
// another has the id 12. Only when no name matches is the text read as a number, and then "0",
// "-3" and values too large for 32 bits find nobody.
std::optional<UserRecord> OrgStore::FindUserByAccount(const QString &account)
{
    if (account.isEmpty())
        return std::nullopt;
    if (std::optional<UserRecord> user = FindUserWhere("WHERE u.loginname = ?1", account))
        return user;
    bool isNumber = false;
    const qint32 id = account.toInt(&isNumber);
    if (isNumber && id > 0)
        return FindUser(id);
    return std::nullopt;
}

// Users without a department row sort as if its position were 0. Sorting by departid next keeps
// two departments with equal positions from mixing their users, and the id settles the remaining
// ties.
std::vector<UserRecord> OrgStore::Users()
{
    SqlQuery query = FDatabase->Prepare(
        userQuery("ORDER BY COALESCE(d.position, 0), u.departid, u.position, u.id"));
    std::vector<UserRecord> users;
    while (query.Next())
        users.push_back(readUser(query));
    return users;
}

// Read separately because UserRecord does not carry the password. An empty result means that there
// is no such user.
std::optional<PasswordHash> OrgStore::Password(qint32 userId)
{
    SqlQuery query = FDatabase->Prepare(
        "SELECT passwordsalt, passwordhash, passworditerations FROM users WHERE id = ?1");
    query.Bind(1, userId);
    if (!query.Next())
        return std::nullopt;
    return PasswordHash{query.Blob(0), query.Blob(1), query.Int(2)};
}

// The order is by position, then id, and ignores the tree: a child can come before its parent, so
// a caller building the tree cannot count on having met the parent.
std::vector<DepartmentRecord> OrgStore::Departments()
{
    SqlQuery query =
        FDatabase->Prepare("SELECT id, name, parentid FROM departments ORDER BY position, id");
    std::vector<DepartmentRecord> departments;
    while (query.Next())
        departments.push_back({query.Int64(0), query.Text(1), query.Int64(2)});
    return departments;
}

bool OrgStore::IsBlackListedBy(qint32 ownerId, qint32 userId)
{
    constexpr qint32 blackList = 2;
    SqlQuery query = FDatabase->Prepare(
        "SELECT 1 FROM contacts WHERE ownerid = ?1 AND groupid = ?2 AND contactid = ?3");
    query.Bind(1, ownerId).Bind(2, blackList).Bind(3, userId);
    return query.Next();
}

// Reads the groups first and then spreads the owner's contacts over them, so a group without
// contacts still appears, with an empty list. In the sort, group 0 ranks 0, the owner's own groups
// 1, group 1 ranks 2 and group 2 ranks 3; groups 0, 1, 2 and 5 come out as 0, 5, 1, 2.
std::vector<ContactGroupRecord> OrgStore::ContactGroups(qint32 ownerId)
{
    std::vector<ContactGroupRecord> groups;
    SqlQuery groupQuery = FDatabase->Prepare(
        "SELECT groupid, name, hidewhenonline, onlinewhenhide, remindmewhenlogin, nomessage "
        "FROM contactgroups WHERE ownerid = ?1 "
        // The client expects my contacts first and the strangers and the blacklist last.
        "ORDER BY CASE groupid WHEN 0 THEN 0 WHEN 1 THEN 2 WHEN 2 THEN 3 ELSE 1 END, "
        "ordervalue, groupid");
    groupQuery.Bind(1, ownerId);
    while (groupQuery.Next()) {
        ContactGroupRecord group;
        group.groupId = groupQuery.Int(0);
        group.name = groupQuery.Text(1);
        group.hideWhenOnline = groupQuery.Int(2);
        group.onlineWhenHide = groupQuery.Int(3);
        group.remindMeWhenLogin = groupQuery.Int(4);
        group.noMessage = groupQuery.Int(5);
        groups.push_back(std::move(group));
    }
    // One query for all the contacts instead of one per group. Sorting by rowid normally gives the
    // order in which they were added, and that order holds within each group.
    SqlQuery contactQuery = FDatabase->Prepare(
        "SELECT groupid, contactid, remarkname, hidewhenonline, onlinewhenhide, "
        "remindmewhenlogin, nomessage FROM contacts WHERE ownerid = ?1 ORDER BY rowid");
    contactQuery.Bind(1, ownerId);
    while (contactQuery.Next()) {
        const qint32 groupId = contactQuery.Int(0);
        for (ContactGroupRecord &group : groups) {
            if (group.groupId != groupId)
                continue;
            group.contacts.push_back({contactQuery.Int(1), contactQuery.Text(2),
                                      contactQuery.Int(3), contactQuery.Int(4),
                                      contactQuery.Int(5), contactQuery.Int(6)});
            break;
        }
    }
    return groups;
}

// Starts from the member rows of the user, so each team comes with that user's own settings and
// card. The owner is joined with LEFT JOIN because the team may outlive him; ownerUserType is then
// 0 and the team is still listed.
std::vector<MembershipRecord> OrgStore::Memberships(TeamKind kind, qint32 userId)
{
    const TeamNames &tables = TeamNamesOf(kind);
    const QByteArray sql =
        QByteArray("SELECT t.id, t.name, t.introduction, t.notice, t.joinsetting, "
                   "t.creatorid, t.ownerid, t.createtime, COALESCE(o.usertype, 0), "
                   "m.ismanager, m.lastrecvmsgsid, m.msghintsetting, m.modifycardbymng, "
                   "m.card_name, m.card_sex, m.card_number, m.card_email, m.card_remark, "
                   "m.jointime FROM ")
        + tables.members + " m JOIN " + tables.teams
        + " t ON t.id = m.teamid LEFT JOIN users o ON o.id = t.ownerid "
          "WHERE m.userid = ?1 ORDER BY m.jointime, t.id";
    SqlQuery query = FDatabase->Prepare(sql);
    query.Bind(1, userId);
    std::vector<MembershipRecord> memberships;
    while (query.Next()) {
        MembershipRecord record;
        // Filled by position: the first eight columns of the SELECT must stay in the order of
        // TeamRecord's fields. Several neighbours share a type, so a swap would compile and mix up
        // values such as the creator and the owner.
        record.team = {query.Int(0), query.Text(1), query.Text(2), query.Text(3),
                       query.Int(4), query.Int(5),  query.Int(6),  query.Double(7)};
        record.ownerUserType = query.Int(8);
        record.me.userId = userId;
        record.me.isManager = query.Int(9);
        record.me.lastRecvMsgSID = query.Int64(10);
        record.me.msgHintSetting = query.Int(11);
        record.me.modifyCardByMng = query.Int(12);
        record.me.cardName = query.Text(13);
        record.me.cardSex = query.Int(14);
        record.me.cardNumber = query.Text(15);
        record.me.cardEmail = query.Text(16);
        record.me.cardRemark = query.Text(17);
        record.me.joinTime = query.Double(18);
        memberships.push_back(std::move(record));
    }
    return memberships;
}

// Newest first; among items with the same time, the one added later has the higher sid and comes
// first.
std::vector<RecentItemRecord> OrgStore::RecentItems(qint32 ownerId)
{
    SqlQuery query = FDatabase->Prepare(
        "SELECT sid, itemtype, itemvalue, createtime FROM recentitems WHERE ownerid = ?1 "
        "ORDER BY createtime DESC, sid DESC");
    query.Bind(1, ownerId);
    std::vector<RecentItemRecord> items;
    while (query.Next())
        items.push_back({query.Int64(0), query.Int(1), query.Text(2), query.Double(3)});
    return items;
}

void OrgStore::SetPassword(qint32 userId, const PasswordHash &password)
{
    // Must be alive while Run executes, as the hook fires during the statement. Without it, every
    // password change would make results built from the organisation stale.
    const OutsideTheRows quiet;
    FDatabase
        ->Prepare("UPDATE users SET passwordsalt = ?1, passwordhash = ?2, "
                  "passworditerations = ?3 WHERE id = ?4")
        .BindBlob(1, password.salt)
        .BindBlob(2, password.hash)
        .Bind(3, password.iterations)
        .Bind(4, userId)
        .Run();
}

// The count is raised inside the statement, not read and written back, so two sign-ins close
// together both count. As with SetPassword, modifytime stays as it was, and an unknown id changes
// no row.
void OrgStore::RecordSignIn(qint32 userId, double nowUTC, const QString &clientIpAddr,
                            const QString &clientLocation)
{
    const OutsideTheRows quiet;
    FDatabase
        ->Prepare("UPDATE users SET logintimes = logintimes + 1, lastlogintime = ?1, "
                  "lastclientipaddr = ?2, lastclientlocation = ?3 WHERE id = ?4")
        .Bind(1, nowUTC)
        .Bind(2, clientIpAddr)
        .Bind(3, clientLocation)
        .Bind(4, userId)
        .Run();
}

// Builds an UPDATE that names only the fields supplied. With a nickname and a sex it reads "SET
// modifytime = ?1, nickname = ?3, sex = ?4 WHERE id = ?2". Empty maps still give a valid
// statement, which sets modifytime and so moves the generation for an existing user.
void OrgStore::UpdateProfile(qint32 userId, const std::map<QString, QString> &texts,
                             const std::map<QString, qint32> &numbers, double nowUTC)
{
    // Only the personal set and "introduction" can be changed by the user; the column
    // names come from that table, the values are bound.
    QByteArray sql("UPDATE users SET modifytime = ?1");
    std::vector<std::pair<int, QString>> textValues;
    std::vector<std::pair<int, qint32>> numberValues;
    // Parameters 1 and 2 are the time and the user id, so the fields begin at 3.
    int next = 3;
    // Looks for a name only in the map of its kind, so a number field passed among the texts is
    // ignored. The parameter number advances only when a column is added, which keeps the numbers
    // in the SQL in step with those stored for binding.
    auto addColumn = [&](const char *name, bool number) {
        const QString key = QString::fromLatin1(name);
        if (number) {
            const auto found = numbers.find(key);
            if (found == numbers.end())
                return;
            numberValues.emplace_back(next, found->second);
        } else {
            const auto found = texts.find(key);
            if (found == texts.end())
                return;
            textValues.emplace_back(next, found->second);
        }
        sql += QByteArray(", ") + name + " = ?" + QByteArray::number(next++);
    };
    for (const ProfileField &field : personalFields)
        addColumn(field.name, field.number);
    // Added by name because "introduction" is not in the personal table. The other columns beyond
    // that set, such as "jobtitle", are skipped even if the caller's map holds them.
    addColumn("introduction", false);
    sql += " WHERE id = ?2";
    SqlQuery update = FDatabase->Prepare(sql);
    update.Bind(1, nowUTC).Bind(2, userId);
    for (const auto &[index, value] : textValues)
        update.Bind(index, value);
    for (const auto &[index, value] : numberValues)
        update.Bind(index, value);
    update.Run();
}

} // namespace tolvaserver
