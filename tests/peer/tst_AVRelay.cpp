// Two call endpoints through the real stand-in server's relay: audio and video streams keep
// their rules when the relay loses, duplicates and reorders datagrams, and a whole call's
// media, from the synthetic microphone and camera through speex, xvid and the datagrams,
// reaches the windows of both sides as posted records.
#include "common/Until.h"
#include "peer/AVChat.h"
#include "peer/AVChatMedia.h"
#include "peer/P2PAVS.h"
#include "platform/Device.h"
#include "platform/WindowMessage.h"

#include "common/MediaWindow.h"
#include "common/RawClient.h"
#include "common/TestServer.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

using namespace std::chrono_literals;

namespace {

bool signIn(TP2PClient &client, const TestServer &server)
{
    client.SetServerHost(server.Address());
    client.SetServerPort(server.ServicePort(QStringLiteral("p2p")));
    return client.Login(5000);
}

// Both endpoints signed in, pointed at each other and talking through the relay.
struct RelayedPair {
    explicit RelayedPair(const QStringList &shaping)
        : server(QStringList{"--demo", "--test-hooks"} + shaping)
    {
    }

    bool Start()
    {
        // The relay serves only addresses where a user is signed in on the main port.
        if (!server.Started())
            return false;
        user = std::make_unique<RawClient>(server.Port(), QStringLiteral("test01"));
        if (!user->SignedIn() || !signIn(a, server) || !signIn(b, server))
            return false;
        // The relay carries call media only between the two endpoints of a live call.
        const qint32 opened = user->Code(Request(QStringLiteral("Test.OpenPeerPair"),
                                                 {{QStringLiteral("kind"), "AVChat"},
                                                  {QStringLiteral("ip1"), a.LocalNetIP()},
                                                  {QStringLiteral("port1"), a.LocalNetPort()},
                                                  {QStringLiteral("ip2"), b.LocalNetIP()},
                                                  {QStringLiteral("port2"), b.LocalNetPort()}}));
        if (opened != 0)
            return false;
        a.SetRemoteIP(b.LocalNetIP());
        a.SetRemotePort(b.LocalNetPort());
        b.SetRemoteIP(a.LocalNetIP());
        b.SetRemotePort(a.LocalNetPort());
        a.ManualSetP2PConnected(false);
        b.ManualSetP2PConnected(false);
        return true;
    }

    TestServer server;
    std::unique_ptr<RawClient> user;
    TP2PAVSClient a, b;
};

void pair(TP2PChannel &sender, TP2PClient &senderClient, TP2PChannel &receiver,
          TP2PClient &receiverClient)
{
    sender.SetClient(&senderClient);
    receiver.SetClient(&receiverClient);
    sender.SetRemoteChannelID(receiver.ChannelID());
    receiver.SetRemoteChannelID(sender.ChannelID());
    receiver.Start();
    sender.Start();
}

QByteArray frameBytes(int number)
{
    QByteArray bytes(300 + (number * 977) % 6000, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 31 + number * 17) & 0xFF);
    return bytes;
}

struct Shaping {
    int loss, duplicate, reorder;
};

class AVRelayStreams : public ::testing::TestWithParam<Shaping> {};

} // namespace

