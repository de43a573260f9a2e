#include "Server.h"

#include "P2PService.h"

#include "core/DocumentPayload.h"

#include "core/Exception.h"
#include "core/TCPFrame.h"

#include <QtEndian>

#include <fcntl.h>
#include <sys/socket.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

using namespace std::chrono_literals;

namespace {

// A client that stops reading must not make the server hold unbounded data for it.
constexpr qint64 MaxQueuedBytes = 256 * 1024 * 1024;
// Server sockets are not bound by the client's piece size.
constexpr std::size_t ReadPiece = 1024 * 1024;
constexpr std::size_t WritePiece = std::numeric_limits<std::size_t>::max();

struct HandlerEntry {
    RequestHandler handler;
    HandlerScope scope;
};

std::map<QString, HandlerEntry> &handlerTable()
{
    static std::map<QString, HandlerEntry> table;
    return table;
}

SessionHooks &sessionHooks()
{
    static SessionHooks hooks;
    return hooks;
}

// Names and texts from clients go into the log only as printable characters on one line.
QString printable(const QString &text)
{
    QString result = text.left(200);
    for (QChar &c : result) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator)
            c = u'?';
    }
    return result;
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

qint64 steadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QByteArray encodeFrame(std::uint8_t flag, const QByteArray &payload, std::uint32_t reserved1)
{
    TTCPDATAHEADER header;
    header.bFlag = flag;
    header.ClientType = 1;
    header.dwDataSize = static_cast<std::uint32_t>(payload.size());
    header.dwReserved1 = reserved1;
    QByteArray frame(TCPDATAHEADER_SIZE + payload.size(), Qt::Uninitialized);
    EncodeTCPDataHeader(header, frame.data());
    std::memcpy(frame.data() + TCPDATAHEADER_SIZE, payload.constData(),
                static_cast<std::size_t>(payload.size()));
    return frame;
}

void wakePipe(int handle)
{
    if (handle >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(handle, &byte, 1);
    }
}

} // namespace

// ---- handlers ----------------------------------------------------------------------------

HandlerRegistration::HandlerRegistration(const char *name, RequestHandler handler,
                                         HandlerScope scope)
{
    handlerTable()[QString::fromUtf8(name)] = HandlerEntry{std::move(handler), scope};
}

const RequestHandler *FindRequestHandler(const QString &name, bool testHooks)
{
    const auto &table = handlerTable();
    const auto found = table.find(name);
    if (found == table.end())
        return nullptr;
    if (found->second.scope == HandlerScope::TestHooks && !testHooks)
        return nullptr;
    return &found->second.handler;
}

void SetSessionHooks(SessionHooks hooks)
{
    sessionHooks() = std::move(hooks);
}

void InitReply(TBitDocument &reply, const QString &requestName, qint32 errorCode)
{
    reply.Clear();
    reply.SetName(requestName + QStringLiteral("[ACK]"));
    TBitDocument::CreateNode<TBitNode_Int32>(reply.Root(), QStringLiteral("errorcode"))
        ->SetValue(errorCode);
}

void ServerRequest::Reply(const TBitDocument &reply, bool compressReply) const
{
    connection->SendDocument(reply, compressReply);
}

void ServerLog(const QString &line)
{
    static std::mutex lock;
    const QByteArray text = line.toUtf8();
    std::lock_guard guard(lock);
    std::fprintf(stderr, "%s\n", text.constData());
    std::fflush(stderr);
}

// ---- one connection ----------------------------------------------------------------------

ServerConnection::ServerConnection(Server &server, std::uint64_t id, TcpSocket socket,
                                   ConnectionKind kind)
    : FServer(server), FId(id), FKind(kind), FSocket(std::move(socket))
{
    FPeer = FSocket.PeerText();
    FSocket.SetNoDelay(true);
    // A peer that takes nothing for this long is gone; its writer must not wait forever.
    FSocket.SetSendTimeout(30s);
}

ServerConnection::~ServerConnection()
{
    Join();
}

void ServerConnection::Start()
{
    FWriter = std::thread([this] { WriteFrames(); });
    FReader = std::thread([this] { ReadFrames(); });
}

void ServerConnection::Join()
{
    if (FReader.joinable())
        FReader.join();
    if (FWriter.joinable())
        FWriter.join();
}

