// The peer-to-peer UDP base: one endpoint that signs in to the server's peer-to-peer service,
// punches through to a peer and carries datagrams to it directly or through the server's
// relay, and the reliable channels that turn those datagrams into ordered message streams.
#pragma once

#include "core/P2PDatagram.h"
#include "platform/UdpSocket.h"
#include "platform/Worker.h"

#include <QByteArray>
#include <QString>

#include <array>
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

// ---- the endpoint ------------------------------------------------------------------------

// An auto-reset event: Set wakes one wait (or the next one to come).
using TP2PEvent = TWakeEvent;

class TP2PChannel;
class TP2PNoLossChannel;

// The channels attached to one client, in the order attached; owns none of them. Add,
// Remove and FindChannel are called with the list locked.
class TP2PChannelList {
public:
    void Lock() { FLock.lock(); }
    void UnLock() { FLock.unlock(); }
    void Add(TP2PChannel *AItem);
    void Remove(TP2PChannel *AItem);
    // Searched from the last channel to the first.
    TP2PChannel *FindChannel(quint32 AChannelID) const;
    const std::vector<TP2PChannel *> &GetItems() const { return FItems; }
    TP2PChannel *Items(int AIndex) const { return FItems.at(std::size_t(AIndex)); }
    int Count() const { return int(FItems.size()); }

private:
    std::mutex FLock;
    std::vector<TP2PChannel *> FItems;
};

class TP2PClient;
class TP2PRecvThread;
class TP2PSendThread;
using TP2PNotifyEvent = std::function<void(TP2PClient *Sender)>;

// Handlers run on the receive thread; they must not call Logout of their own client (it
// waits for that very thread). A derived client calls Logout in its own destructor, so that
// its handlers are not running while its parts go away.
class TP2PClient {
public:
    TP2PClient();
    virtual ~TP2PClient();

    TP2PClient(const TP2PClient &) = delete;
    TP2PClient &operator=(const TP2PClient &) = delete;

    // Opens the endpoint when needed, signs in to the service and waits up to AWaitTime
    // milliseconds for its answer. True when signed in.
    bool Login(int AWaitTime);
    // Stops both threads, closes the socket, forgets the addresses and clears the flags.
    void Logout();
    // Hole punching towards the peer set with RemoteIP and RemotePort; read P2PConnected.
    void P2PConnect(const QString &ALocalIP, int ALocalPort, int AWaitTime);
    // The same for a peer in this local network: the copy sent to the server names the
    // peer's public address as its destination.
    void P2PConnect2(const QString &ALocalIP, int ALocalPort, const QString &ARemoteNetIP,
                     int ARemoteNetPort, int AWaitTime);
    void ManualSetP2PConnected(bool ASuccess);
    // Queues a copy of the datagram (its MsgLen bytes, at most 1500) for the send thread,
    // which sends it to the peer once punched, else to the server for relaying.
    void SendMsg(const void *pMsg);

