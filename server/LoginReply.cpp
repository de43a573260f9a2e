#include "LoginReply.h"

#include "AddressListRequests.h"
#include "SearchRequests.h"
#include "WebSite.h"
#include "core/Nodes.h"

#include <map>
#include <set>

namespace tolvaserver {

using namespace Nodes;

namespace {

const QString row = QStringLiteral("row");

QString key(int number)
{
    return QStringLiteral("$%1").arg(number);
}

// Whether others see the user as present (hidden and offline users are not counted).
bool countsOnline(TLoginStatus status)
{
    return status != lsOffline && status != lsHide;
}

void addServerInfo(TBitNode *root, const SignInFacts &facts)
{
    TBitNode *info = Directory(root, QStringLiteral("ServerInfo"));
    Float64(info, QStringLiteral("ServerTime"), facts.serverTimeUTC);
    Int32(info, QStringLiteral("SubCmd"), facts.subCmdPort);
    Int32(info, QStringLiteral("P2PService"), facts.p2pPort);
    Int32(info, QStringLiteral("Http_Port"), facts.httpPort);
}

void addUserData(TBitNode *root, const UserRecord &user, const Session &session,
                 const SignInFacts &facts)
{
    const QString p = QStringLiteral("userdata_");
    Int32(root, p + QLatin1String("userid"), user.id);
    String(root, p + QLatin1String("username"), user.loginName);
    Int16(root, p + QLatin1String("usertype"), user.userType);
    Int16(root, p + QLatin1String("canfound"), user.canFound ? 1 : 0);
    AddPersonalSet(root, user, p);
    Int32(root, p + QLatin1String("departid"), user.departId);
    String(root, p + QLatin1String("departname"), user.departName);
    for (const char *name : {"jobtitle", "jobnumber", "introduction", "facefile", "photofile"})
        String(root, p + QLatin1String(name), user.Text(name));
    UInt8(root, p + QLatin1String("loginstatus"), session.status);
    Int32(root, p + QLatin1String("logintimes"), user.loginTimes + 1);
    Float64(root, p + QLatin1String("lastlogintime"), user.lastLoginTime);
    String(root, p + QLatin1String("clientipaddr"), facts.clientIpAddr);
    String(root, p + QLatin1String("clientlocation"), facts.clientLocation);
    String(root, p + QLatin1String("lastclientipaddr"), user.lastClientIpAddr);
    String(root, p + QLatin1String("lastclientlocation"), user.lastClientLocation);
    String(root, p + QLatin1String("token"), facts.token);
    Int16(root, p + QLatin1String("onlyfindmebyid"), user.onlyFindMeById ? 1 : 0);
    UInt8(root, p + QLatin1String("joinsetting"), quint8(user.joinSetting));
    String(root, p + QLatin1String("joinquestion"), user.Text("joinquestion"));
    String(root, p + QLatin1String("joinanswer"), user.Text("joinanswer"));
    Int32(root, p + QLatin1String("linkdepartid"), user.linkDepartId);
    Int32(root, p + QLatin1String("smstotal"), user.smsTotal);
    Float64(root, p + QLatin1String("smsdaystart"), user.smsDayStart);
    Int32(root, p + QLatin1String("smsdaylimit"), user.smsDayLimit);
    Int32(root, p + QLatin1String("smsdaysended"), user.smsDaySended);
    Int32(root, p + QLatin1String("smstotalsended"), user.smsTotalSended);
    Float64(root, p + QLatin1String("modifytime"), user.modifyTime);
    Float64(root, p + QLatin1String("createtime"), user.createTime);
    // The kind of the user's other device signed in at the same time; the desktop kind (1)
    // says that none is, since an account has one session here.
    UInt8(root, p + QLatin1String("clienttype"), 1);
}

void addContactGroups(TBitNode *root, OrgStore &store, const UserRecord &user,
                      const std::map<qint32, const UserRecord *> &users)
{
    const Sessions &sessions = Sessions::Instance();
    TBitNode *groups = Directory(root, QStringLiteral("contactgroups"));
    for (const ContactGroupRecord &group : store.ContactGroups(user.id)) {
        TBitNode *groupRow = Directory(groups, row);
        Int32(groupRow, key(1), group.groupId);
        String(groupRow, key(2), group.name);
        Int16(groupRow, key(3), group.hideWhenOnline);
        Int16(groupRow, key(4), group.onlineWhenHide);
        Int16(groupRow, key(5), group.remindMeWhenLogin);
        Int16(groupRow, key(6), group.noMessage);
        TBitNode *contacts = Directory(groupRow, QStringLiteral("contacts"));
        for (const ContactRecord &contact : group.contacts) {
            const auto found = users.find(contact.contactId);
            if (found == users.end())
                continue;
            const UserRecord &other = *found->second;
            TBitNode *contactRow = Directory(contacts, row);
            Int32(contactRow, key(1), other.id);
            String(contactRow, key(3), contact.remarkName);
            Int16(contactRow, key(4), contact.hideWhenOnline);
            Int16(contactRow, key(5), contact.onlineWhenHide);
            Int16(contactRow, key(6), contact.remindMeWhenLogin);
            Int16(contactRow, key(7), contact.noMessage);
            String(contactRow, key(8), other.loginName);
            Int16(contactRow, key(9), other.userType);
            String(contactRow, key(10), other.Text("nickname"));
            String(contactRow, key(11), other.Text("actualname"));
            Int16(contactRow, key(12), other.Number("sex"));
            Int32(contactRow, key(13), other.departId);
            String(contactRow, key(14), other.departName);
            String(contactRow, key(15), other.Text("facefile"));
            String(contactRow, key(16), other.Text("photofile"));
            UInt8(contactRow, key(17), sessions.StatusOf(other.id));
            UInt8(contactRow, QStringLiteral("$17.1"), sessions.ClientTypeOf(other.id));
            Float64(contactRow, key(20), other.modifyTime);
        }
    }
}

void addDepartments(TBitNode *root, OrgStore &store, const std::vector<UserRecord> &users)
{
    const Sessions &sessions = Sessions::Instance();
    const std::vector<DepartmentRecord> departments = store.Departments();
    std::map<qint64, qint64> parentOf;
    for (const DepartmentRecord &department : departments)
        parentOf[department.id] = department.parentId;
    // Counts of each department's whole subtree; a cycle in the data stops the walk.
    std::map<qint64, qint32> childUsers;
    std::map<qint64, qint32> online;
    for (const UserRecord &user : users) {
        const bool present = countsOnline(sessions.StatusOf(user.id));
        std::set<qint64> seen;
        for (qint64 id = user.departId; parentOf.contains(id) && seen.insert(id).second;
             id = parentOf[id]) {
            ++childUsers[id];
            if (present)
                ++online[id];
        }
    }
    TBitNode *list = Directory(root, QStringLiteral("departments"));
    for (const DepartmentRecord &department : departments) {
        TBitNode *departmentRow = Directory(list, row);
        Int64(departmentRow, key(1), department.id);
        String(departmentRow, key(2), department.name);
        Int64(departmentRow, key(3), department.parentId);
        Int32(departmentRow, QStringLiteral("onlinecount"), online[department.id]);
        Int32(departmentRow, QStringLiteral("childusercount"), childUsers[department.id]);
    }
    TBitNode *userList = Directory(root, QStringLiteral("departmentuserids"));
    for (const UserRecord &user : users)
        AddDepartmentUserRow(userList, user);
}

void addTeams(TBitNode *root, const QString &name, const std::vector<MembershipRecord> &teams)
{
    TBitNode *list = Directory(root, name);
    for (const MembershipRecord &record : teams) {
        const TeamRecord &team = record.team;
        const TeamMemberRecord &me = record.me;
        TBitNode *teamRow = Directory(list, row);
        Int32(teamRow, key(1), team.id);
        String(teamRow, key(2), team.name);
        String(teamRow, key(3), team.introduction);
        String(teamRow, key(4), team.notice);
        UInt8(teamRow, key(5), quint8(team.joinSetting));
        Int32(teamRow, key(6), team.creatorId);
        Int32(teamRow, key(7), team.ownerId);
        Int16(teamRow, key(8), record.ownerUserType);
        Float64(teamRow, key(9), team.createTime);
        Int16(teamRow, key(10), me.isManager);
        Int64(teamRow, key(11), me.lastRecvMsgSID);
        UInt8(teamRow, key(12), quint8(me.msgHintSetting));
        Int16(teamRow, key(13), me.modifyCardByMng);
        String(teamRow, key(14), me.cardName);
        UInt8(teamRow, key(15), quint8(me.cardSex));
        String(teamRow, key(16), me.cardNumber);
        String(teamRow, key(17), me.cardEmail);
        String(teamRow, key(18), me.cardRemark);
        Float64(teamRow, key(19), me.joinTime);
    }
}

void addRecentItems(TBitNode *root, OrgStore &store, qint32 userId)
{
    TBitNode *list = Directory(root, QStringLiteral("items"));
    for (const RecentItemRecord &item : store.RecentItems(userId)) {
        TBitNode *itemRow = Directory(list, row);
        Int64(itemRow, QStringLiteral("sid"), item.sid);
        Int16(itemRow, QStringLiteral("itemtype"), item.itemType);
        String(itemRow, QStringLiteral("itemvalue"), item.itemValue);
        Float64(itemRow, QStringLiteral("createtime"), item.createTime);
    }
}

} // namespace

void AddPersonalSet(TBitNode *parent, const UserRecord &user, const QString &prefix)
{
    for (const ProfileField &field : PersonalFields()) {
        const QString name = prefix + QLatin1String(field.name);
        if (field.number)
            Int16(parent, name, user.Number(field.name));
        else
            String(parent, name, user.Text(field.name));
    }
}

void AddFullProfile(TBitNode *parent, const UserRecord &user, const QString &prefix)
{
    AddPersonalSet(parent, user, prefix);
    Int32(parent, prefix + QLatin1String("departid"), user.departId);
    String(parent, prefix + QLatin1String("departname"), user.departName);
    for (const char *name : {"jobtitle", "jobnumber", "introduction"})
        String(parent, prefix + QLatin1String(name), user.Text(name));
}

void AddDepartmentUserRow(TBitNode *parent, const UserRecord &user)
{
    const Sessions &sessions = Sessions::Instance();
    TBitNode *userRow = Directory(parent, row);
    Int32(userRow, key(1), user.id);
    String(userRow, key(2), user.loginName);
    Int16(userRow, key(3), user.userType);
    String(userRow, key(4), user.Text("nickname"));
    String(userRow, QStringLiteral("$4.1"), user.Text("signature"));
    String(userRow, key(5), user.Text("actualname"));
    Int16(userRow, key(6), user.Number("sex"));
    const char *const phones[] = {"telephone", "telephone_short", "telephone2", "telephone2_short",
                                  "mobile",    "mobile_short",    "mobile2",    "mobile2_short"};
    for (int i = 0; i < 8; ++i)
        String(userRow, QStringLiteral("$6.%1").arg(i + 1), user.Text(phones[i]));
    Int32(userRow, key(7), user.departId);
    String(userRow, key(8), user.departName);
    String(userRow, key(9), user.Text("facefile"));
    String(userRow, key(10), user.Text("photofile"));
    UInt8(userRow, key(11), sessions.StatusOf(user.id));
    UInt8(userRow, QStringLiteral("$11.1"), sessions.ClientTypeOf(user.id));
    Int32(userRow, key(12), user.position);
    Float64(userRow, key(14), user.modifyTime);
}

void FillLoginReply(TBitDocument &reply, OrgStore &store, const UserRecord &user,
                    const Session &session, const SignInFacts &facts)
{
    TBitNode *root = reply.Root();
    addServerInfo(root, facts);
    addUserData(root, user, session, facts);

    const std::vector<UserRecord> users = store.Users();
    std::map<qint32, const UserRecord *> byId;
    for (const UserRecord &other : users)
        byId[other.id] = &other;
    addDepartments(root, store, users);
    addContactGroups(root, store, user, byId);
    addTeams(root, QStringLiteral("groups"), store.Memberships(TeamKind::Group, user.id));
    addTeams(root, QStringLiteral("rooms"), store.Memberships(TeamKind::Room, user.id));
    addRecentItems(root, store, user.id);

    AddAddressList(root, user.id);
    WebSite::AddWebApps(root, user.id);
    WebSite::AddWebVisitorSessions(root, user.id);
    AddUndeliveredJoinMessages(root, user.id);
    WebSite::AddUserConfig(Directory(root, QStringLiteral("UserConfig")), user.id);
}

} // namespace tolvaserver
