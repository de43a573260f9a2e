// What strangers can make the stand-in server hold: large frames on the sub-command port
// before anyone has signed in from their address, bodies on the HTTP port, keyless visits of
// the web-site page, offline files of one sender and requests nobody handles. Each is
// bounded, refused with its code, and leaves the server serving the honest users.
#include "common/AttackMix.h"
#include "common/RawClient.h"
#include "common/TestServer.h"

#include "core/TCPFrame.h"
#include "platform/TcpSocket.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr qint32 test01 = 10001;
constexpr qint32 test02 = 10002;

// A line of /proc/PID/status in KiB ("VmHWM:", the peak resident set; "VmRSS:").
qint64 statusKiB(qint64 pid, const char *field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field)))
                .trimmed()
                .split(' ')
                .value(0)
                .toLongLong();
    }
    return -1;
}

bool alive(const TestServer &server)
{
    return ::kill(pid_t(server.Pid()), 0) == 0 && statusKiB(server.Pid(), "VmRSS:") > 0;
}

TcpSocket connectFrom(const char *source, std::uint16_t port)
{
    TcpSocket socket = TcpSocket::Create();
    const std::optional<std::uint32_t> from = ResolveIPv4(QString::fromLatin1(source));
    const std::optional<std::uint32_t> to = ResolveIPv4(QStringLiteral("127.0.0.1"));
    if (!socket.IsValid() || !from || !to || !socket.Bind(*from, 0)
        || socket.Connect(*to, port, 5000ms) != 0)
        return TcpSocket();
    return socket;
}

// Sends the request and reads the answer to its end; the status code (0 when none came) and
// the body.
std::pair<int, QByteArray> httpExchange(TcpSocket &socket, const QByteArray &request)
{
    if (!socket.IsValid() || !socket.SendInPieces(request.constData(), request.size(), 1 << 16))
        return {0, {}};
    socket.SetRecvTimeout(10000ms);
    QByteArray answer;
    char buffer[4096];
    for (;;) {
        const std::int64_t got = socket.RecvSome(buffer, sizeof buffer);
        if (got <= 0)
            break;
        answer.append(buffer, qsizetype(got));
    }
    if (!answer.startsWith("HTTP/1.1 "))
        return {0, answer};
    const qsizetype body = answer.indexOf("\r\n\r\n");
    return {answer.mid(9, 3).toInt(), body < 0 ? QByteArray() : answer.mid(body + 4)};
}

std::pair<int, QByteArray> post(const char *source, std::uint16_t port, const char *path,
                                const QByteArray &form)
{
    TcpSocket socket = connectFrom(source, port);
    return httpExchange(socket, QByteArray("POST ") + path
                                    + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                      "Content-Type: application/x-www-form-urlencoded\r\n"
                                      "Content-Length: "
                                    + QByteArray::number(form.size()) + "\r\n\r\n" + form);
}

} // namespace

