// The peer-to-peer endpoint and its reliable channels against bare UDP endpoints that play
// the server, the peer and strangers: the datagram readers, sign-in, whom the endpoint
// listens to, hole punching, pieces, acknowledgements, resends, the window, ordering,
// giving up a vanished peer and the channel numbering.
#include "core/P2PBase.h"

#include "core/Exception.h"
#include "platform/UIDispatcher.h"

#include "common/RawUdp.h"
#include "common/TestServer.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <set>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A client that records every datagram its sender rules let through.
class ProbeClient : public TP2PClient {
public:
    // The endpoint must stop before the members below are destroyed. Left to the base destructor,
    // a datagram could still arrive when FLock and FTaken are gone.
    ~ProbeClient() override { Logout(); }

    // Gives a copy made under the lock, so a test can look through it while the endpoint goes on
    // receiving. WasTaken works on such a copy too and runs its test function without holding the
    // lock.
    std::vector<RawUdp::Datagram> Taken() const
    {
        std::lock_guard guard(FLock);
        return FTaken;
    }
    bool WasTaken(const std::function<bool(const RawUdp::Datagram &)> &test) const
    {
        for (const RawUdp::Datagram &datagram : Taken()) {
            if (test(datagram))
                return true;
        }
        return false;
    }

protected:
    void ProcP2PMsgItem(const char *pMsg, int ALen, const TP2PSockAddr &AFrom) override
    {
        {
            // The datagram is recorded before it is handled, so a test that has seen the reaction
            // also finds the datagram. The inner block releases the lock before the base class
            // runs, so no handling happens while it is held.
            std::lock_guard guard(FLock);
            FTaken.push_back({QByteArray(pMsg, ALen), AFrom, std::chrono::steady_clock::now()});
        }
        TP2PClient::ProcP2PMsgItem(pMsg, ALen, AFrom);
    }

private:
    mutable std::mutex FLock;
    std::vector<RawUdp::Datagram> FTaken;
};

// A channel that keeps what it is handed.
class RecordingChannel : public TP2PNoLossChannel {
public:
    // Stops delivery while the override of RecvData and the members it fills still exist.
    ~RecordingChannel() override { Stop(); }

    std::vector<QByteArray> Messages() const
    {
        std::lock_guard guard(FLock);
        return FMessages;
    }
    std::size_t MessageCount() const { return Messages().size(); }
    bool DeliveredOnUIThread() const { return FOnUIThread.load(); }
    // Whether the channel waits for the peer, as a receiver of an unfinished file does.
    std::atomic<bool> Awaiting{false};

protected:
    bool AwaitsPeer() const override { return Awaiting.load(); }
    void RecvData(const char *ABuffer, qint64 ACount) override
    {
        TP2PNoLossChannel::RecvData(ABuffer, ACount);
        // The flag is set before the message is stored, so a test that waits for the message count
        // and then asks for the thread reads the value of that delivery.
        FOnUIThread = UIDispatcher::IsUIThread();
        std::lock_guard guard(FLock);
        FMessages.emplace_back(ABuffer, qsizetype(ACount));
    }

private:
    mutable std::mutex FLock;
    std::vector<QByteArray> FMessages;
    std::atomic<bool> FOnUIThread{false};
};

// Without the last term the bytes would repeat every 256. The term grows by one with each piece of
// 1001 bytes, and the seed shifts the whole message, so pieces put in the wrong place or taken
// from another message spoil the comparison. With seed 1, byte 0 is 7 and byte 1001 is 63.
QByteArray pattern(int size, int seed = 1)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + seed * 7 + i / 1001) & 0xFF);
    return bytes;
}

// The pieces a sender makes of a message.
std::vector<QByteArray> piecesOf(const QByteArray &message, quint32 dataID, quint8 destChannel,
                                 const TP2PSockAddr &dest = {})
{
    std::vector<QByteArray> pieces;
    TP2PMsg_Data piece;
    piece.Dest = dest;
    piece.DestChannelID = destChannel;
    piece.DataID = dataID;
    piece.DataLen = quint32(message.size());
    // The number is raised before use, so pieces count from 1. A message of 2500 bytes gives
    // offsets 0, 1001 and 2002 with lengths 1001, 1001 and 498. An empty message gives no pieces.
    for (qsizetype offset = 0; offset < message.size(); offset += P2P_PIECE_SIZE) {
        ++piece.PieceID;
        piece.PieceLen = quint16(std::min<qsizetype>(P2P_PIECE_SIZE, message.size() - offset));
        pieces.push_back(EncodeP2PData(piece, message.constData() + offset));
    }
    return pieces;
}

TP2PMsg_Data decodePiece(const RawUdp::Datagram &datagram)
{
    TP2PMsg_Data piece;
    EXPECT_TRUE(DecodeP2PData(datagram.bytes.constData(), datagram.bytes.size(), piece));
    return piece;
}

bool isPiece(const RawUdp::Datagram &d, quint32 dataID, quint16 pieceID)
{
    TP2PMsg_Data piece;
    return DecodeP2PData(d.bytes.constData(), d.bytes.size(), piece) && piece.DataID == dataID
           && piece.PieceID == pieceID;
}

bool isAckOf(const RawUdp::Datagram &d, quint32 dataID, quint16 pieceID)
{
    TP2PMsg_DataAck ack;
    return DecodeP2PDataAck(d.bytes.constData(), d.bytes.size(), ack) && ack.DataID == dataID
           && ack.PieceID == pieceID;
}

// Writes only the length field, the first two bytes in little-endian order; the size of the
// datagram stays as it is. The argument is a copy, so the caller's datagram is unchanged and can
// be used for other cases.
QByteArray withLength(QByteArray datagram, quint16 length)
{
    qToLittleEndian<quint16>(length, reinterpret_cast<uchar *>(datagram.data()));
    return datagram;
}

