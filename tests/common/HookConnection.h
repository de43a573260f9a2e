// A bare connection to a test server for its "Test.*" requests (they need no sign-in): what
// the server recorded, files it keeps for users, the version text it serves. The server keeps
// it open for as long as the test holds it, past the time it allows a bare connection.
#pragma once

#include "TestServer.h"

#include "core/BitDocument.h"
#include "core/TCPClient.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TGlobalClient;

class HookConnection {
public:
    explicit HookConnection(std::uint16_t port);
    ~HookConnection();

    bool Connected() const { return FConnected; }
    // Sends the request and waits (serving the UI thread) for its "[ACK]".
    std::unique_ptr<TBitDocument> Request(const QString &name,
                                          const std::function<void(TBitNode *root)> &fill = {});
    // Records the requests of these names ("A|B") from now on, on every connection.
    bool RecordRequests(const QString &names);
    // The requests recorded since the last call, in arrival order.
    std::vector<std::unique_ptr<TBitDocument>> Recorded();
    // Stores a face (kind 0) or photo (kind 1) for the user, makes it the user's and, with
    // push, pushes the change to the others.
    bool SetUserFile(qint32 userId, int kind, const QString &fileName, const QByteArray &data,
                     bool push = true);
    bool SetUpdateVersion(const QString &version);
    // The server refuses the next count requests of this name, from any connection, with -2.
    bool FailRequests(const QString &name, int count = 1);

private:
    TTCPClient FClient;
    ClientProbe FProbe;
    bool FConnected = false;
};

// For a session whose sign-in a test takes locally while its main connection is up: the
// server keeps that connection as a test's hook connection, however long the test takes.
bool KeepAsHookConnection(TGlobalClient &client);
