// Sign-in of the heaviest user of generated organisations of 1,000 to 40,000 users (in
// departments of 40 users, the user holding 2,000 contacts or all of them in a smaller one)
// against a real tolva-server: the time from Login() to "Client:OnLoginSuccess", server
// included, and from the sign-in reply's arrival to it; beside the time to merely decode the
// same reply and the time the contact and department managers take to build their models from
// it, all in the same run; and the process's peak memory over each size's sign-ins.
#include "core/BindingEvents.h"
#include "core/BitDocument.h"
#include "core/Config.h"
#include "core/CurrentUser.h"
#include "core/DocumentPayload.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "core/TCPClient.h"
#include "directory/Contacts.h"
#include "directory/Departments.h"
#include "platform/DebugOutput.h"
#include "platform/UIDispatcher.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <malloc.h>
#include <map>
#include <memory>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

// The organisations, each with a department for every 40 users.
constexpr int kSizes[] = {1000, 5000, 20000, 40000};
constexpr int kUsersPerDepartment = 40;
const QString kAccount = QStringLiteral("user000001");

// A kilobyte figure of /proc/self/status ("VmHWM", "VmRSS").
double StatusMegabytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field) + 1).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

// The bytes allocated on the heap, blocks mapped on their own included.
size_t HeapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// tolva-server with the generated organisation in a state file of its own.
class Server {
public:
    bool Start(const QString &folder, int users)
    {
        FProcess.setProgram(QStringLiteral(TOLVA_BIN_DIR "/tolva-server"));
        // Every service on a free port: a running server may hold the default ones.
        FProcess.setArguments({"--listen", "127.0.0.1", "--port", "0", "--subcmd-port", "0",
                               "--p2p-port", "0", "--http-port", "0", "--data",
                               folder + "/state.db", "--users", QString::number(users),
                               "--departments", QString::number(users / kUsersPerDepartment)});
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProcess.start();
        if (!FProcess.waitForStarted(10000))
            return false;
        QByteArray line;
        while (!line.contains('\n') && FProcess.waitForReadyRead(300000))
            line += FProcess.readAllStandardOutput();
        // The first line names the main port: "main 127.0.0.1:PORT".
        line = line.left(line.indexOf('\n'));
        FPort = quint16(line.mid(line.lastIndexOf(':') + 1).trimmed().toUInt());
        return FPort != 0;
    }
    ~Server()
    {
        FProcess.terminate();
        FProcess.waitForFinished(10000);
    }
    quint16 Port() const { return FPort; }

private:
    QProcess FProcess;
    quint16 FPort = 0;
};

// One session object for the whole run, signing in and out as the benchmark asks.
struct TSession {
    TGlobalClient Client;
    std::atomic<qint64> StartNs{0};
    std::atomic<qint64> ArrivalNs{0};
    std::atomic<qint64> SuccessNs{0};
    std::atomic<bool> Succeeded{false};
    std::mutex PayloadLock;
    QByteArray Payload; // the reply frame as it arrived, kept from the first sign-in
    quint32 Mark = 0;
    std::unique_ptr<TBindingEvent> OnSuccess;

