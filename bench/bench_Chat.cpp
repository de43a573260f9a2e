// Messages from one client to another through tolva-server: one at a time, each waiting for
// its receipt, and pipelined; beside bare document round trips over the same transport.
#include "core/BitDocument.h"
#include "core/DocumentPayload.h"
#include "core/TCPClient.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>

using namespace std::chrono_literals;

namespace {

// Measures how fast documents and chat messages travel between two clients of a server process
// started for the run. The first benchmark to run builds the shared fixture: it starts the server,
// learns its port from its output, then signs in the receiver and the sender. Each client's
// receive callback tallies documents by name, and a benchmark notes a tally, sends, and blocks
// until the tally has grown by the expected amount. The receiver answers each pushed message from
// inside its callback. Failures in start-up or sign-in surface through the fixture's readiness
// check, which each benchmark makes before its loop.
constexpr qint32 Receiver = 10002;
constexpr qint32 Sender = 10001;

// A tolva-server with the demo organisation in a temporary state file.
class Server {
public:
    Server()
    {
        FProcess.setProgram(QDir(QStringLiteral(TOLVA_BIN_DIR)).filePath("tolva-server"));
        // Port 0 lets the system choose free ports, so the run cannot collide with a server
        // already listening. The chosen main port has to be read back from standard output.
        FProcess.setArguments({"--listen", "127.0.0.1", "--port", "0", "--subcmd-port", "0",
                               "--p2p-port", "0", "--http-port", "0", "--demo", "--test-hooks",
                               "--data", FDir.filePath("state.db")});
        FProcess.setStandardErrorFile(QProcess::nullDevice());
        FProcess.start();
        if (!FProcess.waitForStarted(10000))
            return;
        // Waits for a complete line, not just some bytes, or for the process to end. If it exits
        // without printing, the match below fails and FPort stays 0, which Setup takes as failure.
        while (!FProcess.canReadLine() && FProcess.state() == QProcess::Running)
            FProcess.waitForReadyRead(100);
        static const QRegularExpression mainLine(QStringLiteral("^main 127\\.0\\.0\\.1:(\\d+)$"));
        const auto match = mainLine.match(QString::fromUtf8(FProcess.readLine()).trimmed());
        if (match.hasMatch())
            FPort = std::uint16_t(match.captured(1).toUInt());
    }
    ~Server()
    {
        // The process has to be gone before FDir removes the directory holding its state file.
        // Members are destroyed after this body runs, FProcess first and FDir last.
        FProcess.terminate();
        FProcess.waitForFinished(10000);
    }
    std::uint16_t Port() const { return FPort; }

private:
    QTemporaryDir FDir;
    QProcess FProcess;
    std::uint16_t FPort = 0;
};

QByteArray Document(const QString &name, const std::function<void(TBitNode *)> &fill = {})
{
    TBitDocument document;
    document.SetName(name);
    // An empty fill yields a document that has a name and no fields.
    if (fill)
        fill(document.Root());
    return document.SaveToBytes();
}

// A signed-in raw client that counts what arrives by name and can answer pushes itself.
class Client {
public:
    using Answer = std::function<void(Client &, const TBitDocument &)>;

    Client(std::uint16_t port, const QString &account, Answer answer = {})
        : FAnswer(std::move(answer))
    {
        // The handler is installed before Connect so that no early document is missed. WaitFor
        // blocks its caller, so this has to run on another thread for a wait to succeed, hence the
        // lock around FCounts.
        FTcp.SetOnRecvData([this](TTCPClient *, PTCPRECVDATA received) {
            TBitDocument document;
            QString error;
            const QByteArray data(received->pDataBuffer, qsizetype(received->dwDataSize));
            if (!DecodeDocumentPayload(data, received->dwReserved1, document, &error))
                return;
            // Answers before counting and outside the lock, so a thread woken by the new count
            // knows the answer has already been handed to Send, and an answer may itself call
            // Count.
            if (FAnswer)
                FAnswer(*this, document);
            {
                std::lock_guard lock(FLock);
                ++FCounts[document.Name()];
            }
            FChanged.notify_all();
        });
        FTcp.SetServerAddress(QStringLiteral("127.0.0.1"));
        FTcp.SetServerPort(port);
        if (!FTcp.Connect(15000))
            return;
        Send(Document("Users.Login", [&](TBitNode *root) {
            TBitDocument::CreateNode<TBitNode_String>(root, "SuportsServerVersion")
                ->SetValue(QStringLiteral("1.0.1.1"));
            TBitDocument::CreateNode<TBitNode_String>(root, "LoginName")->SetValue(account);
            TBitDocument::CreateNode<TBitNode_String>(root, "Password")
                ->SetValue(QStringLiteral("tolva-demo"));
            TBitDocument::CreateNode<TBitNode_Int32>(root, "LoginStatus")->SetValue(1);
            TBitDocument::CreateNode<TBitNode_Bool32>(root, "FetchUserData")->SetValue(false);
        }));
        // Stays false if Connect failed or no acknowledgement came within WaitFor's limit.
        FSignedIn = WaitFor("Users.Login[ACK]", 1);
    }
    // Disconnects while the lock, the counts and the answer used by the callback still exist.
    ~Client() { FTcp.Disconnect(); }

