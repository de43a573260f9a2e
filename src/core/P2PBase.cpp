// The peer-to-peer client: its UDP endpoint, sign-in at the peer-to-peer service, hole
// punching, and the threads that receive and send its datagrams.
#include "core/P2PBase.h"

#include "core/IPHelp.h"
#include "core/P2PShared.h"
#include "platform/DebugOutput.h"
#include "platform/Worker.h"

#include <algorithm>
#include <cerrno>
#include <thread>

using namespace std::chrono_literals;
using namespace P2PShared;

namespace {

// The send queue of a client never holds more than this: a channel that keeps resending
// while its client is closed must not make the queue grow without end.
constexpr std::size_t MaxQueuedDatagrams = 8192;
// How many punch messages this endpoint remembers having sent, to recognise the answers.
constexpr std::size_t MaxRememberedPunches = 64;
// In milliseconds: the pause in each round of PunchLoop, and also the amount that round counts
// against the caller's waiting time.
constexpr int PunchStep = 100;
constexpr int RecvBatchSize = 32;

using namespace P2PBytes;

} // namespace

// ---- events and the channel list ---------------------------------------------------------

void TP2PChannelList::Add(TP2PChannel *AItem)
{
    FItems.push_back(AItem);
}

// Removes the first entry that holds this pointer and does nothing when there is none. The channel
// itself is not deleted: the list holds plain pointers and owns nothing. No lock is taken here, so
// the caller brackets the call with Lock and UnLock, as the client's destructor does.
void TP2PChannelList::Remove(TP2PChannel *AItem)
{
    const auto found = std::find(FItems.begin(), FItems.end(), AItem);
    if (found != FItems.end())
        FItems.erase(found);
}

// Searches from the newest entry back, so when two channels carry the same id the one added last
// is found. The pointer is only good while the caller holds the list's lock; ProcDataMsg and
// ProcDataAckMsg keep it until they are done with the channel.
TP2PChannel *TP2PChannelList::FindChannel(quint32 AChannelID) const
{
    for (auto item = FItems.rbegin(); item != FItems.rend(); ++item) {
        if ((*item)->ChannelID() == AChannelID)
            return *item;
    }
    return nullptr;
}

// ---- the client's threads ----------------------------------------------------------------

class TP2PRecvThread {
public:
    explicit TP2PRecvThread(TP2PClient *AClient) : FClient(AClient) {}

    void Start()
    {
        FWorker.Start([this] {
            FClient->FRecvThreadId = std::this_thread::get_id();
            Execute();
        });
    }
    // The caller wakes the blocked receive by shutting the socket down.
    void Stop() { FWorker.Stop(); }
    void Terminate() { FWorker.Terminate(); }

private:
    void Execute()
    {
        // Whatever is waiting is taken in one call; each datagram is then handled alone.
        std::array<UdpDatagram, RecvBatchSize> items;
        // Each datagram gets its own slot of P2P_MAX_MSG_LEN bytes in the one buffer, so slot 2
        // begins at 2 * P2P_MAX_MSG_LEN. The slots are reused by the next batch, so whatever
        // handles a datagram must copy what it wants to keep.
        for (int i = 0; i < RecvBatchSize; ++i)
            items[std::size_t(i)].data = FRecvBuffer.data() + std::size_t(i) * P2P_MAX_MSG_LEN;
        while (!FWorker.Terminated()) {
            const int received =
                FClient->FSocket.RecvBatch(items.data(), RecvBatchSize, P2P_MAX_MSG_LEN);
            // Checked again after the blocking call: CloseEndpoint wakes the receive by shutting
            // the socket down, and that must end the thread quietly and not be reported as a
            // socket failure.
            if (FWorker.Terminated())
                break;
            // One failed receive ends this thread for good. Nothing more arrives until the
            // endpoint has been closed and opened again.
            if (received < 0) {
                OutputDebugString(QStringLiteral("P2P recv failed with error %1").arg(errno));
                FClient->SocketFailed();
                break;
            }
            FClient->FHoldSendWake = true;
            for (int i = 0; i < received; ++i) {
                const UdpDatagram &item = items[std::size_t(i)];
                // Longer than the buffer: dropped, never taken as its first 1500 bytes.
                if (item.size > P2P_MAX_MSG_LEN)
                    continue;
                P2PLog.Guard("TP2PClient.ReceiveDatagram", [&] {
                    FClient->ReceiveDatagram(item.data, int(item.size), {item.address, item.port});
                });
            }
            // The hold is lifted before the pending wake is looked at. A wake put off during the
            // batch has to be given here: QueueDatagrams signals only when the queue was empty, so
            // if this one were lost, later datagrams would find a filled queue and wake nobody.
            FClient->FHoldSendWake = false;
            if (FClient->FSendWakePending) {
                FClient->FSendWakePending = false;
                FClient->FSendEvent.Set();
            }
        }
    }

