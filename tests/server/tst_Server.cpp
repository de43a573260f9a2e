// The stand-in server as scripts and clients meet it: its command line, dispatch by name,
// the compressed wrapper, pushes, its heartbeats, broken clients and a clean stop.
#include "core/BitDocument.h"
#include "core/TCPClient.h"

#include "common/HookConnection.h"
#include "common/TestServer.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <zlib.h>

#include <signal.h>

#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

// For the tests that use requests such as "Test.Echo", which a server started without this option
// answers with an error.
const QStringList testHooks{QStringLiteral("--test-hooks")};

// The input becomes one complete zlib stream, the form the server expects inside "encryptdata".
// Tests also cut the result short or fill it with too much data to provoke refusals.
QByteArray deflate(const QByteArray &data)
{
    // compressBound gives the worst-case size, so the buffer also holds input that does not
    // shrink. compress then overwrites size with the number of bytes it really wrote, and the
    // resize below drops the unused tail.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    QByteArray out(static_cast<qsizetype>(size), '\0');
    compress(reinterpret_cast<Bytef *>(out.data()), &size,
             reinterpret_cast<const Bytef *>(data.constData()), static_cast<uLong>(data.size()));
    out.resize(static_cast<qsizetype>(size));
    return out;
}

// Here expected is the room to provide, not the exact length: any value at least as large as the
// inflated data will do. A broken stream or too little room gives an empty array, which then fails
// the caller's comparison with a real document.
QByteArray inflate(const QByteArray &data, uLongf expected)
{
    QByteArray out(static_cast<qsizetype>(expected), '\0');
    if (uncompress(reinterpret_cast<Bytef *>(out.data()), &expected,
                   reinterpret_cast<const Bytef *>(data.constData()),
                   static_cast<uLong>(data.size()))
        != Z_OK)
        return QByteArray();
    // On success uncompress has replaced expected with the true length, so this trims the zero
    // padding that would otherwise spoil a byte-for-byte comparison.
    out.resize(static_cast<qsizetype>(expected));
    return out;
}

// The compressed wrapper: a document of the same name whose "encryptdata" holds the zlib
// stream (or whatever a broken client puts there).
QByteArray wrapper(const QString &name, const QByteArray &encryptdata,
                   const QString &nodeName = QStringLiteral("encryptdata"))
{
    // Only the outer document takes this name; the inner one keeps its own inside the compressed
    // bytes. Passing another nodeName yields a well-formed document that lacks "encryptdata".
    return MakeDocument(name, [&](TBitNode *root) {
        TBitDocument::CreateNode<TBitNode_Binary>(root, nodeName)->SetMemory(encryptdata);
    });
}

// The same client and index always give the same bytes, so a test can build the document again and
// compare it with the echo instead of keeping what it sent.
QByteArray echoDocument(int client, int index)
{
    return MakeDocument(QStringLiteral("Test.Echo"), [&](TBitNode *root) {
        TBitDocument::CreateNode<TBitNode_Int32>(root, QStringLiteral("client"))->SetValue(client);
        TBitDocument::CreateNode<TBitNode_Int32>(root, QStringLiteral("index"))->SetValue(index);
        // The length varies with the index, so documents of many sizes pass through: index 0 gives
        // an empty text, 1 gives 37 characters, 39 gives 1443, and 500 gives 18500 % 3000 = 500.
        // The character lies outside Latin-1, so a lossy text conversion would show.
        TBitDocument::CreateNode<TBitNode_String>(root, QStringLiteral("text"))
            ->SetValue(QString(index * 37 % 3000, QChar(u'言')));
    });
}

} // namespace

