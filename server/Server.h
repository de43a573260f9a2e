// The stand-in server's core: one event loop (Asio) owns every socket, a small pool of
// threads runs the requests, and limits keep misbehaving clients from taking the server's
// memory, threads, descriptors or time from the others.
#pragma once

#include "Options.h"

#include "core/BitDocument.h"
#include "core/TCPFrame.h"

#include <QByteArray>
#include <QString>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tolvaserver {

class HandlerPool;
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
    std::uint32_t sid; // the frame's sequence number
    bool compressed;   // whether it came in the compressed wrapper
    // The handler lock the request holds; see Unlocked.
    std::unique_lock<std::mutex> *handlerLock = nullptr;

    // Sends a document back on the request's connection.
    void Reply(const TBitDocument &reply, bool compressReply = false) const;
    // This request gets no answer at all, not even the one the server gives a request whose
    // handler sent none (a test's message dropped as if lost on the way).
    void WithholdAnswer() const;
    // The handler sent its answer as a frame of its own (the sign-in reply, built and
    // compressed in pieces): the default answer must not follow it.
    void AnsweredByFrame() const;
    // Runs slow work that touches no shared state (a password hash) without the handler
    // lock, so the other connections' requests go on meanwhile. False when the connection
    // closed in the meantime: the handler then stops without touching the session.
    bool Unlocked(const std::function<void()> &work) const;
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
// The same for a request that names a message ("msgid"): the answer names it too, so that a
// client settles the message it answers, whatever order the answers come in.
void InitReply(TBitDocument &reply, const TBitDocument &request, qint32 errorCode);
// Repeats the request's "requestid" in a reply made outside its handler.
void CopyRequestId(const TBitDocument &request, TBitDocument &reply);

// Writes one line to standard error (lines of different threads never mix).
void ServerLog(const QString &line);

// Writes a line about a limit being hit, at most once a second for each kind of line, with
// the number of lines left out since: a flood must not flood the log as well.
void ServerLogLimited(const char *kind, const QString &line);

// The session layer's view of main connections, set once before Start. `admit` sees every
// request before its handler, handled or not (`handled`: a handler other than a test hook
// will run), and returns 0 or the error code that refuses a handled request in its place.
// `signedIn` tells whether the connection has a signed-in user after a request. `ended`
// learns of every main connection that has closed. All run under the handler lock.
struct SessionHooks {
    std::function<qint32(ServerConnection &connection, const QString &name, bool handled)> admit;
    std::function<bool(std::uint64_t connectionId)> signedIn;
    // The user a connection is signed in as, 0 for none.
    std::function<qint32(std::uint64_t connectionId)> userOf;
    std::function<void(Server &server, std::uint64_t connectionId)> ended;
    // Whether a transfer's request (sub-command port) is to fail as the tests asked.
    std::function<bool(const QString &name)> failing;
};
void SetSessionHooks(SessionHooks hooks);

enum class CloseMode {
    Abort,    // stop at once; what is queued is dropped
    Graceful, // send what is queued, then end the stream
    Reset,    // send what is queued, then end with a reset
};

// The main port carries the session and its pushes; the sub-command port carries one
// exchange after another for bulk transfers, without heartbeats, and compresses a reply as
// one bare zlib stream rather than in the wrapper document.
enum class ConnectionKind { Main, SubCmd };

class ServerConnection : public std::enable_shared_from_this<ServerConnection> {
public:
    ServerConnection(Server &server, std::uint64_t id, asio::ip::tcp::socket socket,
                     ConnectionKind kind);
    ~ServerConnection();

    ConnectionKind Kind() const { return FKind; }
    std::uint64_t Id() const { return FId; }
    // "a.b.c.d:port", and the address alone.
    const QString &Peer() const { return FPeer; }
    const QString &PeerAddress() const { return FPeerAddress; }
    bool SignedIn() const { return FSignedIn.load(); }
    bool IsClosing() const;

    // Queue for the event loop; false when the connection is closing. The answer to the
    // request being handled on this connection repeats that request's ids.
    bool SendDocument(const TBitDocument &document, bool compressed = false);
    bool SendEncoded(const TBitDocument &document, bool compressed);
    bool SendFrame(std::uint8_t flag, const QByteArray &payload, std::uint32_t reserved1 = 0);
    bool SendRaw(const QByteArray &bytes);
    // Ends the connection once the current request is handled.
    void CloseAfterRequest(CloseMode mode);
    // Ends the connection from outside its own requests: nothing more is queued, what is
    // queued is sent, then the server ends its side of the stream.
    void CloseWhenSent(const QString &reason);

    // Runs work once everything queued for this connection so far has gone to the socket,
    // on a pool thread and under the handler lock like a request; dropped when the
    // connection closes first. What is sent in bulk without the client asking for each
    // piece (a long backlog of messages) goes out a piece at a time this way, so that
    // neither the server's memory nor the connection's output limit has to hold all of it.
    void WhenSent(std::function<void()> work);
    // What waits in the connection's queue, in bytes.
    qint64 QueuedBytes() const { return FQueuedBytes.load(); }