    TP2PClient *FClient;
    std::vector<char> FRecvBuffer = std::vector<char>(RecvBatchSize * P2P_MAX_MSG_LEN);
    TWorker FWorker{"P2P receive thread"};
};

class TP2PSendThread {
public:
    explicit TP2PSendThread(TP2PClient *AClient) : FClient(AClient)
    {
        // The send thread sleeps on the event, not on the worker's stop flag, so stopping has to
        // set the event too; otherwise Execute would never get to see that it is terminated.
        FWorker.SetOnStop([this] { FClient->FSendEvent.Set(); });
    }

    void Start()
    {
        FWorker.Start([this] { Execute(); });
    }
    void Stop() { FWorker.Stop(); }

private:
    void Execute()
    {
        for (;;) {
            FClient->FSendEvent.WaitFor();
            // Tested before sending, so a stop leaves whatever is still queued unsent.
            if (FWorker.Terminated())
                break;
            FClient->SendQueued();
        }
    }

    TP2PClient *FClient;
    TWorker FWorker{"P2P send thread"};
};

// ---- the client --------------------------------------------------------------------------

TP2PClient::TP2PClient() = default;

// The order matters: Logout first ends both threads, so no datagram can look up a channel any
// more. The list is then copied and emptied under its lock, and ClientGone is called after the
// unlock, so a channel's own code does not run inside the list's lock.
TP2PClient::~TP2PClient()
{
    Logout();
    {
        std::lock_guard guard(FSendingListLock);
        FSendingList.clear();
    }
    // The channels live on with their owners; they only forget this client.
    std::vector<TP2PChannel *> channels;
    FChannels.Lock();
    channels = FChannels.GetItems();
    while (FChannels.Count() > 0)
        FChannels.Remove(FChannels.Items(0));
    FChannels.UnLock();
    for (TP2PChannel *channel : channels)
        channel->ClientGone(this);
}

QString TP2PClient::ServerHost() const
{
    std::lock_guard guard(FAddressLock);
    return FServerHost;
}

// Looks the host up with no lock held, because a name lookup may take long and the address getters
// would wait for it. The results are stored together under the lock. When the lookup fails, the IP
// becomes 0, which SendMsgTo, SendQueued and AcceptDatagram take to mean that there is no server.
void TP2PClient::ResolveServer()
{
    QString host;
    {
        std::lock_guard guard(FAddressLock);
        host = FServerHost;
    }
    QString ip;
    const bool resolved = !host.isEmpty() && GetIPByHostName(host, ip);
    const std::optional<TP2PSockAddr> address =
        resolved ? TP2PSockAddr::FromText(ip, 0) : std::nullopt;
    std::lock_guard guard(FAddressLock);
    FServerIP = address ? ip : QString();
    // An unresolved server is no address at all: nothing may go to 0.0.0.0, which the
    // system would take as this very machine.
    FServerSockAddr = TP2PSockAddr{address ? address->IP : 0, quint16(FServerPort.load())}.Key();
}

void TP2PClient::SetServerHost(const QString &AValue)
{
    // The server stays fixed while signed in: AcceptDatagram compares senders with this address,
    // so changing it would turn away the datagrams of the server the client is signed in at.
    if (FLogined.load())
        return;
    {
        std::lock_guard guard(FAddressLock);
        FServerHost = AValue;
    }
    ResolveServer();
}

void TP2PClient::SetServerPort(int AValue)
{
    if (FLogined.load())
        return;
    const int port = std::clamp(AValue, 0, 65535);
    // Stored before the lock is taken. If ResolveServer is running at the same time, it either
    // reads the new port already, or finishes first and has its port replaced below; both ways the
    // new port stays. A value such as 70000 has become 65535 by now.
    FServerPort = port;
    std::lock_guard guard(FAddressLock);
    TP2PSockAddr address = TP2PSockAddr::FromKey(FServerSockAddr);
    address.Port = quint16(port);
    FServerSockAddr = address.Key();
}

