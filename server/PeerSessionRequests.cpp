#include "PeerSessionRequests.h"

#include "PeerPairs.h"
#include "RequestFields.h"
#include "ServerState.h"
#include "Sessions.h"
#include "core/Nodes.h"

#include <optional>

namespace tolvaserver {

using namespace Nodes;

namespace {

// The invitation's peer is not signed in; the answer finds no invitation of the peer's (it
// was cancelled, or the peer's program ended).
constexpr qint32 ErrorPeerOffline = 1;
constexpr qint32 ErrorNoInvitation = 2;

struct Parties {
    Session sender;
    qint32 peer = 0;
};

std::optional<Parties> partiesOf(ServerRequest &request)
{
    const std::optional<Session> sender = SenderOf(request);
    if (!sender)
        return std::nullopt;
    const qint32 peer = request.document.GetInt32(u"userid");
    if (peer == 0 || peer == sender->userId)
        return std::nullopt;
    return Parties{*sender, peer};
}

// Hands the document (the request, by default) to the peer as its push, with the sender's id
// and names.
void pushToPeer(ServerRequest &request, const Session &sender, qint32 peer,
                const TBitDocument *document = nullptr)
{
    const std::optional<Session> target = Sessions::Instance().OfUser(peer);
    if (!target)
        return;
    const std::optional<UserRecord> user = ServerState::Store().FindUser(sender.userId);
    const TBitDocument &what = document ? *document : request.document;
    TBitDocument push;
    push.Assign(what);
    push.SetName(QStringLiteral("Server:") + QString(what.Name()).remove(u'.'));
    Int32(push.Root(), QStringLiteral("sender_userid"), sender.userId);
    String(push.Root(), QStringLiteral("sender_nickname"), user ? user->Text("nickname") : "");
    String(push.Root(), QStringLiteral("sender_actualname"), user ? user->Text("actualname") : "");
    if (const auto connection = request.server.FindConnection(target->connectionId))
        connection->SendDocument(push);
}

// The endpoint the sender relays from, as a setup document names it; only an endpoint on the
// very address the sender is signed in from counts, so that nobody aims the relay at
// somebody else's endpoint.
void noteEndpoint(const QString &kind, ServerRequest &request, const Parties &parties,
                  const char16_t *ipNode, const char16_t *portNode)
{
    const QString ip = request.document.GetString(ipNode);
    const qint32 port = request.document.GetInt32(portNode);
    if (ip != request.connection->PeerAddress() || port <= 0 || port > 65535)
        return;
    if (const auto endpoint = TP2PSockAddr::FromText(ip, quint16(port)))
        PeerPairs::Instance().SetEndpoint(kind, parties.sender.userId, parties.peer, *endpoint);
}

} // namespace

bool PeerSessionRequests::Invited(qint32 asker, qint32 answerer)
{
    const auto found = FInvitations.find({asker, answerer});
    if (found == FInvitations.end())
        return false;
    const std::optional<Session> session = Sessions::Instance().OfConnection(found->second);
    if (session && session->userId == asker)
        return true;
    FInvitations.erase(found);
    return false;
}

void PeerSessionRequests::OnRequest(ServerRequest &request)
{
    // An invitation that reaches nobody is refused: the asker's window would ring for nothing.
    Refusable(request, [&] {
        const std::optional<Parties> parties = partiesOf(request);
        Require(parties.has_value(), ErrorBadField);
        Require(Sessions::Instance().OfUser(parties->peer).has_value(), ErrorPeerOffline);
        {
            std::lock_guard guard(FLock);
            FInvitations[{parties->sender.userId, parties->peer}] = parties->sender.connectionId;
        }
        pushToPeer(request, parties->sender, parties->peer);
        ReplyCode(request, 0);
    });
}

void PeerSessionRequests::OnAccept(ServerRequest &request)
{
    Refusable(request, [&] { Accept(request); });
}

void PeerSessionRequests::Accept(ServerRequest &request)
{
    const std::optional<Parties> parties = partiesOf(request);
    Require(parties.has_value(), ErrorBadField);
    {
        std::lock_guard guard(FLock);
        // An answer to an invitation that is gone reaches nobody.
        Require(Invited(parties->peer, parties->sender.userId), ErrorNoInvitation);
        const std::uint64_t askerConnection =
            FInvitations[{parties->peer, parties->sender.userId}];
        FInvitations.erase({parties->peer, parties->sender.userId});
        if (request.document.GetBool(u"accept"))
            PeerPairs::Instance().Open(
                FKind, PeerEnd{parties->peer, askerConnection, {}},
                PeerEnd{parties->sender.userId, parties->sender.connectionId, {}});
    }
    pushToPeer(request, parties->sender, parties->peer);
    ReplyCode(request, 0);
}

void PeerSessionRequests::OnCancel(ServerRequest &request)
{
    const std::optional<Parties> parties = partiesOf(request);
    if (!parties)
        return;
    const qint32 me = parties->sender.userId;
    {
        std::lock_guard guard(FLock);
        FInvitations.erase({me, parties->peer});
        FInvitations.erase({parties->peer, me});
        PeerPairs::Instance().Close(FKind, me, parties->peer);
    }
    // A session may run without this server knowing it (it was set up before the server
    // restarted and runs on a direct path): its end still reaches the peer at once, as an
    // invitation would, whenever the peer is signed in. The push names nothing but who ends
    // it, and why when it ended since its invitation or answer did not get through; a peer
    // without a session with the sender ignores it.
    TBitDocument cancel;
    cancel.SetName(QString(request.document.Name()));
    Int32(cancel.Root(), QStringLiteral("userid"), parties->peer);
    if (request.document.FindNode(u"notreached"))
        Bool32(cancel.Root(), QStringLiteral("notreached"),
               request.document.GetInt32(u"notreached") != 0);
    pushToPeer(request, parties->sender, parties->peer, &cancel);
}

void PeerSessionRequests::OnStep(ServerRequest &request, Side side)
{
    const std::optional<Parties> parties = partiesOf(request);
    if (!parties)
        return;
    const qint32 me = parties->sender.userId;
    PeerPairs &pairs = PeerPairs::Instance();
    const bool allowed = side == Side::Asker      ? pairs.IsOpenFrom(FKind, me, parties->peer)
                         : side == Side::Answerer ? pairs.IsOpenFrom(FKind, parties->peer, me)
                                                  : pairs.IsOpen(FKind, me, parties->peer);
    if (!allowed)
        return;
    const QString name = request.document.Name();
    if (name == FKind + QLatin1String(".P2PRequest"))
        noteEndpoint(FKind, request, *parties, u"remotenetip", u"remotenetport");
    else if (name == FKind + QLatin1String(".P2PResponse"))
        noteEndpoint(FKind, request, *parties, u"remoteip", u"remoteport");
    pushToPeer(request, parties->sender, parties->peer);
}

} // namespace tolvaserver
