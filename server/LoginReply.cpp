#include "LoginReply.h"

#include "AddressListRequests.h"
#include "DeflatePieces.h"
#include "OrgGeneration.h"
#include "SearchRequests.h"
#include "TeamStore.h"
#include "WebSite.h"
#include "core/Nodes.h"

#include <algorithm>
#include <cstring>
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

// One of the organisation's sections of the sign-in reply, kept as nodes and, beside them,
// ready to send: its rows in chunks, each kept in its binary form and compressed on its own.
// A chunk is written and compressed again only after one of its rows changed. The rows of a
// chunk live in a document of their own, whose binary form after its header is theirs.
class CachedSection {
public:
    static constexpr int RowsPerChunk = 128;

    void Reset(const QString &name)
    {
        FName = name;
        FRows = 0;
        FChunks.clear();
    }
    const QString &Name() const { return FName; }
    int Rows() const { return FRows; }
    // The parent of the next row.
    TBitNode *NewRow()
    {
        if (FRows % RowsPerChunk == 0)
            FChunks.push_back(std::make_unique<Chunk>());
        ++FRows;
        return Directory(FChunks.back()->rows.Root(), row);
    }
    void RowChanged(int index) { FChunks[size_t(index / RowsPerChunk)]->stale = true; }

    void Refresh()
    {
        for (const std::unique_ptr<Chunk> &chunk : FChunks) {
            if (!chunk->stale)
                continue;
            chunk->plain = chunk->rows.SaveToBytes().mid(HeaderSize());
            chunk->packed = DeflatePiece(chunk->plain);
            chunk->stale = false;
        }
    }

    qint64 PlainSize() const
    {
        qint64 size = 0;
        for (const std::unique_ptr<Chunk> &chunk : FChunks)
            size += chunk->plain.size();
        return size;
    }
    void AppendPlain(QByteArray &out) const
    {
        for (const std::unique_ptr<Chunk> &chunk : FChunks)
            out += chunk->plain;
    }
    void AddPieces(ZlibStreamBuilder &stream) const
    {
        for (const std::unique_ptr<Chunk> &chunk : FChunks)
            stream.Add(chunk->packed);
    }

private:
    struct Chunk {
        TBitDocument rows;
        QByteArray plain;
        DeflatedPiece packed;
        bool stale = true;
    };
    // The document header and the root's record before the rows: the same for every chunk.
    static qsizetype HeaderSize()
    {
        static const qsizetype size = TBitDocument().SaveToBytes().size();
        return size;
    }

    QString FName;
    int FRows = 0;
    std::vector<std::unique_ptr<Chunk>> FChunks;
};

// The organisation's two sections of every sign-in reply, "departments" and
// "departmentuserids": the same for every user but for who is present, and for a large
// organisation by far the most of the reply. They are built once from the store and kept
// (with the users they were built from, which the contact rows also read); any change to the
// store's users or departments has them built again at the next sign-in, and each sign-in
// only sets the presence of the moment, writing again only the chunks whose rows it changed.
// Used under the handler lock, like every handler.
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
        FDepartments.Refresh();
        FDepartmentUsers.Refresh();
    }
    const std::map<qint32, const UserRecord *> &UsersById() const { return FById; }
    const CachedSection &Departments() const { return FDepartments; }
    const CachedSection &DepartmentUsers() const { return FDepartmentUsers; }

