// IPv4 helpers: dotted addresses, name resolution, and the machine's own interfaces and
// addresses, on the real machine, on a machine with only the loopback interface, and on
// machines the tests make up.
#include "core/IPHelp.h"
#include "platform/NetInterfaces.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace {

// Checks the IPv4 helpers on plain text, on the machine that runs the tests, and on tables the
// tests fill in themselves. Address and Dotted turn text into a quint32 in network byte order and
// back, so expectations can be written as dotted addresses. Interface rows and address rows are
// tied together by dwIndex, which is how the consistency check and the speed sorting find the link
// of an address. The made-up machines work by replacing the source of the interface tables for the
// length of one test, while the loopback-only test starts this same program again in a new network
// namespace.
quint32 Address(const char *dotted)
{
    return inet_addr(dotted);
}

QString Dotted(quint32 address)
{
    QString text;
    IPToStr(address, text);
    return text;
}

TEST(IPHelp, IsValidIPAcceptsOnlyFourNumbersUpTo255)
{
    // Leading zeros are allowed because the number counts, not its length: 0004 is 4 and passes,
    // 0256 is 256 and fails. The last entry does not fit in 32 bits, so a failed conversion must
    // also mean an invalid address. Signs and surrounding spaces, which number parsers often let
    // through, are refused.
    const std::pair<const char *, bool> cases[] = {
        {"127.0.0.1", true},         {"0.0.0.0", true},     {"255.255.255.255", true},
        {"10.0.0", false},           {"1.2.3.4.5", false},  {"1.2.3.256", false},
        {"localhost", false},        {"", false},           {"1..3.4", false},
        {"1.2.3.4.", false},         {".1.2.3", false},     {"1.2.3.-4", false},
        {"1.2.3.+4", false},         {" 1.2.3.4", false},   {"1.2.3.4 ", false},
        {"1.2.3.0004", true},        {"1.2.3.0256", false}, {"１.2.3.4", false},
        {"1.2.3.99999999999", false}};
    // The full-width １ takes several bytes in UTF-8 and becomes one character here, so its case
    // shows that digits outside ASCII are refused.
    for (const auto &[text, valid] : cases)
        EXPECT_EQ(IsValidIP(QString::fromUtf8(text)), valid) << text;
}

TEST(IPHelp, IPToStrWritesTheBytesInMemoryOrder)
{
    const unsigned char bytes[4] = {192, 168, 1, 20};
    quint32 address;
    // Copying the bytes makes the test independent of the processor's byte order. On a
    // little-endian machine the integer is 0x1401A8C0, yet its first byte in memory is 192 and
    // must be written first.
    std::memcpy(&address, bytes, sizeof(address));
    EXPECT_EQ(Dotted(address), u"192.168.1.20");
    EXPECT_EQ(Dotted(0), u"0.0.0.0");
    EXPECT_EQ(Dotted(0xFFFFFFFFu), u"255.255.255.255");
}

TEST(IPHelp, GetIPByHostNameResolvesNamesAndDottedAddresses)
{
    // The marker text shows whether a call wrote to its output; the failures below rely on it too.
    QString ip = u"untouched"_s;
    ASSERT_TRUE(GetIPByHostName(u"192.0.2.33"_s, ip));
    EXPECT_EQ(ip, u"192.0.2.33");
    ASSERT_TRUE(GetIPByHostName(u"localhost"_s, ip));
    EXPECT_TRUE(ip.startsWith(u"127.")) << ip.toStdString();

    // Failures leave the output as it was.
    ip = u"untouched"_s;
    // The four names fail for different reasons: nothing to look up, a top-level domain reserved
    // never to exist, a name longer than the 255 characters DNS allows, and an embedded null
    // character. The last would resolve as plain localhost if it were cut off at the null like a C
    // string.
    for (const QString &name :
         {u""_s, u"no-such-host.invalid"_s, QString(256, u'a'), u"localhost\0evil"_s}) {
        EXPECT_FALSE(GetIPByHostName(name, ip)) << name.toStdString();
        EXPECT_EQ(ip, u"untouched");
    }
}