    QString ServerHost() const;
    void SetServerHost(const QString &AValue);
    int ServerPort() const { return FServerPort.load(); }
    void SetServerPort(int AValue);
    // The signed-in user's nickname, which the owner passes in for this endpoint's log lines.
    QString NickName() const;
    void SetNickName(const QString &AValue);
    QString ServerIP() const;
    int LocalPort() const { return FLocalPort.load(); }
    bool ReuseAddr() const { return FReuseAddr; }
    void SetReuseAddr(bool AValue);
    bool RecvBufferEnabled() const { return FRecvBufferEnabled; }
    void SetRecvBufferEnabled(bool AValue);
    bool SendBufferEnabled() const { return FSendBufferEnabled; }
    void SetSendBufferEnabled(bool AValue);
    int RecvBufferSize() const { return FRecvBufferSize; }
    void SetRecvBufferSize(int AValue);
    int SendBufferSize() const { return FSendBufferSize; }
    void SetSendBufferSize(int AValue);
    int SocketHandle() const { return FSocketHandle.load(); }
    bool SocketError() const { return FSocketError.load(); }
    bool Logined() const { return FLogined.load(); }
    quint8 LoginResult() const { return FLoginResult.load(); }
    QString LocalNetIP() const;
    int LocalNetPort() const { return FLocalNetPort.load(); }
    TP2PSockAddr ServerSockAddr() const { return TP2PSockAddr::FromKey(FServerSockAddr); }
    TP2PSockAddr RemoteSockAddr() const { return TP2PSockAddr::FromKey(FRemoteSockAddr); }
    QString RemoteIP() const;
    // Ignored unless the text is a valid dotted IPv4 address.
    void SetRemoteIP(const QString &AValue);
    int RemotePort() const { return RemoteSockAddr().Port; }
    void SetRemotePort(int AValue);
    bool PositiveConnected() const { return FPositiveConnected.load(); }
    bool NegativeConnected() const { return FNegativeConnected.load(); }
    bool P2PConnected() const { return FP2PConnected.load(); }
    TP2PChannelList &Channels() { return FChannels; }
    TP2PNotifyEvent OnSocketError() const;
    void SetOnSocketError(TP2PNotifyEvent AValue);

protected:
    // Runs on the receive thread for every datagram that passed the sender rules. A derived
    // client handles its own message ids and passes every other datagram to this one.
    virtual void ProcP2PMsgItem(const char *pMsg, int ALen, const TP2PSockAddr &AFrom);
    // Sends one datagram at once (not queued) to the address.
    bool SendMsgTo(const char *pMsg, int ALen, const TP2PSockAddr &ATo);

private:
    friend class TP2PRecvThread;
    friend class TP2PSendThread;
    friend class TP2PChannel;

    struct TSentPunch {
        quint16 MsgID;
        TP2PSockAddr Sender;
        TP2PSockAddr Dest;
    };

    bool OpenEndpoint();
    void CloseEndpoint();
    // The one place that decides whom this endpoint listens to (see the .cpp).
    bool AcceptDatagram(const char *pMsg, int ALen, const TP2PSockAddr &AFrom);
    void ReceiveDatagram(const char *pMsg, int ALen, const TP2PSockAddr &AFrom);
    void SocketFailed();
    void ProcLoginAck(const TP2PMsg_LoginAck &AMsg);
    void AnswerPunch(const TP2PMsg_Punch &AMsg);
    void RememberPunch(quint16 AMsgID, const TP2PSockAddr &ASender, const TP2PSockAddr &ADest);
    bool AnswersOurPunch(const TP2PMsg_Punch &AMsg);
    bool ExpectsPunchFrom(const TP2PSockAddr &ASender);
    void ProcDataMsg(const char *pMsg, int ALen);
    void ProcDataAckMsg(const char *pMsg, int ALen);
    void PunchLoop(const QByteArray &AToPeer, const QByteArray &AToServer, bool ASleepBetween,
                   int AWaitTime);
    void SendQueued();
    void QueueDatagrams(const void *const *AMsgs, int ACount);
    void ResolveServer();

    UdpSocket FSocket;
    std::atomic<int> FSocketHandle{-1};
    std::atomic<bool> FSocketError{false};
    bool FReuseAddr = false;
    bool FRecvBufferEnabled = true;
    bool FSendBufferEnabled = true;
    int FRecvBufferSize = 32767;
    int FSendBufferSize = 16384;

    mutable std::mutex FAddressLock; // the texts below
    QString FNickName;
    QString FServerHost;
    QString FServerIP;
    QString FLocalNetIP;
    std::atomic<quint64> FServerSockAddr{0};
    std::atomic<int> FServerPort{0};
    std::atomic<int> FLocalPort{0};
    std::atomic<int> FLocalNetPort{0};
    std::atomic<quint64> FRemoteSockAddr{0};

    std::atomic<bool> FNegativeConnected{false};
    std::atomic<bool> FPositiveConnected{false};
    std::atomic<bool> FP2PConnected{false};
    std::atomic<bool> FLogined{false};
    std::atomic<quint8> FLoginResult{0};
    std::atomic<bool> FLoginReturn{false};
    std::mutex FLoginLock;
    std::condition_variable FLoginChanged;

