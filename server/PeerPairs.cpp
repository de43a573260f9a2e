#include "PeerPairs.h"

#include "Sessions.h"

#include <algorithm>

namespace tolvaserver {

namespace {

bool stillSignedIn(const PeerEnd &end)
{
    const std::optional<Session> session = Sessions::Instance().OfConnection(end.connectionId);
    return session && session->userId == end.userId;
}

} // namespace

PeerPairs &PeerPairs::Instance()
{
    static PeerPairs pairs;
    return pairs;
}

QString PeerPairs::KindOfMessage(quint16 msgId)
{
    // Audio data and report, video fragment and acknowledgement.
    if (msgId >= 1003 && msgId <= 1006)
        return QStringLiteral("AVChat");
    // Remote-desktop input.
    if (msgId == 1007)
        return QStringLiteral("RemoteDesktop");
    return QString();
}

void PeerPairs::Prune()
{
    std::erase_if(
        FPairs, [](const Pair &pair) { return !stillSignedIn(pair.a) || !stillSignedIn(pair.b); });
}

PeerPairs::Pair *PeerPairs::Find(const QString &kind, qint32 userA, qint32 userB)
{
    for (Pair &pair : FPairs) {
        if (pair.kind == kind
            && ((pair.a.userId == userA && pair.b.userId == userB)
                || (pair.a.userId == userB && pair.b.userId == userA)))
            return &pair;
    }
    return nullptr;
}

void PeerPairs::Open(const QString &kind, const PeerEnd &a, const PeerEnd &b)
{
    std::lock_guard guard(FLock);
    Prune();
    if (Pair *pair = Find(kind, a.userId, b.userId))
        *pair = Pair{kind, a, b};
    else
        FPairs.push_back(Pair{kind, a, b});
}

void PeerPairs::Close(const QString &kind, qint32 userA, qint32 userB)
{
    std::lock_guard guard(FLock);
    std::erase_if(FPairs, [&](const Pair &pair) {
        return pair.kind == kind
               && ((pair.a.userId == userA && pair.b.userId == userB)
                   || (pair.a.userId == userB && pair.b.userId == userA));
    });
}

bool PeerPairs::IsOpen(const QString &kind, qint32 userA, qint32 userB)
{
    std::lock_guard guard(FLock);
    Prune();
    return Find(kind, userA, userB) != nullptr;
}

bool PeerPairs::SetEndpoint(const QString &kind, qint32 user, qint32 peer,
                            const TP2PSockAddr &endpoint)
{
    std::lock_guard guard(FLock);
    Prune();
    Pair *pair = Find(kind, user, peer);
    if (!pair)
        return false;
    (pair->a.userId == user ? pair->a : pair->b).endpoint = endpoint;
    return true;
}

bool PeerPairs::IsOpenFrom(const QString &kind, qint32 asker, qint32 answerer)
{
    std::lock_guard guard(FLock);
    Prune();
    const Pair *pair = Find(kind, asker, answerer);
    return pair && pair->a.userId == asker;
}

bool PeerPairs::Joins(const QString &kind, const TP2PSockAddr &from, const TP2PSockAddr &to) const
{
    return std::any_of(FPairs.begin(), FPairs.end(), [&](const Pair &pair) {
        return (kind.isEmpty() || pair.kind == kind) && pair.a.endpoint && pair.b.endpoint
               && ((*pair.a.endpoint == from && *pair.b.endpoint == to)
                   || (*pair.a.endpoint == to && *pair.b.endpoint == from));
    });
}

bool PeerPairs::Bound(const TP2PSockAddr &endpoint) const
{
    return std::any_of(FPairs.begin(), FPairs.end(), [&](const Pair &pair) {
        return pair.a.endpoint == endpoint || pair.b.endpoint == endpoint;
    });
}

bool PeerPairs::Allows(const QString &kind, const TP2PSockAddr &from, const TP2PSockAddr &to)
{
    std::lock_guard guard(FLock);
    Prune();
    return Joins(kind, from, to);
}

bool PeerPairs::MayCarry(quint16 msgId, const TP2PSockAddr &from, const TP2PSockAddr &to)
{
    const QString kind = KindOfMessage(msgId);
    if (!kind.isEmpty())
        return Allows(kind, from, to);
    if (msgId != P2P_MSG_DATA && msgId != P2P_MSG_DATA_ACK)
        return true;
    std::lock_guard guard(FLock);
    Prune();
    return (!Bound(from) && !Bound(to)) || Joins(QString(), from, to);
}

} // namespace tolvaserver
