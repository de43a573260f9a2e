#include "core/TCPClient.h"

#include "platform/DebugOutput.h"
#include "platform/SteadyClock.h"
#include "platform/UIDispatcher.h"
#include "platform/Worker.h"

#include <QtEndian>

#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <exception>

using namespace std::chrono_literals;

// ---- queues and events -------------------------------------------------------------------

void TTCPDataList::Add(TTCPDATAIN frame)
{
    std::lock_guard guard(FLock);
    FItems.push_back(std::move(frame));
}

std::optional<TTCPDATAIN> TTCPDataList::TakeFirst()
{
    std::lock_guard guard(FLock);
    if (FItems.empty())
        return std::nullopt;
    TTCPDATAIN frame = std::move(FItems.front());
    FItems.pop_front();
    return frame;
}

void TTCPDataList::Clear()
{
    std::deque<TTCPDATAIN> released;
    {
        std::lock_guard guard(FLock);
        released.swap(FItems);
    }
}

int TTCPDataList::Count() const
{
    std::lock_guard guard(FLock);
    return static_cast<int>(FItems.size());
}

void TTCPEvent::Set()
{
    {
        std::lock_guard guard(FLock);
        FSignaled = true;
    }
    FChanged.notify_all();
}

void TTCPEvent::WaitFor(std::optional<std::chrono::milliseconds> timeout)
{
    std::unique_lock lock(FLock);
    if (timeout)
        FChanged.wait_for(lock, *timeout, [this] { return FSignaled; });
    else
        FChanged.wait(lock, [this] { return FSignaled; });
    FSignaled = false;
}

// ---- worker threads ----------------------------------------------------------------------

// The common life of a connection's worker: created, started, told to stop, waited for.
class TTCPThread {
public:
    explicit TTCPThread(TTCPClient *client) : FClient(client)
    {
        FWorker.SetOnStop([this] { Wake(); });
    }
    virtual ~TTCPThread() = default;

    void Start()
    {
        FWorker.Start([this] { Execute(); }, [this](const QString &) { Failed(); });
    }
    void Terminate() { FWorker.Terminate(); }
    bool Terminated() const { return FWorker.Terminated(); }
    bool IsCurrentThread() const { return FWorker.IsCurrentThread(); }
    // Waits for the thread's end. The UI thread keeps serving hand-overs meanwhile, since
    // the thread may itself be waiting for the UI thread.
    void WaitFor() { FWorker.WaitFor(); }

protected:
    virtual void Execute() = 0;
    virtual void Wake() {}

    TTCPClient *FClient;

private:
    // A worker that died (out of memory, say) leaves a connection that cannot work; it is
    // reported like any other failure of the connection.
    void Failed()
    {
        if (!Terminated() && FClient->Connected())
            FClient->SetSocketError();
    }

    TWorker FWorker{"TCP thread"};
};

class TTCPRecvThread : public TTCPThread {
public:
    using TTCPThread::TTCPThread;

protected:
    void Execute() override;

private:
    bool ReadFully(char *dest, std::size_t size);
    void ReportFailure(TcpSocket::RecvResult result, int error);

    TTCPDATAIN FDataIn;
    std::size_t FRecvBytes = 0;
};

class TTCPProcessThread : public TTCPThread {
public:
    using TTCPThread::TTCPThread;

protected:
    void Execute() override;
    void Wake() override { FClient->FProcessEvent.Set(); }

private:
    TTCPRECVDATA FRecvData;
};

class TTCPSendThread : public TTCPThread {
public:
    using TTCPThread::TTCPThread;

protected:
    void Execute() override;
    void Wake() override { FClient->FSendEvent.Set(); }
};

class TTCPManageThread : public TTCPThread {
public:
    using TTCPThread::TTCPThread;

protected:
    void Execute() override;
    void Wake() override { FClient->FManageEvent.Set(); }

private:
    int FHeartbeatCount = 0;
};

