// The media of a call: speex keeps a tone recognisable through its 320-sample frames, xvid
// keeps the test pattern close at 352 x 288, pictures whose stream disagrees with the peer's
// media type are refused, and the capture and receive handlers hand every buffer to the
// call's window as a posted message whose record the call manager keeps until deleted.
#include "common/Until.h"
#include "peer/AVChatMedia.h"

#include "peer/AVChat.h"
#include "platform/Device.h"
#include "platform/WindowMessage.h"

#include "common/MediaWindow.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

using namespace std::chrono_literals;

namespace {

double rms(const std::vector<qint16> &samples)
{
    double sum = 0;
    for (qint16 s : samples)
        sum += double(s) * s;
    return std::sqrt(sum / double(std::max<std::size_t>(samples.size(), 1)));
}

} // namespace

TEST(AVChatMedia, SpeexKeepsAToneRecognisable)
{
    TAVChatMedia media(nullptr);
    EXPECT_EQ(media.speex_EncodeData(std::vector<qint16>(320).data()), 0) << "no encoder yet";
    media.speex_InitEncoder();
    media.speex_InitDecoder();
    std::vector<qint16> decoded;
    std::vector<qint16> frame(SPEEX_FRAME_SAMPLES);
    for (int i = 0; i < 50; ++i) {
        FillSyntheticTone(frame.data(), SPEEX_FRAME_SAMPLES, quint64(i) * SPEEX_FRAME_SAMPLES);
        const int length = media.speex_EncodeData(frame.data());
        ASSERT_GT(length, 0);
        ASSERT_LT(length, 200) << "a speech frame compresses";
        ASSERT_TRUE(media.speex_DecodeData(media.speex_EncodedData(), length));
        // The first frames carry the codec's start-up.
        if (i >= 10)
            decoded.insert(decoded.end(), media.speex_DecodedData(),
                           media.speex_DecodedData() + SPEEX_FRAME_SAMPLES);
    }
    EXPECT_NEAR(ToneFrequency(decoded), SYNTHETIC_TONE_HZ, 5.0);
    EXPECT_GT(rms(decoded), 8000 / std::sqrt(2.0) / 2) << "the tone keeps most of its level";
    // Freeing twice, or creating twice, is harmless.
    media.speex_UnInitDecoder();
    media.speex_UnInitDecoder();
    EXPECT_FALSE(media.speex_DecodeData("x", 1));
}

TEST(AVChatMedia, XvidKeepsThePatternCloseAt352By288)
{
    TAVChatMedia media(nullptr);
    const TMediaType type = Rgb24VideoMediaType(352, 288, 16);
    ASSERT_TRUE(media.CreateXvidEnc(type));
    ASSERT_TRUE(media.CreateXvidDec(type));
    double worst = 0;
    for (int i = 0; i < 24; ++i) {
        const QByteArray picture = SyntheticPatternFrame(352, 288, i);
        int frameType = 0;
        const int length = media.XvidEncData(picture.constData(), int(picture.size()), frameType);
        ASSERT_GT(length, 0);
        EXPECT_LT(length, 65536) << "a frame fits one video datagram series";
        if (i == 0)
            EXPECT_EQ(frameType, 1) << "the stream opens with a key frame";
        else
            EXPECT_EQ(frameType, 2);
        const QByteArray encoded(media.XvidEncodedData(), length);
        ASSERT_TRUE(media.XvidDecData(encoded.constData(), length)) << i;
        worst = std::max(worst, MeanAbsoluteError(media.XvidDecodedPicture(), picture));
    }
    EXPECT_LT(worst, 4.0) << "mean error per colour byte";
    // A picture shorter than the encoder's is not read.
    int frameType = 0;
    EXPECT_EQ(media.XvidEncData("short", 5, frameType), 0);
}

TEST(AVChatMedia, ADecoderRefusesAStreamOfAnotherSizeThanThePeerSaid)
{
    TAVChatMedia sender(nullptr), receiver(nullptr);
    struct Case {
        const char *name;
        int sentWidth, sentHeight, saidWidth, saidHeight;
    };
    for (const Case &c : {Case{"larger than said", 352, 288, 176, 144},
                          Case{"smaller than said", 176, 144, 352, 288}}) {
        SCOPED_TRACE(c.name);
        sender.FreeXvidEnc();
        receiver.FreeXvidDec();
        ASSERT_TRUE(sender.CreateXvidEnc(Rgb24VideoMediaType(c.sentWidth, c.sentHeight, 16)));
        ASSERT_TRUE(receiver.CreateXvidDec(Rgb24VideoMediaType(c.saidWidth, c.saidHeight, 16)));
        for (int i = 0; i < 3; ++i) {
            const QByteArray picture = SyntheticPatternFrame(c.sentWidth, c.sentHeight, i);
            int frameType = 0;
            const int length =
                sender.XvidEncData(picture.constData(), int(picture.size()), frameType);
            ASSERT_GT(length, 0);
            EXPECT_FALSE(receiver.XvidDecData(sender.XvidEncodedData(), length));
        }
    }
    // Media types that describe no picture the codec can take make no codec.
    TMediaType eightBit = Rgb24VideoMediaType(352, 288, 16);
    eightBit.Format[62] = 8;
    receiver.FreeXvidDec();
    EXPECT_FALSE(receiver.CreateXvidDec(eightBit));
    EXPECT_FALSE(receiver.HasXvidDec());
    EXPECT_FALSE(receiver.CreateXvidDec(PcmAudioMediaType(16000, 1)));
}

