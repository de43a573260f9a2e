// Throughput of the offline road: one file uploaded by the sender's session to tolva-server
// and downloaded by the receiver's, each a chain of 256 KiB requests, a few ahead of their
// replies, over loopback. In the same run: a plain TCP copy of the same file in 256 KiB
// blocks on loopback (read, send, receive, write), the yardstick every transfer benchmark
// shares: a file transfer reads and writes files too.
#include "TransferAims.h"

#include "common/PointAtServer.h"
#include "common/SignIn.h"
#include "common/TcpCopy.h"
#include "common/TestServer.h"

#include "core/BindingEvents.h"
#include "core/GlobalClient.h"
#include "peer/FileTrans.h"
#include "peer/FileTransNotices.h"
#include "platform/DebugOutput.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr qint64 FileBytes = 64LL * 1024 * 1024;
constexpr int Piece = 262144;
constexpr qint32 test02 = 10002;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

QTemporaryDir &Folder()
{
    static QTemporaryDir folder;
    return folder;
}

QString Source()
{
    const QString path = Folder().filePath(QStringLiteral("source.bin"));
    if (!QFile::exists(path)) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            QByteArray block(qsizetype(Piece), '\0');
            for (qint64 at = 0; at < FileBytes; at += block.size()) {
                for (qsizetype i = 0; i < block.size(); ++i)
                    block[i] = char((at / 5 + i * 11) & 0xFF);
                file.write(block);
            }
        }
    }
    return path;
}

// One session signed in as the user; runs the transfer and returns its seconds (-1: failed).
double Transfer(TestServer &server, const QString &login,
                const std::function<QString(TFileTransManager &)> &start)
{
    TGlobalClient client;
    PointAtServer(client, server.Port());
    if (!SignInAs(client, login))
        return -1;
    QString done;
    auto completed = Notices::OnCompleteFileTransSession.Subscribe(
        [&](TFileTransSession *session) { done = session->FSID; });
    const Clock::time_point begin = Clock::now();
    const QString sid = start(*client.FileTransManager());
    const bool ok = !sid.isEmpty() && WaitUntil([&] { return done == sid; }, 600s);
    const double seconds = SecondsSince(begin);
    client.Logout();
    return ok ? seconds : -1;
}

double Upload(TestServer &server)
{
    return Transfer(server, QStringLiteral("test01"), [](TFileTransManager &files) {
        QString sid;
        if (!files.SendFile(test02, Source(), sid, QString()))
            return QString();
        files.SendFileByOffline(sid);
        return sid;
    });
}

double Download(TestServer &server)
{
    const QString target = Folder().filePath(QStringLiteral("target.bin"));
    QFile::remove(target);
    const double seconds =
        Transfer(server, QStringLiteral("test02"), [&](TFileTransManager &files) {
            // The file waits in the sign-in list.
            QString sid;
            WaitUntil([&] {
                files.Lock();
                for (const auto &session : files.Sessions()) {
                    if (session->FIsOfflineFiles && session->FSessionState == ftssWaiting)
                        sid = session->FSID;
                }
                files.UnLock();
                return !sid.isEmpty();
            });
            files.AcceptFile(sid, true, target);
            return sid;
        });
    const bool whole = QFileInfo(target).size() == FileBytes;
    QFile::remove(target);
    return whole ? seconds : -1;
}

void BM_OfflineFile(benchmark::State &state)
{
    QTemporaryDir data;
    TestServer server({QStringLiteral("--demo"), QStringLiteral("--data"),
                       data.filePath(QStringLiteral("state.db"))});
    if (!server.Started()) {
        state.SkipWithError("no server");
        return;
    }
    Source();
    double up = 0, down = 0, tcp = 0;
    for (auto _ : state) {
        const double upload = Upload(server);
        const double download = Download(server);
        const double copy = TcpCopySeconds(Source(), FileBytes,
                                           Folder().filePath(QStringLiteral("tcp.bin")), Piece);
        if (upload <= 0 || download <= 0 || copy <= 0) {
            state.SkipWithError("a transfer did not complete");
            return;
        }
        state.SetIterationTime(upload + download);
        up += upload;
        down += download;
        tcp += copy;
    }
    const double n = double(state.iterations());
    state.counters["upload_MBps"] = double(FileBytes) * n / up / 1e6;
    state.counters["download_MBps"] = double(FileBytes) * n / down / 1e6;
    state.counters["tcp_copy_MBps"] = double(FileBytes) * n / tcp / 1e6;
    // Each direction as a part of the plain copy's throughput.
    state.counters["upload_vs_tcp"] = tcp / up;
    state.counters["download_vs_tcp"] = tcp / down;
    PrintTransferAims("offline files", tcp / up, tcp / down);
}
BENCHMARK(BM_OfflineFile)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("TOLVA_HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The sessions' own log lines are not what is measured.
    SetDebugOutputSink([](const QString &) {});
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
