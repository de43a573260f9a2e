// Voice and video calls between two users: "AVChat.Request" invites a signed-in user, the
// answer and every later step of the call pass only between the two users of that call, each
// pushed to the other as "Server:AVChat" and the command with the sender's names added. An
// accepted call opens a live peer pair, whose endpoints the two setup documents name, so that
// the relay carries the call's media between those two endpoints only.
#include "core/Nodes.h"
#include "PeerPairs.h"
#include "ServerState.h"
#include "Sessions.h"

#include <map>
#include <optional>
#include <utility>

namespace tolvaserver {

using namespace Nodes;

namespace {

const QString CallKind = QStringLiteral("AVChat");

// Invitations not yet answered, by (caller, callee), with the caller's connection.
std::map<std::pair<qint32, qint32>, std::uint64_t> &invitations()
{
    static std::map<std::pair<qint32, qint32>, std::uint64_t> pending;
    return pending;
}

bool invited(qint32 caller, qint32 callee)
{
    const auto found = invitations().find({caller, callee});
    if (found == invitations().end())
        return false;
    const std::optional<Session> session = Sessions::Instance().OfConnection(found->second);
    if (session && session->userId == caller)
        return true;
    invitations().erase(found);
    return false;
}

// Hands the request to the peer as its push, with the sender's id and names.
void pushToPeer(ServerRequest &request, const Session &sender, qint32 peer)
{
    const std::optional<Session> target = Sessions::Instance().OfUser(peer);
    if (!target)
        return;
    const std::optional<UserRecord> user = ServerState::Store().FindUser(sender.userId);
    TBitDocument push;
    push.Assign(request.document);
    push.SetName(QStringLiteral("Server:") + QString(request.document.Name()).remove(u'.'));
    Int32(push.Root(), QStringLiteral("sender_userid"), sender.userId);
    String(push.Root(), QStringLiteral("sender_nickname"), user ? user->Text("nickname") : "");
    String(push.Root(), QStringLiteral("sender_actualname"),
           user ? user->Text("actualname") : "");
    if (const auto connection = request.server.FindConnection(target->connectionId))
        connection->SendDocument(push);
}

struct CallParties {
    Session sender;
    qint32 peer = 0;
};

std::optional<CallParties> partiesOf(ServerRequest &request)
{
    const std::optional<Session> sender = SenderOf(request);
    if (!sender)
        return std::nullopt;
    const qint32 peer = request.document.GetInt32(u"userid");
    if (peer == 0 || peer == sender->userId)
        return std::nullopt;
    return CallParties{*sender, peer};
}

// The endpoint the sender relays from, as a setup document names it; only an endpoint on the
// very address the sender is signed in from counts, so that nobody aims the relay at
// somebody else's endpoint.
void noteEndpoint(ServerRequest &request, const CallParties &parties, const char16_t *ipNode,
                  const char16_t *portNode)
{
    const QString ip = request.document.GetString(ipNode);
    const qint32 port = request.document.GetInt32(portNode);
    if (ip != request.connection->PeerAddress() || port <= 0 || port > 65535)
        return;
    if (const auto endpoint = TP2PSockAddr::FromText(ip, quint16(port)))
        PeerPairs::Instance().SetEndpoint(CallKind, parties.sender.userId, parties.peer,
                                          *endpoint);
}

void OnRequest(ServerRequest &request)
{
    const std::optional<CallParties> parties = partiesOf(request);
    if (!parties || !Sessions::Instance().OfUser(parties->peer))
        return;
    invitations()[{parties->sender.userId, parties->peer}] = parties->sender.connectionId;
    pushToPeer(request, parties->sender, parties->peer);
}

void OnAccept(ServerRequest &request)
{
    const std::optional<CallParties> parties = partiesOf(request);
    if (!parties || !invited(parties->peer, parties->sender.userId))
        return;
    const std::uint64_t callerConnection = invitations()[{parties->peer, parties->sender.userId}];
    invitations().erase({parties->peer, parties->sender.userId});
    if (request.document.GetBool(u"accept"))
        PeerPairs::Instance().Open(CallKind, PeerEnd{parties->peer, callerConnection, {}},
                                   PeerEnd{parties->sender.userId,
                                           parties->sender.connectionId, {}});
    pushToPeer(request, parties->sender, parties->peer);
}

void OnCancel(ServerRequest &request)
{
    const std::optional<CallParties> parties = partiesOf(request);
    if (!parties)
        return;
    const qint32 me = parties->sender.userId;
    const bool live = PeerPairs::Instance().IsOpen(CallKind, me, parties->peer);
    const bool pending = invited(me, parties->peer) || invited(parties->peer, me);
    if (!live && !pending)
        return;
    invitations().erase({me, parties->peer});
    invitations().erase({parties->peer, me});
    PeerPairs::Instance().Close(CallKind, me, parties->peer);
    pushToPeer(request, parties->sender, parties->peer);
}

// The steps of an accepted call; the two setup documents also name the sender's endpoint.
void OnCallStep(ServerRequest &request)
{
    const std::optional<CallParties> parties = partiesOf(request);
    if (!parties || !PeerPairs::Instance().IsOpen(CallKind, parties->sender.userId, parties->peer))
        return;
    const QString name = request.document.Name();
    if (name == QLatin1String("AVChat.P2PRequest"))
        noteEndpoint(request, *parties, u"remotenetip", u"remotenetport");
    else if (name == QLatin1String("AVChat.P2PResponse"))
        noteEndpoint(request, *parties, u"remoteip", u"remoteport");
    pushToPeer(request, parties->sender, parties->peer);
}

const HandlerRegistration registrations[] = {
    {"AVChat.Request", OnRequest},
    {"AVChat.Accept", OnAccept},
    {"AVChat.Cancel", OnCancel},
    {"AVChat.P2PRequest", OnCallStep},
    {"AVChat.P2PResponse", OnCallStep},
    {"AVChat.Start", OnCallStep},
    {"AVChat.StartAck", OnCallStep},
    {"AVChat.OpenDevice", OnCallStep},
    {"AVChat.OpenDeviceAck", OnCallStep},
};

} // namespace

} // namespace tolvaserver
