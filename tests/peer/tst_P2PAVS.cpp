// The call's media datagrams against bare UDP endpoints playing the server and the peer:
// the readers, audio played in order with late ones dropped and reported once per 201, video
// cut into fragments of 1002 bytes, each sent at most twice, eight in flight, and put back
// together into frames delivered in order or from the next complete key frame; and what is
// dropped: bad lengths, unknown channels, strangers.
#include "peer/P2PAVS.h"

#include "common/RawUdp.h"
#include "common/TestServer.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

QByteArray bytesOf(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + seed * 13) & 0xFF);
    return bytes;
}

QByteArray withLength(QByteArray datagram, quint16 length)
{
    qToLittleEndian<quint16>(length, datagram.data());
    return datagram;
}

// The fragments a sender makes of a frame.
std::vector<QByteArray> fragmentsOf(const QByteArray &frame, quint32 dataID, quint8 channel,
                                    int frameType, const TP2PSockAddr &dest = {})
{
    std::vector<QByteArray> result;
    TP2PMsg_VideoData piece;
    piece.Dest = dest;
    piece.DestChannelID = channel;
    piece.DataID = dataID;
    piece.DataLen = quint16(frame.size());
    piece.FrameType = quint8(frameType);
    for (qsizetype offset = 0; offset < frame.size(); offset += P2P_VIDEO_PIECE_SIZE) {
        ++piece.PieceID;
        piece.PieceLen = quint16(std::min<qsizetype>(P2P_VIDEO_PIECE_SIZE, frame.size() - offset));
        result.push_back(EncodeP2PVideoData(piece, frame.constData() + offset));
    }
    return result;
}

QByteArray audioDatagram(quint32 dataID, quint8 channel, const QByteArray &payload)
{
    TP2PMsg_AudioData msg;
    msg.DestChannelID = channel;
    msg.DataID = dataID;
    msg.DataLen = quint16(payload.size());
    return EncodeP2PAudioData(msg, payload.constData());
}

// What a receiver handed over.
struct Delivered {
    std::mutex lock;
    std::vector<std::pair<int, QByteArray>> items; // (frame type or 0, bytes)

    void Add(int type, const char *data, int length)
    {
        std::lock_guard guard(lock);
        items.emplace_back(type, QByteArray(data, length));
    }
    std::size_t Count()
    {
        std::lock_guard guard(lock);
        return items.size();
    }
    std::vector<QByteArray> Bytes()
    {
        std::lock_guard guard(lock);
        std::vector<QByteArray> result;
        for (const auto &item : items)
            result.push_back(item.second);
        return result;
    }
};

// A client signed in against a bare server endpoint, talking straight to a bare peer, with
// the four channels attached; the peer's channels are numbered 201 to 204.
class AVSFixture : public ::testing::Test {
protected:
    static constexpr quint8 PeerAudioSender = 201, PeerAudioReceiver = 202, PeerVideoSender = 203,
                            PeerVideoReceiver = 204;

    void SetUp() override
    {
        client.SetServerHost(QStringLiteral("127.0.0.1"));
        client.SetServerPort(server.Address().Port);
        std::future<bool> login =
            std::async(std::launch::async, [&] { return client.Login(10000); });
        const auto first = server.ReceiveMatching(
            [](const RawUdp::Datagram &d) { return d.MsgID() == P2P_MSG_LOGIN; });
        ASSERT_TRUE(first);
        server.Send(EncodeP2PLoginAck(first->from, 1), first->from);
        ASSERT_TRUE(login.get());
        client.SetRemoteIP(QStringLiteral("127.0.0.1"));
        client.SetRemotePort(peer.Address().Port);
        client.ManualSetP2PConnected(true);
        for (TP2PChannel *channel : std::initializer_list<TP2PChannel *>{
                 &audioSender, &audioReceiver, &videoSender, &videoReceiver})
            channel->SetClient(&client);
        audioSender.SetRemoteChannelID(PeerAudioReceiver);
        audioReceiver.SetRemoteChannelID(PeerAudioSender);
        videoSender.SetRemoteChannelID(PeerVideoReceiver);
        videoReceiver.SetRemoteChannelID(PeerVideoSender);
        audioReceiver.SetOnRecvAudioData(
            [this](TP2PAudioReceiver *, const char *d, int n) { played.Add(0, d, n); });
        videoReceiver.SetOnRecvVideoData([this](TP2PVideoReceiver *, const char *d, int n,
                                                int type) { frames.Add(type, d, n); });
    }

