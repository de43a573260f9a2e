// The framed TCP connection against a real tolva-server on loopback: frames on the wire,
// delivery in order, heartbeats, every way a connection ends, and thin mode.
#include "core/BitDocument.h"
#include "core/TCPClient.h"
#include "platform/DebugOutput.h"
#include "platform/SteadyClock.h"
#include "platform/UIDispatcher.h"

#include "common/TestServer.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Collects the debugger output while it lives.
class DebugCapture {
public:
    DebugCapture()
    {
        FPrevious = SetDebugOutputSink([this](const QString &line) {
            std::lock_guard guard(FLock);
            FLines << line;
        });
    }
    ~DebugCapture() { SetDebugOutputSink(FPrevious); }
    bool Contains(const QString &text) const
    {
        std::lock_guard guard(FLock);
        return std::any_of(FLines.begin(), FLines.end(),
                           [&](const QString &line) { return line.contains(text); });
    }

private:
    mutable std::mutex FLock;
    QStringList FLines;
    DebugOutputSink FPrevious;
};

QByteArray rawRequest(const QByteArray &bytes, int close)
{
    return MakeDocument(QStringLiteral("Test.Raw"), [&](TBitNode *root) {
        TBitDocument::CreateNode<TBitNode_Binary>(root, QStringLiteral("bytes"))->SetMemory(bytes);
        TBitDocument::CreateNode<TBitNode_Int32>(root, QStringLiteral("close"))->SetValue(close);
    });
}

} // namespace

TEST(TCPClient, HeaderIsEighteenLittleEndianBytes)
{
    TTCPDATAHEADER header;
    header.bFlag = 2;
    header.ClientType = 1;
    header.SID = 0x04030201;
    header.dwDataSize = 600;
    header.dwReserved1 = 1;
    header.dwReserved2 = 0xA0B0C0D0;
    char bytes[TCPDATAHEADER_SIZE];
    EncodeTCPDataHeader(header, bytes);
    EXPECT_EQ(QByteArray(bytes, sizeof bytes).toHex(), QByteArray("02010102030458020000010000"
                                                                  "00d0c0b0a0"));
    const TTCPDATAHEADER back = DecodeTCPDataHeader(bytes);
    EXPECT_EQ(back.bFlag, 2);
    EXPECT_EQ(back.SID, 0x04030201u);
    EXPECT_EQ(back.dwDataSize, 600u);
    EXPECT_EQ(back.dwReserved1, 1u);
    EXPECT_EQ(back.dwReserved2, 0xA0B0C0D0u);
}

TEST(TCPClient, SettersClampAndChangeNothingWhileConnected)
{
    TTCPClient client;
    client.SetMTUSize(50);
    EXPECT_EQ(client.MTUSize(), 100);
    client.SetMTUSize(1000);
    EXPECT_EQ(client.MTUSize(), 1000);
    client.SetHeartbeatInterval(3);
    EXPECT_EQ(client.HeartbeatInterval(), 5);
    client.SetServerPort(70000);
    EXPECT_EQ(client.ServerPort(), 65535);
    client.SetLocalPort(-4);
    EXPECT_EQ(client.LocalPort(), 0);
    client.SetServerAddress(QString(300, u'a'));
    EXPECT_EQ(client.ServerAddress().size(), 255);

    TestServer server({QStringLiteral("--test-hooks")});
    ASSERT_TRUE(server.Started());
    PointAt(client, server.Port());
    ASSERT_TRUE(client.Connect(15000));
    EXPECT_GE(client.SocketHandle(), 0);
    EXPECT_EQ(client.ServerIPAddr(), QStringLiteral("127.0.0.1"));
    client.SetMTUSize(2000);
    client.SetHeartbeatInterval(9);
    client.SetServerPort(1);
    client.SetThinMode(true);
    client.SetServerAddress(QStringLiteral("elsewhere"));
    EXPECT_EQ(client.MTUSize(), 1000);
    EXPECT_EQ(client.HeartbeatInterval(), 5);
    EXPECT_EQ(client.ServerPort(), server.Port());
    EXPECT_FALSE(client.ThinMode());
    EXPECT_EQ(client.ServerAddress(), QStringLiteral("127.0.0.1"));
    client.SetConnected(false);
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(client.SocketHandle(), -1);
}