    // A test's hook connection (only with --test-hooks): it is never closed for want of a
    // sign-in.
    void KeepWithoutSignIn() { FKeptWithoutSignIn = true; }

    // What tests ask about: heartbeats received and when (steady clock, milliseconds).
    int HeartbeatCount() const;
    std::vector<qint64> HeartbeatTimes() const;

private:
    friend class Server;
    friend struct ServerRequest;
    using Clock = std::chrono::steady_clock;

    // A data frame read whole, on its way to the pool.
    struct Frame {
        TTCPDATAHEADER header;
        QByteArray payload;
        qint64 reserved = 0; // what its payload holds of the frame budget
        bool trusted = false;
    };

    // All of these run on the event loop.
    void Start();
    void ReadHeader();
    // Reads the next frame's header unless a read is under way or the frames read wait.
    void ReadOn();
    void StartPayload();
    // With room for the payload reserved (when it needs any): allocates and reads it.
    void AllocatePayload(qint64 size);
    void ReadPayload();
    // Gives the room of the payload being read (and of the frame read ahead) back.
    void ReleaseFrame();
    void ReadFailed(const asio::error_code &error, std::size_t wanted, const char *part);
    void FrameArrived();
    void Handle(Frame frame);
    void RequestDone();
    // A request done while the pool goes on with the frame read after it: its replies leave
    // and reading goes on.
    void RequestContinued();
    void WriteNext();
    void Close(CloseMode mode, const QString &reason);
    void CloseSocket(bool reset = false);
    void Sweep(Clock::time_point now);
    void Drain();

    // On a pool thread: decodes the frame and has the server dispatch it, then goes on with
    // the frame read meanwhile when it may (TakeReadAhead).
    void HandleFrame(Frame &frame);
    // Dispatches one frame; the failure that ends the connection, or nothing.
    QString HandleOne(Frame &frame);
    bool TakeReadAhead(Frame &next);
    // Whether as many frames as may be read ahead wait for the pool.
    bool ReadAheadFull();
    bool Queue(QByteArray bytes, bool numbered);
    // Under the queue's lock: marks the connection closing (true the first time) and drops
    // what waits to be sent.
    bool MarkClosing(const QString &reason);
    qint64 DropQueue();
    // With the queue written (event loop): hands the work waiting for that to the pool.
    void RunWhenSent();
    // Drops what waits to be sent (from any thread); the event loop closes the connection.
    void Abort(const QString &reason);

    // The request being handled, whose answers ("...[ACK]") repeat its "requestid" and
    // "msgid", so that the client knows which of its requests an answer settles. Set by
    // Dispatch around the handler.
    struct Answering {
        QString ackName;
        std::optional<qint32> requestId;
        std::optional<QString> msgId;
        bool answered = false;
        bool keep = false;
        // The answer as it was sent, when kept.
        std::shared_ptr<TBitDocument> answer;
    };
    // keepAnswer: the answer is kept for EndAnswering.
    void BeginAnswering(const TBitDocument &request, bool keepAnswer);
    void MarkAnswered();
    // Ends it; true when the handler sent an answer, which AAnswer (when given) takes.
    bool EndAnswering(std::shared_ptr<TBitDocument> *AAnswer = nullptr);
    // Under FAnsweringLock: whether the document answers the request being handled.
    bool Answers(const TBitDocument &document) const;

    std::mutex FAnsweringLock;
    std::optional<Answering> FAnswering;

    Server &FServer;
    const std::uint64_t FId;
    const ConnectionKind FKind;
    asio::ip::tcp::socket FSocket;
    QString FPeer;
    QString FPeerAddress;
    const Clock::time_point FOpened = Clock::now();
    std::atomic<bool> FSignedIn{false};
    std::atomic<bool> FKeptWithoutSignIn{false};
    std::atomic<bool> FInRequest{false}; // a pool thread handles its request
    // What the payload being read holds of the server's frame budget.
    std::atomic<qint64> FReserved{0};
    // Whether its frames may be large: a main connection that has signed in, or a
    // sub-command connection from an address where a user has signed in.
    bool FTrusted = false;