TEST(Server, CommandLineTakesEveryOptionAndRefusesBadOnes)
{
    // Declared before the server so that it is destroyed after it: the folder holding state.db
    // must outlast the process that uses it.
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Values are given both as a separate argument and after an equals sign, as in "--p2p-port=0";
    // the server has to take both forms.
    TestServer server({QStringLiteral("--subcmd-port"), QStringLiteral("0"),
                       QStringLiteral("--p2p-port=0"), QStringLiteral("--http-port"),
                       QStringLiteral("0"), QStringLiteral("--data"),
                       folder.filePath(QStringLiteral("state.db")), QStringLiteral("--demo"),
                       QStringLiteral("--users"), QStringLiteral("5"),
                       QStringLiteral("--departments"), QStringLiteral("2")});
    ASSERT_TRUE(server.Started());
    EXPECT_TRUE(server.FirstLine().startsWith(QStringLiteral("main 127.0.0.1:")));

    // In turn: a port above 65535, an option whose value is missing, a value that is no number, a
    // value given to a switch that takes none, and an unknown option.
    const QStringList bad[] = {
        {QStringLiteral("--port"), QStringLiteral("70000")},
        {QStringLiteral("--port")},
        {QStringLiteral("--users"), QStringLiteral("many")},
        {QStringLiteral("--demo=yes")},
        {QStringLiteral("--bogus")},
    };
    for (const QStringList &arguments : bad) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        QProcess process;
        process.start(QDir(QStringLiteral(TOLVA_BIN_DIR)).filePath(QStringLiteral("tolva-server")),
                      arguments);
        // A server that accepted the bad option would keep running, so it fails here by the
        // timeout rather than at the exit code.
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitCode(), 2);
        // The usage text belongs on standard error alone; a script reading standard output must
        // not take it for a server's first line.
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
        EXPECT_TRUE(process.readAllStandardError().contains("usage: tolva-server"));
    }
}

TEST(Server, UnknownRequestsGetTheirAckWithAnErrorAndTestHooksNeedTheirOption)
{
    TestServer server; // no test hooks
    ASSERT_TRUE(server.Started());
    TTCPClient client;
    ClientProbe probe;
    probe.Attach(client);
    PointAt(client, server.Port());
    ASSERT_TRUE(client.Connect(15000));

    // A hook without its option has to look just like a name the server has never heard of, so
    // both go through the same checks.
    for (const QString &name : {QStringLiteral("Nobody.Knows"), QStringLiteral("Test.Echo")}) {
        SCOPED_TRACE(name.toStdString());
        std::unique_ptr<TBitDocument> reply =
            Exchange(client, probe, MakeDocument(name), name + QStringLiteral("[ACK]"));
        ASSERT_TRUE(reply);
        const TBitNode *errorcode = reply->FindNode(u"errorcode");
        ASSERT_TRUE(errorcode);
        // The node type is checked as well as the value, since the code is meant to travel as an
        // Int32.
        EXPECT_EQ(errorcode->NodeType(), bntInt32);
        EXPECT_NE(errorcode->ReadInt32(), 0);
        // Before a sign-in such lines go through the limited logger: the first one is written,
        // later ones may be folded into a count.
        if (name == QStringLiteral("Nobody.Knows")) {
            EXPECT_TRUE(server.WaitForLog(QStringLiteral("unknown request \"%1\"").arg(name)));
        }
    }
    // A working echo comes back under the plain name, without "[ACK]", so this shows that the hook
    // did not run beside the error answer.
    EXPECT_FALSE(probe.HasDocument(QStringLiteral("Test.Echo")));
    EXPECT_EQ(probe.Disconnects(), 0);
    client.Disconnect();
    EXPECT_TRUE(server.WaitForLog(QStringLiteral("closed: the client closed the connection")));
    EXPECT_TRUE(server.Log().contains(QStringLiteral("open from 127.0.0.1:")));
}

// A bare connection is closed when no sign-in follows in time; a test's hook connection
// serves for as long as the test runs.
TEST(Server, AHookConnectionOutlivesTheTimeAllowedForASignIn)
{
    // The short limit lets the bare connection run into it quickly, while the 60 s wait below is
    // only an upper bound for a slow machine.
    TestServer server({QStringLiteral("--test-hooks"), QStringLiteral("--idle-timeout-ms"),
                       QStringLiteral("200")});
    ASSERT_TRUE(server.Started());
    HookConnection hooks(server.Port());
    ASSERT_TRUE(hooks.Connected());
    // Opened after the hook connection, the bare one ends after the hook's time has passed.
    RawFrameConnection bare;
    ASSERT_TRUE(bare.Connect(server.Port()));
    EXPECT_TRUE(bare.WaitForEnd(60s));
    ASSERT_TRUE(server.WaitForLog(QStringLiteral("no sign-in within 200 ms")));
    // An answer at this point proves that the older connection is still served after the limit has
    // passed for the younger one.
    EXPECT_TRUE(hooks.Request(QStringLiteral("Test.Stats")));
    // Exactly one such line: the bare connection was closed for this reason and the hook
    // connection was not.
    EXPECT_EQ(server.Log().count(QStringLiteral("no sign-in within")), 1);
}

