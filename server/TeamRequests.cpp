// The group and room requests: create, change, dismiss, leave, hand over, list, add, change
// and remove members, and set managers; with the pushes that keep every signed-in member's
// copy in step. Rights come from the sender's own membership: the owner alone dismisses,
// hands over and appoints managers; managers change the team and add and remove ordinary
// members; a member changes only his own card and leaves. Groups and rooms are one piece
// of code over a table of names.
#include "LoginReply.h"
#include "ServerState.h"
#include "Sessions.h"
#include "TeamPushes.h"
#include "TeamStore.h"
#include "core/Exception.h"
#include "core/FieldLimits.h"
#include "core/Nodes.h"

#include <QSet>

#include <functional>
#include <optional>
#include <vector>

namespace tolvaserver {

using namespace Nodes;

namespace {

constexpr qint32 ErrorBadParameter = 3;
constexpr qint32 ErrorNoSuchTeam = 4;
constexpr qint32 ErrorNotMember = 5;
constexpr qint32 ErrorNoRight = 6;
constexpr qint32 ErrorAlreadyMember = 7;
// The owner hands the team over or dismisses it; he does not simply leave.
constexpr qint32 ErrorOwnerMustStay = 8;
// The user owns as many teams of the kind as one may.
constexpr qint32 ErrorTooManyTeams = 13;

const TeamNames &groupNames = TeamNamesOf(TeamKind::Group);
const TeamNames &roomNames = TeamNamesOf(TeamKind::Room);

// What a handler works with: the request, its sender and the names of its kind.
struct Context {
    ServerRequest &request;
    const TeamNames &names;
    qint32 sender = 0;