private:
    struct UserNodes {
        TBitNode_UInt8 *status;
        TBitNode_UInt8 *clientType;
        qint64 departId;
        int row;
    };
    struct CountNode {
        TBitNode_Int32 *count;
        int row;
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

        FDepartments.Reset(QStringLiteral("departments"));
        FOnline.clear();
        for (const DepartmentRecord &department : departments) {
            const int index = FDepartments.Rows();
            TBitNode *departmentRow = FDepartments.NewRow();
            Int64(departmentRow, key(1), department.id);
            String(departmentRow, key(2), department.name);
            Int64(departmentRow, key(3), department.parentId);
            FOnline[department.id] = {TBitDocument::CreateNode<TBitNode_Int32>(
                                          departmentRow, QStringLiteral("onlinecount")),
                                      index};
            Int32(departmentRow, QStringLiteral("childusercount"), childUsers[department.id]);
        }
        FDepartmentUsers.Reset(QStringLiteral("departmentuserids"));
        FUserNodes.clear();
        for (const UserRecord &user : FUsers) {
            const int index = FDepartmentUsers.Rows();
            TBitNode *userRow = FDepartmentUsers.NewRow();
            FillDepartmentUserRow(userRow, user);
            const TBitNodeList *fields = userRow->ChildNodes();
            FUserNodes[user.id] = {fields->FindNode(key(11))->AsUInt8(),
                                   fields->FindNode(u"$11.1")->AsUInt8(), user.departId, index};
        }
        // The rows hold the presence of the moment they were built.
        FPresent.clear();
        for (const Session &session : Sessions::Instance().All()) {
            if (FUserNodes.count(session.userId))
                FPresent.insert(session.userId);
        }
        FCounted.clear();
    }

    // Sets the presence of every signed-in user, clears that of those gone since the last
    // time, and counts the present users of each department's subtree (a user signed in on
    // several connections once).
    void FillPresence()
    {
        std::map<qint32, std::pair<quint8, quint8>> now;
        for (const Session &session : Sessions::Instance().All()) {
            if (FUserNodes.count(session.userId))
                now[session.userId] = {quint8(session.status), quint8(session.clientType)};
        }
        for (const qint32 id : FPresent) {
            if (!now.count(id))
                SetPresence(FUserNodes.at(id), lsOffline, 1);
        }
        std::map<qint64, qint32> online;
        FPresent.clear();
        for (const auto &[id, presence] : now) {
            const UserNodes &nodes = FUserNodes.at(id);
            SetPresence(nodes, presence.first, presence.second);
            FPresent.insert(id);
            if (countsOnline(TLoginStatus(presence.first)))
                ForEachAncestor(nodes.departId, [&](qint64 department) { ++online[department]; });
        }
        for (const qint64 id : FCounted) {
            if (!online.count(id))
                SetCount(FOnline.at(id), 0);
        }
        FCounted.clear();
        for (const auto &[id, count] : online) {
            SetCount(FOnline.at(id), count);
            FCounted.insert(id);
        }
    }

    void SetPresence(const UserNodes &nodes, quint8 status, quint8 clientType)
    {
        if (nodes.status->ReadUInt8() == status && nodes.clientType->ReadUInt8() == clientType)
            return;
        nodes.status->SetValue(status);
        nodes.clientType->SetValue(clientType);
        FDepartmentUsers.RowChanged(nodes.row);
    }
    void SetCount(const CountNode &node, qint32 count)
    {
        if (node.count->ReadInt32() == count)
            return;
        node.count->SetValue(count);
        FDepartments.RowChanged(node.row);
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
    CachedSection FDepartments;
    CachedSection FDepartmentUsers;
    std::map<qint64, CountNode> FOnline;
    std::unordered_map<qint32, UserNodes> FUserNodes;
    std::set<qint32> FPresent; // users whose rows show a session
    std::set<qint64> FCounted; // departments whose count is not zero
};

