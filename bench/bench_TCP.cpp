// The framed connection over loopback beside a plain TCP socket making the same writes to
// the same peer: small-document round trips, and bulk 1 MiB documents one way.
#include "core/TCPClient.h"
#include "platform/TcpSocket.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Measures what the framed connection costs against a bare socket by running both against the same
// Peer thread on loopback. The round-trip benchmarks send one small document and wait for its
// echo; the bulk ones send a batch and wait until the peer has counted it. Each benchmark closes
// its client before stopping the peer, because the peer's thread ends only when a receive or send
// fails. RateReporter gathers the median rates in a shared map while the benchmarks run, and main
// prints the ratios from it afterwards.
constexpr std::size_t Piece = 1400; // the connection's MTU size, also used by the plain side
constexpr int SmallSize = 200;
constexpr int BulkSize = 1024 * 1024;
// One iteration sends 32 documents, 32 MiB in all, before it waits, so the sender isn't held up by
// a wait after each document.
constexpr int BulkBatch = 32;

// The far end: a thread that reads frames and either sends each back or only counts it.
class Peer {
public:
    explicit Peer(bool echo) : FEcho(echo)
    {
        FListener = TcpSocket::Create();
        FListener.SetReuseAddr(true);
        // Port 0 lets the system pick a free port, which LocalPort can report only after the bind.
        // Listening starts here too, so a client may connect before the thread reaches Accept.
        FListener.Bind(htonl(INADDR_LOOPBACK), 0);
        FListener.Listen(4);
        FPort = *FListener.LocalPort();
    }
    ~Peer() { Stop(); }

    std::uint16_t Port() const { return FPort; }

    void Serve()
    {
        // Serves a single connection, so each benchmark needs a Peer of its own.
        FThread = std::thread([this] {
            TcpSocket connection = FListener.Accept();
            connection.SetNoDelay(true);
            QByteArray frame;
            char header[TCPDATAHEADER_SIZE];
            for (;;) {
                if (connection.RecvExact(header, sizeof header, 1 << 20)
                    != TcpSocket::RecvResult::Complete)
                    break;
                const TTCPDATAHEADER decoded = DecodeTCPDataHeader(header);
                // Header and payload share one buffer, so an echo returns the frame exactly as it
                // came, header included.
                frame.resize(TCPDATAHEADER_SIZE + decoded.dwDataSize);
                std::memcpy(frame.data(), header, sizeof header);
                if (decoded.dwDataSize > 0
                    && connection.RecvExact(frame.data() + TCPDATAHEADER_SIZE, decoded.dwDataSize,
                                            1 << 20)
                           != TcpSocket::RecvResult::Complete)
                    break;
                // Tested only after the payload has been read, so a skipped frame leaves the
                // stream at the next header. Such frames are neither echoed nor counted.
                if (decoded.bFlag != TCP_FLAG_DATA)
                    continue;
                if (FEcho) {
                    // The piece size is the whole frame, so the echo isn't cut into MTU-sized
                    // writes.
                    if (!connection.SendInPieces(frame.constData(),
                                                 static_cast<std::size_t>(frame.size()),
                                                 static_cast<std::size_t>(frame.size())))
                        break;
                } else {
                    {
                        // The inner scope releases the lock before notify_all, so a woken waiter
                        // doesn't run straight into a held mutex.
                        std::lock_guard lock(FLock);
                        ++FCount;
                    }
                    FChanged.notify_all();
                }
            }
        });
    }

    // The count runs from the start of the peer and is never reset, so callers pass a running
    // total: 32 after the first batch, 64 after the second.
    void WaitForCount(std::int64_t count)
    {
        std::unique_lock lock(FLock);
        FChanged.wait(lock, [&] { return FCount >= count; });
    }
    // Only joins; it doesn't close the connection, so the client must have closed first or this
    // blocks. The joinable test lets the destructor call it again after an explicit stop.
    void Stop()
    {
        if (FThread.joinable())
            FThread.join();
    }

private:
    bool FEcho;
    TcpSocket FListener;
    std::uint16_t FPort = 0;
    std::thread FThread;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::int64_t FCount = 0;
};

