// The recent-item requests: a user puts a contact, group or room on top of his own list, or
// takes an entry of his own list away. Only the sender's list is ever touched, and a group
// or room goes on it only while he is a member.
#include "ServerState.h"
#include "Sessions.h"
#include "TeamStore.h"
#include "core/Nodes.h"

#include <optional>

namespace tolvaserver {

using namespace Nodes;

namespace {

constexpr qint32 ErrorBadParameter = 3;
constexpr qint32 ErrorNoSuchItem = 4;

void replyCode(const ServerRequest &request, qint32 code)
{
    TBitDocument reply;
    InitReply(reply, request.document.Name(), code);
    request.Reply(reply);
}

// Whether the user may keep an entry of that kind for that id.
bool mayList(qint32 userId, qint32 itemType, qint32 id)
{
    switch (itemType) {
    case 1:
        return ServerState::Store().FindUser(id).has_value();
    case 2:
        return TeamStore::FindMember(TeamKind::Group, id, userId).has_value();
    case 3:
        return TeamStore::FindMember(TeamKind::Room, id, userId).has_value();
    default:
        return false;
    }
}

void OnAddRecentItem(ServerRequest &request)
{
    const std::optional<Session> sender = SenderOf(request);
    if (!sender)
        return replyCode(request, ErrorNotSignedIn);
    const TBitNode *typeNode = request.document.FindNode(u"itemtype");
    const TBitNode *valueNode = request.document.FindNode(u"itemvalue");
    bool isNumber = false;
    const qint32 id = valueNode ? valueNode->ReadString().trimmed().toInt(&isNumber) : 0;
    const qint32 itemType = typeNode ? typeNode->ReadInt16() : 0;
    if (!isNumber || id == 0 || !mayList(sender->userId, itemType, id))
        return replyCode(request, ErrorBadParameter);
    const TeamStore::RecentItem item =
        TeamStore::TouchRecent(sender->userId, itemType, QString::number(id), NowUTC());
    TBitDocument reply;
    InitReply(reply, request.document.Name(), 0);
    Int64(reply.Root(), QStringLiteral("sid"), item.sid);
    Int16(reply.Root(), QStringLiteral("itemtype"), item.itemType);
    String(reply.Root(), QStringLiteral("itemvalue"), item.itemValue);
    Float64(reply.Root(), QStringLiteral("createtime"), item.createTime);
    request.Reply(reply);
}

void OnRemoveRecentItem(ServerRequest &request)
{
    const std::optional<Session> sender = SenderOf(request);
    if (!sender)
        return replyCode(request, ErrorNotSignedIn);
    const TBitNode *sidNode = request.document.FindNode(u"sid");
    const std::optional<TeamStore::RecentItem> item =
        sidNode ? TeamStore::FindRecentBySid(sidNode->ReadInt64()) : std::nullopt;
    // Another user's entry is as unknown as a missing one.
    if (!item || item->ownerId != sender->userId)
        return replyCode(request, ErrorNoSuchItem);
    TeamStore::DeleteRecent(item->sid);
    TBitDocument reply;
    InitReply(reply, request.document.Name(), 0);
    Int64(reply.Root(), QStringLiteral("sid"), item->sid);
    request.Reply(reply);
}

const HandlerRegistration addRecentItem("RecentItems.AddRecentItem", OnAddRecentItem);
const HandlerRegistration removeRecentItem("RecentItems.RemoveRecentItem", OnRemoveRecentItem);

} // namespace

} // namespace tolvaserver
