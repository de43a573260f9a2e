#include "LoginReply.h"

#include "AddressListRequests.h"
#include "OrgGeneration.h"
#include "SearchRequests.h"
#include "WebSite.h"
#include "core/Nodes.h"

#include <map>
#include <memory>
#include <set>
#include <unordered_map>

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
    // says that none is. A desktop session beside this one is told by a device note that
    // follows the reply.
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

// The organisation's two sections of every sign-in reply, "departments" and
// "departmentuserids": the same for every user but for who is present, and for a large
// organisation by far the most of the reply. They are built once from the store and kept
// (with the users they were built from, which the contact rows also read); any change to the
// store's users or departments has them built again at the next sign-in, and each sign-in
// only sets the presence of the moment. Used under the handler lock, like every handler.
class OrgSections {
public:
    static OrgSections &Instance()
    {
        static OrgSections *sections = new OrgSections; // lives as long as the process
        return *sections;
    }

    // Up to date with the store and with who is signed in right now.
    void Refresh(OrgStore &store)
    {
        if (&store != FStore || OrgGeneration() != FGeneration)
            Build(store);
        FillPresence();
    }
    const std::map<qint32, const UserRecord *> &UsersById() const { return FById; }
    // The two directories, detached: the caller appends them to a reply and takes them back.
    TBitNode *Departments() const { return FDepartments.get(); }
    TBitNode *DepartmentUsers() const { return FDepartmentUsers.get(); }

private:
    struct UserNodes {
        TBitNode_UInt8 *status;
        TBitNode_UInt8 *clientType;
        qint64 departId;
    };

    void Build(OrgStore &store)
    {
        FStore = &store;
        FGeneration = OrgGeneration();
        FUsers = store.Users();
        FById.clear();
        for (const UserRecord &user : FUsers)
            FById[user.id] = &user;
        FParentOf.clear();
        const std::vector<DepartmentRecord> departments = store.Departments();
        for (const DepartmentRecord &department : departments)
            FParentOf[department.id] = department.parentId;
        // Counts of each department's whole subtree.
        std::map<qint64, qint32> childUsers;
        for (const UserRecord &user : FUsers)
            ForEachAncestor(user.departId, [&](qint64 id) { ++childUsers[id]; });

        FDepartments.reset(new TBitNode_Directory(nullptr, QStringLiteral("departments")));
        FOnline.clear();
        for (const DepartmentRecord &department : departments) {
            TBitNode *departmentRow = Directory(FDepartments.get(), row);
            Int64(departmentRow, key(1), department.id);
            String(departmentRow, key(2), department.name);
            Int64(departmentRow, key(3), department.parentId);
            FOnline[department.id] = TBitDocument::CreateNode<TBitNode_Int32>(
                departmentRow, QStringLiteral("onlinecount"));
            Int32(departmentRow, QStringLiteral("childusercount"), childUsers[department.id]);
        }
        FDepartmentUsers.reset(
            new TBitNode_Directory(nullptr, QStringLiteral("departmentuserids")));
        FUserNodes.clear();
        for (const UserRecord &user : FUsers) {
            const TBitNodeList *fields =
                AddDepartmentUserRow(FDepartmentUsers.get(), user)->ChildNodes();
            FUserNodes[user.id] = {fields->FindNode(key(11))->AsUInt8(),
                                   fields->FindNode(u"$11.1")->AsUInt8(), user.departId};
        }
        // The rows hold the presence of the moment they were built.
        FPresent.clear();
        for (const Session &session : Sessions::Instance().All())
            FPresent.push_back(session.userId);
        FCounted.clear();
    }