// Frames of up to 63 MiB announced on the sub-command port. Before a user has signed in
// from their address they are refused at the header; after, the frame budget lets only a few
// be read at a time while the others wait. The address-space limit is the one under which
// the server used to end with an allocation failure.
TEST(ServerStrangers, LargeSubCommandFramesAreBoundedWhileAnHonestUserSignsIn)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    TestServer server({"--demo", "--test-hooks"}, folder.filePath(QStringLiteral("server.log")));
    ASSERT_TRUE(server.Started());
    // As "prlimit --pid PID --as=3GiB" would: the limit under which a few dozen such
    // frames used to end the server.
    const rlimit addressSpace{rlim_t(3) << 30, rlim_t(3) << 30};
    ASSERT_EQ(::prlimit(pid_t(server.Pid()), RLIMIT_AS, &addressSpace, nullptr), 0);
    std::printf("server address space at start %lld MiB, limited to 3072 MiB\n",
                qlonglong(statusKiB(server.Pid(), "VmSize:") / 1024));
    const std::uint16_t subcmd = server.ServicePort(QStringLiteral("subcmd"));
    constexpr std::uint32_t FrameBytes = 63u << 20;
    constexpr int Attackers = 8;

    // Nobody is signed in from 127.0.0.1 yet: each is refused by its header alone.
    std::vector<RawFrameConnection> strangers(Attackers);
    for (RawFrameConnection &stranger : strangers) {
        ASSERT_TRUE(stranger.Connect(subcmd));
        ASSERT_TRUE(stranger.SendFrame(TCP_FLAG_DATA, QByteArray(), 0, 1, FrameBytes));
    }
    for (RawFrameConnection &stranger : strangers)
        EXPECT_TRUE(stranger.WaitForEnd());
    EXPECT_TRUE(server.WaitForLog(QStringLiteral("with no user signed in from its address")));
    const qint64 before = statusKiB(server.Pid(), "VmHWM:");

    // A user signs in from the same address; the frames come whole now, all at once, each
    // a document nobody handles around one big binary node.
    RawClient honest(server.Port(), QStringLiteral("test01"));
    ASSERT_TRUE(honest.SignedIn());
    const QByteArray document =
        MakeDocument(QStringLiteral("Test.NoSuchRequest"), [](TBitNode *root) {
            static_cast<TBitNode_Binary *>(
                TBitDocument::CreateNode(bntBinary, root, QStringLiteral("blob")))
                ->SetMemory(QByteArray(int(FrameBytes) - 4096, 'x'));
        });
    const QByteArray frame = EncodeFrame(TCP_FLAG_DATA, document, 0, 1);
    std::atomic<int> answered = 0;
    std::vector<std::thread> senders;
    for (int i = 0; i < Attackers; ++i)
        senders.emplace_back([&] {
            RawFrameConnection connection;
            if (connection.Connect(subcmd) && connection.SendBytes(frame)
                && connection.ReadDataFrame(60s))
                ++answered;
        });
    // Meanwhile another user signs in and is answered.
    RawClient second(server.Port(), QStringLiteral("test02"));
    EXPECT_TRUE(second.SignedIn());
    EXPECT_TRUE(second.Sync());
    for (std::thread &sender : senders)
        sender.join();
    EXPECT_EQ(answered.load(), Attackers) << "each frame is read in its turn\n"
                                          << server.Log().right(6000).toStdString();
    EXPECT_TRUE(alive(server));
    const qint64 peak = statusKiB(server.Pid(), "VmHWM:");
    std::printf("%d frames of %u bytes: server peak resident %lld MiB (before them %lld MiB)\n",
                Attackers, FrameBytes, qlonglong(peak / 1024), qlonglong(before / 1024));
    // The budget is 256 MiB of payloads; each is held once more as the decoded document.
    EXPECT_LT(peak, 700 * 1024);
    EXPECT_TRUE(server.Log().contains(QLatin1String("waits for room for a frame")));
    EXPECT_TRUE(honest.Sync());
    EXPECT_EQ(server.Terminate(), 0);
}

// A sub-command connection reads its next frame while the one before is handled (a bulk
// upload's next block comes in while the last is stored), but within the frame budget: with
// a budget of one large frame, the frame read ahead waits for the room that the held one
// gives back. The replies keep the order of the requests.
TEST(ServerStrangers, TheFrameReadAheadWaitsForRoomAndRepliesKeepTheirOrder)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    TestServer server({"--demo", "--test-hooks", "--frame-budget-mb", "1"},
                      folder.filePath(QStringLiteral("server.log")));
    ASSERT_TRUE(server.Started());
    RawClient honest(server.Port(), QStringLiteral("test01"));
    ASSERT_TRUE(honest.SignedIn());
    const auto large = [](const QString &name) {
        return MakeDocument(name, [](TBitNode *root) {
            static_cast<TBitNode_Binary *>(
                TBitDocument::CreateNode(bntBinary, root, QStringLiteral("blob")))
                ->SetMemory(QByteArray(1 << 20, 'x'));
        });
    };
    RawFrameConnection bulk;
    ASSERT_TRUE(bulk.Connect(server.ServicePort(QStringLiteral("subcmd"))));
    ASSERT_TRUE(
        bulk.SendBytes(EncodeFrame(TCP_FLAG_DATA, large(QStringLiteral("Test.Hold")), 0, 1)
                       + EncodeFrame(TCP_FLAG_DATA, large(QStringLiteral("Test.Stats")), 0, 2)
                       + EncodeFrame(TCP_FLAG_DATA, large(QStringLiteral("Test.Stats")), 0, 3)));
    // The second frame's header is read while the first is held, and its payload waits.
    EXPECT_TRUE(server.WaitForLog(QStringLiteral("waits for room for a frame")));

    RawFrameConnection other;
    ASSERT_TRUE(other.Connect(server.Port()));
    ASSERT_TRUE(
        other.SendFrame(TCP_FLAG_DATA, MakeDocument(QStringLiteral("Test.Release")), 0, 1));
    ASSERT_TRUE(other.ReadDataFrame());
    const QStringList expected = {QStringLiteral("Test.Hold[ACK]"),
                                  QStringLiteral("Test.Stats[ACK]"),
                                  QStringLiteral("Test.Stats[ACK]")};
    for (int i = 0; i < expected.size(); ++i) {
        const std::optional<RawFrameConnection::Frame> reply = bulk.ReadDataFrame();
        ASSERT_TRUE(reply) << i;
        TBitDocument answer;
        answer.LoadFromBytes(reply->payload);
        EXPECT_EQ(answer.Name(), expected[i]);
        if (i > 0) {
            EXPECT_EQ(answer.GetInt64(u"sid"), i + 1);
        }
    }
    EXPECT_TRUE(honest.Sync());
    EXPECT_EQ(server.Terminate(), 0);
}