namespace {

// The descriptions the debugger output has always shown for failed receives.
QString describeSocketError(int error)
{
    switch (error) {
    case EINTR:
        return QStringLiteral("通过一个WSACancelBlockingCall()来取消一个（阻塞的）调用。");
    case EACCES:
        return QStringLiteral("要求地址为广播地址，但相关标志未能正确设置。");
    case EFAULT:
        return QStringLiteral("buf参数不在用户地址空间中的有效位置。");
    case EINVAL:
        return QStringLiteral("套接口未用bind()捆绑。");
    case EWOULDBLOCK:
        return QStringLiteral("WSAEWOULDBLOCK");
    case EINPROGRESS:
        return QStringLiteral("一个阻塞的WINDOWS套接口调用正在运行中。");
    case ENOTSOCK:
        return QStringLiteral("描述字不是一个套接口。");
    case EMSGSIZE:
        return QStringLiteral(
            "套接口为SOCK_DGRAM类型，且数据报大于WINDOWS套接口实现所支持的最大值。");
    case EOPNOTSUPP:
        return QStringLiteral("已设置了MSG_OOB，但套接口非SOCK_STREAM类型。");
    case ENETDOWN:
        return QStringLiteral("WINDOWS套接口实现检测到网络子系统失效。");
    case ENETRESET:
        return QStringLiteral("由于WINDOWS套接口实现放弃了连接，故该连接必需被复位。");
    case ECONNABORTED:
        return QStringLiteral("由于超时或其他原因引起虚电路的中断。");
    case ECONNRESET:
        return QStringLiteral("虚电路被远端复位。");
    case ENOBUFS:
        return QStringLiteral("WINDOWS套接口实现报告一个缓冲区死锁。");
    case ENOTCONN:
        return QStringLiteral("套接口未被连接。");
    case ESHUTDOWN:
        return QStringLiteral("套接口已被关闭。一个套接口以1或2的how参数调用shutdown()关闭后，"
                              "无法再用sned()函数。");
    default:
        return QString();
    }
}

} // namespace

bool TTCPRecvThread::ReadFully(char *dest, std::size_t size)
{
    // Every piece counts as an arrival, not only the whole frame: a large frame (the sign-in
    // reply of a large organisation) may take a slow link longer than the silence limit, and
    // its bytes coming in show a server that is there.
    const auto piece = static_cast<std::size_t>(FClient->MTUSize());
    std::size_t done = 0;
    while (done < size) {
        std::size_t received = 0;
        const TcpSocket::RecvResult result = FClient->FSocket.RecvExact(
            dest + done, std::min(piece, size - done), piece, &received);
        FRecvBytes += received;
        done += received;
        if (result != TcpSocket::RecvResult::Complete) {
            ReportFailure(result, errno);
            return false;
        }
        FClient->NoteArrival();
    }
    return true;
}

void TTCPRecvThread::ReportFailure(TcpSocket::RecvResult result, int error)
{
    // Our own close ends the receive the same way; that is no failure of the connection.
    if (Terminated())
        return;
    if (result == TcpSocket::RecvResult::Closed) {
        OutputDebugString(QStringLiteral("TCP recv error:ret = 0)"));
    } else {
        const QString description = describeSocketError(error);
        if (!description.isEmpty())
            OutputDebugString(QStringLiteral("TCP recv GetLastError:") + description);
        else
            OutputDebugString(QStringLiteral("TCP recv GetLastError=") + QString::number(error));
    }
    if (FClient->Connected())
        FClient->SetSocketError();
}

void TTCPRecvThread::Execute()
{
    char header[TCPDATAHEADER_SIZE];
    while (!Terminated()) {
        FDataIn = TTCPDATAIN();
        FRecvBytes = 0;
        if (!ReadFully(header, sizeof header))
            return;
        FDataIn.DataHeader = DecodeTCPDataHeader(header);
        const std::uint32_t size = FDataIn.DataHeader.dwDataSize;
        if (size > TCP_MAX_DATA_SIZE) {
            OutputDebugString(QStringLiteral("TCP recv error:dwDataSize = %1 is above the "
                                             "limit of %2 bytes")
                                  .arg(size)
                                  .arg(TCP_MAX_DATA_SIZE));
            if (!Terminated() && FClient->Connected())
                FClient->SetSocketError();
            return;
        }
        if (size > 0) {
            FDataIn.pDataBuffer = QByteArray(static_cast<qsizetype>(size), Qt::Uninitialized);
            if (!ReadFully(FDataIn.pDataBuffer.data(), size))
                return;
        }
        if (FDataIn.DataHeader.bFlag != TCP_FLAG_DATA)
            continue; // heartbeats and unknown frames are dropped unread
        if (FClient->ThinMode()) {
            TTCPRECVDATA recvData;
            FClient->DeliverReceived(FDataIn, recvData);
        } else {
            FClient->FDataInList.Add(std::move(FDataIn));
            FClient->FProcessEvent.Set();
        }
    }
}