    const TBitNode *Node(const QString &name) const { return request.document.FindNode(name); }
};

// Thrown by a check: the request is answered with the code and changes nothing.
struct Refusal {
    qint32 code;
};

void replyCode(const ServerRequest &request, qint32 code)
{
    TBitDocument reply;
    InitReply(reply, request.document.Name(), code);
    request.Reply(reply);
}

qint32 needInt(const Context &c, const QString &name)
{
    const TBitNode *node = c.Node(name);
    if (!node || BitNodeWidth(node->NodeType()) == 0)
        throw Refusal{ErrorBadParameter};
    return node->ReadInt32();
}

// A typed text as it is kept; one longer than its field takes is refused, never cut.
QString needText(const Context &c, const QString &name, TTextField field)
{
    const TBitNode *node = c.Node(name);
    if (!node || node->NodeType() != bntString)
        throw Refusal{ErrorBadParameter};
    const QString text = KeptFieldText(node->ReadString());
    if (FieldTooLong(field, text))
        throw Refusal{ErrorFieldTooLong};
    return text;
}

qint32 needRange(const Context &c, const QString &name, qint32 low, qint32 high)
{
    const qint32 value = needInt(c, name);
    if (value < low || value > high)
        throw Refusal{ErrorBadParameter};
    return value;
}

TeamRecord needTeam(const Context &c, qint32 teamId)
{
    std::optional<TeamRecord> team = TeamStore::FindTeam(c.names.kind, teamId);
    if (!team)
        throw Refusal{ErrorNoSuchTeam};
    return *team;
}

TeamMemberRecord needMember(const Context &c, qint32 teamId, qint32 userId)
{
    std::optional<TeamMemberRecord> member = TeamStore::FindMember(c.names.kind, teamId, userId);
    if (!member)
        throw Refusal{ErrorNotMember};
    return *member;
}

UserRecord needUser(qint32 userId)
{
    std::optional<UserRecord> user = ServerState::Store().FindUser(userId);
    if (!user)
        throw Refusal{ErrorNoSuchUser};
    return *user;
}

// A membership just written: its absence is a failed write, answered as a failure.
TeamMemberRecord storedMember(const TeamNames &n, qint32 teamId, qint32 userId)
{
    std::optional<TeamMemberRecord> member = TeamStore::FindMember(n.kind, teamId, userId);
    if (!member)
        throw Exception(QStringLiteral("the membership of user %1 was not stored").arg(userId));
    return *member;
}

void require(bool condition, qint32 code)
{
    if (!condition)
        throw Refusal{code};
}

// ---- Documents ------------------------------------------------------------------------------

// The team's record below parent, each name after the prefix.
void addRecord(TBitNode *parent, const TeamNames &n, const TeamRecord &team, const QString &prefix)
{
    const std::optional<UserRecord> owner = ServerState::Store().FindUser(team.ownerId);
    Int32(parent, prefix + n.idNode, team.id);
    String(parent, prefix + n.nameNode, team.name);
    String(parent, prefix + QStringLiteral("introduction"), team.introduction);
    String(parent, prefix + QStringLiteral("notice"), team.notice);
    UInt8(parent, prefix + QStringLiteral("joinsetting"), quint8(team.joinSetting));
    Int32(parent, prefix + QStringLiteral("creatorid"), team.creatorId);
    Int32(parent, prefix + QStringLiteral("ownerid"), team.ownerId);
    Int16(parent, prefix + QStringLiteral("ownerusertype"), owner ? owner->userType : 0);
    Float64(parent, prefix + QStringLiteral("createtime"), team.createTime);
}

// One member's membership and card.
void addMembership(TBitNode *parent, const TeamMemberRecord &m, const QString &prefix)
{
    Int16(parent, prefix + QStringLiteral("ismanager"), m.isManager);
    Int64(parent, prefix + QStringLiteral("lastrecvmsgsid"), m.lastRecvMsgSID);
    UInt8(parent, prefix + QStringLiteral("msghintsetting"), quint8(m.msgHintSetting));
    Int16(parent, prefix + QStringLiteral("modifycardbymng"), m.modifyCardByMng);
    String(parent, prefix + QStringLiteral("card_name"), m.cardName);
    UInt8(parent, prefix + QStringLiteral("card_sex"), quint8(m.cardSex));
    String(parent, prefix + QStringLiteral("card_number"), m.cardNumber);
    String(parent, prefix + QStringLiteral("card_email"), m.cardEmail);
    String(parent, prefix + QStringLiteral("card_remark"), m.cardRemark);
    Float64(parent, prefix + QStringLiteral("jointime"), m.joinTime);
}

// A member row: "memberid", the membership and the member's profile.
void addMemberRecord(TBitNode *parent, const TeamMemberRecord &m)
{
    Int32(parent, QStringLiteral("memberid"), m.userId);
    addMembership(parent, m, QString());
    const std::optional<UserRecord> user = ServerState::Store().FindUser(m.userId);
    if (!user)
        return;
    String(parent, QStringLiteral("username"), user->loginName);
    Int16(parent, QStringLiteral("usertype"), user->userType);
    AddFullProfile(parent, *user);
    String(parent, QStringLiteral("facefile"), user->Text("facefile"));
    String(parent, QStringLiteral("photofile"), user->Text("photofile"));
    const Sessions &sessions = Sessions::Instance();
    UInt8(parent, QStringLiteral("loginstatus"), sessions.StatusOf(user->id));
    UInt8(parent, QStringLiteral("clienttype"), sessions.ClientTypeOf(user->id));
}

// Sends the document to every session of every signed-in user of the list but one
// connection: the sender's own, which has the reply. The sender's other sessions hear the
// change as the other members do.
void pushTo(Server &server, const std::vector<TeamMemberRecord> &members, const TBitDocument &push,
            std::uint64_t exceptConnection)
{
    const Sessions &sessions = Sessions::Instance();
    for (const TeamMemberRecord &member : members) {
        for (const Session &session : sessions.AllOfUser(member.userId)) {
            if (session.connectionId != exceptConnection)
                server.Push(session.connectionId, push);
        }
    }
}

// The connection of the request, which its reply reaches.
std::uint64_t senderConnection(const Context &c)
{
    return c.request.connection->Id();
}

// Replies to the sender and tells the team's other signed-in members the same fields under
// the push's own name.
void replyAndPush(Context &c, qint32 teamId, const char *pushPattern,
                  const std::function<void(TBitNode *)> &fill)
{
    TBitDocument reply;
    InitReply(reply, c.request.document.Name(), 0);
    fill(reply.Root());
    c.request.Reply(reply);
    TBitDocument push;
    push.SetName(c.names.Of(pushPattern));
    fill(push.Root());
    pushTo(c.request.server, TeamStore::Members(c.names.kind, teamId), push, senderConnection(c));
}

// "Server:Add...Member": the team (for a member who does not hold it yet) and the member.
void pushAddMember(Server &server, const TeamNames &n, const TeamRecord &team,
                   const TeamMemberRecord &member, const std::vector<TeamMemberRecord> &to,
                   std::uint64_t exceptConnection)
{
    TBitDocument push;
    push.SetName(n.Of("Server:Add%1Member"));
    Int32(push.Root(), n.idNode, team.id);
    addRecord(push.Root(), n, team, n.prefix);
    addMemberRecord(push.Root(), member);
    pushTo(server, to, push, exceptConnection);
}

// The new member first learns of the team, then the others of the new member.
void pushNewMember(Server &server, const TeamNames &n, const TeamRecord &team,
                   const TeamMemberRecord &member, std::uint64_t exceptConnection)
{
    pushAddMember(server, n, team, member, {member}, exceptConnection);
    std::vector<TeamMemberRecord> others = TeamStore::Members(n.kind, team.id);
    std::erase_if(others, [&](const TeamMemberRecord &m) { return m.userId == member.userId; });
    pushAddMember(server, n, team, member, others, exceptConnection);
}

// ---- Requests -------------------------------------------------------------------------------

void OnAdd(Context &c)
{
    const TeamNames &n = c.names;
    TeamRecord team;
    team.name = needText(c, n.nameNode, TTextField::TeamName);
    require(!team.name.isEmpty(), ErrorBadParameter);
    team.introduction = needText(c, "introduction", TTextField::TeamIntroduction);
    team.notice = needText(c, "notice", TTextField::TeamNotice);
    team.joinSetting = needRange(c, "joinsetting", 0, 2);
    require(TeamStore::OwnedCount(n.kind, c.sender) < c.request.server.Options().maxOwnedTeams,
            ErrorTooManyTeams);
    team.creatorId = c.sender;
    team.ownerId = c.sender;
    team.createTime = NowUTC();
    // The chosen users, once each; the creator is already the owner and unknown ids are
    // passed over.
    std::vector<qint32> others;
    QSet<qint32> seen{c.sender};
    const TBitNode *membersNode = c.Node("members");
    const QString members = membersNode ? membersNode->ReadString() : QString();
    for (const QString &piece : members.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint32 id = piece.trimmed().toInt(&ok);
        if (!ok || seen.contains(id) || !ServerState::Store().FindUser(id))
            continue;
        seen.insert(id);
        others.push_back(id);
    }
    team.id = TeamStore::Create(n.kind, team, others, team.createTime);
    const TeamMemberRecord owner = storedMember(n, team.id, c.sender);

    TBitDocument reply;
    InitReply(reply, c.request.document.Name(), 0);
    addRecord(reply.Root(), n, team, QString());
    addMembership(reply.Root(), owner, QStringLiteral("me_"));
    c.request.Reply(reply);
    // The creator's other sessions, and each chosen user who is signed in, learn of the team
    // through their own joining.
    pushAddMember(c.request.server, n, team, owner, {owner}, senderConnection(c));
    for (const qint32 id : others) {
        const TeamMemberRecord member = storedMember(n, team.id, id);
        pushAddMember(c.request.server, n, team, member, {member}, 0);
    }
}

void OnModify(Context &c)
{
    const TeamNames &n = c.names;
    TeamRecord team = needTeam(c, needInt(c, n.idNode));
    require(needMember(c, team.id, c.sender).isManager == 1, ErrorNoRight);
    team.name = needText(c, n.nameNode, TTextField::TeamName);
    require(!team.name.isEmpty(), ErrorBadParameter);
    team.introduction = needText(c, "introduction", TTextField::TeamIntroduction);
    team.notice = needText(c, "notice", TTextField::TeamNotice);
    team.joinSetting = needRange(c, "joinsetting", 0, 2);
    TeamStore::Update(n.kind, team.id, team.name, team.introduction, team.notice,
                      team.joinSetting);

    auto fill = [&](TBitNode *root) {
        Int32(root, n.idNode, team.id);
        String(root, n.nameNode, team.name);
        String(root, QStringLiteral("introduction"), team.introduction);
        String(root, QStringLiteral("notice"), team.notice);
        UInt8(root, QStringLiteral("joinsetting"), quint8(team.joinSetting));
    };
    replyAndPush(c, team.id, "Server:Modify%1", fill);
}

void OnRemove(Context &c)
{
    const TeamNames &n = c.names;
    const TeamRecord team = needTeam(c, needInt(c, n.idNode));
    require(team.ownerId == c.sender, ErrorNoRight);
    const std::vector<TeamMemberRecord> members = TeamStore::Members(n.kind, team.id);
    TeamStore::Delete(n.kind, team.id, team.ownerId);

    TBitDocument reply;
    InitReply(reply, c.request.document.Name(), 0);
    Int32(reply.Root(), n.idNode, team.id);
    c.request.Reply(reply);
    TBitDocument push;
    push.SetName(n.Of("Server:Remove%1"));
    Int32(push.Root(), n.idNode, team.id);
    pushTo(c.request.server, members, push, senderConnection(c));
}

// The removal of one member, told to every member signed in (the removed one included).
void pushRemoveMember(Context &c, qint32 teamId, qint32 memberId,
                      const std::vector<TeamMemberRecord> &members)
{
    TBitDocument push;
    push.SetName(c.names.Of("Server:Remove%1Member"));
    Int32(push.Root(), c.names.idNode, teamId);
    Int32(push.Root(), QStringLiteral("memberid"), memberId);
    pushTo(c.request.server, members, push, senderConnection(c));
}

void OnExit(Context &c)
{
    const TeamNames &n = c.names;
    const TeamRecord team = needTeam(c, needInt(c, n.idNode));
    needMember(c, team.id, c.sender);
    require(team.ownerId != c.sender, ErrorOwnerMustStay);
    const std::vector<TeamMemberRecord> members = TeamStore::Members(n.kind, team.id);
    TeamStore::RemoveMember(n.kind, team.id, c.sender);

    TBitDocument reply;
    InitReply(reply, c.request.document.Name(), 0);
    Int32(reply.Root(), n.idNode, team.id);
    c.request.Reply(reply);
    pushRemoveMember(c, team.id, c.sender, members);
}

void OnChangeOwner(Context &c)
{
    const TeamNames &n = c.names;
    const TeamRecord team = needTeam(c, needInt(c, n.idNode));
    require(team.ownerId == c.sender, ErrorNoRight);
    const qint32 newOwner = needInt(c, "newownerid");
    require(newOwner != c.sender, ErrorBadParameter);
    needMember(c, team.id, newOwner);
    // Every check comes before the write: a refusal changes nothing.
    const UserRecord owner = needUser(newOwner);
    TeamStore::ChangeOwner(n.kind, team.id, c.sender, newOwner);

    auto fill = [&](TBitNode *root) {
        Int32(root, n.idNode, team.id);
        Int32(root, QStringLiteral("oldowner_userid"), c.sender);
        Int32(root, QStringLiteral("newowner_userid"), newOwner);
        Int16(root, QStringLiteral("newowner_usertype"), owner.userType);
    };
    replyAndPush(c, team.id, "Server:Change%1Owner", fill);
}

void OnGetMembers(Context &c)
{
    const TeamNames &n = c.names;
    const TeamRecord team = needTeam(c, needInt(c, n.idNode));
    needMember(c, team.id, c.sender);
    // The members the client lists already are not sent again.
    QSet<qint32> listed;
    if (const TBitNode *node = c.Node("existsmemberids")) {
        for (const QString &piece : node->ReadString().split(u',', Qt::SkipEmptyParts))
            listed.insert(piece.trimmed().toInt());
    }
    TBitDocument reply;
    InitReply(reply, c.request.document.Name(), 0);
    TBitNode *rows = Directory(reply.Root(), n.list);
    for (const TeamMemberRecord &member : TeamStore::Members(n.kind, team.id)) {
        if (listed.contains(member.userId))
            continue;
        TBitNode *row = Directory(rows, QStringLiteral("row"));
        Int32(row, n.idNode, team.id);
        addMemberRecord(row, member);
    }
    c.request.Reply(reply);
}

void OnAddMember(Context &c)
{
    const TeamNames &n = c.names;
    const TeamRecord team = needTeam(c, needInt(c, n.idNode));
    require(needMember(c, team.id, c.sender).isManager == 1, ErrorNoRight);
    const qint32 userId = needInt(c, "userid");
    needUser(userId);
    require(!TeamStore::FindMember(n.kind, team.id, userId), ErrorAlreadyMember);
    TeamStore::AddMember(n.kind, team.id, userId, NowUTC());
    const TeamMemberRecord member = storedMember(n, team.id, userId);

    TBitDocument reply;
    InitReply(reply, c.request.document.Name(), 0);
    Int32(reply.Root(), n.idNode, team.id);
    addMemberRecord(reply.Root(), member);
    c.request.Reply(reply);
    pushNewMember(c.request.server, n, team, member, senderConnection(c));
}

void OnModifyMember(Context &c)
{
    const TeamNames &n = c.names;
    const TeamRecord team = needTeam(c, needInt(c, n.idNode));
    // A member's hint and card are his own.
    const qint32 memberId = needInt(c, "memberid");
    needMember(c, team.id, c.sender);
    require(memberId == c.sender, ErrorNoRight);
    TeamMemberRecord card;
    card.userId = memberId;
    card.msgHintSetting = needRange(c, "msghintsetting", 0, 2);
    card.modifyCardByMng = needRange(c, "modifycardbymng", 0, 1);
    card.cardName = needText(c, "card_name", TTextField::CardName);
    card.cardSex = needRange(c, "card_sex", 0, 3);
    card.cardNumber = needText(c, "card_number", TTextField::CardNumber);
    card.cardEmail = needText(c, "card_email", TTextField::CardEmail);
    card.cardRemark = needText(c, "card_remark", TTextField::CardRemark);
    TeamStore::UpdateCard(n.kind, team.id, card);

    auto fill = [&](TBitNode *root) {
        Int32(root, n.idNode, team.id);
        Int32(root, QStringLiteral("memberid"), memberId);
        UInt8(root, QStringLiteral("msghintsetting"), quint8(card.msgHintSetting));
        Int16(root, QStringLiteral("modifycardbymng"), card.modifyCardByMng);
        String(root, QStringLiteral("card_name"), card.cardName);
        UInt8(root, QStringLiteral("card_sex"), quint8(card.cardSex));
        String(root, QStringLiteral("card_number"), card.cardNumber);
        String(root, QStringLiteral("card_email"), card.cardEmail);
        String(root, QStringLiteral("card_remark"), card.cardRemark);
    };
    replyAndPush(c, team.id, "Server:Modify%1Member", fill);
}

void OnRemoveMember(Context &c)
{
    const TeamNames &n = c.names;
    const TeamRecord team = needTeam(c, needInt(c, n.idNode));
    const TeamMemberRecord me = needMember(c, team.id, c.sender);
    require(me.isManager == 1, ErrorNoRight);
    const qint32 memberId = needInt(c, "memberid");
    // Leaving is its own request; the owner cannot be removed, and only he removes managers.
    require(memberId != c.sender, ErrorBadParameter);
    const TeamMemberRecord target = needMember(c, team.id, memberId);
    require(memberId != team.ownerId, ErrorNoRight);
    require(target.isManager == 0 || team.ownerId == c.sender, ErrorNoRight);
    const std::vector<TeamMemberRecord> members = TeamStore::Members(n.kind, team.id);
    TeamStore::RemoveMember(n.kind, team.id, memberId);

    TBitDocument reply;
    InitReply(reply, c.request.document.Name(), 0);
    Int32(reply.Root(), n.idNode, team.id);
    Int32(reply.Root(), QStringLiteral("memberid"), memberId);
    c.request.Reply(reply);
    pushRemoveMember(c, team.id, memberId, members);
}

void OnSetManager(Context &c)
{
    const TeamNames &n = c.names;
    const TeamRecord team = needTeam(c, needInt(c, n.idNode));
    require(team.ownerId == c.sender, ErrorNoRight);
    const qint32 memberId = needInt(c, "memberid");
    const qint32 value = needRange(c, "ismanager", 0, 1);
    needMember(c, team.id, memberId);
    require(memberId != team.ownerId, ErrorBadParameter);
    TeamStore::SetManager(n.kind, team.id, memberId, value);

    auto fill = [&](TBitNode *root) {
        Int32(root, n.idNode, team.id);
        Int32(root, QStringLiteral("memberid"), memberId);
        Int16(root, QStringLiteral("ismanager"), value);
    };
    replyAndPush(c, team.id, "Server:Set%1Manager", fill);
}

// Runs a handler for one kind: the sender from the connection, a refusal as its code.
RequestHandler forKind(const TeamNames &names, void (*handler)(Context &))
{
    return [&names, handler](ServerRequest &request) {
        const std::optional<Session> sender = SenderOf(request);
        if (!sender)
            return replyCode(request, ErrorNotSignedIn);
        Context context{request, names, sender->userId};
        try {
            handler(context);
        } catch (const Refusal &refusal) {
            ServerLog(QStringLiteral("conn %1: \"%2\" of user %3 refused with %4")
                          .arg(request.connection->Id())
                          .arg(request.document.Name())
                          .arg(sender->userId)
                          .arg(refusal.code));
            // The refusal names the team asked about: the client tells the window that asked.
            TBitDocument reply;
            InitReply(reply, request.document.Name(), refusal.code);
            const TBitNode *id = context.Node(names.idNode);
            if (id && BitNodeWidth(id->NodeType()) != 0)
                Int32(reply.Root(), names.idNode, id->ReadInt32());
            request.Reply(reply);
        }
    };
}

// The ten requests of a kind.
bool registerKind(const TeamNames &n)
{
    const struct {
        const char *pattern;
        void (*handler)(Context &);
    } requests[] = {
        {"%2.Add%1", OnAdd},
        {"%2.Modify%1", OnModify},
        {"%2.Remove%1", OnRemove},
        {"%2.Exit%1", OnExit},
        {"%2.Change%1Owner", OnChangeOwner},
        {"%2.Get%1Members", OnGetMembers},
        {"%2.Add%1Member", OnAddMember},
        {"%2.Modify%1Member", OnModifyMember},
        {"%2.Remove%1Member", OnRemoveMember},
        {"%2.Set%1Manager", OnSetManager},
    };
    for (const auto &r : requests)
        HandlerRegistration(n.Of(r.pattern).toLatin1().constData(), forKind(n, r.handler));
    return true;
}

const bool groupsRegistered = registerKind(groupNames);
const bool roomsRegistered = registerKind(roomNames);

} // namespace

void AddTeamMemberAndPush(Server &server, TeamKind kind, qint32 teamId, qint32 userId)
{
    const std::optional<TeamRecord> team = TeamStore::FindTeam(kind, teamId);
    if (!team || TeamStore::FindMember(kind, teamId, userId))
        return;
    TeamStore::AddMember(kind, teamId, userId, NowUTC());
    pushNewMember(server, kind == TeamKind::Group ? groupNames : roomNames, *team,
                  storedMember(kind == TeamKind::Group ? groupNames : roomNames, teamId, userId),
                  0);
}

} // namespace tolvaserver
