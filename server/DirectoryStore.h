// The state behind the contact and department requests: each user's contact groups and
// contacts, and the log of department changes that the clients' version checks read. Lives
// in the state file beside OrgStore's tables; every value reaches SQL as a bound parameter.
#pragma once

#include "OrgStore.h"

#include <optional>
#include <vector>

namespace tolvaserver {

// Department change kinds as the version check reports them.
enum class DepartChange : qint32 {
    Added = 1,       // a new department
    Renamed = 2,     // its name changed
    Removed = 4,     // it is gone, with everything below it
    UsersJoined = 5, // users came into it
    // It stands under another department now: reported as gone and then as new, so that
    // a client takes it out of its old place and asks for it again.
    Moved = 8,
};

struct ContactGroupRow {
    qint32 groupId = 0;
    QString name;
    qint32 hideWhenOnline = 0;
    qint32 onlineWhenHide = 0;
    qint32 remindMeWhenLogin = 0;
    qint32 noMessage = 0;
    qint32 orderValue = 0;
    double createTime = 0; // UTC
};

struct ContactRow {
    qint32 groupId = 0;
    ContactRecord contact;
};

namespace DirectoryStore {

// Creates the tables this store adds to the state file, when missing.
void CreateSchema(SqlConnection &ADatabase);

// ---- contacts of one owner ----
std::optional<ContactGroupRow> ContactGroup(SqlConnection &ADatabase, qint32 AOwnerId,
                                            qint32 AGroupId);
std::optional<ContactRow> Contact(SqlConnection &ADatabase, qint32 AOwnerId, qint32 AContactId);
// A new group after the owner's others: the next free id above the fixed ones (the client's
// own my-devices id is never given), the next order value.
ContactGroupRow AddContactGroup(SqlConnection &ADatabase, qint32 AOwnerId, const QString &AName,
                                double ANowUTC);
// The group's contacts go to group 0 first.
void RemoveContactGroup(SqlConnection &ADatabase, qint32 AOwnerId, qint32 AGroupId);
void RenameContactGroup(SqlConnection &ADatabase, qint32 AOwnerId, qint32 AGroupId,
                        const QString &AName);
void SetContactGroupSettings(SqlConnection &ADatabase, qint32 AOwnerId,
                             const ContactGroupRow &AGroup);
void AddContact(SqlConnection &ADatabase, qint32 AOwnerId, qint32 AGroupId,
                const ContactRecord &AContact);
void RemoveContact(SqlConnection &ADatabase, qint32 AOwnerId, qint32 AContactId);
void MoveContact(SqlConnection &ADatabase, qint32 AOwnerId, qint32 AContactId, qint32 AGroupId);
void SetContactRemark(SqlConnection &ADatabase, qint32 AOwnerId, qint32 AContactId,
                      const QString &ARemark);
void SetContactSettings(SqlConnection &ADatabase, qint32 AOwnerId, const ContactRecord &AContact);

// Who may add the user as a contact (TJoinMeSetting).
void SetJoinSetting(SqlConnection &ADatabase, qint32 AUserId, qint32 AJoinSetting);

// ---- departments ----
std::optional<DepartmentRecord> Department(SqlConnection &ADatabase, qint64 AId);
bool HasSubDepartments(SqlConnection &ADatabase, qint64 AId);
void AddDepartment(SqlConnection &ADatabase, qint64 AId, const QString &AName, qint64 AParentId);
void RenameDepartment(SqlConnection &ADatabase, qint64 AId, const QString &AName);
// The department goes; its users join AUsersTo.
void RemoveDepartment(SqlConnection &ADatabase, qint64 AId, qint64 AUsersTo);
void MoveDepartment(SqlConnection &ADatabase, qint64 AId, qint64 AParentId);
void RecordChange(SqlConnection &ADatabase, qint64 ADepartId, DepartChange AChange,
                  double ANowUTC);
struct ChangeEntry {
    qint64 departId = 0;
    qint32 mode = 0;
};
// The latest change of each department changed after the time, oldest change first.
std::vector<ChangeEntry> ChangesSince(SqlConnection &ADatabase, double ASinceUTC);

} // namespace DirectoryStore

} // namespace tolvaserver