QString TP2PClient::NickName() const
{
    std::lock_guard guard(FAddressLock);
    return FNickName;
}

void TP2PClient::SetNickName(const QString &AValue)
{
    std::lock_guard guard(FAddressLock);
    FNickName = AValue;
}

QString TP2PClient::ServerIP() const
{
    std::lock_guard guard(FAddressLock);
    return FServerIP;
}

// Like the buffer settings below, this is only read by OpenEndpoint. A change made while an
// endpoint is already open takes effect the next time one is opened.
void TP2PClient::SetReuseAddr(bool AValue)
{
    if (!FLogined.load())
        FReuseAddr = AValue;
}

void TP2PClient::SetRecvBufferEnabled(bool AValue)
{
    if (!FLogined.load())
        FRecvBufferEnabled = AValue;
}

void TP2PClient::SetSendBufferEnabled(bool AValue)
{
    if (!FLogined.load())
        FSendBufferEnabled = AValue;
}

void TP2PClient::SetRecvBufferSize(int AValue)
{
    if (!FLogined.load())
        FRecvBufferSize = std::max(AValue, 0);
}

void TP2PClient::SetSendBufferSize(int AValue)
{
    if (!FLogined.load())
        FSendBufferSize = std::max(AValue, 0);
}

QString TP2PClient::LocalNetIP() const
{
    std::lock_guard guard(FAddressLock);
    return FLocalNetIP;
}

QString TP2PClient::RemoteIP() const
{
    const TP2PSockAddr remote = RemoteSockAddr();
    return remote.IP == 0 ? QString() : remote.IPText();
}

// Text that is no address leaves the old peer in place. The IP and the port share one stored key,
// so this and SetRemotePort read, change and write it under the lock; without it, two threads
// setting one half each could undo one another.
void TP2PClient::SetRemoteIP(const QString &AValue)
{
    const std::optional<TP2PSockAddr> parsed = TP2PSockAddr::FromText(AValue, 0);
    if (!parsed)
        return;
    std::lock_guard guard(FAddressLock);
    TP2PSockAddr remote = RemoteSockAddr();
    remote.IP = parsed->IP;
    FRemoteSockAddr = remote.Key();
}

void TP2PClient::SetRemotePort(int AValue)
{
    std::lock_guard guard(FAddressLock);
    TP2PSockAddr remote = RemoteSockAddr();
    remote.Port = quint16(AValue);
    FRemoteSockAddr = remote.Key();
}

TP2PNotifyEvent TP2PClient::OnSocketError() const
{
    std::lock_guard guard(FHandlerLock);
    return FOnSocketError;
}

void TP2PClient::SetOnSocketError(TP2PNotifyEvent AValue)
{
    std::lock_guard guard(FHandlerLock);
    FOnSocketError = std::move(AValue);
}

// Builds the socket in a local variable and hands it over to the client only when each option and
// the bind have succeeded. On failure the half-made socket is closed, FSocketHandle stays
// negative, and a later Login tries again.
bool TP2PClient::OpenEndpoint()
{
    UdpSocket socket = UdpSocket::Create();
    if (!socket.IsValid()) {
        OutputDebugString(QStringLiteral("create socket failed with error %1").arg(errno));
        return false;
    }
    auto fail = [&socket](const QString &line) {
        OutputDebugString(line);
        socket.Close();
        return false;
    };
    // An unreachable notice for an earlier datagram may otherwise surface as a receive error, and
    // a single receive error ends the receive thread.
    if (!socket.IgnoreUnreachable())
        return fail(QStringLiteral("set udp connreset failed with error %1").arg(errno));
    if (!socket.SetReuseAddr(FReuseAddr))
        return fail(QStringLiteral("set socket reuseaddr failed"));
    if (FRecvBufferEnabled && !socket.SetRecvBufferSize(FRecvBufferSize))
        return fail(QStringLiteral("setsockopt zero recv buffer failed with error %1").arg(errno));
    if (FSendBufferEnabled && !socket.SetSendBufferSize(FSendBufferSize))
        return fail(QStringLiteral("setsockopt zero send buffer failed with error %1").arg(errno));
    if (!socket.SetRecvTimeout(0ms))
        return fail(QStringLiteral("set recv timeout failed"));
    if (!socket.SetSendTimeout(0ms))
        return fail(QStringLiteral("set send timeout failed"));
    // Port 0 lets the system choose a free port; the choice is read back into FLocalPort, which
    // AcceptDatagram later compares with the destination named in a punch.
    if (!socket.Bind(0, 0))
        return fail(QStringLiteral("bind socket failed with error %1").arg(errno));
    FLocalPort = socket.LocalPort().value_or(0);
    OutputDebugString(QStringLiteral("用户(%1) 建立本地UDP监听(本地地址=%2, 本地端口=%3)")
                          .arg(NickName(), QStringLiteral("0.0.0.0"))
                          .arg(FLocalPort.load()));
    ResolveServer();

    {
        // Other threads may be in SendMsgTo, which looks at the socket under this lock.
        // FSocketHandle is the copy that Login and Logout test without it.
        std::lock_guard guard(FSendLock);
        FSocket = std::move(socket);
        FSocketHandle = FSocket.Handle();
    }
    // Reset before the threads start, so that a failure the receive thread reports at once is not
    // wiped out.
    FSocketError = false;
    FRecvThread = std::make_unique<TP2PRecvThread>(this);
    FSendThread = std::make_unique<TP2PSendThread>(this);
    FRecvThread->Start();
    FSendThread->Start();
    return true;
}

