#include "common/AttackMix.h"

#include "common/RawClient.h"
#include "common/TestServer.h"

#include "core/DocumentPayload.h"
#include "core/TCPClient.h"
#include "platform/TcpSocket.h"

#include <QtEndian>

#include <optional>

using namespace std::chrono_literals;

namespace {

TcpSocket connectFrom(const QString &source, std::uint16_t port)
{
    TcpSocket socket = TcpSocket::Create();
    const std::optional<std::uint32_t> from = ResolveIPv4(source);
    const std::optional<std::uint32_t> to = ResolveIPv4(QStringLiteral("127.0.0.1"));
    if (!socket.IsValid() || !from || !to || !socket.Bind(*from, 0)
        || socket.Connect(*to, port, 2000ms) != 0)
        return TcpSocket();
    return socket;
}

bool sendAll(TcpSocket &socket, const QByteArray &bytes)
{
    return socket.SendInPieces(bytes.constData(), std::size_t(bytes.size()), 1 << 20);
}

// The next data frame's payload; nothing when the stream ended or nothing came in time.
std::optional<QByteArray> readDataFrame(TcpSocket &socket, std::chrono::milliseconds timeout)
{
    socket.SetRecvTimeout(timeout);
    for (;;) {
        char header[TCPDATAHEADER_SIZE];
        if (socket.RecvExact(header, TCPDATAHEADER_SIZE, 1 << 16)
            != TcpSocket::RecvResult::Complete)
            return std::nullopt;
        const TTCPDATAHEADER decoded = DecodeTCPDataHeader(header);
        if (decoded.dwDataSize > TCP_MAX_DATA_SIZE)
            return std::nullopt;
        QByteArray payload(qsizetype(decoded.dwDataSize), Qt::Uninitialized);
        if (decoded.dwDataSize > 0
            && socket.RecvExact(payload.data(), decoded.dwDataSize, 1 << 16)
                   != TcpSocket::RecvResult::Complete)
            return std::nullopt;
        if (decoded.bFlag == TCP_FLAG_DATA)
            return payload;
    }
}

QByteArray loginFrame(const QString &account, const QString &password)
{
    return EncodeFrame(TCP_FLAG_DATA,
                       Request(QStringLiteral("Users.Login"),
                               {{QStringLiteral("SuportsServerVersion"), "1.0.1.1"},
                                {QStringLiteral("LoginName"), account},
                                {QStringLiteral("Password"), password},
                                {QStringLiteral("LoginStatus"), 1}}),
                       0, 1);
}

// The sign-in reply's code; -100 when none came.
qint32 signIn(TcpSocket &socket, const QString &account)
{
    if (!sendAll(socket, loginFrame(account, QStringLiteral("tolva-demo"))))
        return -100;
    const std::optional<QByteArray> reply = readDataFrame(socket, 5000ms);
    TBitDocument document;
    QString error;
    if (!reply || !DecodeDocumentPayload(*reply, 0, document, &error))
        return -100;
    return document.GetInt32(u"errorcode", -100);
}

// A compressed frame of about 48 KB whose document unfolds into five million empty nodes.
QByteArray bombFrame()
{
    constexpr int nodes = 5 * 1024 * 1024;
    QByteArray document = MakeDocument(QStringLiteral("Test.Echo"));
    const int rootAt = 4 + quint8(document[3]);
    qToLittleEndian<qint32>(nodes, document.data() + rootAt + 1);
    document.append(QByteArray(qsizetype(nodes) * 10, '\0'));
    const QByteArray wrapper = MakeDocument(QStringLiteral("Test.Echo"), [&](TBitNode *root) {
        TBitDocument::CreateNode<TBitNode_Binary>(root, QStringLiteral("encryptdata"))
            ->SetMemory(DeflateStream(document));
    });
    return EncodeFrame(TCP_FLAG_DATA, wrapper, 1, 1);
}

// Asks the server (test hooks) to push a 40 KB document 50 times: 2 MB per request.
QByteArray pushRequestFrame()
{
    const QByteArray pushed = MakeDocument(QStringLiteral("Server:Load"), [](TBitNode *root) {
        TBitDocument::CreateNode<TBitNode_Binary>(root, QStringLiteral("filler"))
            ->SetMemory(QByteArray(40 * 1024, 'x'));
    });
    return EncodeFrame(
        TCP_FLAG_DATA,
        MakeDocument(QStringLiteral("Test.PushDocument"),
                     [&](TBitNode *root) {
                         TBitDocument::CreateNode<TBitNode_Binary>(root,
                                                                   QStringLiteral("document"))
                             ->SetMemory(pushed);
                         TBitDocument::CreateNode<TBitNode_Int32>(root, QStringLiteral("count"))
                             ->SetValue(50);
                     }),
        0, 2);
}

} // namespace

AttackMix::AttackMix(std::uint16_t port, Plan plan) : FPort(port), FPlan(plan) {}

AttackMix::~AttackMix()
{
    Stop();
}

void AttackMix::Start()
{
    FThreads.emplace_back([this] { SendBombs(); });
    FThreads.emplace_back([this] { OpenIdleConnections(); });
    for (int loop = 0; loop < FPlan.passwordLoops; ++loop)
        FThreads.emplace_back([this, loop] { GuessPasswords(loop); });
    for (int reader = 0; reader < FPlan.slowReaders; ++reader)
        FThreads.emplace_back([this, reader] { ReadSlowly(reader); });
}

void AttackMix::Stop()
{
    FStopping = true;
    for (std::thread &thread : FThreads)
        thread.join();
    FThreads.clear();
}

