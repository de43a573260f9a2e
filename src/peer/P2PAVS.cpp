#include "peer/P2PAVS.h"

#include "core/Exception.h"
#include "core/ExceptionLogger.h"
#include "platform/DebugOutput.h"
#include "platform/TickCount.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <set>

using namespace std::chrono_literals;

namespace {

// The unit's classes name themselves in the method names.
const TLogScope AVSLog{"Client.P2PAVS", ""};

// The destination pair as it stands in a socket address (port in network byte order).
TP2PSockAddr readDest(const char *at)
{
    TP2PSockAddr result;
    std::memcpy(&result.IP, at + 4, 4);
    result.Port = qFromBigEndian<quint16>(reinterpret_cast<const uchar *>(at + 8));
    return result;
}

// A datagram of that length and kind with its destination pair and channel byte written.
QByteArray newDatagram(int length, quint16 msgID, const TP2PSockAddr &dest, quint8 channel)
{
    QByteArray result(length, '\0');
    char *out = result.data();
    qToLittleEndian<quint16>(quint16(length), out);
    qToLittleEndian<quint16>(msgID, out + 2);
    std::memcpy(out + 4, &dest.IP, 4);
    qToBigEndian<quint16>(dest.Port, reinterpret_cast<uchar *>(out + 8));
    out[10] = char(channel);
    return result;
}

bool isKind(const char *AData, qsizetype ASize, quint16 AMsgID, TP2PMsg &AHeader)
{
    return DecodeP2PMsg(AData, ASize, AHeader) && AHeader.MsgID == AMsgID;
}

bool clientSignedIn(TP2PClient *AClient)
{
    return AClient && AClient->Logined();
}

} // namespace

// ---- datagrams ---------------------------------------------------------------------------

quint32 P2PVideoPieceCount(quint32 ADataLen)
{
    return (ADataLen + P2P_VIDEO_PIECE_SIZE - 1) / P2P_VIDEO_PIECE_SIZE;
}

bool DecodeP2PAudioData(const char *AData, qsizetype ASize, TP2PMsg_AudioData &AMsg)
{
    TP2PMsg header;
    if (!isKind(AData, ASize, P2P_MSG_AUDIO_DATA, header) || ASize <= P2P_AUDIO_HEADER_LEN
        || ASize > P2P_AV_MAX_MSG_LEN)
        return false;
    TP2PMsg_AudioData msg;
    msg.Header = header;
    msg.Dest = readDest(AData);
    msg.DestChannelID = quint8(AData[10]);
    msg.DataID = qFromLittleEndian<quint32>(AData + 11);
    msg.DataLen = qFromLittleEndian<quint16>(AData + 15);
    if (msg.DataID == 0 || msg.DataLen != ASize - P2P_AUDIO_HEADER_LEN)
        return false;
    msg.Buffer = AData + P2P_AUDIO_HEADER_LEN;
    AMsg = msg;
    return true;
}

bool DecodeP2PAudioReport(const char *AData, qsizetype ASize, TP2PMsg_AudioReport &AMsg)
{
    TP2PMsg header;
    if (!isKind(AData, ASize, P2P_MSG_AUDIO_REPORT, header) || ASize != P2P_AUDIO_REPORT_LEN)
        return false;
    AMsg.Header = header;
    AMsg.Dest = readDest(AData);
    AMsg.DestChannelID = quint8(AData[10]);
    AMsg.DataID = qFromLittleEndian<quint32>(AData + 11);
    return true;
}