// Signs the client in against a bare endpoint playing the service, which answers with the
// address it saw and the result given.
bool loginAgainst(TP2PClient &client, RawUdp &server, quint8 result = 1, int waitTime = 10000)
{
    client.SetServerHost(QStringLiteral("127.0.0.1"));
    // Login blocks until it is answered or its time is up, so it runs on another thread while this
    // one plays the server.
    client.SetServerPort(server.Address().Port);
    std::future<bool> login =
        std::async(std::launch::async, [&] { return client.Login(waitTime); });
    // Logins left over from an earlier endpoint of the same client are not this one's.
    const auto first = server.ReceiveMatching([&](const RawUdp::Datagram &d) {
        return d.MsgID() == P2P_MSG_LOGIN && d.from.Port == client.LocalPort();
    });
    // Leaving here destroys the future, which waits for the thread, so the function returns only
    // after Login itself has ended.
    if (!first)
        return false;
    // The answer goes to the address the request came from and also carries it inside. That is how
    // the client learns its address as seen from outside.
    server.Send(EncodeP2PLoginAck(first->from, result), first->from);
    return login.get();
}

// The port is known only while the client has its socket, so this must be called after sign-in has
// begun.
TP2PSockAddr clientAddress(const TP2PClient &client)
{
    return LoopbackAddress(quint16(client.LocalPort()));
}

} // namespace

// ---- the datagram readers ----------------------------------------------------------------

TEST(P2PDatagram, ReadersCheckEveryLengthAgainstTheDatagram)
{
    const TP2PSockAddr peer = LoopbackAddress(5000);
    // The cases below damage these pieces by offset. A piece holds its length at 0, message type
    // at 2, destination address at 4, channel at 10, message number at 11, message length at 15,
    // piece number at 19, piece length at 21 and its data from 23. 2500 bytes make pieces of 1001,
    // 1001 and 498.
    const std::vector<QByteArray> pieces = piecesOf(pattern(2500), 1, 3, peer);
    // The length field agrees with the datagram here, so the only thing wrong is that 1600 exceeds
    // the limit of 1500.
    QByteArray oversized = pattern(1600);
    qToLittleEndian<quint16>(1600, reinterpret_cast<uchar *>(oversized.data()));
    QByteArray loginAck = EncodeP2PLoginAck(peer, 1);
    // One byte is added and both length fields are raised to match, so the piece agrees with
    // itself. It fails only against the message: 2002 + 499 = 2501 is more than 2500.
    QByteArray lastPieceLonger = pieces[2] + QByteArray(1, 'x');
    lastPieceLonger = withLength(lastPieceLonger, quint16(lastPieceLonger.size()));
    qToLittleEndian<quint16>(499, reinterpret_cast<uchar *>(lastPieceLonger.data() + 21));
    // A message of 2500 bytes has three pieces, so number 4 lies beyond it. Number 0 is refused as
    // well, since pieces count from 1.
    QByteArray pieceBeyondCount = pieces[0];
    qToLittleEndian<quint16>(4, reinterpret_cast<uchar *>(pieceBeyondCount.data() + 19));
    QByteArray pieceZero = pieces[0];
    qToLittleEndian<quint16>(0, reinterpret_cast<uchar *>(pieceZero.data() + 19));
    // The last piece, 498 bytes long, is given number 1. Only the last piece may be shorter than
    // 1001, because a receiver finds the place of a piece from its number.
    QByteArray shortFirstPiece = pieces[2];
    qToLittleEndian<quint16>(1, reinterpret_cast<uchar *>(shortFirstPiece.data() + 19));
    // The datagram has 1024 bytes, so after the 23 in front there are 1001 bytes of data and not
    // the 1000 claimed.
    QByteArray pieceLenDisagrees = pieces[0];
    qToLittleEndian<quint16>(1000, reinterpret_cast<uchar *>(pieceLenDisagrees.data() + 21));
    // One byte over the greatest message length. Piece numbers have 16 bits, so a longer message
    // could not be numbered to its end.
    QByteArray dataLenTooLong = pieces[0];
    qToLittleEndian<quint32>(P2P_MAX_DATA_LEN + 1,
                             reinterpret_cast<uchar *>(dataLenTooLong.data() + 15));
    // Ten bytes whose length field is right, with a session type but no room for what such a
    // datagram has to carry.
    QByteArray addressless = withLength(QByteArray(10, '\0'), 10);
    qToLittleEndian<quint16>(1005, reinterpret_cast<uchar *>(addressless.data() + 2));
    QByteArray dataIDZero = pieces[0];
    qToLittleEndian<quint32>(0, reinterpret_cast<uchar *>(dataIDZero.data() + 11));

    const struct {
        const char *name;
        QByteArray bytes;
        bool sound;
    } cases[] = {
        {"login", EncodeP2PLogin(), true},
        {"login ack", loginAck, true},
        {"login ack cut short", withLength(loginAck.left(10), 10), false},
        {"punch", EncodeP2PPunch(P2P_MSG_PUNCH, peer, peer), true},
        {"punch of 15 bytes", withLength(EncodeP2PPunch(4, peer, peer).left(15), 15), false},
        {"first piece", pieces[0], true},
        {"last piece", pieces[2], true},
        {"acknowledgement", EncodeP2PDataAck(peer, 3, 1, 1), true},
        {"acknowledgement of 19 bytes", withLength(EncodeP2PDataAck(peer, 3, 1, 1).left(19), 19),
         false},
        {"MsgLen above the datagram", withLength(pieces[0], 1025), false},
        {"MsgLen below the datagram", withLength(EncodeP2PPunch(4, peer, peer), 15), false},
        {"datagram of 3 bytes", QByteArray("\x03\x00\x01", 3), false},
        {"over 1500 bytes", oversized, false},
        {"last piece longer than the message", lastPieceLonger, false},
        {"piece number beyond the message", pieceBeyondCount, false},
        {"piece number 0", pieceZero, false},
        {"short piece that is not the last", shortFirstPiece, false},
        {"PieceLen disagrees with MsgLen", pieceLenDisagrees, false},
        {"message longer than 65535 pieces", dataLenTooLong, false},
        {"message number 0", dataIDZero, false},
        {"session datagram without its address", addressless, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsSoundP2PDatagram(c.bytes.constData(), c.bytes.size()), c.sound);
    }

    // What a writer makes, the reader gives back.
    TP2PMsg_Data piece;
    ASSERT_TRUE(DecodeP2PData(pieces[2].constData(), pieces[2].size(), piece));
    // The data length plus the 23 bytes in front of it: 498 + 23 = 521.
    EXPECT_EQ(piece.Header.MsgLen, 521);
    EXPECT_EQ(piece.Dest, peer);
    EXPECT_EQ(piece.DestChannelID, 3);
    EXPECT_EQ(piece.DataLen, 2500u);
    EXPECT_EQ(piece.PieceID, 3);
    EXPECT_EQ(QByteArray(piece.Buffer, piece.PieceLen), pattern(2500).mid(2002));
    // Addresses stand in network byte order, as in a socket address.
    EXPECT_EQ(pieces[0].mid(4, 6), QByteArray("\x7f\x00\x00\x01\x13\x88", 6));
    // For a piece the relay destination is the address at the front. For a punch it is the second
    // of the two addresses, the receiver and not the sender.
    EXPECT_EQ(P2PRelayDestination(pieces[0].constData(), pieces[0].size()), peer);
    const QByteArray punch = EncodeP2PPunch(P2P_MSG_PUNCH_ACK2, LoopbackAddress(1), peer);
    EXPECT_EQ(P2PRelayDestination(punch.constData(), punch.size()), peer);
}

