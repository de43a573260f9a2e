// The stand-in server's peer-to-peer service as bare UDP endpoints meet it: the login answer,
// relaying between signed-in endpoints only, malformed datagrams, and the bad-network options.
// Endpoints sign in only from an address where a user is signed in on the main port: each
// test signs one in from 127.0.0.1 first.
#include "core/P2PBase.h"

#include "common/RawClient.h"
#include "common/RawUdp.h"
#include "common/TestServer.h"

#include <QDir>
#include <QProcess>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

TP2PSockAddr serviceAddress(const TestServer &server)
{
    return LoopbackAddress(server.ServicePort(QStringLiteral("p2p")));
}

QByteArray pieceTo(const TP2PSockAddr &dest, quint32 dataID, const QByteArray &bytes)
{
    TP2PMsg_Data piece;
    piece.Dest = dest;
    piece.DestChannelID = 3;
    piece.DataID = dataID;
    piece.DataLen = quint32(bytes.size());
    piece.PieceID = 1;
    piece.PieceLen = quint16(bytes.size());
    return EncodeP2PData(piece, bytes.constData());
}

// The next datagram that is not a login answer.
std::optional<RawUdp::Datagram> nextRelayed(RawUdp &endpoint,
                                            std::chrono::milliseconds timeout = 10s)
{
    return endpoint.ReceiveMatching(
        [](const RawUdp::Datagram &d) { return d.MsgID() != P2P_MSG_LOGIN_ACK; }, timeout);
}

} // namespace

TEST(P2PService, LoginIsAnsweredWithTheAddressItCameFrom)
{
    TestServer server({QStringLiteral("--demo")});
    ASSERT_TRUE(server.Started());
    RawClient user(server.Port(), QStringLiteral("test01"));
    ASSERT_TRUE(user.SignedIn());
    ASSERT_NE(server.ServicePort(QStringLiteral("p2p")), 0);
    RawUdp client;
    ASSERT_TRUE(client.Send(EncodeP2PLogin(), serviceAddress(server)));
    const auto answer = client.Receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->from, serviceAddress(server));
    EXPECT_EQ(answer->bytes, EncodeP2PLoginAck(client.Address(), 1));
    EXPECT_EQ(answer->bytes.size(), 11);
    EXPECT_TRUE(server.WaitForLog(QStringLiteral("p2p login %1").arg(client.Address().Text())));
}

TEST(P2PService, RelaysUnchangedBetweenSignedInEndpointsOnly)
{
    TestServer server({QStringLiteral("--demo")});
    ASSERT_TRUE(server.Started());
    RawClient user(server.Port(), QStringLiteral("test01"));
    ASSERT_TRUE(user.SignedIn());
    const TP2PSockAddr service = serviceAddress(server);
    RawUdp a, b, late, stranger;
    ASSERT_TRUE(a.SignIn(service));
    ASSERT_TRUE(b.SignIn(service));

    // Each kind the relay carries, by the destination it names (a call's media: below).
    const QByteArray carried[] = {
        pieceTo(b.Address(), 1, "hello"),
        EncodeP2PDataAck(b.Address(), 3, 1, 1),
        EncodeP2PPunch(P2P_MSG_PUNCH, a.Address(), b.Address()),
        EncodeP2PPunch(P2P_MSG_PUNCH_ACK3, a.Address(), b.Address()),
    };
    for (const QByteArray &datagram : carried) {
        a.Send(datagram, service);
        const auto relayed = nextRelayed(b);
        ASSERT_TRUE(relayed);
        EXPECT_EQ(relayed->bytes, datagram);
        EXPECT_EQ(relayed->from, service);
    }

    // Not from a stranger, not to an endpoint that never signed in, not back to the sender
    // nor to the service itself.
    stranger.Send(pieceTo(b.Address(), 2, "stranger"), service);
    a.Send(pieceTo(late.Address(), 2, "too early"), service);
    a.Send(pieceTo(a.Address(), 2, "to itself"), service);
    a.Send(pieceTo(service, 2, "to the service"), service);
    ASSERT_TRUE(late.SignIn(service));
    a.Send(pieceTo(late.Address(), 3, "in time"), service);
    a.Send(pieceTo(b.Address(), 3, "marker"), service);
    EXPECT_EQ(nextRelayed(late)->bytes, pieceTo(late.Address(), 3, "in time"));
    EXPECT_EQ(nextRelayed(b)->bytes, pieceTo(b.Address(), 3, "marker"));
    EXPECT_FALSE(stranger.Receive(0ms));
    EXPECT_FALSE(nextRelayed(a, 0ms));
    EXPECT_TRUE(server.WaitForLog(QStringLiteral("p2p refused to relay message 1008 from %1")
                                      .arg(stranger.Address().Text())));
}

