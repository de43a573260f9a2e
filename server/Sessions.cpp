#include "Sessions.h"

namespace tolvaserver {

namespace {

// A connection that never stops sending must not grow the test record without end.
constexpr int MaxRecordedPerConnection = 10000;

void pushLogout(Server &server, qint32 userId)
{
    TBitDocument push;
    push.SetName(QStringLiteral("Server:OtherUserLogout"));
    TBitDocument::CreateNode<TBitNode_Int32>(push.Root(), QStringLiteral("userid"))
        ->SetValue(userId);
    PushToOthers(server, userId, push);
}

} // namespace

Sessions &Sessions::Instance()
{
    static Sessions sessions;
    return sessions;
}

std::optional<Session> Sessions::OfConnection(std::uint64_t connectionId) const
{
    std::lock_guard lock(FLock);
    const auto found = FByConnection.find(connectionId);
    if (found == FByConnection.end())
        return std::nullopt;
    return found->second;
}

std::optional<Session> Sessions::OfUser(qint32 userId) const
{
    std::lock_guard lock(FLock);
    const auto found = FByUser.find(userId);
    if (found == FByUser.end())
        return std::nullopt;
    return FByConnection.at(found->second);
}

std::vector<Session> Sessions::All() const
{
    std::lock_guard lock(FLock);
    std::vector<Session> all;
    all.reserve(FByConnection.size());
    for (const auto &[id, session] : FByConnection)
        all.push_back(session);
    return all;
}

TLoginStatus Sessions::StatusOf(qint32 userId) const
{
    const std::optional<Session> session = OfUser(userId);
    return session ? session->status : lsOffline;
}

quint8 Sessions::ClientTypeOf(qint32 userId) const
{
    const std::optional<Session> session = OfUser(userId);
    return session ? session->clientType : 1;
}

void Sessions::Bind(const Session &session)
{
    std::lock_guard lock(FLock);
    const auto earlier = FByConnection.find(session.connectionId);
    if (earlier != FByConnection.end())
        FByUser.erase(earlier->second.userId);
    FByConnection[session.connectionId] = session;
    FByUser[session.userId] = session.connectionId;
    if (FRecording)
        FRecords[session.connectionId].userId = session.userId;
}

std::optional<Session> Sessions::Unbind(std::uint64_t connectionId)
{
    std::lock_guard lock(FLock);
    const auto found = FByConnection.find(connectionId);
    if (found == FByConnection.end())
        return std::nullopt;
    const Session session = found->second;
    FByConnection.erase(found);
    const auto byUser = FByUser.find(session.userId);
    if (byUser != FByUser.end() && byUser->second == connectionId)
        FByUser.erase(byUser);
    return session;
}

void Sessions::SetStatus(qint32 userId, TLoginStatus status)
{
    std::lock_guard lock(FLock);
    const auto found = FByUser.find(userId);
    if (found != FByUser.end())
        FByConnection[found->second].status = status;
}

void Sessions::SetActive(std::uint64_t connectionId)
{
    std::lock_guard lock(FLock);
    const auto found = FByConnection.find(connectionId);
    if (found != FByConnection.end())
        found->second.active = true;
}

void Sessions::SetRecording(bool on)
{
    std::lock_guard lock(FLock);
    FRecording = on;
}

void Sessions::Record(std::uint64_t connectionId, const QString &name)
{
    std::lock_guard lock(FLock);
    // The tests' own requests would only clutter what they look at.
    if (!FRecording || name.startsWith(QLatin1String("Test.")))
        return;
    RequestRecord &record = FRecords[connectionId];
    if (record.names.size() < MaxRecordedPerConnection)
        record.names.append(name);
}

QStringList Sessions::RequestsOfUser(qint32 userId) const
{
    std::lock_guard lock(FLock);
    QStringList names;
    for (const auto &[id, record] : FRecords) {
        if (record.userId == userId)
            names += record.names;
    }
    return names;
}

QStringList Sessions::RequestsOfConnection(std::uint64_t connectionId) const
{
    std::lock_guard lock(FLock);
    const auto found = FRecords.find(connectionId);
    return found == FRecords.end() ? QStringList() : found->second.names;
}

std::optional<Session> SenderOf(const ServerRequest &request)
{
    return Sessions::Instance().OfConnection(request.connection->Id());
}

void PushToOthers(Server &server, qint32 aboutUserId, const TBitDocument &document)
{
    for (const Session &session : Sessions::Instance().All()) {
        if (session.userId != aboutUserId)
            server.Push(session.connectionId, document);
    }
}

void EndSession(Server &server, std::uint64_t connectionId)
{
    const std::optional<Session> ended = Sessions::Instance().Unbind(connectionId);
    if (ended)
        pushLogout(server, ended->userId);
}

void InstallSessionHooks(bool recordRequests)
{
    Sessions::Instance().SetRecording(recordRequests);
    SessionHooks hooks;
    hooks.admit = [](ServerConnection &connection, const QString &name, bool) -> qint32 {
        Sessions::Instance().Record(connection.Id(), name);
        if (name == QLatin1String("Users.Login"))
            return 0;
        return Sessions::Instance().OfConnection(connection.Id()) ? 0 : ErrorNotSignedIn;
    };
    hooks.signedIn = [](std::uint64_t connectionId) {
        return Sessions::Instance().OfConnection(connectionId).has_value();
    };
    hooks.ended = [](Server &server, std::uint64_t connectionId) {
        EndSession(server, connectionId);
    };
    SetSessionHooks(std::move(hooks));
}

// The stand-in's rule for tying the two kinds of connection together.
bool SignedInFromSamePeer(const ServerRequest &request, qint32 userId)
{
    // A main connection has its own session, which alone says who it acts for.
    if (request.connection->Kind() == ConnectionKind::Main) {
        const std::optional<Session> sender = SenderOf(request);
        return sender && sender->userId == userId;
    }
    const std::optional<Session> session = Sessions::Instance().OfUser(userId);
    if (!session)
        return false;
    const std::shared_ptr<ServerConnection> main =
        request.server.FindConnection(session->connectionId);
    const auto addressOf = [](const QString &peer) { return peer.left(peer.lastIndexOf(u':')); };
    return main && addressOf(main->Peer()) == addressOf(request.connection->Peer());
}

} // namespace tolvaserver