    explicit TSession(quint16 port)
    {
        TNetworkOptions *networks = Client.Config()->NetworkOptions();
        networks->Clear();
        TNetworkItem *item = networks->Add();
        item->SetNetworkName(QStringLiteral("bench"));
        item->SetAddress(QStringLiteral("127.0.0.1"));
        item->SetPort(port);
        if (!networks->SaveData())
            qFatal("the network list cannot be written");
        Client.LoginParams()->SetLoginName(kAccount);
        Client.LoginParams()->SetPassword(QStringLiteral("tolva-demo"));
        Client.LoginParams()->SetFetchUserData(true);

        // Note when the sign-in reply reaches the session (a small organisation's reply
        // travels uncompressed, a large one in a wrapper of the same name).
        const TTCPRecvDataEvent original = Client.MainCmdSocket()->OnRecvData();
        Client.MainCmdSocket()->SetOnRecvData(
            [this, original](TTCPClient *sender, PTCPRECVDATA data) {
                quint16 code = 0;
                quint8 version = 0;
                QString name;
                if (TBitDocument::PrefetchDocumentHeader(data->pDataBuffer, data->dwDataSize,
                                                         code, version, name)
                    && name == QStringLiteral("Users.Login[ACK]")) {
                    ArrivalNs = Clock::now().time_since_epoch().count();
                    std::lock_guard guard(PayloadLock);
                    if (Payload.isEmpty()) {
                        Payload = QByteArray(data->pDataBuffer, qsizetype(data->dwDataSize));
                        Mark = data->dwReserved1;
                    }
                }
                original(sender, data);
            });
        // Runs on the login thread the moment the notice fires.
        OnSuccess = std::make_unique<TBindingEvent>(
            QStringLiteral("Client:OnLoginSuccess"),
            [this](TBindingEvent *) {
                SuccessNs = Clock::now().time_since_epoch().count();
                Succeeded = true;
            },
            false);
    }

    struct TTimes {
        double EndToEnd = -1;   // seconds from Login() to the notice; -1: no sign-in
        double FromArrival = 0; // seconds from the reply's arrival to the notice
    };

    // One sign-in and its sign-out.
    TTimes SignIn()
    {
        Succeeded = false;
        ArrivalNs = 0;
        StartNs = Clock::now().time_since_epoch().count();
        Client.Login();
        if (!UIDispatcher::waitPumping([this] { return Succeeded.load(); },
                                       std::chrono::minutes(3)))
            return {};
        const TTimes times{double(SuccessNs - StartNs) / 1e9, double(SuccessNs - ArrivalNs) / 1e9};
        Client.Logout();
        return times;
    }
};

TSession *Session = nullptr;

// Login() to signed in; beside it the part from the reply's arrival.
void BM_SignIn(benchmark::State &state)
{
    double worst = 0;
    double fromArrival = 0;
    for (auto _ : state) {
        const TSession::TTimes times = Session->SignIn();
        if (times.EndToEnd < 0) {
            state.SkipWithError("the sign-in did not succeed");
            return;
        }
        worst = std::max(worst, times.EndToEnd);
        fromArrival += times.FromArrival;
        state.SetIterationTime(times.EndToEnd);
    }
    state.counters["worst_ms"] = worst * 1000;
    state.counters["arrival_ms"] =
        benchmark::Counter(fromArrival * 1000, benchmark::Counter::kAvgIterations);
    state.counters["peak_MB"] = StatusMegabytes("VmHWM:");
}

// Only the decoding of the same frame: the document the session's handlers start from.
void BM_DecodeReply(benchmark::State &state)
{
    std::lock_guard guard(Session->PayloadLock);
    qint64 documentBytes = 0;
    for (auto _ : state) {
        TBitDocument document;
        QString error;
        if (!DecodeDocumentPayload(Session->Payload, Session->Mark, document, &error)) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        benchmark::DoNotOptimize(document.Root());
        state.PauseTiming();
        documentBytes = document.Size();
        state.ResumeTiming();
    }
    state.counters["frame_MB"] = double(Session->Payload.size()) / (1024 * 1024);
    state.counters["document_MB"] = double(documentBytes) / (1024 * 1024);
}