TEST(Server, CompressedRequestsAreUnwrappedAndDispatchedByTheInnerName)
{
    TestServer server(testHooks);
    ASSERT_TRUE(server.Started());
    RawFrameConnection raw;
    ASSERT_TRUE(raw.Connect(server.Port()));
    // Index 500 gives a text of 500 equal characters, which compresses well.
    const QByteArray inner = echoDocument(0, 500);
    // The wrapper's own name does not decide where the document goes.
    ASSERT_TRUE(raw.SendFrame(TCP_FLAG_DATA,
                              wrapper(QStringLiteral("Something.Else"), deflate(inner)), 1));
    std::optional<RawFrameConnection::Frame> reply = raw.ReadDataFrame();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->header.dwReserved1, 1u); // answered in the form it came in
    TBitDocument outer;
    outer.LoadFromBytes(reply->payload);
    // The answer's wrapper carries the inner document's name, not the "Something.Else" of the
    // request.
    EXPECT_EQ(outer.Name(), QStringLiteral("Test.Echo"));
    // 1 << 20 is merely ample room, 1048576 bytes; inflate cuts the result to its real length
    // before the comparison.
    EXPECT_EQ(inflate(outer.GetBinary(u"encryptdata"), 1 << 20), inner);

    // The same document goes uncompressed over the same connection: the form of an answer follows
    // each request and is not remembered from the one before.
    ASSERT_TRUE(raw.SendFrame(TCP_FLAG_DATA, inner));
    reply = raw.ReadDataFrame();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->header.dwReserved1, 0u);
    EXPECT_EQ(reply->payload, inner);
}

