// Voice and video of a call as peer-to-peer datagrams. Audio goes as one unacknowledged
// datagram per encoded speech frame and is played in sequence order, late ones dropped.
// Video goes as fragments of at most 1002 bytes, each acknowledged and sent at most twice;
// the receiver puts whole frames together and delivers them in frame order, skipping ahead
// to a complete key frame when earlier frames are lost.
#pragma once

#include "core/P2PBase.h"

#include <QByteArray>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// ---- datagrams ---------------------------------------------------------------------------

enum : quint16 {
    P2P_MSG_AUDIO_DATA = 1003,
    P2P_MSG_AUDIO_REPORT = 1004,
    P2P_MSG_VIDEO_DATA = 1005,
    P2P_MSG_VIDEO_DATA_ACK = 1006,
};

constexpr int P2P_AV_MAX_MSG_LEN = 1024;
constexpr int P2P_AUDIO_HEADER_LEN = 17;
constexpr int P2P_AUDIO_MAX_DATA_LEN = 1007;
constexpr int P2P_AUDIO_REPORT_LEN = 15;
constexpr int P2P_VIDEO_HEADER_LEN = 22;
constexpr int P2P_VIDEO_PIECE_SIZE = 1002;
constexpr int P2P_VIDEO_ACK_LEN = 17;
// The receiver reports once per this many audio datagrams.
constexpr int P2P_AUDIO_REPORT_INTERVAL = 201;
// Video fragments in flight, their resend time and what the receiver keeps.
constexpr int P2P_VIDEO_WINDOW = 8;
constexpr quint32 P2P_VIDEO_RESEND_MS = 200;
constexpr int P2P_VIDEO_MAX_STORED = 1000;
constexpr int P2P_VIDEO_KEY_FRAME = 1;

// 1003: one encoded speech frame. Buffer points into the datagram.
struct TP2PMsg_AudioData {
    TP2PMsg Header;
    TP2PSockAddr Dest;
    quint8 DestChannelID = 0;
    quint32 DataID = 0;
    quint16 DataLen = 0;
    const char *Buffer = nullptr;
};

// 1004: the receiver's report, naming the audio datagram that caused it.
struct TP2PMsg_AudioReport {
    TP2PMsg Header;
    TP2PSockAddr Dest;
    quint8 DestChannelID = 0;
    quint32 DataID = 0;
};

// 1005: one fragment of an encoded video frame. Buffer points into the datagram.
struct TP2PMsg_VideoData {
    TP2PMsg Header;
    TP2PSockAddr Dest;
    quint8 DestChannelID = 0;
    quint32 DataID = 0;
    quint16 DataLen = 0;
    quint16 PieceID = 0;
    quint16 PieceLen = 0;
    quint8 FrameType = 0;
    const char *Buffer = nullptr;
};

// 1006: the acknowledgement of one video fragment.
struct TP2PMsg_VideoDataAck {
    TP2PMsg Header;
    TP2PSockAddr Dest;
    quint8 DestChannelID = 0;
    quint32 DataID = 0;
    quint16 PieceID = 0;
};

// The fragments of a frame of that length (0 for an empty frame).
quint32 P2PVideoPieceCount(quint32 ADataLen);

// Readers of outside bytes: each fills the record only when the datagram is sound as a
// whole (its MsgLen, its kind's layout, its counts and a fragment's place in its frame).
bool DecodeP2PAudioData(const char *AData, qsizetype ASize, TP2PMsg_AudioData &AMsg);
bool DecodeP2PAudioReport(const char *AData, qsizetype ASize, TP2PMsg_AudioReport &AMsg);
bool DecodeP2PVideoData(const char *AData, qsizetype ASize, TP2PMsg_VideoData &AMsg);
bool DecodeP2PVideoDataAck(const char *AData, qsizetype ASize, TP2PMsg_VideoDataAck &AMsg);

// Writers; each returns the datagram, its MsgLen set from its lengths.
QByteArray EncodeP2PAudioData(const TP2PMsg_AudioData &AMsg, const char *ABytes);
QByteArray EncodeP2PAudioReport(const TP2PSockAddr &ADest, quint8 ADestChannelID, quint32 ADataID);
QByteArray EncodeP2PVideoData(const TP2PMsg_VideoData &AMsg, const char *ABytes);
QByteArray EncodeP2PVideoDataAck(const TP2PSockAddr &ADest, quint8 ADestChannelID, quint32 ADataID,
                                 quint16 APieceID);

// ---- the client and its channels ---------------------------------------------------------

// The endpoint of one call: the base datagrams, plus the four media kinds, each handed to
// the channel its DestChannelID names (dropped when there is none of the right kind).
class TP2PAVSClient : public TP2PClient {
public:
    ~TP2PAVSClient() override;

protected:
    void ProcP2PMsgItem(const char *pMsg, int ALen, const TP2PSockAddr &AFrom) override;

private:
    void ProcAudioDataMsg(const char *pMsg, int ALen);
    void ProcVideoDataMsg(const char *pMsg, int ALen);
    void ProcVideoDataAckMsg(const char *pMsg, int ALen);
};

// A channel's worker thread: runs its body until stopped; the body waits on the channel's
// event, which stopping sets.
class TP2PAVSThread {
public:
    explicit TP2PAVSThread(TP2PEvent &AEvent) : FEvent(AEvent) {}
    ~TP2PAVSThread();
    void Start(std::function<void(const TP2PAVSThread &)> ABody);
    // Ends the thread and waits for it. Never from the thread itself.
    void Stop();
    bool Terminated() const { return FTerminated.load(); }

private:
    TP2PEvent &FEvent;
    std::thread FThread;
    std::atomic<bool> FTerminated{false};
};