// The threads go first and the socket last, since both use it. The receive thread is marked as
// terminated before the shutdown wakes it; the other way round it could take the shutdown for an
// error and call the socket error handler. Calling this with no threads left only closes the
// socket.
void TP2PClient::CloseEndpoint()
{
    if (FSendThread) {
        FSendThread->Stop();
        FSendThread.reset();
    }
    if (FRecvThread) {
        FRecvThread->Terminate();
        FSocket.Shutdown();
        FRecvThread->Stop();
        FRecvThread.reset();
    }
    std::lock_guard guard(FSendLock);
    FSocket.Close();
    FSocketHandle = -1;
}

// Sends the sign-in request and waits up to AWaitTime milliseconds for ProcLoginAck, which runs on
// the receive thread. A refusal ends the wait early but still gives false, because the result is
// FLogined and not FLoginReturn. The endpoint stays open after a failed attempt, so the next call
// reuses it and its local port.
bool TP2PClient::Login(int AWaitTime)
{
    if (FLogined.load())
        return true;
    if (FSocketHandle.load() < 0)
        OpenEndpoint();
    {
        // Cleared before asking, so that an answer that comes back at once is not lost.
        std::lock_guard guard(FLoginLock);
        FLoginReturn = false;
    }
    const TP2PSockAddr server = ServerSockAddr();
    if (FSocketHandle.load() >= 0 && server.IP != 0) {
        const QByteArray login = EncodeP2PLogin();
        // UDP may lose a datagram, so five copies go out. ProcLoginAck acts on the first answer
        // and ignores the rest.
        for (int i = 0; i < 5; ++i)
            SendMsgTo(login.constData(), login.size(), server);
    }
    std::unique_lock lock(FLoginLock);
    FLoginChanged.wait_for(lock, std::chrono::milliseconds(std::max(AWaitTime, 0)),
                           [this] { return FLoginReturn.load() || FLogined.load(); });
    return FLogined.load();
}

// Closes the endpoint before resetting the state, so the receive thread cannot write to it
// afterwards. The server's host and port are forgotten as well: both must be set again before the
// next Login.
void TP2PClient::Logout()
{
    if (FSocketHandle.load() >= 0 || FRecvThread || FSendThread)
        CloseEndpoint();
    {
        std::lock_guard guard(FAddressLock);
        FServerSockAddr = 0;
        FRemoteSockAddr = 0;
        FServerHost.clear();
        FServerIP.clear();
    }
    FServerPort = 0;
    FLocalPort = 0;
    FNegativeConnected = false;
    FPositiveConnected = false;
    FP2PConnected = false;
    {
        std::lock_guard guard(FLoginLock);
        FLogined = false;
        FLoginResult = 0;
        FLoginReturn = false;
    }
    std::lock_guard guard(FPunchLock);
    FSentPunches.clear();
}

void TP2PClient::ManualSetP2PConnected(bool ASuccess)
{
    FNegativeConnected = ASuccess;
    FPositiveConnected = ASuccess;
    FP2PConnected = ASuccess;
}