TEST_P(AVRelayStreams, StreamsKeepTheirRulesThroughABadRelay)
{
    const Shaping s = GetParam();
    RelayedPair peers({QStringLiteral("--p2p-loss"), QString::number(s.loss),
                       QStringLiteral("--p2p-duplicate"), QString::number(s.duplicate),
                       QStringLiteral("--p2p-reorder"), QString::number(s.reorder),
                       QStringLiteral("--p2p-seed"), QString::number(s.loss * 100 + s.reorder)});
    ASSERT_TRUE(peers.Start());
    TP2PAudioSender audioOut;
    TP2PAudioReceiver audioIn;
    TP2PVideoSender videoOut;
    TP2PVideoReceiver videoIn;
    std::mutex lock;
    std::vector<quint32> played;
    std::vector<std::pair<quint32, int>> delivered; // frame number, type
    int corrupt = 0;
    audioIn.SetOnRecvAudioData([&](TP2PAudioReceiver *, const char *data, int length) {
        std::lock_guard guard(lock);
        quint32 number = 0;
        if (length == 40)
            std::memcpy(&number, data, 4);
        played.push_back(number);
    });
    videoIn.SetOnRecvVideoData([&](TP2PVideoReceiver *, const char *data, int length, int type) {
        std::lock_guard guard(lock);
        // The frame's first bytes say which it is; the rest must match.
        quint32 number = 0;
        std::memcpy(&number, data, 4);
        QByteArray expected = frameBytes(int(number));
        std::memcpy(expected.data(), &number, 4);
        if (QByteArray(data, length) != expected)
            ++corrupt;
        delivered.emplace_back(number, type);
    });
    pair(audioOut, peers.a, audioIn, peers.b);
    pair(videoOut, peers.a, videoIn, peers.b);

    // 200 speech frames and a video frame after every third, a key frame every tenth. A
    // clean relay is fed one item at a time, each waited for, so that no socket overflows
    // and everything must arrive; a bad one is fed in a burst, and only the rules count.
    constexpr int Frames = 60;
    const bool clean = s.loss == 0 && s.duplicate == 0 && s.reorder == 0;
    auto count = [&](const auto &list) {
        std::lock_guard guard(lock);
        return list.size();
    };
    for (int i = 1; i <= 200; ++i) {
        QByteArray speech(40, '\0');
        const quint32 number = quint32(i);
        std::memcpy(speech.data(), &number, 4);
        audioOut.Input(speech.constData(), 40);
        if (clean) {
            ASSERT_TRUE(WaitUntil([&] { return count(played) == std::size_t(i); }));
        }
        if (i % 3 == 0 && i / 3 <= Frames) {
            QByteArray frame = frameBytes(i / 3);
            const quint32 frameNumber = quint32(i / 3);
            std::memcpy(frame.data(), &frameNumber, 4);
            videoOut.Input(frame.constData(), int(frame.size()), (i / 3) % 10 == 1 ? 1 : 2);
            if (clean) {
                ASSERT_TRUE(WaitUntil([&] { return count(delivered) == std::size_t(i / 3); }));
            }
        }
    }
    // Every fragment is acknowledged or given up.
    ASSERT_TRUE(WaitUntil([&] { return videoOut.SendingCount() == 0; }, 60s));
    audioOut.Stop();
    videoOut.Stop();
    audioIn.Stop();
    videoIn.Stop();

    std::lock_guard guard(lock);
    for (std::size_t i = 1; i < played.size(); ++i)
        EXPECT_GT(played[i], played[i - 1]) << "audio plays in order, each once";
    EXPECT_EQ(corrupt, 0);
    ASSERT_FALSE(delivered.empty());
    for (std::size_t i = 0; i < delivered.size(); ++i) {
        const auto [number, type] = delivered[i];
        const quint32 previous = i == 0 ? 0 : delivered[i - 1].first;
        EXPECT_GT(number, previous);
        EXPECT_TRUE(type == 1 || number == previous + 1)
            << "frame " << number << " after " << previous << " is neither a key frame nor next";
    }
    if (clean) {
        EXPECT_EQ(played.size(), 200u);
        EXPECT_EQ(delivered.size(), std::size_t(Frames));
    }
}

INSTANTIATE_TEST_SUITE_P(Shapings, AVRelayStreams,
                         ::testing::Values(Shaping{0, 0, 0}, Shaping{5, 5, 20},
                                           Shaping{20, 5, 20}),
                         [](const auto &info) {
                             return "loss" + std::to_string(info.param.loss) + "reorder"
                                    + std::to_string(info.param.reorder);
                         });