// ---- sign-in -----------------------------------------------------------------------------

TEST(P2PClient, LoginWaitsForTheServerAndALateAnswerStillCounts)
{
    DebugLines lines;
    RawUdp server;
    ProbeClient client;
    client.SetServerHost(QStringLiteral("127.0.0.1"));
    client.SetServerPort(server.Address().Port);
    // Nobody answers, so the wait ends after 200 ms without success. The endpoint stays open,
    // which is why an answer further down can still complete the sign-in.
    EXPECT_FALSE(client.Login(200));
    EXPECT_FALSE(client.Logined());
    int logins = 0;
    std::optional<RawUdp::Datagram> login;
    // Requests are repeated, so five can be collected from one call of Login. The loop also ends
    // when nothing more arrives, and then login is empty, which is what the assertion after it
    // catches.
    while (logins < 5 && (login = server.Receive()))
        logins += login->MsgID() == P2P_MSG_LOGIN && login->bytes.size() == 4;
    EXPECT_EQ(logins, 5);
    ASSERT_TRUE(login);

    // An answer from anyone but the server means nothing.
    RawUdp stranger;
    stranger.Send(EncodeP2PLoginAck(LoopbackAddress(1, QStringLiteral("9.9.9.9")), 1),
                  clientAddress(client));
    server.Send(EncodeP2PLoginAck(login->from, 1), login->from);
    ASSERT_TRUE(WaitUntil([&] { return client.Logined(); }));
    EXPECT_EQ(client.LocalNetIP(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(client.LocalNetPort(), client.LocalPort());
    EXPECT_EQ(client.LoginResult(), 1);
    EXPECT_EQ(client.Taken().size(), 1u);
    EXPECT_TRUE(lines.Contains(
        QStringLiteral("建立本地UDP监听(本地地址=0.0.0.0, 本地端口=%1)").arg(client.LocalPort())));
    EXPECT_TRUE(lines.Contains(QStringLiteral("与服务器建立连接(外网地址=127.0.0.1, 外网端口=%1)")
                                   .arg(client.LocalPort())));

    // Signed in already: nothing is sent, so the next thing the server sees is this.
    EXPECT_TRUE(client.Login(5000));
    const QByteArray marker = EncodeP2PDataAck(LoopbackAddress(9), 1, 2, 3);
    // SendMsg gets a pointer and no size, so the length field in the first two bytes has to be
    // right: it is what tells how much to send.
    client.SendMsg(marker.constData());
    EXPECT_EQ(server.Receive()->bytes, marker);
}

TEST(P2PClient, RefusedLoginEndsTheWaitAtOnce)
{
    RawUdp server;
    TP2PClient client;
    const auto started = std::chrono::steady_clock::now();
    // The wait allowed is 60 s and the bound checked next is 30 s. A client that sat out its wait
    // in spite of the refusal would fail, while a slow machine still passes.
    EXPECT_FALSE(loginAgainst(client, server, 0, 60000));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    EXPECT_EQ(client.LoginResult(), 0);
    EXPECT_FALSE(client.Logined());
}

TEST(P2PClient, LogoutForgetsTheServerAndThePeer)
{
    RawUdp server;
    TP2PClient client;
    ASSERT_TRUE(loginAgainst(client, server));
    client.SetRemoteIP(QStringLiteral("127.0.0.1"));
    client.SetRemotePort(4000);
    client.ManualSetP2PConnected(true);
    client.Logout();
    EXPECT_FALSE(client.Logined());
    EXPECT_FALSE(client.P2PConnected());
    EXPECT_EQ(client.SocketHandle(), -1);
    EXPECT_EQ(client.LocalPort(), 0);
    // The server's host and port are cleared too. They have to be set again before the next Login,
    // as loginAgainst does.
    EXPECT_TRUE(client.ServerHost().isEmpty());
    EXPECT_EQ(client.ServerPort(), 0);
    EXPECT_TRUE(client.RemoteSockAddr().IsNull());
    EXPECT_FALSE(client.SocketError());
    // It signs in again from a new endpoint.
    EXPECT_TRUE(loginAgainst(client, server));
}

TEST(P2PClient, DatagramsWhoseLengthDisagreesAreDropped)
{
    RawUdp server;
    ProbeClient client;
    ASSERT_TRUE(loginAgainst(client, server));
    const TP2PSockAddr to = clientAddress(client);
    QByteArray twenty = EncodeP2PPunch(P2P_MSG_PUNCH, server.Address(), to) + QByteArray(4, 0);
    server.Send(twenty, to); // 20 bytes, MsgLen 16
    // Here the datagram is longer than its length field says, 2000 bytes against 1400, and also
    // longer than a datagram may be.
    QByteArray huge = pattern(2000);
    qToLittleEndian<quint16>(1400, reinterpret_cast<uchar *>(huge.data()));
    server.Send(huge, to);
    // A sound datagram sent last from the same socket. Once it has been recorded, the two before
    // it have already been judged, so the test need not wait a fixed time to be sure that they
    // were dropped.
    const QByteArray marker = EncodeP2PDataAck(to, 99, 1, 1);
    server.Send(marker, to);
    ASSERT_TRUE(WaitUntil([&] { return client.Taken().size() >= 2; }));
    EXPECT_EQ(client.Taken().back().bytes, marker);
    EXPECT_EQ(client.Taken().size(), 2u); // the login answer and the marker
}

TEST(P2PClient, RemoteIPTakesOnlyDottedAddresses)
{
    TP2PClient client;
    client.SetRemoteIP(QStringLiteral("10.0.0.2"));
    client.SetRemotePort(5000);
    // An address of three parts, a host name, a part above 255 and an empty text. Each leaves the
    // earlier address and the port as they were; names are not looked up.
    for (const char *text : {"10.0.0", "localhost", "10.0.0.256", ""}) {
        client.SetRemoteIP(QString::fromLatin1(text));
        EXPECT_EQ(client.RemoteIP(), QStringLiteral("10.0.0.2")) << text;
    }
    EXPECT_EQ(client.RemotePort(), 5000);
    EXPECT_EQ(client.RemoteSockAddr(), LoopbackAddress(5000, QStringLiteral("10.0.0.2")));
}

TEST(P2PClient, QueuedDatagramsGoToTheServerUntilThePeerIsReached)
{
    RawUdp server;
    RawUdp peer;
    TP2PClient client;
    ASSERT_TRUE(loginAgainst(client, server));
    client.SetRemoteIP(QStringLiteral("127.0.0.1"));
    client.SetRemotePort(peer.Address().Port);
    const QByteArray first = EncodeP2PDataAck(peer.Address(), 1, 1, 1);
    client.SendMsg(first.constData());
    EXPECT_TRUE(server.ReceiveMatching([&](const auto &d) { return d.bytes == first; }));
    // Sets both halves of the connection without any punching. From here the same call of SendMsg
    // goes to the remote address instead of the server.
    client.ManualSetP2PConnected(true);
    EXPECT_TRUE(client.PositiveConnected() && client.NegativeConnected());
    const QByteArray second = EncodeP2PDataAck(peer.Address(), 1, 1, 2);
    client.SendMsg(second.constData());
    const auto received = peer.Receive();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->bytes, second);
    EXPECT_EQ(received->from, clientAddress(client));
}

// ---- hole punching -----------------------------------------------------------------------

TEST(P2PClient, PunchIsAnsweredWithThePairsExchangedToItsSender)
{
    RawUdp server;
    // Each party has its own loopback address, so it is told from the others by its IP and not
    // just by its port.
    RawUdp peer(QStringLiteral("127.0.0.2"));
    TP2PClient client;
    ASSERT_TRUE(loginAgainst(client, server));
    const TP2PSockAddr publicAddress = clientAddress(client);
    // Relayed by the server, the sender cannot be seen: a punch naming anyone but the peer
    // this endpoint expects is not answered.
    RawUdp stranger(QStringLiteral("127.0.0.4"));
    client.SetRemoteIP(peer.Address().IPText());
    client.SetRemotePort(peer.Address().Port);
    server.Send(EncodeP2PPunch(P2P_MSG_PUNCH, stranger.Address(), publicAddress), publicAddress);
    // From the expected peer: answered straight to the sender pair it names.
    server.Send(EncodeP2PPunch(P2P_MSG_PUNCH, peer.Address(), publicAddress), publicAddress);
    // Both punches went out from one socket, the stranger's first. The pause gives an answer to
    // the stranger time to show up before the peer's answer is looked at.
    EXPECT_FALSE(stranger.Receive(std::chrono::milliseconds(200)));
    const auto answer = peer.Receive();
    ASSERT_TRUE(answer);
    // The two addresses change places: what the punch named as its receiver is now the sender, and
    // the answer goes to the one who punched.
    EXPECT_EQ(answer->bytes, EncodeP2PPunch(P2P_MSG_PUNCH_ACK, publicAddress, peer.Address()));
    // Sent by the peer itself, to the address of this endpoint in a local network.
    const TP2PSockAddr lanAddress =
        LoopbackAddress(quint16(client.LocalPort()), QStringLiteral("127.0.0.5"));
    peer.Send(EncodeP2PPunch(P2P_MSG_PUNCH, peer.Address(), lanAddress), publicAddress);
    EXPECT_EQ(peer.Receive()->bytes,
              EncodeP2PPunch(P2P_MSG_PUNCH_ACK, lanAddress, peer.Address()));
}

TEST(P2PClient, PunchesAreAnsweredOnlyForTheirOwnSenderAndForThisEndpoint)
{
    RawUdp server;
    RawUdp stranger;
    RawUdp victim(QStringLiteral("127.0.0.3"));
    ProbeClient client;
    ASSERT_TRUE(loginAgainst(client, server));
    const TP2PSockAddr us = clientAddress(client);
    // The peer this endpoint expects; the stranger below only names it.
    client.SetRemoteIP(victim.Address().IPText());
    client.SetRemotePort(victim.Address().Port);
    // A stranger names a third party as the sender: no answer may go there.
    stranger.Send(EncodeP2PPunch(P2P_MSG_PUNCH, victim.Address(), us), us);
    // Relayed, but meant for another endpoint.
    server.Send(EncodeP2PPunch(P2P_MSG_PUNCH, victim.Address(), LoopbackAddress(1)), us);
    // Answers to punches this endpoint never sent.
    for (quint16 id : {P2P_MSG_PUNCH_ACK, P2P_MSG_PUNCH_ACK2, P2P_MSG_PUNCH_ACK3})
        server.Send(EncodeP2PPunch(id, victim.Address(), us), us);
    // Then a sound one, whose answer the victim sees first if nothing else reached it.
    const TP2PSockAddr lanAddress = LoopbackAddress(us.Port, QStringLiteral("127.0.0.5"));
    server.Send(EncodeP2PPunch(P2P_MSG_PUNCH, victim.Address(), lanAddress), us);
    const auto first = victim.Receive();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bytes, EncodeP2PPunch(P2P_MSG_PUNCH_ACK, lanAddress, victim.Address()));
    EXPECT_FALSE(client.NegativeConnected());
    EXPECT_FALSE(client.PositiveConnected());
    // What is refused does not get as far as ProcP2PMsgItem, so it leaves no record here.
    EXPECT_EQ(client.Taken().size(), 2u); // the login answer and the sound punch
}