void TP2PClient::SendMsg(const void *pMsg)
{
    QueueDatagrams(&pMsg, 1);
}

// Copies each message into the queue, so the caller's buffers may go once this returns. The length
// comes from the first two bytes of the message itself; a null pointer, or a length below the
// header or above the maximum, skips that message only, while a full queue drops the rest of the
// group. The wake is decided under the lock and given after it.
void TP2PClient::QueueDatagrams(const void *const *AMsgs, int ACount)
{
    bool wake = false;
    {
        std::lock_guard guard(FSendingListLock);
        for (int i = 0; i < ACount; ++i) {
            const auto *bytes = static_cast<const char *>(AMsgs[i]);
            if (!bytes)
                continue;
            const quint16 length = readLE16(bytes);
            if (length < P2P_HEADER_LEN || length > P2P_MAX_MSG_LEN)
                continue;
            // Beyond the bound a datagram is as if lost on the way; every sender of this
            // unit copes with loss.
            if (FSendingList.size() >= MaxQueuedDatagrams)
                break;
            // The send thread takes the whole queue at once: only the first datagram of an
            // empty queue needs to wake it.
            wake = wake || FSendingList.empty();
            FSendingList.emplace_back(bytes, length);
        }
    }
    if (!wake)
        return;
    // Datagrams queued while the receive thread works through a batch go out together
    // once the batch is done.
    if (FHoldSendWake && std::this_thread::get_id() == FRecvThreadId)
        FSendWakePending = true;
    else
        FSendEvent.Set();
}

// Sends at once, past the queue, to the address given. Sign-in and punching need this because
// queued datagrams go to the one destination SendQueued picks. The lock keeps the socket from
// being closed during the send. True means that the whole datagram was handed to the system.
bool TP2PClient::SendMsgTo(const char *pMsg, int ALen, const TP2PSockAddr &ATo)
{
    std::lock_guard guard(FSendLock);
    if (!FSocket.IsValid() || ATo.IP == 0)
        return false;
    return FSocket.SendTo(pMsg, std::size_t(ALen), ATo.IP, ATo.Port) == ALen;
}

// Takes the whole queue in one swap, so other threads can go on queueing during the send. Each
// datagram goes straight to the peer once FP2PConnected is set and to the server for relaying
// before that; with no address it is dropped.
void TP2PClient::SendQueued()
{
    std::deque<QByteArray> batch;
    {
        std::lock_guard guard(FSendingListLock);
        batch.swap(FSendingList);
    }
    // The items only point into the byte arrays of batch, which therefore has to stay alive and
    // unchanged until the last send.
    std::vector<UdpDatagram> items;
    items.reserve(batch.size());
    for (QByteArray &datagram : batch) {
        const TP2PSockAddr to = FP2PConnected.load() ? RemoteSockAddr() : ServerSockAddr();
        if (to.IP != 0)
            items.push_back({datagram.data(), std::size_t(datagram.size()), to.IP, to.Port});
    }
    std::lock_guard guard(FSendLock);
    // A datagram that cannot go is lost like any other; the rest still go.
    for (std::size_t done = 0; FSocket.IsValid() && done < items.size();) {
        const int sent = FSocket.SendBatch(items.data() + done, int(items.size() - done));
        // When a batch stops short, the datagram it stopped at is skipped. With 10 items and 4
        // sent, done becomes 5: items 0 to 3 went, item 4 is given up, and the next call starts at
        // item 5. With 0 sent it still moves on by one, so the loop ends.
        done += std::size_t(sent) + (std::size_t(sent) < items.size() - done ? 1 : 0);
    }
}

// Runs on the receive thread. The handler is a copy taken under its lock and called without it, so
// it may itself call SetOnSocketError.
void TP2PClient::SocketFailed()
{
    FSocketError = true;
    if (const TP2PNotifyEvent handler = OnSocketError())
        handler(this);
}

void TP2PClient::ReceiveDatagram(const char *pMsg, int ALen, const TP2PSockAddr &AFrom)
{
    TP2PMsg header;
    if (!DecodeP2PMsg(pMsg, ALen, header))
        return; // its length differs from its MsgLen
    if (!AcceptDatagram(pMsg, ALen, AFrom))
        return;
    ProcP2PMsgItem(pMsg, ALen, AFrom);
}