// A call's media go through the relay only between the two endpoints of a live call.
TEST(P2PService, RelaysCallMediaOnlyWithinALiveCall)
{
    TestServer server({QStringLiteral("--demo"), QStringLiteral("--test-hooks")});
    ASSERT_TRUE(server.Started());
    RawClient user(server.Port(), QStringLiteral("test01"));
    ASSERT_TRUE(user.SignedIn());
    const TP2PSockAddr service = serviceAddress(server);
    RawUdp a, b, other;
    ASSERT_TRUE(a.SignIn(service));
    ASSERT_TRUE(b.SignIn(service));
    ASSERT_TRUE(other.SignIn(service));
    const auto media = [](const TP2PSockAddr &to, char fill) {
        QByteArray datagram(30, fill);
        qToLittleEndian<quint16>(30, reinterpret_cast<uchar *>(datagram.data()));
        qToLittleEndian<quint16>(1005, reinterpret_cast<uchar *>(datagram.data() + 2));
        return datagram.replace(4, 6, pieceTo(to, 1, "x").mid(4, 6));
    };

    a.Send(media(b.Address(), 'n'), service);
    EXPECT_TRUE(server.WaitForLog(
        QStringLiteral("p2p refused to relay message 1005 from %1").arg(a.Address().Text())));
    ASSERT_EQ(user.Code(Request(QStringLiteral("Test.OpenPeerPair"),
                                {{QStringLiteral("kind"), "AVChat"},
                                 {QStringLiteral("ip1"), a.Address().IPText()},
                                 {QStringLiteral("port1"), a.Address().Port},
                                 {QStringLiteral("ip2"), b.Address().IPText()},
                                 {QStringLiteral("port2"), b.Address().Port}})),
              0);
    other.Send(media(b.Address(), 'o'), service);
    a.Send(media(other.Address(), 'p'), service);
    a.Send(media(b.Address(), 'y'), service);
    b.Send(media(a.Address(), 'z'), service);
    EXPECT_EQ(nextRelayed(b)->bytes, media(b.Address(), 'y'));
    EXPECT_EQ(nextRelayed(a)->bytes, media(a.Address(), 'z'));
    EXPECT_FALSE(nextRelayed(other, 0ms));
    EXPECT_FALSE(nextRelayed(b, 0ms));
}