void ServerConnection::NoteCloseReason(const QString &reason)
{
    std::lock_guard lock(FQueueLock);
    if (FCloseReason.isEmpty())
        FCloseReason = reason;
}

bool ServerConnection::SendDocument(const TBitDocument &document, bool compressed)
{
    if (FKind == ConnectionKind::SubCmd && compressed)
        return SendFrame(TCP_FLAG_DATA, DeflateStream(document.SaveToBytes()), 1);
    return SendFrame(TCP_FLAG_DATA, EncodeDocumentPayload(document, compressed),
                     compressed ? 1 : 0);
}

bool ServerConnection::SendFrame(std::uint8_t flag, const QByteArray &payload,
                                 std::uint32_t reserved1)
{
    QByteArray frame = encodeFrame(flag, payload, reserved1);
    {
        std::lock_guard lock(FQueueLock);
        if (FClosing)
            return false;
        if (FQueuedBytes + frame.size() > MaxQueuedBytes) {
            if (FCloseReason.isEmpty())
                FCloseReason = QStringLiteral("the client takes nothing: %1 bytes wait for it")
                                   .arg(FQueuedBytes);
            FClosing = true;
            FQueueChanged.notify_all();
            FSocket.Shutdown();
            return false;
        }
        // The SID is taken here, under the queue's lock, so frames leave in SID order.
        qToLittleEndian<quint32>(++FSID, frame.data() + 2);
        FQueuedBytes += frame.size();
        FQueue.push_back(std::move(frame));
    }
    FQueueChanged.notify_all();
    return true;
}

bool ServerConnection::SendRaw(const QByteArray &bytes)
{
    {
        std::lock_guard lock(FQueueLock);
        if (FClosing)
            return false;
        FQueuedBytes += bytes.size();
        FQueue.push_back(bytes);
    }
    FQueueChanged.notify_all();
    return true;
}

void ServerConnection::CloseAfterRequest(CloseMode mode)
{
    std::lock_guard lock(FQueueLock);
    FCloseRequested = true;
    FCloseMode = mode;
    if (FCloseReason.isEmpty())
        FCloseReason = QStringLiteral("closed by the server");
}

void ServerConnection::CloseWhenSent(const QString &reason)
{
    {
        std::lock_guard lock(FQueueLock);
        FCloseRequested = true;
        FCloseMode = CloseMode::Graceful;
        if (FCloseReason.isEmpty())
            FCloseReason = reason;
        FClosing = true;
    }
    FQueueChanged.notify_all();
}

int ServerConnection::HeartbeatCount() const
{
    std::lock_guard lock(FStatsLock);
    return FHeartbeatCount;
}

std::vector<qint64> ServerConnection::HeartbeatTimes() const
{
    std::lock_guard lock(FStatsLock);
    return std::vector<qint64>(FHeartbeatTimes.begin(), FHeartbeatTimes.end());
}

void ServerConnection::WriteFrames()
{
    for (;;) {
        QByteArray frame;
        {
            std::unique_lock lock(FQueueLock);
            FQueueChanged.wait(lock, [this] { return FClosing || !FQueue.empty(); });
            const bool drain = FCloseRequested && FCloseMode == CloseMode::Graceful;
            if (FQueue.empty() || (FClosing && !drain)) {
                // A graceful close ends our side of the stream once all is sent; the reader
                // goes on until the client closes its side.
                if (FClosing && drain)
                    ::shutdown(FSocket.Handle(), SHUT_WR);
                return;
            }
            frame = std::move(FQueue.front());
            FQueue.pop_front();
            FQueuedBytes -= frame.size();
        }
        if (!FSocket.SendInPieces(frame.constData(), static_cast<std::size_t>(frame.size()),
                                  WritePiece)) {
            const int error = errno;
            {
                std::lock_guard lock(FQueueLock);
                if (FCloseReason.isEmpty())
                    FCloseReason = QStringLiteral("send failed: %1").arg(systemError(error));
                FClosing = true;
            }
            FSocket.Shutdown(); // the reader sees the end and closes the connection
            return;
        }
    }
}

