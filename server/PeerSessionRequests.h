// The requests of a peer session kind between two users (calls, remote desktop): the
// invitation goes to a signed-in user, the answer and every later step pass only between the
// two users of that session, each pushed to the other as "Server:" followed by the kind and
// the command, with the sender's id and names added. An accepted invitation opens a live
// peer pair, whose endpoints the two setup documents name, so that the relay carries the
// session's datagrams between those two endpoints only.
#pragma once

#include "Server.h"

#include <QString>

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

namespace tolvaserver {

struct Session;

class PeerSessionRequests {
public:
    // Which side of the session may send a step.
    enum class Side { Either, Asker, Answerer };

    explicit PeerSessionRequests(QString kind) : FKind(std::move(kind)) {}

    void OnRequest(ServerRequest &request);
    void OnAccept(ServerRequest &request);
    void OnCancel(ServerRequest &request);
    // A step of an accepted session, from the side given; "<kind>.P2PRequest" and
    // "<kind>.P2PResponse" also name the sender's endpoint.
    void OnStep(ServerRequest &request, Side side = Side::Either);

private:
    void Accept(ServerRequest &request);
    // Whether the asker's invitation to the answerer waits for its answer (its connection
    // still signed in as the asker). With the lock held.
    bool Invited(qint32 asker, qint32 answerer);

    const QString FKind;
    std::mutex FLock;
    // Invitations not yet answered, by (asker, answerer), with the asker's connection.
    std::map<std::pair<qint32, qint32>, std::uint64_t> FInvitations;
};

} // namespace tolvaserver