// --- The real machine ----------------------------------------------------------------------

const TMibIfRow *FindInterface(const TMIBIfArray &interfaces, quint32 index)
{
    // The result points into the caller's array, so it holds only while that array is neither
    // changed nor destroyed. A null result means that no row has this index.
    for (const TMibIfRow &row : interfaces) {
        if (row.dwIndex == index)
            return &row;
    }
    return nullptr;
}

// Every address belongs to a listed interface, the loopback address sits on a loopback
// interface, and sorting keeps the same rows.
void ExpectConsistentTablesWithLoopback()
{
    // An ASSERT that fails in here leaves only this helper; the calling test goes on after the
    // call.
    TMibIPAddrArray addresses;
    TMIBIfArray interfaces;
    GetIpAddrTableSorted(addresses, false);
    GetIfTableSorted(interfaces, false);
    // With no rows the loop below would check nothing, so empty tables end the check at once.
    ASSERT_FALSE(addresses.isEmpty());
    ASSERT_FALSE(interfaces.isEmpty());

    bool loopbackSeen = false;
    for (const TMibIPAddrRow &row : addresses) {
        const TMibIfRow *link = FindInterface(interfaces, row.dwIndex);
        // This has to be an ASSERT, since link is dereferenced below.
        ASSERT_NE(link, nullptr) << Dotted(row.dwAddr).toStdString();
        if (row.dwAddr == Address("127.0.0.1")) {
            loopbackSeen = true;
            EXPECT_EQ(row.dwMask, Address("255.0.0.0"));
            EXPECT_EQ(link->dwType, iftLoopback);
            EXPECT_EQ(link->dwAdminStatus, iasUp);
            // Linux usually reports the operational state of lo as unknown, so this also covers
            // deriving the state from the running flag.
            EXPECT_EQ(link->dwOperStatus, iosOperational);
            EXPECT_EQ(link->wszName, u"lo");
            EXPECT_GT(link->dwMTU, 0u);
        }
    }
    // The checks on the loopback row run only if it turns up, so its presence is required
    // separately.
    EXPECT_TRUE(loopbackSeen);

    TMibIPAddrArray sorted;
    GetIpAddrTableSorted(sorted, true);
    // The size catches added rows and the search below catches lost ones. The order is not
    // compared, because it depends on the link speeds of the machine at hand.
    ASSERT_EQ(sorted.size(), addresses.size());
    for (const TMibIPAddrRow &row : addresses) {
        EXPECT_TRUE(std::any_of(sorted.begin(), sorted.end(), [&](const TMibIPAddrRow &r) {
            return r.dwAddr == row.dwAddr && r.dwIndex == row.dwIndex;
        }));
    }
}

TEST(IPHelp, TheRealMachineListsItsLoopbackAddress)
{
    ExpectConsistentTablesWithLoopback();
}

// The same checks inside a fresh network namespace, where the loopback interface is the
// only one: first switched off (no address at all), then switched on.
bool SetLoopbackUp()
{
    // The socket carries no traffic; it only gives the interface ioctl calls a descriptor to work
    // on.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    // The current flags are read first so that setting IFF_UP keeps the others. If reading fails,
    // the short circuit two lines below prevents half-known flags from being written back.
    bool done = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    done = done && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    close(fd);
    return done;
}