// A punch (4) is answered with 5, that with 6 and that with 7. Getting the 5 sets the negative
// half and getting the 7 sets the positive one; the endpoint counts as connected only with both.
// The order in which the two arrive must not matter, and one must not stand in for the other.
TEST(P2PClient, SevenBeforeFiveSetsOnlyThePositiveHalf)
{
    DebugLines lines;
    RawUdp server;
    RawUdp peer;
    TP2PClient client;
    ASSERT_TRUE(loginAgainst(client, server));
    client.SetRemoteIP(QStringLiteral("127.0.0.1"));
    client.SetRemotePort(peer.Address().Port);
    const TP2PSockAddr us = clientAddress(client);
    auto isPunch = [](const RawUdp::Datagram &d) { return d.MsgID() == P2P_MSG_PUNCH; };

    // A first round: the peer answers the punch, the client answers with a 6, which the
    // peer leaves unanswered, so the round fails.
    auto round = std::async(std::launch::async,
                            [&] { client.P2PConnect(QStringLiteral("127.0.0.1"), us.Port, 300); });
    // The 5 is held back until the client has punched, because an answer to a punch that was not
    // sent is ignored.
    ASSERT_TRUE(peer.ReceiveMatching(isPunch));
    peer.Send(EncodeP2PPunch(P2P_MSG_PUNCH_ACK, peer.Address(), us), us);
    const auto six = peer.ReceiveMatching(
        [](const RawUdp::Datagram &d) { return d.MsgID() == P2P_MSG_PUNCH_ACK2; });
    ASSERT_TRUE(six);
    EXPECT_EQ(six->bytes, EncodeP2PPunch(P2P_MSG_PUNCH_ACK2, us, peer.Address()));
    round.get();
    EXPECT_FALSE(client.P2PConnected());
    EXPECT_EQ(lines.Count(QStringLiteral("返向连接成功")), 1);

    // The next round starts with cleared flags; the late 7 of the first round comes first.
    // (The punches of the first round are all in the peer's queue by now.)
    while (peer.Receive(0ms)) {
    }
    round = std::async(std::launch::async,
                       [&] { client.P2PConnect(QStringLiteral("127.0.0.1"), us.Port, 10000); });
    // The new punch shows that the second round has begun and the flags are cleared. A 7 sent
    // sooner could be wiped out by the clearing.
    ASSERT_TRUE(peer.ReceiveMatching(isPunch));
    peer.Send(EncodeP2PPunch(P2P_MSG_PUNCH_ACK3, peer.Address(), us), us);
    ASSERT_TRUE(WaitUntil([&] { return client.PositiveConnected(); }));
    EXPECT_TRUE(lines.Contains(QStringLiteral("正向连接失败")));
    EXPECT_FALSE(client.NegativeConnected());
    EXPECT_FALSE(client.P2PConnected());
    // The 5 brings the missing half, and the round can end with success before its 10 s are over.
    peer.Send(EncodeP2PPunch(P2P_MSG_PUNCH_ACK, peer.Address(), us), us);
    round.get();
    EXPECT_TRUE(client.P2PConnected());
}

