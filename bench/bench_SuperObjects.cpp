// A 5 MB picture in a message: compressing it as one zlib stream at the strongest level (what
// the upload does) beside the default level, the whole road from sending the message to the
// picture stored at the other end through tolva-server, and, for scale, copying the file.
// Two pictures: photo-like bytes (a JPEG barely compresses) and a screenshot-like bitmap.
#include "common/PointAtServer.h"
#include "common/RawClient.h"
#include "common/SignIn.h"
#include "common/TestServer.h"

#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "messaging/Chat.h"
#include "messaging/SuperObjectNotices.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <zlib.h>

#include <memory>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int PictureSize = 5 * 1024 * 1024;

QByteArray PhotoLike()
{
    QByteArray bytes(PictureSize, Qt::Uninitialized);
    QRandomGenerator generator(5);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), PictureSize / 4);
    return bytes;
}

// A 1280 x 1024 screenshot-like bitmap (5 MB as 32-bit BMP): panels and lines of words.
QByteArray ScreenshotLike()
{
    QImage image(1280, 1024, QImage::Format_RGB32);
    image.fill(QColor(0xf4, 0xf5, 0xf7));
    QPainter painter(&image);
    QRandomGenerator generator(7);
    for (int y = 0; y < 1024; y += 24) {
        painter.fillRect(QRect(0, y, 240, 23), QColor(0xe1, 0xe4, 0xea));
        // Words: short dark runs of glyph-sized blocks.
        for (int x = 260; x < 1200; x += 7) {
            if (generator.bounded(6) != 0)
                painter.fillRect(QRect(x, y + 6, 5, 11), QColor(0x30, 0x33, 0x3a));
        }
    }
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

void BM_Compress(benchmark::State &state)
{
    const QByteArray data = state.range(0) == 0 ? PhotoLike() : ScreenshotLike();
    const int level = int(state.range(1));
    uLongf size = 0;
    for (auto _ : state) {
        size = compressBound(uLong(data.size()));
        QByteArray out(qsizetype(size), Qt::Uninitialized);
        compress2(reinterpret_cast<Bytef *>(out.data()), &size,
                  reinterpret_cast<const Bytef *>(data.constData()), uLong(data.size()), level);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * data.size());
    state.counters["ratio"] = double(size) / double(data.size());
    state.SetLabel(state.range(0) == 0 ? "photo-like" : "screenshot-like");
}

void BM_CopyFile(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString from = dir.filePath("picture.jpg");
    const QString to = dir.filePath("copy.jpg");
    QFile file(from);
    file.open(QIODevice::WriteOnly);
    file.write(PhotoLike());
    file.close();
    for (auto _ : state) {
        QFile::remove(to);
        benchmark::DoNotOptimize(QFile::copy(from, to));
    }
    state.SetBytesProcessed(state.iterations() * PictureSize);
}

// test01's session sends the picture to test02 (a raw client that sees it announced), then
// fetches it back as a receiver would, into a chat folder where it is not yet.
void BM_SendToStored(benchmark::State &state)
{
    QTemporaryDir home;
    qputenv("TOLVA_HOME", home.path().toUtf8());
    TestServer server({"--demo", "--test-hooks", "--data", home.filePath("state.db")});
    RawClient receiver(server.Port(), "test02");
    auto client = std::make_unique<TGlobalClient>();
    PointAtServer(*client, server.Port());
    if (!server.Started() || !receiver.SignedIn() || !SignInAs(*client, "test01")) {
        state.SkipWithError("no session");
        return;
    }
    TChatManager *chat = client->ChatManager();
    const QString picture = home.filePath("picture.jpg");
    QFile file(picture);
    file.open(QIODevice::WriteOnly);
    file.write(PhotoLike());
    file.close();

    QString storedId;
    auto stored = Notices::OnSuperObjectDownload.Subscribe(
        [&](TSuperObjectItem *item) { storedId = item->MsgId; });
    double announceSeconds = 0;
    for (auto _ : state) {
        const QString code = chat->GetSuperObjectCode(picture);
        const QString id = chat->GetNewMsgId();
        const int mark = receiver.Mark();
        const auto start = Clock::now();
        if (chat->SendMessage(10002, id, mtChatMsg, mlNormal, code, QString(),
                              code + "|" + picture + "\r\n", Now())
            != TSendResult::Sent) {
            state.SkipWithError("not sent");
            break;
        }
        if (!receiver.WaitFor("Server:CanDownloadSuperObject", mark)) {
            state.SkipWithError("not announced");
            break;
        }
        const auto announced = Clock::now();
        // The sender's own copy would make the download a no-op.
        QFile::remove(client->CurrentUser()->GetUserPath_ChatFiles() + "/"
                      + chat->GetFileNameFromSuperObjectCode(code));
        chat->AddSuperObjectDownloadItem(socChat, 10001, id, code);
        if (!WaitUntil([&] { return storedId == id; }, std::chrono::seconds(60))) {
            state.SkipWithError("not stored");
            break;
        }
        const auto end = Clock::now();
        announceSeconds += std::chrono::duration<double>(announced - start).count();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.counters["upload_to_announce_ms"] =
        benchmark::Counter(announceSeconds * 1000, benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(state.iterations() * PictureSize);
    client.reset();
}

} // namespace

BENCHMARK(BM_Compress)
    ->Args({0, Z_BEST_COMPRESSION})
    ->Args({0, Z_DEFAULT_COMPRESSION})
    ->Args({1, Z_BEST_COMPRESSION})
    ->Args({1, Z_DEFAULT_COMPRESSION})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SendToStored)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
