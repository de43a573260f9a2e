// Throughput of one reliable peer-to-peer channel: on loopback beside a TCP socket pair moving
// the same bytes in the same run; through the stand-in server's relay playing a network with
// 20 ms of delay each way and 1 % loss; and, when bench/p2p_netns.sh runs it as root, across
// a pair of network namespaces (with netem's delay and loss where the kernel has netem).
// The loopback run also moves the bytes as bare datagrams of a piece's size, with no
// protocol at all, as the bound any protocol of 1024-byte datagrams meets on the machine.
// Each run reports the window-limited ceiling of the protocol, 32 pieces of 1001 bytes per
// round trip, with the round trip measured as the time from sending a one-byte message to
// its acknowledgement.
#include "common/RawClient.h"

#include "core/P2PBase.h"
#include "platform/TcpSocket.h"
#include "platform/UdpSocket.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double WindowBytes = 32.0 * P2P_PIECE_SIZE;
constexpr qint64 MessageBytes = 64 * 1024;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// tolva-server as a child process with the demo organisation, for the sign-ins and the
// relay, every service on a free port.
class ServerProcess {
public:
    explicit ServerProcess(std::vector<std::string> extra, const std::string &listen = "127.0.0.1")
    {
        int out[2];
        if (::pipe(out) != 0)
            return;
        std::vector<std::string> arguments = {std::string(TOLVA_BIN_DIR) + "/tolva-server",
                                              "--listen",
                                              listen,
                                              "--port",
                                              "0",
                                              "--subcmd-port",
                                              "0",
                                              "--p2p-port",
                                              "0",
                                              "--http-port",
                                              "0",
                                              "--demo"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        FPid = ::fork();
        if (FPid == 0) {
            ::dup2(out[1], 1);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
            std::vector<char *> argv;
            for (std::string &argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        FILE *lines = ::fdopen(out[0], "r");
        char line[256];
        while (lines && std::fgets(line, sizeof line, lines)) {
            const std::string text(line);
            if (text.rfind("main ", 0) == 0)
                FMainPort = quint16(std::stoi(text.substr(text.rfind(':') + 1)));
            if (text.rfind("p2p ", 0) == 0) {
                FP2PPort = quint16(std::stoi(text.substr(text.rfind(':') + 1)));
                break;
            }
        }
        FLines = lines;
    }
    ~ServerProcess()
    {
        if (FPid > 0) {
            ::kill(FPid, SIGTERM);
            ::waitpid(FPid, nullptr, 0);
        }
        if (FLines)
            std::fclose(FLines);
    }
    quint16 MainPort() const { return FMainPort; }
    quint16 P2PPort() const { return FP2PPort; }

private:
    pid_t FPid = -1;
    FILE *FLines = nullptr;
    quint16 FMainPort = 0;
    quint16 FP2PPort = 0;
};

// Feeds messages of 64 KiB once told how many bytes to move.
class BenchSender : public TP2PNoLossChannel {
public:
    ~BenchSender() override { Stop(); }
    void Go(qint64 total)
    {
        FSent = 0;
        FTotal = total;
    }

protected:
    void FillSendQueue() override
    {
        while (FSent < FTotal.load() && SendingCount() < 64) {
            const qint64 size = std::min(MessageBytes, FTotal.load() - FSent);
            if (!SendData(FBytes.data(), size))
                return;
            FSent += size;
        }
    }

private:
    std::vector<char> FBytes = std::vector<char>(std::size_t(MessageBytes), 'x');
    std::atomic<qint64> FTotal{0};
    qint64 FSent = 0;
};

class BenchReceiver : public TP2PNoLossChannel {
public:
    ~BenchReceiver() override { Stop(); }
    qint64 Received() const { return FReceived.load(); }

protected:
    void RecvData(const char *, qint64 ACount) override { FReceived += ACount; }

private:
    std::atomic<qint64> FReceived{0};
};

// A demo user signed in on the server's main port (the peer-to-peer service serves only
// addresses where one is), from the address of the thread's network namespace.
class MainPortUser {
public:
    MainPortUser(const QString &address, quint16 port, const QString &loginName)
    {
        FProbe.Attach(FTcp);
        FTcp.SetServerAddress(address);
        FTcp.SetServerPort(port);
        if (!FTcp.Connect(15000))
            return;
        const std::unique_ptr<TBitDocument> reply =
            Exchange(FTcp, FProbe,
                     Request(QStringLiteral("Users.Login"),
                             {{QStringLiteral("SuportsServerVersion"), "1.0.1.1"},
                              {QStringLiteral("LoginName"), loginName},
                              {QStringLiteral("Password"), "tolva-demo"},
                              {QStringLiteral("LoginStatus"), 1}}),
                     QStringLiteral("Users.Login[ACK]"));
        FSignedIn = reply && reply->GetInt32(u"errorcode", -1) == 0;
    }
    ~MainPortUser() { FTcp.Disconnect(); }
    bool SignedIn() const { return FSignedIn; }

private:
    TTCPClient FTcp;
    ClientProbe FProbe;
    bool FSignedIn = false;
};

struct ChannelPair {
    // One user signed in on the main port from each side's address.
    std::unique_ptr<MainPortUser> userA, userB;
    TP2PClient a, b;
    BenchSender sender;
    BenchReceiver receiver;
    bool ready = false;

    // Signs both sides in on the main port and both clients in on the peer-to-peer port;
    // with direct set, each sends straight to the other's bound address (addressA/addressB:
    // how each reaches the other), else both go through the relay.
    ChannelPair(const std::string &serverIP, quint16 mainPort, quint16 p2pPort, bool direct,
                const std::function<void(const std::function<void()> &)> &inA = runHere,
                const std::function<void(const std::function<void()> &)> &inB = runHere,
                const QString &addressA = QStringLiteral("127.0.0.1"),
                const QString &addressB = QStringLiteral("127.0.0.1"))
    {
        const QString server = QString::fromStdString(serverIP);
        inA([&] {
            userA = std::make_unique<MainPortUser>(server, mainPort, QStringLiteral("test01"));
        });
        inB([&] {
            userB = std::make_unique<MainPortUser>(server, mainPort, QStringLiteral("test02"));
        });
        if (!userA->SignedIn() || !userB->SignedIn())
            return;
        bool signedA = false, signedB = false;
        inA([&] { signedA = signIn(a, serverIP, p2pPort); });
        inB([&] { signedB = signIn(b, serverIP, p2pPort); });
        if (!signedA || !signedB)
            return;
        a.SetRemoteIP(direct ? addressB : b.LocalNetIP());
        a.SetRemotePort(direct ? b.LocalPort() : b.LocalNetPort());
        b.SetRemoteIP(direct ? addressA : a.LocalNetIP());
        b.SetRemotePort(direct ? a.LocalPort() : a.LocalNetPort());
        a.ManualSetP2PConnected(direct);
        b.ManualSetP2PConnected(direct);
        sender.SetClient(&a);
        receiver.SetClient(&b);
        sender.SetRemoteChannelID(receiver.ChannelID());
        receiver.SetRemoteChannelID(sender.ChannelID());
        sender.Start();
        receiver.Start();
        ready = true;
    }

    static void runHere(const std::function<void()> &work) { work(); }
    static bool signIn(TP2PClient &client, const std::string &ip, quint16 port)
    {
        client.SetServerHost(QString::fromStdString(ip));
        client.SetServerPort(port);
        return client.Login(5000);
    }

    // Median time from sending a one-byte message to its acknowledgement.
    double RoundTripSeconds()
    {
        std::vector<double> samples;
        for (int i = 0; i < 15; ++i) {
            const qint64 before = receiver.Received();
            const Clock::time_point start = Clock::now();
            sender.SendData("r", 1);
            while (sender.SendingCount() > 0 && secondsSince(start) < 5)
                std::this_thread::yield();
            samples.push_back(secondsSince(start));
            while (receiver.Received() == before && secondsSince(start) < 5)
                std::this_thread::yield();
        }
        std::sort(samples.begin(), samples.end());
        return samples[samples.size() / 2];
    }

    // Seconds to move the bytes; negative when they did not all arrive in time.
    double Move(qint64 total, std::chrono::seconds limit)
    {
        const qint64 target = receiver.Received() + total;
        const Clock::time_point start = Clock::now();
        sender.Go(total);
        while (receiver.Received() < target) {
            if (Clock::now() - start > limit)
                return -1;
            std::this_thread::sleep_for(200us);
        }
        return secondsSince(start);
    }
};

// Seconds for a TCP connection to carry the bytes, written in 64 KiB calls.
double MoveOverTcp(qint64 total, std::uint32_t listenAddress,
                   const std::function<void(const std::function<void()> &)> &inA,
                   const std::function<void(const std::function<void()> &)> &inB)
{
    TcpSocket listener, client, server;
    inB([&] {
        listener = TcpSocket::Create();
        listener.SetReuseAddr(true);
        listener.Bind(listenAddress, 0);
        listener.Listen(1);
    });
    const quint16 port = listener.LocalPort().value_or(0);
    inA([&] {
        client = TcpSocket::Create();
        client.Connect(listenAddress, port, 5000ms);
    });
    server = listener.Accept();
    std::vector<char> buffer(std::size_t(MessageBytes), 't');
    const Clock::time_point start = Clock::now();
    std::thread writer([&] {
        qint64 sent = 0;
        while (sent < total) {
            const std::size_t size = std::size_t(std::min(MessageBytes, total - sent));
            if (!client.SendInPieces(buffer.data(), size, size))
                return;
            sent += qint64(size);
        }
    });
    std::vector<char> in(static_cast<std::size_t>(MessageBytes));
    qint64 received = 0;
    while (received < total) {
        const std::int64_t got = server.RecvSome(in.data(), in.size());
        if (got <= 0)
            break;
        received += got;
    }
    const double seconds = secondsSince(start);
    writer.join();
    return received == total ? seconds : -1;
}

// Seconds to carry the bytes as bare 1024-byte datagrams one way on loopback, with no
// acknowledgements and at most 64 datagrams in flight: what the system itself allows for
// datagrams the size of a piece, whatever protocol runs over them.
double MoveBareDatagrams(qint64 total)
{
    UdpSocket receiver = UdpSocket::Create();
    UdpSocket sender = UdpSocket::Create();
    receiver.SetRecvBufferSize(4 << 20);
    receiver.Bind(0x0100007f, 0);
    const quint16 port = receiver.LocalPort().value_or(0);
    const qint64 count = total / P2P_DATA_MAX_LEN;
    std::atomic<qint64> received{0};
    std::thread reader([&] {
        std::vector<char> buffers(32 * std::size_t(P2P_MAX_MSG_LEN));
        UdpDatagram items[32];
        for (int i = 0; i < 32; ++i)
            items[i].data = buffers.data() + i * P2P_MAX_MSG_LEN;
        while (received.load() < count) {
            const int got = receiver.RecvBatch(items, 32, P2P_MAX_MSG_LEN);
            if (got <= 0)
                return;
            received += got;
        }
    });
    std::vector<char> piece(P2P_DATA_MAX_LEN, 'u');
    UdpDatagram batch[32];
    for (UdpDatagram &item : batch)
        item = {piece.data(), piece.size(), 0x0100007f, port};
    const Clock::time_point start = Clock::now();
    qint64 sent = 0;
    while (received.load() < count && secondsSince(start) < 60) {
        if (sent - received.load() < 64 && sent < count)
            sent += std::max(0, sender.SendBatch(batch, int(std::min<qint64>(32, count - sent))));
        else
            std::this_thread::yield();
    }
    const double seconds = secondsSince(start);
    receiver.Shutdown();
    reader.join();
    return received.load() == count ? seconds * double(total) / double(count * P2P_DATA_MAX_LEN)
                                    : -1;
}

void Report(benchmark::State &state, double seconds, qint64 total, double roundTrip,
            double tcpSeconds = 0)
{
    const double rate = double(total) / seconds;
    const double ceiling = WindowBytes / roundTrip;
    state.counters["p2p_MBps"] = rate / 1e6;
    state.counters["rtt_ms"] = roundTrip * 1000;
    state.counters["ceiling_MBps"] = ceiling / 1e6;
    state.counters["of_ceiling"] = rate / ceiling;
    if (tcpSeconds > 0) {
        state.counters["tcp_MBps"] = double(total) / tcpSeconds / 1e6;
        state.counters["of_tcp"] = tcpSeconds / seconds;
    }
}

void BM_ChannelBesideTcp_Loopback(benchmark::State &state)
{
    ServerProcess server({});
    ChannelPair pair("127.0.0.1", server.MainPort(), server.P2PPort(), true);
    if (!pair.ready) {
        state.SkipWithError("the clients could not sign in");
        return;
    }
    const qint64 total = state.range(0) * 1024 * 1024;
    const double roundTrip = pair.RoundTripSeconds();
    for (auto _ : state) {
        const double seconds = pair.Move(total, 300s);
        const double tcpSeconds =
            MoveOverTcp(total, 0x0100007f, ChannelPair::runHere, ChannelPair::runHere);
        if (seconds <= 0 || tcpSeconds <= 0) {
            state.SkipWithError("a transfer did not complete");
            return;
        }
        const double bareSeconds = MoveBareDatagrams(total);
        state.SetIterationTime(seconds);
        Report(state, seconds, total, roundTrip, tcpSeconds);
        if (bareSeconds > 0)
            state.counters["bare_udp_MBps"] = double(total) / bareSeconds / 1e6;
    }
}
BENCHMARK(BM_ChannelBesideTcp_Loopback)
    ->Arg(64)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The relay plays the bad network: every datagram it forwards waits 20 ms and 1 % of them
// are lost, in both directions.
void BM_Channel_RelayDelay20msLoss1(benchmark::State &state)
{
    ServerProcess server({"--p2p-delay-ms", "20", "--p2p-loss", "1", "--p2p-seed", "3"});
    ChannelPair pair("127.0.0.1", server.MainPort(), server.P2PPort(), false);
    if (!pair.ready) {
        state.SkipWithError("the clients could not sign in");
        return;
    }
    const qint64 total = state.range(0) * 1024 * 1024;
    const double roundTrip = pair.RoundTripSeconds();
    for (auto _ : state) {
        const double seconds = pair.Move(total, 300s);
        if (seconds <= 0) {
            state.SkipWithError("the transfer did not complete");
            return;
        }
        state.SetIterationTime(seconds);
        Report(state, seconds, total, roundTrip);
    }
}
BENCHMARK(BM_Channel_RelayDelay20msLoss1)
    ->Arg(8)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Runs work on a thread that has entered the named network namespace, so that the sockets
// it makes live there (they stay usable from every thread afterwards).
std::function<void(const std::function<void()> &)> inNamespace(const std::string &name)
{
    return [name](const std::function<void()> &work) {
        std::thread thread([&] {
            const int handle = ::open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
            if (handle < 0 || ::setns(handle, CLONE_NEWNET) != 0) {
                std::fprintf(stderr, "cannot enter network namespace %s\n", name.c_str());
                std::exit(1);
            }
            ::close(handle);
            work();
        });
        thread.join();
    };
}

std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

// Set up by bench/p2p_netns.sh: TOLVA_P2P_NETNS="A B", TOLVA_P2P_NETNS_ADDRESSES="IPA IPB"
// and TOLVA_P2P_NETNS_SERVER="IP:MAINPORT:P2PPORT" (the server, in namespace B).
void BM_ChannelBesideTcp_Netns(benchmark::State &state)
{
    const std::string spaces = environment("TOLVA_P2P_NETNS");
    const std::string addresses = environment("TOLVA_P2P_NETNS_ADDRESSES");
    const std::string service = environment("TOLVA_P2P_NETNS_SERVER");
    if (spaces.empty() || addresses.empty() || service.empty()) {
        state.SkipWithError("bench/p2p_netns.sh sets the namespaces up");
        return;
    }
    const std::string nsA = spaces.substr(0, spaces.find(' '));
    const std::string nsB = spaces.substr(spaces.find(' ') + 1);
    const QString ipA = QString::fromStdString(addresses.substr(0, addresses.find(' ')));
    const QString ipB = QString::fromStdString(addresses.substr(addresses.find(' ') + 1));
    const QStringList parts = QString::fromStdString(service).split(u':');
    if (parts.size() != 3) {
        state.SkipWithError("TOLVA_P2P_NETNS_SERVER is not IP:MAINPORT:P2PPORT");
        return;
    }
    ChannelPair pair(parts[0].toStdString(), quint16(parts[1].toUInt()),
                     quint16(parts[2].toUInt()), true, inNamespace(nsA), inNamespace(nsB), ipA,
                     ipB);
    if (!pair.ready) {
        state.SkipWithError("the clients could not sign in");
        return;
    }
    const qint64 total = state.range(0) * 1024 * 1024;
    const double roundTrip = pair.RoundTripSeconds();
    const std::uint32_t listenAddress = TP2PSockAddr::FromText(ipB, 0).value_or(TP2PSockAddr{}).IP;
    for (auto _ : state) {
        const double seconds = pair.Move(total, 600s);
        const double tcpSeconds =
            MoveOverTcp(total, listenAddress, inNamespace(nsA), inNamespace(nsB));
        if (seconds <= 0 || tcpSeconds <= 0) {
            state.SkipWithError("a transfer did not complete");
            return;
        }
        state.SetIterationTime(seconds);
        Report(state, seconds, total, roundTrip, tcpSeconds);
    }
}
} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    // Only bench/p2p_netns.sh makes the namespaces this run needs.
    if (!environment("TOLVA_P2P_NETNS").empty())
        benchmark::RegisterBenchmark("BM_ChannelBesideTcp_Netns", BM_ChannelBesideTcp_Netns)
            ->Arg(8)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