// The plain side: one socket, the same header and payload writes in pieces of the MTU; with
// the system's socket buffers, or with the connection's 32767-byte ones.
class PlainClient {
public:
    explicit PlainClient(std::uint16_t port, bool smallBuffers = false)
    {
        FSocket = TcpSocket::Create();
        FSocket.SetNoDelay(true);
        if (smallBuffers) {
            // Buffer sizes are set before Connect because TCP settles its window scaling during
            // the handshake.
            FSocket.SetRecvBufferSize(32767);
            FSocket.SetSendBufferSize(32767);
        }
        FSocket.Connect(htonl(INADDR_LOOPBACK), port, std::chrono::seconds(5));
    }
    void Send(const QByteArray &payload)
    {
        // bFlag is left at its default, and the benchmarks rely on that being TCP_FLAG_DATA, since
        // the peer ignores other frames.
        TTCPDATAHEADER header;
        header.ClientType = 1;
        header.SID = ++FSID;
        header.dwDataSize = static_cast<std::uint32_t>(payload.size());
        char bytes[TCPDATAHEADER_SIZE];
        EncodeTCPDataHeader(header, bytes);
        FSocket.SendInPieces(bytes, sizeof bytes, Piece);
        // A 200-byte payload fits in one piece; 1 MiB takes 749, the last of 1376 bytes.
        FSocket.SendInPieces(payload.constData(), static_cast<std::size_t>(payload.size()), Piece);
    }
    void ReceiveFrame(QByteArray &payload)
    {
        char bytes[TCPDATAHEADER_SIZE];
        FSocket.RecvExact(bytes, sizeof bytes, Piece);
        // The size announced in the header sets the buffer, so the next read takes exactly one
        // payload and stops at the frame's end.
        payload.resize(DecodeTCPDataHeader(bytes).dwDataSize);
        FSocket.RecvExact(payload.data(), static_cast<std::size_t>(payload.size()), Piece);
    }
    // Shutting the socket down ends the peer's pending receive, which lets its thread finish.
    void Close() { FSocket.Shutdown(); }

private:
    TcpSocket FSocket;
    std::uint32_t FSID = 0;
};

// Counts what a TTCPClient delivers and lets the benchmark wait for it.
struct Delivered {
    std::mutex lock;
    std::condition_variable changed;
    std::int64_t count = 0;

    void Add()
    {
        {
            std::lock_guard guard(lock);
            ++count;
        }
        changed.notify_all();
    }
    void WaitFor(std::int64_t target)
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return count >= target; });
    }
};

// Keyed by benchmark function name; holds round trips or bytes per second, whichever the run
// reported.
std::map<std::string, double> rates;

void RoundTripTransport(benchmark::State &state)
{
    Peer peer(true);
    peer.Serve();
    TTCPClient client;
    Delivered delivered;
    // Set before Connect so that no delivery goes uncounted. The callback refers to a local that
    // is destroyed before client, hence the explicit Disconnect while it still exists.
    client.SetOnRecvData([&](TTCPClient *, PTCPRECVDATA) { delivered.Add(); });
    client.SetServerAddress(QStringLiteral("127.0.0.1"));
    client.SetServerPort(peer.Port());
    client.Connect(15000);
    const QByteArray payload(SmallSize, 'd');
    std::int64_t sent = 0;
    for (auto _ : state) {
        client.SendData(payload.constData(), SmallSize);
        // Only one document is in flight at a time, so the rate reflects latency rather than
        // throughput.
        delivered.WaitFor(++sent);
    }
    client.Disconnect();
    peer.Stop();
    state.counters["round_trips_per_s"] =
        benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kIsRate);
}

void RoundTripPlain(benchmark::State &state)
{
    Peer peer(true);
    peer.Serve();
    PlainClient client(peer.Port());
    const QByteArray payload(SmallSize, 'd');
    QByteArray reply;
    std::int64_t sent = 0;
    for (auto _ : state) {
        client.Send(payload);
        client.ReceiveFrame(reply);
        ++sent;
    }
    client.Close();
    peer.Stop();
    state.counters["round_trips_per_s"] =
        benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kIsRate);
}

