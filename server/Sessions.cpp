#include "Sessions.h"

#include "core/Nodes.h"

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
    if (found == FByUser.end() || found->second.empty())
        return std::nullopt;
    return FByConnection.at(found->second.front());
}

std::vector<Session> Sessions::AllOfUser(qint32 userId) const
{
    std::lock_guard lock(FLock);
    std::vector<Session> all;
    if (const auto found = FByUser.find(userId); found != FByUser.end()) {
        for (const std::uint64_t connectionId : found->second)
            all.push_back(FByConnection.at(connectionId));
    }
    return all;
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
    if (const auto earlier = FByConnection.find(session.connectionId);
        earlier != FByConnection.end())
        forgetConnection(earlier->second.userId, session.connectionId);
    FByConnection[session.connectionId] = session;
    FByUser[session.userId].push_back(session.connectionId);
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
    forgetConnection(session.userId, connectionId);
    return session;
}

void Sessions::SetStatus(qint32 userId, TLoginStatus status)
{
    std::lock_guard lock(FLock);
    const auto found = FByUser.find(userId);
    if (found == FByUser.end())
        return;
    for (const std::uint64_t connectionId : found->second)
        FByConnection[connectionId].status = status;
}

void Sessions::forgetConnection(qint32 userId, std::uint64_t connectionId)
{
    const auto found = FByUser.find(userId);
    if (found == FByUser.end())
        return;
    std::erase(found->second, connectionId);
    if (found->second.empty())
        FByUser.erase(found);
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

void Sessions::FailNext(const QString &name, int count)
{
    std::lock_guard lock(FLock);
    if (count > 0)
        FFailures[name] = count;
    else
        FFailures.erase(name);
}

bool Sessions::TakeFailure(const QString &name)
{
    std::lock_guard lock(FLock);
    const auto found = FFailures.find(name);
    if (found == FFailures.end())
        return false;
    if (--found->second <= 0)
        FFailures.erase(found);
    return true;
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

void FillDeviceNote(TBitDocument &push, bool login, quint8 clientType)
{
    push.SetName(login ? QStringLiteral("Server:MobileLogin")
                       : QStringLiteral("Server:MobileLogout"));
    Nodes::UInt8(push.Root(), QStringLiteral("ClientType"), clientType);
}

void EndSession(Server &server, std::uint64_t connectionId)
{
    const std::optional<Session> ended = Sessions::Instance().Unbind(connectionId);
    if (!ended)
        return;
    const std::vector<Session> remaining = Sessions::Instance().AllOfUser(ended->userId);
    if (remaining.empty()) {
        pushLogout(server, ended->userId);
        return;
    }
    // The account stays signed in elsewhere: only its other sessions hear of the device.
    TBitDocument push;
    FillDeviceNote(push, false, ended->clientType);
    for (const Session &session : remaining)
        server.Push(session.connectionId, push);
}

void InstallSessionHooks(bool recordRequests)
{
    Sessions::Instance().SetRecording(recordRequests);
    SessionHooks hooks;
    hooks.admit = [](ServerConnection &connection, const QString &name, bool) -> qint32 {
        Sessions::Instance().Record(connection.Id(), name);
        if (Sessions::Instance().TakeFailure(name))
            return ErrorRequestFailed;
        if (name == QLatin1String("Users.Login"))
            return 0;
        return Sessions::Instance().OfConnection(connection.Id()) ? 0 : ErrorNotSignedIn;
    };
    hooks.failing = [](const QString &name) { return Sessions::Instance().TakeFailure(name); };
    hooks.signedIn = [](std::uint64_t connectionId) {
        return Sessions::Instance().OfConnection(connectionId).has_value();
    };
    hooks.userOf = [](std::uint64_t connectionId) {
        const std::optional<Session> session = Sessions::Instance().OfConnection(connectionId);
        return session ? session->userId : 0;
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