// Each broken frame ends its own connection only; the server logs why and goes on.
TEST(Server, BrokenFramesCloseOnlyTheirConnection)
{
    const QByteArray echo = echoDocument(0, 1);
    const struct {
        const char *name;
        // Sent exactly as they stand. The cases announcing too large a size consist of a header
        // with no payload behind it, so the server has to refuse on the announced size alone,
        // without waiting for data.
        QByteArray bytes;
        // True where the server is rightly still waiting for the rest of a frame, so the end must
        // come from the client; otherwise the server has to close the connection itself.
        bool clientCloses;
        // Part of the line the server must log. For the truncated frame 30 bytes are sent, of
        // which 18 are header, and so the line speaks of 12 payload bytes.
        QString logLine;
    } cases[] = {
        {"a frame announcing 4 GiB", EncodeFrame(TCP_FLAG_DATA, {}, 0, 1, 0xFFFFFFFFu), false,
         QStringLiteral("refused a frame announcing 4294967295 bytes")},
        {"a frame just above 64 MiB", EncodeFrame(TCP_FLAG_DATA, {}, 0, 1, TCP_MAX_DATA_SIZE + 1),
         false, QStringLiteral("refused a frame announcing 67108865 bytes")},
        {"a payload that is no document", EncodeFrame(TCP_FLAG_DATA, "not a document", 0, 1),
         false, QStringLiteral("malformed document: Invalid BitDocument")},
        {"an empty data frame", EncodeFrame(TCP_FLAG_DATA, {}, 0, 1), false,
         QStringLiteral("malformed document")},
        {"an unknown payload mark", EncodeFrame(TCP_FLAG_DATA, echo, 5, 1), false,
         QStringLiteral("malformed document: unknown payload mark 5")},
        {"a wrapper without encryptdata",
         EncodeFrame(TCP_FLAG_DATA,
                     wrapper(QStringLiteral("Test.Echo"), deflate(echo), QStringLiteral("x")), 1,
                     1),
         false, QStringLiteral("has no \"encryptdata\"")},
        {"a broken zlib stream",
         EncodeFrame(TCP_FLAG_DATA, wrapper(QStringLiteral("Test.Echo"), "garbage"), 1, 1), false,
         QStringLiteral("the zlib stream is broken")},
        {"a zlib stream cut short",
         EncodeFrame(TCP_FLAG_DATA, wrapper(QStringLiteral("Test.Echo"), deflate(echo).left(10)),
                     1, 1),
         false, QStringLiteral("the zlib stream is cut short")},
        // Before sign-in a document inflates to 64 KiB at most, a frame is no larger.
        {"a zlib stream inflating beyond 64 KiB before sign-in",
         EncodeFrame(
             TCP_FLAG_DATA,
             wrapper(QStringLiteral("Test.Echo"), deflate(QByteArray(16 * 1024 * 1024, '\0'))), 1,
             1),
         false, QStringLiteral("inflates beyond 65536 bytes")},
        {"a frame above 64 KiB before sign-in",
         EncodeFrame(TCP_FLAG_DATA, {}, 0, 1, 64 * 1024 + 1), false,
         QStringLiteral("refused a frame announcing 65537 bytes (the limit is 65536 before "
                        "sign-in)")},
        {"a truncated frame and a close", EncodeFrame(TCP_FLAG_DATA, echo, 0, 1).left(30), true,
         QStringLiteral("the client closed inside a frame (12 of %1 payload bytes)")
             .arg(echo.size())},
    };

    TestServer server(testHooks);
    ASSERT_TRUE(server.Started());
    // This one connection stays open through every case, so damage done by any broken frame would
    // show in its next echo or in its disconnect count.
    TTCPClient bystander;
    ClientProbe probe;
    probe.Attach(bystander);
    PointAt(bystander, server.Port());
    ASSERT_TRUE(bystander.Connect(15000));

    for (const auto &scenario : cases) {
        SCOPED_TRACE(scenario.name);
        RawFrameConnection raw;
        ASSERT_TRUE(raw.Connect(server.Port()));
        ASSERT_TRUE(raw.SendBytes(scenario.bytes));
        if (scenario.clientCloses)
            raw.Close();
        else
            EXPECT_TRUE(raw.WaitForEnd());
        // The log is waited for rather than read at once, because the server's line may arrive
        // later than the end of the connection.
        EXPECT_TRUE(server.WaitForLog(scenario.logLine)) << server.Log().toStdString();
        // The other connection is served as before.
        const int from = probe.Count();
        SendBytes(bystander, echo);
        std::unique_ptr<TBitDocument> back =
            probe.WaitForDocument(QStringLiteral("Test.Echo"), from);
        ASSERT_TRUE(back);
    }
    EXPECT_EQ(probe.Disconnects(), 0);
    EXPECT_TRUE(bystander.Connected());
    // The truncated frame was never handled: every echo the bystander got was its own.
    EXPECT_EQ(probe.Count(), static_cast<int>(std::size(cases)));
}

TEST(Server, OddFlagsAndHeartbeatsAreDroppedWithoutEndingTheConnection)
{
    TestServer server(testHooks);
    ASSERT_TRUE(server.Started());
    RawFrameConnection raw;
    ASSERT_TRUE(raw.Connect(server.Port()));
    const QByteArray echo = echoDocument(0, 3);
    // All three frames go out in one write, so the server must also find the borders between them.
    // The frame with flag 7 carries a valid echo request; if it were handled, a second echo would
    // come back.
    ASSERT_TRUE(raw.SendBytes(EncodeFrame(7, echo, 0, 1)
                              + EncodeFrame(TCP_FLAG_HEARTBEAT, {}, 0, 2)
                              + EncodeFrame(TCP_FLAG_DATA, echo, 0, 3)));
    std::optional<RawFrameConnection::Frame> reply = raw.ReadDataFrame();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->payload, echo);
    EXPECT_EQ(reply->header.SID, 1u); // the first frame the server sent on this connection
    EXPECT_TRUE(server.WaitForLog(QStringLiteral("dropped a frame with flag 7")));
    // Only that one echo: the next thing to come is the answer to a later request.
    ASSERT_TRUE(raw.SendFrame(TCP_FLAG_DATA, MakeDocument(QStringLiteral("Test.Stats")), 0, 4));
    reply = raw.ReadDataFrame();
    ASSERT_TRUE(reply);
    TBitDocument stats;
    stats.LoadFromBytes(reply->payload);
    EXPECT_EQ(stats.Name(), QStringLiteral("Test.Stats[ACK]"));
    // The heartbeat frame was dropped but counted, and the frame with the odd flag was not counted
    // as one.
    EXPECT_EQ(stats.GetInt32(u"heartbeats"), 1);
}