    TP2PSockAddr ClientAddress() const { return LoopbackAddress(quint16(client.LocalPort())); }
    void FromPeer(const QByteArray &datagram) { peer.Send(datagram, ClientAddress()); }
    void FromPeer(const std::vector<QByteArray> &datagrams)
    {
        for (const QByteArray &d : datagrams)
            FromPeer(d);
    }
    quint8 AudioIn() const { return quint8(audioReceiver.ChannelID()); }
    quint8 VideoIn() const { return quint8(videoReceiver.ChannelID()); }
    // The next acknowledgement the peer receives.
    std::optional<TP2PMsg_VideoDataAck> NextAck()
    {
        const auto d = peer.ReceiveMatching(
            [](const RawUdp::Datagram &x) { return x.MsgID() == P2P_MSG_VIDEO_DATA_ACK; });
        TP2PMsg_VideoDataAck ack;
        if (!d || !DecodeP2PVideoDataAck(d->bytes.constData(), d->bytes.size(), ack))
            return std::nullopt;
        return ack;
    }

    // Declared before the channels, whose threads hand over to them until the channels'
    // destructors stop those threads.
    Delivered played, frames;
    RawUdp server, peer;
    TP2PAVSClient client;
    TP2PAudioSender audioSender;
    TP2PAudioReceiver audioReceiver;
    TP2PVideoSender videoSender;
    TP2PVideoReceiver videoReceiver;
};

} // namespace

// ---- the readers -------------------------------------------------------------------------