// What the client writes, seen by a bare listening socket.
TEST(TCPClient, FirstFrameCarriesSidOneAndTheHeartbeatAfterItSidTwo)
{
    TcpSocket listener = TcpSocket::Create();
    ASSERT_TRUE(listener.Bind(htonl(INADDR_LOOPBACK), 0));
    ASSERT_TRUE(listener.Listen(4));

    TTCPClient client;
    PointAt(client, *listener.LocalPort());
    client.SetManageTick(10ms);
    client.SetServerSilenceLimit(0); // the peer's heartbeats are seconds apart
    ASSERT_TRUE(client.Connect(15000));
    TcpSocket accepted = listener.Accept();
    ASSERT_TRUE(accepted.IsValid());

    const QByteArray document(600, 'x');
    EXPECT_EQ(client.SendData(document.constData(), 600), 1u);

    char header[TCPDATAHEADER_SIZE];
    ASSERT_EQ(accepted.RecvExact(header, sizeof header, 4096), TcpSocket::RecvResult::Complete);
    TTCPDATAHEADER first = DecodeTCPDataHeader(header);
    EXPECT_EQ(first.bFlag, TCP_FLAG_DATA);
    EXPECT_EQ(first.ClientType, 1);
    EXPECT_EQ(first.SID, 1u);
    EXPECT_EQ(first.dwDataSize, 600u);
    EXPECT_EQ(first.dwReserved1, 0u);
    EXPECT_EQ(first.dwReserved2, 0u);
    QByteArray payload(600, '\0');
    ASSERT_EQ(accepted.RecvExact(payload.data(), 600, 4096), TcpSocket::RecvResult::Complete);
    EXPECT_EQ(payload, document);

    ASSERT_EQ(accepted.RecvExact(header, sizeof header, 4096), TcpSocket::RecvResult::Complete);
    TTCPDATAHEADER heartbeat = DecodeTCPDataHeader(header);
    EXPECT_EQ(heartbeat.bFlag, TCP_FLAG_HEARTBEAT);
    EXPECT_EQ(heartbeat.ClientType, 1);
    EXPECT_EQ(heartbeat.SID, 2u);
    EXPECT_EQ(heartbeat.dwDataSize, 0u);
    client.Disconnect();
}

namespace {

// Deterministic documents of mixed sizes, from empty to 1 MiB, with the edges of a piece.
class EchoDocuments {
public:
    EchoDocuments()
    {
        std::mt19937 random(11);
        FPool.resize(2 * MiB);
        for (char &byte : FPool)
            byte = static_cast<char>(random());
    }

    QByteArray Make(int index) const
    {
        static const int edges[] = {0, 1, 2, 1399, 1400, 1401, 2800, 65536, MiB - 1, MiB};
        std::mt19937 random(static_cast<unsigned>(index));
        int size = 0;
        if (index < static_cast<int>(std::size(edges))) {
            size = edges[index];
        } else {
            std::uniform_real_distribution<double> exponent(0, std::log(double(MiB) + 1));
            size = std::min(MiB, static_cast<int>(std::exp(exponent(random)) - 1));
        }
        const int offset = static_cast<int>(random() % static_cast<unsigned>(MiB));
        return MakeDocument(QStringLiteral("Test.Echo"), [&](TBitNode *root) {
            TBitDocument::CreateNode<TBitNode_Int32>(root, QStringLiteral("index"))
                ->SetValue(index);
            if (index % 7 != 3) // some documents carry nothing at all
                TBitDocument::CreateNode<TBitNode_Binary>(root, QStringLiteral("data"))
                    ->SetMemory(FPool.mid(offset, size));
        });
    }

    static constexpr int MiB = 1024 * 1024;

private:
    QByteArray FPool;
};

} // namespace