TEST(Server, SendsItsOwnHeartbeats)
{
    // The client sends nothing at all here, so the frames it reads come from the server's own
    // timer.
    TestServer server({QStringLiteral("--heartbeat-ms"), QStringLiteral("30")});
    ASSERT_TRUE(server.Started());
    RawFrameConnection raw;
    ASSERT_TRUE(raw.Connect(server.Port()));
    // Starting from 0 requires the first SID to be at least 1, and each later one must be greater
    // than the last: heartbeats use up sequence numbers too.
    std::uint32_t lastSid = 0;
    for (int i = 0; i < 3; ++i) {
        std::optional<RawFrameConnection::Frame> frame = raw.ReadFrame();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->header.bFlag, TCP_FLAG_HEARTBEAT);
        EXPECT_EQ(frame->header.dwDataSize, 0u);
        EXPECT_GT(frame->header.SID, lastSid);
        lastSid = frame->header.SID;
    }
}

// A request that keeps the server busy for long (as the first sign-in of a large organisation
// does) must not look like a server gone silent: its heartbeats go on meanwhile, and the
// answer follows once the work is done. "Test.Hold" stands for the long request.
TEST(Server, HeartbeatsGoOnWhileARequestIsHandled)
{
    TestServer server(
        {QStringLiteral("--test-hooks"), QStringLiteral("--heartbeat-ms"), QStringLiteral("30")});
    ASSERT_TRUE(server.Started());
    RawFrameConnection held;
    ASSERT_TRUE(held.Connect(server.Port()));
    ASSERT_TRUE(held.SendFrame(TCP_FLAG_DATA, MakeDocument(QStringLiteral("Test.Hold")), 0, 1));
    // Heartbeats, and only heartbeats, while the request is held.
    for (int i = 0; i < 3; ++i) {
        std::optional<RawFrameConnection::Frame> frame = held.ReadFrame();
        ASSERT_TRUE(frame) << i;
        EXPECT_EQ(frame->header.bFlag, TCP_FLAG_HEARTBEAT) << i;
    }
    // The release has to come over a second connection. That also shows that the server still
    // accepts connections and answers requests while the first one is held.
    RawFrameConnection other;
    ASSERT_TRUE(other.Connect(server.Port()));
    ASSERT_TRUE(
        other.SendFrame(TCP_FLAG_DATA, MakeDocument(QStringLiteral("Test.Release")), 0, 1));
    ASSERT_TRUE(other.ReadDataFrame());
    // More heartbeats may lie queued before the answer, which is why this reads the next data
    // frame and not simply the next frame.
    std::optional<RawFrameConnection::Frame> reply = held.ReadDataFrame();
    ASSERT_TRUE(reply);
    TBitDocument answer;
    answer.LoadFromBytes(reply->payload);
    EXPECT_EQ(answer.Name(), QStringLiteral("Test.Hold[ACK]"));
}

