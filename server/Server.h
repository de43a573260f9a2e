// The stand-in server's core: the listener, one reader and one writer thread per client
// connection, heartbeats, and the dispatch of request documents to registered handlers.
#pragma once

#include "Options.h"

#include "core/BitDocument.h"
#include "platform/TcpSocket.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class P2PService;
class Server;
class ServerConnection;

// Error codes of the server's own making.
constexpr qint32 ErrorUnknownRequest = -1;
constexpr qint32 ErrorRequestFailed = -2;

// One request being handled.
struct ServerRequest {
    Server &server;
    std::shared_ptr<ServerConnection> connection;
    TBitDocument &document;
    std::uint32_t sid;  // the frame's sequence number
    bool compressed;    // whether it came in the compressed wrapper

    // Sends a document back on the request's connection.
    void Reply(const TBitDocument &reply, bool compressReply = false) const;
};

using RequestHandler = std::function<void(ServerRequest &request)>;

enum class HandlerScope { Always, TestHooks };

// Registers a handler for the documents of one name while static objects are built:
//     static const HandlerRegistration registration("Users.Login", OnUsersLogin);
class HandlerRegistration {
public:
    HandlerRegistration(const char *name, RequestHandler handler,
                        HandlerScope scope = HandlerScope::Always);
};

// The handler of a name, or nullptr; test-only handlers only when test hooks are on.
const RequestHandler *FindRequestHandler(const QString &name, bool testHooks);

// Starts a reply: names it after the request with "[ACK]" and adds "errorcode" first.
void InitReply(TBitDocument &reply, const QString &requestName, qint32 errorCode);

// Writes one line to standard error (lines of different threads never mix).
void ServerLog(const QString &line);

// The session layer's view of main connections, set once before Start. `admit` sees every
// request before its handler, handled or not (`handled`: a handler other than a test hook
// will run), and returns 0 or the error code that refuses a handled request in its place.
// `ended` learns of every main connection that has closed. Both run under the handler lock.
struct SessionHooks {
    std::function<qint32(ServerConnection &connection, const QString &name, bool handled)>
        admit;
    std::function<void(Server &server, std::uint64_t connectionId)> ended;
};
void SetSessionHooks(SessionHooks hooks);

enum class CloseMode {
    Abort,    // stop at once; what is queued is dropped
    Graceful, // send what is queued, then end the stream
    Reset,    // end with a reset
};

// The main port carries the session and its pushes; the sub-command port carries one
// exchange after another for bulk transfers, without heartbeats, and compresses a reply as
// one bare zlib stream rather than in the wrapper document.
enum class ConnectionKind { Main, SubCmd };

class ServerConnection : public std::enable_shared_from_this<ServerConnection> {
public:
    ServerConnection(Server &server, std::uint64_t id, TcpSocket socket,
                     ConnectionKind kind = ConnectionKind::Main);
    ConnectionKind Kind() const { return FKind; }
    ~ServerConnection();

    std::uint64_t Id() const { return FId; }
    const QString &Peer() const { return FPeer; }

    // Queue for the writer; false when the connection is closing.
    bool SendDocument(const TBitDocument &document, bool compressed = false);
    bool SendFrame(std::uint8_t flag, const QByteArray &payload, std::uint32_t reserved1 = 0);
    bool SendRaw(const QByteArray &bytes);
    // Ends the connection once the current request is handled.
    void CloseAfterRequest(CloseMode mode);
    // Ends the connection from outside its own requests: nothing more is queued, what is
    // queued is sent, then the server ends its side of the stream.
    void CloseWhenSent(const QString &reason);

    // What tests ask about: heartbeats received and when (steady clock, milliseconds).
    int HeartbeatCount() const;
    std::vector<qint64> HeartbeatTimes() const;

private:
    friend class Server;

    void Start();
    void ReadFrames();
    void WriteFrames();
    // Reads one frame; false (with the reason noted) when the connection must end.
    bool ReadFrame(QByteArray &header, QByteArray &payload);
    void HandleDataFrame(std::uint32_t sid, std::uint32_t mark, const QByteArray &payload);
    void NoteCloseReason(const QString &reason);
    void Finish();
    void Join();

    Server &FServer;
    const std::uint64_t FId;
    const ConnectionKind FKind;
    TcpSocket FSocket;
    QString FPeer;
    std::thread FReader;
    std::thread FWriter;

    std::mutex FQueueLock;
    std::condition_variable FQueueChanged;
    std::deque<QByteArray> FQueue;
    qint64 FQueuedBytes = 0;
    bool FClosing = false;
    CloseMode FCloseMode = CloseMode::Abort;
    bool FCloseRequested = false;
    QString FCloseReason;
    std::uint32_t FSID = 0;

    mutable std::mutex FStatsLock;
    int FHeartbeatCount = 0;
    std::deque<qint64> FHeartbeatTimes;
};

class Server {
public:
    explicit Server(ServerOptions options);
    ~Server();

    // Binds the main, sub-command and peer-to-peer ports; false with the reason when it
    // cannot.
    bool Listen(QString *error);
    // "ADDRESS:PORT" of the main port, the port as bound.
    QString MainAddressText() const;
    QString SubCmdAddressText() const;
    int SubCmdPort() const;
    QString P2PAddressText() const;
    void Start();
    // Closes the listener and every connection and waits for their threads.
    void Stop();

    const ServerOptions &Options() const { return FOptions; }
    // Sends a document to one connection; false when there is no such connection.
    bool Push(std::uint64_t connectionId, const TBitDocument &document,
              bool compressed = false);
    std::shared_ptr<ServerConnection> FindConnection(std::uint64_t id) const;
    // Runs work from outside the connections (the HTTP service) the way request handlers
    // run: one at a time with them, so it may share their state.
    void RunExclusive(const std::function<void()> &work);

private:
    friend class ServerConnection;

    void AcceptConnections();
    void SendHeartbeats();
    void Dispatch(const std::shared_ptr<ServerConnection> &connection, TBitDocument &document,
                  std::uint32_t sid, bool compressed);
    void ConnectionEnded(std::uint64_t id);
    void ReapEnded();

    ServerOptions FOptions;
    TcpSocket FListener;
    QString FMainAddress;
    TcpSocket FSubCmdListener;
    QString FSubCmdAddress;
    std::unique_ptr<P2PService> FP2PService;
    int FWakePipe[2] = {-1, -1};
    std::thread FAcceptThread;
    std::thread FHeartbeatThread;
    std::atomic<bool> FStopping{false};
    std::mutex FStopLock;
    std::condition_variable FStopChanged;

    mutable std::mutex FConnectionsLock;
    std::condition_variable FConnectionsChanged;
    std::map<std::uint64_t, std::shared_ptr<ServerConnection>> FConnections;
    std::vector<std::shared_ptr<ServerConnection>> FEnded;
    std::uint64_t FNextId = 1;

    // Handlers run one at a time across the server.
    std::mutex FHandlerLock;
};