    std::unique_ptr<TP2PRecvThread> FRecvThread;
    std::unique_ptr<TP2PSendThread> FSendThread;
    std::mutex FSendingListLock;
    std::deque<QByteArray> FSendingList;
    TP2PEvent FSendEvent;
    std::atomic<bool> FHoldSendWake{false};
    std::atomic<bool> FSendWakePending{false};
    std::atomic<std::thread::id> FRecvThreadId{};
    TP2PChannelList FChannels;
    std::mutex FSendLock; // every send call on the socket, and its closing

    std::mutex FPunchLock;
    std::deque<TSentPunch> FSentPunches;

    mutable std::mutex FHandlerLock;
    TP2PNotifyEvent FOnSocketError;
};

// ---- channels ----------------------------------------------------------------------------

// One logical stream over a client. Its id comes from a process-wide numbering that hands
// out the ids 1 to 255 in turn, skipping those of living channels, because a piece names its
// receiving channel in one byte; an id is free again once its channel is destroyed.
class TP2PChannel {
public:
    // Raises Exception when all 255 ids are taken by living channels.
    TP2PChannel();
    // A derived channel calls Stop in its own destructor, while its parts still exist.
    virtual ~TP2PChannel();

    TP2PChannel(const TP2PChannel &) = delete;
    TP2PChannel &operator=(const TP2PChannel &) = delete;

    TP2PClient *Client() const;
    // Moves the channel from its former client's list to the new client's.
    void SetClient(TP2PClient *AClient);
    bool Active() const { return FActive.load(); }
    void SetActive(bool AValue);
    quint32 ChannelID() const { return FChannelID; }
    quint32 RemoteChannelID() const { return FRemoteChannelID.load(); }
    void SetRemoteChannelID(quint32 AValue) { FRemoteChannelID = AValue; }

    virtual void Start() {}
    virtual void Stop() {}

protected:
    // Queues datagrams on the attached client; false when there is none.
    bool SendThroughClient(const void *const *AMsgs, int ACount);
    // The client's peer address, null without a client.
    TP2PSockAddr ClientRemoteSockAddr() const;

    std::atomic<bool> FActive{false};

private:
    friend class TP2PClient;
    // The client is going away: forget it if it is still ours.
    void ClientGone(TP2PClient *AClient);

    mutable std::mutex FClientLock;
    TP2PClient *FClient = nullptr;
    quint32 FChannelID = 0;
    std::atomic<quint32> FRemoteChannelID{0};
};

// A rate over windows of 600 ms: the mean of the non-zero values among the last five
// windows, in KiB per second.
class TP2PRateMeter {
public:
    void Update(qint64 ABytes, quint32 ATickCount);
    double CurRate() const;
    double NewestRate() const;

private:
    mutable std::mutex FLock;
    double FCurRate = 0;
    std::array<double, 5> FLastRates{};
    qint64 FTempReadBytes = 0;
    quint32 FLastTickCount = 0;
};

using TP2PChannelNotifyEvent = std::function<void(TP2PNoLossChannel *Sender)>;

// An ordered, loss-free stream of messages: each message is cut into numbered pieces of at
// most 1001 bytes, resent every 50 ms until acknowledged with at most 32 in flight, and the
// receiver hands complete messages over strictly in sending order.
class TP2PNoLossChannel : public TP2PChannel {
public:
    TP2PNoLossChannel();
    ~TP2PNoLossChannel() override;

    void Start() override;
    void Stop() override;
    // Queues one message and returns at once: false (nothing sent, no number used) when the
    // channel is not active, the count is not above 0, the message is longer than 65535
    // pieces, or the peer was given up.
    bool SendData(const void *ABuffer, qint64 ACount);

    bool Synchronized() const { return FSynchronized.load(); }
    void SetSynchronized(bool AValue) { FSynchronized = AValue; }
    double RecvRate() const { return FRecvRate.CurRate(); }
    double SendRate() const { return FSendRate.CurRate(); }
    // Pieces waiting for their acknowledgement.
    int SendingCount() const;