void TTCPProcessThread::Execute()
{
    while (!Terminated()) {
        FClient->FProcessEvent.WaitFor();
        while (!Terminated()) {
            std::optional<TTCPDATAIN> frame = FClient->FDataInList.TakeFirst();
            if (!frame) {
                FClient->FDrainedEvent.Set();
                break;
            }
            FClient->DeliverReceived(*frame, FRecvData);
        }
    }
}

void TTCPSendThread::Execute()
{
    while (!Terminated()) {
        FClient->FSendEvent.WaitFor(500ms);
        while (!Terminated()) {
            std::optional<TTCPDATAIN> frame = FClient->FDataOutList.TakeFirst();
            if (!frame)
                break;
            if (!FClient->WriteFrameToSocket(*frame)) {
                if (!Terminated())
                    FClient->SetSocketError();
                return;
            }
        }
    }
}

void TTCPManageThread::Execute()
{
    while (!Terminated()) {
        FClient->FManageEvent.WaitFor(FClient->ManageTick());
        if (Terminated())
            break;
        // Frames that arrived whole before the connection failed (a server's last push, such
        // as the reason it signs the user out) reach their receiver before the close.
        const auto drainEnd = std::chrono::steady_clock::now() + 30s;
        while (!Terminated() && FClient->FConnected.load() && FClient->FSocketError.load()
               && FClient->FDataInList.Count() > 0
               && std::chrono::steady_clock::now() < drainEnd) {
            FClient->FProcessEvent.Set();
            FClient->FDrainedEvent.WaitFor(100ms);
        }
        FClient->ManageConnection(FHeartbeatCount);
    }
}

// ---- the client --------------------------------------------------------------------------

// Marks the thread that is inside Connect or Disconnect, so that a call coming back on the
// same thread (through a hand-over served while it waits) is recognised and not run.
class TTCPClient::TransitionGuard {
public:
    explicit TransitionGuard(TTCPClient &client) : FOwner(client)
    {
        FNested = FOwner.FTransitionThread.load() == std::this_thread::get_id();
        if (FNested)
            return;
        FOwner.LockConnection();
        FOwner.FTransitionThread = std::this_thread::get_id();
    }
    ~TransitionGuard()
    {
        if (FNested)
            return;
        FOwner.FTransitionThread = std::thread::id();
        FOwner.FConnectionLock.unlock();
    }
    bool Nested() const { return FNested; }

private:
    TTCPClient &FOwner;
    bool FNested = false;
};

TTCPClient::TTCPClient() = default;

TTCPClient::~TTCPClient()
{
    Disconnect();
}

void TTCPClient::LockConnection()
{
    if (!UIDispatcher::IsUIThread()) {
        FConnectionLock.lock();
        return;
    }
    while (!UIDispatcher::waitPumping([this] { return FConnectionLock.try_lock(); }, 1000ms)) {
    }
}