TEST(AVDatagram, ReadersTakeOnlySoundDatagrams)
{
    const TP2PSockAddr dest = LoopbackAddress(5000);
    const QByteArray audio = audioDatagram(7, 3, bytesOf(60, 1));
    const std::vector<QByteArray> three = fragmentsOf(bytesOf(2005, 2), 9, 4, 2, dest);
    const QByteArray report = EncodeP2PAudioReport(dest, 5, 201);
    const QByteArray ack = EncodeP2PVideoDataAck(dest, 6, 9, 3);
    auto patched = [](QByteArray d, int at, quint32 value, int width) {
        if (width == 4)
            qToLittleEndian<quint32>(value, d.data() + at);
        else
            qToLittleEndian<quint16>(quint16(value), d.data() + at);
        return d;
    };
    const QByteArray maxAudio = audioDatagram(1, 3, bytesOf(1007, 3));
    QByteArray tooLongAudio = withLength(audioDatagram(1, 3, bytesOf(1008, 3)), 1025);

    const struct {
        const char *name;
        QByteArray bytes;
        bool audio, report, video, ack;
    } cases[] = {
        {"audio", audio, true, false, false, false},
        {"audio of 1007 bytes", maxAudio, true, false, false, false},
        {"audio of 1008 bytes", tooLongAudio, false, false, false, false},
        {"audio, MsgLen above the datagram", withLength(audio, 78), false, false, false, false},
        {"audio, DataLen disagrees", patched(audio, 15, 59, 2), false, false, false, false},
        {"audio without payload", withLength(audio.left(17), 17), false, false, false, false},
        {"audio number 0", patched(audio, 11, 0, 4), false, false, false, false},
        {"report", report, false, true, false, false},
        {"report of 16 bytes", withLength(report + 'x', 16), false, false, false, false},
        {"first fragment", three[0], false, false, true, false},
        {"last fragment of 1 byte", three[2], false, false, true, false},
        {"fragment beyond the frame", patched(three[0], 17, 4, 2), false, false, false, false},
        {"fragment number 0", patched(three[0], 17, 0, 2), false, false, false, false},
        {"short fragment not the last", patched(three[2], 17, 1, 2), false, false, false, false},
        {"PieceLen disagrees", patched(three[0], 19, 1001, 2), false, false, false, false},
        {"frame length 0", patched(three[2], 15, 0, 2), false, false, false, false},
        {"frame number 0", patched(three[0], 11, 0, 4), false, false, false, false},
        {"acknowledgement", ack, false, false, false, true},
        {"acknowledgement cut", withLength(ack.left(16), 16), false, false, false, false},
        {"another kind", patched(ack, 2, 1007, 2), false, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const char *d = c.bytes.constData();
        TP2PMsg_AudioData a;
        TP2PMsg_AudioReport r;
        TP2PMsg_VideoData v;
        TP2PMsg_VideoDataAck k;
        EXPECT_EQ(DecodeP2PAudioData(d, c.bytes.size(), a), c.audio);
        EXPECT_EQ(DecodeP2PAudioReport(d, c.bytes.size(), r), c.report);
        EXPECT_EQ(DecodeP2PVideoData(d, c.bytes.size(), v), c.video);
        EXPECT_EQ(DecodeP2PVideoDataAck(d, c.bytes.size(), k), c.ack);
    }

    // What a writer makes, the reader gives back, addresses in network byte order.
    TP2PMsg_VideoData last;
    ASSERT_TRUE(DecodeP2PVideoData(three[2].constData(), three[2].size(), last));
    EXPECT_EQ(last.Header.MsgLen, 23);
    EXPECT_EQ(last.Dest, dest);
    EXPECT_EQ(last.DataID, 9u);
    EXPECT_EQ(last.DataLen, 2005);
    EXPECT_EQ(last.PieceID, 3);
    EXPECT_EQ(last.FrameType, 2);
    EXPECT_EQ(QByteArray(last.Buffer, last.PieceLen), bytesOf(2005, 2).mid(2004));
    EXPECT_EQ(three[0].mid(4, 6), QByteArray("\x7f\x00\x00\x01\x13\x88", 6));
    TP2PMsg_VideoDataAck k;
    ASSERT_TRUE(DecodeP2PVideoDataAck(ack.constData(), ack.size(), k));
    EXPECT_EQ(k.DestChannelID, 6);
    EXPECT_EQ(k.PieceID, 3);
    EXPECT_EQ(P2PRelayDestination(audio.constData(), audio.size()), TP2PSockAddr{});
    EXPECT_EQ(P2PRelayDestination(three[0].constData(), three[0].size()), dest);
}

// ---- audio -------------------------------------------------------------------------------

TEST_F(AVSFixture, AudioPlaysInOrderAndDropsWhatComesLate)
{
    audioReceiver.Start();
    auto send = [&](quint32 id) { FromPeer(audioDatagram(id, AudioIn(), bytesOf(40, int(id)))); };
    send(1);
    ASSERT_TRUE(WaitUntil([&] { return played.Count() == 1; }));
    send(3);
    ASSERT_TRUE(WaitUntil([&] { return played.Count() == 2; }));
    send(2); // late: 3 was played already
    send(4);
    ASSERT_TRUE(WaitUntil([&] { return played.Count() == 3; }));
    EXPECT_EQ(played.Bytes(),
              (std::vector<QByteArray>{bytesOf(40, 1), bytesOf(40, 3), bytesOf(40, 4)}));
}

TEST_F(AVSFixture, EveryTwoHundredAndFirstAudioDatagramIsReportedOnce)
{
    audioReceiver.Start();
    videoReceiver.Start();
    // In small steps, each played before the next goes, so that none overflows the socket.
    auto sendRange = [&](quint32 from, quint32 to) {
        for (quint32 id = from; id <= to; ++id) {
            FromPeer(audioDatagram(id, AudioIn(), bytesOf(20, int(id))));
            if (id % 20 == 0 || id == to) {
                ASSERT_TRUE(WaitUntil([&] { return played.Count() == id; }));
            }
        }
    };
    // A video fragment sent after the audio is acknowledged after it was handled: had any
    // report gone out, the peer would have seen it first.
    auto reportsBeforeMarker = [&](quint32 marker) {
        FromPeer(fragmentsOf(bytesOf(10, 1), marker, VideoIn(), 1));
        std::vector<quint32> reports;
        for (;;) {
            const auto d = peer.Receive();
            if (!d || d->MsgID() == P2P_MSG_VIDEO_DATA_ACK)
                return reports;
            TP2PMsg_AudioReport report;
            if (DecodeP2PAudioReport(d->bytes.constData(), d->bytes.size(), report)) {
                EXPECT_EQ(report.DestChannelID, PeerAudioSender);
                reports.push_back(report.DataID);
            }
        }
    };
    sendRange(1, 200);
    EXPECT_EQ(reportsBeforeMarker(1), std::vector<quint32>{});
    sendRange(201, 201);
    EXPECT_EQ(reportsBeforeMarker(2), std::vector<quint32>{201});
    sendRange(202, 402);
    EXPECT_EQ(reportsBeforeMarker(3), std::vector<quint32>{402});
}

TEST_F(AVSFixture, AudioSenderNumbersWhatItSendsAndDropsWhatItCannot)
{
    const QByteArray frame = bytesOf(1007, 5);
    audioSender.Input(frame.constData(), 1007); // not active yet
    audioSender.Start();
    audioSender.Input(frame.constData(), 0);
    audioSender.Input(frame.constData(), 1008);
    audioSender.Input(frame.constData(), 1007);
    audioSender.Input(frame.constData(), 1);
    std::vector<TP2PMsg_AudioData> got;
    std::vector<QByteArray> raw;
    while (got.size() < 2) {
        const auto d = peer.ReceiveMatching(
            [](const RawUdp::Datagram &x) { return x.MsgID() == P2P_MSG_AUDIO_DATA; });
        ASSERT_TRUE(d);
        raw.push_back(d->bytes);
        TP2PMsg_AudioData msg;
        ASSERT_TRUE(DecodeP2PAudioData(raw.back().constData(), raw.back().size(), msg));
        got.push_back(msg);
    }
    EXPECT_EQ(got[0].DataID, 1u);
    EXPECT_EQ(got[0].Header.MsgLen, 1024);
    EXPECT_EQ(got[0].DestChannelID, PeerAudioReceiver);
    EXPECT_EQ(got[0].Dest, peer.Address());
    EXPECT_EQ(QByteArray(got[0].Buffer, got[0].DataLen), frame);
    EXPECT_EQ(got[1].DataID, 2u);
    EXPECT_EQ(got[1].DataLen, 1);
    // Stopping forgets the numbering.
    audioSender.Stop();
    audioSender.Start();
    audioSender.Input(frame.constData(), 3);
    const auto d = peer.ReceiveMatching(
        [](const RawUdp::Datagram &x) { return x.MsgID() == P2P_MSG_AUDIO_DATA; });
    ASSERT_TRUE(d);
    TP2PMsg_AudioData msg;
    ASSERT_TRUE(DecodeP2PAudioData(d->bytes.constData(), d->bytes.size(), msg));
    EXPECT_EQ(msg.DataID, 1u);
}

// ---- video sending -----------------------------------------------------------------------

TEST_F(AVSFixture, FramesAreCutIntoFragmentsOf1002Bytes)
{
    videoSender.Start();
    struct Case {
        int size;
        std::vector<int> pieceLens;
    };
    const Case cases[] = {{1, {1}},
                          {1002, {1002}},
                          {1003, {1002, 1}},
                          {2004, {1002, 1002}},
                          {2005, {1002, 1002, 1}}};
    quint32 dataID = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        const QByteArray frame = bytesOf(c.size, c.size);
        videoSender.Input(frame.constData(), c.size, 2);
        ++dataID;
        QByteArray joined;
        for (std::size_t i = 0; i < c.pieceLens.size(); ++i) {
            const auto d = peer.ReceiveMatching(
                [](const RawUdp::Datagram &x) { return x.MsgID() == P2P_MSG_VIDEO_DATA; });
            ASSERT_TRUE(d);
            TP2PMsg_VideoData piece;
            ASSERT_TRUE(DecodeP2PVideoData(d->bytes.constData(), d->bytes.size(), piece));
            EXPECT_EQ(piece.DataID, dataID);
            EXPECT_EQ(piece.DataLen, c.size);
            EXPECT_EQ(piece.PieceID, i + 1);
            EXPECT_EQ(piece.PieceLen, c.pieceLens[i]);
            EXPECT_EQ(piece.Header.MsgLen, 22 + c.pieceLens[i]);
            EXPECT_EQ(piece.FrameType, 2);
            EXPECT_EQ(piece.DestChannelID, PeerVideoReceiver);
            joined += QByteArray(piece.Buffer, piece.PieceLen);
            peer.Send(EncodeP2PVideoDataAck(ClientAddress(), quint8(videoSender.ChannelID()),
                                            piece.DataID, piece.PieceID),
                      ClientAddress());
        }
        EXPECT_EQ(joined, frame);
        ASSERT_TRUE(WaitUntil([&] { return videoSender.SendingCount() == 0; }));
    }
    // A frame that DataLen cannot describe is not sent.
    const QByteArray huge(65536, 'x');
    videoSender.Input(huge.constData(), int(huge.size()), 1);
    EXPECT_EQ(videoSender.SendingCount(), 0);
}

