#include "core/P2PBase.h"

#include "core/Exception.h"
#include "core/IPHelp.h"
#include "platform/DebugOutput.h"
#include "platform/TickCount.h"
#include "platform/UIDispatcher.h"
#include "platform/Worker.h"

#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstring>
#include <exception>
#include <iterator>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The send queue of a client never holds more than this: a channel that keeps resending
// while its client is closed must not make the queue grow without end.
constexpr std::size_t MaxQueuedDatagrams = 8192;
// How many punch messages this endpoint remembers having sent, to recognise the answers.
constexpr std::size_t MaxRememberedPunches = 64;
// Pieces a channel holds for messages after the next one it must deliver; pieces of the
// next message are always taken, so a stream can always move on.
constexpr std::size_t MaxHeldPieces = 65536;
constexpr int WindowPieces = 32;
constexpr quint32 ResendInterval = 50;
constexpr std::chrono::milliseconds SendTick = 5ms;
constexpr int PunchStep = 100;
constexpr int RecvBatchSize = 32;
constexpr int AckWakeBatch = 8;

using namespace P2PBytes;

// Runs a worker's body, reporting an escaping exception on the debugger output.
template <typename Body>
void runGuarded(const char *what, Body body)
{
    try {
        body();
    } catch (const std::exception &error) {
        OutputDebugString(QStringLiteral("%1: %2").arg(QLatin1String(what),
                                                       QString::fromUtf8(error.what())));
    } catch (...) {
        OutputDebugString(QStringLiteral("%1: unknown exception").arg(QLatin1String(what)));
    }
}

// The numbering of channels. A piece names its receiving channel in one byte, so ids stay
// within 1 to 255: they are handed out in turn (the least recently used first, which keeps
// late pieces of a closed channel away from a new one) and skip ids still in use.
class TP2PChannelNumbering {
public:
    quint32 Take()
    {
        std::lock_guard guard(FLock);
        for (int tries = 0; tries < 255; ++tries) {
            const quint32 id = FNext;
            FNext = FNext % 255 + 1;
            if (!FInUse.test(id)) {
                FInUse.set(id);
                return id;
            }
        }
        throw Exception(QStringLiteral("all 255 peer-to-peer channel ids are in use"));
    }

    void Give(quint32 id)
    {
        std::lock_guard guard(FLock);
        if (id > 0 && id < 256)
            FInUse.reset(id);
    }

private:
    std::mutex FLock;
    quint32 FNext = 1;
    std::bitset<256> FInUse;
};

TP2PChannelNumbering &channelNumbering()
{
    static TP2PChannelNumbering numbering;
    return numbering;
}

} // namespace

// ---- events and the channel list ---------------------------------------------------------

void TP2PChannelList::Add(TP2PChannel *AItem)
{
    FItems.push_back(AItem);
}

void TP2PChannelList::Remove(TP2PChannel *AItem)
{
    const auto found = std::find(FItems.begin(), FItems.end(), AItem);
    if (found != FItems.end())
        FItems.erase(found);
}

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
        for (int i = 0; i < RecvBatchSize; ++i)
            items[std::size_t(i)].data = FRecvBuffer.data() + std::size_t(i) * P2P_MAX_MSG_LEN;
        while (!FWorker.Terminated()) {
            const int received =
                FClient->FSocket.RecvBatch(items.data(), RecvBatchSize, P2P_MAX_MSG_LEN);
            if (FWorker.Terminated())
                break;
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
                runGuarded("P2P message handler", [&] {
                    FClient->ReceiveDatagram(item.data, int(item.size),
                                             {item.address, item.port});
                });
            }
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
        FWorker.SetOnStop([this] { FClient->FSendEvent.Set(); });
    }

    void Start() { FWorker.Start([this] { Execute(); }); }
    void Stop() { FWorker.Stop(); }