// ---- the reliable channel ----------------------------------------------------------------

class P2PChannel : public ::testing::Test {
protected:
    // Setting the connection by hand skips the punching, so pieces go straight to the peer from
    // the first one on. The channel number 7 is the peer's side: outgoing pieces must carry it,
    // while incoming ones carry the channel's own number. A failed assertion here keeps the test
    // body from running.
    void SetUp() override
    {
        ASSERT_TRUE(loginAgainst(client, server));
        client.SetRemoteIP(QStringLiteral("127.0.0.1"));
        client.SetRemotePort(peer.Address().Port);
        client.ManualSetP2PConnected(true);
        channel.SetClient(&client);
        channel.SetRemoteChannelID(7);
        channel.Start();
    }

    // Sends the pieces from the peer, in the order given (piece numbers from 1).
    void SendPieces(const std::vector<QByteArray> &pieces, const std::vector<int> &order)
    {
        for (int number : order)
            peer.Send(pieces[std::size_t(number - 1)], clientAddress(client));
    }
    std::vector<QByteArray> PiecesFor(const QByteArray &message, quint32 dataID)
    {
        return piecesOf(message, dataID, quint8(channel.ChannelID()), clientAddress(client));
    }
    // Skips anything else in the peer's queue, such as acknowledgements of other pieces, and gives
    // nothing when the right one does not come.
    std::optional<RawUdp::Datagram> NextAck(quint32 dataID, quint16 pieceID)
    {
        return peer.ReceiveMatching([=](const auto &d) { return isAckOf(d, dataID, pieceID); });
    }

    // Members are destroyed from the last to the first: the channel goes before the client it
    // uses, and the client before the sockets it talks to.
    RawUdp server;
    RawUdp peer;
    ProbeClient client;
    RecordingChannel channel;
};