TEST_F(AVSFixture, AnUnansweredFragmentIsSentAgainAt200MsAndGivenUpAt400Ms)
{
    videoSender.Start();
    const QByteArray frame = bytesOf(500, 1);
    // Times are taken from the moment of input: a copy is read here no earlier than it came,
    // and it came no earlier than it was sent, so these are sound lower bounds.
    const Clock::time_point input = Clock::now();
    videoSender.Input(frame.constData(), 500, 1);
    std::vector<Clock::time_point> sends;
    while (sends.size() < 2) {
        const auto d = peer.ReceiveMatching(
            [](const RawUdp::Datagram &x) { return x.MsgID() == P2P_MSG_VIDEO_DATA; });
        ASSERT_TRUE(d);
        sends.push_back(d->at);
    }
    ASSERT_TRUE(WaitUntil([&] { return videoSender.SendingCount() == 0; }));
    // The tick count is whole milliseconds, so a few may be lost on each side.
    EXPECT_GE(Clock::now() - input, 395ms);
    EXPECT_GE(sends[1] - input, 195ms);
    // No third copy: the next fragment the peer sees is of the next frame.
    videoSender.Input(frame.constData(), 500, 2);
    const auto next = peer.ReceiveMatching(
        [](const RawUdp::Datagram &x) { return x.MsgID() == P2P_MSG_VIDEO_DATA; });
    ASSERT_TRUE(next);
    TP2PMsg_VideoData piece;
    ASSERT_TRUE(DecodeP2PVideoData(next->bytes.constData(), next->bytes.size(), piece));
    EXPECT_EQ(piece.DataID, 2u);
}