    // A piece left unacknowledged this long since its first send, or this long without a
    // word from the peer while the channel waits for it (AwaitsPeer), means the peer is gone:
    // the channel stops sending, drops its pieces and reports it once. 30 s by default.
    std::chrono::milliseconds PeerTimeout() const { return FPeerTimeout.load(); }
    void SetPeerTimeout(std::chrono::milliseconds AValue) { FPeerTimeout = AValue; }
    bool PeerLost() const { return FPeerLost.load(); }
    // The tick (GetTickCount) at which the peer was last heard on this channel: a piece or
    // an acknowledgement, or the start.
    quint32 LastHeardTick() const { return FLastHeard.load(); }
    // Called on the channel's send thread when the peer is given up.
    void SetOnPeerLost(TP2PChannelNotifyEvent AValue);

protected:
    // Called on the send thread whenever fewer than 32 pieces wait: feed more with SendData.
    virtual void FillSendQueue() {}
    // Whether the channel waits for the peer to send (a receiver whose message has not all
    // come): a silent peer is then given up. Asked on the send thread.
    virtual bool AwaitsPeer() const { return false; }
    // One delivered message, on the replay thread or (Synchronized) on the UI thread.
    virtual void RecvData(const char *ABuffer, qint64 ACount);
    virtual void UpdateRecvRate(qint64 ABytes);
    virtual void UpdateSendRate(qint64 ABytes);

private:
    friend class TP2PClient;

    struct TP2PSendingItem {
        QByteArray ItemData; // the piece's datagram
        quint32 DataID = 0;
        quint16 PieceID = 0;
        quint32 FirstSendTime = 0;
        quint32 LastSendTime = 0;
        int SendCount = 0;
    };
    struct TReplayMessage {
        quint32 DataLen = 0;
        quint32 PieceCount = 0;
        quint32 Received = 0;
    };

    // From the client's receive thread: false when the piece is refused (it must not be
    // acknowledged then).
    bool ReceivePiece(const TP2PMsg_Data &APiece);
    void ReceiveAck(const TP2PMsg_DataAck &AAck);
    // With the piece list locked: queue the next message for delivery when it is complete.
    void QueueNextIfComplete();
    // The loops of the send and replay threads.
    void SendLoop();
    void ReplayLoop();
    // One pass of the send thread; false when the peer was given up in it.
    bool SendWindow();
    // Whether the peer has been silent for the time-out while the channel awaits it.
    bool PeerSilent() const;
    void GiveUpPeer(const QString &AWhy);
    // One delivery of the replay thread; false when there was nothing to deliver.
    bool ReplayNext();
    void ClearStoredPieces();

    std::mutex FSendDataLock;
    std::atomic<quint32> FDataID{0};
    std::unique_ptr<TWorker> FSendThread;
    mutable std::mutex FSendingListLock;
    std::deque<TP2PSendingItem> FSendingList;
    int FAcksSincePass = 0;
    TP2PEvent FSendEvent;

    std::mutex FCompleteDataIDListLock;
    std::deque<quint32> FCompleteDataIDList;

    std::mutex FReplayDataListLock;
    quint32 FLastReplayDataID = 0;
    quint32 FMaxDataID = 0;
    // Received pieces not yet delivered, by (DataID << 16 | PieceID), and what is known of
    // each of their messages.
    std::map<quint64, QByteArray> FReplayDataList;
    std::map<quint32, TReplayMessage> FReplayMessages;

    std::unique_ptr<TWorker> FReplayThread;
    TP2PEvent FReplayEvent;
    std::vector<char> FBuffer;

    std::atomic<bool> FSynchronized{false};
    TP2PRateMeter FRecvRate;
    TP2PRateMeter FSendRate;

    std::atomic<std::chrono::milliseconds> FPeerTimeout{std::chrono::seconds(30)};
    std::atomic<bool> FPeerLost{false};
    // When the peer was last heard on this channel (a piece or an acknowledgement).
    std::atomic<quint32> FLastHeard{0};
    mutable std::mutex FHandlerLock;
    TP2PChannelNotifyEvent FOnPeerLost;
};