TEST_F(P2PChannel, MessagesAreCutIntoPiecesOfAtMost1001Bytes)
{
    // The middle case fills one piece exactly and must not be followed by an empty one; the last
    // leaves a single byte over for a second piece.
    const struct {
        int size;
        std::vector<int> lengths;
    } cases[] = {{2500, {1001, 1001, 498}}, {1001, {1001}}, {1002, {1001, 1}}};
    // A channel numbers its messages from 1, so the counter here follows the numbers the peer
    // should see.
    quint32 dataID = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        const QByteArray message = pattern(c.size, c.size);
        ASSERT_TRUE(channel.SendData(message.constData(), message.size()));
        ++dataID;
        QByteArray joined;
        for (std::size_t i = 0; i < c.lengths.size(); ++i) {
            const quint16 number = quint16(i + 1);
            // Waiting for one particular piece passes over repeats of those before it, which may
            // arrive while an acknowledgement is still on its way.
            const auto datagram =
                peer.ReceiveMatching([&](const auto &d) { return isPiece(d, dataID, number); });
            ASSERT_TRUE(datagram);
            const TP2PMsg_Data piece = decodePiece(*datagram);
            // 23 bytes stand in front of the data, so a full piece is a datagram of 1024 bytes.
            EXPECT_EQ(piece.Header.MsgLen, c.lengths[i] + 23);
            EXPECT_EQ(piece.PieceLen, c.lengths[i]);
            EXPECT_EQ(piece.DataLen, quint32(c.size));
            EXPECT_EQ(piece.DestChannelID, 7);
            EXPECT_EQ(piece.Dest, peer.Address());
            joined += QByteArray(piece.Buffer, piece.PieceLen);
            // The acknowledgement names the sending channel, the message and the piece, since that
            // is how the sender finds what it may stop repeating.
            peer.Send(EncodeP2PDataAck(clientAddress(client), channel.ChannelID(), dataID, number),
                      clientAddress(client));
        }
        EXPECT_EQ(joined, message);
    }
    ASSERT_TRUE(WaitUntil([&] { return channel.SendingCount() == 0; }));
}

TEST_F(P2PChannel, PiecesAreAcknowledgedEachTimeAndDeliveredOnceInOrder)
{
    const QByteArray first = pattern(2500, 1);
    const std::vector<QByteArray> pieces = PiecesFor(first, 1);
    // The last piece comes first and the second comes twice. The repeat must be acknowledged
    // again: its sender may have lost the first acknowledgement and would otherwise go on sending.
    SendPieces(pieces, {3, 1, 2, 2});
    for (quint16 number : {3, 1, 2, 2}) {
        const auto ack = NextAck(1, number);
        ASSERT_TRUE(ack) << number;
        TP2PMsg_DataAck decoded;
        ASSERT_TRUE(DecodeP2PDataAck(ack->bytes.constData(), ack->bytes.size(), decoded));
        EXPECT_EQ(decoded.ChannelID, 7u); // the id of the channel that sent the piece
        EXPECT_EQ(decoded.Dest, peer.Address());
    }
    const QByteArray second = pattern(10, 2);
    // Message 2 must come out after message 1, and message 1 only once in spite of the repeated
    // piece.
    SendPieces(PiecesFor(second, 2), {1});
    ASSERT_TRUE(WaitUntil([&] { return channel.MessageCount() >= 2; }));
    EXPECT_EQ(channel.Messages(), (std::vector<QByteArray>{first, second}));
    // A piece of a delivered message is acknowledged again and not delivered again.
    SendPieces(pieces, {1});
    EXPECT_TRUE(NextAck(1, 1));
    EXPECT_EQ(channel.MessageCount(), 2u);
}

TEST_F(P2PChannel, ALaterMessageWaitsForTheEarlierOneAndThenFollowsAtOnce)
{
    const QByteArray first = pattern(1500, 3);
    const QByteArray second = pattern(700, 4);
    SendPieces(PiecesFor(second, 2), {1});
    SendPieces(PiecesFor(first, 1), {2});
    // This acknowledgement is for the datagram sent last, so message 2 has been taken in by now.
    // It is complete, and it is still held back because message 1 lacks its first piece.
    ASSERT_TRUE(NextAck(1, 2));
    EXPECT_EQ(channel.MessageCount(), 0u);
    // The last missing piece: both come out, though no piece follows it.
    SendPieces(PiecesFor(first, 1), {1});
    ASSERT_TRUE(WaitUntil([&] { return channel.MessageCount() == 2; }));
    EXPECT_EQ(channel.Messages(), (std::vector<QByteArray>{first, second}));
}

TEST_F(P2PChannel, StrangersAndMalformedPiecesLeaveNoTrace)
{
    RawUdp stranger;
    const TP2PSockAddr us = clientAddress(client);
    // The piece is sound in itself and carries message number 1, the same as the message sent
    // next. If it were accepted, its length of 100 would clash with the 2002 of the real one.
    stranger.Send(PiecesFor(pattern(100, 9), 1)[0], us);

    const QByteArray message = pattern(2002, 5);
    const std::vector<QByteArray> pieces = PiecesFor(message, 1);
    // Read alone this piece is sound: the second of three in a message of 3000 bytes is a full
    // one. Only the channel can refuse it, because the first piece has already fixed the length of
    // message 1 at 2002.
    QByteArray longerMessage = pieces[1];
    qToLittleEndian<quint32>(3000, reinterpret_cast<uchar *>(longerMessage.data() + 15));
    QByteArray wrongPieceLen = pieces[1];
    qToLittleEndian<quint16>(1000, reinterpret_cast<uchar *>(wrongPieceLen.data() + 21));
    // The length field is set to the real 1624 bytes, so the limit on the size of a datagram is
    // what stops it.
    QByteArray oversized = pieces[1] + pattern(600);
    qToLittleEndian<quint16>(quint16(oversized.size()),
                             reinterpret_cast<uchar *>(oversized.data()));
    SendPieces(pieces, {1});
    ASSERT_TRUE(NextAck(1, 1));
    // Each of these is refused without an acknowledgement: the first ack that follows is
    // the one of the sound piece sent last.
    for (const QByteArray &bad :
         {longerMessage, wrongPieceLen, oversized, withLength(pieces[1], 1023)})
        peer.Send(bad, us);
    SendPieces(pieces, {2});
    const auto ack =
        peer.ReceiveMatching([](const auto &d) { return d.MsgID() == P2P_MSG_DATA_ACK; });
    ASSERT_TRUE(ack);
    EXPECT_TRUE(isAckOf(*ack, 1, 2));
    ASSERT_TRUE(WaitUntil([&] { return channel.MessageCount() == 1; }));
    EXPECT_EQ(channel.Messages().front(), message);
    // The stranger's piece came first on the same queue and got nothing back.
    EXPECT_FALSE(stranger.Receive(0ms));
    EXPECT_FALSE(client.WasTaken([&](const auto &d) { return d.from == stranger.Address(); }));
}

