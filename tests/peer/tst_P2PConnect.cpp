// The connection setup's documents and its choice of attempts, on a machine whose address
// table the test presents.
#include "peer/P2PConnect.h"

#include "common/RawUdp.h"

#include "core/BitDocument.h"
#include "core/P2PBase.h"
#include "platform/NetInterfaces.h"

#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// The parse result is dereferenced unchecked, so pass only well-formed address literals. Port 0 is
// a filler, as only the IP is read.
quint32 ip(const char *AText)
{
    return TP2PSockAddr::FromText(QString::fromLatin1(AText), 0)->IP;
}

// The interface source is global state: a test calls Present before the code that reads the table,
// and TearDown swaps in an empty source so that one test's table does not reach the next.
class P2PConnectTest : public ::testing::Test {
protected:
    // The machine's addresses, in table order, each with its mask.
    void Present(const std::vector<std::pair<const char *, const char *>> &AAddresses)
    {
        // The list is captured by value because the source runs after Present has returned, when a
        // braced argument such as the ones below no longer exists.
        SetNetInterfaceSource([AAddresses](NetInterfaceTables &tables) {
            quint32 index = 1;
            for (const auto &[address, mask] : AAddresses) {
                NetInterface link;
                link.index = index;
                link.name = QStringLiteral("if%1").arg(index);
                tables.interfaces.append(link);
                // The row takes the index of the link just appended, and only then does the index
                // move on, so each address belongs to its own interface.
                tables.addresses.append({index++, ip(address), ip(mask), 0});
            }
            return true;
        });
    }
    void TearDown() override { SetNetInterfaceSource({}); }
};

} // namespace

TEST_F(P2PConnectTest, TheRequestListsTheUsableAddressesLastFirst)
{
    struct Case {
        std::vector<std::pair<const char *, const char *>> table;
        std::vector<const char *> listed;
    };
    // The first table holds only the unspecified and loopback addresses, so nothing is listed; the
    // second drops loopback and reverses the other two.
    const Case cases[] = {
        {{{"0.0.0.0", "0.0.0.0"}, {"127.0.0.1", "255.0.0.0"}}, {}},
        {{{"127.0.0.1", "255.0.0.0"},
          {"10.1.2.3", "255.255.255.0"},
          {"192.168.5.9", "255.255.0.0"}},
         {"192.168.5.9", "10.1.2.3"}},
    };
    for (const Case &c : cases) {
        Present(c.table);
        TP2PClient client;
        TBitDocument doc;
        WriteP2PRequest(doc.Root(), client);
        // The default of -1 makes a missing count fail even where 0 is expected.
        EXPECT_EQ(doc.GetInt32(u"networkdevicenum", -1), int(c.listed.size()));
        // The list node must be there even when no address is usable.
        const TBitNode *devices = doc.FindNode(u"networkdevices");
        ASSERT_NE(devices, nullptr);
        ASSERT_EQ(devices->ChildNodes()->Count(), int(c.listed.size()));
        const TP2PConnectRequest read = ReadP2PRequest(doc);
        ASSERT_EQ(read.NetworkDevices.size(), qsizetype(c.listed.size()));
        for (std::size_t i = 0; i < c.listed.size(); ++i) {
            EXPECT_EQ(devices->ChildNodes()->Items(int(i))->NodeName(), QString::number(i));
            EXPECT_EQ(read.NetworkDevices[qsizetype(i)].dwAddr, ip(c.listed[i]));
        }
    }
}

TEST_F(P2PConnectTest, ARequestIsReadNoFurtherThanItsCount)
{
    Present({{"10.1.2.3", "255.255.255.0"}, {"10.1.3.4", "255.255.255.0"}});
    TP2PClient client;
    TBitDocument doc;
    WriteP2PRequest(doc.Root(), client);
    // Two devices stay in the document while the count says one, so the count decides where
    // reading ends.
    doc.FindNode(u"networkdevicenum")->AsInt32()->SetValue(1);
    EXPECT_EQ(ReadP2PRequest(doc).NetworkDevices.size(), 1);
}

// Only an address of ours in the peer's subnet, with the same mask, is tried locally; the
// probe stops at its first check when told to stop, answering nothing.
TEST_F(P2PConnectTest, TheLocalAttemptNeedsTheSameSubnetAndMask)
{
    Present({{"10.1.2.3", "255.255.255.0"}});
    struct Case {
        const char *peer;
        const char *mask;
        bool local;
    };
    const Case cases[] = {
        {"10.1.2.77", "255.255.255.0", true},
        {"10.1.2.77", "255.255.0.0", false},
        {"10.1.9.77", "255.255.255.0", false},
    };
    for (const Case &c : cases) {
        // Collected anew for each case, or the first case's local line would spoil the later ones.
        DebugLines lines;
        TP2PClient client;
        TP2PConnectRequest request;
        request.RemoteNetIP = QStringLiteral("127.0.0.1");
        request.RemoteNetPort = 4000;
        // Differs from the outside port, so the 5000 logged below shows that the local attempt
        // pairs the device address with this port.
        request.RemoteLocalPort = 5000;
        TMibIPAddrRow peer;
        peer.dwAddr = ip(c.peer);
        peer.dwMask = ip(c.mask);
        request.NetworkDevices.append(peer);
        // The result is false whichever attempt was chosen, so the choice is read from the debug
        // lines.
        EXPECT_FALSE(P2PProbePeer(client, request, [] { return true; }));
        EXPECT_EQ(lines.Contains(QStringLiteral("尝试局域网P2P")), c.local) << c.peer << c.mask;
        EXPECT_EQ(lines.Contains(QStringLiteral("尝试外网P2P")), !c.local);
        if (c.local) {
            EXPECT_TRUE(lines.Contains(QStringLiteral("remoteip=10.1.2.77 remoteport=5000")));
        }
    }
}

TEST(P2PConnect, TheAnswerPointsTheEndpointAtThePeerOrTheRelay)
{
    for (const bool success : {true, false}) {
        TBitDocument doc;
        WriteP2PResponse(doc.Root(), {QStringLiteral("10.0.0.8"), 4321, success});
        // True is stored as -1, not 1, so a check against 1 would miss it.
        EXPECT_EQ(doc.FindNode(u"p2psuccess")->ReadInt32(), success ? -1 : 0);
        TP2PClient client;
        const TP2PConnectAnswer answer = ApplyP2PResponse(client, doc);
        EXPECT_EQ(answer.Success, success);
        // Address and port are taken over in both cases; only the connected flag tells peer from
        // relay.
        EXPECT_EQ(client.RemoteIP(), QStringLiteral("10.0.0.8"));
        EXPECT_EQ(client.RemotePort(), 4321);
        EXPECT_EQ(client.P2PConnected(), success);
    }
}