bool AttackMix::AllUnderWay() const
{
    return FBombs.load() >= FPlan.bombs && FIdle.load() >= FPlan.idleConnections
           && FAttempts.load() >= FPlan.passwordLoops && FSlowRounds.load() >= 1;
}

// Half before sign-in, half from a signed-in account; the server closes each connection.
void AttackMix::SendBombs()
{
    const QByteArray bomb = bombFrame();
    for (int i = 0; i < FPlan.bombs && !FStopping.load(); ++i) {
        TcpSocket socket = connectFrom(QStringLiteral("127.0.2.%1").arg(1 + i % 200), FPort);
        if (!socket.IsValid())
            continue;
        if (i % 2 == 1 && signIn(socket, QStringLiteral("test20")) != 0)
            continue;
        sendAll(socket, bomb);
        ++FBombs;
        readDataFrame(socket, 2000ms); // until the server ends it
    }
}

// Connections that never sign in, a hundred from each address; every fiftieth stops half
// way through a frame.
void AttackMix::OpenIdleConnections()
{
    std::vector<TcpSocket> held;
    held.reserve(std::size_t(FPlan.idleConnections));
    const QByteArray truncated =
        EncodeFrame(TCP_FLAG_DATA, MakeDocument(QStringLiteral("Test.Echo")), 0, 1).left(20);
    for (int i = 0; i < FPlan.idleConnections && !FStopping.load(); ++i) {
        TcpSocket socket = connectFrom(QStringLiteral("127.0.3.%1").arg(1 + i / 100 % 250), FPort);
        ++FIdle;
        if (!socket.IsValid())
            continue;
        if (i % 50 == 0)
            sendAll(socket, truncated);
        held.push_back(std::move(socket));
    }
    while (!FStopping.load())
        std::this_thread::sleep_for(10ms); // the connections stay until the attack ends
}

// Wrong passwords and unknown accounts, one attempt after another on one connection,
// from eight addresses.
void AttackMix::GuessPasswords(int loop)
{
    const QString account = loop % 2 == 0 ? QStringLiteral("test1%1").arg(loop % 10)
                                          : QStringLiteral("nobody%1").arg(loop);
    const QByteArray attempt = loginFrame(account, QStringLiteral("guess"));
    TcpSocket socket;
    while (!FStopping.load()) {
        if (!socket.IsValid())
            socket = connectFrom(QStringLiteral("127.0.4.%1").arg(1 + loop % 8), FPort);
        if (!socket.IsValid() || !sendAll(socket, attempt) || !readDataFrame(socket, 2000ms)) {
            socket.Close();
            continue;
        }
        ++FAttempts;
    }
}

// Signed-in users who ask for large answers and read them a kilobyte at a time.
void AttackMix::ReadSlowly(int reader)
{
    const QByteArray request = pushRequestFrame();
    const QString account = QStringLiteral("test0%1").arg(2 + reader);
    while (!FStopping.load()) {
        TcpSocket socket = TcpSocket::Create();
        const std::optional<std::uint32_t> from =
            ResolveIPv4(QStringLiteral("127.0.5.%1").arg(1 + reader));
        socket.SetRecvBufferSize(4096);
        if (!socket.IsValid() || !socket.Bind(*from, 0)
            || socket.Connect(*ResolveIPv4(QStringLiteral("127.0.0.1")), FPort, 2000ms) != 0
            || signIn(socket, account) != 0) {
            std::this_thread::sleep_for(50ms);
            continue;
        }
        ++FSlowRounds;
        socket.SetRecvTimeout(1ms);
        char sip[1024];
        while (!FStopping.load() && sendAll(socket, request)) {
            if (socket.RecvSome(sip, sizeof sip) == 0)
                break;
            std::this_thread::sleep_for(20ms);
        }
    }
}

qint32 UserIdOf(RawClient &client, const QString &account)
{
    const auto info = client.Call(
        Request(QStringLiteral("Users.GetUserInfo"), {{QStringLiteral("useridorname"), account}}));
    return info ? info->GetInt32(u"userid") : 0;
}

HonestRoundTimes HonestRound(std::uint16_t port, RawClient &peer, qint32 peerId, int number)
{
    HonestRoundTimes round;
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    RawClient user(port, QStringLiteral("test01"));
    round.signIn = std::chrono::steady_clock::now() - start;
    if (!user.SignedIn())
        return round;
    const QString msgId = QStringLiteral("{load-%1}").arg(number);
    const int peerMark = peer.Mark();
    const int userMark = user.Mark();
    const std::chrono::steady_clock::time_point sent = std::chrono::steady_clock::now();
    user.Send(Request(QStringLiteral("Chat.SendMessage"),
                      {{QStringLiteral("userid"), peerId},
                       {QStringLiteral("msgid"), msgId},
                       {QStringLiteral("content"), "hello under load"},
                       {QStringLiteral("fontstring"), ""}}));
    const auto received = peer.WaitFor(QStringLiteral("Server:ReceivedMessage"), peerMark);
    if (!received)
        return round;
    peer.Send(Request(QStringLiteral("Chat.ReportMessage"),
                      {{QStringLiteral("userid"), received->GetInt32(u"sender_userid")},
                       {QStringLiteral("msgid"), msgId}}));
    round.ok = user.WaitFor(QStringLiteral("Server:ReceivedMessageReport"), userMark) != nullptr;
    round.roundTrip = std::chrono::steady_clock::now() - sent;
    return round;
}
