// The live peer sessions between two users that the relay carries datagrams for. A session
// kind (calls, remote desktop) opens a pair when both users have agreed to it, notes the endpoint
// each user relays from as the setup documents pass, and closes it when the session ends; a pair
// also lapses when either user's connection ends. The peer-to-peer service asks, for each
// datagram of a kind that belongs to peer sessions, whether a live pair joins its two ends.
#pragma once

#include "core/P2PDatagram.h"

#include <QString>

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace tolvaserver {

// One user's side of a pair: who, on which main connection, and (once known) the endpoint
// its datagrams come from.
struct PeerEnd {
    qint32 userId = 0;
    std::uint64_t connectionId = 0;
    std::optional<TP2PSockAddr> endpoint;
};

class PeerPairs {
public:
    static PeerPairs &Instance();

    // Opens (or reopens, with the endpoints given) the pair of the two users for that kind;
    // a is the user who asked for the session.
    void Open(const QString &kind, const PeerEnd &a, const PeerEnd &b);
    void Close(const QString &kind, qint32 userA, qint32 userB);
    // Whether a live pair of that kind joins the two users.
    bool IsOpen(const QString &kind, qint32 userA, qint32 userB);
    // Whether a live pair of that kind joins the two users, asked for by the first.
    bool IsOpenFrom(const QString &kind, qint32 asker, qint32 answerer);
    // Notes the endpoint the user relays from in its pair with the peer; false without one.
    bool SetEndpoint(const QString &kind, qint32 user, qint32 peer, const TP2PSockAddr &endpoint);
    // Whether a live pair of that kind has exactly these two endpoints.
    bool Allows(const QString &kind, const TP2PSockAddr &from, const TP2PSockAddr &to);

    // Whether the relay may carry a datagram of that id between the two endpoints, as far as
    // peer sessions go: a kind a session owns only between the two endpoints of a live pair of
    // that kind; the reliable channel's pieces and acknowledgements, which file transfer
    // (without pairs) and remote desktop share, never from or to an endpoint of a live pair
    // other than between that pair's two endpoints; every other kind keeps the general rule.
    bool MayCarry(quint16 msgId, const TP2PSockAddr &from, const TP2PSockAddr &to);

    // The session kind that owns a datagram of that id; empty for kinds no session has
    // claimed.
    static QString KindOfMessage(quint16 msgId);

private:
    struct Pair {
        QString kind;
        PeerEnd a, b;
    };
    // With the lock held: drops the pairs whose users have left their connections.
    void Prune();
    Pair *Find(const QString &kind, qint32 userA, qint32 userB);
    // With the lock held: whether a live pair (of that kind, or of any kind when empty) has
    // exactly these two endpoints, and whether any live pair has that endpoint.
    bool Joins(const QString &kind, const TP2PSockAddr &from, const TP2PSockAddr &to) const;
    bool Bound(const TP2PSockAddr &endpoint) const;

    std::mutex FLock;
    std::vector<Pair> FPairs;
};

} // namespace tolvaserver
