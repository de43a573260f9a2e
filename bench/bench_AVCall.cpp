// One minute of a video call over loopback through a real tolva-server: this process calls
// test02, a copy of the session object in another process (tolva-callpeer), both with the
// synthetic devices. Measured at this side for the peer's pictures: frames delivered per
// second, and the latency from the peer's camera to the decoded picture at our window (the
// synthetic pattern says which picture it is, the peer's line for that picture when its
// camera delivered it; steady_clock is one clock for every process of the machine); and the
// CPU time of each side over the minute.
#include "common/CallWindow.h"
#include "common/MediaWindow.h"
#include "common/PointAtServer.h"
#include "common/SignIn.h"
#include "common/TestServer.h"
#include "common/Until.h"

#include "core/GlobalClient.h"
#include "peer/AVChat.h"
#include "peer/AVChatNotices.h"
#include "platform/Device.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <numeric>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto CallLength = std::chrono::seconds(60);
constexpr qint32 test02 = 10002;
constexpr double FramePeriodNs = 1e9 / VIDEO_CAPTURE_FPS;

double ownCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// User and system time of another process, from /proc.
double processCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double ticks = double(fields.value(11).toLongLong() + fields.value(12).toLongLong());
    return ticks / double(sysconf(_SC_CLK_TCK));
}

void BM_VideoCallMinute(benchmark::State &state)
{
    QTemporaryDir home;
    qputenv("TOLVA_HOME", home.path().toUtf8());
    TestServer server({QStringLiteral("--demo")}, home.filePath(QStringLiteral("server.log")));
    InitLibrary_RyDevice(TDeviceChoice::Synthetic);
    QProcess peer;
    peer.setProgram(QStringLiteral(TOLVA_BIN_DIR) + QStringLiteral("/tolva-callpeer"));
    peer.setArguments({QString::number(server.Port()), QStringLiteral("test02")});
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start();
    QString output;
    const auto peerSaid = [&](const QString &text) {
        return Until(
            [&] {
                output += QString::fromUtf8(peer.readAllStandardOutput());
                return output.contains(text);
            },
            std::chrono::seconds(30));
    };

    for (auto _ : state) {
        auto client = std::make_unique<TGlobalClient>();
        PointAtServer(*client, server.Port());
        if (!SignInAs(*client, QStringLiteral("test01")) || !peerSaid(QStringLiteral("ready"))) {
            state.SkipWithError("sign-in failed");
            break;
        }
        TAVChatManager *calls = client->AVChatManager();
        CallWindow window(*calls);
        bool started = false;
        auto onStart = Notices::OnAVChatStart.Subscribe([&](qint32, int) { started = true; });
        calls->Request(test02, true, true, window.Handle(), CallWindow::LocalAudio,
                       CallWindow::LocalVideo, CallWindow::RemoteAudio, CallWindow::RemoteVideo);
        if (!Until([&] { return started; }, std::chrono::seconds(30))
            || !peerSaid(QStringLiteral("captured 0 "))) {
            state.SkipWithError("the call did not start");
            break;
        }
        const qint64 peerPid = peer.processId();
        const double ownStart = ownCpuSeconds();
        const double peerStart = processCpuSeconds(peerPid);
        const std::size_t firstPicture = window.RemotePictures().size();
        const Clock::time_point begin = Clock::now();
        Until([&] { return Clock::now() - begin >= CallLength; }, CallLength * 2);
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        const double ownCpu = ownCpuSeconds() - ownStart;
        const double peerCpu = processCpuSeconds(peerPid) - peerStart;
        calls->Cancel(test02);
        state.SetIterationTime(seconds);

        // Which capture each picture shows, and so how long it took.
        output += QString::fromUtf8(peer.readAllStandardOutput());
        std::map<int, double> captured;
        for (const QString &line : output.split(u'\n'))
            if (line.startsWith(QStringLiteral("captured ")))
                captured[line.section(u' ', 1, 1).toInt()] = line.section(u' ', 2).toDouble();
        const double t0 = captured.empty() ? 0 : captured.begin()->second;
        const auto &pictures = window.RemotePictures();
        // Each picture is looked for among the captures of the last two seconds before it
        // arrived (and a little after, for clock noise), the closest one taken.
        std::vector<double> latencies;
        for (std::size_t i = firstPicture; i < pictures.size(); ++i) {
            const double arrived = double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                              pictures[i].arrived.time_since_epoch())
                                              .count());
            const int expected = int((arrived - t0) / FramePeriodNs);
            const auto [frame, error] =
                MatchPattern(pictures[i].sample, expected - 32, expected + 3);
            const auto taken = captured.find(frame);
            if (error > 8.0 || taken == captured.end())
                continue;
            latencies.push_back((arrived - taken->second) / 1e6);
        }
        std::sort(latencies.begin(), latencies.end());
        const std::size_t delivered = pictures.size() - firstPicture;
        state.counters["frames_per_s"] = double(delivered) / seconds;
        state.counters["matched_pct"] =
            delivered ? 100.0 * double(latencies.size()) / double(delivered) : 0;
        if (!latencies.empty()) {
            state.counters["latency_median_ms"] = latencies[latencies.size() / 2];
            state.counters["latency_mean_ms"] =
                std::accumulate(latencies.begin(), latencies.end(), 0.0)
                / double(latencies.size());
            state.counters["latency_p99_ms"] =
                latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
        }
        state.counters["cpu_caller_s"] = ownCpu;
        state.counters["cpu_callee_s"] = peerCpu;
        state.counters["cpu_caller_pct"] = 100.0 * ownCpu / seconds;
        state.counters["cpu_callee_pct"] = 100.0 * peerCpu / seconds;
        state.counters["audio_per_s"] = window.Count(CallWindow::RemoteAudio) / seconds;
    }
    peer.write("quit\n");
    if (!peer.waitForFinished(10000))
        peer.kill();
    UnInitLibrary_RyDevice();
}
BENCHMARK(BM_VideoCallMinute)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