TEST(TCPClient, TenThousandDocumentsEachWayArriveOnceInOrderAndIntact)
{
    // Unsigned connections take frames of 64 KiB by default, must sign in within 30 s and
    // may have 32 MiB queued towards them; these echoes are larger, up to 64 of them are in
    // flight, and on a loaded machine the exchange outlasts that time.
    TestServer server({QStringLiteral("--test-hooks"), QStringLiteral("--pre-signin-bytes"),
                       QStringLiteral("67108864"), QStringLiteral("--idle-timeout-ms"),
                       QStringLiteral("3600000"), QStringLiteral("--connection-output-mb"),
                       QStringLiteral("1024")});
    ASSERT_TRUE(server.Started());
    const EchoDocuments documents;
    constexpr int total = 10000;
    constexpr int window = 64;

    TTCPClient client;
    PointAt(client, server.Port());
    std::atomic<int> received = 0;
    std::atomic<int> mismatches = 0;
    std::atomic<int> firstMismatch = -1;
    client.SetOnRecvData([&](TTCPClient *, PTCPRECVDATA data) {
        const int index = received.load();
        const QByteArray expected = documents.Make(index);
        const QByteArray got(data->pDataBuffer, static_cast<qsizetype>(data->dwDataSize));
        if (got != expected || data->dwReserved1 != 0) {
            if (mismatches++ == 0)
                firstMismatch = index;
        }
        ++received;
        UIDispatcher::Wake();
    });
    ASSERT_TRUE(client.Connect(15000));

    std::uint32_t lastSid = 0;
    for (int sent = 0; sent < total; ++sent) {
        ASSERT_TRUE(WaitUntil([&] { return sent - received.load() < window; }))
            << "stalled at " << sent << " with " << received.load() << " back";
        const QByteArray document = documents.Make(sent);
        const std::uint32_t sid =
            client.SendData(document.constData(), static_cast<std::uint32_t>(document.size()));
        EXPECT_GT(sid, lastSid);
        lastSid = sid;
    }
    ASSERT_TRUE(WaitUntil([&] { return received.load() >= total; }, 120s));
    EXPECT_EQ(mismatches.load(), 0) << "first at " << firstMismatch.load();

    ClientProbe probe;
    client.Disconnect();
    probe.Attach(client);
    ASSERT_TRUE(client.Connect(15000));
    std::unique_ptr<TBitDocument> after = RequestStats(client, probe);
    ASSERT_TRUE(after);
    // Nothing more came back than was sent: the echo count is exact.
    EXPECT_EQ(received.load(), total);
    client.Disconnect();
}

// Frames that arrived whole before the server ended the connection still reach the
// receiver, before OnDisconnect: here the receiver is still busy with the first when the end
// of the stream is read.
TEST(TCPClient, FramesThatArrivedBeforeTheEndAreDeliveredBeforeOnDisconnect)
{
    TestServer server({QStringLiteral("--test-hooks")});
    ASSERT_TRUE(server.Started());
    TTCPClient client;
    PointAt(client, server.Port());
    client.SetManageTick(10ms);
    client.SetServerSilenceLimit(0); // the peer's heartbeats are seconds apart
    std::atomic<bool> release{false};
    std::atomic<int> delivered{0};
    std::atomic<int> deliveredAtDisconnect{-1};
    client.SetOnRecvData([&](TTCPClient *, PTCPRECVDATA) {
        if (delivered.fetch_add(1) == 0) {
            while (!release.load())
                std::this_thread::yield();
        }
    });
    client.SetOnDisconnect([&](TTCPClient *) { deliveredAtDisconnect = delivered.load(); });
    ASSERT_TRUE(client.Connect(15000));
    const QByteArray frames = EncodeFrame(0, MakeDocument(QStringLiteral("Server:One")), 0, 1)
                              + EncodeFrame(0, MakeDocument(QStringLiteral("Server:Two")), 0, 2);
    SendBytes(client, rawRequest(frames, 1));
    ASSERT_TRUE(WaitUntil([&] { return client.SocketError(); }));
    release = true;
    ASSERT_TRUE(WaitUntil([&] { return deliveredAtDisconnect.load() != -1; }));
    EXPECT_EQ(deliveredAtDisconnect.load(), 2);
    client.Disconnect();
}