TEST_F(P2PChannel, UnacknowledgedPieceIsResentEvery50Milliseconds)
{
    const QByteArray message = pattern(100);
    ASSERT_TRUE(channel.SendData(message.constData(), message.size()));
    // Nothing is acknowledged until four copies have come, so the three gaps between them are all
    // resends.
    std::vector<std::chrono::steady_clock::time_point> sends;
    while (sends.size() < 4) {
        const auto datagram = peer.ReceiveMatching([](const auto &d) { return isPiece(d, 1, 1); });
        ASSERT_TRUE(datagram);
        sends.push_back(datagram->at);
    }
    // Three resends at 50 ms apart take 150 ms; what the reader sees may shift by a few.
    EXPECT_GE(sends.back() - sends.front(), 100ms);
    peer.Send(EncodeP2PDataAck(clientAddress(client), channel.ChannelID(), 1, 1),
              clientAddress(client));
    EXPECT_TRUE(WaitUntil([&] { return channel.SendingCount() == 0; }));
}

TEST_F(P2PChannel, AtMost32PiecesAreInFlight)
{
    // Forty full pieces, more than the window holds, so eight have to wait.
    const QByteArray message = pattern(40 * P2P_PIECE_SIZE);
    ASSERT_TRUE(channel.SendData(message.constData(), message.size()));
    std::set<int> seen;
    for (;;) {
        const auto datagram =
            peer.ReceiveMatching([](const auto &d) { return d.MsgID() == P2P_MSG_DATA; });
        ASSERT_TRUE(datagram);
        const int number = decodePiece(*datagram).PieceID;
        if (!seen.insert(number).second)
            break; // the first resend: the window has been sent in full
    }
    // 32 different numbers of which the greatest is 32 can only be 1 to 32: the window fills from
    // the front without gaps.
    EXPECT_EQ(seen.size(), 32u);
    EXPECT_EQ(*seen.rbegin(), 32);
    // An acknowledgement anywhere in the window lets the next piece in.
    peer.Send(EncodeP2PDataAck(clientAddress(client), channel.ChannelID(), 1, 5),
              clientAddress(client));
    const auto next = peer.ReceiveMatching(
        [](const auto &d) { return d.MsgID() == P2P_MSG_DATA && decodePiece(d).PieceID > 32; });
    ASSERT_TRUE(next);
    // Piece 1 is still open, and 33 goes out all the same. The limit is on how many pieces are
    // unacknowledged, not on how far the numbers may run ahead of the oldest.
    EXPECT_EQ(decodePiece(*next).PieceID, 33);
    // Pieces count until they are acknowledged, whether they have been sent or not: 40 - 1 = 39.
    EXPECT_EQ(channel.SendingCount(), 39);
}

TEST_F(P2PChannel, SendDataRefusesWhatItCannotSendAndStopNumbersAfresh)
{
    const QByteArray some = pattern(10);
    EXPECT_FALSE(channel.SendData(some.constData(), 0));
    // One byte more than may be sent. It is refused at once, with nothing queued, so the next
    // message still gets number 1.
    const std::vector<char> tooLong(P2P_MAX_DATA_LEN + 1);
    EXPECT_FALSE(channel.SendData(tooLong.data(), qint64(tooLong.size())));
    ASSERT_TRUE(channel.SendData(some.constData(), some.size()));
    EXPECT_TRUE(peer.ReceiveMatching([](const auto &d) { return isPiece(d, 1, 1); }));
    channel.Stop();
    EXPECT_EQ(channel.SendingCount(), 0);
    EXPECT_FALSE(channel.SendData(some.constData(), some.size()));
    // SetActive(true) starts the stopped channel again. Its numbering begins anew, so the message
    // sent next is once more number 1.
    channel.SetActive(true);
    ASSERT_TRUE(channel.SendData(some.constData(), some.size()));
    const auto piece = peer.ReceiveMatching([](const auto &d) { return isPiece(d, 1, 1); });
    ASSERT_TRUE(piece);
    EXPECT_EQ(QByteArray(decodePiece(*piece).Buffer, 10), some);
    // A full-size message still goes.
    const std::vector<char> largest(P2P_MAX_DATA_LEN);
    EXPECT_TRUE(channel.SendData(largest.data(), qint64(largest.size())));
}

TEST_F(P2PChannel, APeerThatNeverAnswersIsGivenUp)
{
    DebugLines lines;
    // The report may come from a thread of the channel, hence an atomic counter.
    std::atomic<int> lost{0};
    channel.SetPeerTimeout(300ms);
    channel.SetOnPeerLost([&](TP2PNoLossChannel *sender) {
        EXPECT_EQ(sender, &channel);
        ++lost;
    });
    const QByteArray message = pattern(5000);
    ASSERT_TRUE(channel.SendData(message.constData(), message.size()));
    ASSERT_TRUE(WaitUntil([&] { return lost.load() == 1; }));
    EXPECT_TRUE(channel.PeerLost());
    // Giving up empties the queue and refuses new data until the channel is started again, so a
    // sender does not pile up pieces for a peer that is gone.
    EXPECT_EQ(channel.SendingCount(), 0);
    EXPECT_FALSE(channel.SendData(message.constData(), message.size()));
    EXPECT_TRUE(lines.Contains(QStringLiteral("sending stopped")));
    // A fresh start talks again.
    EXPECT_EQ(lost.load(), 1);
    // The loss lasts until the channel is stopped and started. Start must clear it, or the channel
    // would refuse to send for good.
    channel.Stop();
    channel.Start();
    EXPECT_FALSE(channel.PeerLost());
    EXPECT_TRUE(channel.SendData(message.constData(), message.size()));
}