bool TTCPClient::Connect(int ATimeOut)
{
    if (FThinMode.load())
        StopManageThread(); // a thin connection has no manage thread
    TransitionGuard guard(*this);
    if (guard.Nested())
        return false;
    if (FConnected.load())
        return true;
    CloseConnection();

    const std::optional<std::uint32_t> address = ResolveIPv4(ServerAddress());
    if (!address)
        return false;
    {
        std::lock_guard lock(FAddressLock);
        FServerIPAddr = IPv4ToText(*address);
    }

    TcpSocket socket = TcpSocket::Create();
    if (!socket.IsValid()) {
        OutputDebugString(QStringLiteral("create socket failed"));
        return false;
    }
    // Each option in its fixed order; the first failure ends the attempt.
    auto fail = [](const char *line) {
        OutputDebugString(QString::fromLatin1(line));
        return false;
    };
    if (!socket.SetReuseAddr(FReuseAddr))
        return fail("set socket reuseaddr failed");
    if (!socket.SetLinger(FLinger))
        return fail("set socket linger failed");
    if (!socket.SetRecvTimeout(0ms))
        return fail("set recv timeout failed");
    if (!socket.SetSendTimeout(0ms))
        return fail("set send timeout failed");
    if (FRecvBufferEnabled && !socket.SetRecvBufferSize(FRecvBufferSize))
        return fail("setsockopt recv buffer failed");
    if (FSendBufferEnabled && !socket.SetSendBufferSize(FSendBufferSize))
        return fail("setsockopt send buffer failed");
    if (!socket.SetNoDelay(true))
        return fail("setsockopt nodelay failed");
    if (!socket.Bind(htonl(INADDR_ANY), static_cast<std::uint16_t>(FLocalPort.load())))
        return fail("bind socket failed");
    // The attempt is bounded by the caller's time-out, not by the system's much longer one.
    if (socket.Connect(*address, static_cast<std::uint16_t>(FServerPort.load()),
                       std::chrono::milliseconds(std::max(ATimeOut, 0)))
        != 0)
        return false;

    FSocket = std::move(socket);
    FSocketHandle = FSocket.Handle();
    // Marked connected before the workers start, so a failure they meet at once is not
    // mistaken for our own close and lost.
    FSocketError = false;
    NoteArrival();
    FConnected = true;
    const bool thin = FThinMode.load();
    if (!thin) {
        FSendThread = std::make_unique<TTCPSendThread>(this);
        FSendThread->Start();
        FProcessThread = std::make_unique<TTCPProcessThread>(this);
        FProcessThread->Start();
    }
    FRecvThread = std::make_unique<TTCPRecvThread>(this);
    FRecvThread->Start();
    if (!thin) {
        std::unique_ptr<TTCPManageThread> finished;
        std::lock_guard lock(FManageThreadLock);
        if (FManageThread && FManageThread->Terminated() && !FManageThread->IsCurrentThread())
            finished = std::move(FManageThread);
        if (!FManageThread) {
            FManageThread = std::make_unique<TTCPManageThread>(this);
            FManageThread->Start();
        }
    }
    return true;
}

void TTCPClient::Disconnect()
{
    StopManageThread();
    TransitionGuard guard(*this);
    if (guard.Nested())
        return;
    CloseConnection();
}

void TTCPClient::StopManageThread()
{
    std::unique_ptr<TTCPManageThread> thread;
    {
        std::lock_guard lock(FManageThreadLock);
        if (!FManageThread)
            return;
        if (FManageThread->IsCurrentThread()) {
            // Called from OnDisconnect: the thread ends when the handler returns.
            FManageThread->Terminate();
            return;
        }
        thread = std::move(FManageThread);
    }
    thread->Terminate();
    thread->WaitFor();
}

void TTCPClient::CloseConnection()
{
    FConnected = false;
    TTCPThread *workers[] = {FRecvThread.get(), FProcessThread.get(), FSendThread.get()};
    for (TTCPThread *worker : workers) {
        if (worker)
            worker->Terminate();
    }
    // Ends a receive call blocked in another thread; the descriptor stays ours until the
    // workers are gone.
    FSocket.Shutdown();
    for (TTCPThread *worker : workers) {
        if (worker)
            worker->WaitFor();
    }
    FRecvThread.reset();
    FProcessThread.reset();
    FSendThread.reset();
    FSocket.Close();
    FSocketHandle = -1;
    FSocketError = false;
    FDataOutList.Clear();
    FDataInList.Clear();
}

void TTCPClient::NoteArrival()
{
    FLastArrival = SteadyClock::Now().time_since_epoch().count();
}

void TTCPClient::WatchServerSilence()
{
    const int limit = FServerSilenceLimit.load();
    if (limit <= 0 || !FConnected.load() || FSocketError.load())
        return;
    const auto last = std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(FLastArrival.load()));
    const auto silence = SteadyClock::Now() - last;
    // A server that stopped answering (a half-open connection, a frozen process) never
    // fails the socket; only its missing heartbeats show it.
    if (silence > limit * FManageTick.load()) {
        OutputDebugString(
            QStringLiteral("TCP nothing from the server for %1 ms")
                .arg(std::chrono::duration_cast<std::chrono::milliseconds>(silence).count()));
        SetSocketError();
    }
}