// Each way a live connection can end gives one OnDisconnect; the object then reconnects
// with its SIDs going on and its manage thread still sending heartbeats.
TEST(TCPClient, EachWayTheServerEndsGivesExactlyOneOnDisconnect)
{
    enum class Ending { Close, Reset, Kill };
    const QString closed = QStringLiteral("TCP recv error:ret = 0)");
    const QString reset = QStringLiteral("TCP recv GetLastError:虚电路被远端复位。");
    // A killed process's sockets end with a reset instead of an orderly close when bytes it
    // never read (a heartbeat just sent) are still waiting in them: either line is right.
    const struct {
        Ending ending;
        const char *name;
        QStringList debugLines;
    } cases[] = {
        {Ending::Close, "orderly close", {closed}},
        {Ending::Reset, "reset", {reset}},
        {Ending::Kill, "SIGKILL", {closed, reset}},
    };
    for (const auto &scenario : cases) {
        SCOPED_TRACE(scenario.name);
        DebugCapture debug;
        auto server = std::make_unique<TestServer>(QStringList{QStringLiteral("--test-hooks")});
        ASSERT_TRUE(server->Started());
        TTCPClient client;
        ClientProbe probe;
        probe.Attach(client);
        PointAt(client, server->Port());
        client.SetManageTick(10ms);
        client.SetServerSilenceLimit(0); // the peer's heartbeats are seconds apart
        ASSERT_TRUE(client.Connect(15000));
        std::uint32_t before = 0;
        ASSERT_TRUE(RequestStats(client, probe, &before));

        switch (scenario.ending) {
        case Ending::Close:
            SendBytes(client, rawRequest(QByteArray(), 1));
            break;
        case Ending::Reset:
            SendBytes(client, rawRequest(QByteArray(), 2));
            break;
        case Ending::Kill:
            server->Kill();
            server = std::make_unique<TestServer>(QStringList{QStringLiteral("--test-hooks")});
            ASSERT_TRUE(server->Started());
            break;
        }
        ASSERT_TRUE(WaitUntil([&] { return probe.Disconnects() > 0; }));
        EXPECT_FALSE(client.Connected());
        EXPECT_FALSE(client.SocketError());
        EXPECT_TRUE(std::any_of(scenario.debugLines.begin(), scenario.debugLines.end(),
                                [&](const QString &line) { return debug.Contains(line); }));
        EXPECT_TRUE(debug.Contains(QStringLiteral("FOnDisconnect")));

        PointAt(client, server->Port());
        ASSERT_TRUE(client.Connect(15000));
        std::uint32_t after = 0;
        std::unique_ptr<TBitDocument> reply = RequestStats(client, probe, &after);
        ASSERT_TRUE(reply);
        EXPECT_GT(after, before);
        EXPECT_EQ(reply->GetInt64(u"sid"), after); // the server saw the SID we were given
        // Heartbeats on the new connection come from the manage thread that survived.
        EXPECT_TRUE(WaitUntil([&] {
            std::unique_ptr<TBitDocument> now = RequestStats(client, probe);
            return now && now->GetInt32(u"heartbeats") >= 2;
        }));
        client.Disconnect();
        // Disconnect waits for the manage thread: a second notice could only come before.
        EXPECT_EQ(probe.Disconnects(), 1);
    }
}