bool DecodeP2PVideoData(const char *AData, qsizetype ASize, TP2PMsg_VideoData &AMsg)
{
    TP2PMsg header;
    if (!isKind(AData, ASize, P2P_MSG_VIDEO_DATA, header) || ASize <= P2P_VIDEO_HEADER_LEN
        || ASize > P2P_AV_MAX_MSG_LEN)
        return false;
    TP2PMsg_VideoData msg;
    msg.Header = header;
    msg.Dest = readDest(AData);
    msg.DestChannelID = quint8(AData[10]);
    msg.DataID = qFromLittleEndian<quint32>(AData + 11);
    msg.DataLen = qFromLittleEndian<quint16>(AData + 15);
    msg.PieceID = qFromLittleEndian<quint16>(AData + 17);
    msg.PieceLen = qFromLittleEndian<quint16>(AData + 19);
    msg.FrameType = quint8(AData[21]);
    if (msg.DataID == 0 || msg.PieceLen != ASize - P2P_VIDEO_HEADER_LEN)
        return false;
    // The fragment must be exactly what its frame's length says a fragment of its number is.
    const quint32 count = P2PVideoPieceCount(msg.DataLen);
    if (msg.PieceID < 1 || msg.PieceID > count)
        return false;
    const quint32 expected = msg.PieceID < count
                                 ? quint32(P2P_VIDEO_PIECE_SIZE)
                                 : msg.DataLen - quint32(P2P_VIDEO_PIECE_SIZE) * (count - 1);
    if (msg.PieceLen != expected)
        return false;
    msg.Buffer = AData + P2P_VIDEO_HEADER_LEN;
    AMsg = msg;
    return true;
}

bool DecodeP2PVideoDataAck(const char *AData, qsizetype ASize, TP2PMsg_VideoDataAck &AMsg)
{
    TP2PMsg header;
    if (!isKind(AData, ASize, P2P_MSG_VIDEO_DATA_ACK, header) || ASize != P2P_VIDEO_ACK_LEN)
        return false;
    AMsg.Header = header;
    AMsg.Dest = readDest(AData);
    AMsg.DestChannelID = quint8(AData[10]);
    AMsg.DataID = qFromLittleEndian<quint32>(AData + 11);
    AMsg.PieceID = qFromLittleEndian<quint16>(AData + 15);
    return true;
}

QByteArray EncodeP2PAudioData(const TP2PMsg_AudioData &AMsg, const char *ABytes)
{
    QByteArray result = newDatagram(P2P_AUDIO_HEADER_LEN + AMsg.DataLen, P2P_MSG_AUDIO_DATA,
                                    AMsg.Dest, AMsg.DestChannelID);
    qToLittleEndian<quint32>(AMsg.DataID, result.data() + 11);
    qToLittleEndian<quint16>(AMsg.DataLen, result.data() + 15);
    if (AMsg.DataLen > 0)
        std::memcpy(result.data() + P2P_AUDIO_HEADER_LEN, ABytes, AMsg.DataLen);
    return result;
}

QByteArray EncodeP2PAudioReport(const TP2PSockAddr &ADest, quint8 ADestChannelID, quint32 ADataID)
{
    QByteArray result =
        newDatagram(P2P_AUDIO_REPORT_LEN, P2P_MSG_AUDIO_REPORT, ADest, ADestChannelID);
    qToLittleEndian<quint32>(ADataID, result.data() + 11);
    return result;
}

QByteArray EncodeP2PVideoData(const TP2PMsg_VideoData &AMsg, const char *ABytes)
{
    QByteArray result = newDatagram(P2P_VIDEO_HEADER_LEN + AMsg.PieceLen, P2P_MSG_VIDEO_DATA,
                                    AMsg.Dest, AMsg.DestChannelID);
    char *out = result.data();
    qToLittleEndian<quint32>(AMsg.DataID, out + 11);
    qToLittleEndian<quint16>(AMsg.DataLen, out + 15);
    qToLittleEndian<quint16>(AMsg.PieceID, out + 17);
    qToLittleEndian<quint16>(AMsg.PieceLen, out + 19);
    out[21] = char(AMsg.FrameType);
    if (AMsg.PieceLen > 0)
        std::memcpy(out + P2P_VIDEO_HEADER_LEN, ABytes, AMsg.PieceLen);
    return result;
}

QByteArray EncodeP2PVideoDataAck(const TP2PSockAddr &ADest, quint8 ADestChannelID, quint32 ADataID,
                                 quint16 APieceID)
{
    QByteArray result =
        newDatagram(P2P_VIDEO_ACK_LEN, P2P_MSG_VIDEO_DATA_ACK, ADest, ADestChannelID);
    qToLittleEndian<quint32>(ADataID, result.data() + 11);
    qToLittleEndian<quint16>(APieceID, result.data() + 15);
    return result;
}