TEST_F(AVSFixture, AtMostEightFragmentsAreInFlight)
{
    videoSender.Start();
    const QByteArray frame = bytesOf(10 * 1002, 3);
    const Clock::time_point input = Clock::now();
    videoSender.Input(frame.constData(), int(frame.size()), 1);
    std::vector<std::pair<quint16, Clock::time_point>> firstSends;
    while (firstSends.size() < 9) {
        const auto d = peer.ReceiveMatching(
            [](const RawUdp::Datagram &x) { return x.MsgID() == P2P_MSG_VIDEO_DATA; });
        ASSERT_TRUE(d);
        TP2PMsg_VideoData piece;
        ASSERT_TRUE(DecodeP2PVideoData(d->bytes.constData(), d->bytes.size(), piece));
        const bool seen = std::any_of(firstSends.begin(), firstSends.end(),
                                      [&](const auto &s) { return s.first == piece.PieceID; });
        if (!seen)
            firstSends.emplace_back(piece.PieceID, d->at);
    }
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(firstSends[i].first, i + 1);
    // The ninth goes only once the first has left the window, given up after two sends.
    EXPECT_EQ(firstSends[8].first, 9);
    EXPECT_GE(firstSends[8].second - input, 395ms);
}

// ---- video receiving ---------------------------------------------------------------------

TEST_F(AVSFixture, ADuplicateFragmentIsAcknowledgedAgainButDeliveredOnce)
{
    videoReceiver.Start();
    const auto frame = fragmentsOf(bytesOf(300, 1), 1, VideoIn(), 1);
    FromPeer(frame);
    FromPeer(frame);
    for (int i = 0; i < 2; ++i) {
        const auto ack = NextAck();
        ASSERT_TRUE(ack);
        EXPECT_EQ(ack->DataID, 1u);
        EXPECT_EQ(ack->PieceID, 1);
        EXPECT_EQ(ack->DestChannelID, PeerVideoSender);
    }
    FromPeer(fragmentsOf(bytesOf(300, 2), 2, VideoIn(), 2));
    ASSERT_TRUE(WaitUntil([&] { return frames.Count() == 2; }));
    EXPECT_EQ(frames.Bytes(), (std::vector<QByteArray>{bytesOf(300, 1), bytesOf(300, 2)}));
}

