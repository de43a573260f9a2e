// Loading the resource pack at start: the manager's Init (decipher, parse, decode the fixed
// images and emotions, extract the files) beside deciphering and parsing the same pack with
// TBitDocument alone, and the resident memory Init adds.
#include "UI/Resource.h"
#include "core/BitDocument.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

const QString PackFile = QStringLiteral(TOLVA_BIN_DIR "/Resource.dat");

double StatusMegabytes(const char *AField)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(AField))
            return line.mid(qstrlen(AField) + 1).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

// Every start after the first: the extracted files are there already.
void BM_ResourceManagerInit(benchmark::State &state)
{
    for (auto _ : state) {
        TResourceManager manager;
        if (!manager.Init(PackFile))
            state.SkipWithError("Init failed");
        benchmark::DoNotOptimize(manager.Man_Small());
    }
}
BENCHMARK(BM_ResourceManagerInit)->Unit(benchmark::kMillisecond);

void BM_BitDocumentReadAndDecipher(benchmark::State &state)
{
    for (auto _ : state) {
        QFile file(PackFile);
        file.open(QIODevice::ReadOnly);
        TBitDocument document;
        document.LoadFromBytes(DecipherResourcePack(file.readAll(), ResourcePackKey));
        benchmark::DoNotOptimize(document.Root());
    }
}
BENCHMARK(BM_BitDocumentReadAndDecipher)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("TOLVA_HOME", home.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    std::printf("pack: %lld bytes\n", static_cast<long long>(QFile(PackFile).size()));
    const double before = StatusMegabytes("VmRSS:");
    {
        // The first Init of an installation also writes the emotion and conversation files.
        TResourceManager manager;
        if (!manager.Init(PackFile)) {
            std::fprintf(stderr, "Init failed on %s\n", qPrintable(PackFile));
            return 1;
        }
        std::printf("resident memory: %.1f MB before Init, %.1f MB after (+%.1f MB)\n", before,
                    StatusMegabytes("VmRSS:"), StatusMegabytes("VmRSS:") - before);
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
}