bool TTCPClient::ManageConnection(int &heartbeatCount)
{
    WatchServerSilence();
    bool broken = false;
    {
        std::lock_guard lock(FConnectionLock);
        if (FConnected.load() && FSocketError.load()) {
            CloseConnection();
            broken = true;
        }
    }
    if (broken) {
        heartbeatCount = 0;
        FireDisconnect();
        return true;
    }
    if (!FConnected.load())
        return false;
    if (FAutoHeartbeat.load() && ++heartbeatCount >= FHeartbeatInterval.load()) {
        heartbeatCount = 0;
        WriteFrame(TCP_FLAG_HEARTBEAT, nullptr, 0, 0, 0);
    }
    return false;
}

void TTCPClient::FireDisconnect()
{
    OutputDebugString(QStringLiteral("FOnDisconnect"));
    std::shared_ptr<const TTCPNotifyEvent> handler;
    {
        std::lock_guard lock(FHandlerLock);
        handler = FOnDisconnect;
    }
    if (!handler || !*handler)
        return;
    try {
        (*handler)(this);
    } catch (const std::exception &error) {
        OutputDebugString(
            QStringLiteral("TCP OnDisconnect raised: %1").arg(QString::fromUtf8(error.what())));
    } catch (...) {
        OutputDebugString(QStringLiteral("TCP OnDisconnect raised an exception"));
    }
}

std::shared_ptr<const TTCPRecvDataEvent> TTCPClient::RecvHandler() const
{
    std::lock_guard lock(FHandlerLock);
    return FOnRecvData;
}

void TTCPClient::DeliverReceived(TTCPDATAIN &frame, TTCPRECVDATA &recvData)
{
    recvData = TTCPRECVDATA();
    recvData.SID = frame.DataHeader.SID;
    recvData.dwDataSize = frame.DataHeader.dwDataSize;
    recvData.pDataBuffer = frame.pDataBuffer.isEmpty() ? nullptr : frame.pDataBuffer.constData();
    recvData.dwReserved1 = frame.DataHeader.dwReserved1;
    recvData.dwReserved2 = frame.DataHeader.dwReserved2;
    recvData.pFrameBuffer = &frame.pDataBuffer;
    const std::shared_ptr<const TTCPRecvDataEvent> handler = RecvHandler();
    if (handler && *handler) {
        // A receiver's failure costs that frame only; the connection goes on.
        try {
            (*handler)(this, &recvData);
        } catch (const std::exception &error) {
            OutputDebugString(
                QStringLiteral("TCP OnRecvData raised: %1").arg(QString::fromUtf8(error.what())));
        } catch (...) {
            OutputDebugString(QStringLiteral("TCP OnRecvData raised an exception"));
        }
    }
    frame.pDataBuffer = QByteArray();
}

std::uint32_t TTCPClient::SendData(const void *lpBuf, std::uint32_t dwSize,
                                   std::uint32_t dwReserved1, std::uint32_t dwReserved2)
{
    return WriteFrame(TCP_FLAG_DATA, lpBuf, lpBuf ? dwSize : 0, dwReserved1, dwReserved2);
}

std::uint32_t TTCPClient::WriteFrame(std::uint8_t bFlag, const void *lpBuf, std::uint32_t dwSize,
                                     std::uint32_t dwReserved1, std::uint32_t dwReserved2)
{
    TTCPDATAIN frame;
    frame.DataHeader.bFlag = bFlag;
    frame.DataHeader.ClientType = 1;
    frame.DataHeader.dwDataSize = dwSize;
    frame.DataHeader.dwReserved1 = dwReserved1;
    frame.DataHeader.dwReserved2 = dwReserved2;
    std::uint32_t sid = 0;
    if (FThinMode.load()) {
        {
            std::lock_guard lock(FSIDLock);
            sid = ++FSID;
        }
        frame.DataHeader.SID = sid;
        // Written from the caller's bytes at once: a bulk block is not copied on the way.
        if (dwSize > 0)
            frame.pDataBuffer = QByteArray::fromRawData(static_cast<const char *>(lpBuf),
                                                        static_cast<qsizetype>(dwSize));
        if (!WriteFrameToSocket(frame))
            SetSocketError();
        return sid;
    }
    if (dwSize > 0)
        frame.pDataBuffer =
            QByteArray(static_cast<const char *>(lpBuf), static_cast<qsizetype>(dwSize));
    {
        std::lock_guard lock(FSIDLock);
        sid = ++FSID;
        frame.DataHeader.SID = sid;
        FDataOutList.Add(std::move(frame));
    }
    FSendEvent.Set();
    return sid;
}