private:
    void Execute()
    {
        for (;;) {
            FClient->FSendEvent.WaitFor();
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
    if (!socket.IgnoreUnreachable())
        return fail(QStringLiteral("set udp connreset failed with error %1").arg(errno));
    if (!socket.SetReuseAddr(FReuseAddr))
        return fail(QStringLiteral("set socket reuseaddr failed"));
    if (FRecvBufferEnabled && !socket.SetRecvBufferSize(FRecvBufferSize))
        return fail(
            QStringLiteral("setsockopt zero recv buffer failed with error %1").arg(errno));
    if (FSendBufferEnabled && !socket.SetSendBufferSize(FSendBufferSize))
        return fail(
            QStringLiteral("setsockopt zero send buffer failed with error %1").arg(errno));
    if (!socket.SetRecvTimeout(0ms))
        return fail(QStringLiteral("set recv timeout failed"));
    if (!socket.SetSendTimeout(0ms))
        return fail(QStringLiteral("set send timeout failed"));
    if (!socket.Bind(0, 0))
        return fail(QStringLiteral("bind socket failed with error %1").arg(errno));
    FLocalPort = socket.LocalPort().value_or(0);
    OutputDebugString(QStringLiteral("用户(%1) 建立本地UDP监听(本地地址=%2, 本地端口=%3)")
                          .arg(NickName(), QStringLiteral("0.0.0.0"))
                          .arg(FLocalPort.load()));
    ResolveServer();

    {
        std::lock_guard guard(FSendLock);
        FSocket = std::move(socket);
        FSocketHandle = FSocket.Handle();
    }
    FSocketError = false;
    FRecvThread = std::make_unique<TP2PRecvThread>(this);
    FSendThread = std::make_unique<TP2PSendThread>(this);
    FRecvThread->Start();
    FSendThread->Start();
    return true;
}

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
        for (int i = 0; i < 5; ++i)
            SendMsgTo(login.constData(), login.size(), server);
    }
    std::unique_lock lock(FLoginLock);
    FLoginChanged.wait_for(lock, std::chrono::milliseconds(std::max(AWaitTime, 0)),
                           [this] { return FLoginReturn.load() || FLogined.load(); });
    return FLogined.load();
}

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

bool TP2PClient::SendMsgTo(const char *pMsg, int ALen, const TP2PSockAddr &ATo)
{
    std::lock_guard guard(FSendLock);
    if (!FSocket.IsValid() || ATo.IP == 0)
        return false;
    return FSocket.SendTo(pMsg, std::size_t(ALen), ATo.IP, ATo.Port) == ALen;
}