TEST(AVCallMedia, ACallsMediaReachesBothWindowsThroughTheRelay)
{
    ASSERT_TRUE(InitLibrary_RyDevice(TDeviceChoice::Synthetic));
    RelayedPair peers({});
    ASSERT_TRUE(peers.Start());
    TAVChatManager managerA, managerB;
    MediaWindow windowA(managerA), windowB(managerB);
    {
        TP2PAudioSender audioOut;
        TP2PAudioReceiver audioIn;
        TP2PVideoSender videoOut;
        TP2PVideoReceiver videoIn;
        TAVChatMedia caller(&managerA), callee(&managerB);
        caller.SetReplayWindow(windowA.Handle(), 1425, 1426, 1427, 1428);
        callee.SetReplayWindow(windowB.Handle(), 1425, 1426, 1427, 1428);
        caller.SetMediaSenders(&audioOut, &videoOut);
        callee.ConnectReceivers(&audioIn, &videoIn);

        // The caller opens its devices and describes them; the callee takes the records as
        // they travel and makes its decoders; then the caller's encoders start.
        TDeviceLibrary *device = RyDevice();
        device->RegisterAudioDataCallProc(&TAVChatMedia::AudioDataCallProc, &caller);
        device->RegisterVideoDataCallProc(&TAVChatMedia::VideoDataCallProc, &caller);
        device->OpenAudioCapture(0, 1, AUDIO_CAPTURE_RATE, 16, AUDIO_CAPTURE_BYTES);
        device->OpenVideoCapture(0, VIDEO_CAPTURE_FPS, 24, VIDEO_CAPTURE_WIDTH,
                                 VIDEO_CAPTURE_HEIGHT);
        TMediaType audioType, videoType, heardAudio, seenVideo;
        ASSERT_TRUE(device->GetAudioCaptureMediaType(audioType));
        ASSERT_TRUE(device->GetVideoCaptureMediaType(videoType));
        caller.SetMediaType(msAudioSender, audioType);
        caller.SetMediaType(msVideoSender, videoType);
        ASSERT_TRUE(ReadMediaTypeRecord(MediaTypeRecord(audioType), audioType.Format, heardAudio));
        ASSERT_TRUE(ReadMediaTypeRecord(MediaTypeRecord(videoType), videoType.Format, seenVideo));
        callee.SetMediaType(msAudioReceiver, heardAudio);
        callee.SetMediaType(msVideoReceiver, seenVideo);
        callee.speex_InitDecoder();
        ASSERT_TRUE(callee.CreateXvidDec(seenVideo));
        pair(audioOut, peers.a, audioIn, peers.b);
        pair(videoOut, peers.a, videoIn, peers.b);
        caller.speex_InitEncoder();
        ASSERT_TRUE(caller.CreateXvidEnc(videoType));

        // About two seconds of call.
        ASSERT_TRUE(Until([&] {
            return windowB.audio[1].size() >= 100u * 320 && windowB.video[1].size() >= 24;
        }));
        device->UnRegisterAudioDataCallProc(&TAVChatMedia::AudioDataCallProc, &caller);
        device->UnRegisterVideoDataCallProc(&TAVChatMedia::VideoDataCallProc, &caller);
        device->CloseAudioCapture();
        device->CloseVideoCapture();
    }
    UnInitLibrary_RyDevice();

    // The caller sees its own camera and hears its own (preprocessed) microphone; the callee
    // hears the tone and sees pictures close to the caller's.
    EXPECT_FALSE(windowA.audio[0].empty());
    EXPECT_FALSE(windowA.video[0].empty());
    EXPECT_TRUE(windowA.audio[1].empty() && windowA.video[1].empty());
    const std::vector<qint16> heard(windowB.audio[1].end() - 60 * 320, windowB.audio[1].end());
    EXPECT_NEAR(ToneFrequency(heard), SYNTHETIC_TONE_HZ, 10.0);
    EXPECT_EQ(windowB.video[1].front().lFrameType, 1) << "the first picture is a key frame";
    // Pictures follow each other in capture order from the one the encoder started with
    // (a frame lost on the way is skipped up to the next key frame, within a few).
    int next = 0;
    for (std::size_t i = 0; i < windowB.video[1].size(); ++i) {
        const QByteArray &picture = windowB.video[1][i].pDataBuf;
        double best = 1e9;
        int bestFrame = next;
        for (int frame = next; frame < next + (i == 0 ? 100 : 12); ++frame) {
            const double error =
                MeanAbsoluteError(picture, SyntheticPatternFrame(352, 288, frame));
            if (error < best) {
                best = error;
                bestFrame = frame;
            }
        }
        EXPECT_LT(best, 4.0) << "picture " << i;
        next = bestFrame + 1;
    }
    // Once the window has taken what was still on its way, no record is left over.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(managerB.AudioReplayDataCount() + managerB.VideoReplayDataCount(), 0);
}