void BulkTransport(benchmark::State &state)
{
    Peer peer(false);
    peer.Serve();
    TTCPClient client;
    client.SetServerAddress(QStringLiteral("127.0.0.1"));
    client.SetServerPort(peer.Port());
    client.Connect(15000);
    const QByteArray payload(BulkSize, 'b');
    std::int64_t sent = 0;
    for (auto _ : state) {
        for (int i = 0; i < BulkBatch; ++i)
            client.SendData(payload.constData(), BulkSize);
        sent += BulkBatch;
        // Time runs until the peer has read the whole batch, not merely until SendData has
        // returned.
        peer.WaitForCount(sent);
    }
    client.Disconnect();
    peer.Stop();
    // Counts payload bytes only, in the plain variant as well, so headers show up as cost rather
    // than as throughput.
    state.SetBytesProcessed(sent * BulkSize);
}

void bulkPlain(benchmark::State &state, bool smallBuffers)
{
    Peer peer(false);
    peer.Serve();
    PlainClient client(peer.Port(), smallBuffers);
    const QByteArray payload(BulkSize, 'b');
    std::int64_t sent = 0;
    for (auto _ : state) {
        for (int i = 0; i < BulkBatch; ++i)
            client.Send(payload);
        sent += BulkBatch;
        peer.WaitForCount(sent);
    }
    client.Close();
    peer.Stop();
    state.SetBytesProcessed(sent * BulkSize);
}

void BulkPlain(benchmark::State &state)
{
    bulkPlain(state, false);
}

void BulkPlainSameBuffers(benchmark::State &state)
{
    bulkPlain(state, true);
}

// Collects each run's rate so that the ratios can be printed after the table.
class RateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            // Loopback figures swing with the machine's load; the ratio uses the medians.
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median")
                continue;
            std::string name = run.benchmark_name();
            // Settings such as the minimum time follow the function name after a slash; cutting at
            // the first one leaves, say, "BulkPlain", the key printRatio looks up.
            name = name.substr(0, name.find('/'));
            const auto roundTrips = run.counters.find("round_trips_per_s");
            if (roundTrips != run.counters.end())
                rates[name] = roundTrips->second.value;
            // The library creates this counter from SetBytesProcessed.
            const auto bytes = run.counters.find("bytes_per_second");
            if (bytes != run.counters.end())
                rates[name] = bytes->second.value;
        }
    }
};

void printRatio(const char *what, const std::string &transport, const std::string &plain,
                double scale, const char *unit)
{
    const auto t = rates.find(transport);
    const auto p = rates.find(plain);
    // Prints nothing when either side has no rate, for instance after a filtered run, and avoids
    // dividing by zero.
    if (t == rates.end() || p == rates.end() || p->second <= 0)
        return;
    std::printf("%-26s transport %10.1f %s, plain TCP %10.1f %s, ratio %.2f\n", what,
                t->second / scale, unit, p->second / scale, unit, t->second / p->second);
}

} // namespace

// Wall time is used because much of the work happens on other threads. The repetitions produce the
// median aggregate that RateReporter collects.
BENCHMARK(RoundTripTransport)->UseRealTime()->MinTime(0.5)->Repetitions(5);
BENCHMARK(RoundTripPlain)->UseRealTime()->MinTime(0.5)->Repetitions(5);
BENCHMARK(BulkTransport)->UseRealTime()->MinTime(1.0)->Repetitions(5);
BENCHMARK(BulkPlain)->UseRealTime()->MinTime(1.0)->Repetitions(5);
BENCHMARK(BulkPlainSameBuffers)->UseRealTime()->MinTime(1.0)->Repetitions(5);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    printRatio("round trips", "RoundTripTransport", "RoundTripPlain", 1, "/s");
    printRatio("bulk 1 MiB", "BulkTransport", "BulkPlain", 1024.0 * 1024, "MiB/s");
    // The connection keeps 32767-byte socket buffers; this ratio shows what that costs
    // apart from the transport's own work.
    printRatio("bulk, same socket buffers", "BulkTransport", "BulkPlainSameBuffers", 1024.0 * 1024,
               "MiB/s");
    return 0;
}