// Whom this endpoint listens to. The server's answers count only from the server's own
// address. A punch opening (4) is answered only when it came from the very pair it names as
// its sender, or was relayed by the server, and names this endpoint as its destination, so
// no stranger can aim our answers at a third party. An answer (5 to 7) counts only when it
// answers a punch message this endpoint sent, pair for pair. Everything else is session
// traffic and counts only from the peer or through the server's relay.
bool TP2PClient::AcceptDatagram(const char *pMsg, int ALen, const TP2PSockAddr &AFrom)
{
    const TP2PSockAddr server = ServerSockAddr();
    const bool fromServer = server.IP != 0 && AFrom == server;
    // The message id follows the two-byte length, hence offset 2.
    const quint16 id = readLE16(pMsg + 2);
    switch (id) {
    case P2P_MSG_LOGIN:
        return false;
    case P2P_MSG_LOGIN_ACK:
        return fromServer;
    case P2P_MSG_PUNCH: {
        TP2PMsg_Punch punch;
        if (!DecodeP2PPunch(pMsg, ALen, punch) || punch.Sender.IP == 0)
            return false;
        const TP2PSockAddr publicAddress{
            TP2PSockAddr::FromText(LocalNetIP(), 0).value_or(TP2PSockAddr{}).IP,
            quint16(FLocalNetPort.load())};
        const bool namesUs = (publicAddress.IP != 0 && punch.Dest == publicAddress)
                             || (punch.Dest.Port != 0 && punch.Dest.Port == FLocalPort.load());
        // Relayed, the sender cannot be seen: it must be the peer this endpoint expects.
        if (fromServer)
            return namesUs && ExpectsPunchFrom(punch.Sender);
        return namesUs && AFrom == punch.Sender;
    }
    case P2P_MSG_PUNCH_ACK:
    case P2P_MSG_PUNCH_ACK2:
    case P2P_MSG_PUNCH_ACK3: {
        TP2PMsg_Punch punch;
        return DecodeP2PPunch(pMsg, ALen, punch) && AnswersOurPunch(punch);
    }
    default: {
        const TP2PSockAddr remote = RemoteSockAddr();
        return fromServer || (remote.IP != 0 && AFrom == remote);
    }
    }
}

// Must be called before the message is sent: the answer may arrive at once on the receive thread,
// and AnswersOurPunch would refuse it. A message already remembered is not stored again, so
// repeated answers to one peer do not push other entries out; when the list is full the oldest
// goes.
void TP2PClient::RememberPunch(quint16 AMsgID, const TP2PSockAddr &ASender,
                               const TP2PSockAddr &ADest)
{
    std::lock_guard guard(FPunchLock);
    for (const TSentPunch &sent : FSentPunches) {
        if (sent.MsgID == AMsgID && sent.Sender == ASender && sent.Dest == ADest)
            return;
    }
    if (FSentPunches.size() >= MaxRememberedPunches)
        FSentPunches.pop_front();
    FSentPunches.push_back({AMsgID, ASender, ADest});
}

bool TP2PClient::ExpectsPunchFrom(const TP2PSockAddr &ASender)
{
    if (ASender == RemoteSockAddr())
        return true;
    // The peer's other address, towards which this endpoint punches too.
    std::lock_guard guard(FPunchLock);
    for (const TSentPunch &sent : FSentPunches) {
        if (sent.MsgID == P2P_MSG_PUNCH && sent.Dest == ASender)
            return true;
    }
    return false;
}

bool TP2PClient::AnswersOurPunch(const TP2PMsg_Punch &AMsg)
{
    // An answer swaps the pairs of the message it answers.
    std::lock_guard guard(FPunchLock);
    // If this endpoint sent id 4 from A to B, the fitting answer has id 5 with B as its sender and
    // A as its destination. Id 6, or the pairs unswapped, does not match that entry.
    for (const TSentPunch &sent : FSentPunches) {
        if (sent.MsgID + 1 == AMsg.Header.MsgID && sent.Sender == AMsg.Dest
            && sent.Dest == AMsg.Sender)
            return true;
    }
    return false;
}