// A frame that waits for room in the budget waits for the server, not for its client: once it
// has room it is read and answered however long the wait took, rather than being taken for a
// connection that never sent a request. A silent connection opened after it shows that the
// idle time has passed; the second half of the frame comes only after the server has looked
// for idle connections again (its sweep runs every second here, its heartbeats every 100 ms).
TEST(ServerStrangers, AFrameThatWaitedForRoomIsReadNotClosedAsIdle)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    TestServer server({"--demo", "--test-hooks", "--frame-budget-mb", "1", "--idle-timeout-ms",
                       "10000", "--heartbeat-ms", "100"},
                      folder.filePath(QStringLiteral("server.log")));
    ASSERT_TRUE(server.Started());
    RawClient honest(server.Port(), QStringLiteral("test01"));
    ASSERT_TRUE(honest.SignedIn());
    const std::uint16_t subcmd = server.ServicePort(QStringLiteral("subcmd"));
    const auto large = [](const QString &name) {
        return EncodeFrame(
            TCP_FLAG_DATA,
            MakeDocument(name,
                         [](TBitNode *root) {
                             static_cast<TBitNode_Binary *>(
                                 TBitDocument::CreateNode(bntBinary, root, QStringLiteral("blob")))
                                 ->SetMemory(QByteArray(1 << 20, 'x'));
                         }),
            0, 1);
    };
    RawFrameConnection holder;
    ASSERT_TRUE(holder.Connect(subcmd));
    ASSERT_TRUE(holder.SendBytes(large(QStringLiteral("Test.Hold"))));
    const QByteArray frame = large(QStringLiteral("Test.Stats"));
    RawFrameConnection waiting;
    ASSERT_TRUE(waiting.Connect(subcmd));
    ASSERT_TRUE(waiting.SendBytes(frame.left(frame.size() / 2)));
    ASSERT_TRUE(server.WaitForLog(QStringLiteral("waits for room for a frame")));
    RawFrameConnection silent;
    ASSERT_TRUE(silent.Connect(subcmd));
    EXPECT_TRUE(silent.WaitForEnd(60s));
    ASSERT_TRUE(server.WaitForLog(QStringLiteral("idle for 10000 ms")));

    RawFrameConnection other;
    ASSERT_TRUE(other.Connect(server.Port()));
    ASSERT_TRUE(
        other.SendFrame(TCP_FLAG_DATA, MakeDocument(QStringLiteral("Test.Release")), 0, 1));
    ASSERT_TRUE(other.ReadDataFrame());
    ASSERT_TRUE(holder.ReadDataFrame());
    for (int heartbeats = 0; heartbeats < 20;) {
        const std::optional<RawFrameConnection::Frame> beat = other.ReadFrame();
        ASSERT_TRUE(beat) << heartbeats;
        heartbeats += beat->header.bFlag == TCP_FLAG_HEARTBEAT ? 1 : 0;
    }
    ASSERT_TRUE(waiting.SendBytes(frame.mid(frame.size() / 2)));
    const std::optional<RawFrameConnection::Frame> reply = waiting.ReadDataFrame();
    ASSERT_TRUE(reply) << server.Log().right(2000).toStdString();
    TBitDocument answer;
    answer.LoadFromBytes(reply->payload);
    EXPECT_EQ(answer.Name(), QStringLiteral("Test.Stats[ACK]"));
    EXPECT_EQ(server.Terminate(), 0);
}