// What the two managers of this work add: building their models from the decoded reply.
void BM_ManagersFromReply(benchmark::State &state)
{
    auto document = std::make_unique<TBitDocument>();
    QString error;
    {
        std::lock_guard guard(Session->PayloadLock);
        DecodeDocumentPayload(Session->Payload, Session->Mark, *document, &error);
    }
    TGlobalClient &client = Session->Client;
    for (auto _ : state) {
        client.DepartmentManager()->InitWhenLoginSuccess(document.get());
        client.ContactManager()->InitWhenLoginSuccess(document.get());
    }
    // The heap the two models hold: emptied, then built once more.
    TBitDocument empty;
    client.DepartmentManager()->InitWhenLoginSuccess(&empty);
    client.ContactManager()->InitWhenLoginSuccess(&empty);
    const size_t before = HeapBytes();
    client.DepartmentManager()->InitWhenLoginSuccess(document.get());
    client.ContactManager()->InitWhenLoginSuccess(document.get());
    state.counters["model_MB"] = double(HeapBytes() - before) / (1024 * 1024);
    // The heap of the decoded reply, freed with it, against the size of its binary form.
    const size_t withDocument = HeapBytes();
    const double documentBytes = double(document->Size());
    document.reset();
    const double documentHeap = double(withDocument - HeapBytes());
    state.counters["document_heap_MB"] = documentHeap / (1024 * 1024);
    state.counters["heap_per_byte"] = documentHeap / documentBytes;

    std::vector<TDepartNode *> users;
    client.DepartmentManager()->GetDepartUserList(0, users);
    int contacts = 0;
    for (int g = 0; g < client.ContactManager()->Groups()->Count(); ++g)
        contacts += client.ContactManager()->Groups()->Items(g)->ContactList()->Count();
    state.counters["users"] = double(users.size());
    state.counters["contacts"] = contacts;
}

// Prints, after each size's table, what the managers add measured against the decoding; and
// remembers whether any benchmark failed, since each size is a run of its own.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            const std::string &name = run.run_name.function_name;
            FMilliseconds[name.substr(0, name.find('/'))] = run.GetAdjustedRealTime();
            FFailed = FFailed || run.error_occurred;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const double decode = FMilliseconds["BM_DecodeReply"];
        const double managers = FMilliseconds["BM_ManagersFromReply"];
        const double signIn = FMilliseconds["BM_SignIn"];
        if (decode > 0)
            std::printf("Login() to success %.0f ms; decoding %.0f ms; the contact and "
                        "department managers %.0f ms, %.2f times the decoding\n",
                        signIn, decode, managers, managers / decode);
        FMilliseconds.clear();
    }
    bool Failed() const { return FFailed; }

private:
    std::map<std::string, double> FMilliseconds;
    bool FFailed = false;
};

// The peak resident memory from now on (the kernel's high-water mark starts again).
void ResetPeakMemory()
{
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// The sign-ins of one organisation size; false when a step failed.
bool RunSize(int users, RatioReporter &reporter)
{
    QTemporaryDir folder;
    Server server;
    QElapsedTimer generation;
    generation.start();
    if (!server.Start(folder.path(), users)) {
        std::fprintf(stderr, "tolva-server did not start\n");
        return false;
    }
    std::printf("\norganisation of %d users in %d departments generated in %.1f s\n", users,
                users / kUsersPerDepartment, double(generation.elapsed()) / 1000);
    ResetPeakMemory();
    const double baseline = StatusMegabytes("VmRSS:");
    TSession session(server.Port());
    Session = &session;
    // A first sign-in outside the measurements: the server strengthens the account's
    // password hash at its first use, and the reply frame is kept for the decoding.
    if (session.SignIn().EndToEnd < 0) {
        std::fprintf(stderr, "the first sign-in failed\n");
        Session = nullptr;
        return false;
    }
    std::printf("memory before the session: %.1f MB resident\n", baseline);
    benchmark::ClearRegisteredBenchmarks();
    const std::string suffix = "/users:" + std::to_string(users);
    benchmark::RegisterBenchmark(("BM_SignIn" + suffix).c_str(), BM_SignIn)
        ->Iterations(5)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_DecodeReply" + suffix).c_str(), BM_DecodeReply)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_ManagersFromReply" + suffix).c_str(), BM_ManagersFromReply)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("peak resident memory over the sign-ins of %d users: %.1f MB\n", users,
                StatusMegabytes("VmHWM:"));
    Session = nullptr;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("TOLVA_HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The session's own log lines are not what is measured.
    SetDebugOutputSink([](const QString &) {});
    RatioReporter reporter;
    bool ok = true;
    for (const int users : kSizes)
        ok = RunSize(users, reporter) && ok;
    benchmark::Shutdown();
    return ok && !reporter.Failed() ? 0 : 1;
}
