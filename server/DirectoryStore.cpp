/*
 * Reads and updates contact groups, contacts, departments and users' join settings through SQL on
 * the connection the caller passes in, and keeps a log of department changes. No state is held
 * between calls, so what one call writes the next reads back from the database. Functions that
 * need several dependent statements open their own transaction; the others run a single change.
 * Updates and deletes report nothing when no row matches, so callers look the row up first if they
 * need to know. Changing a department doesn't log it: the caller follows up with RecordChange, and
 * ChangesSince later condenses that log.
 */
#include "DirectoryStore.h"

namespace tolvaserver {

namespace {

// AddContactGroup keeps clear of this id both when it looks for the highest group and when it
// assigns the next one.
constexpr qint32 MyDevicesGroupId = 99999; // the client's own group, never a server id

// AUTOINCREMENT makes seq grow without reusing numbers, so it gives the order of changes even when
// several share one changetime. The index serves the time filter in ChangesSince.
constexpr const char *schema =
    "CREATE TABLE IF NOT EXISTS departchanges("
    "seq INTEGER PRIMARY KEY AUTOINCREMENT, departid INTEGER NOT NULL, "
    "mode INTEGER NOT NULL, changetime REAL NOT NULL);"
    "CREATE INDEX IF NOT EXISTS departchanges_time ON departchanges(changetime);";

// A group lists its contacts in the order they came into it, as the client shows them: a
// moved row is written anew at the end. Runs inside the caller's transaction.
void moveRow(SqlConnection &ADatabase, qint32 AOwnerId, qint32 AContactId, qint32 AGroupId)
{
    // The row is read before it is deleted, so the remark and the four settings survive the move.
    // A contact that doesn't exist is skipped silently.
    const std::optional<ContactRow> row = DirectoryStore::Contact(ADatabase, AOwnerId, AContactId);
    if (!row)
        return;
    // Deleting has to come before inserting: RemoveContact matches on owner and contact alone, so
    // in the other order it would delete the new row as well.
    DirectoryStore::RemoveContact(ADatabase, AOwnerId, AContactId);
    DirectoryStore::AddContact(ADatabase, AOwnerId, AGroupId, row->contact);
}

} // namespace

namespace DirectoryStore {

// Creates only the change log and its index. IF NOT EXISTS makes it harmless to run on a database
// that already has them.
void CreateSchema(SqlConnection &ADatabase)
{
    ADatabase.Execute(schema);
}

std::optional<ContactGroupRow> ContactGroup(SqlConnection &ADatabase, qint32 AOwnerId,
                                            qint32 AGroupId)
{
    SqlQuery query = ADatabase.Prepare(
        "SELECT groupid, name, hidewhenonline, onlinewhenhide, remindmewhenlogin, nomessage, "
        "ordervalue, createtime FROM contactgroups WHERE ownerid = ?1 AND groupid = ?2");
    query.Bind(1, AOwnerId).Bind(2, AGroupId);
    if (!query.Next())
        return std::nullopt;
    // The values fill the struct by position, so the SELECT list and the field order must change
    // together. Result columns count from 0, while bound parameters count from 1.
    return ContactGroupRow{query.Int(0), query.Text(1), query.Int(2), query.Int(3),
                           query.Int(4), query.Int(5),  query.Int(6), query.Double(7)};
}

std::optional<ContactRow> Contact(SqlConnection &ADatabase, qint32 AOwnerId, qint32 AContactId)
{
    SqlQuery query = ADatabase.Prepare(
        "SELECT groupid, contactid, remarkname, hidewhenonline, onlinewhenhide, "
        "remindmewhenlogin, nomessage FROM contacts WHERE ownerid = ?1 AND contactid = ?2");
    query.Bind(1, AOwnerId).Bind(2, AContactId);
    if (!query.Next())
        return std::nullopt;
    // The group id belongs to the outer row; the inner braces build the contact record that
    // moveRow passes on to AddContact.
    return ContactRow{
        query.Int(0),
        {query.Int(1), query.Text(2), query.Int(3), query.Int(4), query.Int(5), query.Int(6)}};
}

ContactGroupRow AddContactGroup(SqlConnection &ADatabase, qint32 AOwnerId, const QString &AName,
                                double ANowUTC)
{
    // New ids and order values are one above the owner's highest, leaving out the client's own
    // group. An owner without groups gets id 3 and order 1; one whose highest id is 7 gets 8.
    // Without the exclusion, a stored group 99999 would push the next id to 100000.
    SqlQuery next =
        ADatabase.Prepare("SELECT COALESCE(MAX(groupid), 2) + 1, COALESCE(MAX(ordervalue), 0) + 1 "
                          "FROM contactgroups WHERE ownerid = ?1 AND groupid <> ?2");
    next.Bind(1, AOwnerId).Bind(2, MyDevicesGroupId);
    // An aggregate without GROUP BY yields one row even for an owner without groups, so the result
    // needs no test.
    next.Next();
    ContactGroupRow group;
    group.groupId = next.Int(0);
    // A highest id of 99998 would give 99999, so the new group takes 100000 instead.
    if (group.groupId == MyDevicesGroupId)
        ++group.groupId;
    group.name = AName;
    group.orderValue = next.Int(1);
    group.createTime = ANowUTC;
    ADatabase
        .Prepare("INSERT INTO contactgroups(ownerid, groupid, name, ordervalue, "
                 "createtime) VALUES(?1, ?2, ?3, ?4, ?5)")
        .Bind(1, AOwnerId)
        .Bind(2, group.groupId)
        .Bind(3, AName)
        .Bind(4, group.orderValue)
        .Bind(5, ANowUTC)
        .Run();
    return group;
}

// Moves the group's contacts to group 0 and then deletes the group, in one transaction, so a group
// never disappears while its contacts still refer to it.
void RemoveContactGroup(SqlConnection &ADatabase, qint32 AOwnerId, qint32 AGroupId)
{
    SqlTransaction transaction(ADatabase);
    std::vector<qint32> contacts;
    SqlQuery query = ADatabase.Prepare(
        "SELECT contactid FROM contacts WHERE ownerid = ?1 AND groupid = ?2 ORDER BY rowid");
    query.Bind(1, AOwnerId).Bind(2, AGroupId);
    // The ids are collected before anything moves, because moveRow deletes and inserts in the same
    // table this query is reading.
    while (query.Next())
        contacts.push_back(query.Int(0));
    // Moving them in rowid order keeps their sequence: if group 0 lists A and B and this group C
    // and D, group 0 then lists A, B, C, D.
    for (const qint32 contactId : contacts)
        moveRow(ADatabase, AOwnerId, contactId, 0);
    ADatabase.Prepare("DELETE FROM contactgroups WHERE ownerid = ?1 AND groupid = ?2")
        .Bind(1, AOwnerId)
        .Bind(2, AGroupId)
        .Run();
    transaction.Commit();
}

void RenameContactGroup(SqlConnection &ADatabase, qint32 AOwnerId, qint32 AGroupId,
                        const QString &AName)
{
    ADatabase.Prepare("UPDATE contactgroups SET name = ?3 WHERE ownerid = ?1 AND groupid = ?2")
        .Bind(1, AOwnerId)
        .Bind(2, AGroupId)
        .Bind(3, AName)
        .Run();
}

// Only the four settings are written; the name, order value and creation time in AGroup are
// ignored.
void SetContactGroupSettings(SqlConnection &ADatabase, qint32 AOwnerId,
                             const ContactGroupRow &AGroup)
{
    ADatabase
        .Prepare("UPDATE contactgroups SET hidewhenonline = ?3, onlinewhenhide = ?4, "
                 "remindmewhenlogin = ?5, nomessage = ?6 "
                 "WHERE ownerid = ?1 AND groupid = ?2")
        .Bind(1, AOwnerId)
        .Bind(2, AGroup.groupId)
        .Bind(3, AGroup.hideWhenOnline)
        .Bind(4, AGroup.onlineWhenHide)
        .Bind(5, AGroup.remindMeWhenLogin)
        .Bind(6, AGroup.noMessage)
        .Run();
}

void AddContact(SqlConnection &ADatabase, qint32 AOwnerId, qint32 AGroupId,
                const ContactRecord &AContact)
{
    ADatabase
        .Prepare("INSERT INTO contacts(ownerid, contactid, groupid, remarkname, "
                 "hidewhenonline, onlinewhenhide, remindmewhenlogin, nomessage) "
                 "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
        .Bind(1, AOwnerId)
        .Bind(2, AContact.contactId)
        .Bind(3, AGroupId)
        .Bind(4, AContact.remarkName)
        .Bind(5, AContact.hideWhenOnline)
        .Bind(6, AContact.onlineWhenHide)
        .Bind(7, AContact.remindMeWhenLogin)
        .Bind(8, AContact.noMessage)
        .Run();
}

void RemoveContact(SqlConnection &ADatabase, qint32 AOwnerId, qint32 AContactId)
{
    ADatabase.Prepare("DELETE FROM contacts WHERE ownerid = ?1 AND contactid = ?2")
        .Bind(1, AOwnerId)
        .Bind(2, AContactId)
        .Run();
}

// The transaction holds the delete and the insert together, so a contact can't be lost between
// them. Moving a contact to the group it is already in puts it at the end of that group.
void MoveContact(SqlConnection &ADatabase, qint32 AOwnerId, qint32 AContactId, qint32 AGroupId)
{
    SqlTransaction transaction(ADatabase);
    moveRow(ADatabase, AOwnerId, AContactId, AGroupId);
    transaction.Commit();
}

// Updates the row in place, so unlike a move this keeps the contact's position in its group.
void SetContactRemark(SqlConnection &ADatabase, qint32 AOwnerId, qint32 AContactId,
                      const QString &ARemark)
{
    ADatabase.Prepare("UPDATE contacts SET remarkname = ?3 WHERE ownerid = ?1 AND contactid = ?2")
        .Bind(1, AOwnerId)
        .Bind(2, AContactId)
        .Bind(3, ARemark)
        .Run();
}

// The remark in AContact is not written; SetContactRemark changes that.
void SetContactSettings(SqlConnection &ADatabase, qint32 AOwnerId, const ContactRecord &AContact)
{
    ADatabase
        .Prepare("UPDATE contacts SET hidewhenonline = ?3, onlinewhenhide = ?4, "
                 "remindmewhenlogin = ?5, nomessage = ?6 "
                 "WHERE ownerid = ?1 AND contactid = ?2")
        .Bind(1, AOwnerId)
        .Bind(2, AContact.contactId)
        .Bind(3, AContact.hideWhenOnline)
        .Bind(4, AContact.onlineWhenHide)
        .Bind(5, AContact.remindMeWhenLogin)
        .Bind(6, AContact.noMessage)
        .Run();
}

void SetJoinSetting(SqlConnection &ADatabase, qint32 AUserId, qint32 AJoinSetting)
{
    ADatabase.Prepare("UPDATE users SET joinsetting = ?2 WHERE id = ?1")
        .Bind(1, AUserId)
        .Bind(2, AJoinSetting)
        .Run();
}

std::optional<DepartmentRecord> Department(SqlConnection &ADatabase, qint64 AId)
{
    SqlQuery query = ADatabase.Prepare("SELECT id, name, parentid FROM departments WHERE id = ?1");
    query.Bind(1, AId);
    if (!query.Next())
        return std::nullopt;
    return DepartmentRecord{query.Int64(0), query.Text(1), query.Int64(2)};
}

// Looks for direct children only, which is enough: a department with anything deeper below it also
// has a direct child.
bool HasSubDepartments(SqlConnection &ADatabase, qint64 AId)
{
    SqlQuery query = ADatabase.Prepare("SELECT 1 FROM departments WHERE parentid = ?1");
    query.Bind(1, AId);
    return query.Next();
}

// The position is one above the highest among all departments, not just those under the same
// parent, so a new department sorts last; the first one gets 1.
void AddDepartment(SqlConnection &ADatabase, qint64 AId, const QString &AName, qint64 AParentId)
{
    ADatabase
        .Prepare("INSERT INTO departments(id, name, parentid, position) "
                 "VALUES(?1, ?2, ?3, (SELECT COALESCE(MAX(position), 0) + 1 "
                 "FROM departments))")
        .Bind(1, AId)
        .Bind(2, AName)
        .Bind(3, AParentId)
        .Run();
}

void RenameDepartment(SqlConnection &ADatabase, qint64 AId, const QString &AName)
{
    ADatabase.Prepare("UPDATE departments SET name = ?2 WHERE id = ?1")
        .Bind(1, AId)
        .Bind(2, AName)
        .Run();
}

// Users are reassigned before the row goes, in one transaction. Neither AUsersTo nor the absence
// of sub-departments is checked here; the caller must do both.
void RemoveDepartment(SqlConnection &ADatabase, qint64 AId, qint64 AUsersTo)
{
    SqlTransaction transaction(ADatabase);
    ADatabase.Prepare("UPDATE users SET departid = ?2 WHERE departid = ?1")
        .Bind(1, AId)
        .Bind(2, AUsersTo)
        .Run();
    ADatabase.Prepare("DELETE FROM departments WHERE id = ?1").Bind(1, AId).Run();
    transaction.Commit();
}

// Changes only the parent; the position stays, and the users follow because they refer to the
// department by id. The caller must make sure that AParentId is not below AId.
void MoveDepartment(SqlConnection &ADatabase, qint64 AId, qint64 AParentId)
{
    ADatabase.Prepare("UPDATE departments SET parentid = ?2 WHERE id = ?1")
        .Bind(1, AId)
        .Bind(2, AParentId)
        .Run();
}

void RecordChange(SqlConnection &ADatabase, qint64 ADepartId, DepartChange AChange, double ANowUTC)
{
    ADatabase.Prepare("INSERT INTO departchanges(departid, mode, changetime) VALUES(?1, ?2, ?3)")
        .Bind(1, ADepartId)
        .Bind(2, qint32(AChange))
        .Bind(3, ANowUTC)
        .Run();
}

// Returns at most one entry per department, its latest after the given time, ordered by seq. If
// department 7 was renamed at seq 4 and moved at seq 9, only the move is returned. The comparison
// is strict, so a change made exactly at ASinceUTC is left out.
std::vector<ChangeEntry> ChangesSince(SqlConnection &ADatabase, double ASinceUTC)
{
    SqlQuery query = ADatabase.Prepare(
        "SELECT c.departid, c.mode FROM departchanges c "
        "JOIN (SELECT departid, MAX(seq) AS last FROM departchanges WHERE changetime > ?1 "
        "GROUP BY departid) l ON c.seq = l.last ORDER BY c.seq");
    query.Bind(1, ASinceUTC);
    std::vector<ChangeEntry> changes;
    while (query.Next())
        changes.push_back({query.Int64(0), query.Int(1)});
    return changes;
}

} // namespace DirectoryStore

} // namespace tolvaserver