// A body is refused by the length its headers announce, before it is read; one whose length
// is unknown until the stream ends is refused too. The server's memory does not move.
TEST(ServerStrangers, HttpBodiesAreRefusedByTheirAnnouncedLength)
{
    TestServer server({"--demo"});
    ASSERT_TRUE(server.Started());
    const std::uint16_t http = server.ServicePort(QStringLiteral("http"));
    const qint64 before = statusKiB(server.Pid(), "VmRSS:");
    const QByteArray head = "POST /webvisitor/send HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    struct Case {
        const char *what;
        QByteArray headers;
        int status;
    };
    const Case cases[] = {
        {"256 MB announced", "Content-Length: 268435456\r\n\r\n", 413},
        {"256 MB announced, asking first",
         "Content-Length: 268435456\r\nExpect: 100-continue\r\n\r\n", 413},
        {"chunked", "Transfer-Encoding: chunked\r\n\r\n", 411},
        {"no length", "Connection: close\r\n\r\n", 411},
        {"a bad length", "Content-Length: 12x\r\n\r\n", 400},
    };
    for (const Case &c : cases) {
        TcpSocket socket = connectFrom("127.0.0.1", http);
        // The answer comes before a byte of the body has gone.
        socket.SetRecvTimeout(10000ms);
        const QByteArray request = head + c.headers;
        ASSERT_TRUE(socket.SendInPieces(request.constData(), request.size(), 1 << 16));
        char status[12] = {};
        ASSERT_EQ(socket.RecvExact(status, sizeof status, 64), TcpSocket::RecvResult::Complete)
            << c.what;
        EXPECT_EQ(QByteArray(status, 12), "HTTP/1.1 " + QByteArray::number(c.status)) << c.what;
        if (c.status == 413) {
            // Whoever sends the body anyway finds the connection gone long before its end.
            const QByteArray piece(1 << 20, 'x');
            qint64 sent = 0;
            socket.SetSendTimeout(5000ms);
            while (sent < (qint64(256) << 20)
                   && socket.SendInPieces(piece.constData(), piece.size(), 1 << 16))
                sent += piece.size();
            EXPECT_LT(sent, qint64(64) << 20) << c.what;
        }
    }
    const qint64 after = statusKiB(server.Pid(), "VmRSS:");
    std::printf("server resident before %lld KiB, after %lld KiB\n", qlonglong(before),
                qlonglong(after));
    EXPECT_LT(after - before, 16 * 1024);
    EXPECT_TRUE(server.WaitForLog(QStringLiteral("with 413")));
    // A message of the page's size still goes through to the route.
    EXPECT_EQ(post("127.0.0.1", http, "/webvisitor/send", "key=nobody&content=hello").first, 409);
}

// Visits going on are bounded per address and in all; a visit whose page goes silent ends
// and makes room. Only the visits admitted reach the receptionists.
TEST(ServerStrangers, KeylessVisitsAreBoundedPerAddressAndInAllAndExpire)
{
    TestServer server(
        {"--demo", "--test-hooks", "--max-visits", "5", "--max-visits-per-address", "3"});
    ASSERT_TRUE(server.Started());
    const std::uint16_t http = server.ServicePort(QStringLiteral("http"));
    RawClient receptionist(server.Port(), QStringLiteral("test01"));
    ASSERT_TRUE(receptionist.SignedIn());
    const int mark = receptionist.Mark();
    QByteArray firstKey;
    const auto begin = [&](const char *source, const QByteArray &key = {}) {
        const auto [status, body] =
            post(source, http, "/webvisitor/begin", "key=" + key + "&srcurl=x");
        if (status == 200 && firstKey.isEmpty())
            firstKey = QJsonDocument::fromJson(body).object().value("key").toString().toLatin1();
        return status;
    };
    struct Case {
        const char *source;
        int status;
    };
    const Case cases[] = {{"127.0.0.1", 200}, {"127.0.0.1", 200}, {"127.0.0.1", 200},
                          {"127.0.0.1", 429}, {"127.0.4.2", 200}, {"127.0.4.2", 200},
                          {"127.0.4.3", 429}, {"127.0.4.2", 429}};
    for (const Case &c : cases)
        EXPECT_EQ(begin(c.source), c.status) << c.source;
    // A visitor whose visit goes on may begin again at the limit: nothing new is opened.
    ASSERT_FALSE(firstKey.isEmpty());
    EXPECT_EQ(begin("127.0.0.1", firstKey), 200);
    const auto begun = [&] {
        return receptionist.Pushes(QStringLiteral("BeginWebVisitorSession"), mark).size();
    };
    ASSERT_TRUE(WaitUntil([&] { return begun() == 6; })) << "five visits, one of them twice";
    EXPECT_TRUE(server.WaitForLog(QStringLiteral("http: refused a visit from")));

    // Silent pages end their visits, and a newcomer gets in.
    ASSERT_EQ(receptionist.Code(
                  Request(QStringLiteral("Test.SetVisitorLapse"), {{QStringLiteral("ms"), 100}})),
              0);
    ASSERT_TRUE(WaitUntil([&] {
        return receptionist.Pushes(QStringLiteral("EndWebVisitorSession"), mark).size() == 5;
    }));
    EXPECT_EQ(begin("127.0.4.3"), 200);
    EXPECT_TRUE(WaitUntil([&] { return begun() == 7; }));
    EXPECT_EQ(begun(), 7u);
}