// ---- the client --------------------------------------------------------------------------

TP2PAVSClient::~TP2PAVSClient()
{
    Logout();
}

void TP2PAVSClient::ProcP2PMsgItem(const char *pMsg, int ALen, const TP2PSockAddr &AFrom)
{
    TP2PClient::ProcP2PMsgItem(pMsg, ALen, AFrom);
    TP2PMsg header;
    if (!DecodeP2PMsg(pMsg, ALen, header))
        return;
    AVSLog.Guard("TP2PAVSClient.ProcP2PMsgItem", [&] {
        switch (header.MsgID) {
        case P2P_MSG_AUDIO_DATA:
            ProcAudioDataMsg(pMsg, ALen);
            break;
        case P2P_MSG_VIDEO_DATA:
            ProcVideoDataMsg(pMsg, ALen);
            break;
        case P2P_MSG_VIDEO_DATA_ACK:
            ProcVideoDataAckMsg(pMsg, ALen);
            break;
        default: // 1004 and the rest: nothing to do
            break;
        }
    });
}

// The channel named by the datagram, of the kind it must be, found and used while the
// channel list is locked.
template <typename Channel, typename Use>
static void withChannel(TP2PChannelList &AChannels, quint8 AChannelID, Use AUse)
{
    AChannels.Lock();
    try {
        if (auto *channel = dynamic_cast<Channel *>(AChannels.FindChannel(AChannelID)))
            AUse(channel);
    } catch (...) {
        AChannels.UnLock();
        throw;
    }
    AChannels.UnLock();
}

void TP2PAVSClient::ProcAudioDataMsg(const char *pMsg, int ALen)
{
    TP2PMsg_AudioData msg;
    if (!DecodeP2PAudioData(pMsg, ALen, msg))
        return;
    withChannel<TP2PAudioReceiver>(Channels(), msg.DestChannelID, [&](TP2PAudioReceiver *r) {
        if (r->CountReport() && Logined()) {
            const QByteArray report =
                EncodeP2PAudioReport(RemoteSockAddr(), quint8(r->RemoteChannelID()), msg.DataID);
            SendMsg(report.constData());
        }
        r->Arrive(msg);
    });
}

void TP2PAVSClient::ProcVideoDataMsg(const char *pMsg, int ALen)
{
    TP2PMsg_VideoData msg;
    if (!DecodeP2PVideoData(pMsg, ALen, msg))
        return;
    withChannel<TP2PVideoReceiver>(Channels(), msg.DestChannelID, [&](TP2PVideoReceiver *r) {
        // Every fragment is acknowledged, a duplicate too: its first acknowledgement may
        // have been lost.
        if (Logined()) {
            const QByteArray ack = EncodeP2PVideoDataAck(
                RemoteSockAddr(), quint8(r->RemoteChannelID()), msg.DataID, msg.PieceID);
            SendMsg(ack.constData());
        }
        r->Arrive(msg);
    });
}

void TP2PAVSClient::ProcVideoDataAckMsg(const char *pMsg, int ALen)
{
    TP2PMsg_VideoDataAck msg;
    if (!DecodeP2PVideoDataAck(pMsg, ALen, msg))
        return;
    withChannel<TP2PVideoSender>(Channels(), msg.DestChannelID, [&](TP2PVideoSender *s) {
        s->ReceiveAck(msg.DataID, msg.PieceID);
    });
}

// ---- worker threads ----------------------------------------------------------------------

TP2PAVSThread::~TP2PAVSThread()
{
    Stop();
}

void TP2PAVSThread::Start(std::function<void(const TP2PAVSThread &)> ABody)
{
    FTerminated = false;
    FThread = std::thread([this, body = std::move(ABody)] {
        // A loop that fails ends, as the channel's thread would.
        AVSLog.Guard("TP2PAVSThread.Execute", [&] { body(*this); });
    });
}

void TP2PAVSThread::Stop()
{
    FTerminated = true;
    FEvent.Set();
    if (FThread.joinable())
        FThread.join();
}

// ---- the channels' common part ----------------------------------------------------------