void TP2PClient::SendQueued()
{
    std::deque<QByteArray> batch;
    {
        std::lock_guard guard(FSendingListLock);
        batch.swap(FSendingList);
    }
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
        done += std::size_t(sent) + (std::size_t(sent) < items.size() - done ? 1 : 0);
    }
}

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
    for (const TSentPunch &sent : FSentPunches) {
        if (sent.MsgID + 1 == AMsg.Header.MsgID && sent.Sender == AMsg.Dest
            && sent.Dest == AMsg.Sender)
            return true;
    }
    return false;
}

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
        if (FLoginReturn.load())
            return;
        FLoginResult = AMsg.Result;
        if (AMsg.Result == 1 && !FLogined.load()) {
            {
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
    auto *channel = dynamic_cast<TP2PNoLossChannel *>(FChannels.FindChannel(piece.DestChannelID));
    if (channel && channel->ReceivePiece(piece) && FLogined.load()) {
        const QByteArray ack = EncodeP2PDataAck(RemoteSockAddr(), channel->RemoteChannelID(),
                                                piece.DataID, piece.PieceID);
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
    const TP2PSockAddr peerNet{
        TP2PSockAddr::FromText(ARemoteNetIP, 0).value_or(TP2PSockAddr{}).IP,
        quint16(ARemoteNetPort)};
    const QByteArray toPeer = EncodeP2PPunch(P2P_MSG_PUNCH, sender, peer);
    const QByteArray toServer = EncodeP2PPunch(P2P_MSG_PUNCH, sender, peerNet);
    RememberPunch(P2P_MSG_PUNCH, sender, peer);
    RememberPunch(P2P_MSG_PUNCH, sender, peerNet);
    PunchLoop(toPeer, toServer, false, AWaitTime);
}

// ---- channels ----------------------------------------------------------------------------

TP2PChannel::TP2PChannel() : FChannelID(channelNumbering().Take()) {}

TP2PChannel::~TP2PChannel()
{
    SetClient(nullptr);
    channelNumbering().Give(FChannelID);
}

TP2PClient *TP2PChannel::Client() const
{
    std::lock_guard guard(FClientLock);
    return FClient;
}

void TP2PChannel::SetClient(TP2PClient *AClient)
{
    // Order of locks: this channel's client lock, then a client's channel list.
    std::lock_guard guard(FClientLock);
    if (FClient == AClient)
        return;
    if (FClient) {
        FClient->FChannels.Lock();
        FClient->FChannels.Remove(this);
        FClient->FChannels.UnLock();
    }
    FClient = AClient;
    if (FClient) {
        FClient->FChannels.Lock();
        FClient->FChannels.Add(this);
        FClient->FChannels.UnLock();
    }
}

void TP2PChannel::ClientGone(TP2PClient *AClient)
{
    std::lock_guard guard(FClientLock);
    if (FClient == AClient)
        FClient = nullptr;
}

void TP2PChannel::SetActive(bool AValue)
{
    if (AValue == FActive.load())
        return;
    if (AValue)
        Start();
    else
        Stop();
}

bool TP2PChannel::SendThroughClient(const void *const *AMsgs, int ACount)
{
    std::lock_guard guard(FClientLock);
    if (!FClient)
        return false;
    FClient->QueueDatagrams(AMsgs, ACount);
    return true;
}

TP2PSockAddr TP2PChannel::ClientRemoteSockAddr() const
{
    std::lock_guard guard(FClientLock);
    return FClient ? FClient->RemoteSockAddr() : TP2PSockAddr{};
}

void TP2PRateMeter::Update(qint64 ABytes, quint32 ATickCount)
{
    std::lock_guard guard(FLock);
    if (FLastTickCount == 0) {
        FLastTickCount = ATickCount;
        FCurRate = 0;
        FTempReadBytes += ABytes;
        return;
    }
    FTempReadBytes += ABytes;
    if (ATickCount - FLastTickCount < 600)
        return;
    std::rotate(FLastRates.begin(), FLastRates.begin() + 1, FLastRates.end());
    FLastRates.back() = double(FTempReadBytes) * 1000.0 / 600.0 / 1024.0;
    double sum = 0;
    int count = 0;
    for (double rate : FLastRates) {
        if (rate != 0) {
            sum += rate;
            ++count;
        }
    }
    FCurRate = count > 0 ? sum / count : 0;
    FTempReadBytes = 0;
    FLastTickCount = ATickCount;
}

double TP2PRateMeter::CurRate() const
{
    std::lock_guard guard(FLock);
    return FCurRate;
}

double TP2PRateMeter::NewestRate() const
{
    std::lock_guard guard(FLock);
    return FLastRates.back();
}

// ---- the reliable channel's threads ------------------------------------------------------

class TP2PChannelSendThread {
public:
    explicit TP2PChannelSendThread(TP2PNoLossChannel *AChannel) : FChannel(AChannel)
    {
        FWorker.SetOnStop([this] { FChannel->FSendEvent.Set(); });
    }

    void Start() { FWorker.Start([this] { Execute(); }); }
    void Stop() { FWorker.Stop(); }

private:
    void Execute()
    {
        while (!FWorker.Terminated()) {
            FChannel->FSendEvent.WaitFor(SendTick);
            if (FWorker.Terminated())
                break;
            if (FChannel->FPeerLost.load())
                continue;
            if (FChannel->SendingCount() < WindowPieces)
                runGuarded("P2P channel FillSendQueue", [this] { FChannel->FillSendQueue(); });
            FChannel->SendWindow();
        }
    }

    TP2PNoLossChannel *FChannel;
    TWorker FWorker{"P2P channel send thread"};
};

class TP2PChannelReplayThread {
public:
    explicit TP2PChannelReplayThread(TP2PNoLossChannel *AChannel) : FChannel(AChannel)
    {
        FWorker.SetOnStop([this] { FChannel->FReplayEvent.Set(); });
    }

    void Start() { FWorker.Start([this] { Execute(); }); }
    void Stop() { FWorker.Stop(); }

private:
    void Execute()
    {
        while (!FWorker.Terminated()) {
            bool delivered = false;
            runGuarded("P2P channel replay", [&] { delivered = FChannel->ReplayNext(); });
            if (!delivered && !FWorker.Terminated())
                FChannel->FReplayEvent.WaitFor();
        }
    }

    TP2PNoLossChannel *FChannel;
    TWorker FWorker{"P2P channel replay thread"};
};

// ---- the reliable channel ----------------------------------------------------------------

TP2PNoLossChannel::TP2PNoLossChannel() : FBuffer(10240, '\0') {}

TP2PNoLossChannel::~TP2PNoLossChannel()
{
    Stop();
    // Detached here, while the parts the client's receive thread reaches still exist.
    SetClient(nullptr);
}

void TP2PNoLossChannel::SetOnPeerLost(TP2PChannelNotifyEvent AValue)
{
    std::lock_guard guard(FHandlerLock);
    FOnPeerLost = std::move(AValue);
}

void TP2PNoLossChannel::Start()
{
    if (FActive.load())
        return;
    {
        std::lock_guard guard(FReplayDataListLock);
        FLastReplayDataID = 0;
        FMaxDataID = 0;
    }
    FPeerLost = false;
    FActive = true;
    if (!FSendThread) {
        FSendThread = std::make_unique<TP2PChannelSendThread>(this);
        FSendThread->Start();
    }
    if (!FReplayThread) {
        FReplayThread = std::make_unique<TP2PChannelReplayThread>(this);
        FReplayThread->Start();
    }
}

void TP2PNoLossChannel::Stop()
{
    if (!FActive.exchange(false))
        return;
    if (FSendThread) {
        FSendThread->Stop();
        FSendThread.reset();
    }
    {
        std::lock_guard guard(FSendingListLock);
        FSendingList.clear();
    }
    if (FReplayThread) {
        FReplayThread->Stop();
        FReplayThread.reset();
    }
    FDataID = 0;
    ClearStoredPieces();
}

void TP2PNoLossChannel::ClearStoredPieces()
{
    std::lock_guard guard(FReplayDataListLock);
    FReplayDataList.clear();
    FReplayMessages.clear();
    std::lock_guard queueGuard(FCompleteDataIDListLock);
    FCompleteDataIDList.clear();
}

int TP2PNoLossChannel::SendingCount() const
{
    std::lock_guard guard(FSendingListLock);
    return int(FSendingList.size());
}

bool TP2PNoLossChannel::SendData(const void *ABuffer, qint64 ACount)
{
    if (!FActive.load() || ACount <= 0 || !ABuffer || FPeerLost.load())
        return false;
    if (ACount > qint64(P2P_MAX_DATA_LEN)) {
        OutputDebugString(QStringLiteral("P2P channel %1: a message of %2 bytes is longer than "
                                         "%3 pieces and is not sent")
                              .arg(ChannelID())
                              .arg(ACount)
                              .arg(P2P_MAX_PIECES));
        return false;
    }
    const auto *bytes = static_cast<const char *>(ABuffer);
    TP2PMsg_Data piece;
    piece.Dest = ClientRemoteSockAddr();
    piece.DestChannelID = quint8(RemoteChannelID());
    piece.DataLen = quint32(ACount);
    // One message at a time: its number and its place in the sending list go together, so
    // the list stays in message order. The pieces are cut outside the list's lock, which the
    // acknowledgements need.
    std::lock_guard sendGuard(FSendDataLock);
    piece.DataID = ++FDataID;
    std::deque<TP2PSendingItem> pieces;
    qint64 offset = 0;
    quint16 pieceID = 0;
    while (offset < ACount) {
        piece.PieceID = ++pieceID;
        piece.PieceLen = quint16(std::min<qint64>(ACount - offset, P2P_PIECE_SIZE));
        TP2PSendingItem item;
        item.ItemData = EncodeP2PData(piece, bytes + offset);
        item.DataID = piece.DataID;
        item.PieceID = piece.PieceID;
        pieces.push_back(std::move(item));
        offset += piece.PieceLen;
    }
    {
        std::lock_guard guard(FSendingListLock);
        std::move(pieces.begin(), pieces.end(), std::back_inserter(FSendingList));
    }
    FSendEvent.Set();
    UpdateSendRate(ACount);
    return true;
}

bool TP2PNoLossChannel::SendWindow()
{
    std::vector<QByteArray> batch;
    bool lost = false;
    {
        std::lock_guard guard(FSendingListLock);
        const quint32 now = GetTickCount();
        const auto timeout = quint32(FPeerTimeout.load().count());
        const std::size_t window = std::min<std::size_t>(WindowPieces, FSendingList.size());
        FAcksSincePass = 0;
        batch.reserve(window);
        for (std::size_t i = 0; i < window; ++i) {
            TP2PSendingItem &item = FSendingList[i];
            if (item.SendCount > 0) {
                if (now - item.LastSendTime < ResendInterval)
                    continue;
                if (now - item.FirstSendTime >= timeout) {
                    lost = true;
                    break;
                }
            } else {
                item.FirstSendTime = now;
            }
            item.LastSendTime = now;
            ++item.SendCount;
            batch.push_back(item.ItemData);
        }
    }
    if (lost) {
        GiveUpPeer();
        return false;
    }
    if (!batch.empty()) {
        std::vector<const void *> datagrams;
        datagrams.reserve(batch.size());
        for (const QByteArray &datagram : batch)
            datagrams.push_back(datagram.constData());
        SendThroughClient(datagrams.data(), int(datagrams.size()));
    }
    return true;
}

void TP2PNoLossChannel::GiveUpPeer()
{
    {
        std::lock_guard guard(FSendingListLock);
        FSendingList.clear();
    }
    if (FPeerLost.exchange(true))
        return;
    OutputDebugString(QStringLiteral("P2P channel %1: no acknowledgement from the peer for %2 "
                                     "ms, sending stopped")
                          .arg(ChannelID())
                          .arg(FPeerTimeout.load().count()));
    TP2PChannelNotifyEvent handler;
    {
        std::lock_guard guard(FHandlerLock);
        handler = FOnPeerLost;
    }
    if (handler)
        handler(this);
}

void TP2PNoLossChannel::ReceiveAck(const TP2PMsg_DataAck &AAck)
{
    bool wake = false;
    {
        std::lock_guard guard(FSendingListLock);
        // Only pieces inside the window have been sent, and removals ahead of a piece never
        // move it out of the window, so an acknowledgement can only match there.
        const std::size_t window = std::min<std::size_t>(WindowPieces, FSendingList.size());
        for (std::size_t i = window; i-- > 0;) {
            const TP2PSendingItem &item = FSendingList[i];
            if (item.DataID == AAck.DataID && item.PieceID == AAck.PieceID
                && item.SendCount > 0) {
                FSendingList.erase(FSendingList.begin() + std::ptrdiff_t(i));
                // Freed places in the window are filled without waiting for the next tick,
                // a few at a time, so that each acknowledgement does not cost a wake-up.
                wake = ++FAcksSincePass >= AckWakeBatch;
                break;
            }
        }
    }
    if (wake)
        FSendEvent.Set();
}

bool TP2PNoLossChannel::ReceivePiece(const TP2PMsg_Data &APiece)
{
    std::lock_guard guard(FReplayDataListLock);
    if (!FActive.load() || APiece.DataID <= FLastReplayDataID)
        return true; // acknowledged again, not stored
    auto message = FReplayMessages.find(APiece.DataID);
    if (message != FReplayMessages.end() && message->second.DataLen != APiece.DataLen)
        return false; // disagrees with the pieces held of its message
    const quint64 key = (quint64(APiece.DataID) << 16) | APiece.PieceID;
    if (FReplayDataList.count(key))
        return true; // a duplicate
    if (APiece.DataID != FLastReplayDataID + 1 && FReplayDataList.size() >= MaxHeldPieces)
        return false; // no room: the peer sends it again later
    FReplayDataList.emplace(key, QByteArray(APiece.Buffer, APiece.PieceLen));
    if (message == FReplayMessages.end()) {
        TReplayMessage info;
        info.DataLen = APiece.DataLen;
        info.PieceCount = P2PPieceCount(APiece.DataLen);
        message = FReplayMessages.emplace(APiece.DataID, info).first;
    }
    ++message->second.Received;
    FMaxDataID = std::max(FMaxDataID, APiece.DataID);
    QueueNextIfComplete();
    return true;
}

void TP2PNoLossChannel::QueueNextIfComplete()
{
    const quint32 next = FLastReplayDataID + 1;
    const auto message = FReplayMessages.find(next);
    if (message == FReplayMessages.end() || message->second.Received < message->second.PieceCount)
        return;
    {
        std::lock_guard guard(FCompleteDataIDListLock);
        if (std::find(FCompleteDataIDList.begin(), FCompleteDataIDList.end(), next)
            != FCompleteDataIDList.end())
            return;
        FCompleteDataIDList.push_back(next);
    }
    FReplayEvent.Set();
}

bool TP2PNoLossChannel::ReplayNext()
{
    quint32 dataID = 0;
    {
        std::lock_guard guard(FCompleteDataIDListLock);
        if (FCompleteDataIDList.empty())
            return false;
        dataID = FCompleteDataIDList.front();
        FCompleteDataIDList.pop_front();
    }
    qint64 length = 0;
    {
        std::lock_guard guard(FReplayDataListLock);
        if (!FActive.load() || dataID != FLastReplayDataID + 1)
            return true;
        const auto message = FReplayMessages.find(dataID);
        if (message == FReplayMessages.end()
            || message->second.Received < message->second.PieceCount)
            return true;
        length = message->second.DataLen;
        if (FBuffer.size() < std::size_t(length))
            FBuffer.assign(std::size_t(length), '\0');
        // Every piece was checked against the message's length when it came, so the pieces
        // fill exactly DataLen bytes.
        qint64 offset = 0;
        auto piece = FReplayDataList.lower_bound(quint64(dataID) << 16);
        for (; piece != FReplayDataList.end() && (piece->first >> 16) == dataID; ++piece) {
            std::memcpy(FBuffer.data() + offset, piece->second.constData(),
                        std::size_t(piece->second.size()));
            offset += piece->second.size();
        }
        if (offset != length)
            return true;
    }
    // A failing receiver loses this message, not the stream behind it.
    runGuarded("P2P channel RecvData", [this, length] {
        if (FSynchronized.load())
            UIDispatcher::RunOnUIThread([this, length] { RecvData(FBuffer.data(), length); });
        else
            RecvData(FBuffer.data(), length);
    });
    std::lock_guard guard(FReplayDataListLock);
    FReplayDataList.erase(FReplayDataList.begin(),
                          FReplayDataList.lower_bound(quint64(dataID + 1) << 16));
    FReplayMessages.erase(FReplayMessages.begin(), FReplayMessages.upper_bound(dataID));
    FLastReplayDataID = dataID;
    // A later message may have completed while this one was missing a piece; it must not
    // wait for yet another piece to arrive, which may never come.
    QueueNextIfComplete();
    return true;
}

void TP2PNoLossChannel::RecvData(const char *ABuffer, qint64 ACount)
{
    Q_UNUSED(ABuffer);
    UpdateRecvRate(ACount);
}

void TP2PNoLossChannel::UpdateRecvRate(qint64 ABytes)
{
    FRecvRate.Update(ABytes, GetTickCount());
}

void TP2PNoLossChannel::UpdateSendRate(qint64 ABytes)
{
    FSendRate.Update(ABytes, GetTickCount());
}