bool TTCPClient::WriteFrameToSocket(const TTCPDATAIN &frame)
{
    char header[TCPDATAHEADER_SIZE];
    EncodeTCPDataHeader(frame.DataHeader, header);
    const auto piece = static_cast<std::size_t>(MTUSize());
    if (!FSocket.SendInPieces(header, sizeof header, piece))
        return false;
    const qsizetype size = frame.pDataBuffer.size();
    return size == 0
           || FSocket.SendInPieces(frame.pDataBuffer.constData(), static_cast<std::size_t>(size),
                                   piece);
}

void TTCPClient::SetSocketError()
{
    bool expected = false;
    if (FSocketError.compare_exchange_strong(expected, true))
        FManageEvent.Set();
}

// ---- properties --------------------------------------------------------------------------

void TTCPClient::SetConnected(bool value)
{
    if (value)
        Connect(15000);
    else
        Disconnect();
}

void TTCPClient::SetThinMode(bool value)
{
    if (!Connected())
        FThinMode = value;
}

QString TTCPClient::ServerAddress() const
{
    std::lock_guard lock(FAddressLock);
    return FServerAddress;
}

void TTCPClient::SetServerAddress(const QString &value)
{
    if (Connected())
        return;
    std::lock_guard lock(FAddressLock);
    FServerAddress = value.left(255);
}

QString TTCPClient::ServerIPAddr() const
{
    std::lock_guard lock(FAddressLock);
    return FServerIPAddr;
}

void TTCPClient::SetServerPort(int value)
{
    if (!Connected())
        FServerPort = std::clamp(value, 0, 65535);
}

void TTCPClient::SetLocalPort(int value)
{
    if (!Connected())
        FLocalPort = std::clamp(value, 0, 65535);
}

void TTCPClient::SetUseComInThread(bool value)
{
    if (!Connected())
        FUseComInThread = value;
}

void TTCPClient::SetFixedBufferSizes(bool value)
{
    if (Connected())
        return;
    FRecvBufferEnabled = value;
    FSendBufferEnabled = value;
}

void TTCPClient::SetMTUSize(int value)
{
    if (!Connected())
        FMTUSize = std::max(value, 100);
}

void TTCPClient::SetAutoHeartbeat(bool value)
{
    if (!Connected())
        FAutoHeartbeat = value;
}

void TTCPClient::SetHeartbeatInterval(int value)
{
    if (!Connected())
        FHeartbeatInterval = std::max(value, 5);
}

TTCPRecvDataEvent TTCPClient::OnRecvData() const
{
    std::lock_guard lock(FHandlerLock);
    return FOnRecvData ? *FOnRecvData : TTCPRecvDataEvent();
}

void TTCPClient::SetOnRecvData(TTCPRecvDataEvent value)
{
    if (Connected())
        return;
    auto handler = std::make_shared<const TTCPRecvDataEvent>(std::move(value));
    std::lock_guard lock(FHandlerLock);
    FOnRecvData = std::move(handler);
}

TTCPNotifyEvent TTCPClient::OnDisconnect() const
{
    std::lock_guard lock(FHandlerLock);
    return FOnDisconnect ? *FOnDisconnect : TTCPNotifyEvent();
}

void TTCPClient::SetOnDisconnect(TTCPNotifyEvent value)
{
    if (Connected())
        return;
    auto handler = std::make_shared<const TTCPNotifyEvent>(std::move(value));
    std::lock_guard lock(FHandlerLock);
    FOnDisconnect = std::move(handler);
}

void TTCPClient::SetManageTick(std::chrono::milliseconds value)
{
    FManageTick = std::max(value, std::chrono::milliseconds(1));
}

void TTCPClient::SetServerSilenceLimit(int value)
{
    if (!Connected())
        FServerSilenceLimit = std::max(value, 0);
}