void TP2PAVSChannel::Start()
{
    AVSLog.Guard("TP2PAVSChannel.Start", [this] {
        if (FActive.load())
            return;
        Starting();
        FThread = std::make_unique<TP2PAVSThread>(FEvent);
        FThread->Start([this](const TP2PAVSThread &thread) {
            while (!thread.Terminated()) {
                FEvent.WaitFor(FWaitTime);
                Pass(thread);
            }
        });
        FActive = true;
    });
}

void TP2PAVSChannel::Stop()
{
    AVSLog.Guard("TP2PAVSChannel.Stop", [this] {
        if (!FActive.load())
            return;
        FActive = false;
        FThread.reset();
        Stopped();
    });
}

// ---- audio -------------------------------------------------------------------------------

TP2PAudioSender::~TP2PAudioSender()
{
    Stop();
}

void TP2PAudioSender::Stopped()
{
    std::lock_guard guard(FSendingListLock);
    FSendingList.clear();
    FAudioDataID = 0;
}

void TP2PAudioSender::Input(const void *ABuffer, int ACount)
{
    AVSLog.Guard("TP2PAudioSender.Input", [&] {
        if (!clientSignedIn(Client()) || !FActive.load() || !ABuffer || ACount <= 0
            || ACount > P2P_AUDIO_MAX_DATA_LEN)
            return;
        TP2PMsg_AudioData msg;
        msg.Dest = ClientRemoteSockAddr();
        msg.DestChannelID = quint8(RemoteChannelID());
        msg.DataLen = quint16(ACount);
        {
            // Checked again under the lock that stopping empties the list under, so that no
            // datagram is left behind for a later start.
            std::lock_guard guard(FSendingListLock);
            if (!FActive.load())
                return;
            msg.DataID = ++FAudioDataID;
            FSendingList.push_back(EncodeP2PAudioData(msg, static_cast<const char *>(ABuffer)));
        }
        Wake();
    });
}

void TP2PAudioSender::Pass(const TP2PAVSThread &)
{
    std::deque<QByteArray> batch;
    {
        std::lock_guard guard(FSendingListLock);
        batch.swap(FSendingList);
    }
    std::vector<const void *> datagrams;
    for (const QByteArray &datagram : batch)
        datagrams.push_back(datagram.constData());
    if (!datagrams.empty())
        SendThroughClient(datagrams.data(), int(datagrams.size()));
}

TP2PAudioReceiver::~TP2PAudioReceiver()
{
    Stop();
}

void TP2PAudioReceiver::Starting()
{
    FReportCount = 0;
    FLastReplayDataID = 0;
}

void TP2PAudioReceiver::Stopped()
{
    std::lock_guard guard(FReplayDataListLock);
    FReplayDataList.clear();
}

bool TP2PAudioReceiver::CountReport()
{
    if (++FReportCount < P2P_AUDIO_REPORT_INTERVAL)
        return false;
    FReportCount = 0;
    return true;
}

void TP2PAudioReceiver::Arrive(const TP2PMsg_AudioData &AMsg)
{
    {
        std::lock_guard guard(FReplayDataListLock);
        if (!FActive.load())
            return;
        // Kept sorted by DataID; an equal number goes after those already there.
        const auto at =
            std::upper_bound(FReplayDataList.begin(), FReplayDataList.end(), AMsg.DataID,
                             [](quint32 id, const QByteArray &copy) {
                                 return id < qFromLittleEndian<quint32>(copy.constData() + 11);
                             });
        FReplayDataList.emplace(at, AMsg.Buffer - P2P_AUDIO_HEADER_LEN, AMsg.Header.MsgLen);
    }
    Wake();
}

void TP2PAudioReceiver::Pass(const TP2PAVSThread &AThread)
{
    // No added delay: whatever is at the front plays now; what comes later than a frame
    // already played is dropped.
    for (;;) {
        QByteArray copy;
        {
            std::lock_guard guard(FReplayDataListLock);
            if (FReplayDataList.empty() || AThread.Terminated())
                return;
            copy = std::move(FReplayDataList.front());
            FReplayDataList.pop_front();
        }
        TP2PMsg_AudioData msg;
        if (!DecodeP2PAudioData(copy.constData(), copy.size(), msg)
            || msg.DataID <= FLastReplayDataID)
            continue;
        FLastReplayDataID = msg.DataID;
        if (FOnRecvAudioData)
            FOnRecvAudioData(this, msg.Buffer, msg.DataLen);
    }
}

