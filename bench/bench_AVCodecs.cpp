// Per-frame cost of a call's codecs with the call's settings: speex on 320-sample frames
// (one every 20 ms) and xvid on 352 x 288 pictures (16 a second, so 62 ms each). Besides
// the time per frame, "budget_pct" gives its processor time as a percentage of that frame's
// time slot (processor time, because the machine may be busy with other work).
#include "peer/AVChatMedia.h"
#include "platform/Device.h"
#include "platform/MediaType.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <vector>

namespace {

constexpr double SpeechBudget = 0.020;
constexpr double PictureBudget = 0.0625;
constexpr int Pictures = 48;

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Runs the body once per iteration and reports its processor time per frame against the
// budget.
template <typename Body> void runFrames(benchmark::State &state, double budget, Body body)
{
    const double start = threadSeconds();
    for (auto _ : state)
        body();
    const double perFrame = (threadSeconds() - start)
                            / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["budget_pct"] = 100.0 * perFrame / budget;
}

std::vector<std::vector<qint16>> toneFrames(int count)
{
    std::vector<std::vector<qint16>> frames(static_cast<std::size_t>(count),
                                            std::vector<qint16>(SPEEX_FRAME_SAMPLES));
    for (int i = 0; i < count; ++i)
        FillSyntheticTone(frames[std::size_t(i)].data(), SPEEX_FRAME_SAMPLES,
                          quint64(i) * SPEEX_FRAME_SAMPLES);
    return frames;
}

std::vector<QByteArray> patternFrames()
{
    std::vector<QByteArray> frames;
    for (int i = 0; i < Pictures; ++i)
        frames.push_back(SyntheticPatternFrame(VIDEO_CAPTURE_WIDTH, VIDEO_CAPTURE_HEIGHT, i));
    return frames;
}

TMediaType callVideo()
{
    return Rgb24VideoMediaType(VIDEO_CAPTURE_WIDTH, VIDEO_CAPTURE_HEIGHT, VIDEO_CAPTURE_FPS);
}

void SpeexEncode(benchmark::State &state)
{
    TAVChatMedia media(nullptr);
    media.speex_InitEncoder();
    const auto frames = toneFrames(50);
    std::size_t i = 0;
    runFrames(state, SpeechBudget, [&] {
        benchmark::DoNotOptimize(media.speex_EncodeData(frames[i++ % frames.size()].data()));
    });
}
BENCHMARK(SpeexEncode);

// The whole capture handler: noise suppression and gain, then encoding.
void SpeexPreprocessAndEncode(benchmark::State &state)
{
    TAVChatMedia media(nullptr);
    media.speex_InitEncoder();
    const auto frames = toneFrames(50);
    std::size_t i = 0;
    runFrames(state, SpeechBudget, [&] {
        const auto &frame = frames[i++ % frames.size()];
        media.OnAudioDataCallProc(reinterpret_cast<const char *>(frame.data()), SPEEX_FRAME_BYTES);
    });
}
BENCHMARK(SpeexPreprocessAndEncode);

void SpeexDecode(benchmark::State &state)
{
    TAVChatMedia media(nullptr);
    media.speex_InitEncoder();
    media.speex_InitDecoder();
    std::vector<QByteArray> encoded;
    for (const auto &frame : toneFrames(50)) {
        const int length = media.speex_EncodeData(frame.data());
        encoded.emplace_back(media.speex_EncodedData(), length);
    }
    std::size_t i = 0;
    runFrames(state, SpeechBudget, [&] {
        const QByteArray &frame = encoded[i++ % encoded.size()];
        benchmark::DoNotOptimize(media.speex_DecodeData(frame.constData(), int(frame.size())));
    });
}
BENCHMARK(SpeexDecode);

void XvidEncode(benchmark::State &state)
{
    TAVChatMedia media(nullptr);
    media.CreateXvidEnc(callVideo());
    const std::vector<QByteArray> frames = patternFrames();
    std::size_t i = 0;
    qint64 bytes = 0;
    runFrames(state, PictureBudget, [&] {
        const QByteArray &frame = frames[i++ % frames.size()];
        int type = 0;
        bytes += media.XvidEncData(frame.constData(), int(frame.size()), type);
    });
    state.counters["bytes_per_frame"] = double(bytes) / double(state.iterations());
}
BENCHMARK(XvidEncode)->Unit(benchmark::kMillisecond);

void XvidDecode(benchmark::State &state)
{
    TAVChatMedia media(nullptr);
    media.CreateXvidEnc(callVideo());
    media.CreateXvidDec(callVideo());
    // One key frame then predicted ones; the sequence starts again at its key frame.
    std::vector<QByteArray> encoded;
    for (const QByteArray &frame : patternFrames()) {
        int type = 0;
        const int length = media.XvidEncData(frame.constData(), int(frame.size()), type);
        encoded.emplace_back(media.XvidEncodedData(), length);
    }
    std::size_t i = 0;
    runFrames(state, PictureBudget, [&] {
        const QByteArray &frame = encoded[i++ % encoded.size()];
        benchmark::DoNotOptimize(media.XvidDecData(frame.constData(), int(frame.size())));
    });
}
BENCHMARK(XvidDecode)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
