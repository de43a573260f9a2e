// The search requests: users of the organisation found by id, name, pinyin of the name,
// telephone or department, and groups by id or name; and the join protocol, by which a user
// asks to add another as a contact (or to join a group) and the other side answers. Each
// user's join setting is honoured: anyone, nobody, or a request to accept or a question to
// answer first; an accepted request or a right answer is recorded as that user's consent,
// which the contact requests then honour. Requests and answers reach a signed-in receiver
// at once and wait in the sign-in reply of one who is not.
#include "SearchRequests.h"

#include "DirectoryStore.h"
#include "JoinStore.h"
#include "LoginReply.h"
#include "RequestFields.h"
#include "ServerState.h"
#include "Sessions.h"
#include "TeamPushes.h"
#include "TeamStore.h"
#include "core/Nodes.h"
#include "core/TelephoneNumber.h"
#include "core/Types.h"
#include "directory/SpellCode.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace tolvaserver {

using namespace Nodes;

namespace {

constexpr qint32 ErrorNoSuchTeam = 4;
constexpr qint32 ErrorNoRight = 6;
constexpr qint32 ErrorAlreadyMember = 7;
constexpr qint32 ErrorRefused = 23;       // the user (group) lets nobody in, or blocked the sender
constexpr qint32 ErrorNoOpenRequest = 25; // an answer to no request that waits for one
constexpr qint32 ErrorTooFrequent = 27;   // more searches in a minute than a user may make

constexpr qint32 DefaultPageSize = 15;
constexpr qint32 MaxPageSize = 100;
constexpr qint32 BlackList = 2;

SqlConnection &db()
{
    return ServerState::Store().Db();
}

UserRecord needUser(qint32 userId)
{
    std::optional<UserRecord> user = ServerState::Store().FindUser(userId);
    Require(user && !user->frozen, ErrorNoSuchUser);
    return *user;
}

// Answers with the page asked for, one row of the list per record: pages count from 1, a
// page holds 15 unless told otherwise.
template <typename T, typename AddRow>
void replyPage(ServerRequest &request, const char *listName, const std::vector<T> &all,
               AddRow addRow)
{
    qint32 pageSize = NeedInt(request, u"pagesize");
    if (pageSize <= 0)
        pageSize = DefaultPageSize;
    pageSize = std::min(pageSize, MaxPageSize);
    const qint64 first = qint64(std::max(NeedInt(request, u"pageindex"), 1) - 1) * pageSize;
    TBitDocument reply;
    InitReply(reply, request.document.Name(), 0);
    TBitNode *list = Directory(reply.Root(), QLatin1String(listName));
    for (qint64 i = first; i < qint64(all.size()) && i < first + pageSize; ++i)
        addRow(list, all[std::size_t(i)]);
    request.Reply(reply);
}

// Refuses a search beyond the user's allowance of the last minute. Handlers run one at a
// time, so the record needs no lock of its own.
void requireSearchAllowance(const ServerRequest &request, qint32 userId)
{
    using Clock = std::chrono::steady_clock;
    static std::map<qint32, std::deque<Clock::time_point>> recent;
    const Clock::time_point now = Clock::now();
    std::deque<Clock::time_point> &times = recent[userId];
    while (!times.empty() && now - times.front() >= std::chrono::minutes(1))
        times.pop_front();
    Require(int(times.size()) < request.server.Options().searchesPerMinute, ErrorTooFrequent);
    times.push_back(now);
}

// ---- Users -----------------------------------------------------------------------------------

// A name key finds the login name, or the actual name or nickname directly or through the
// pinyin of their characters (whole syllables or initials).
bool matchesName(const UserRecord &user, const QString &key)
{
    return user.loginName.compare(key, Qt::CaseInsensitive) == 0
           || MatchSpellCode(key, user.Text("actualname"))
           || MatchSpellCode(key, user.Text("nickname"));
}

// The search window sends a telephone number in "param_departname"; a text that is no
// number of the user is taken as a part of the department's name. Numbers are compared by the
// telephone rule: "138-0013-8000" finds 13800138000, and a leading zero counts.
bool matchesPhoneOrDepartment(const UserRecord &user, const QString &key)
{
    for (const char *phone : {"mobile", "mobile2", "telephone", "telephone2"}) {
        if (SameTelephoneNumber(user.Text(phone), key))
            return true;
    }
    return user.departName.contains(key, Qt::CaseInsensitive);
}

struct UserCriteria {
    qint32 userId = -1;
    QString name;       // "param_username", "param_nickname": names and pinyin
    QString actualName; // a part of the actual name
    QString phoneOrDepartment;
    QString jobNumber;
    std::vector<std::pair<const char *, qint16>> numbers; // profile numbers asked for
    bool onlineOnly = false;
};

bool matches(const UserRecord &user, const UserCriteria &c)
{
    if (user.frozen || !user.canFound)
        return false;
    // A user who asked so is found by his id alone.
    if (user.onlyFindMeById && c.userId == -1)
        return false;
    if (c.userId != -1 && user.id != c.userId)
        return false;
    if (!c.name.isEmpty() && !matchesName(user, c.name))
        return false;
    if (!c.actualName.isEmpty()
        && !user.Text("actualname").contains(c.actualName, Qt::CaseInsensitive))
        return false;
    if (!c.phoneOrDepartment.isEmpty() && !matchesPhoneOrDepartment(user, c.phoneOrDepartment))
        return false;
    if (!c.jobNumber.isEmpty()
        && user.Text("jobnumber").compare(c.jobNumber, Qt::CaseInsensitive) != 0)
        return false;
    for (const auto &[name, value] : c.numbers) {
        if (user.Number(name) != value)
            return false;
    }
    const TLoginStatus status = Sessions::Instance().StatusOf(user.id);
    return !c.onlineOnly || (status != lsOffline && status != lsHide);
}

} // namespace

