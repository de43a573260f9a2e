// The server's lasting state in one SQLite file: the organisation's departments and users
// (with their password hashes), each user's contact groups and contacts, groups and rooms
// with their members, and recent items. Everything a restart must keep lives here; who is
// signed in does not (see Sessions.h).
#pragma once

#include "Passwords.h"
#include "core/FieldLimits.h"
#include "sql/SqlConnection.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tolvaserver {

// One field of a user's profile as the protocol names it; the column has the same name.
struct ProfileField {
    const char *name;
    bool number;                    // a 16-bit number on the wire; otherwise a text
    std::optional<TTextField> text; // how long a text may be
};

// "nickname" to "homepage": the personal set a user may change about himself.
std::span<const ProfileField> PersonalFields();

// The organisation's record of a user, without the password.
struct UserRecord {
    qint32 id = 0;
    QString loginName;
    qint32 userType = 0;
    bool canFound = true;
    bool frozen = false;
    qint32 departId = 0;
    QString departName;
    qint32 position = 0;
    // The personal set (texts and numbers by protocol name), then "jobtitle", "jobnumber",
    // "introduction", "facefile", "photofile", "joinquestion", "joinanswer".
    std::map<QString, QString> texts;
    std::map<QString, qint32> numbers;
    qint32 loginTimes = 0;
    double lastLoginTime = 0; // UTC
    QString lastClientIpAddr;
    QString lastClientLocation;
    bool onlyFindMeById = false;
    qint32 joinSetting = 2;
    qint32 linkDepartId = 0;
    qint32 smsTotal = -1;
    double smsDayStart = 0;
    qint32 smsDayLimit = 0;
    qint32 smsDaySended = 0;
    qint32 smsTotalSended = 0;
    double modifyTime = 0;
    double createTime = 0;

    QString Text(const char *name) const;
    qint32 Number(const char *name) const;
};

struct DepartmentRecord {
    qint64 id = 0;
    QString name;
    qint64 parentId = 0;
};

struct ContactRecord {
    qint32 contactId = 0;
    QString remarkName;
    qint32 hideWhenOnline = 0;
    qint32 onlineWhenHide = 0;
    qint32 remindMeWhenLogin = 0;
    qint32 noMessage = 0;
};

struct ContactGroupRecord {
    qint32 groupId = 0;
    QString name;
    qint32 hideWhenOnline = 0;
    qint32 onlineWhenHide = 0;
    qint32 remindMeWhenLogin = 0;
    qint32 noMessage = 0;
    std::vector<ContactRecord> contacts;
};

// Groups and rooms share one shape and one piece of code; only their names differ.
enum class TeamKind { Group, Room };

// Everything that tells the two kinds apart: their tables in the state file and the names
// in their documents. Every piece of the server that serves both reads this one table.
struct TeamNames {
    TeamKind kind;
    int number;          // the kind in columns and folder names of the shared files: 1, 2
    const char *teams;   // "orggroups"
    const char *members; // "orggroupmembers"
    QString word;        // "Group"
    QString area;        // "Groups"
    QString idNode;      // "groupid"
    QString nameNode;    // "groupname"
    QString prefix;      // "group_"
    QString list;        // "groupmembers"

    // The pattern with "%1" as the word and "%2" as the area: "Server:Received%1Message".
    QString Of(const char *pattern) const
    {
        return QString::fromLatin1(pattern)
            .replace(QStringLiteral("%1"), word)
            .replace(QStringLiteral("%2"), area);
    }
};
const TeamNames &TeamNamesOf(TeamKind kind);

struct TeamRecord {
    qint32 id = 0;
    QString name;
    QString introduction;
    QString notice;
    qint32 joinSetting = 1;
    qint32 creatorId = 0;
    qint32 ownerId = 0;
    double createTime = 0;
};

struct TeamMemberRecord {
    qint32 userId = 0;
    qint32 isManager = 0;
    qint32 msgHintSetting = 1;
    qint32 modifyCardByMng = 1;
    qint64 lastRecvMsgSID = 0;
    QString cardName;
    qint32 cardSex = 0;
    QString cardNumber;
    QString cardEmail;
    QString cardRemark;
    double joinTime = 0;
};

// A team the user belongs to, with the user's own membership.
struct MembershipRecord {
    TeamRecord team;
    qint32 ownerUserType = 0;
    TeamMemberRecord me;
};

struct RecentItemRecord {
    qint64 sid = 0;
    qint32 itemType = 0;
    QString itemValue;
    double createTime = 0;
};

// A user to add; the password arrives already hashed.
struct NewUser {
    qint32 id = 0; // 0 takes the next free id
    QString loginName;
    PasswordHash password;
    bool frozen = false;
    qint32 userType = 0;
    qint32 departId = 0;
    qint32 position = 0;
    std::map<QString, QString> texts;
    std::map<QString, qint32> numbers;
};

class OrgStore {
public:
    // Opens the file and creates what is missing of the schema.
    void Open(const QString &fileName);
    void Close() { FDatabase.reset(); }
    SqlConnection &Db() { return *FDatabase; }

    // Whether the file already holds an organisation (any department or user).
    bool HasOrganisation();

    // ---- building an organisation (demo file, generator) ----
    void AddDepartment(qint64 id, const QString &name, qint64 parentId, qint32 position);
    qint32 AddUser(const NewUser &user, double nowUTC);
    // Contact groups 0, 1 and 2 ("我的好友", "陌生人", "黑名单") of every user.
    void AddFixedContactGroups(qint32 ownerId, double nowUTC);
    void AddContactGroup(qint32 ownerId, qint32 groupId, const QString &name, double nowUTC);
    void AddContact(qint32 ownerId, qint32 contactId, qint32 groupId, const QString &remark);
    qint32 AddTeam(TeamKind kind, const TeamRecord &team);
    void AddTeamMember(TeamKind kind, qint32 teamId, const TeamMemberRecord &member);
    void AddRecentItem(qint32 ownerId, qint32 itemType, const QString &itemValue,
                       double createTimeUTC);

    // ---- reading ----
    std::optional<UserRecord> FindUser(qint32 id);
    // By login name (letters compared without regard to case) or, failing that, by the
    // decimal user id.
    std::optional<UserRecord> FindUserByAccount(const QString &account);
    // Every user, by department position, position and id.
    std::vector<UserRecord> Users();
    std::optional<PasswordHash> Password(qint32 userId);
    std::vector<DepartmentRecord> Departments();
    std::vector<ContactGroupRecord> ContactGroups(qint32 ownerId);
    // Whether the owner holds the user in his black list (contact group 2).
    bool IsBlackListedBy(qint32 ownerId, qint32 userId);
    std::vector<MembershipRecord> Memberships(TeamKind kind, qint32 userId);
    std::vector<RecentItemRecord> RecentItems(qint32 ownerId);

    // ---- changes ----
    void SetPassword(qint32 userId, const PasswordHash &password);
    void RecordSignIn(qint32 userId, double nowUTC, const QString &clientIpAddr,
                      const QString &clientLocation);
    // Sets the named texts and numbers of the personal set and "introduction".
    void UpdateProfile(qint32 userId, const std::map<QString, QString> &texts,
                       const std::map<QString, qint32> &numbers, double nowUTC);

private:
    std::optional<UserRecord> FindUserWhere(const char *condition, const QString &value);

    std::unique_ptr<SqlConnection> FDatabase;
};

// The current time as the protocol carries it: days since 1899-12-30, in UTC.
double NowUTC();

} // namespace tolvaserver