// One test plays two parts. Without the variable it starts its own program under unshare, filtered
// to this test; with the value child it does the checks. The variable also keeps the child from
// starting a child of its own.
TEST(IPHelp, LoopbackOnlyMachine)
{
    const QByteArray role = qgetenv("TOLVA_IPHELP_NAMESPACE");
    if (role == "child") {
        // The parent looks for this line to tell a refused namespace, which skips the test, from a
        // check that failed inside it.
        std::puts("loopback-only namespace entered");
        // Starting with one default row makes an array left alone differ from one that was
        // emptied.
        TMibIPAddrArray addresses{TMibIPAddrRow{}};
        GetIpAddrTableSorted(addresses, true);
        EXPECT_EQ(addresses.size(), 1); // no address: left as it was
        EXPECT_EQ(addresses[0].dwAddr, 0u);
        TMIBIfArray interfaces;
        GetIfTableSorted(interfaces, true);
        ASSERT_EQ(interfaces.size(), 1);
        EXPECT_EQ(interfaces[0].wszName, u"lo");
        EXPECT_EQ(interfaces[0].dwAdminStatus, iasDown);
        EXPECT_EQ(interfaces[0].dwOperStatus, iosNonOperational);

        ASSERT_TRUE(SetLoopbackUp());
        GetIpAddrTableSorted(addresses, true);
        // A size of 1 shows that the row found replaces the default one instead of being added to
        // it.
        ASSERT_EQ(addresses.size(), 1);
        EXPECT_EQ(Dotted(addresses[0].dwAddr), u"127.0.0.1");
        ExpectConsistentTablesWithLoopback();
        return;
    }

    // A user and network namespace of our own: needs no privileges where the system
    // allows unprivileged namespaces; elsewhere the test cannot run.
    QProcess child;
    // The child keeps the whole environment, including the search path, and gains only the
    // variable that selects its part.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"TOLVA_IPHELP_NAMESPACE"_s, u"child"_s);
    child.setProcessEnvironment(environment);
    // Messages from unshare and test failures reach the parent in one stream, ready for the skip
    // or failure text below.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Being mapped to root inside the new user namespace gives the child the right to change the
    // flags of lo there, which SetLoopbackUp needs.
    child.start(u"unshare"_s, {u"--user"_s, u"--map-root-user"_s, u"--net"_s,
                               QCoreApplication::applicationFilePath(),
                               u"--gtest_filter=IPHelp.LoopbackOnlyMachine"_s});
    if (!child.waitForStarted(10000))
        GTEST_SKIP() << "unshare is not available";
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    // From here on the marker decides: without it the namespace was never reached, with it every
    // failure of the child counts as a failure of this test.
    if (!output.contains("loopback-only namespace entered"))
        GTEST_SKIP() << "no network namespace here: " << output.trimmed().toStdString();
    // An exit code means something only after a normal exit, so a crash is checked for separately.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
}

// --- Machines made up by the tests ---------------------------------------------------------

class IPHelpFakeMachine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tables are copied on each call, so a test may change FTables or FReadable at any
        // time and the next read sees it.
        SetNetInterfaceSource([this](NetInterfaceTables &tables) {
            tables = FTables;
            return FReadable;
        });
    }
    // The installed lambda holds a pointer to this fixture and must be removed before the fixture
    // is destroyed, or a later read would use a dead object.
    void TearDown() override { SetNetInterfaceSource({}); }

    // Builds a link that is up and running with operational state up; tests change just the fields
    // they are about. A speed of -1 stands for unknown.
    static NetInterface Link(const char *name, quint32 index, quint32 type, qint64 speedMbps)
    {
        NetInterface link;
        link.name = QString::fromLatin1(name);
        link.index = index;
        link.linkType = type;
        link.speedMbps = speedMbps;
        link.up = true;
        link.running = true;
        link.operState = u"up"_s;
        link.mtu = 1500;
        return link;
    }

    void AddAddress(quint32 index, const char *address, const char *mask)
    {
        FTables.addresses.append({index, Address(address), Address(mask), 0});
    }

    static QStringList DottedList(const TMibIPAddrArray &rows)
    {
        QStringList list;
        for (const TMibIPAddrRow &row : rows)
            list << Dotted(row.dwAddr);
        return list;
    }

    NetInterfaceTables FTables;
    // What the source returns as its success. Being separate from FTables, it lets a read fail
    // although the tables hold rows.
    bool FReadable = true;
};