bool ServerConnection::ReadFrame(QByteArray &header, QByteArray &payload)
{
    auto failure = [this](TcpSocket::RecvResult result, std::size_t got, std::size_t wanted,
                          const char *part) {
        if (result == TcpSocket::RecvResult::Failed)
            NoteCloseReason(QStringLiteral("receive failed: %1").arg(systemError(errno)));
        else if (got == 0 && std::strcmp(part, "header") == 0)
            NoteCloseReason(QStringLiteral("the client closed the connection"));
        else
            NoteCloseReason(QStringLiteral("the client closed inside a frame (%1 of %2 %3 "
                                           "bytes)")
                                .arg(got)
                                .arg(wanted)
                                .arg(QLatin1String(part)));
        return false;
    };
    header.resize(TCPDATAHEADER_SIZE);
    std::size_t got = 0;
    TcpSocket::RecvResult result =
        FSocket.RecvExact(header.data(), TCPDATAHEADER_SIZE, ReadPiece, &got);
    if (result != TcpSocket::RecvResult::Complete)
        return failure(result, got, TCPDATAHEADER_SIZE, "header");
    const TTCPDATAHEADER decoded = DecodeTCPDataHeader(header.constData());
    if (decoded.dwDataSize > TCP_MAX_DATA_SIZE) {
        NoteCloseReason(QStringLiteral("refused a frame announcing %1 bytes (the limit is %2)")
                            .arg(decoded.dwDataSize)
                            .arg(TCP_MAX_DATA_SIZE));
        return false;
    }
    payload = QByteArray(static_cast<qsizetype>(decoded.dwDataSize), Qt::Uninitialized);
    if (decoded.dwDataSize > 0) {
        result = FSocket.RecvExact(payload.data(), decoded.dwDataSize, ReadPiece, &got);
        if (result != TcpSocket::RecvResult::Complete)
            return failure(result, got, decoded.dwDataSize, "payload");
    }
    return true;
}

void ServerConnection::ReadFrames()
{
    QByteArray header;
    QByteArray payload;
    while (ReadFrame(header, payload)) {
        const TTCPDATAHEADER decoded = DecodeTCPDataHeader(header.constData());
        if (decoded.bFlag == TCP_FLAG_HEARTBEAT) {
            std::lock_guard lock(FStatsLock);
            ++FHeartbeatCount;
            FHeartbeatTimes.push_back(steadyMilliseconds());
            if (FHeartbeatTimes.size() > 64)
                FHeartbeatTimes.pop_front();
            continue;
        }
        if (decoded.bFlag != TCP_FLAG_DATA) {
            ServerLog(QStringLiteral("conn %1: dropped a frame with flag %2")
                          .arg(FId)
                          .arg(decoded.bFlag));
            continue;
        }
        TBitDocument document;
        QString error;
        if (!DecodeDocumentPayload(payload, decoded.dwReserved1, document, &error)) {
            NoteCloseReason(QStringLiteral("malformed document: %1").arg(error));
            break;
        }
        payload = QByteArray();
        FServer.Dispatch(shared_from_this(), document, decoded.SID,
                         decoded.dwReserved1 == 1);
        std::lock_guard lock(FQueueLock);
        if (FCloseRequested)
            break;
    }
    Finish();
}

void ServerConnection::Finish()
{
    CloseMode mode = CloseMode::Abort;
    QString reason;
    {
        std::lock_guard lock(FQueueLock);
        FClosing = true;
        if (FCloseRequested)
            mode = FCloseMode;
        reason = FCloseReason;
    }
    FQueueChanged.notify_all();
    if (mode == CloseMode::Abort)
        FSocket.Shutdown(); // a writer stuck in a send gives up now
    if (FWriter.joinable())
        FWriter.join();
    if (mode == CloseMode::Reset)
        FSocket.SetResetOnClose();
    else
        FSocket.Shutdown();
    ServerLog(QStringLiteral("conn %1 closed: %2").arg(FId).arg(reason));
    // The socket is closed only once the server no longer lists the connection, so that
    // Stop never shuts down a descriptor that was closed under it.
    FServer.ConnectionEnded(FId);
    FSocket.Close();
}

// ---- the server --------------------------------------------------------------------------

Server::Server(ServerOptions options) : FOptions(std::move(options)) {}

Server::~Server()
{
    Stop();
}

