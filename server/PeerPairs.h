// The live peer sessions between two users that the relay carries datagrams for. A session
// kind (calls today) opens a pair when both users have agreed to it, notes the endpoint each
// user relays from as the setup documents pass, and closes it when the session ends; a pair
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

    // Opens (or reopens, with the endpoints given) the pair of the two users for that kind.
    void Open(const QString &kind, const PeerEnd &a, const PeerEnd &b);
    void Close(const QString &kind, qint32 userA, qint32 userB);
    // Whether a live pair of that kind joins the two users.
    bool IsOpen(const QString &kind, qint32 userA, qint32 userB);
    // Notes the endpoint the user relays from in its pair with the peer; false without one.
    bool SetEndpoint(const QString &kind, qint32 user, qint32 peer, const TP2PSockAddr &endpoint);
    // Whether a live pair of that kind has exactly these two endpoints.
    bool Allows(const QString &kind, const TP2PSockAddr &from, const TP2PSockAddr &to);

    // The session kind that owns a datagram of that id; empty for kinds no session has
    // claimed (the relay then keeps its general rule).
    static QString KindOfMessage(quint16 msgId);

private:
    struct Pair {
        QString kind;
        PeerEnd a, b;
    };
    // With the lock held: drops the pairs whose users have left their connections.
    void Prune();
    Pair *Find(const QString &kind, qint32 userA, qint32 userB);

    std::mutex FLock;
    std::vector<Pair> FPairs;
};

} // namespace tolvaserver