TEST(TCPClient, OwnDisconnectGivesNoOnDisconnectEvenWhileDeliveryWaitsForTheUIThread)
{
    TestServer server({QStringLiteral("--test-hooks")});
    ASSERT_TRUE(server.Started());
    DebugCapture debug;
    TTCPClient client;
    PointAt(client, server.Port());
    std::atomic<int> disconnects = 0;
    std::atomic<int> delivered = 0;
    client.SetOnDisconnect([&](TTCPClient *) { ++disconnects; });
    // Like the session: every document is handled on the UI thread while the process
    // thread waits.
    client.SetOnRecvData(
        [&](TTCPClient *, PTCPRECVDATA) { UIDispatcher::RunOnUIThread([&] { ++delivered; }); });
    ASSERT_TRUE(client.Connect(15000));
    const QByteArray echo = MakeDocument(QStringLiteral("Test.Echo"));
    for (int i = 0; i < 200; ++i)
        SendBytes(client, echo);
    ASSERT_TRUE(WaitUntil([&] { return delivered.load() > 0; }));

    client.Disconnect(); // on the UI thread, while the process thread may wait for it
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(client.SocketHandle(), -1);
    EXPECT_EQ(disconnects.load(), 0);
    EXPECT_FALSE(debug.Contains(QStringLiteral("TCP recv error")));
    EXPECT_FALSE(debug.Contains(QStringLiteral("FOnDisconnect")));
    const int count = delivered.load();
    UIDispatcher::DrainPending();
    EXPECT_EQ(delivered.load(), count); // nothing is delivered after Disconnect returned
}

// Frames a server should never send, written raw by the server's test hook.
TEST(TCPClient, OddFramesAreDroppedAndBrokenOnesEndTheConnection)
{
    const QByteArray pushed = MakeDocument(QStringLiteral("Server:Pushed"));
    const struct {
        const char *name;
        QByteArray bytes;
        int close;
        bool ends;
        QString debugLine;
    } cases[] = {
        {"flag 7 and a heartbeat are dropped",
         EncodeFrame(7, QByteArray("ignored"), 0, 1) + EncodeFrame(TCP_FLAG_HEARTBEAT, {}, 0, 2)
             + EncodeFrame(TCP_FLAG_DATA, pushed, 0, 3),
         0, false, QString()},
        {"a frame announcing 4 GiB", EncodeFrame(TCP_FLAG_DATA, {}, 0, 1, 0xFFFFFFFFu), 0, true,
         QStringLiteral("TCP recv error:dwDataSize = 4294967295 is above the limit")},
        {"a frame just above 64 MiB", EncodeFrame(TCP_FLAG_DATA, {}, 0, 1, TCP_MAX_DATA_SIZE + 1),
         0, true, QStringLiteral("is above the limit")},
        {"a truncated frame and a close",
         EncodeFrame(TCP_FLAG_DATA, pushed, 0, 1).left(TCPDATAHEADER_SIZE + 5), 1, true,
         QStringLiteral("TCP recv error:ret = 0)")},
        {"a truncated header and a close", EncodeFrame(TCP_FLAG_DATA, pushed, 0, 1).left(7), 1,
         true, QStringLiteral("TCP recv error:ret = 0)")},
    };
    TestServer server({QStringLiteral("--test-hooks")});
    ASSERT_TRUE(server.Started());
    for (const auto &scenario : cases) {
        SCOPED_TRACE(scenario.name);
        DebugCapture debug;
        TTCPClient client;
        ClientProbe probe;
        probe.Attach(client);
        PointAt(client, server.Port());
        ASSERT_TRUE(client.Connect(15000));
        SendBytes(client, rawRequest(scenario.bytes, scenario.close));
        if (scenario.ends) {
            ASSERT_TRUE(WaitUntil([&] { return probe.Disconnects() == 1; }));
            EXPECT_EQ(probe.Count(), 0);
            EXPECT_TRUE(debug.Contains(scenario.debugLine));
        } else {
            ASSERT_TRUE(WaitUntil([&] { return probe.Count() >= 1; }));
            // A later reply proves that nothing else is coming.
            ASSERT_TRUE(RequestStats(client, probe));
            EXPECT_EQ(probe.At(0).data, pushed);
            EXPECT_EQ(probe.At(0).sid, 3u);
            EXPECT_EQ(probe.Count(), 2);
            EXPECT_EQ(probe.Disconnects(), 0);
        }
        client.Disconnect();
        EXPECT_LE(probe.Disconnects(), 1);
    }
    // The server went on serving through all of it.
    TTCPClient client;
    ClientProbe probe;
    probe.Attach(client);
    PointAt(client, server.Port());
    ASSERT_TRUE(client.Connect(15000));
    EXPECT_TRUE(RequestStats(client, probe));
}