// ---- video -------------------------------------------------------------------------------

TP2PVideoSender::~TP2PVideoSender()
{
    Stop();
}

void TP2PVideoSender::Stopped()
{
    std::lock_guard guard(FSendingListLock);
    FSendingList.clear();
    FVideoDataID = 0;
}

void TP2PVideoSender::Input(const void *ABuffer, int ACount, int AFrameType)
{
    AVSLog.Guard("TP2PVideoSender.Input", [&] {
        if (!clientSignedIn(Client()) || !FActive.load() || !ABuffer || ACount <= 0)
            return;
        if (ACount > 0xFFFF) {
            // A fragment's DataLen cannot describe it; the receiver skips to the next key
            // frame as for a lost one.
            OutputDebugString(QStringLiteral("video frame of %1 bytes not sent").arg(ACount));
            return;
        }
        const auto *bytes = static_cast<const char *>(ABuffer);
        TP2PMsg_VideoData piece;
        piece.Dest = ClientRemoteSockAddr();
        piece.DestChannelID = quint8(RemoteChannelID());
        piece.DataLen = quint16(ACount);
        piece.FrameType = quint8(AFrameType);
        std::lock_guard guard(FSendingListLock);
        if (!FActive.load())
            return;
        piece.DataID = ++FVideoDataID;
        for (int offset = 0; offset < ACount; offset += P2P_VIDEO_PIECE_SIZE) {
            ++piece.PieceID;
            piece.PieceLen = quint16(std::min(P2P_VIDEO_PIECE_SIZE, ACount - offset));
            FSendingList.push_back(
                {EncodeP2PVideoData(piece, bytes + offset), piece.DataID, piece.PieceID, 0, 0});
        }
        Wake();
    });
}

int TP2PVideoSender::SendingCount()
{
    std::lock_guard guard(FSendingListLock);
    return int(FSendingList.size());
}

void TP2PVideoSender::Pass(const TP2PAVSThread &AThread)
{
    // The datagrams go out after the list is unlocked: sending takes the client's locks,
    // which the receive thread may hold while it passes an acknowledgement to this list.
    std::vector<QByteArray> toSend;
    {
        std::lock_guard guard(FSendingListLock);
        std::size_t index = 0;
        while (index < std::min<std::size_t>(P2P_VIDEO_WINDOW, FSendingList.size())
               && !AThread.Terminated()) {
            TP2PVideoSendingItem &item = FSendingList[index];
            const quint32 now = GetTickCount();
            if (item.SendCount > 0 && now - item.LastSendTime < P2P_VIDEO_RESEND_MS) {
                ++index;
            } else if (item.SendCount < 2) {
                item.LastSendTime = now;
                ++item.SendCount;
                toSend.push_back(item.ItemData);
                ++index;
            } else {
                // Sent twice and still unanswered: given up.
                FSendingList.erase(FSendingList.begin() + qsizetype(index));
            }
        }
    }
    std::vector<const void *> datagrams;
    for (const QByteArray &datagram : toSend)
        datagrams.push_back(datagram.constData());
    if (!datagrams.empty())
        SendThroughClient(datagrams.data(), int(datagrams.size()));
}

void TP2PVideoSender::ReceiveAck(quint32 ADataID, quint16 APieceID)
{
    std::lock_guard guard(FSendingListLock);
    for (auto item = FSendingList.rbegin(); item != FSendingList.rend(); ++item) {
        if (item->DataID == ADataID && item->PieceID == APieceID) {
            FSendingList.erase(std::next(item).base());
            return;
        }
    }
}

TP2PVideoReceiver::~TP2PVideoReceiver()
{
    Stop();
}

void TP2PVideoReceiver::Stopped()
{
    std::lock_guard guard(FReplayDataListLock);
    FReplayDataList.clear();
    FLastRecvDataID = 0;
    FMaxRecvDataID = 0;
}