TEST_F(IPHelpFakeMachine, OnlyTheLoopbackInterface)
{
    NetInterface lo = Link("lo", 1, ARPHRD_LOOPBACK, -1);
    lo.operState = u"unknown"_s;
    lo.hardwareAddress = QByteArray(6, '\0');
    FTables.interfaces = {lo};
    AddAddress(1, "127.0.0.1", "255.0.0.0");

    for (bool sorted : {false, true}) {
        TMibIPAddrArray addresses;
        GetIpAddrTableSorted(addresses, sorted);
        ASSERT_EQ(addresses.size(), 1);
        EXPECT_EQ(Dotted(addresses[0].dwAddr), u"127.0.0.1");
        EXPECT_EQ(Dotted(addresses[0].dwMask), u"255.0.0.0");
        EXPECT_EQ(addresses[0].dwIndex, 1u);
        TMIBIfArray interfaces;
        GetIfTableSorted(interfaces, sorted);
        ASSERT_EQ(interfaces.size(), 1);
        EXPECT_EQ(interfaces[0].dwType, iftLoopback);
        // The unknown speed of -1 must become 0, not wrap round to a huge unsigned number.
        EXPECT_EQ(interfaces[0].dwSpeed, 0u);
        EXPECT_EQ(interfaces[0].dwOperStatus, iosOperational);
        // Six zero bytes still count as a hardware address of length 6.
        EXPECT_EQ(interfaces[0].dwPhysAddrLen, 6u);
    }
}

TEST_F(IPHelpFakeMachine, SortingPutsTheFastestInterfaceLast)
{
    // The link type is the same as for a wired card, so only the wireless flag can lead to
    // iftWireless below.
    NetInterface wifi = Link("wlan0", 3, ARPHRD_ETHER, 54);
    wifi.wireless = true;
    FTables.interfaces = {Link("lo", 1, ARPHRD_LOOPBACK, -1), Link("eth0", 2, ARPHRD_ETHER, 1000),
                          wifi, Link("fast0", 4, ARPHRD_ETHER, 100000)};
    AddAddress(2, "192.168.1.20", "255.255.255.0");
    AddAddress(3, "10.0.0.5", "255.0.0.0");
    AddAddress(1, "127.0.0.1", "255.0.0.0");
    AddAddress(2, "192.168.1.21", "255.255.255.0");
    AddAddress(9, "172.16.0.1", "255.255.0.0"); // an interface the table does not list

    TMibIPAddrArray addresses;
    GetIpAddrTableSorted(addresses, false);
    EXPECT_EQ(DottedList(addresses), (QStringList{u"192.168.1.20"_s, u"10.0.0.5"_s, u"127.0.0.1"_s,
                                                  u"192.168.1.21"_s, u"172.16.0.1"_s}));
    GetIpAddrTableSorted(addresses, true);
    // Addresses follow the speed of their interface, slowest first. Index 9 has no interface and
    // comes before even the loopback, then come 54 and 1000 Mb/s. The two addresses of eth0 tie
    // and keep their table order, .20 before .21.
    EXPECT_EQ(DottedList(addresses), (QStringList{u"172.16.0.1"_s, u"127.0.0.1"_s, u"10.0.0.5"_s,
                                                  u"192.168.1.20"_s, u"192.168.1.21"_s}));

    TMIBIfArray interfaces;
    GetIfTableSorted(interfaces, false);
    ASSERT_EQ(interfaces.size(), 4);
    EXPECT_EQ(interfaces[1].wszName, u"eth0");
    EXPECT_EQ(interfaces[1].dwType, iftEthernet);
    // Speeds change from megabits to bits per second: 1000 times 1,000,000 still fits in 32 bits,
    // while 100,000 times 1,000,000 exceeds 4,294,967,295 and is held at that maximum. Wrapped
    // round, it would look like a believable speed of about 1.2 Gb/s.
    EXPECT_EQ(interfaces[1].dwSpeed, 1000000000u);
    EXPECT_EQ(interfaces[2].dwType, iftWireless);
    EXPECT_EQ(interfaces[3].dwSpeed, 0xFFFFFFFFu); // 100 Gb/s does not fit in 32 bits
    GetIfTableSorted(interfaces, true);
    QStringList names;
    for (const TMibIfRow &row : interfaces)
        names << row.wszName;
    EXPECT_EQ(names, (QStringList{u"lo"_s, u"wlan0"_s, u"eth0"_s, u"fast0"_s}));
}