TEST(AVChatMedia, BeforeTheEncodersExistLocalVideoIsShownAndAudioGoesNowhere)
{
    ASSERT_TRUE(InitLibrary_RyDevice(TDeviceChoice::Synthetic));
    TAVChatManager manager;
    MediaWindow window(manager);
    TAVChatMedia media(&manager);
    media.SetReplayWindow(window.Handle(), 1425, 1426, 1427, 1428);
    media.SetMediaType(msVideoSender, Rgb24VideoMediaType(352, 288, 16));
    const QByteArray picture = SyntheticPatternFrame(352, 288, 0);
    std::vector<qint16> samples(320);
    FillSyntheticTone(samples.data(), 320, 0);
    TAVChatMedia::AudioDataCallProc(&media, reinterpret_cast<const char *>(samples.data()), 640);
    TAVChatMedia::VideoDataCallProc(&media, picture.constData(), int(picture.size()));
    ASSERT_TRUE(Until([&] { return window.Count(1426) == 1; }));
    EXPECT_EQ(window.messages, std::vector<quint32>{1426});
    EXPECT_EQ(window.video[0].front().pDataBuf, picture);
    EXPECT_EQ(window.video[0].front().lFrameType, 0);
    EXPECT_EQ(VideoGeometry(window.video[0].front().MediaType).Width, 352);
    EXPECT_EQ(manager.VideoReplayDataCount(), 0) << "the window deleted it";
    EXPECT_EQ(manager.AudioReplayDataCount(), 0);

    // A speech frame that does not decode is neither played nor posted; one that does is
    // both.
    media.speex_InitEncoder();
    media.speex_InitDecoder();
    media.OnRecvAudioData(nullptr, "\xff\xff\xff\xff", 4);
    EXPECT_EQ(RyDevice()->AudioPlayerInputBytes(media.AudioPlayerHandle()), 0);
    const int length = media.speex_EncodeData(samples.data());
    const QByteArray speech(media.speex_EncodedData(), length);
    media.OnRecvAudioData(nullptr, speech.constData(), int(speech.size()));
    EXPECT_EQ(RyDevice()->AudioPlayerInputBytes(media.AudioPlayerHandle()), 640);
    ASSERT_TRUE(Until([&] { return window.Count(1427) == 1; }));
    EXPECT_EQ(window.messages.size(), 2u);
    UnInitLibrary_RyDevice();
}

TEST(AVChatMedia, RecordsOfAGoneWindowAreFreedAndDeletingTwiceDoesNothing)
{
    TAVChatManager manager;
    TAVChatMedia media(&manager);
    auto window = std::make_unique<MediaWindow>(manager);
    media.SetReplayWindow(window->Handle(), 1425, 1426, 1427, 1428);
    const QByteArray picture = SyntheticPatternFrame(352, 288, 0);
    media.OnVideoDataCallProc(picture.constData(), int(picture.size()));
    EXPECT_EQ(manager.VideoReplayDataCount(), 1) << "kept until the window deletes it";
    window.reset(); // the posted record never reaches anyone
    media.OnVideoDataCallProc(picture.constData(), int(picture.size()));
    EXPECT_EQ(manager.VideoReplayDataCount(), 1) << "a post that cannot arrive keeps nothing";

    auto record = std::make_unique<TVideoReplayData>();
    TVideoReplayData *kept = record.get();
    manager.AddVideoReplayData(std::move(record));
    EXPECT_EQ(manager.VideoReplayDataCount(), 2);
    manager.DeleteVideoReplayData(kept);
    manager.DeleteVideoReplayData(kept);
    EXPECT_EQ(manager.VideoReplayDataCount(), 1);
}

// What the synthetic microphone hears goes through the noise suppression and the gain that
// every call's speech goes through; the local waveform shows what is sent, and it stays up.
TEST(AVChatMedia, TheSyntheticMicrophoneIsHeardThroughTheNoiseSuppression)
{
    TAVChatManager manager;
    MediaWindow window(manager);
    TAVChatMedia media(&manager);
    media.SetReplayWindow(window.Handle(), 1425, 1426, 1427, 1428);
    media.speex_Init();
    media.speex_InitEncoder();
    constexpr int Frames = 250; // five seconds
    std::vector<qint16> frame(SPEEX_FRAME_SAMPLES);
    for (int i = 0; i < Frames; ++i) {
        FillSyntheticTone(frame.data(), SPEEX_FRAME_SAMPLES, quint64(i) * SPEEX_FRAME_SAMPLES);
        TAVChatMedia::AudioDataCallProc(&media, reinterpret_cast<const char *>(frame.data()),
                                        SPEEX_FRAME_BYTES);
    }
    ASSERT_TRUE(Until([&] { return window.Count(MediaWindow::LocalAudio) == Frames; }));
    // The first second and the last two, once the suppression has learnt what it takes for
    // noise: what is sent keeps its level, and its pitch.
    const std::vector<qint16> early(window.audio[0].begin(),
                                    window.audio[0].begin() + 50 * SPEEX_FRAME_SAMPLES);
    const std::vector<qint16> late(window.audio[0].end() - 100 * SPEEX_FRAME_SAMPLES,
                                   window.audio[0].end());
    EXPECT_GT(rms(late), rms(early) / 2) << "the waveform does not fade away";
    EXPECT_NEAR(ToneFrequency(late), SYNTHETIC_TONE_HZ, 10.0);
    media.speex_UnInitEncoder();
    media.speex_UnInit();
}