// The wrapper of a compressed payload around the zlib stream of the named document.
QByteArray wrapCompressed(const QString &name, const QByteArray &stream)
{
    TBitDocument wrapper;
    wrapper.SetName(name);
    TBitDocument::CreateNode<TBitNode_Binary>(wrapper.Root(), QStringLiteral("encryptdata"))
        ->SetMemory(stream);
    return wrapper.SaveToBytes();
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

// The teams dissolved while the user was away, as "id,id": the client tells a team it no
// longer finds as dissolved rather than as left.
void addDissolved(TBitNode *root, const QString &name, TeamKind kind, qint32 userId)
{
    QStringList ids;
    for (const qint32 id : TeamStore::DissolvedSince(kind, userId))
        ids << QString::number(id);
    String(root, name, ids.join(u','));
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
    TBitNode *userRow = Directory(parent, row);
    FillDepartmentUserRow(userRow, user);
    return userRow;
}

void FillDepartmentUserRow(TBitNode *userRow, const UserRecord &user)
{
    const Sessions &sessions = Sessions::Instance();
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

OrgSectionPlaces FillLoginReply(TBitDocument &reply, OrgStore &store, const UserRecord &user,
                                const Session &session, const SignInFacts &facts)
{
    TBitNode *root = reply.Root();
    addServerInfo(root, facts);
    addUserData(root, user, session, facts);

    OrgSections &sections = OrgSections::Instance();
    sections.Refresh(store);
    // Empty directories hold the sections' places; their records are the sections' headers.
    OrgSectionPlaces places;
    places.start = reply.Size();
    Directory(root, sections.Departments().Name());
    places.departmentsEnd = reply.Size();
    Directory(root, sections.DepartmentUsers().Name());
    places.usersEnd = reply.Size();
    addContactGroups(root, store, user, sections.UsersById());
    addTeams(root, QStringLiteral("groups"), store.Memberships(TeamKind::Group, user.id));
    addTeams(root, QStringLiteral("rooms"), store.Memberships(TeamKind::Room, user.id));
    addDissolved(root, QStringLiteral("dissolvedgroups"), TeamKind::Group, user.id);
    addDissolved(root, QStringLiteral("dissolvedrooms"), TeamKind::Room, user.id);
    addRecentItems(root, store, user.id);

    AddAddressList(root, user.id);
    WebSite::AddWebApps(root, user.id);
    WebSite::AddWebVisitorSessions(root, user.id);
    AddUndeliveredJoinMessages(root, user.id);
    WebSite::AddUserConfig(Directory(root, QStringLiteral("UserConfig")), user.id);
    return places;
}

QByteArray EncodeLoginReply(const TBitDocument &reply, const OrgSectionPlaces &places,
                            qint64 compressAbove, bool *compressed)
{
    const OrgSections &sections = OrgSections::Instance();
    const QByteArray own = reply.SaveToBytes();
    // A section's header is its place holder's record with the section's number of rows.
    const auto header = [&own](qint64 from, qint64 to, const CachedSection &section) {
        QByteArray bytes = own.mid(qsizetype(from), qsizetype(to - from));
        const qint32 rows = section.Rows();
        std::memcpy(bytes.data() + 1, &rows, sizeof rows); // after the kind, little-endian
        return bytes;
    };
    const CachedSection &departments = sections.Departments();
    const CachedSection &users = sections.DepartmentUsers();
    const QByteArray before = own.left(qsizetype(places.start))
                              + header(places.start, places.departmentsEnd, departments);
    const QByteArray middle = header(places.departmentsEnd, places.usersEnd, users);
    const QByteArray after = own.mid(qsizetype(places.usersEnd));
    const qint64 size =
        before.size() + departments.PlainSize() + middle.size() + users.PlainSize() + after.size();
    *compressed = size > compressAbove;
    if (!*compressed) {
        QByteArray plain;
        plain.reserve(qsizetype(size));
        plain += before;
        departments.AppendPlain(plain);
        plain += middle;
        users.AppendPlain(plain);
        plain += after;
        return plain;
    }
    ZlibStreamBuilder stream;
    stream.Add(DeflatePiece(before));
    departments.AddPieces(stream);
    stream.Add(DeflatePiece(middle));
    users.AddPieces(stream);
    stream.Add(DeflatePiece(after));
    return wrapCompressed(reply.Name(), stream.Finish());
}

} // namespace tolvaserver
