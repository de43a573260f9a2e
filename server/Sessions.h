// Who is signed in where: the signed-in user of each main connection, with the status and
// client kind the others see. Every handler takes the sender's identity from here, never
// from a field of the request. Lives only in memory: after a restart everyone is offline.
#pragma once

#include "Server.h"

#include "core/Types.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace tolvaserver {

// Errors of the server's own making, beside those of Server.h.
constexpr qint32 ErrorNotSignedIn = -3; // a request other than the sign-in before it
constexpr qint32 ErrorNoSuchUser = -4;

struct Session {
    std::uint64_t connectionId = 0;
    qint32 userId = 0;
    TLoginStatus status = lsOnline;
    quint8 clientType = 1;
    bool active = false; // "Users.ActiveLogined" has come
    // What the client said of the sign-in that made the session: a value its running
    // program chose once, and the number of that program's attempt. Empty and 0 for a client
    // that does not say.
    QString clientRun;
    qint32 loginAttempt = 0;
};

class Sessions {
public:
    static Sessions &Instance();

    std::optional<Session> OfConnection(std::uint64_t connectionId) const;
    // The user's first session still signed in.
    std::optional<Session> OfUser(qint32 userId) const;
    // Every session of the user, oldest first (one unless the server takes several).
    std::vector<Session> AllOfUser(qint32 userId) const;
    std::vector<Session> All() const;
    // The status others see: lsOffline when the user is not signed in.
    TLoginStatus StatusOf(qint32 userId) const;
    quint8 ClientTypeOf(qint32 userId) const;

    // Binding replaces the connection's earlier session. One account has one session unless
    // the server takes several (the sign-in decides).
    void Bind(const Session &session);
    std::optional<Session> Unbind(std::uint64_t connectionId);
    void SetStatus(qint32 userId, TLoginStatus status);
    void SetActive(std::uint64_t connectionId);

    // The record of request names per connection, kept only when switched on (test hooks).
    void SetRecording(bool on);
    void Record(std::uint64_t connectionId, const QString &name);
    // Every name sent on the connections that have signed in as the user, oldest first.
    QStringList RequestsOfUser(qint32 userId) const;
    QStringList RequestsOfConnection(std::uint64_t connectionId) const;
    // The next ACount requests of that name, from anybody, are refused before their handler
    // (test hooks); TakeFailure says whether this one is, and counts it.
    void FailNext(const QString &name, int count);
    bool TakeFailure(const QString &name);

private:
    struct RequestRecord {
        qint32 userId = 0;
        QStringList names;
    };

    void forgetConnection(qint32 userId, std::uint64_t connectionId);

    mutable std::mutex FLock;
    std::map<std::uint64_t, Session> FByConnection;
    std::map<qint32, std::vector<std::uint64_t>> FByUser;
    bool FRecording = false;
    std::map<std::uint64_t, RequestRecord> FRecords;
    std::map<QString, int> FFailures;
};

// The sender of a request, when its connection is signed in.
std::optional<Session> SenderOf(const ServerRequest &request);

// Sends the document to every signed-in connection except those of the user it is about.
// The organisation is one directory that every user holds whole, so every signed-in user
// holds every other one.
void PushToOthers(Server &server, qint32 aboutUserId, const TBitDocument &document);

// Sub-command connections carry no session: a request over one that names a user is
// taken only when that user is signed in on a main connection from the same peer address.
bool SignedInFromSamePeer(const ServerRequest &request, qint32 userId);

// "Server:MobileLogin" or "Server:MobileLogout": another session of the account, of the
// kind given, signed in or out.
void FillDeviceNote(TBitDocument &push, bool login, quint8 clientType);

// Ends the connection's session: the user is offline for the others from now on.
void EndSession(Server &server, std::uint64_t connectionId);

// Installs the gate and the end-of-connection hook into the server.
void InstallSessionHooks(bool recordRequests);

} // namespace tolvaserver
