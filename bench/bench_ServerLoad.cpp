// An honest client's sign-in and message round trip against a real tolva-server, idle and
// under the attack mix of the load test (20 compressed bombs, 5,000 idle connections, 64
// wrong-password loops, 6 slow readers), in the same run; and the server's peak memory.
// The goal: both stay under one second under attack.
#include "common/AttackMix.h"
#include "common/RawClient.h"
#include "common/TestServer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

struct Target {
    QTemporaryDir folder;
    std::unique_ptr<TestServer> server;
    std::unique_ptr<RawClient> peer;
    qint32 peerId = 0;
    int rounds = 0;
};

Target &target()
{
    static Target shared;
    if (!shared.server) {
        shared.server = std::make_unique<TestServer>(
            QStringList{"--demo", "--test-hooks", "--max-connections", "2000", "--idle-timeout-ms",
                        "2000", "--frame-timeout-ms", "2000", "--output-budget-mb", "64",
                        "--connection-output-mb", "8"},
            shared.folder.filePath(QStringLiteral("server.log")));
        shared.peer = std::make_unique<RawClient>(shared.server->Port(), "test09");
        shared.peerId = UserIdOf(*shared.peer, QStringLiteral("test09"));
    }
    return shared;
}

qint64 peakKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// state.range(0): 0 idle, 1 under attack. Each iteration is one honest round; its time is
// the sign-in plus the round trip, and the counters give each apart.
void BM_HonestClient(benchmark::State &state)
{
    Target &t = target();
    std::unique_ptr<AttackMix> attack;
    if (state.range(0) == 1) {
        attack = std::make_unique<AttackMix>(t.server->Port());
        attack->Start();
    }
    double signIn = 0, roundTrip = 0, worstSignIn = 0, worstRoundTrip = 0;
    int failed = 0;
    for (auto _ : state) {
        const HonestRoundTimes round =
            HonestRound(t.server->Port(), *t.peer, t.peerId, ++t.rounds);
        failed += round.ok ? 0 : 1;
        state.SetIterationTime(
            std::chrono::duration<double>(round.signIn + round.roundTrip).count());
        signIn += milliseconds(round.signIn);
        roundTrip += milliseconds(round.roundTrip);
        worstSignIn = std::max(worstSignIn, milliseconds(round.signIn));
        worstRoundTrip = std::max(worstRoundTrip, milliseconds(round.roundTrip));
    }
    if (attack)
        attack->Stop();
    const double rounds = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["signin_ms"] = signIn / rounds;
    state.counters["signin_max_ms"] = worstSignIn;
    state.counters["roundtrip_ms"] = roundTrip / rounds;
    state.counters["roundtrip_max_ms"] = worstRoundTrip;
    state.counters["failed"] = failed;
    state.counters["server_peak_MiB"] = double(peakKiB(t.server->Pid())) / 1024;
}

BENCHMARK(BM_HonestClient)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