namespace {
bool ListenOn(TcpSocket &listener, std::uint32_t address, int port, QString &text,
              QString *error)
{
    listener = TcpSocket::Create();
    if (!listener.IsValid() || !listener.SetReuseAddr(true)
        || !listener.Bind(address, static_cast<std::uint16_t>(port)) || !listener.Listen(128)) {
        *error = QStringLiteral("cannot listen on %1:%2: %3")
                     .arg(IPv4ToText(address))
                     .arg(port)
                     .arg(systemError(errno));
        listener.Close();
        return false;
    }
    text = IPv4ToText(address) + u':' + QString::number(listener.LocalPort().value_or(0));
    return true;
}
} // namespace

bool Server::Listen(QString *error)
{
    const std::optional<std::uint32_t> address = ResolveIPv4(FOptions.listen);
    if (!address) {
        *error = QStringLiteral("cannot resolve the address \"%1\"").arg(FOptions.listen);
        return false;
    }
    if (!ListenOn(FListener, *address, FOptions.port, FMainAddress, error))
        return false;
    if (!ListenOn(FSubCmdListener, *address, FOptions.subcmdPort, FSubCmdAddress, error)) {
        FListener.Close();
        return false;
    }
    FP2PService = std::make_unique<P2PService>(FOptions);
    if (!FP2PService->Listen(*address, FOptions.p2pPort, error)) {
        FP2PService.reset();
        FListener.Close();
        FSubCmdListener.Close();
        return false;
    }
    return true;
}

QString Server::P2PAddressText() const
{
    return FP2PService ? FP2PService->AddressText() : QString();
}

QString Server::SubCmdAddressText() const
{
    return FSubCmdAddress;
}

int Server::SubCmdPort() const
{
    return FSubCmdListener.LocalPort().value_or(0);
}

QString Server::MainAddressText() const
{
    return FMainAddress;
}