// What the four media channels share: one worker thread that waits on the channel's event
// (at most the wait time, when there is one) and then makes one pass; starting makes the
// thread once and marks the channel active, stopping ends it and forgets the queued data.
class TP2PAVSChannel : public TP2PChannel {
public:
    void Start() override;
    void Stop() override;

protected:
    explicit TP2PAVSChannel(std::optional<std::chrono::milliseconds> AWaitTime)
        : FWaitTime(AWaitTime)
    {
    }
    // Wakes the worker for a pass.
    void Wake() { FEvent.Set(); }
    virtual void Pass(const TP2PAVSThread &AThread) = 0;
    virtual void Starting() {}
    virtual void Stopped() {}

private:
    const std::optional<std::chrono::milliseconds> FWaitTime;
    TP2PEvent FEvent;
    std::unique_ptr<TP2PAVSThread> FThread;
};

class TP2PAudioSender : public TP2PAVSChannel {
public:
    TP2PAudioSender() : TP2PAVSChannel(std::nullopt) {}
    ~TP2PAudioSender() override;
    // Queues one encoded speech frame (1 to 1007 bytes) while the client is signed in and
    // the channel active; anything else is dropped.
    void Input(const void *ABuffer, int ACount);

protected:
    void Pass(const TP2PAVSThread &AThread) override;
    void Stopped() override;

private:
    std::atomic<quint32> FAudioDataID{0};
    std::mutex FSendingListLock;
    std::deque<QByteArray> FSendingList;
};

class TP2PAudioReceiver;
using TRecvAudioDataEvent =
    std::function<void(TP2PAudioReceiver *Sender, const char *pDataBuf, int lDataLen)>;

class TP2PAudioReceiver : public TP2PAVSChannel {
public:
    TP2PAudioReceiver() : TP2PAVSChannel(std::nullopt) {}
    ~TP2PAudioReceiver() override;
    // Called on the replay thread with one speech frame. Set before starting.
    void SetOnRecvAudioData(TRecvAudioDataEvent AValue) { FOnRecvAudioData = std::move(AValue); }

protected:
    // Plays what is at the front of the list.
    void Pass(const TP2PAVSThread &AThread) override;
    void Starting() override;
    void Stopped() override;

private:
    friend class TP2PAVSClient;
    // The report step: true when this datagram must be reported.
    bool CountReport();
    void Arrive(const TP2PMsg_AudioData &AMsg);

    std::mutex FReplayDataListLock;
    std::deque<QByteArray> FReplayDataList; // datagram copies by DataID, ascending
    quint32 FLastReplayDataID = 0;          // replay thread only
    std::atomic<int> FReportCount{0};
    TRecvAudioDataEvent FOnRecvAudioData;
};

class TP2PVideoSender : public TP2PAVSChannel {
public:
    TP2PVideoSender() : TP2PAVSChannel(std::chrono::milliseconds(5)) {}
    ~TP2PVideoSender() override;
    // Queues one encoded frame (1 to 65535 bytes, which a fragment's DataLen can describe)
    // with its coding type while the client is signed in and the channel active.
    void Input(const void *ABuffer, int ACount, int AFrameType);
    // Fragments sent or waiting that are not yet acknowledged nor given up.
    int SendingCount();

protected:
    // Sends, resends and gives up within the window of the first eight fragments.
    void Pass(const TP2PAVSThread &AThread) override;
    void Stopped() override;

private:
    friend class TP2PAVSClient;
    struct TP2PVideoSendingItem {
        QByteArray ItemData;
        quint32 DataID = 0;
        quint16 PieceID = 0;
        quint32 LastSendTime = 0;
        int SendCount = 0;
    };
    void ReceiveAck(quint32 ADataID, quint16 APieceID);

    std::atomic<quint32> FVideoDataID{0};
    std::mutex FSendingListLock;
    std::deque<TP2PVideoSendingItem> FSendingList;
};

class TP2PVideoReceiver;
using TRecvVideoDataEvent = std::function<void(TP2PVideoReceiver *Sender, const char *pDataBuf,
                                               int lDataLen, int lFrameType)>;

class TP2PVideoReceiver : public TP2PAVSChannel {
public:
    TP2PVideoReceiver() : TP2PAVSChannel(std::chrono::milliseconds(10)) {}
    ~TP2PVideoReceiver() override;
    // Called on the replay thread with one whole frame, valid during the call only. Set
    // before starting.
    void SetOnRecvVideoData(TRecvVideoDataEvent AValue) { FOnRecvVideoData = std::move(AValue); }
    quint32 LastRecvDataID();
    int StoredCount();

protected:
    // Delivers, in frame order, the frames it holds that are complete and may go.
    void Pass(const TP2PAVSThread &AThread) override;
    void Stopped() override;

private:
    friend class TP2PAVSClient;
    struct TStoredPiece {
        quint32 DataID = 0;
        quint16 DataLen = 0;
        quint16 PieceID = 0;
        quint8 FrameType = 0;
        QByteArray Bytes;
    };
    void Arrive(const TP2PMsg_VideoData &AMsg);
    // With the list locked: the pieces of the frame in order, empty unless it is complete.
    std::vector<const TStoredPiece *> CompleteFrame(quint32 ADataID) const;
    void ReplayFrame(const std::vector<const TStoredPiece *> &APieces);

    std::mutex FReplayDataListLock;
    std::deque<TStoredPiece> FReplayDataList; // in arrival order, oldest first
    quint32 FLastRecvDataID = 0;
    quint32 FMaxRecvDataID = 0;
    std::vector<char> FFrameBuffer = std::vector<char>(10240, 0);
    TRecvVideoDataEvent FOnRecvVideoData;
};
