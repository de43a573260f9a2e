#include "Server.h"

#include "HandlerPool.h"
#include "P2PService.h"
#include "RepeatedRequests.h"
#include "SignInThrottle.h"

#include "core/DocumentPayload.h"
#include "core/Exception.h"
#include "core/RefusalTexts.h"
#include "core/TCPFrame.h"
#include "platform/TcpSocket.h"
#include "sql/SqlConnection.h"

#include <QtEndian>

#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <arpa/inet.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

namespace tolvaserver {

using namespace std::chrono_literals;

namespace {

// Descriptors kept free of connections: the state file, the other services, the log.
constexpr int ReservedDescriptors = 64;
// A connection ending in an orderly way waits this long at most for the client's end.
constexpr auto DrainTime = 5s;
constexpr std::size_t ReadPiece = 256 * 1024;
// Frames a sub-command connection reads ahead of the one being handled: enough that the
// pool finds the next block there when the event loop is not scheduled for a moment.
constexpr std::size_t ReadAheadFrames = 4;

// Connections whose next payload waits for room in the frame budget (event loop only). The
// wait is the server's, not the client's: their frame and idle times do not run meanwhile.
std::set<const ServerConnection *> waitingForRoom;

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

qint64 steadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString errorText(const asio::error_code &error)
{
    return QString::fromLocal8Bit(error.message().c_str());
}

// Raises the soft descriptor limit to the hard one: every connection takes one.
int descriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    return int(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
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

void CopyRequestId(const TBitDocument &request, TBitDocument &reply)
{
    if (request.FindNode(u"requestid") && !reply.FindNode(u"requestid"))
        TBitDocument::CreateNode<TBitNode_Int32>(reply.Root(), QStringLiteral("requestid"))
            ->SetValue(request.GetInt32(u"requestid"));
}

void InitReply(TBitDocument &reply, const TBitDocument &request, qint32 errorCode)
{
    InitReply(reply, request.Name(), errorCode);
    if (request.FindNode(u"msgid"))
        TBitDocument::CreateNode<TBitNode_String>(reply.Root(), QStringLiteral("msgid"))
            ->SetValue(request.GetString(u"msgid"));
}

void ServerRequest::Reply(const TBitDocument &reply, bool compressReply) const
{
    connection->SendDocument(reply, compressReply);
}

void ServerRequest::WithholdAnswer() const
{
    connection->MarkAnswered();
}

void ServerRequest::AnsweredByFrame() const
{
    connection->MarkAnswered();
}

bool ServerRequest::Unlocked(const std::function<void()> &work) const
{
    if (handlerLock && handlerLock->owns_lock()) {
        handlerLock->unlock();
        try {
            work();
        } catch (...) {
            handlerLock->lock();
            throw;
        }
        handlerLock->lock();
    } else {
        work();
    }
    return !connection->IsClosing();
}

void ServerLog(const QString &line)
{
    static std::mutex lock;
    const QByteArray text = line.toUtf8();
    std::lock_guard guard(lock);
    std::fprintf(stderr, "%s\n", text.constData());
    std::fflush(stderr);
}

void ServerLogLimited(const char *kind, const QString &line)
{
    struct Kind {
        std::chrono::steady_clock::time_point last{};
        int leftOut = 0;
    };
    static std::mutex lock;
    static std::map<std::string, Kind> kinds;
    int leftOut = 0;
    {
        std::lock_guard guard(lock);
        Kind &entry = kinds[kind];
        const auto now = std::chrono::steady_clock::now();
        if (entry.last != std::chrono::steady_clock::time_point{} && now - entry.last < 1s) {
            ++entry.leftOut;
            return;
        }
        entry.last = now;
        leftOut = std::exchange(entry.leftOut, 0);
    }
    ServerLog(leftOut > 0 ? QStringLiteral("%1 (%2 similar lines left out)").arg(line).arg(leftOut)
                          : line);
}

// ---- one connection ----------------------------------------------------------------------

ServerConnection::ServerConnection(Server &server, std::uint64_t id, asio::ip::tcp::socket socket,
                                   ConnectionKind kind)
    : FServer(server), FId(id), FKind(kind), FSocket(std::move(socket))
{
    static_assert(sizeof FHeader == TCPDATAHEADER_SIZE);
    asio::error_code error;
    const asio::ip::tcp::endpoint remote = FSocket.remote_endpoint(error);
    if (!error) {
        FPeerAddress = QString::fromStdString(remote.address().to_string());
        FPeer = FPeerAddress + u':' + QString::number(remote.port());
    }
    FSocket.set_option(asio::ip::tcp::no_delay(true), error);
}

ServerConnection::~ServerConnection()
{
    ReleaseFrame();
}

bool ServerConnection::IsClosing() const
{
    std::lock_guard lock(FQueueLock);
    return FClosing;
}

void ServerConnection::BeginAnswering(const TBitDocument &request, bool keepAnswer)
{
    Answering answering;
    answering.ackName = request.Name() + QStringLiteral("[ACK]");
    answering.keep = keepAnswer;
    if (request.FindNode(u"requestid"))
        answering.requestId = request.GetInt32(u"requestid");
    if (request.FindNode(u"msgid"))
        answering.msgId = request.GetString(u"msgid");
    std::lock_guard lock(FAnsweringLock);
    FAnswering = std::move(answering);
}

void ServerConnection::MarkAnswered()
{
    std::lock_guard lock(FAnsweringLock);
    if (FAnswering)
        FAnswering->answered = true;
}

bool ServerConnection::EndAnswering(std::shared_ptr<TBitDocument> *AAnswer)
{
    std::lock_guard lock(FAnsweringLock);
    const bool answered = FAnswering && FAnswering->answered;
    if (AAnswer && FAnswering)
        *AAnswer = std::move(FAnswering->answer);
    FAnswering.reset();
    return answered;
}

bool ServerConnection::Answers(const TBitDocument &document) const
{
    return FAnswering && document.Name() == FAnswering->ackName;
}

bool ServerConnection::SendDocument(const TBitDocument &document, bool compressed)
{
    // An answer that lacks the request's ids goes as a copy that carries them.
    TBitDocument withIds;
    const TBitDocument *sent = &document;
    {
        std::lock_guard lock(FAnsweringLock);
        if (Answers(document)) {
            FAnswering->answered = true;
            const bool needsId = FAnswering->requestId && !document.FindNode(u"requestid");
            const bool needsMsgId = FAnswering->msgId && !document.FindNode(u"msgid");
            if (needsId || needsMsgId) {
                withIds.Assign(document);
                if (needsId)
                    TBitDocument::CreateNode<TBitNode_Int32>(withIds.Root(),
                                                             QStringLiteral("requestid"))
                        ->SetValue(*FAnswering->requestId);
                if (needsMsgId)
                    TBitDocument::CreateNode<TBitNode_String>(withIds.Root(), QStringLiteral("msgid"))
                        ->SetValue(*FAnswering->msgId);
                sent = &withIds;
            }
            // Kept only for a request whose answer is given again when it is asked again:
            // a copy of every reply would copy every block of a download once more.
            if (FAnswering->keep) {
                FAnswering->answer = std::make_shared<TBitDocument>();
                FAnswering->answer->Assign(*sent);
            }
        }
    }
    return SendEncoded(*sent, compressed);
}

bool ServerConnection::SendEncoded(const TBitDocument &document, bool compressed)
{
    if (FKind == ConnectionKind::SubCmd && compressed)
        return SendFrame(TCP_FLAG_DATA, DeflateStream(document.SaveToBytes()), 1);
    if (compressed)
        return SendFrame(TCP_FLAG_DATA, EncodeDocumentPayload(document, compressed), 1);
    // A plain document is written straight behind the frame's header: a reply that carries a
    // file's block is copied once here, not once more for the frame.
    TTCPDATAHEADER header;
    header.bFlag = TCP_FLAG_DATA;
    header.ClientType = 1;
    header.dwDataSize = static_cast<std::uint32_t>(document.Size());
    QByteArray frame(TCPDATAHEADER_SIZE + qsizetype(header.dwDataSize), Qt::Uninitialized);
    EncodeTCPDataHeader(header, frame.data());
    document.SaveToBuffer(frame.data() + TCPDATAHEADER_SIZE);
    return Queue(std::move(frame), true);
}

bool ServerConnection::SendFrame(std::uint8_t flag, const QByteArray &payload,
                                 std::uint32_t reserved1)
{
    return Queue(EncodeTCPFrame(flag, payload, reserved1), true);
}

bool ServerConnection::SendRaw(const QByteArray &bytes)
{
    return Queue(bytes, false);
}

bool ServerConnection::Queue(QByteArray bytes, bool numbered)
{
    // A frame's first byte is its flag.
    const bool heartbeat =
        numbered && !bytes.isEmpty() && quint8(bytes.at(0)) == TCP_FLAG_HEARTBEAT;
    qint64 size = bytes.size();
    bool startWriting = false;
    {
        std::lock_guard lock(FQueueLock);
        if (FClosing)
            return false;
        if (FQueuedBytes.load() + size <= FServer.FOptions.connectionOutput) {
            // The SID is taken here, under the queue's lock, so frames leave in SID order.
            if (numbered)
                qToLittleEndian<quint32>(++FSID, bytes.data() + 2);
            startWriting = FQueue.empty();
            FQueue.push_back(std::move(bytes));
            FQueuedBytes += size;
            FServer.FQueuedTotal += size;
            size = 0;
        }
    }
    if (size > 0) {
        ServerLogLimited("connection-output",
                         QStringLiteral("conn %1: more than %2 bytes wait for it, closing it")
                             .arg(FId)
                             .arg(FServer.FOptions.connectionOutput));
        Abort(QStringLiteral("the client takes nothing: %1 bytes wait for it")
                  .arg(FQueuedBytes.load()));
        return false;
    }
    // While the connection's own request is handled, what it queues leaves once the request
    // is done (RequestDone), after the server has noted what the request changed (a sign-in).
    // Heartbeats leave at once all the same: a long request (the sign-in of a large
    // organisation) must not look to the client like a server gone silent.
    if (startWriting && (!FInRequest.load() || heartbeat))
        asio::post(FServer.FIo, [self = shared_from_this()] { self->WriteNext(); });
    if (FServer.FQueuedTotal.load() > FServer.FOptions.outputBudget)
        FServer.EnforceOutputBudget();
    return true;
}

bool ServerConnection::MarkClosing(const QString &reason)
{
    if (FCloseReason.isEmpty())
        FCloseReason = reason.isEmpty() ? QStringLiteral("closed by the server") : reason;
    if (FClosing)
        return false;
    FClosing = true;
    --FServer.FLive;
    return true;
}

qint64 ServerConnection::DropQueue()
{
    qint64 dropped = 0;
    for (const QByteArray &bytes : FQueue)
        dropped += bytes.size();
    FQueue.clear();
    FQueuedBytes -= dropped;
    FServer.FQueuedTotal -= dropped;
    return dropped;
}

void ServerConnection::Abort(const QString &reason)
{
    {
        std::lock_guard lock(FQueueLock);
        MarkClosing(reason);
        FDraining = false;
        DropQueue();
    }
    asio::post(FServer.FIo,
               [self = shared_from_this()] { self->Close(CloseMode::Abort, QString()); });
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
        if (!MarkClosing(reason))
            return;
        FDraining = true;
        FCloseMode = CloseMode::Graceful;
    }
    asio::post(FServer.FIo, [self = shared_from_this()] { self->WriteNext(); });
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

void ServerConnection::Start()
{
    ReadHeader();
}

void ServerConnection::ReadHeader()
{
    // The header is read in pieces so that a frame's start is seen at its first byte.
    FReading = true;
    FSocket.async_read_some(
        asio::buffer(FHeader + FGot, TCPDATAHEADER_SIZE - FGot),
        [this, self = shared_from_this()](const asio::error_code &error, std::size_t count) {
            FReading = false;
            if (FSocketClosed)
                return;
            if (error) {
                ReadFailed(error, TCPDATAHEADER_SIZE, "header");
                return;
            }
            if (FDraining) {
                ReadHeader(); // what comes after the end is dropped unread
                return;
            }
            if (FGot == 0 && count > 0)
                FFrameStarted = Clock::now();
            FGot += count;
            if (FGot < TCPDATAHEADER_SIZE) {
                ReadHeader();
                return;
            }
            FGot = 0;
            StartPayload();
        });
}

void ServerConnection::ReadOn()
{
    if (FSocketClosed || FReading || waitingForRoom.count(this) != 0 || ReadAheadFull())
        return;
    // A main connection's next frame is judged (its size limit) after the request before it
    // has changed the session, so it is read once that request is done.
    if (FBusy && FKind == ConnectionKind::Main)
        return;
    ReadHeader();
}

void ServerConnection::ReadFailed(const asio::error_code &error, std::size_t wanted,
                                  const char *part)
{
    if (error == asio::error::eof && FGot == 0 && std::strcmp(part, "header") == 0)
        Close(CloseMode::Abort, QStringLiteral("the client closed the connection"));
    else if (error == asio::error::eof)
        Close(CloseMode::Abort,
              QStringLiteral("the client closed inside a frame (%1 of %2 %3 bytes)")
                  .arg(FGot)
                  .arg(wanted)
                  .arg(QLatin1String(part)));
    else
        Close(CloseMode::Abort, QStringLiteral("receive failed: %1").arg(errorText(error)));
}

void ServerConnection::StartPayload()
{
    const TTCPDATAHEADER decoded = DecodeTCPDataHeader(FHeader);
    const ServerOptions &options = FServer.FOptions;
    // Only a signed-in user's frames may be large. Sub-command connections carry no session,
    // so there a user signed in from the same address stands in for one (as their requests
    // check it too): strangers elsewhere are held to the pre-sign-in size.
    FTrusted = FKind == ConnectionKind::Main ? FSignedIn.load()
                                             : FServer.HasSignedInAddress(FPeerAddress);
    const qint64 limit = FTrusted ? qint64(TCP_MAX_DATA_SIZE)
                                  : std::min<qint64>(TCP_MAX_DATA_SIZE, options.preSignInBytes);
    const qint64 size = decoded.dwDataSize;
    if (size > limit) {
        const QString before = FTrusted ? QString()
                               : FKind == ConnectionKind::Main
                                   ? QStringLiteral(" before sign-in")
                                   : QStringLiteral(" with no user signed in from its address");
        Close(CloseMode::Abort,
              QStringLiteral("refused a frame announcing %1 bytes (the limit is %2%3)")
                  .arg(size)
                  .arg(limit)
                  .arg(before));
        return;
    }
    if (size > options.preSignInBytes && !FServer.ReserveFrame(shared_from_this(), size)) {
        ServerLogLimited("frame-budget",
                         QStringLiteral("conn %1 waits for room for a frame of %2 bytes: "
                                        "frames being read hold the budget of %3 bytes")
                             .arg(FId)
                             .arg(size)
                             .arg(options.frameBudget));
        waitingForRoom.insert(this);
        return; // the server calls AllocatePayload once there is room
    }
    AllocatePayload(size);
}

void ServerConnection::AllocatePayload(qint64 size)
{
    if (waitingForRoom.erase(this) != 0) {
        // The client's times run from here: its frame's, and its idle time, which would
        // otherwise count the wait for room (a sub-command connection's first request waits
        // there before it has ever been handled).
        FFrameStarted = FLastRequest = Clock::now();
    }
    if (FSocketClosed) {
        ReleaseFrame();
        return;
    }
    try {
        FPayload = QByteArray(qsizetype(size), Qt::Uninitialized);
    } catch (const std::bad_alloc &) {
        Close(CloseMode::Abort, QStringLiteral("no memory for a frame of %1 bytes").arg(size));
        return;
    }
    if (size == 0)
        FrameArrived();
    else
        ReadPayload();
}

void ServerConnection::ReleaseFrame()
{
    qint64 reserved = FReserved.exchange(0);
    {
        std::lock_guard lock(FReadAheadLock);
        for (const Frame &frame : FReadAhead)
            reserved += frame.reserved;
        FReadAhead.clear();
    }
    if (reserved != 0)
        FServer.ReleaseFrame(reserved);
}

void ServerConnection::ReadPayload()
{
    FReading = true;
    const std::size_t wanted =
        std::min<std::size_t>(ReadPiece, std::size_t(FPayload.size()) - FGot);
    FSocket.async_read_some(
        asio::buffer(FPayload.data() + FGot, wanted),
        [this, self = shared_from_this()](const asio::error_code &error, std::size_t count) {
            FReading = false;
            if (FSocketClosed)
                return;
            if (error) {
                ReadFailed(error, std::size_t(FPayload.size()), "payload");
                return;
            }
            FGot += count;
            if (FGot < std::size_t(FPayload.size())) {
                ReadPayload();
                return;
            }
            FGot = 0;
            FrameArrived();
        });
}

void ServerConnection::FrameArrived()
{
    FFrameStarted.reset();
    const TTCPDATAHEADER decoded = DecodeTCPDataHeader(FHeader);
    if (FDraining || decoded.bFlag != TCP_FLAG_DATA) {
        // Dropped: its room in the budget goes back at once.
        FPayload = QByteArray();
        if (const qint64 reserved = FReserved.exchange(0))
            FServer.ReleaseFrame(reserved);
    }
    if (FDraining) {
        ReadHeader();
        return;
    }
    if (decoded.bFlag == TCP_FLAG_HEARTBEAT) {
        {
            std::lock_guard lock(FStatsLock);
            ++FHeartbeatCount;
            FHeartbeatTimes.push_back(steadyMilliseconds());
            if (FHeartbeatTimes.size() > 64)
                FHeartbeatTimes.pop_front();
        }
        ReadHeader();
        return;
    }
    if (decoded.bFlag != TCP_FLAG_DATA) {
        ServerLogLimited(
            "odd-flag",
            QStringLiteral("conn %1: dropped a frame with flag %2").arg(FId).arg(decoded.bFlag));
        ReadHeader();
        return;
    }
    Frame frame{decoded, std::exchange(FPayload, QByteArray()), FReserved.exchange(0), FTrusted};
    // One request at a time per connection, in the order they came: frames read while the
    // one before is handled wait for it.
    if (FBusy) {
        {
            std::lock_guard lock(FReadAheadLock);
            FReadAhead.push_back(std::move(frame));
        }
        ReadOn();
        return;
    }
    Handle(std::move(frame));
    ReadOn();
}

void ServerConnection::Handle(Frame frame)
{
    FBusy = true;
    const int priority = FServer.Queued(*this, +1);
    FServer.FPool->Post(priority, [self = shared_from_this(), frame = std::move(frame)]() mutable {
        self->FServer.Queued(*self, -1);
        self->HandleFrame(frame);
    });
}

bool ServerConnection::ReadAheadFull()
{
    std::lock_guard lock(FReadAheadLock);
    return FReadAhead.size() >= ReadAheadFrames;
}

void ServerConnection::HandleFrame(Frame &first)
{
    Frame frame = std::move(first);
    for (;;) {
        const QString failure = HandleOne(frame);
        if (failure.isEmpty() && TakeReadAhead(frame)) {
            asio::post(FServer.FIo, [self = shared_from_this()] { self->RequestContinued(); });
            continue;
        }
        asio::post(FServer.FIo, [self = shared_from_this(), failure] {
            if (!failure.isEmpty())
                self->Close(CloseMode::Abort, failure);
            self->RequestDone();
        });
        return;
    }
}

bool ServerConnection::TakeReadAhead(Frame &next)
{
    // Not when the request ends the connection, nor before others' waiting work.
    if (FKind != ConnectionKind::SubCmd || IsClosing() || FServer.FPool->HasWaiting())
        return false;
    {
        std::lock_guard lock(FQueueLock);
        if (FCloseRequested)
            return false;
    }
    std::lock_guard lock(FReadAheadLock);
    if (FReadAhead.empty())
        return false;
    next = std::move(FReadAhead.front());
    FReadAhead.pop_front();
    return true;
}

QString ServerConnection::HandleOne(Frame &frame)
{
    FInRequest = true;
    const TTCPDATAHEADER &decoded = frame.header;
    QString failure;
    try {
        const ServerOptions &options = FServer.FOptions;
        PayloadLimits limits =
            PayloadLimits::ForFrame(frame.payload.size(), options.inflateRatio, options.nodeRatio);
        if (!frame.trusted) {
            limits.maxInflated = std::min<qint64>(limits.maxInflated, options.preSignInBytes);
            limits.maxNodes = std::min<qint64>(limits.maxNodes, options.preSignInBytes / 16);
        }
        TBitDocument document;
        QString error;
        const QByteArray payload = std::exchange(frame.payload, QByteArray());
        if (!DecodeDocumentPayload(payload, decoded.dwReserved1, document, &error, limits)) {
            failure = QStringLiteral("malformed document: %1").arg(error);
        } else {
            FServer.Dispatch(shared_from_this(), document, decoded.SID, decoded.dwReserved1 == 1);
        }
    } catch (const std::exception &error) {
        // Out of memory or the like: this connection ends, the server goes on.
        failure = QStringLiteral("the request failed: %1").arg(QString::fromUtf8(error.what()));
    }
    frame.payload = QByteArray();
    if (const qint64 reserved = std::exchange(frame.reserved, 0))
        FServer.ReleaseFrame(reserved);
    FInRequest = false;
    return failure;
}

void ServerConnection::RequestContinued()
{
    FLastRequest = Clock::now();
    // A connection closed meanwhile ends once the pool is done (RequestDone).
    if (FSocketClosed)
        return;
    ReadOn();
    WriteNext();
}

void ServerConnection::RequestDone()
{
    FBusy = false;
    FLastRequest = Clock::now();
    CloseMode mode = CloseMode::Abort;
    bool closeRequested = false;
    {
        std::lock_guard lock(FQueueLock);
        closeRequested = std::exchange(FCloseRequested, false);
        mode = FCloseMode;
    }
    if (closeRequested)
        Close(mode, QString());
    if (FSocketClosed) {
        if (!FWriting)
            FServer.ConnectionEnded(shared_from_this());
        return;
    }
    std::deque<Frame> readAhead;
    {
        std::lock_guard lock(FReadAheadLock);
        // Draining, the frames read ahead are dropped; otherwise the next goes to the pool.
        if (FDraining)
            readAhead.swap(FReadAhead);
        else if (!FReadAhead.empty()) {
            readAhead.push_back(std::move(FReadAhead.front()));
            FReadAhead.pop_front();
        }
    }
    if (FDraining) {
        for (const Frame &dropped : readAhead) {
            if (dropped.reserved != 0)
                FServer.ReleaseFrame(dropped.reserved);
        }
    } else if (!readAhead.empty()) {
        Handle(std::move(readAhead.front()));
    }
    if (!FDraining)
        ReadOn();
    WriteNext();
}

void ServerConnection::WriteNext()
{
    if (FWriting || FSocketClosed)
        return;
    {
        std::lock_guard lock(FQueueLock);
        if (!FQueue.empty()) {
            FWriteBuffer = std::move(FQueue.front());
            FQueue.pop_front();
        } else {
            FWriteBuffer.clear();
        }
    }
    if (FWriteBuffer.isEmpty()) {
        if (FDraining)
            Drain();
        else
            RunWhenSent();
        return;
    }
    FWriting = true;
    FWriteStarted = Clock::now();
    asio::async_write(
        FSocket, asio::buffer(FWriteBuffer.constData(), std::size_t(FWriteBuffer.size())),
        [this, self = shared_from_this()](const asio::error_code &error, std::size_t) {
            FWriting = false;
            FWriteStarted.reset();
            const qint64 size = FWriteBuffer.size();
            FWriteBuffer = QByteArray();
            FQueuedBytes -= size;
            FServer.FQueuedTotal -= size;
            if (FSocketClosed) {
                if (!FBusy)
                    FServer.ConnectionEnded(self);
                return;
            }
            if (error) {
                Close(CloseMode::Abort, QStringLiteral("send failed: %1").arg(errorText(error)));
                return;
            }
            WriteNext();
        });
}

void ServerConnection::WhenSent(std::function<void()> work)
{
    asio::post(FServer.FIo, [self = shared_from_this(), work = std::move(work)]() mutable {
        if (self->FSocketClosed)
            return;
        self->FWhenSent.push_back(std::move(work));
        // With nothing being written the queue may be empty already. While a request of the
        // connection is handled its output waits for the request's end (RequestDone), which
        // writes it and comes back here through WriteNext.
        if (!self->FWriting && !self->FBusy)
            self->WriteNext();
    });
}

void ServerConnection::RunWhenSent()
{
    if (FWhenSent.empty())
        return;
    FServer.FPool->Post(0, [self = shared_from_this(), works = std::exchange(FWhenSent, {})] {
        std::lock_guard handlers(self->FServer.FHandlerLock);
        for (const auto &work : works) {
            if (self->IsClosing())
                return;
            QString failure;
            try {
                work();
            } catch (const Exception &error) {
                failure = error.Message();
            } catch (const std::exception &error) {
                failure = QString::fromUtf8(error.what());
            }
            if (!failure.isEmpty())
                ServerLog(QStringLiteral("conn %1: work after its output failed: %2")
                              .arg(self->Id())
                              .arg(failure));
        }
    });
}

// A graceful end: what is queued has gone, so our side of the stream ends; what the client
// still sends is read and dropped until it ends its side (or the drain time passes).
void ServerConnection::Drain()
{
    if (FBusy || FDrainStarted)
        return;
    asio::error_code ignored;
    CloseMode mode;
    {
        std::lock_guard lock(FQueueLock);
        mode = FCloseMode;
    }
    if (mode == CloseMode::Reset) {
        FSocket.set_option(asio::socket_base::linger(true, 0), ignored);
        CloseSocket(true);
        return;
    }
    FSocket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    FDrainStarted = Clock::now();
    if (!FReading && waitingForRoom.count(this) == 0)
        ReadHeader();
}

void ServerConnection::Close(CloseMode mode, const QString &reason)
{
    if (FSocketClosed)
        return;
    {
        std::lock_guard lock(FQueueLock);
        const bool first = MarkClosing(reason);
        if (mode == CloseMode::Abort) {
            FDraining = false;
            DropQueue();
        } else if (first) {
            FDraining = true;
            FCloseMode = mode;
        } else if (!FDraining) {
            return; // an abort is under way
        }
    }
    if (mode == CloseMode::Abort)
        CloseSocket();
    else
        WriteNext();
}

void ServerConnection::CloseSocket(bool reset)
{
    if (FSocketClosed)
        return;
    FSocketClosed = true;
    asio::error_code ignored;
    // A shutdown would send an orderly end before the reset.
    if (!reset)
        FSocket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    FSocket.close(ignored);
    QString reason;
    {
        std::lock_guard lock(FQueueLock);
        FClosing = true;
        reason = FCloseReason;
    }
    ServerLog(QStringLiteral("conn %1 closed: %2").arg(FId).arg(reason));
    waitingForRoom.erase(this);
    // Work waiting for the output to go would wait for ever (and may hold the connection).
    FWhenSent.clear();
    // A payload still being read, or read ahead, goes with the connection (a pool thread
    // handling one gives it back itself).
    FPayload = QByteArray();
    ReleaseFrame();
    if (!FBusy && !FWriting)
        FServer.ConnectionEnded(shared_from_this());
}

void ServerConnection::Sweep(Clock::time_point now)
{
    if (FSocketClosed)
        return;
    const ServerOptions &options = FServer.FOptions;
    auto overdue = [now](const std::optional<Clock::time_point> &since,
                         std::chrono::milliseconds limit) {
        return since && now - *since > limit;
    };
    const auto ms = [](std::chrono::milliseconds value) { return value.count(); };
    if (FDrainStarted) {
        if (now - *FDrainStarted > DrainTime)
            CloseSocket();
        return;
    }
    if (waitingForRoom.count(this) != 0)
        return;
    if (overdue(FFrameStarted, options.frameTimeout)) {
        Close(CloseMode::Abort,
              QStringLiteral("a frame stopped half-way for %1 ms").arg(ms(options.frameTimeout)));
    } else if (overdue(FWriteStarted, options.frameTimeout)) {
        Close(CloseMode::Abort,
              QStringLiteral("the client takes nothing for %1 ms").arg(ms(options.frameTimeout)));
    } else if (!FBusy && !FSignedIn.load() && !FKeptWithoutSignIn.load() && !FDraining) {
        const bool idle = FKind == ConnectionKind::Main ? now - FOpened > options.idleTimeout
                                                        : now - FLastRequest > options.idleTimeout;
        if (idle)
            Close(CloseMode::Abort,
                  FKind == ConnectionKind::Main
                      ? QStringLiteral("no sign-in within %1 ms").arg(ms(options.idleTimeout))
                      : QStringLiteral("idle for %1 ms").arg(ms(options.idleTimeout)));
    }
}

// ---- the server --------------------------------------------------------------------------

Server::Server(ServerOptions options)
    : FOptions(std::move(options)), FListener(FIo), FSubCmdListener(FIo), FHeartbeatTimer(FIo),
      FSweepTimer(FIo), FAcceptPause(FIo)
{
}

Server::~Server()
{
    Stop();
}

namespace {
bool ListenOn(asio::ip::tcp::acceptor &listener, std::uint32_t address, int port, QString &text,
              QString *error)
{
    asio::error_code failure;
    const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4(ntohl(address)),
                                           std::uint16_t(port));
    listener.open(endpoint.protocol(), failure);
    if (!failure)
        listener.set_option(asio::socket_base::reuse_address(true), failure);
    if (!failure)
        listener.bind(endpoint, failure);
    if (!failure)
        listener.listen(1024, failure);
    if (failure) {
        *error = QStringLiteral("cannot listen on %1:%2: %3")
                     .arg(IPv4ToText(address))
                     .arg(port)
                     .arg(errorText(failure));
        asio::error_code ignored;
        listener.close(ignored);
        return false;
    }
    text = IPv4ToText(address) + u':' + QString::number(listener.local_endpoint().port());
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
    asio::error_code ignored;
    if (!ListenOn(FSubCmdListener, *address, FOptions.subcmdPort, FSubCmdAddress, error)) {
        FListener.close(ignored);
        return false;
    }
    FP2PService = std::make_unique<P2PService>(FOptions);
    FP2PService->SetAddressCheck([this](std::uint32_t ip) { return HasSignedInAddress(ip); });
    if (!FP2PService->Listen(*address, FOptions.p2pPort, error)) {
        FP2PService.reset();
        FListener.close(ignored);
        FSubCmdListener.close(ignored);
        return false;
    }
    return true;
}

QString Server::P2PAddressText() const
{
    return FP2PService ? FP2PService->AddressText() : QString();
}

int Server::P2PPort() const
{
    return FP2PService ? FP2PService->Port() : 0;
}

QString Server::SubCmdAddressText() const
{
    return FSubCmdAddress;
}

int Server::SubCmdPort() const
{
    asio::error_code error;
    const auto endpoint = FSubCmdListener.local_endpoint(error);
    return error ? 0 : endpoint.port();
}

QString Server::MainAddressText() const
{
    return FMainAddress;
}

void Server::Start()
{
    const int descriptors = descriptorLimit();
    if (FOptions.maxConnections > descriptors - ReservedDescriptors) {
        FOptions.maxConnections = std::max(1, descriptors - ReservedDescriptors);
        ServerLog(QStringLiteral("tolva-server: at most %1 connections (%2 descriptors)")
                      .arg(FOptions.maxConnections)
                      .arg(descriptors));
    }
    SignInThrottle::Instance().Configure(FOptions);
    FPool = std::make_unique<HandlerPool>(FOptions.handlerThreads);
    FWork.emplace(asio::make_work_guard(FIo));
    FStarted = true;
    Accept(FListener, ConnectionKind::Main);
    Accept(FSubCmdListener, ConnectionKind::SubCmd);
    SendHeartbeats();
    Sweep();
    FLoopThread = std::thread([this] {
        // A failure in one connection's step (memory running out) ends that step only: the
        // loop goes on with the others.
        for (;;) {
            try {
                FIo.run();
                return;
            } catch (const std::exception &error) {
                ServerLogLimited("loop-failure", QStringLiteral("the event loop went on after: %1")
                                                     .arg(QString::fromUtf8(error.what())));
            }
        }
    });
    if (FP2PService)
        FP2PService->Start();
}

void Server::Stop()
{
    if (FStopping.exchange(true))
        return;
    if (FP2PService)
        FP2PService->Stop();
    if (!FStarted) {
        FIo.stop();
        return;
    }
    asio::post(FIo, [this] {
        asio::error_code ignored;
        FListener.close(ignored);
        FSubCmdListener.close(ignored);
        FHeartbeatTimer.cancel();
        FSweepTimer.cancel();
        FAcceptPause.cancel();
        std::vector<std::shared_ptr<ServerConnection>> all;
        {
            std::lock_guard lock(FConnectionsLock);
            for (const auto &[id, connection] : FConnections)
                all.push_back(connection);
        }
        for (const auto &connection : all)
            connection->Close(CloseMode::Abort, QStringLiteral("the server is stopping"));
    });
    {
        std::unique_lock lock(FConnectionsLock);
        FConnectionsChanged.wait(lock, [this] { return FConnections.empty(); });
    }
    FWork.reset();
    FIo.stop();
    if (FLoopThread.joinable())
        FLoopThread.join();
    FPool->Stop();
}

void Server::Accept(asio::ip::tcp::acceptor &acceptor, ConnectionKind kind)
{
    acceptor.async_accept([this, &acceptor, kind](const asio::error_code &error,
                                                  asio::ip::tcp::socket socket) {
        if (FStopping.load() || error == asio::error::operation_aborted)
            return;
        if (error) {
            ServerLogLimited("accept", QStringLiteral("accept failed: %1").arg(errorText(error)));
            // Out of descriptors, most likely: give the closing connections a moment.
            auto pause = std::make_shared<asio::steady_timer>(FIo, 100ms);
            pause->async_wait([this, &acceptor, kind, pause](const asio::error_code &) {
                if (!FStopping.load())
                    Accept(acceptor, kind);
            });
            return;
        }
        Admit(std::move(socket), kind);
        Accept(acceptor, kind);
    });
}

void Server::Admit(asio::ip::tcp::socket socket, ConnectionKind kind)
{
    asio::error_code error;
    const asio::ip::tcp::endpoint remote = socket.remote_endpoint(error);
    if (error)
        return; // gone already
    const QString address = QString::fromStdString(remote.address().to_string());
    std::shared_ptr<ServerConnection> connection;
    {
        std::lock_guard lock(FConnectionsLock);
        const int fromAddress = FPerAddress[address];
        if (fromAddress >= FOptions.maxPerAddress) {
            ServerLogLimited("per-address",
                             QStringLiteral("refused a connection from %1: %2 connections "
                                            "from that address is the limit")
                                 .arg(address)
                                 .arg(FOptions.maxPerAddress));
            return;
        }
        if (FLive.load() >= FOptions.maxConnections && !MakeRoom()) {
            ServerLogLimited("connections",
                             QStringLiteral("refused a connection from %1: %2 connections "
                                            "is the limit and all have signed in")
                                 .arg(address)
                                 .arg(FOptions.maxConnections));
            return;
        }
        const std::uint64_t id = FNextId++;
        connection = std::make_shared<ServerConnection>(*this, id, std::move(socket), kind);
        FConnections[id] = connection;
        ++FPerAddress[address];
        ++FLive;
    }
    ServerLog(QStringLiteral("conn %1 open from %2%3")
                  .arg(connection->Id())
                  .arg(connection->Peer(),
                       kind == ConnectionKind::SubCmd ? QStringLiteral(" (subcmd)") : QString()));
    connection->Start();
}

// With every connection taken, the oldest one that has not signed in gives way: a flood of
// idle connections then costs the flooder his own connections, never a signed-in user's.
bool Server::MakeRoom()
{
    for (const auto &[id, connection] : FConnections) {
        if (connection->SignedIn() || connection->FBusy || connection->IsClosing())
            continue;
        ServerLogLimited("make-room",
                         QStringLiteral("conn %1 closed to make room: %2 connections is the "
                                        "limit")
                             .arg(id)
                             .arg(FOptions.maxConnections));
        connection->Close(CloseMode::Abort, QStringLiteral("made room for a newer connection"));
        return true;
    }
    return false;
}

void Server::SendHeartbeats()
{
    FHeartbeatTimer.expires_after(FOptions.heartbeatInterval);
    FHeartbeatTimer.async_wait([this](const asio::error_code &error) {
        if (error || FStopping.load())
            return;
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
        SendHeartbeats();
    });
}

void Server::Sweep()
{
    const auto shortest = std::min(FOptions.idleTimeout, FOptions.frameTimeout);
    const auto period = std::clamp<std::chrono::milliseconds>(shortest / 4, 10ms, 1000ms);
    FSweepTimer.expires_after(period);
    FSweepTimer.async_wait([this](const asio::error_code &error) {
        if (error || FStopping.load())
            return;
        std::vector<std::shared_ptr<ServerConnection>> connections;
        {
            std::lock_guard lock(FConnectionsLock);
            connections.reserve(FConnections.size());
            for (const auto &[id, connection] : FConnections)
                connections.push_back(connection);
        }
        const Clock::time_point now = Clock::now();
        for (const auto &connection : connections)
            connection->Sweep(now);
        Sweep();
    });
}

void Server::ConnectionEnded(const std::shared_ptr<ServerConnection> &connection)
{
    // The session layer learns of the end under the handler lock, on a pool thread, after
    // the connection's last request; only then does the server forget the connection.
    FPool->Post(0, [this, connection] {
        if (connection->Kind() == ConnectionKind::Main && sessionHooks().ended) {
            std::lock_guard handlers(FHandlerLock);
            sessionHooks().ended(*this, connection->Id());
        }
        std::lock_guard lock(FConnectionsLock);
        if (connection->FSignedIn.exchange(false))
            SetSignedInAddress(*connection, false);
        if (--FPerAddress[connection->PeerAddress()] <= 0)
            FPerAddress.erase(connection->PeerAddress());
        FConnections.erase(connection->Id());
        FConnectionsChanged.notify_all();
    });
}

void Server::SetSignedInAddress(const ServerConnection &connection, bool signedIn)
{
    asio::error_code error;
    const auto address = asio::ip::make_address_v4(connection.PeerAddress().toStdString(), error);
    if (error)
        return;
    const std::uint32_t key = htonl(address.to_uint());
    if (signedIn) {
        ++FSignedInAddresses[key];
    } else if (--FSignedInAddresses[key] <= 0) {
        FSignedInAddresses.erase(key);
    }
}

bool Server::HasSignedInAddress(std::uint32_t address) const
{
    std::lock_guard lock(FConnectionsLock);
    return FSignedInAddresses.count(address) != 0;
}

bool Server::HasSignedInAddress(const QString &address) const
{
    asio::error_code error;
    const auto parsed = asio::ip::make_address_v4(address.toStdString(), error);
    return !error && HasSignedInAddress(htonl(parsed.to_uint()));
}

// A frame that would take the budget past its size waits in line, unless nothing else is
// being read: then it goes ahead, so one frame of any allowed size always can.
bool Server::ReserveFrame(const std::shared_ptr<ServerConnection> &connection, qint64 size)
{
    std::lock_guard lock(FFrameLock);
    // Those that closed while they waited wait no more.
    while (!FFrameWaiters.empty()) {
        const std::shared_ptr<ServerConnection> first = FFrameWaiters.front().first.lock();
        if (first && !first->IsClosing())
            break;
        FFrameWaiters.pop_front();
    }
    if (FFrameWaiters.empty()
        && (FFrameBytes == 0 || FFrameBytes + size <= FOptions.frameBudget)) {
        FFrameBytes += size;
        connection->FReserved = size;
        return true;
    }
    FFrameWaiters.emplace_back(connection, size);
    return false;
}

void Server::ReleaseFrame(qint64 size)
{
    std::vector<std::pair<std::shared_ptr<ServerConnection>, qint64>> ready;
    {
        std::lock_guard lock(FFrameLock);
        FFrameBytes -= size;
        while (!FFrameWaiters.empty()) {
            const auto &[waiter, wanted] = FFrameWaiters.front();
            std::shared_ptr<ServerConnection> connection = waiter.lock();
            if (!connection || connection->IsClosing()) {
                FFrameWaiters.pop_front();
                continue;
            }
            if (FFrameBytes != 0 && FFrameBytes + wanted > FOptions.frameBudget)
                break;
            FFrameBytes += wanted;
            connection->FReserved = wanted;
            ready.emplace_back(std::move(connection), wanted);
            FFrameWaiters.pop_front();
        }
    }
    for (auto &[connection, wanted] : ready)
        asio::post(FIo, [connection, wanted = wanted] { connection->AllocatePayload(wanted); });
}

void Server::EnforceOutputBudget()
{
    // The budget counts every byte waiting for any client: over it, the connections with
    // the most waiting go first, since they read the slowest.
    for (int round = 0; round < 64 && FQueuedTotal.load() > FOptions.outputBudget; ++round) {
        std::shared_ptr<ServerConnection> slowest;
        {
            std::lock_guard lock(FConnectionsLock);
            for (const auto &[id, connection] : FConnections) {
                if (connection->IsClosing())
                    continue;
                if (!slowest || connection->QueuedBytes() > slowest->QueuedBytes())
                    slowest = connection;
            }
        }
        if (!slowest)
            return;
        ServerLogLimited("output-budget",
                         QStringLiteral("conn %1 closed: %2 bytes wait for it while all "
                                        "output passes the budget of %3 bytes")
                             .arg(slowest->Id())
                             .arg(slowest->QueuedBytes())
                             .arg(FOptions.outputBudget));
        slowest->Abort(QStringLiteral("the slowest reader while output passes the budget"));
    }
}

// Requests of connections that have not signed in wait behind the others by the failed
// sign-ins of their address and by the requests of that address already waiting, so a
// crowd of guessers from a few addresses never delays anyone else's sign-in for long.
int Server::Queued(const ServerConnection &connection, int change)
{
    if (connection.SignedIn())
        return 0;
    int waiting = 0;
    {
        std::lock_guard lock(FConnectionsLock);
        int &count = FWaitingByAddress[connection.PeerAddress()];
        waiting = count;
        count += change;
        if (count <= 0)
            FWaitingByAddress.erase(connection.PeerAddress());
    }
    return change > 0 ? waiting + SignInThrottle::Instance().FailuresOf(connection.PeerAddress())
                      : 0;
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

void Server::Dispatch(const std::shared_ptr<ServerConnection> &connection, TBitDocument &document,
                      std::uint32_t sid, bool compressed)
{
    const QString name = document.Name();
    const RequestHandler *handler = FindRequestHandler(name, FOptions.testHooks);
    std::unique_lock lock(FHandlerLock);
    if (connection->IsClosing())
        return;
    if (connection->Kind() != ConnectionKind::Main && handler && sessionHooks().failing
        && sessionHooks().failing(name)) {
        TBitDocument reply;
        InitReply(reply, document, ErrorRequestFailed);
        connection->SendDocument(reply);
        return;
    }
    if (connection->Kind() == ConnectionKind::Main && sessionHooks().admit) {
        const bool handled = handler && FindRequestHandler(name, false) != nullptr;
        const qint32 refusal = sessionHooks().admit(*connection, name, handled);
        if (handled && refusal != 0) {
            TBitDocument reply;
            InitReply(reply, document, refusal);
            CopyRequestId(document, reply);
            connection->SendDocument(reply);
            return;
        }
    }
    if (!handler) {
        // Before a sign-in anyone may send them, as many as he likes.
        const QString line = QStringLiteral("conn %1: unknown request \"%2\"")
                                 .arg(connection->Id())
                                 .arg(printable(name));
        if (connection->SignedIn())
            ServerLog(line);
        else
            ServerLogLimited("unknown-request", line);
        TBitDocument reply;
        InitReply(reply, document, ErrorUnknownRequest);
        CopyRequestId(document, reply);
        connection->SendDocument(reply);
        return;
    }
    // A request asked again after its answer was lost gets the first one's answer.
    const QString key =
        document.FindNode(u"requestkey") ? document.GetString(u"requestkey") : QString();
    const qint32 userId =
        !key.isEmpty() && connection->Kind() == ConnectionKind::Main && sessionHooks().userOf
            ? sessionHooks().userOf(connection->Id())
            : 0;
    if (userId != 0) {
        if (const auto kept = RepeatedRequests::Find(userId, name, key)) {
            TBitDocument reply;
            reply.Assign(*kept);
            if (TBitNode *id = reply.FindNode(u"requestid")) {
                reply.Root()->ChildNodes()->Remove(id);
                delete id;
            }
            CopyRequestId(document, reply);
            connection->SendDocument(reply);
            return;
        }
    }
    ServerRequest request{*this, connection, document, sid, compressed, &lock};
    QString failure;
    // A write that met a full disk kept nothing: the client tells the person so in words.
    qint32 failureCode = ErrorRequestFailed;
    connection->BeginAnswering(document, userId != 0);
    try {
        (*handler)(request);
    } catch (const ESqlError &error) {
        failure = error.Message();
        if (error.DiskFull())
            failureCode = ErrorServerDiskFull;
    } catch (const Exception &error) {
        failure = error.Message();
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    // A request whose handler sent no answer of its own (a notice to a peer, one that failed
    // part way) is answered here, so that a client that numbers its requests never waits in
    // vain: done, or failed with its ids.
    std::shared_ptr<TBitDocument> answer;
    const bool answered = connection->EndAnswering(&answer);
    const bool numbered = document.FindNode(u"requestid") != nullptr;
    if (userId != 0 && answered && failure.isEmpty() && answer
        && answer->GetInt32(u"errorcode", -1) == 0)
        RepeatedRequests::Keep(userId, name, key, std::move(answer));
    if (connection->Kind() == ConnectionKind::Main && sessionHooks().signedIn) {
        const bool signedIn = sessionHooks().signedIn(connection->Id());
        std::lock_guard connections(FConnectionsLock);
        if (connection->FSignedIn.exchange(signedIn) != signedIn)
            SetSignedInAddress(*connection, signedIn);
    }
    if (!failure.isEmpty())
        ServerLog(QStringLiteral("conn %1: request \"%2\" failed: %3")
                      .arg(connection->Id())
                      .arg(printable(name), printable(failure)));
    if (answered || (failure.isEmpty() && !numbered))
        return;
    TBitDocument reply;
    InitReply(reply, document, failure.isEmpty() ? 0 : failureCode);
    if (numbered)
        TBitDocument::CreateNode<TBitNode_Int32>(reply.Root(), QStringLiteral("requestid"))
            ->SetValue(document.GetInt32(u"requestid"));
    connection->SendDocument(reply);
    if (userId != 0 && failure.isEmpty()) {
        auto kept = std::make_shared<TBitDocument>();
        kept->Assign(reply);
        RepeatedRequests::Keep(userId, name, key, std::move(kept));
    }
}

} // namespace tolvaserver
