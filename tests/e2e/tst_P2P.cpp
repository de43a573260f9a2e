// Two clients on one machine through the real stand-in server: they sign in to its
// peer-to-peer service, punch through to each other and stream straight between them; when
// punching fails the same stream goes through the relay; and long streams arrive whole and in
// order through a relay that loses, duplicates and reorders datagrams.
#include "core/P2PBase.h"

#include "common/RawClient.h"
#include "common/RawUdp.h"
#include "common/TestServer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A client that notes where every piece came from and can play a firewall that lets through
// only what comes from the server.
class StreamClient : public TP2PClient {
public:
    explicit StreamClient(bool firewalled = false) : FFirewalled(firewalled) {}
    ~StreamClient() override { Logout(); }

    std::vector<TP2PSockAddr> PieceSources() const
    {
        std::lock_guard guard(FLock);
        return {FSources.begin(), FSources.end()};
    }

protected:
    void ProcP2PMsgItem(const char *pMsg, int ALen, const TP2PSockAddr &AFrom) override
    {
        if (FFirewalled && AFrom != ServerSockAddr())
            return;
        TP2PMsg header;
        if (DecodeP2PMsg(pMsg, ALen, header) && header.MsgID == P2P_MSG_DATA) {
            std::lock_guard guard(FLock);
            if (std::find(FSources.begin(), FSources.end(), AFrom) == FSources.end())
                FSources.push_back(AFrom);
        }
        TP2PClient::ProcP2PMsgItem(pMsg, ALen, AFrom);
    }

private:
    const bool FFirewalled;
    mutable std::mutex FLock;
    std::vector<TP2PSockAddr> FSources;
};

// The stream both ends agree on: message n has a size from a fixed cycle and bytes drawn
// from a generator seeded with n, so the receiver can check each message on its own.
constexpr qint64 Sizes[] = {1, 1000, 1001, 1002, 4096, 65536, 100000, 7, 300000, 2002, 50000};

qint64 messageSize(int index)
{
    return Sizes[std::size_t(index) % std::size(Sizes)];
}

void fillMessage(int index, std::vector<char> &bytes)
{
    bytes.resize(std::size_t(messageSize(index)));
    quint64 state = 0x9E3779B97F4A7C15ull * quint64(index + 1);
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        std::memcpy(bytes.data() + i, &state, std::min<std::size_t>(8, bytes.size() - i));
    }
}

class StreamSender : public TP2PNoLossChannel {
public:
    explicit StreamSender(qint64 total) : FTotal(total) {}
    ~StreamSender() override { Stop(); }

protected:
    void FillSendQueue() override
    {
        while (FSent < FTotal && SendingCount() < 64) {
            fillMessage(FIndex, FBytes);
            const qint64 size = std::min<qint64>(qint64(FBytes.size()), FTotal - FSent);
            if (!SendData(FBytes.data(), size))
                return;
            FSent += size;
            ++FIndex;
        }
    }

private:
    const qint64 FTotal;
    qint64 FSent = 0;
    int FIndex = 0;
    std::vector<char> FBytes;
};

class StreamReceiver : public TP2PNoLossChannel {
public:
    ~StreamReceiver() override { Stop(); }

    qint64 Received() const { return FReceived.load(); }
    int Messages() const { return FIndex.load(); }
    int Mismatches() const { return FMismatches.load(); }

protected:
    void RecvData(const char *ABuffer, qint64 ACount) override
    {
        TP2PNoLossChannel::RecvData(ABuffer, ACount);
        const int index = FIndex.load();
        fillMessage(index, FExpected);
        // The last message of a stream may be cut to fit the total.
        if (ACount > qint64(FExpected.size())
            || std::memcmp(ABuffer, FExpected.data(), std::size_t(ACount)) != 0)
            ++FMismatches;
        FReceived += ACount;
        FIndex = index + 1;
    }

private:
    std::vector<char> FExpected;
    std::atomic<qint64> FReceived{0};
    std::atomic<int> FIndex{0};
    std::atomic<int> FMismatches{0};
};

bool signIn(TP2PClient &client, const TestServer &server)
{
    client.SetServerHost(server.Address());
    client.SetServerPort(server.ServicePort(QStringLiteral("p2p")));
    return client.Login(5000);
}

// Points each client at the other's public address.
void pointAtEachOther(TP2PClient &a, TP2PClient &b)
{
    a.SetRemoteIP(b.LocalNetIP());
    a.SetRemotePort(b.LocalNetPort());
    b.SetRemoteIP(a.LocalNetIP());
    b.SetRemotePort(a.LocalNetPort());
}

void pair(TP2PNoLossChannel &one, TP2PClient &oneClient, TP2PNoLossChannel &other,
          TP2PClient &otherClient)
{
    one.SetClient(&oneClient);
    other.SetClient(&otherClient);
    one.SetRemoteChannelID(other.ChannelID());
    other.SetRemoteChannelID(one.ChannelID());
    // The receiving side first: a channel that is not running acknowledges a piece without
    // keeping it, so a piece that beat its start would be lost to the stream for good.
    other.Start();
    one.Start();
}