    // Sets the presence of every signed-in user, clears that of those gone since the last
    // time, and counts the present users of each department's subtree.
    void FillPresence()
    {
        for (const qint32 id : FPresent) {
            const auto found = FUserNodes.find(id);
            if (found != FUserNodes.end()) {
                found->second.status->SetValue(lsOffline);
                found->second.clientType->SetValue(1);
            }
        }
        for (const qint64 id : FCounted)
            FOnline[id]->SetValue(0);
        FPresent.clear();
        FCounted.clear();
        std::map<qint64, qint32> online;
        for (const Session &session : Sessions::Instance().All()) {
            const auto found = FUserNodes.find(session.userId);
            if (found == FUserNodes.end())
                continue;
            found->second.status->SetValue(session.status);
            found->second.clientType->SetValue(session.clientType);
            FPresent.push_back(session.userId);
            if (countsOnline(session.status))
                ForEachAncestor(found->second.departId, [&](qint64 id) { ++online[id]; });
        }
        for (const auto &[id, count] : online) {
            FOnline[id]->SetValue(count);
            FCounted.push_back(id);
        }
    }

    // The department and those above it; a cycle in the data stops the walk.
    template <typename Visit> void ForEachAncestor(qint64 departId, Visit visit) const
    {
        std::set<qint64> seen;
        for (auto found = FParentOf.find(departId);
             found != FParentOf.end() && seen.insert(found->first).second;
             found = FParentOf.find(found->second))
            visit(found->first);
    }

    OrgStore *FStore = nullptr;
    quint64 FGeneration = 0;
    std::vector<UserRecord> FUsers;
    std::map<qint32, const UserRecord *> FById;
    std::map<qint64, qint64> FParentOf;
    std::unique_ptr<TBitNode> FDepartments;
    std::unique_ptr<TBitNode> FDepartmentUsers;
    std::map<qint64, TBitNode_Int32 *> FOnline;
    std::unordered_map<qint32, UserNodes> FUserNodes;
    std::vector<qint32> FPresent; // users whose rows show a session
    std::vector<qint64> FCounted; // departments whose count is not zero
};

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

TBitNode *AddDepartmentUserRow(TBitNode *parent, const UserRecord &user)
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
    return userRow;
}

void AddUserStatuses(TBitNode *root, OrgStore &store)
{
    const Sessions &sessions = Sessions::Instance();
    TBitNode *list = Directory(root, QStringLiteral("userstatuses"));
    for (const UserRecord &user : store.Users()) {
        TBitNode *userRow = Directory(list, row);
        Int32(userRow, QStringLiteral("userid"), user.id);
        UInt8(userRow, QStringLiteral("loginstatus"), sessions.StatusOf(user.id));
        UInt8(userRow, QStringLiteral("clienttype"), sessions.ClientTypeOf(user.id));
    }
}

LentOrgSections::~LentOrgSections()
{
    for (TBitNode *section : FSections)
        section->SetParentNode(nullptr);
}

LentOrgSections FillLoginReply(TBitDocument &reply, OrgStore &store, const UserRecord &user,
                               const Session &session, const SignInFacts &facts)
{
    TBitNode *root = reply.Root();
    addServerInfo(root, facts);
    addUserData(root, user, session, facts);

    OrgSections &sections = OrgSections::Instance();
    sections.Refresh(store);
    LentOrgSections lent;
    for (TBitNode *section : {sections.Departments(), sections.DepartmentUsers()}) {
        lent.FSections.push_back(section);
        section->SetParentNode(root);
    }
    addContactGroups(root, store, user, sections.UsersById());
    addTeams(root, QStringLiteral("groups"), store.Memberships(TeamKind::Group, user.id));
    addTeams(root, QStringLiteral("rooms"), store.Memberships(TeamKind::Room, user.id));
    addRecentItems(root, store, user.id);

    AddAddressList(root, user.id);
    WebSite::AddWebApps(root, user.id);
    WebSite::AddWebVisitorSessions(root, user.id);
    AddUndeliveredJoinMessages(root, user.id);
    WebSite::AddUserConfig(Directory(root, QStringLiteral("UserConfig")), user.id);
    return lent;
}

} // namespace tolvaserver