void Server::Start()
{
    if (::pipe2(FWakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        FWakePipe[0] = FWakePipe[1] = -1;
    FAcceptThread = std::thread([this] { AcceptConnections(); });
    FHeartbeatThread = std::thread([this] { SendHeartbeats(); });
    if (FP2PService)
        FP2PService->Start();
}

void Server::Stop()
{
    if (FStopping.exchange(true))
        return;
    {
        std::lock_guard lock(FStopLock);
    }
    FStopChanged.notify_all();
    wakePipe(FWakePipe[1]);
    if (FAcceptThread.joinable())
        FAcceptThread.join();
    if (FHeartbeatThread.joinable())
        FHeartbeatThread.join();
    FListener.Close();
    FSubCmdListener.Close();
    if (FP2PService)
        FP2PService->Stop();
    {
        std::lock_guard lock(FConnectionsLock);
        for (auto &[id, connection] : FConnections) {
            connection->NoteCloseReason(QStringLiteral("the server is stopping"));
            connection->FSocket.Shutdown();
        }
    }
    {
        std::unique_lock lock(FConnectionsLock);
        FConnectionsChanged.wait(lock, [this] { return FConnections.empty(); });
    }
    ReapEnded();
    for (int &handle : FWakePipe) {
        if (handle >= 0)
            ::close(handle);
        handle = -1;
    }
}

void Server::AcceptConnections()
{
    while (!FStopping.load()) {
        pollfd watch[3] = {{FListener.Handle(), POLLIN, 0},
                           {FSubCmdListener.Handle(), POLLIN, 0},
                           {FWakePipe[0], POLLIN, 0}};
        const int ready = ::poll(watch, FWakePipe[0] >= 0 ? 3 : 2, 1000);
        if (watch[2].revents & POLLIN) {
            char drained[64];
            while (::read(FWakePipe[0], drained, sizeof drained) > 0) {
            }
        }
        ReapEnded();
        if (FStopping.load() || ready <= 0)
            continue;
        ConnectionKind kind;
        if (watch[0].revents & POLLIN)
            kind = ConnectionKind::Main;
        else if (watch[1].revents & POLLIN)
            kind = ConnectionKind::SubCmd;
        else
            continue;
        TcpSocket socket = (kind == ConnectionKind::Main ? FListener : FSubCmdListener).Accept();
        if (!socket.IsValid()) {
            const int error = errno;
            ServerLog(QStringLiteral("accept failed: %1").arg(systemError(error)));
            if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
                // Out of descriptors: give the closing connections a moment.
                pollfd wake{FWakePipe[0], POLLIN, 0};
                ::poll(&wake, FWakePipe[0] >= 0 ? 1 : 0, 100);
            }
            continue;
        }
        std::shared_ptr<ServerConnection> connection;
        {
            std::lock_guard lock(FConnectionsLock);
            const std::uint64_t id = FNextId++;
            connection =
                std::make_shared<ServerConnection>(*this, id, std::move(socket), kind);
            FConnections[id] = connection;
        }
        ServerLog(QStringLiteral("conn %1 open from %2%3")
                      .arg(connection->Id())
                      .arg(connection->Peer(),
                           kind == ConnectionKind::SubCmd ? QStringLiteral(" (subcmd)")
                                                          : QString()));
        connection->Start();
    }
}

void Server::SendHeartbeats()
{
    for (;;) {
        {
            std::unique_lock lock(FStopLock);
            if (FStopChanged.wait_for(lock, FOptions.heartbeatInterval,
                                      [this] { return FStopping.load(); }))
                return;
        }
        std::vector<std::shared_ptr<ServerConnection>> connections;
        {
            std::lock_guard lock(FConnectionsLock);
            for (const auto &[id, connection] : FConnections) {
                if (connection->Kind() == ConnectionKind::Main)
                    connections.push_back(connection);
            }
        }
        for (const auto &connection : connections)
            connection->SendFrame(TCP_FLAG_HEARTBEAT, QByteArray());
    }
}

void Server::ConnectionEnded(std::uint64_t id)
{
    const std::shared_ptr<ServerConnection> ended = FindConnection(id);
    if (ended && ended->Kind() == ConnectionKind::Main && sessionHooks().ended) {
        std::lock_guard handlers(FHandlerLock);
        sessionHooks().ended(*this, id);
    }
    {
        std::lock_guard lock(FConnectionsLock);
        const auto found = FConnections.find(id);
        if (found != FConnections.end()) {
            FEnded.push_back(found->second);
            FConnections.erase(found);
        }
        FConnectionsChanged.notify_all();
    }
    wakePipe(FWakePipe[1]);
}

void Server::ReapEnded()
{
    std::vector<std::shared_ptr<ServerConnection>> ended;
    {
        std::lock_guard lock(FConnectionsLock);
        ended.swap(FEnded);
    }
    for (const auto &connection : ended)
        connection->Join();
}

std::shared_ptr<ServerConnection> Server::FindConnection(std::uint64_t id) const
{
    std::lock_guard lock(FConnectionsLock);
    const auto found = FConnections.find(id);
    return found == FConnections.end() ? nullptr : found->second;
}

bool Server::Push(std::uint64_t connectionId, const TBitDocument &document, bool compressed)
{
    const std::shared_ptr<ServerConnection> connection = FindConnection(connectionId);
    return connection && connection->SendDocument(document, compressed);
}

void Server::RunExclusive(const std::function<void()> &work)
{
    std::lock_guard lock(FHandlerLock);
    work();
}

void Server::Dispatch(const std::shared_ptr<ServerConnection> &connection,
                      TBitDocument &document, std::uint32_t sid, bool compressed)
{
    if (!connection)
        return;
    const QString name = document.Name();
    const RequestHandler *handler = FindRequestHandler(name, FOptions.testHooks);
    std::lock_guard lock(FHandlerLock);
    if (connection->Kind() == ConnectionKind::Main && sessionHooks().admit) {
        const bool handled = handler && FindRequestHandler(name, false) != nullptr;
        const qint32 refusal = sessionHooks().admit(*connection, name, handled);
        if (handled && refusal != 0) {
            TBitDocument reply;
            InitReply(reply, name, refusal);
            connection->SendDocument(reply);
            return;
        }
    }
    if (!handler) {
        ServerLog(QStringLiteral("conn %1: unknown request \"%2\"")
                      .arg(connection->Id())
                      .arg(printable(name)));
        TBitDocument reply;
        InitReply(reply, name, ErrorUnknownRequest);
        connection->SendDocument(reply);
        return;
    }
    ServerRequest request{*this, connection, document, sid, compressed};
    QString failure;
    try {
        (*handler)(request);
        return;
    } catch (const Exception &error) {
        failure = error.Message();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    ServerLog(QStringLiteral("conn %1: request \"%2\" failed: %3")
                  .arg(connection->Id())
                  .arg(printable(name), printable(failure)));
    TBitDocument reply;
    InitReply(reply, name, ErrorRequestFailed);
    connection->SendDocument(reply);
}