TEST_F(AVSFixture, LostFramesAreSkippedUpToTheNextCompleteKeyFrame)
{
    videoReceiver.Start();
    auto frame = [&](quint32 id, int type, int size = 1500) {
        return fragmentsOf(bytesOf(size, int(id)), id, VideoIn(), type);
    };
    FromPeer(frame(1, 1));
    for (quint32 id = 2; id <= 4; ++id)
        FromPeer(frame(id, 2));
    ASSERT_TRUE(WaitUntil([&] { return videoReceiver.LastRecvDataID() == 4; }));
    // Frames 5 and 6 lose their second fragment; 7 is a complete key frame.
    const auto five = frame(5, 2), six = frame(6, 2);
    FromPeer(five[0]);
    FromPeer(six[0]);
    FromPeer(frame(7, 1));
    ASSERT_TRUE(WaitUntil([&] { return videoReceiver.LastRecvDataID() == 7; }));
    // 8 is no key frame, but it follows 7.
    FromPeer(frame(8, 2));
    ASSERT_TRUE(WaitUntil([&] { return videoReceiver.LastRecvDataID() == 8; }));
    EXPECT_EQ(videoReceiver.StoredCount(), 0) << "copies of frames up to 8 are gone";
    // The lost fragment of 5 comes too late to matter.
    FromPeer(five[1]);
    // 10 waits for 9; both go once 9 is whole.
    FromPeer(frame(10, 2));
    const auto nine = frame(9, 2);
    FromPeer(nine[0]);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(NextAck());
    EXPECT_EQ(videoReceiver.LastRecvDataID(), 8u);
    FromPeer(nine[1]);
    ASSERT_TRUE(WaitUntil([&] { return videoReceiver.LastRecvDataID() == 10; }));

    // A key frame far ahead goes at once: the receiver looks only at the frames it holds.
    FromPeer(frame(4000000000u, 1));
    ASSERT_TRUE(WaitUntil([&] { return videoReceiver.LastRecvDataID() == 4000000000u; }));

    std::vector<QByteArray> expected;
    for (quint32 id : {1u, 2u, 3u, 4u, 7u, 8u, 9u, 10u, 4000000000u})
        expected.push_back(bytesOf(1500, int(id)));
    EXPECT_EQ(frames.Bytes(), expected);
}

TEST_F(AVSFixture, ARestartedVideoReceiverStartsAgainFromFrameOne)
{
    videoReceiver.Start();
    FromPeer(fragmentsOf(bytesOf(100, 1), 1, VideoIn(), 1));
    FromPeer(fragmentsOf(bytesOf(100, 2), 2, VideoIn(), 2));
    ASSERT_TRUE(WaitUntil([&] { return frames.Count() == 2; }));
    videoReceiver.Stop();
    videoReceiver.Start();
    EXPECT_EQ(videoReceiver.LastRecvDataID(), 0u);
    FromPeer(fragmentsOf(bytesOf(100, 3), 1, VideoIn(), 2));
    ASSERT_TRUE(WaitUntil([&] { return frames.Count() == 3; }));
    EXPECT_EQ(frames.Bytes().back(), bytesOf(100, 3));
}

TEST_F(AVSFixture, DatagramsWithBadLengthsUnknownChannelsOrStrangersAreDropped)
{
    audioReceiver.Start();
    videoReceiver.Start();
    RawUdp stranger;
    const QByteArray good = audioDatagram(1, AudioIn(), bytesOf(30, 1));
    struct Case {
        const char *name;
        QByteArray bytes;
        bool fromStranger;
    };
    const Case cases[] = {
        {"MsgLen below the datagram", withLength(good, quint16(good.size() - 1)), false},
        {"DataLen beyond the datagram",
         [&] {
             QByteArray d = good;
             qToLittleEndian<quint16>(31, d.data() + 15);
             return d;
         }(),
         false},
        {"unknown channel", audioDatagram(1, 250, bytesOf(30, 1)), false},
        {"audio aimed at the video receiver", audioDatagram(1, VideoIn(), bytesOf(30, 1)), false},
        {"video aimed at the audio receiver", fragmentsOf(bytesOf(30, 1), 1, AudioIn(), 1)[0],
         false},
        {"from a stranger", good, true},
    };
    for (const Case &c : cases) {
        if (c.fromStranger)
            stranger.Send(c.bytes, ClientAddress());
        else
            FromPeer(c.bytes);
    }
    // A sound datagram from the peer comes after all of them and is the first handed over.
    FromPeer(audioDatagram(2, AudioIn(), bytesOf(30, 2)));
    ASSERT_TRUE(WaitUntil([&] { return played.Count() == 1; }));
    EXPECT_EQ(played.Bytes(), std::vector<QByteArray>{bytesOf(30, 2)});
    EXPECT_EQ(frames.Count(), 0u);
    // Nothing was acknowledged either: the first acknowledgement is of this fragment.
    FromPeer(fragmentsOf(bytesOf(30, 5), 5, VideoIn(), 1));
    const auto ack = NextAck();
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->DataID, 5u);
}