quint32 TP2PVideoReceiver::LastRecvDataID()
{
    std::lock_guard guard(FReplayDataListLock);
    return FLastRecvDataID;
}

int TP2PVideoReceiver::StoredCount()
{
    std::lock_guard guard(FReplayDataListLock);
    return int(FReplayDataList.size());
}

void TP2PVideoReceiver::Arrive(const TP2PMsg_VideoData &AMsg)
{
    {
        std::lock_guard guard(FReplayDataListLock);
        if (!FActive.load())
            return;
        // A fragment of a frame already delivered or passed over can never be used.
        if (AMsg.DataID <= FLastRecvDataID)
            return;
        for (const TStoredPiece &stored : FReplayDataList) {
            if (stored.DataID == AMsg.DataID && stored.PieceID == AMsg.PieceID)
                return;
        }
        FReplayDataList.push_back({AMsg.DataID, AMsg.DataLen, AMsg.PieceID, AMsg.FrameType,
                                   QByteArray(AMsg.Buffer, AMsg.PieceLen)});
        while (FReplayDataList.size() > std::size_t(P2P_VIDEO_MAX_STORED))
            FReplayDataList.pop_front();
        FMaxRecvDataID = std::max(FMaxRecvDataID, AMsg.DataID);
    }
    Wake();
}

std::vector<const TP2PVideoReceiver::TStoredPiece *>
TP2PVideoReceiver::CompleteFrame(quint32 ADataID) const
{
    // The first stored fragment of the frame gives its length; fragments that disagree with
    // it are not part of it.
    const TStoredPiece *first = nullptr;
    for (const TStoredPiece &stored : FReplayDataList) {
        if (stored.DataID == ADataID) {
            first = &stored;
            break;
        }
    }
    if (!first)
        return {};
    const quint32 count = P2PVideoPieceCount(first->DataLen);
    std::vector<const TStoredPiece *> pieces(count, nullptr);
    quint32 found = 0;
    for (const TStoredPiece &stored : FReplayDataList) {
        if (stored.DataID == ADataID && stored.DataLen == first->DataLen
            && !pieces[stored.PieceID - 1u]) {
            pieces[stored.PieceID - 1u] = &stored;
            ++found;
        }
    }
    return found == count ? pieces : std::vector<const TStoredPiece *>{};
}

void TP2PVideoReceiver::ReplayFrame(const std::vector<const TStoredPiece *> &APieces)
{
    const TStoredPiece &first = *APieces.front();
    if (FFrameBuffer.size() < first.DataLen)
        FFrameBuffer.assign(first.DataLen, 0);
    std::size_t length = 0;
    for (const TStoredPiece *piece : APieces) {
        const std::size_t take =
            std::min<std::size_t>(std::size_t(piece->Bytes.size()), first.DataLen - length);
        std::memcpy(FFrameBuffer.data() + length, piece->Bytes.constData(), take);
        length += take;
    }
    if (FOnRecvVideoData)
        FOnRecvVideoData(this, FFrameBuffer.data(), first.DataLen, first.FrameType);
}

void TP2PVideoReceiver::Pass(const TP2PAVSThread &AThread)
{
    std::lock_guard guard(FReplayDataListLock);
    // Only the frames that have fragments here can be complete, so the pass walks those in
    // frame order rather than every number up to the highest seen.
    std::set<quint32> frames;
    for (const TStoredPiece &stored : FReplayDataList) {
        if (stored.DataID > FLastRecvDataID)
            frames.insert(stored.DataID);
    }
    for (const quint32 frame : frames) {
        if (AThread.Terminated())
            return;
        if (frame <= FLastRecvDataID)
            continue;
        const std::vector<const TStoredPiece *> pieces = CompleteFrame(frame);
        if (pieces.empty())
            continue;
        if (pieces.front()->FrameType != P2P_VIDEO_KEY_FRAME && frame != FLastRecvDataID + 1)
            continue;
        FLastRecvDataID = frame;
        // The frame is handed over with the list locked, as the buffer is the receiver's.
        ReplayFrame(pieces);
        std::erase_if(FReplayDataList,
                      [frame](const TStoredPiece &stored) { return stored.DataID <= frame; });
    }
}