TEST(Server, PushesReachOnlyTheirConnection)
{
    TestServer server(testHooks);
    ASSERT_TRUE(server.Started());
    TTCPClient sender;
    TTCPClient target;
    ClientProbe senderProbe;
    ClientProbe targetProbe;
    senderProbe.Attach(sender);
    targetProbe.Attach(target);
    PointAt(sender, server.Port());
    PointAt(target, server.Port());
    ASSERT_TRUE(sender.Connect(15000));
    ASSERT_TRUE(target.Connect(15000));
    // The target asks for its own statistics because the answer carries "connid", the number by
    // which the sender can then address that connection.
    std::unique_ptr<TBitDocument> targetStats = RequestStats(target, targetProbe);
    ASSERT_TRUE(targetStats);

    auto push = [&](qint64 connection) {
        return Exchange(sender, senderProbe,
                        MakeDocument(QStringLiteral("Test.Push"),
                                     [&](TBitNode *root) {
                                         TBitDocument::CreateNode<TBitNode_Int64>(
                                             root, QStringLiteral("connid"))
                                             ->SetValue(connection);
                                         TBitDocument::CreateNode<TBitNode_String>(
                                             root, QStringLiteral("text"))
                                             ->SetValue(QStringLiteral("你好"));
                                     }),
                        QStringLiteral("Test.Push[ACK]"));
    };
    std::unique_ptr<TBitDocument> ack = push(targetStats->GetInt64(u"connid"));
    ASSERT_TRUE(ack);
    // The fallback of -99 makes a missing "errorcode" fail the check instead of passing for
    // success.
    EXPECT_EQ(ack->GetInt32(u"errorcode", -99), 0);
    std::unique_ptr<TBitDocument> pushed =
        targetProbe.WaitForDocument(QStringLiteral("Server:TestPush"));
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->GetString(u"text"), QStringLiteral("你好"));

    // No connection has this number in a server that has just started, so the push must be refused
    // with error 1.
    ack = push(999999);
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->GetInt32(u"errorcode"), 1);
    // Checked after both pushes: neither the delivered one nor the refused one may come back to
    // the connection that asked for it.
    EXPECT_FALSE(senderProbe.HasDocument(QStringLiteral("Server:TestPush")));
}

TEST(Server, ServesManyClientsAtOnce)
{
    TestServer server(testHooks);
    ASSERT_TRUE(server.Started());
    constexpr int clients = 24;
    constexpr int documents = 40;
    // Clients and probes are held by pointer so that their addresses stay the same while the
    // vectors grow, as each probe is attached to its client.
    std::vector<std::unique_ptr<TTCPClient>> connections;
    std::vector<std::unique_ptr<ClientProbe>> probes;
    for (int c = 0; c < clients; ++c) {
        connections.push_back(std::make_unique<TTCPClient>());
        probes.push_back(std::make_unique<ClientProbe>());
        probes.back()->Attach(*connections.back());
        PointAt(*connections.back(), server.Port());
        ASSERT_TRUE(connections.back()->Connect(15000));
    }
    // One document per client in each round, 24 x 40 = 960 in all, and nothing is awaited in
    // between, so the server has requests from many connections pending together.
    for (int i = 0; i < documents; ++i) {
        for (int c = 0; c < clients; ++c)
            SendBytes(*connections[c], echoDocument(c, i));
    }
    for (int c = 0; c < clients; ++c) {
        SCOPED_TRACE(c);
        ASSERT_TRUE(WaitUntil([&] { return probes[c]->Count() >= documents; }));
        // Comparing by position also demands that answers keep the order of the requests, and the
        // "client" node inside would reveal an echo delivered to the wrong connection.
        for (int i = 0; i < documents; ++i)
            EXPECT_EQ(probes[c]->At(i).data, echoDocument(c, i));
    }
}

TEST(Server, StopsCleanlyOnSigtermAndSigint)
{
    // Each signal gets a fresh server, since the first one has ended by then.
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        TestServer server(testHooks);
        ASSERT_TRUE(server.Started());
        std::vector<std::unique_ptr<TTCPClient>> connections;
        // One probe serves all three connections, so its disconnect count is their sum.
        ClientProbe probe;
        for (int c = 0; c < 3; ++c) {
            connections.push_back(std::make_unique<TTCPClient>());
            probe.Attach(*connections.back());
            PointAt(*connections.back(), server.Port());
            ASSERT_TRUE(connections.back()->Connect(15000));
        }
        // TCP may report a connection as made before the server has accepted it. An answer on the
        // last one shows that the server has taken it up before the signal is sent.
        ASSERT_TRUE(RequestStats(*connections.back(), probe));
        EXPECT_EQ(server.Terminate(signal), 0);
        EXPECT_TRUE(server.Log().contains(QStringLiteral("stopped")));
        EXPECT_TRUE(server.Log().contains(QStringLiteral("closed: the server is stopping")));
        // The clients notice the closing in their own time, so the count is awaited; it must reach
        // 3, one for each connection.
        EXPECT_TRUE(WaitUntil([&] { return probe.Disconnects() == 3; }));
    }
}
