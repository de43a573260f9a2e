// One framed TCP connection to the server: the main connection with its receive, process,
// send and manage threads and heartbeats, or a thin one whose only worker is the receiver.
#pragma once

#include "core/TCPFrame.h"
#include "platform/TcpSocket.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// A frame waiting in a queue; it owns its payload (empty when the data size is 0).
struct TTCPDATAIN {
    TTCPDATAHEADER DataHeader;
    QByteArray pDataBuffer;
};

// What a receiver is handed; pDataBuffer is valid only during the call.
struct TTCPRECVDATA {
    std::uint8_t ClientType = 0; // not filled on receipt
    std::uint32_t SID = 0;
    std::uint32_t dwDataSize = 0;
    const char *pDataBuffer = nullptr;
    std::uint32_t dwReserved1 = 0;
    std::uint32_t dwReserved2 = 0;
    // The buffer pDataBuffer points into, which a receiver that keeps the payload past the
    // call may take (move) instead of copying it; pDataBuffer is not read after that.
    QByteArray *pFrameBuffer = nullptr;
};
using PTCPRECVDATA = TTCPRECVDATA *;

class TTCPClient;
using TTCPRecvDataEvent = std::function<void(TTCPClient *Sender, PTCPRECVDATA lpRecvData)>;
using TTCPNotifyEvent = std::function<void(TTCPClient *Sender)>;

// A queue of frames between two threads; its lock is held only to append or take one.
class TTCPDataList {
public:
    void Add(TTCPDATAIN frame);
    std::optional<TTCPDATAIN> TakeFirst();
    void Clear();
    int Count() const;

private:
    mutable std::mutex FLock;
    std::deque<TTCPDATAIN> FItems;
};

// An auto-reset event: Set wakes one wait (or the next one to come).
class TTCPEvent {
public:
    void Set();
    // Waits until set or until the time-out passes (no time-out when not given).
    void WaitFor(std::optional<std::chrono::milliseconds> timeout = std::nullopt);

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FSignaled = false;
};

class TTCPThread;
class TTCPRecvThread;
class TTCPProcessThread;
class TTCPSendThread;
class TTCPManageThread;

// Handlers of OnRecvData and OnDisconnect must not call Connect or Disconnect of their own
// client directly; they post the call (as the session does): those operations wait for the
// worker threads, the handler's own among them. Connect and Disconnect called again on the
// UI thread while one of them waits there (through a queued call) return at once; such a
// nested Connect fails.
class TTCPClient {
public:
    TTCPClient();
    ~TTCPClient();

    TTCPClient(const TTCPClient &) = delete;
    TTCPClient &operator=(const TTCPClient &) = delete;

    // Connects within ATimeOut milliseconds; true when connected.
    bool Connect(int ATimeOut);
    // Stops every worker, closes the socket and empties both queues, without OnDisconnect.
    void Disconnect();
    // Sends one data frame with a copy of the bytes and returns its SID. Normal mode queues
    // it for the send thread; thin mode writes it before returning. A failed write shows
    // through SocketError (and OnDisconnect in normal mode), not through the result.
    std::uint32_t SendData(const void *lpBuf, std::uint32_t dwSize, std::uint32_t dwReserved1 = 0,
                           std::uint32_t dwReserved2 = 0);
    // Marks the connection as failed, once, and wakes the manage thread.
    void SetSocketError();

    int SocketHandle() const { return FSocketHandle.load(); }
    bool SocketError() const { return FSocketError.load(); }
    bool Connected() const { return FConnected.load(); }
    void SetConnected(bool value);
    bool ThinMode() const { return FThinMode.load(); }
    void SetThinMode(bool value);
    QString ServerAddress() const;
    void SetServerAddress(const QString &value);
    QString ServerIPAddr() const;
    int ServerPort() const { return FServerPort.load(); }
    void SetServerPort(int value);
    int LocalPort() const { return FLocalPort.load(); }
    void SetLocalPort(int value);
    // COM has no counterpart here; the flag is kept for the owners that set it.
    bool UseComInThread() const { return FUseComInThread.load(); }
    void SetUseComInThread(bool value);
    int MTUSize() const { return FMTUSize.load(); }
    void SetMTUSize(int value);
    // Off: the system sizes the socket's buffers (and grows them with the traffic) instead of
    // the fixed 32 KiB, for connections that carry bulk data. Set while disconnected.
    void SetFixedBufferSizes(bool value);
    bool AutoHeartbeat() const { return FAutoHeartbeat.load(); }
    void SetAutoHeartbeat(bool value);
    // In manage ticks: a heartbeat goes out every HeartbeatInterval ticks.
    int HeartbeatInterval() const { return FHeartbeatInterval.load(); }
    void SetHeartbeatInterval(int value);
    TTCPRecvDataEvent OnRecvData() const;
    void SetOnRecvData(TTCPRecvDataEvent value);
    TTCPNotifyEvent OnDisconnect() const;
    void SetOnDisconnect(TTCPNotifyEvent value);