// A peer session may run without the server knowing it (it was set up before a restart and
// runs on a direct path): its end still reaches the signed-in peer at once, naming nothing but
// who ends it. Nothing else of a session passes without the session, and a cancel passes only
// from a signed-in user to another.
TEST(P2PService, ACancelReachesTheSignedInPeerCarryingOnlyWhoEndsIt)
{
    TestServer server({QStringLiteral("--demo"), QStringLiteral("--test-hooks")});
    ASSERT_TRUE(server.Started());
    RawClient caller(server.Port(), QStringLiteral("test01"));
    RawClient peer(server.Port(), QStringLiteral("test02"));
    RawClient nobody(server.Port());
    ASSERT_TRUE(caller.SignedIn() && peer.SignedIn() && nobody.Connected());
    const auto request = [](const char *AName, qint32 APeer) {
        return Request(QString::fromLatin1(AName), {{QStringLiteral("userid"), APeer},
                                                   {QStringLiteral("smuggled"), "不该转发"}});
    };
    for (const char *kind : {"AVChat", "RemoteDesktop"}) {
        SCOPED_TRACE(kind);
        const int mark = peer.Mark();
        const QString push = QStringLiteral("Server:%1Cancel").arg(QLatin1String(kind));
        nobody.Send(request(QByteArray(kind).append(".Cancel").constData(), 10002));
        ASSERT_TRUE(nobody.Sync());
        caller.Send(request(QByteArray(kind).append(".Start").constData(), 10002));
        caller.Send(request(QByteArray(kind).append(".Cancel").constData(), 10001));
        caller.Send(request(QByteArray(kind).append(".Cancel").constData(), 10002));
        std::unique_ptr<TBitDocument> cancel = peer.WaitFor(push, mark);
        ASSERT_TRUE(cancel);
        EXPECT_EQ(cancel->GetInt32(u"sender_userid"), 10001);
        EXPECT_EQ(cancel->GetInt32(u"userid"), 10002);
        EXPECT_FALSE(cancel->FindNode(QStringLiteral("smuggled")));
        ASSERT_TRUE(peer.Sync());
        EXPECT_EQ(peer.Pushes(QLatin1String(kind), mark), QStringList{push});
        EXPECT_TRUE(caller.Pushes(QLatin1String(kind)).isEmpty());
    }
}

// An endpoint is tied to the users signed in from its address: one from an address where
// nobody signed in (a stranger, or a login whose source was forged to name a bystander) is
// not answered, relays nothing and is relayed nothing; and when the last user of an address
// signs out, its endpoints are relayed no more.
TEST(P2PService, OnlyEndpointsOfSignedInAddressesAreRelayed)
{
    TestServer server({QStringLiteral("--demo")});
    ASSERT_TRUE(server.Started());
    const TP2PSockAddr service = serviceAddress(server);
    auto user = std::make_unique<RawClient>(server.Port(), QStringLiteral("test01"));
    ASSERT_TRUE(user->SignedIn());
    RawUdp a, b;
    RawUdp bystander(QStringLiteral("127.0.0.9"));
    ASSERT_TRUE(a.SignIn(service));
    ASSERT_TRUE(b.SignIn(service));

    ASSERT_TRUE(bystander.Send(EncodeP2PLogin(), service));
    EXPECT_FALSE(bystander.Receive(300ms)); // no answer aimed at the bystander
    EXPECT_TRUE(server.WaitForLog(
        QStringLiteral("p2p refused a login from %1").arg(bystander.Address().Text())));
    bystander.Send(pieceTo(b.Address(), 1, "from the stranger"), service);
    a.Send(pieceTo(bystander.Address(), 1, "to the bystander"), service);
    a.Send(pieceTo(b.Address(), 2, "marker"), service);
    EXPECT_EQ(nextRelayed(b)->bytes, pieceTo(b.Address(), 2, "marker"));
    EXPECT_FALSE(bystander.Receive(0ms));

    user.reset(); // signs out
    EXPECT_TRUE(server.WaitForLog(QStringLiteral("closed: the client closed")));
    // The session's end reaches the relay once the server has handled it.
    const QByteArray late = pieceTo(b.Address(), 3, "after the sign-out");
    EXPECT_TRUE(WaitUntil([&] {
        a.Send(late, service);
        return !nextRelayed(b, 100ms).has_value();
    }));
}