// Replies with the next id and the pairs swapped: 4 from A to B is answered by 5 from B to A. The
// reply goes directly to the sender's address, even when the message itself came through the
// server.
void TP2PClient::AnswerPunch(const TP2PMsg_Punch &AMsg)
{
    const quint16 answerID = quint16(AMsg.Header.MsgID + 1);
    const QByteArray answer = EncodeP2PPunch(answerID, AMsg.Dest, AMsg.Sender);
    RememberPunch(answerID, AMsg.Dest, AMsg.Sender);
    SendMsgTo(answer.constData(), answer.size(), AMsg.Sender);
}

void TP2PClient::ProcLoginAck(const TP2PMsg_LoginAck &AMsg)
{
    {
        std::lock_guard guard(FLoginLock);
        // Only the first answer since Login cleared the flag counts. Copies of the request bring
        // further answers, which end here.
        if (FLoginReturn.load())
            return;
        FLoginResult = AMsg.Result;
        if (AMsg.Result == 1 && !FLogined.load()) {
            {
                // The inner scope ends before NickName is called, because that takes FAddressLock
                // itself. The public address and port are stored before FLogined is set, so
                // whoever sees the client signed in finds them filled.
                std::lock_guard addressGuard(FAddressLock);
                FLocalNetIP = AMsg.NetAddr.IPText();
            }
            FLocalNetPort = AMsg.NetAddr.Port;
            OutputDebugString(QStringLiteral("用户(%1) 与服务器建立连接(外网地址=%2, 外网端口=%3)")
                                  .arg(NickName(), AMsg.NetAddr.IPText())
                                  .arg(AMsg.NetAddr.Port));
            FLogined = true;
        }
        FLoginReturn = true;
    }
    FLoginChanged.notify_all();
}

// Acts on a message that AcceptDatagram let through. In the punch exchange one side sends 4, gets
// 5, sends 6 and gets 7; the other side gets 4, sends 5, gets 6 and sends 7. Only 5 and 7 set a
// flag here, so an endpoint that merely answers has neither set: each side has to punch for
// itself.
void TP2PClient::ProcP2PMsgItem(const char *pMsg, int ALen, const TP2PSockAddr &AFrom)
{
    Q_UNUSED(AFrom);
    TP2PMsg header;
    if (!DecodeP2PMsg(pMsg, ALen, header))
        return;
    switch (header.MsgID) {
    case P2P_MSG_LOGIN_ACK: {
        TP2PMsg_LoginAck ack;
        if (DecodeP2PLoginAck(pMsg, ALen, ack))
            ProcLoginAck(ack);
        break;
    }
    case P2P_MSG_PUNCH:
    case P2P_MSG_PUNCH_ACK:
    case P2P_MSG_PUNCH_ACK2:
    case P2P_MSG_PUNCH_ACK3: {
        TP2PMsg_Punch punch;
        if (!DecodeP2PPunch(pMsg, ALen, punch))
            break;
        if (header.MsgID == P2P_MSG_PUNCH_ACK) {
            FNegativeConnected = true;
            OutputDebugString(QStringLiteral("返向连接成功"));
        }
        if (header.MsgID == P2P_MSG_PUNCH_ACK3) {
            FPositiveConnected = true;
            OutputDebugString(FNegativeConnected.load() ? QStringLiteral("正向连接成功")
                                                        : QStringLiteral("正向连接失败"));
            // Id 7 closes the exchange. Leaving here keeps AnswerPunch from sending an id 8.
            break;
        }
        AnswerPunch(punch);
        break;
    }
    case P2P_MSG_DATA:
        ProcDataMsg(pMsg, ALen);
        break;
    case P2P_MSG_DATA_ACK:
        ProcDataAckMsg(pMsg, ALen);
        break;
    default:
        break;
    }
}

void TP2PClient::ProcDataMsg(const char *pMsg, int ALen)
{
    TP2PMsg_Data piece;
    if (!DecodeP2PData(pMsg, ALen, piece))
        return;
    FChannels.Lock();
    // The cast gives null both when no channel has the id and when the channel is of another kind;
    // the piece is then dropped without an acknowledgement. The list stays locked until the
    // channel has dealt with the piece, so it cannot be taken off the list meanwhile.
    auto *channel = dynamic_cast<TP2PNoLossChannel *>(FChannels.FindChannel(piece.DestChannelID));
    if (channel && channel->ReceivePiece(piece) && FLogined.load()) {
        const QByteArray ack = EncodeP2PDataAck(RemoteSockAddr(), channel->RemoteChannelID(),
                                                piece.DataID, piece.PieceID);
        // Only queued, not sent, so the list's lock is not held across a socket call. On the
        // receive thread the acknowledgements of one batch leave together.
        SendMsg(ack.constData());
    }
    FChannels.UnLock();
}