    // The manage thread's tick, 1000 ms; tests shorten it to run heartbeats fast.
    std::chrono::milliseconds ManageTick() const { return FManageTick.load(); }
    void SetManageTick(std::chrono::milliseconds value);
    // In manage ticks: a connection on which nothing arrives for this long (the server's
    // heartbeats included) is taken as lost, like a failed socket. The server sends a
    // heartbeat every 5 s, so the default of 20 is four missed ones; 0 never gives up.
    int ServerSilenceLimit() const { return FServerSilenceLimit.load(); }
    void SetServerSilenceLimit(int value);

private:
    friend class TTCPRecvThread;
    friend class TTCPProcessThread;
    friend class TTCPSendThread;
    friend class TTCPManageThread;

    class TransitionGuard;

    // The frame writer: takes the next SID and queues (normal) or writes (thin) the frame.
    std::uint32_t WriteFrame(std::uint8_t bFlag, const void *lpBuf, std::uint32_t dwSize,
                             std::uint32_t dwReserved1, std::uint32_t dwReserved2);
    // Writes a frame's header and payload with the piece writer.
    bool WriteFrameToSocket(const TTCPDATAIN &frame);
    // Closes what is left of a connection: workers but the manage thread, socket, queues.
    void CloseConnection();
    // Stops the manage thread and waits for its end (unless called on it).
    void StopManageThread();
    // One tick of the manage thread; returns whether the connection was found broken.
    bool ManageConnection(int &heartbeatCount);
    void NoteArrival();
    // Marks the connection failed when the server has been silent past the limit.
    void WatchServerSilence();
    void FireDisconnect();
    std::shared_ptr<const TTCPRecvDataEvent> RecvHandler() const;
    void DeliverReceived(TTCPDATAIN &frame, TTCPRECVDATA &recvData);
    // Takes the lock of Connect, Disconnect and the error path; the UI thread keeps serving
    // hand-overs while it waits for it.
    void LockConnection();

    TcpSocket FSocket;
    std::atomic<int> FSocketHandle{-1};
    std::atomic<int> FServerPort{0};
    QString FServerAddress;
    QString FServerIPAddr;
    mutable std::mutex FAddressLock;
    std::atomic<int> FLocalPort{0};
    std::atomic<bool> FSocketError{false};
    std::atomic<bool> FConnected{false};
    std::atomic<bool> FThinMode{false};
    std::atomic<bool> FUseComInThread{false};
    std::atomic<int> FMTUSize{1400};
    bool FReuseAddr = false;
    int FLinger = 0;
    bool FRecvBufferEnabled = true;
    bool FSendBufferEnabled = true;
    int FRecvBufferSize = 32767;
    int FSendBufferSize = 32767;
    std::atomic<bool> FAutoHeartbeat{true};
    std::atomic<int> FHeartbeatInterval{5};
    std::atomic<std::chrono::milliseconds> FManageTick{std::chrono::milliseconds(1000)};
    std::atomic<int> FServerSilenceLimit{20};
    // When the last whole frame (or frame header) arrived, on the steady clock.
    std::atomic<std::chrono::steady_clock::rep> FLastArrival{0};

    TTCPDataList FDataInList;
    TTCPDataList FDataOutList;
    // The wake-up events live with the client, so a sender never touches a thread object
    // that a reconnection is replacing.
    TTCPEvent FProcessEvent;
    TTCPEvent FSendEvent;
    TTCPEvent FManageEvent;
    // Set by the processing thread each time it finds the list of received frames empty.
    TTCPEvent FDrainedEvent;

    std::unique_ptr<TTCPRecvThread> FRecvThread;
    std::unique_ptr<TTCPProcessThread> FProcessThread;
    std::unique_ptr<TTCPSendThread> FSendThread;
    std::unique_ptr<TTCPManageThread> FManageThread;
    std::mutex FManageThreadLock;

    // Sequence counter; taken together with the append so frames leave in SID order.
    std::uint32_t FSID = 0;
    std::mutex FSIDLock;

    mutable std::mutex FHandlerLock;
    std::shared_ptr<const TTCPRecvDataEvent> FOnRecvData;
    std::shared_ptr<const TTCPNotifyEvent> FOnDisconnect;

    std::mutex FConnectionLock;
    std::atomic<std::thread::id> FTransitionThread{};
};