TEST_F(IPHelpFakeMachine, AnUnreadableOrEmptyTableLeavesTheArraysAsTheyWere)
{
    const TMibIPAddrArray previousAddresses{TMibIPAddrRow{Address("1.2.3.4"), 7}};
    TMibIfRow previousLink;
    previousLink.wszName = u"previous"_s;
    const TMIBIfArray previousInterfaces{previousLink};

    FTables.interfaces = {Link("eth0", 2, ARPHRD_ETHER, 100)};
    for (bool readable : {false, true}) {
        FReadable = readable;
        // The first pass offers complete tables but reports failure, the second reports success
        // with empty tables. Neither may touch the caller's arrays.
        if (!readable)
            AddAddress(2, "192.168.1.20", "255.255.255.0");
        else
            FTables = {};
        TMibIPAddrArray addresses = previousAddresses;
        TMIBIfArray interfaces = previousInterfaces;
        GetIpAddrTableSorted(addresses, true);
        GetIfTableSorted(interfaces, true);
        ASSERT_EQ(addresses.size(), 1);
        EXPECT_EQ(Dotted(addresses[0].dwAddr), u"1.2.3.4");
        ASSERT_EQ(interfaces.size(), 1);
        EXPECT_EQ(interfaces[0].wszName, u"previous");
    }
}

TEST_F(IPHelpFakeMachine, InterfaceStatesFollowTheLink)
{
    struct StateCase {
        bool up;
        bool running;
        const char *operState;
        quint32 admin;
        quint32 oper;
    };
    // When the operational state is unknown the running flag decides: running gives operational,
    // not running gives disconnected. Dormant counts as connecting, and a link that is switched
    // off is non-operational.
    const StateCase cases[] = {{true, true, "up", iasUp, iosOperational},
                               {true, true, "unknown", iasUp, iosOperational},
                               {true, false, "unknown", iasUp, iosDisconnected},
                               {true, false, "down", iasUp, iosDisconnected},
                               {true, false, "lowerlayerdown", iasUp, iosDisconnected},
                               {true, false, "dormant", iasUp, iosConnecting},
                               {false, false, "down", iasDown, iosNonOperational}};
    for (const StateCase &c : cases) {
        NetInterface link = Link("eth0", 2, ARPHRD_ETHER, 100);
        link.up = c.up;
        link.running = c.running;
        link.operState = QString::fromLatin1(c.operState);
        link.hardwareAddress = QByteArray::fromHex("0011223344556677889900"); // 11 bytes
        FTables.interfaces = {link};
        TMIBIfArray interfaces;
        GetIfTableSorted(interfaces, false);
        ASSERT_EQ(interfaces.size(), 1);
        EXPECT_EQ(interfaces[0].dwAdminStatus, c.admin) << c.operState;
        EXPECT_EQ(interfaces[0].dwOperStatus, c.oper) << c.operState;
        // The row holds at most eight address bytes, so 00 11 22 33 44 55 66 77 remain of the
        // eleven. The length is cut along with them, and the last byte kept is 0x77.
        EXPECT_EQ(interfaces[0].dwPhysAddrLen, 8u);
        EXPECT_EQ(interfaces[0].bPhysAddr[7], 0x77);
    }
}

} // namespace
