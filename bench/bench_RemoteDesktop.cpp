// Remote desktop on an X display: one capture, comparison and encoding cycle of the sharing
// side at 1920 x 1080 (the budget is 33 ms, for 30 pictures a second), its parts, and the
// bytes the sharing side sends per second while the screen is idle (the aim is none).
// Without a display the program runs itself again under Xvfb.
#include "peer/P2PRD.h"
#include "platform/ScreenCapture.h"

#include <QImage>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

QImage captured()
{
    QImage screen;
    NewScreenCapture()->Capture(screen);
    return screen;
}

// Every band of the two pictures compared, as the sharing loop does.
int scanAll(const QImage &ALast, const QImage &ACurrent)
{
    int blocks = 0;
    for (int top = 0; top < ACurrent.height(); top += RD_BAND_ROWS)
        blocks += ScanRDBand(ALast, ACurrent, top, top + RD_BAND_ROWS).isEmpty() ? 0 : 1;
    return blocks;
}

void BM_Capture(benchmark::State &state)
{
    auto capture = NewScreenCapture();
    QImage screen;
    for (auto _ : state) {
        if (!capture->Capture(screen))
            state.SkipWithError("no screen");
    }
    state.counters["width"] = screen.width();
    state.counters["height"] = screen.height();
}
BENCHMARK(BM_Capture)->Unit(benchmark::kMillisecond);

void BM_ScanIdleScreen(benchmark::State &state)
{
    const QImage last = captured();
    const QImage current = last.copy();
    for (auto _ : state)
        benchmark::DoNotOptimize(scanAll(last, current));
}
BENCHMARK(BM_ScanIdleScreen)->Unit(benchmark::kMillisecond);

void BM_EncodeWholeScreen(benchmark::State &state)
{
    const QImage screen = captured();
    qint64 bytes = 0;
    for (auto _ : state)
        bytes = EncodeRDWholeScreen(screen).size();
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_EncodeWholeScreen)->Unit(benchmark::kMillisecond);

// A busy screen (gradients under fine noise, like photographs and text) is the hard case of
// the whole-screen picture; the idle Xvfb screen is an easy one.
void BM_EncodeBusyScreen(benchmark::State &state)
{
    QImage screen(1920, 1080, QImage::Format_RGB32);
    quint32 noise = 12345;
    for (int y = 0; y < screen.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(screen.scanLine(y));
        for (int x = 0; x < screen.width(); ++x) {
            noise = noise * 1103515245 + 12345;
            const int grain = int(noise >> 27);
            row[x] = qRgb((x / 8 + grain) & 0xFF, (y / 5 + grain) & 0xFF, ((x + y) / 12) & 0xFF);
        }
    }
    qint64 bytes = 0;
    for (auto _ : state)
        bytes = EncodeRDWholeScreen(screen).size();
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_EncodeBusyScreen)->Unit(benchmark::kMillisecond);

// What the sharing side does every 300 ms when a 64 x 64 area changed: capture, compare
// every band, encode the changed block.
void BM_CaptureScanEncodeCycle(benchmark::State &state)
{
    auto capture = NewScreenCapture();
    QImage last = captured();
    QImage current;
    qint64 bytes = 0;
    for (auto _ : state) {
        capture->Capture(current);
        state.PauseTiming();
        for (int y = 500; y < 564; ++y)
            for (int x = 900; x < 964; ++x)
                current.setPixel(x, y, qRgb(x & 0xFF, y & 0xFF, 128));
        state.ResumeTiming();
        for (int top = 0; top < current.height(); top += RD_BAND_ROWS) {
            const QRect changed = ScanRDBand(last, current, top, top + RD_BAND_ROWS);
            if (!changed.isEmpty())
                bytes = EncodeRDScreenBlock(current, changed).size();
        }
        std::swap(last, current);
    }
    state.counters["block_bytes"] = double(bytes);
}
BENCHMARK(BM_CaptureScanEncodeCycle)->Unit(benchmark::kMillisecond);

// The real sharing loop over an idle screen for three seconds after its first picture.
void BM_IdleBytesPerSecond(benchmark::State &state)
{
    for (auto _ : state) {
        TP2PRDRequester requester;
        requester.Start();
        while (requester.Cycles() < 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const qint64 before = requester.BytesSent();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["idle_bytes_per_s"] = double(requester.BytesSent() - before) / seconds;
        state.counters["whole_screen_bytes"] = double(before);
        state.counters["cycles"] = requester.Cycles();
    }
}
BENCHMARK(BM_IdleBytesPerSecond)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    if (!std::getenv("DISPLAY")) {
        std::vector<char *> args{const_cast<char *>("xvfb-run"), const_cast<char *>("-a"),
                                 const_cast<char *>("-s"),
                                 const_cast<char *>("-screen 0 1920x1080x24 -noreset")};
        args.insert(args.end(), argv, argv + argc);
        args.push_back(nullptr);
        execvp("xvfb-run", args.data());
        return 1; // no Xvfb either
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