void TP2PClient::ProcDataAckMsg(const char *pMsg, int ALen)
{
    TP2PMsg_DataAck ack;
    if (!DecodeP2PDataAck(pMsg, ALen, ack))
        return;
    FChannels.Lock();
    if (auto *channel = dynamic_cast<TP2PNoLossChannel *>(FChannels.FindChannel(ack.ChannelID)))
        channel->ReceiveAck(ack);
    FChannels.UnLock();
}

// Repeats both messages until ProcP2PMsgItem has set both flags or the time is spent. Only the
// pauses are counted: an AWaitTime of 250 gives rounds at 0, 100 and 200, so 300 ms of sleeping,
// and 0 sends nothing. Setting FP2PConnected switches SendQueued from the server to the peer; on
// running out of time it stays false and traffic remains relayed.
void TP2PClient::PunchLoop(const QByteArray &AToPeer, const QByteArray &AToServer,
                           bool ASleepBetween, int AWaitTime)
{
    int spent = 0;
    while (spent < AWaitTime) {
        SendMsgTo(AToPeer.constData(), AToPeer.size(), RemoteSockAddr());
        if (ASleepBetween) {
            std::this_thread::sleep_for(std::chrono::milliseconds(PunchStep));
            SendMsgTo(AToServer.constData(), AToServer.size(), ServerSockAddr());
        } else {
            SendMsgTo(AToServer.constData(), AToServer.size(), ServerSockAddr());
            std::this_thread::sleep_for(std::chrono::milliseconds(PunchStep));
        }
        spent += PunchStep;
        if (FPositiveConnected.load() && FNegativeConnected.load()) {
            FP2PConnected = true;
            return;
        }
    }
}

// Blocks the calling thread while punching; the result is read from FP2PConnected afterwards. The
// flags are cleared even when not signed in, so an earlier success cannot be mistaken for this
// one. The same message goes to the peer and to the server, so the peer must have been set before
// the call.
void TP2PClient::P2PConnect(const QString &ALocalIP, int ALocalPort, int AWaitTime)
{
    FNegativeConnected = false;
    FPositiveConnected = false;
    FP2PConnected = false;
    if (!FLogined.load())
        return;
    const TP2PSockAddr sender{TP2PSockAddr::FromText(ALocalIP, 0).value_or(TP2PSockAddr{}).IP,
                              quint16(ALocalPort)};
    const TP2PSockAddr peer = RemoteSockAddr();
    const QByteArray punch = EncodeP2PPunch(P2P_MSG_PUNCH, sender, peer);
    RememberPunch(P2P_MSG_PUNCH, sender, peer);
    PunchLoop(punch, punch, true, AWaitTime);
}

// For a peer with two addresses: the direct message names the one set as the remote address, the
// relayed message names the peer's network address given here. Both are remembered, because an
// answer must match the exact pair it was sent to, and because ExpectsPunchFrom then accepts
// relayed openings from either address.
void TP2PClient::P2PConnect2(const QString &ALocalIP, int ALocalPort, const QString &ARemoteNetIP,
                             int ARemoteNetPort, int AWaitTime)
{
    FNegativeConnected = false;
    FPositiveConnected = false;
    FP2PConnected = false;
    if (!FLogined.load())
        return;
    const TP2PSockAddr sender{TP2PSockAddr::FromText(ALocalIP, 0).value_or(TP2PSockAddr{}).IP,
                              quint16(ALocalPort)};
    const TP2PSockAddr peer = RemoteSockAddr();
    const TP2PSockAddr peerNet{TP2PSockAddr::FromText(ARemoteNetIP, 0).value_or(TP2PSockAddr{}).IP,
                               quint16(ARemoteNetPort)};
    const QByteArray toPeer = EncodeP2PPunch(P2P_MSG_PUNCH, sender, peer);
    const QByteArray toServer = EncodeP2PPunch(P2P_MSG_PUNCH, sender, peerNet);
    RememberPunch(P2P_MSG_PUNCH, sender, peer);
    RememberPunch(P2P_MSG_PUNCH, sender, peerNet);
    PunchLoop(toPeer, toServer, false, AWaitTime);
}