TEST(TCPClient, EmptyDataFrameReachesTheReceiverWithoutPayload)
{
    TestServer server({QStringLiteral("--test-hooks")});
    ASSERT_TRUE(server.Started());
    TTCPClient client;
    ClientProbe probe;
    probe.Attach(client);
    PointAt(client, server.Port());
    ASSERT_TRUE(client.Connect(15000));
    SendBytes(client, rawRequest(EncodeFrame(TCP_FLAG_DATA, {}, 0, 9), 0));
    ASSERT_TRUE(WaitUntil([&] { return probe.Count() == 1; }));
    EXPECT_EQ(probe.At(0).sid, 9u);
    EXPECT_TRUE(probe.At(0).data.isEmpty());
    EXPECT_FALSE(probe.At(0).hadBuffer);
    client.Disconnect();
}

TEST(TCPClient, HeartbeatsGoOutEveryIntervalAndTheServersAreNotDelivered)
{
    // The server sends its own heartbeats every 20 ms; none of them may reach OnRecvData.
    TestServer server(
        {QStringLiteral("--test-hooks"), QStringLiteral("--heartbeat-ms"), QStringLiteral("20")});
    ASSERT_TRUE(server.Started());
    TTCPClient client;
    ClientProbe probe;
    probe.Attach(client);
    PointAt(client, server.Port());
    const auto tick = 20ms;
    client.SetManageTick(tick);
    ASSERT_TRUE(client.Connect(15000));
    const auto interval = tick * client.HeartbeatInterval();

    std::unique_ptr<TBitDocument> reply;
    ASSERT_TRUE(WaitUntil([&] {
        reply = RequestStats(client, probe);
        return reply && reply->GetInt32(u"heartbeats") >= 8;
    }));
    const QByteArray raw = reply->GetBinary(u"heartbeattimes");
    std::vector<qint64> times(static_cast<std::size_t>(raw.size() / 8));
    std::memcpy(times.data(), raw.constData(), times.size() * sizeof(qint64));
    std::vector<qint64> gaps;
    for (std::size_t i = 1; i < times.size(); ++i)
        gaps.push_back(qFromLittleEndian(times[i]) - qFromLittleEndian(times[i - 1]));
    ASSERT_GE(gaps.size(), 7u);
    // Never faster than the interval allows, and typically on it. The times are those of
    // arrival at the server, so two heartbeats may arrive together when the server was not
    // scheduled for a while: the whole span bounds the rate, not each gap.
    const qint64 span = qFromLittleEndian(times.back()) - qFromLittleEndian(times.front());
    EXPECT_GE(span, qint64(gaps.size()) * interval.count() / 2);
    std::sort(gaps.begin(), gaps.end());
    EXPECT_LE(gaps[gaps.size() / 2], interval.count() * 3);
    // Only our replies were delivered, never a heartbeat.
    for (int i = 0; i < probe.Count(); ++i)
        EXPECT_FALSE(probe.At(i).data.isEmpty());
    client.Disconnect();
}

