// Shared files of a group over loopback: a 100 MB file uploaded by a session to tolva-server
// in 256 KiB blocks over one sub-command connection, and downloaded again into the user's
// ShareFiles folder, beside a plain TCP copy of the same bytes in the same run.
#include "TransferAims.h"

#include "common/PointAtServer.h"
#include "common/SignIn.h"
#include "common/TcpCopy.h"
#include "common/TestServer.h"

#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "directory/Groups.h"
#include "directory/ShareFiles.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

using Clock = std::chrono::steady_clock;
constexpr qint64 FileBytes = 100LL * 1024 * 1024;
constexpr qint32 Group = 102;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

template <class Item> bool WaitFinished(const std::shared_ptr<Item> &item)
{
    return WaitUntil([&] { return item->TransmitCompleted || item->TransmitError; },
                     std::chrono::minutes(5))
           && item->TransmitCompleted;
}

void BM_ShareFile(benchmark::State &state)
{
    QTemporaryDir home;
    qputenv("TOLVA_HOME", home.path().toUtf8());
    TestServer server({"--demo", "--data", home.filePath("state.db")});
    auto client = std::make_unique<TGlobalClient>();
    PointAtServer(*client, server.Port());
    if (!server.Started() || !SignInAs(*client, "test01")) {
        state.SkipWithError("no session");
        return;
    }
    const QString source = home.filePath("source.bin");
    {
        QFile file(source);
        file.open(QIODevice::WriteOnly);
        QByteArray block(TTeamShareFiles::BlockSize, '\0');
        for (qint64 at = 0; at < FileBytes; at += block.size()) {
            for (qsizetype i = 0; i < block.size(); ++i)
                block[i] = char((at / 7 + i * 13) & 0xFF);
            file.write(block);
        }
    }
    TTeamShareFiles *shares = client->GroupManager()->ShareFiles();
    const QString target = client->CurrentUser()->GetUserPath_ShareFiles() + "/source.bin";
    double up = 0, down = 0, tcp = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        shares->UploadShareFile(Group, source, {}, {}, {}, {});
        const auto upload = shares->ShareFilesUploadList()->Items().front();
        if (!WaitFinished(upload)) {
            state.SkipWithError("the upload failed");
            return;
        }
        const double upSeconds = SecondsSince(start);

        QFile::remove(target);
        start = Clock::now();
        shares->DownloadShareFile(Group, upload->SID, "source.bin", false, target, {}, false, {});
        const auto download = shares->ShareFilesDownloadList()->Items().front();
        if (!WaitFinished(download)) {
            state.SkipWithError("the download failed");
            return;
        }
        const double downSeconds = SecondsSince(start);
        const double tcpSeconds = TcpCopySeconds(source, FileBytes, home.filePath("tcp.bin"),
                                                 TTeamShareFiles::BlockSize);
        if (tcpSeconds <= 0) {
            state.SkipWithError("the TCP copy failed");
            return;
        }
        state.SetIterationTime(upSeconds + downSeconds);
        up += upSeconds;
        down += downSeconds;
        tcp += tcpSeconds;
    }
    const double n = double(state.iterations());
    state.counters["upload_MBps"] = double(FileBytes) * n / up / 1e6;
    state.counters["download_MBps"] = double(FileBytes) * n / down / 1e6;
    state.counters["tcp_copy_MBps"] = double(FileBytes) * n / tcp / 1e6;
    // Each direction as a part of the plain copy's throughput.
    state.counters["upload_vs_tcp"] = tcp / up;
    state.counters["download_vs_tcp"] = tcp / down;
    PrintTransferAims("shared files", tcp / up, tcp / down);
    client.reset();
}

} // namespace

BENCHMARK(BM_ShareFile)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