// Streams the bytes each way at once and checks what arrived.
void streamBothWays(StreamClient &a, StreamClient &b, qint64 total)
{
    StreamSender aToB(total), bToA(total);
    StreamReceiver atB, atA;
    pair(aToB, a, atB, b);
    pair(bToA, b, atA, a);
    ASSERT_TRUE(
        WaitUntil([&] { return atB.Received() == total && atA.Received() == total; }, 120s))
        << atB.Received() << " and " << atA.Received() << " of " << total;
    EXPECT_EQ(atB.Mismatches(), 0);
    EXPECT_EQ(atA.Mismatches(), 0);
}

const TestServer *startedServer(const TestServer &server)
{
    return server.Started() && server.ServicePort(QStringLiteral("p2p")) != 0 ? &server : nullptr;
}

} // namespace

TEST(P2P, TwoClientsPunchThroughAndStreamStraightToEachOther)
{
    TestServer server({"--demo"});
    // The relay serves only addresses where a user is signed in on the main port.
    RawClient user(server.Port(), QStringLiteral("test01"));
    ASSERT_TRUE(startedServer(server));
    StreamClient a, b;
    ASSERT_TRUE(signIn(a, server));
    ASSERT_TRUE(signIn(b, server));
    EXPECT_EQ(a.LocalNetIP(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(a.LocalNetPort(), a.LocalPort());
    EXPECT_TRUE(server.WaitForLog(QStringLiteral("p2p login 127.0.0.1:%1").arg(b.LocalPort())));

    // The answering side punches with its public address; the asking side learns the
    // outcome from the answer and sets its flags by hand.
    b.SetRemoteIP(a.LocalNetIP());
    b.SetRemotePort(a.LocalNetPort());
    b.P2PConnect(b.LocalNetIP(), b.LocalNetPort(), 2000);
    ASSERT_TRUE(b.P2PConnected());
    a.SetRemoteIP(b.LocalNetIP());
    a.SetRemotePort(b.LocalNetPort());
    a.ManualSetP2PConnected(true);

    streamBothWays(a, b, 2 * 1024 * 1024);
    const TP2PSockAddr aAddress = LoopbackAddress(quint16(a.LocalPort()));
    const TP2PSockAddr bAddress = LoopbackAddress(quint16(b.LocalPort()));
    EXPECT_EQ(b.PieceSources(), std::vector<TP2PSockAddr>{aAddress});
    EXPECT_EQ(a.PieceSources(), std::vector<TP2PSockAddr>{bAddress});
}

TEST(P2P, WhenPunchingFailsTheStreamGoesThroughTheRelay)
{
    TestServer server({"--demo"});
    // The relay serves only addresses where a user is signed in on the main port.
    RawClient user(server.Port(), QStringLiteral("test01"));
    ASSERT_TRUE(startedServer(server));
    StreamClient a(true), b(true);
    ASSERT_TRUE(signIn(a, server));
    ASSERT_TRUE(signIn(b, server));
    pointAtEachOther(a, b);
    b.P2PConnect(b.LocalNetIP(), b.LocalNetPort(), 500);
    EXPECT_FALSE(b.P2PConnected());
    a.ManualSetP2PConnected(false);
    b.ManualSetP2PConnected(false);

    streamBothWays(a, b, 2 * 1024 * 1024);
    const TP2PSockAddr relay = a.ServerSockAddr();
    EXPECT_EQ(a.PieceSources(), std::vector<TP2PSockAddr>{relay});
    EXPECT_EQ(b.PieceSources(), std::vector<TP2PSockAddr>{relay});
}

// 64 MiB through a relay that also duplicates 2 % and holds back 2 % of what it forwards.
class P2PLossyRelay : public ::testing::TestWithParam<int> {};

TEST_P(P2PLossyRelay, A64MiBStreamArrivesWholeAndInOrder)
{
    const QStringList shaping{QStringLiteral("--p2p-loss"),      QString::number(GetParam()),
                              QStringLiteral("--p2p-duplicate"), QStringLiteral("2"),
                              QStringLiteral("--p2p-reorder"),   QStringLiteral("2"),
                              QStringLiteral("--p2p-seed"),      QString::number(GetParam() + 7)};
    TestServer server(QStringList{"--demo"} + shaping);
    // The relay serves only addresses where a user is signed in on the main port.
    RawClient user(server.Port(), QStringLiteral("test01"));
    ASSERT_TRUE(startedServer(server));
    StreamClient a, b;
    ASSERT_TRUE(signIn(a, server));
    ASSERT_TRUE(signIn(b, server));
    pointAtEachOther(a, b);

    constexpr qint64 total = 64ll * 1024 * 1024;
    StreamSender sender(total);
    StreamReceiver receiver;
    pair(sender, a, receiver, b);
    ASSERT_TRUE(WaitUntil([&] { return receiver.Received() == total; }, 500s))
        << receiver.Received() << " of " << total;
    EXPECT_EQ(receiver.Mismatches(), 0);
    EXPECT_GT(receiver.Messages(), 700);
    EXPECT_FALSE(sender.PeerLost());
}

INSTANTIATE_TEST_SUITE_P(LossPercent, P2PLossyRelay, ::testing::Values(0, 2, 10));
