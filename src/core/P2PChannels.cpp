// The channels of the peer-to-peer base: their numbering, the rate meter, and the reliable
// channel that splits messages into acknowledged pieces and delivers them in order.
#include "core/P2PBase.h"

#include "core/Exception.h"
#include "core/P2PShared.h"
#include "platform/DebugOutput.h"
#include "platform/TickCount.h"
#include "platform/UIDispatcher.h"
#include "platform/Worker.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <iterator>

using namespace std::chrono_literals;
using namespace P2PShared;

namespace {

// Pieces a channel holds for messages after the next one it must deliver; pieces of the
// next message are always taken, so a stream can always move on.
constexpr std::size_t MaxHeldPieces = 65536;
constexpr int WindowPieces = 32;
constexpr quint32 ResendInterval = 50;
constexpr std::chrono::milliseconds SendTick = 5ms;
constexpr int AckWakeBatch = 8;

using namespace P2PBytes;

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

// Starts AThread (made anew, a worker runs once) unless it runs; stopping it wakes AWake.
void startThread(std::unique_ptr<TWorker> &AThread, const char *AName, TWakeEvent &AWake,
                 std::function<void()> ALoop)
{
    if (AThread)
        return;
    AThread = std::make_unique<TWorker>(AName);
    AThread->SetOnStop([&AWake] { AWake.Set(); });
    AThread->Start(std::move(ALoop));
}

} // namespace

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
    const quint32 elapsed = ATickCount - FLastTickCount;
    if (elapsed < 600)
        return;
    // A window lasts as long as the bytes took to come, which may be well over 600 ms when
    // they come in large pieces or the machine is slow: its rate is over its own length. Every
    // transfer, peer-to-peer or through the server, is measured here.
    std::rotate(FLastRates.begin(), FLastRates.begin() + 1, FLastRates.end());
    FLastRates.back() = double(FTempReadBytes) * 1000.0 / double(elapsed) / 1024.0;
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
    FLastHeard = GetTickCount();
    FActive = true;
    startThread(FSendThread, "P2P channel send thread", FSendEvent, [this] { SendLoop(); });
    startThread(FReplayThread, "P2P channel replay thread", FReplayEvent,
                [this] { ReplayLoop(); });
}

void TP2PNoLossChannel::SendLoop()
{
    while (!FSendThread->Terminated()) {
        FSendEvent.WaitFor(SendTick);
        if (FSendThread->Terminated())
            break;
        if (FPeerLost.load())
            continue;
        if (PeerSilent()) {
            GiveUpPeer(QStringLiteral("nothing from the peer for %1 ms, receiving stopped"));
            continue;
        }
        if (SendingCount() < WindowPieces)
            P2PLog.Guard("TP2PNoLossChannel.FillSendQueue", [this] { FillSendQueue(); });
        SendWindow();
    }
}

void TP2PNoLossChannel::ReplayLoop()
{
    while (!FReplayThread->Terminated()) {
        bool delivered = false;
        P2PLog.Guard("TP2PNoLossChannel.ReplayNext", [&] { delivered = ReplayNext(); });
        if (!delivered && !FReplayThread->Terminated())
            FReplayEvent.WaitFor();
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
        GiveUpPeer(QStringLiteral("no acknowledgement from the peer for %1 ms, sending stopped"));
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

bool TP2PNoLossChannel::PeerSilent() const
{
    const auto timeout = quint32(FPeerTimeout.load().count());
    return AwaitsPeer() && GetTickCount() - FLastHeard.load() >= timeout;
}

void TP2PNoLossChannel::GiveUpPeer(const QString &AWhy)
{
    {
        std::lock_guard guard(FSendingListLock);
        FSendingList.clear();
    }
    if (FPeerLost.exchange(true))
        return;
    OutputDebugString(QStringLiteral("P2P channel %1: ").arg(ChannelID())
                      + AWhy.arg(FPeerTimeout.load().count()));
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
    FLastHeard = GetTickCount();
    bool wake = false;
    {
        std::lock_guard guard(FSendingListLock);
        // Only pieces inside the window have been sent, and removals ahead of a piece never
        // move it out of the window, so an acknowledgement can only match there.
        const std::size_t window = std::min<std::size_t>(WindowPieces, FSendingList.size());
        for (std::size_t i = window; i-- > 0;) {
            const TP2PSendingItem &item = FSendingList[i];
            if (item.DataID == AAck.DataID && item.PieceID == AAck.PieceID && item.SendCount > 0) {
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
    // Any piece, even one sent again or refused for now, shows the peer is there.
    FLastHeard = GetTickCount();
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
    P2PLog.Guard("TP2PNoLossChannel.RecvData", [this, length] {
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
