// Throughput of one file transfer: a file read in 64 KiB blocks by the file sender, carried
// by the reliable channel and written by the file receiver with its resume record, on
// loopback directly and through tolva-server's relay. In the same run: a plain TCP copy of
// the same file (read, send, receive, write) and the reliable channel alone, fed from
// memory as fast as its window takes messages, which is the ceiling the file channel works
// under.
#include "common/RawClient.h"
#include "common/TcpCopy.h"
#include "common/TestServer.h"

#include "core/P2PBase.h"
#include "peer/P2PFileClient.h"
#include "platform/TcpSocket.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr qint64 FileBytes = 64LL * 1024 * 1024;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Shared {
    std::unique_ptr<TestServer> server;
    std::unique_ptr<RawClient> user; // the relay serves addresses where a user signed in
    QTemporaryDir dir;
    QString source;
};

Shared &shared()
{
    static Shared instance;
    if (!instance.server) {
        instance.server = std::make_unique<TestServer>(QStringList{QStringLiteral("--demo")});
        instance.user =
            std::make_unique<RawClient>(instance.server->Port(), QStringLiteral("test01"));
        instance.source = instance.dir.filePath(QStringLiteral("source.bin"));
        QFile file(instance.source);
        if (file.open(QIODevice::WriteOnly)) {
            QByteArray block(P2PFileBlockSize, '\0');
            for (qint64 at = 0; at < FileBytes; at += block.size()) {
                for (qsizetype i = 0; i < block.size(); ++i)
                    block[i] = char((at / 7 + i * 13) & 0xFF);
                file.write(block);
            }
        }
    }
    return instance;
}

bool SignIn(TP2PClient &client)
{
    client.SetServerHost(QStringLiteral("127.0.0.1"));
    client.SetServerPort(shared().server->ServicePort(QStringLiteral("p2p")));
    return client.Login(5000);
}

// Two endpoints pointed at each other, directly or through the relay.
bool Pair(TP2PClient &a, TP2PClient &b, bool direct)
{
    if (!SignIn(a) || !SignIn(b))
        return false;
    a.SetRemoteIP(direct ? QStringLiteral("127.0.0.1") : b.LocalNetIP());
    a.SetRemotePort(direct ? b.LocalPort() : b.LocalNetPort());
    b.SetRemoteIP(direct ? QStringLiteral("127.0.0.1") : a.LocalNetIP());
    b.SetRemotePort(direct ? a.LocalPort() : a.LocalNetPort());
    a.ManualSetP2PConnected(direct);
    b.ManualSetP2PConnected(direct);
    return true;
}

void Connect(TP2PChannel &sender, TP2PClient &a, TP2PChannel &receiver, TP2PClient &b)
{
    sender.SetClient(&a);
    receiver.SetClient(&b);
    sender.SetRemoteChannelID(receiver.ChannelID());
    receiver.SetRemoteChannelID(sender.ChannelID());
}

// Seconds for the file channel to move the file; negative when it did not complete.
double MoveFile(bool direct)
{
    TP2PFileClient a, b;
    if (!Pair(a, b, direct))
        return -1;
    TP2PFileSender sender;
    TP2PFileReceiver receiver;
    Connect(sender, a, receiver, b);
    const QString target = shared().dir.filePath(QStringLiteral("target.bin"));
    QFile::remove(target);
    std::atomic<bool> done{false};
    receiver.SetOnComplete([&](TP2PFileChannel *) { done = true; });
    if (!sender.AssignFile(shared().source) || !receiver.AssignFile(target, FileBytes))
        return -1;
    const Clock::time_point start = Clock::now();
    receiver.Start();
    sender.Start();
    while (!done.load() && SecondsSince(start) < 300)
        std::this_thread::sleep_for(1ms);
    const double seconds = SecondsSince(start);
    sender.Stop();
    receiver.Stop();
    QFile::remove(target);
    return done.load() ? seconds : -1;
}

// The reliable channel fed 64 KiB messages from memory whenever its window has room.
class MemorySender : public TP2PNoLossChannel {
public:
    ~MemorySender() override { Stop(); }
    std::atomic<qint64> Left{0};

protected:
    void FillSendQueue() override
    {
        while (Left.load() > 0 && SendingCount() < 32) {
            const qint64 size = std::min<qint64>(P2PFileBlockSize, Left.load());
            if (!SendData(FBytes.data(), size))
                return;
            Left -= size;
        }
    }

private:
    std::vector<char> FBytes = std::vector<char>(std::size_t(P2PFileBlockSize), 'm');
};

class CountingReceiver : public TP2PNoLossChannel {
public:
    ~CountingReceiver() override { Stop(); }
    std::atomic<qint64> Received{0};

protected:
    void RecvData(const char *, qint64 ACount) override { Received += ACount; }
};

double MoveChannel(bool direct)
{
    TP2PClient a, b;
    if (!Pair(a, b, direct))
        return -1;
    MemorySender sender;
    CountingReceiver receiver;
    Connect(sender, a, receiver, b);
    receiver.Start();
    sender.Start();
    const Clock::time_point start = Clock::now();
    sender.Left = FileBytes;
    while (receiver.Received.load() < FileBytes && SecondsSince(start) < 300)
        std::this_thread::sleep_for(1ms);
    return receiver.Received.load() == FileBytes ? SecondsSince(start) : -1;
}

// A plain copy of the file over a loopback TCP connection: read, send, receive, write.
double MoveTcp()
{
    return TcpCopySeconds(shared().source, FileBytes,
                          shared().dir.filePath(QStringLiteral("tcp.bin")), P2PFileBlockSize);
}

void Report(benchmark::State &state, double seconds, double tcpSeconds, double channelSeconds)
{
    state.SetIterationTime(seconds);
    state.counters["file_MBps"] = double(FileBytes) / seconds / 1e6;
    state.counters["tcp_copy_MBps"] = double(FileBytes) / tcpSeconds / 1e6;
    state.counters["channel_MBps"] = double(FileBytes) / channelSeconds / 1e6;
    state.counters["of_channel"] = channelSeconds / seconds;
}

void BM_FileTransfer(benchmark::State &state)
{
    const bool direct = state.range(0) != 0;
    if (!shared().server->Started() || !shared().user->SignedIn()) {
        state.SkipWithError("no server");
        return;
    }
    for (auto _ : state) {
        const double seconds = MoveFile(direct);
        const double tcpSeconds = MoveTcp();
        const double channelSeconds = MoveChannel(direct);
        if (seconds <= 0 || tcpSeconds <= 0 || channelSeconds <= 0) {
            state.SkipWithError("a transfer did not complete");
            return;
        }
        Report(state, seconds, tcpSeconds, channelSeconds);
    }
}
// Argument 1: direct on loopback; 0: through the relay.
BENCHMARK(BM_FileTransfer)
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("TOLVA_HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    shared().user.reset();
    shared().server.reset();
    return 0;
}