TEST(P2PService, MalformedDatagramsAreDroppedWithoutEffect)
{
    TestServer server({QStringLiteral("--demo")});
    ASSERT_TRUE(server.Started());
    RawClient user(server.Port(), QStringLiteral("test01"));
    ASSERT_TRUE(user.SignedIn());
    const TP2PSockAddr service = serviceAddress(server);
    RawUdp a, b, unknown;
    ASSERT_TRUE(a.SignIn(service));
    ASSERT_TRUE(b.SignIn(service));

    const QByteArray piece = pieceTo(b.Address(), 1, QByteArray(500, 'p'));
    QByteArray wrongLength = piece;
    qToLittleEndian<quint16>(quint16(piece.size() + 1),
                             reinterpret_cast<uchar *>(wrongLength.data()));
    QByteArray huge = piece + QByteArray(1200, 'h');
    qToLittleEndian<quint16>(quint16(huge.size()), reinterpret_cast<uchar *>(huge.data()));
    QByteArray piecesDisagree = piece;
    qToLittleEndian<quint32>(400, reinterpret_cast<uchar *>(piecesDisagree.data() + 15));
    QByteArray longLogin = EncodeP2PLogin() + QByteArray(1, 0);
    qToLittleEndian<quint16>(5, reinterpret_cast<uchar *>(longLogin.data()));
    for (const QByteArray &bad : {wrongLength, huge, piecesDisagree, piece.left(3)})
        a.Send(bad, service);
    // A malformed login signs nobody in.
    unknown.Send(longLogin, service);
    a.Send(pieceTo(unknown.Address(), 1, "not signed in"), service);
    a.Send(pieceTo(b.Address(), 2, "marker"), service);
    EXPECT_EQ(nextRelayed(b)->bytes, pieceTo(b.Address(), 2, "marker"));
    EXPECT_FALSE(unknown.Receive(0ms));
    EXPECT_TRUE(server.WaitForLog(QStringLiteral("p2p dropped")));
}

TEST(P2PService, BadNetworkOptionsDropOrDuplicateWhatIsRelayed)
{
    {
        TestServer server(
            {QStringLiteral("--demo"), QStringLiteral("--p2p-loss"), QStringLiteral("100")});
        ASSERT_TRUE(server.Started());
        RawClient user(server.Port(), QStringLiteral("test01"));
        ASSERT_TRUE(user.SignedIn());
        RawUdp a, b;
        ASSERT_TRUE(a.SignIn(serviceAddress(server))); // sign-in is not shaped
        ASSERT_TRUE(b.SignIn(serviceAddress(server)));
        a.Send(pieceTo(b.Address(), 1, "lost"), serviceAddress(server));
        EXPECT_FALSE(nextRelayed(b, 300ms));
    }
    {
        TestServer server({QStringLiteral("--demo"), QStringLiteral("--p2p-duplicate=100"),
                           QStringLiteral("--p2p-delay-ms"), QStringLiteral("20")});
        ASSERT_TRUE(server.Started());
        RawClient user(server.Port(), QStringLiteral("test01"));
        ASSERT_TRUE(user.SignedIn());
        RawUdp a, b;
        ASSERT_TRUE(a.SignIn(serviceAddress(server)));
        ASSERT_TRUE(b.SignIn(serviceAddress(server)));
        const QByteArray datagram = pieceTo(b.Address(), 1, "twice");
        const auto sent = std::chrono::steady_clock::now();
        a.Send(datagram, serviceAddress(server));
        const auto first = nextRelayed(b);
        const auto second = nextRelayed(b);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->bytes, datagram);
        EXPECT_EQ(second->bytes, datagram);
        EXPECT_GE(first->at - sent, 20ms);
    }
    const QStringList badOptions[] = {
        {QStringLiteral("--p2p-loss"), QStringLiteral("101")},
        {QStringLiteral("--p2p-reorder=some")},
        {QStringLiteral("--p2p-delay-ms"), QStringLiteral("-1")},
    };
    for (const QStringList &bad : badOptions) {
        SCOPED_TRACE(bad.join(u' ').toStdString());
        QProcess process;
        process.start(QDir(QStringLiteral(TOLVA_BIN_DIR)).filePath(QStringLiteral("tolva-server")),
                      bad);
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitCode(), 2);
        EXPECT_TRUE(process.readAllStandardError().contains("usage: tolva-server"));
    }
}