    bool SignedIn() const { return FSignedIn; }
    void Send(const QByteArray &bytes) { FTcp.SendData(bytes.constData(), quint32(bytes.size())); }
    std::int64_t Count(const QString &name)
    {
        std::lock_guard lock(FLock);
        // A name not seen yet is inserted with a count of 0, so callers need no special case for
        // the first arrival.
        return FCounts[name];
    }
    // Counts only grow, so callers pass a total and not an increment. The condition is tested
    // before sleeping, so a document that arrived before the call still satisfies it. Returns
    // false after 30 seconds.
    bool WaitFor(const QString &name, std::int64_t count)
    {
        std::unique_lock lock(FLock);
        return FChanged.wait_for(lock, 30s, [&] { return FCounts[name] >= count; });
    }

private:
    TTCPClient FTcp;
    Answer FAnswer;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::map<QString, std::int64_t> FCounts;
    bool FSignedIn = false;
};

QByteArray Message(qint64 n)
{
    return Document("Chat.SendMessage", [&](TBitNode *root) {
        TBitDocument::CreateNode<TBitNode_Int32>(root, "userid")->SetValue(Receiver);
        TBitDocument::CreateNode<TBitNode_String>(root, "msgid")
            ->SetValue(QStringLiteral("%1").arg(n, 32, 16, QLatin1Char('0')));
        TBitDocument::CreateNode<TBitNode_Int16>(root, "msgtype")->SetValue(0);
        TBitDocument::CreateNode<TBitNode_Int16>(root, "msglevel")->SetValue(0);
        TBitDocument::CreateNode<TBitNode_String>(root, "content")
            ->SetValue(QStringLiteral("一条普通的消息 with some text"));
        TBitDocument::CreateNode<TBitNode_String>(root, "fontstring")->SetValue(QString());
    });
}

// The receiver confirms every message as a client does.
void Confirm(Client &client, const TBitDocument &push)
{
    // Other documents, the login acknowledgement among them, also pass through here and must not
    // be answered.
    if (push.Name() != QLatin1String("Server:ReceivedMessage"))
        return;
    client.Send(Document("Chat.ReportMessage", [&](TBitNode *root) {
        TBitDocument::CreateNode<TBitNode_Int32>(root, "userid")
            ->SetValue(push.GetInt32(u"sender_userid"));
        TBitDocument::CreateNode<TBitNode_String>(root, "msgid")
            ->SetValue(push.GetString(u"msgid"));
    }));
}

// Members are destroyed in reverse order, so both clients disconnect before the server is stopped.
struct Setup {
    Server server;
    std::unique_ptr<Client> sender;
    std::unique_ptr<Client> receiver;
    qint64 next = 1;

    Setup()
    {
        if (server.Port() == 0)
            return;
        // The receiver signs in first, so it is online before the sender can send anything.
        receiver = std::make_unique<Client>(server.Port(), "test02", Confirm);
        sender = std::make_unique<Client>(server.Port(), "test01");
    }
    // Testing sender for null covers receiver too, because the constructor creates receiver first.
    bool Ready() const { return sender && sender->SignedIn() && receiver->SignedIn(); }
};

Setup &Shared()
{
    // The library may call a benchmark function several times while it settles on an iteration
    // count. The static keeps one server and one pair of sign-ins for all those calls, and lets
    // message numbers run on without repeats.
    static Setup setup;
    return setup;
}

void BM_BareDocumentRoundTrip(benchmark::State &state)
{
    Setup &s = Shared();
    if (!s.Ready()) {
        state.SkipWithError("tolva-server did not start");
        return;
    }
    // Built once outside the loop, so encoding this document is not timed; the message benchmarks
    // encode each message inside theirs.
    const QByteArray echo = Document("Test.Echo", [](TBitNode *root) {
        TBitDocument::CreateNode<TBitNode_String>(root, "content")
            ->SetValue(QStringLiteral("一条普通的消息 with some text"));
    });
    for (auto _ : state) {
        // Read before sending, or a fast echo could already be included and the wait would expect
        // one too many. With 7 counted so far, the wait is for 8.
        const std::int64_t before = s.sender->Count("Test.Echo");
        s.sender->Send(echo);
        if (!s.sender->WaitFor("Test.Echo", before + 1))
            state.SkipWithError("no echo");
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_MessageWithReceipt(benchmark::State &state)
{
    Setup &s = Shared();
    if (!s.Ready()) {
        state.SkipWithError("tolva-server did not start");
        return;
    }
    for (auto _ : state) {
        const std::int64_t before = s.sender->Count("Server:ReceivedMessageReport");
        s.sender->Send(Message(s.next++));
        if (!s.sender->WaitFor("Server:ReceivedMessageReport", before + 1))
            state.SkipWithError("no receipt");
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_MessagesPipelined(benchmark::State &state)
{
    Setup &s = Shared();
    if (!s.Ready()) {
        state.SkipWithError("tolva-server did not start");
        return;
    }
    const int batch = int(state.range(0));
    for (auto _ : state) {
        const std::int64_t before = s.sender->Count("Server:ReceivedMessageReport");
        for (int i = 0; i < batch; ++i)
            s.sender->Send(Message(s.next++));
        // Waiting for the whole batch leaves no receipt of this iteration to be counted in the
        // next one's starting value.
        if (!s.sender->WaitFor("Server:ReceivedMessageReport", before + batch))
            state.SkipWithError("receipts missing");
    }
    // Counts messages, not batches: 50 iterations of 100 give 5,000 items, so the rate compares
    // directly with the one-at-a-time benchmark.
    state.SetItemsProcessed(state.iterations() * batch);
}

} // namespace

// Wall-clock time is used because the benchmark thread mostly sleeps while the server and the
// callbacks work; its own CPU time would leave that out.
BENCHMARK(BM_BareDocumentRoundTrip)->UseRealTime();
BENCHMARK(BM_MessageWithReceipt)->UseRealTime();
BENCHMARK(BM_MessagesPipelined)->Arg(100)->UseRealTime();

BENCHMARK_MAIN();