// What comes from the server keeps a quiet connection alive; a server that stops answering
// (here frozen by SIGSTOP, its socket still open) is taken as lost once nothing has come for
// the silence limit, with the same single OnDisconnect as a failed socket. The limit is far
// beyond any pause of a busy machine: the test skips the clock instead of waiting.
TEST(TCPClient, AServerThatFallsSilentIsTakenAsLost)
{
    DebugCapture debug;
    TestServer server(
        {QStringLiteral("--test-hooks"), QStringLiteral("--heartbeat-ms"), QStringLiteral("20")});
    ASSERT_TRUE(server.Started());
    TTCPClient client;
    ClientProbe probe;
    probe.Attach(client);
    PointAt(client, server.Port());
    client.SetManageTick(20ms);
    client.SetServerSilenceLimit(1500); // 30 s
    const auto limit = client.ManageTick() * client.ServerSilenceLimit();
    ASSERT_TRUE(client.Connect(15000));
    // Each time the clock has moved on by most of the limit, a reply (and the server's
    // heartbeats) start the silence again: the connection outlives three limits.
    for (int step = 0; step < 5; ++step) {
        SteadyClock::Skip(limit * 6 / 10);
        ASSERT_TRUE(RequestStats(client, probe)) << step;
    }
    EXPECT_EQ(probe.Disconnects(), 0);

    ASSERT_EQ(::kill(pid_t(server.Pid()), SIGSTOP), 0);
    // A heartbeat sent just before the freeze may still arrive after a skip: the clock moves
    // on past the limit each time the wait looks.
    const bool lost = WaitUntil([&] {
        SteadyClock::Skip(limit);
        return probe.Disconnects() > 0;
    });
    ::kill(pid_t(server.Pid()), SIGCONT);
    ASSERT_TRUE(lost);
    EXPECT_FALSE(client.Connected());
    EXPECT_TRUE(debug.Contains(QStringLiteral("TCP nothing from the server for")));
    client.Disconnect();
    EXPECT_EQ(probe.Disconnects(), 1);
}

TEST(TCPClient, ThinModeWritesOnTheCallersThreadAndOnlyNotesAFailure)
{
    TestServer server({QStringLiteral("--test-hooks")});
    ASSERT_TRUE(server.Started());
    TTCPClient client;
    ClientProbe probe;
    probe.Attach(client);
    client.SetThinMode(true);
    client.SetManageTick(10ms);
    client.SetServerSilenceLimit(0); // the peer's heartbeats are seconds apart
    PointAt(client, server.Port());
    ASSERT_TRUE(client.Connect(15000));
    std::unique_ptr<TBitDocument> reply = RequestStats(client, probe);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->GetInt64(u"sid"), 1);

    SendBytes(client, rawRequest(QByteArray(), 1)); // the server closes after this
    ASSERT_TRUE(WaitUntil([&] { return client.SocketError(); }));
    EXPECT_TRUE(client.Connected()); // thin mode only notes it; the owner decides
    EXPECT_EQ(probe.Disconnects(), 0);
    // No heartbeats: no manage thread ran (the server would have counted them).
    client.Disconnect();
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(probe.Disconnects(), 0);

    ASSERT_TRUE(client.Connect(15000));
    reply = RequestStats(client, probe);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->GetInt32(u"heartbeats"), 0);
    EXPECT_EQ(reply->GetInt64(u"sid"), 3); // SIDs go on across connections
    client.Disconnect();
}

TEST(TCPClient, ConnectFailsCleanlyAndWithinItsTimeOut)
{
    TTCPClient client;
    client.SetServerAddress(QStringLiteral("no-such-host.invalid"));
    client.SetServerPort(6681);
    EXPECT_FALSE(client.Connect(15000));
    EXPECT_EQ(client.SocketHandle(), -1);

    // Nobody listens on a port we held and gave back.
    std::uint16_t freePort = 0;
    {
        TcpSocket probe = TcpSocket::Create();
        ASSERT_TRUE(probe.Bind(htonl(INADDR_LOOPBACK), 0));
        freePort = *probe.LocalPort();
    }
    PointAt(client, freePort);
    EXPECT_FALSE(client.Connect(15000));
    EXPECT_FALSE(client.Connected());

    // A listener whose queue is full never answers; the attempt must end at its time-out.
    TcpSocket listener = TcpSocket::Create();
    ASSERT_TRUE(listener.Bind(htonl(INADDR_LOOPBACK), 0));
    ASSERT_TRUE(listener.Listen(0));
    const std::uint16_t port = *listener.LocalPort();
    std::vector<TcpSocket> fillers;
    for (int i = 0; i < 8; ++i) {
        TcpSocket filler = TcpSocket::Create();
        if (filler.Connect(htonl(INADDR_LOOPBACK), port, 200ms) != 0)
            break; // the queue is full
        fillers.push_back(std::move(filler));
    }
    ASSERT_LT(fillers.size(), 8u) << "the listen queue never filled";
    PointAt(client, port);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.Connect(300));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}