UserRecord ProfileSeenBy(const UserRecord &user, qint32 viewerId)
{
    if (viewerId == user.id)
        return user;
    const std::optional<ContactRow> held = DirectoryStore::Contact(db(), user.id, viewerId);
    if (held && held->groupId != BlackList && held->groupId != 1)
        return user;
    UserRecord seen = user;
    for (const char *name : {"idnumber", "carnumber", "address"})
        seen.texts[QString::fromLatin1(name)].clear();
    for (const char *name : {"birth_year", "birth_month", "birth_day"})
        seen.numbers[QString::fromLatin1(name)] = 0;
    const std::optional<UserRecord> viewer = ServerState::Store().FindUser(viewerId);
    const auto inOrganisation = [](const UserRecord &AUser) {
        return AUser.userType != 0 || AUser.departId != 0;
    };
    const bool colleagues = viewer && inOrganisation(*viewer) && inOrganisation(user);
    if (!colleagues) {
        for (const char *name :
             {"telephone", "telephone_short", "telephone2", "telephone2_short", "mobile",
              "mobile_short", "mobile2", "mobile2_short", "fax", "email", "qq", "weixin", "weibo"})
            seen.texts[QString::fromLatin1(name)].clear();
    }
    return seen;
}

namespace {

void addUserRow(TBitNode *list, const UserRecord &user)
{
    TBitNode *row = Directory(list, QStringLiteral("row"));
    Int32(row, QStringLiteral("userid"), user.id);
    String(row, QStringLiteral("username"), user.loginName);
    Int16(row, QStringLiteral("usertype"), user.userType);
    AddFullProfile(row, user);
    String(row, QStringLiteral("facefile"), user.Text("facefile"));
    String(row, QStringLiteral("photofile"), user.Text("photofile"));
    UInt8(row, QStringLiteral("loginstatus"), Sessions::Instance().StatusOf(user.id));
}

void OnSearchUsers(ServerRequest &request)
{
    Refusable(request, [&] {
        const Session sender = NeedSender(request);
        UserCriteria c;
        c.userId = NeedInt(request, u"param_userid");
        // The full pinyin and the initials are both name keys.
        c.name = NeedField(request, u"param_username", TTextField::SearchKey);
        const QString initials = NeedField(request, u"param_nickname", TTextField::SearchKey);
        if (c.name.isEmpty())
            c.name = initials;
        c.actualName = NeedField(request, u"param_actualname", TTextField::SearchKey);
        c.phoneOrDepartment = NeedField(request, u"param_departname", TTextField::SearchKey);
        c.jobNumber = NeedField(request, u"param_jobnumber", TTextField::SearchKey);
        for (const auto &[node, profile] :
             {std::pair{u"param_country", "country"}, std::pair{u"param_province", "province"},
              std::pair{u"param_city", "city"}, std::pair{u"param_area", "area"},
              std::pair{u"param_sex", "sex"}, std::pair{u"param_age", "age"}}) {
            const qint16 value = NeedShort(request, node);
            if (value != -1)
                c.numbers.emplace_back(profile, value);
        }
        c.onlineOnly = NeedShort(request, u"param_online") == 1;
        // Only a search that can run counts against the allowance.
        requireSearchAllowance(request, sender.userId);

        std::vector<UserRecord> found;
        for (UserRecord &user : ServerState::Store().Users()) {
            if (user.id != sender.userId && matches(user, c))
                found.push_back(std::move(user));
        }
        replyPage(request, "users", found, [&](TBitNode *list, const UserRecord &user) {
            addUserRow(list, ProfileSeenBy(user, sender.userId));
        });
    });
}

// ---- Groups ----------------------------------------------------------------------------------

std::vector<TeamRecord> allGroups()
{
    SqlQuery query = db().Prepare(QByteArray("SELECT id FROM ")
                                  + TeamNamesOf(TeamKind::Group).teams + " ORDER BY id");
    std::vector<TeamRecord> groups;
    while (query.Next()) {
        if (std::optional<TeamRecord> group = TeamStore::FindTeam(TeamKind::Group, query.Int(0)))
            groups.push_back(*group);
    }
    return groups;
}

void addGroupRow(TBitNode *list, const TeamRecord &group)
{
    TBitNode *row = Directory(list, QStringLiteral("row"));
    Int32(row, QStringLiteral("groupid"), group.id);
    String(row, QStringLiteral("groupname"), group.name);
    String(row, QStringLiteral("introduction"), group.introduction);
    String(row, QStringLiteral("notice"), group.notice);
    UInt8(row, QStringLiteral("joinsetting"), quint8(group.joinSetting));
    Int32(row, QStringLiteral("creatorid"), group.creatorId);
    Int32(row, QStringLiteral("ownerid"), group.ownerId);
    const std::optional<UserRecord> owner = ServerState::Store().FindUser(group.ownerId);
    Int16(row, QStringLiteral("ownerusertype"), owner ? owner->userType : 0);
    Float64(row, QStringLiteral("createtime"), group.createTime);
}

// "searchtype" 1 finds a group by its id, 2 by its name (or the pinyin of it); any other
// type lists every group.
void OnSearchGroups(ServerRequest &request)
{
    Refusable(request, [&] {
        const Session sender = NeedSender(request);
        const qint32 type = NeedInt(request, u"searchtype");
        const qint32 groupId = NeedInt(request, u"param_groupid");
        const QString name = NeedField(request, u"param_groupname", TTextField::SearchKey);
        requireSearchAllowance(request, sender.userId);
        std::vector<TeamRecord> found;
        for (TeamRecord &group : allGroups()) {
            const bool wanted = type == 1   ? group.id == groupId
                                : type == 2 ? !name.isEmpty() && MatchSpellCode(name, group.name)
                                            : true;
            if (wanted)
                found.push_back(std::move(group));
        }
        replyPage(request, "groups", found, addGroupRow);
    });
}

// ---- Join requests and answers ----------------------------------------------------------------

const char *pushNameOf(JoinKind kind)
{
    switch (kind) {
    case JoinKind::Request:
        return "Server:ReceivedJoinRequest";
    case JoinKind::Response:
        return "Server:ReceivedJoinResponse";
    case JoinKind::GroupRequest:
        return "Server:ReceivedJoinGroupRequest";
    case JoinKind::GroupResponse:
        return "Server:ReceivedJoinGroupResponse";
    }
    return "";
}

// The fields of a request or answer, the same in its push and in the sign-in reply.
void addJoinFields(TBitNode *parent, const JoinMessage &message)
{
    if (message.kind == JoinKind::GroupRequest || message.kind == JoinKind::GroupResponse)
        Int32(parent, QStringLiteral("groupid"), message.groupId);
    String(parent, QStringLiteral("content"), message.content);
    if (message.kind == JoinKind::Response || message.kind == JoinKind::GroupResponse)
        Int16(parent, QStringLiteral("agree"), message.agree);
    Int32(parent, QStringLiteral("sender"), message.sender);
}

// Pushes the message to its receiver when signed in, and keeps it either way: a request
// stays open until it is answered, and what did not arrive waits for the next sign-in.
void deliver(Server &server, const JoinMessage &message)
{
    bool delivered = false;
    if (const std::optional<Session> to = Sessions::Instance().OfUser(message.toUser)) {
        TBitDocument push;
        push.SetName(QLatin1String(pushNameOf(message.kind)));
        addJoinFields(push.Root(), message);
        delivered = server.Push(to->connectionId, push);
    }
    JoinStore::Add(db(), message, delivered);
}

bool blocks(qint32 userId, qint32 otherId)
{
    const std::optional<ContactRow> row = DirectoryStore::Contact(db(), userId, otherId);
    return row && row->groupId == BlackList;
}

void OnGetUserJoinSetting(ServerRequest &request)
{
    Refusable(request, [&] {
        NeedSender(request);
        const UserRecord user = needUser(NeedInt(request, u"userid"));
        TBitDocument reply;
        InitReply(reply, request.document.Name(), 0);
        Int32(reply.Root(), QStringLiteral("userid"), user.id);
        UInt8(reply.Root(), QStringLiteral("joinsetting"), quint8(user.joinSetting));
        // The question only; the answer never leaves the server.
        String(reply.Root(), QStringLiteral("joinquestion"),
               user.joinSetting == jmsNeedAnswer ? user.Text("joinquestion") : QString());
        request.Reply(reply);
    });
}

// "validateresult" 0 when the answer is right; the user's consent is then recorded.
void OnValidateUserJoinQuestion(ServerRequest &request)
{
    Refusable(request, [&] {
        const Session sender = NeedSender(request);
        const UserRecord user = needUser(NeedInt(request, u"userid"));
        const QString answer = NeedField(request, u"joinanswer", TTextField::JoinAnswer);
        const QString expected = user.Text("joinanswer").trimmed();
        const bool right = user.joinSetting == jmsNeedAnswer && !expected.isEmpty()
                           && answer.compare(expected, Qt::CaseInsensitive) == 0
                           && !blocks(user.id, sender.userId);
        if (right)
            JoinStore::RecordConsent(db(), user.id, sender.userId);
        TBitDocument reply;
        InitReply(reply, request.document.Name(), 0);
        Int32(reply.Root(), QStringLiteral("userid"), user.id);
        Int32(reply.Root(), QStringLiteral("validateresult"), right ? 0 : 1);
        request.Reply(reply);
    });
}

// The reply names the user asked, so that the window that sent the request knows its answer.
void OnSendJoinRequest(ServerRequest &request)
{
    qint32 code = 0;
    const TBitNode *userNode = request.document.FindNode(u"userid");
    const qint32 userId = userNode ? userNode->ReadInt32() : 0;
    try {
        const Session sender = NeedSender(request);
        const UserRecord user = needUser(NeedInt(request, u"userid"));
        Require(user.id != sender.userId, ErrorBadField);
        Require(user.joinSetting != jmsNotAllow && !blocks(user.id, sender.userId), ErrorRefused);
        const QString content = NeedField(request, u"content", TTextField::JoinMessage);
        // Who asks to add a user agrees to be added by him.
        JoinStore::RecordConsent(db(), sender.userId, user.id);
        deliver(request.server, JoinMessage{.kind = JoinKind::Request,
                                            .toUser = user.id,
                                            .sender = sender.userId,
                                            .content = content});
    } catch (const Refusal &refusal) {
        code = refusal.code;
    }
    TBitDocument reply;
    InitReply(reply, request.document.Name(), code);
    Int32(reply.Root(), QStringLiteral("userid"), userId);
    request.Reply(reply);
}

// Whether the user holds the other as a contact of a friends' group.
bool holdsAsFriend(qint32 userId, qint32 otherId)
{
    const std::optional<ContactRow> row = DirectoryStore::Contact(db(), userId, otherId);
    return row && row->groupId != BlackList && row->groupId != 1;
}

void OnSendJoinResponse(ServerRequest &request)
{
    Refusable(request, [&] {
        const Session sender = NeedSender(request);
        const UserRecord requester = needUser(NeedInt(request, u"userid"));
        const QString content = NeedField(request, u"content", TTextField::JoinMessage);
        const bool agree = NeedShort(request, u"agree") == 1;
        // Only the request made to the sender can be answered, once. Without one, an agreeing
        // answer only tells a user that the sender has added him as a contact.
        const bool answered =
            JoinStore::CloseOpenRequest(db(), JoinKind::Request, sender.userId, requester.id, 0);
        Require(answered || (agree && holdsAsFriend(sender.userId, requester.id)),
                ErrorNoOpenRequest);
        if (agree && answered)
            JoinStore::RecordConsent(db(), sender.userId, requester.id);
        deliver(request.server, JoinMessage{.kind = JoinKind::Response,
                                            .toUser = requester.id,
                                            .sender = sender.userId,
                                            .content = content,
                                            .agree = agree ? 1 : 0});
        ReplyCode(request, 0);
    });
}

// Tells every signed-in member of the group, the new one included, who joined.
void pushJoined(Server &server, qint32 groupId, qint32 userId)
{
    TBitDocument push;
    push.SetName(QStringLiteral("Server:ReceivedJoinGroupSucceed"));
    Int32(push.Root(), QStringLiteral("groupid"), groupId);
    Int32(push.Root(), QStringLiteral("userid"), userId);
    for (const TeamMemberRecord &member : TeamStore::Members(TeamKind::Group, groupId)) {
        if (const std::optional<Session> session = Sessions::Instance().OfUser(member.userId))
            server.Push(session->connectionId, push);
    }
}

// The members' copies of the group follow as for a member added by a manager.
void join(Server &server, qint32 groupId, qint32 userId)
{
    AddTeamMemberAndPush(server, TeamKind::Group, groupId, userId);
    pushJoined(server, groupId, userId);
}

TeamRecord needGroup(const ServerRequest &request)
{
    const std::optional<TeamRecord> group =
        TeamStore::FindTeam(TeamKind::Group, NeedInt(request, u"groupid"));
    Require(group.has_value(), ErrorNoSuchTeam);
    return *group;
}

// A group open to all takes the sender at once; one that checks sends the request to each
// of its managers; one closed to all refuses.
void OnSendJoinGroupRequest(ServerRequest &request)
{
    // The reply names the group, so that the asker's window learns its own answer.
    qint32 code = 0;
    qint32 groupId = 0;
    try {
        const Session sender = NeedSender(request);
        groupId = NeedInt(request, u"groupid");
        const TeamRecord group = needGroup(request);
        const QString content = NeedField(request, u"content", TTextField::JoinMessage);
        Require(!TeamStore::FindMember(TeamKind::Group, group.id, sender.userId),
                ErrorAlreadyMember);
        Require(group.joinSetting != gjsNoJoin, ErrorRefused);
        if (group.joinSetting == gjsAllUsers) {
            join(request.server, group.id, sender.userId);
        } else {
            for (const TeamMemberRecord &member : TeamStore::Members(TeamKind::Group, group.id)) {
                if (member.isManager != 1)
                    continue;
                deliver(request.server, JoinMessage{.kind = JoinKind::GroupRequest,
                                                    .toUser = member.userId,
                                                    .sender = sender.userId,
                                                    .groupId = group.id,
                                                    .content = content});
            }
        }
    } catch (const Refusal &refusal) {
        code = refusal.code;
    }
    TBitDocument reply;
    InitReply(reply, request.document.Name(), code);
    Int32(reply.Root(), QStringLiteral("groupid"), groupId);
    request.Reply(reply);
}

// A request to join a group went to each of its managers, and one manager's answer settles it
// for all: every other manager's program (and the answering manager's other sign-ins) learns
// that it is answered, so that it leaves their message boxes.
void pushAnswered(ServerRequest &request, qint32 groupId, qint32 requesterId, bool agree)
{
    TBitDocument push;
    push.SetName(QStringLiteral("Server:JoinGroupRequestAnswered"));
    Int32(push.Root(), QStringLiteral("groupid"), groupId);
    Int32(push.Root(), QStringLiteral("userid"), requesterId);
    Int16(push.Root(), QStringLiteral("agree"), agree ? 1 : 0);
    for (const TeamMemberRecord &member : TeamStore::Members(TeamKind::Group, groupId)) {
        if (member.isManager != 1)
            continue;
        for (const Session &session : Sessions::Instance().AllOfUser(member.userId)) {
            if (session.connectionId != request.connection->Id())
                request.server.Push(session.connectionId, push);
        }
    }
}

void OnSendJoinGroupResponse(ServerRequest &request)
{
    Refusable(request, [&] {
        const Session sender = NeedSender(request);
        const TeamRecord group = needGroup(request);
        const UserRecord requester = needUser(NeedInt(request, u"userid"));
        const QString content = NeedField(request, u"content", TTextField::JoinMessage);
        const bool agree = NeedShort(request, u"agree") == 1;
        const std::optional<TeamMemberRecord> me =
            TeamStore::FindMember(TeamKind::Group, group.id, sender.userId);
        Require(me && me->isManager == 1, ErrorNoRight);
        Require(JoinStore::CloseOpenRequest(db(), JoinKind::GroupRequest, sender.userId,
                                            requester.id, group.id),
                ErrorNoOpenRequest);
        if (agree)
            join(request.server, group.id, requester.id);
        pushAnswered(request, group.id, requester.id, agree);
        deliver(request.server, JoinMessage{.kind = JoinKind::GroupResponse,
                                            .toUser = requester.id,
                                            .sender = sender.userId,
                                            .groupId = group.id,
                                            .content = content,
                                            .agree = agree ? 1 : 0});
        ReplyCode(request, 0);
    });
}

const HandlerRegistration searchUsers("Search.SearchUsers", OnSearchUsers);
const HandlerRegistration searchGroups("Search.SearchGroups", OnSearchGroups);
const HandlerRegistration getUserJoinSetting("Search.GetUserJoinSetting", OnGetUserJoinSetting);
const HandlerRegistration validateUserJoinQuestion("Search.ValidateUserJoinQuestion",
                                                   OnValidateUserJoinQuestion);
const HandlerRegistration sendJoinRequest("Search.SendJoinRequest", OnSendJoinRequest);
const HandlerRegistration sendJoinResponse("Search.SendJoinResponse", OnSendJoinResponse);
const HandlerRegistration sendJoinGroupRequest("Search.SendJoinGroupRequest",
                                               OnSendJoinGroupRequest);
const HandlerRegistration sendJoinGroupResponse("Search.SendJoinGroupResponse",
                                                OnSendJoinGroupResponse);

} // namespace

void AddUndeliveredJoinMessages(TBitNode *root, qint32 userId)
{
    const std::pair<const char *, std::optional<JoinKind>> sections[] = {
        {"joinrequests", JoinKind::Request},
        {"joinresponses", JoinKind::Response},
        {"joingrouprequests", JoinKind::GroupRequest},
        {"joingroupresponses", JoinKind::GroupResponse},
        {"joinroomrequests", std::nullopt},
        {"joinroomresponses", std::nullopt},
    };
    const std::vector<JoinMessage> waiting = JoinStore::TakeUndelivered(db(), userId);
    for (const auto &[name, kind] : sections) {
        TBitNode *section = Directory(root, QLatin1String(name));
        for (const JoinMessage &message : waiting) {
            if (kind && message.kind == *kind)
                addJoinFields(Directory(section, QStringLiteral("row")), message);
        }
    }
}

} // namespace tolvaserver