// A channel that waits for its peer keeps it while pieces come, even over many time-outs, and
// gives it up once, reporting it, when nothing has come for the time-out.
TEST_F(P2PChannel, ASilentPeerIsGivenUpWhileTheChannelAwaitsIt)
{
    DebugLines lines;
    std::atomic<int> lost{0};
    channel.SetPeerTimeout(1s);
    channel.SetOnPeerLost([&](TP2PNoLossChannel *) { ++lost; });
    channel.Awaiting = true;
    const auto started = std::chrono::steady_clock::now();
    quint32 dataID = 0;
    // 2.5 s is two and a half times the time-out. Each piece that comes starts the count again, so
    // no loss may be reported during this loop.
    while (std::chrono::steady_clock::now() - started < 2500ms) {
        ++dataID;
        const std::vector<QByteArray> piece = PiecesFor(pattern(100, int(dataID)), dataID);
        SendPieces(piece, {1});
        // Waiting for each acknowledgement paces the loop and shows that the channel is still
        // taking pieces.
        ASSERT_TRUE(NextAck(dataID, 1));
    }
    EXPECT_EQ(lost.load(), 0);
    EXPECT_FALSE(channel.PeerLost());
    // The channel has no data of its own under way here. The silence counts only because Awaiting
    // is set.
    ASSERT_TRUE(WaitUntil([&] { return lost.load() == 1; }));
    EXPECT_TRUE(channel.PeerLost());
    EXPECT_TRUE(lines.Contains(QStringLiteral("receiving stopped")));
}

TEST_F(P2PChannel, SynchronizedDeliveryRunsOnTheUIThread)
{
    // Synchronized is chosen before any piece comes, so the one delivery of this test falls under
    // it. The pieces arrive out of order, and still the message is handed over as a whole and
    // once.
    channel.SetSynchronized(true);
    const QByteArray message = pattern(3000);
    SendPieces(PiecesFor(message, 1), {2, 3, 1});
    ASSERT_TRUE(WaitUntil([&] { return channel.MessageCount() == 1; }));
    EXPECT_TRUE(channel.DeliveredOnUIThread());
    EXPECT_EQ(channel.Messages().front(), message);
    EXPECT_EQ(channel.RecvRate(), 0); // the first count only starts the window
}

TEST_F(P2PChannel, ChannelsOutliveTheirClient)
{
    auto other = std::make_unique<TP2PClient>();
    RecordingChannel moved;
    moved.SetClient(other.get());
    EXPECT_EQ(other->Channels().Count(), 1);
    // Setting a client takes the channel off the list of the old one and puts it on the list of
    // the new one. The count is 2 because the fixture's own channel is there too.
    moved.SetClient(&client);
    EXPECT_EQ(other->Channels().Count(), 0);
    EXPECT_EQ(client.Channels().Count(), 2);
    moved.SetClient(other.get());
    // A client that is destroyed lets go of its channels, which is why Client() gives null
    // afterwards instead of a pointer to a dead object.
    other.reset();
    EXPECT_EQ(moved.Client(), nullptr);
    moved.Start();
    EXPECT_TRUE(moved.SendData("x", 1)); // queued nowhere, and no harm done
    moved.Stop();
}

TEST(P2PChannelNumbering, IdsFitInOneByteAndComeBackWhenFreed)
{
    std::set<quint32> ids;
    // Each channel is gone before the next is made, yet the numbers move on instead of starting
    // over. 600 channels go round the 255 numbers more than twice, and 0 is left out.
    for (int i = 0; i < 600; ++i) {
        TP2PNoLossChannel channel;
        ids.insert(channel.ChannelID());
    }
    EXPECT_EQ(*ids.begin(), 1u);
    EXPECT_EQ(*ids.rbegin(), 255u);
    EXPECT_EQ(ids.size(), 255u);

    std::vector<std::unique_ptr<TP2PChannel>> living;
    // With 255 living channels each number is in use, so one more has to fail. When a single
    // channel goes, the next can only get that number, wherever the count happens to stand.
    for (int i = 0; i < 255; ++i)
        living.push_back(std::make_unique<TP2PChannel>());
    EXPECT_THROW(TP2PChannel(), Exception);
    const quint32 freed = living[100]->ChannelID();
    living[100].reset();
    EXPECT_EQ(TP2PChannel().ChannelID(), freed);
}

TEST_F(P2PChannel, APieceReachesAChannelMadeAfterHundredsOfOthers)
{
    // These use up more than 255 numbers, so the count has wrapped by the time the next channel is
    // made. A number above 255 would not fit in the one byte a piece has for it, and no piece
    // would find the channel.
    for (int i = 0; i < 300; ++i)
        TP2PChannel();
    RecordingChannel late;
    late.SetClient(&client);
    late.SetRemoteChannelID(8);
    late.Start();
    const QByteArray message = pattern(1234);
    for (const QByteArray &piece :
         piecesOf(message, 1, quint8(late.ChannelID()), clientAddress(client)))
        peer.Send(piece, clientAddress(client));
    ASSERT_TRUE(WaitUntil([&] { return late.MessageCount() == 1; }));
    EXPECT_EQ(late.Messages().front(), message);
    // The fixture's channel has lived all along and kept its number. If the late one had been
    // given the same, the message could have gone here.
    EXPECT_EQ(channel.MessageCount(), 0u);
}

TEST(P2PRate, RatesAreMeansOfWindowsOf600Milliseconds)
{
    TP2PRateMeter rate;
    // The first call opens the window at tick 5000 and gives no rate yet, but its bytes count.
    rate.Update(1000, 5000);
    EXPECT_EQ(rate.CurRate(), 0);
    // After 599 ms the window is still open. At 5600 it closes with 1000 + 60440 = 61440 bytes,
    // which is 60 KiB in 0.6 s, or 100 KiB/s.
    rate.Update(60440, 5599);
    EXPECT_EQ(rate.CurRate(), 0);
    rate.Update(0, 5600);
    EXPECT_DOUBLE_EQ(rate.NewestRate(), 100);
    EXPECT_DOUBLE_EQ(rate.CurRate(), 100);
    rate.Update(0, 6200); // an empty window does not drag the mean down
    EXPECT_DOUBLE_EQ(rate.CurRate(), 100);
    // 30 KiB in 0.6 s is 50 KiB/s. The mean is (100 + 50) / 2 = 75, so the empty window before it
    // is not counted as a third.
    rate.Update(30720, 6800);
    EXPECT_DOUBLE_EQ(rate.NewestRate(), 50);
    EXPECT_DOUBLE_EQ(rate.CurRate(), 75);
    // A window that lasted longer is over its own length: 1200 KiB in 1.2 s is 1000 KiB/s.
    rate.Update(1200 * 1024, 8000);
    EXPECT_DOUBLE_EQ(rate.NewestRate(), 1000);
}