    // Event loop only.
    char FHeader[18];     // TCPDATAHEADER_SIZE
    std::size_t FGot = 0; // of the header or the payload being read
    QByteArray FPayload;
    // A sub-command connection reads its next frames while the pool stores the one before
    // (a bulk upload's blocks are read from the network while the last one is written); the
    // frames read ahead wait here, a few at most, each holding its room in the frame budget.
    // The pool thread that finishes a request takes the next straight on when nobody else's
    // work waits, saving the way through the event loop and back between two blocks.
    std::mutex FReadAheadLock;
    std::deque<Frame> FReadAhead;
    std::optional<Clock::time_point> FFrameStarted;
    Clock::time_point FLastRequest = FOpened;
    std::optional<Clock::time_point> FWriteStarted;
    std::optional<Clock::time_point> FDrainStarted;
    bool FBusy = false;    // a request is with the pool
    bool FWriting = false; // an asynchronous write is under way
    bool FReading = false; // a read is under way
    bool FSocketClosed = false;
    QByteArray FWriteBuffer;
    std::vector<std::function<void()>> FWhenSent;

    mutable std::mutex FQueueLock;
    std::deque<QByteArray> FQueue;
    std::atomic<qint64> FQueuedBytes{0};
    bool FClosing = false;
    bool FDraining = false; // graceful: send what is queued, then end
    CloseMode FCloseMode = CloseMode::Abort;
    bool FCloseRequested = false; // by the current request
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
    // The bound port of the peer-to-peer service (0 without one).
    int P2PPort() const;
    // The HTTP service's bound port, which sign-in replies name; set before Start.
    void SetHttpPort(int port) { FHttpPort = port; }
    int HttpPort() const { return FHttpPort; }
    void Start();
    // Closes the listener and every connection and waits for their threads.
    void Stop();

    const ServerOptions &Options() const { return FOptions; }
    // Sends a document to one connection; false when there is no such connection.
    bool Push(std::uint64_t connectionId, const TBitDocument &document, bool compressed = false);
    std::shared_ptr<ServerConnection> FindConnection(std::uint64_t id) const;
    // Whether a main connection from this IPv4 address (network byte order) is signed in.
    bool HasSignedInAddress(std::uint32_t address) const;
    // Runs work from outside the connections (the HTTP service) the way request handlers
    // run: one at a time with them, so it may share their state.
    void RunExclusive(const std::function<void()> &work);

private:
    friend class ServerConnection;
    friend struct ServerRequest;
    using Clock = std::chrono::steady_clock;

    void Accept(asio::ip::tcp::acceptor &acceptor, ConnectionKind kind);
    void Admit(asio::ip::tcp::socket socket, ConnectionKind kind);
    bool MakeRoom();
    void SendHeartbeats();
    void Sweep();
    void Dispatch(const std::shared_ptr<ServerConnection> &connection, TBitDocument &document,
                  std::uint32_t sid, bool compressed);
    void ConnectionEnded(const std::shared_ptr<ServerConnection> &connection);
    void SetSignedIn(ServerConnection &connection, bool signedIn);
    // Keeps the output of all connections within the budget, closing the slowest readers.
    void EnforceOutputBudget();
    // Under the connections' lock: counts the signed-in connections of each address.
    void SetSignedInAddress(const ServerConnection &connection, bool signedIn);
    // Reserves room for a large frame's payload in the frame budget; when there is none, the
    // connection waits in line and its payload is read once others have made room.
    bool ReserveFrame(const std::shared_ptr<ServerConnection> &connection, qint64 size);
    void ReleaseFrame(qint64 size);
    bool HasSignedInAddress(const QString &address) const;
    // Counts a request of the connection into (+1) or out of (-1) the pool's queue; going
    // in, returns its priority there.
    int Queued(const ServerConnection &connection, int change);

    ServerOptions FOptions;
    asio::io_context FIo;
    asio::ip::tcp::acceptor FListener;
    asio::ip::tcp::acceptor FSubCmdListener;
    asio::steady_timer FHeartbeatTimer;
    asio::steady_timer FSweepTimer;
    asio::steady_timer FAcceptPause;
    QString FMainAddress;
    QString FSubCmdAddress;
    std::unique_ptr<P2PService> FP2PService;
    std::atomic<int> FHttpPort = 0;
    std::unique_ptr<HandlerPool> FPool;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> FWork;
    std::thread FLoopThread;
    std::atomic<bool> FStopping{false};
    bool FStarted = false;

    mutable std::mutex FConnectionsLock;
    std::condition_variable FConnectionsChanged;
    std::map<std::uint64_t, std::shared_ptr<ServerConnection>> FConnections;
    std::map<QString, int> FPerAddress;
    std::map<std::uint32_t, int> FSignedInAddresses;
    std::map<QString, int> FWaitingByAddress;
    std::uint64_t FNextId = 1;
    std::atomic<qint64> FQueuedTotal{0};
    std::atomic<int> FLive{0}; // connections not closing

    // The frame budget: room taken by large payloads, and the connections waiting for room.
    std::mutex FFrameLock;
    qint64 FFrameBytes = 0;
    std::deque<std::pair<std::weak_ptr<ServerConnection>, qint64>> FFrameWaiters;

    // Handlers run one at a time across the server.
    std::mutex FHandlerLock;
};

} // namespace tolvaserver