// One sender's offline files are bounded in number and in declared size, refused at the
// start of the upload with the code of a full store (8); his own restart of an upload still
// goes.
TEST(ServerStrangers, OfflineFilesOfOneSenderHaveAQuota)
{
    TestServer server({"--demo"});
    ASSERT_TRUE(server.Started());
    RawClient sender(server.Port(), QStringLiteral("test01"));
    ASSERT_TRUE(sender.SignedIn());
    const std::uint16_t subcmd = server.ServicePort(QStringLiteral("subcmd"));
    const auto start = [&](const QString &sid, qint64 size) {
        const auto reply = SubCmdExchange(
            subcmd, QStringLiteral("FileTrans.UploadOfflineFilesStart"), [&](TBitNode *root) {
                TBitDocument::CreateNode<TBitNode_String>(root, QStringLiteral("sid"))
                    ->SetValue(sid);
                TBitDocument::CreateNode<TBitNode_Int32>(root, QStringLiteral("sender_userid"))
                    ->SetValue(test01);
                TBitDocument::CreateNode<TBitNode_Int32>(root, QStringLiteral("receiver_userid"))
                    ->SetValue(test02);
                TBitDocument::CreateNode<TBitNode_String>(root, QStringLiteral("filenameordir"))
                    ->SetValue(QStringLiteral("big.iso"));
                TBitDocument::CreateNode<TBitNode_Bool32>(root, QStringLiteral("isdir"))
                    ->SetValue(false);
                TBitDocument::CreateNode<TBitNode_Int32>(root, QStringLiteral("allfilecount"))
                    ->SetValue(1);
                TBitDocument::CreateNode<TBitNode_Int64>(root, QStringLiteral("allfilesize"))
                    ->SetValue(size);
            });
        return reply ? reply->GetInt32(u"errorcode", -100) : -100;
    };
    constexpr qint64 FourGiB = qint64(4) << 30;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(start(QStringLiteral("{big-%1}").arg(i), FourGiB), 0) << i;
    EXPECT_EQ(start(QStringLiteral("{big-4}"), 1), 8) << "16 GiB declared in all";
    EXPECT_EQ(start(QStringLiteral("{big-0}"), FourGiB), 0) << "his own upload starts over";
    int accepted = 4;
    while (start(QStringLiteral("{small-%1}").arg(accepted), 0) == 0 && accepted < 1000)
        ++accepted;
    EXPECT_EQ(accepted, 100) << "uploads kept at once";
    EXPECT_TRUE(server.WaitForLog(QStringLiteral("the quota is 100 uploads")));
}

// Requests nobody handles, before a sign-in: anyone may send any number of them, so they
// are logged a line a second at most, and each is still answered.
TEST(ServerStrangers, UnknownRequestsBeforeSignInLeaveABoundedLog)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    TestServer server({"--demo"}, folder.filePath(QStringLiteral("server.log")));
    ASSERT_TRUE(server.Started());
    constexpr int Requests = 5000;
    QByteArray burst;
    for (int i = 1; i <= Requests; ++i)
        burst += EncodeFrame(TCP_FLAG_DATA, MakeDocument(QStringLiteral("No.Such%1").arg(i)), 0,
                             std::uint32_t(i));
    RawFrameConnection stranger;
    ASSERT_TRUE(stranger.Connect(server.Port()));
    ASSERT_TRUE(stranger.SendBytes(burst));
    int answers = 0;
    while (answers < Requests && stranger.ReadDataFrame(20s))
        ++answers;
    EXPECT_EQ(answers, Requests);
    const qsizetype lines = server.Log().count(QLatin1String("unknown request"));
    std::printf("%d unknown requests before sign-in: %lld log lines\n", Requests,
                qlonglong(lines));
    EXPECT_GE(lines, 1);
    EXPECT_LT(lines, 60);
}
