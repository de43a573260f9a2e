// Encoding and decoding of a document shaped like a large sign-in reply, beside a plain
// memcpy of the same bytes in the same run.
#include "core/BitDocument.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// About 50,000 nodes: rows of positional fields, mostly strings and Int32.
const QByteArray &LoginReplyBytes()
{
    static const QByteArray bytes = [] {
        TBitDocument doc;
        doc.SetName("Users.Login[ACK]");
        TBitDocument::CreateNode<TBitNode_Int32>(doc.Root(), "errorcode")->SetValue(0);
        TBitNode *users = TBitDocument::CreateNode(bntDirectory, doc.Root(), "departusers");
        for (int i = 0; i < 5000; ++i) {
            TBitNode *row = TBitDocument::CreateNode(bntDirectory, users, "row");
            TBitDocument::CreateNode<TBitNode_Int32>(row, "$1")->SetValue(10000 + i);
            TBitDocument::CreateNode<TBitNode_String>(row, "$2")->SetValue(
                QStringLiteral("user%1").arg(i));
            TBitDocument::CreateNode<TBitNode_String>(row, "$3")->SetValue(
                QString::fromUtf8("张三丰") + QString::number(i));
            TBitDocument::CreateNode<TBitNode_Int32>(row, "$4")->SetValue(i % 500);
            TBitDocument::CreateNode<TBitNode_String>(row, "$5")->SetValue(
                QStringLiteral("138%1").arg(i, 8, 10, QLatin1Char('0')));
            TBitDocument::CreateNode<TBitNode_Int32>(row, "$6")->SetValue(1);
            TBitDocument::CreateNode<TBitNode_String>(row, "$7")->SetValue(
                QStringLiteral("face%1.png").arg(i % 40));
            TBitDocument::CreateNode<TBitNode_Float64>(row, "$8")->SetValue(46000.0 + i);
            TBitDocument::CreateNode<TBitNode_String>(row, "$9")->SetValue(
                QString::fromUtf8("研发部"));
        }
        return doc.SaveToBytes();
    }();
    return bytes;
}

void BM_Memcpy(benchmark::State &state)
{
    const QByteArray &src = LoginReplyBytes();
    std::vector<char> dst(size_t(src.size()));
    for (auto _ : state) {
        std::memcpy(dst.data(), src.constData(), size_t(src.size()));
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * src.size());
}

// Decoding alone: the previous document is freed outside the timed part.
void BM_Decode(benchmark::State &state)
{
    const QByteArray &src = LoginReplyBytes();
    for (auto _ : state) {
        auto *doc = new TBitDocument;
        doc->LoadFromBytes(src);
        benchmark::DoNotOptimize(doc->Root());
        state.PauseTiming();
        delete doc;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * src.size());
}

// Decoding and freeing, as a received document lives and dies.
void BM_DecodeAndFree(benchmark::State &state)
{
    const QByteArray &src = LoginReplyBytes();
    for (auto _ : state) {
        TBitDocument doc;
        doc.LoadFromBytes(src);
        benchmark::DoNotOptimize(doc.Root());
    }
    state.SetBytesProcessed(state.iterations() * src.size());
}

void BM_Encode(benchmark::State &state)
{
    TBitDocument doc;
    doc.LoadFromBytes(LoginReplyBytes());
    for (auto _ : state) {
        QByteArray bytes = doc.SaveToBytes();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * LoginReplyBytes().size());
}

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAndFree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);

// Prints the two ratios to memcpy after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            const auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end())
                rates[run.benchmark_name()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const double copy = rates["BM_Memcpy"];
        if (copy <= 0)
            return;
        for (const char *name : {"BM_Decode", "BM_DecodeAndFree", "BM_Encode"}) {
            const double rate = rates[name];
            if (rate <= 0)
                continue;
            std::printf("%s: %.1f MB/s, memcpy %.1f MB/s, 1/%.1f of memcpy\n", name, rate / 1e6,
                        copy / 1e6, copy / rate);
        }
    }
    std::map<std::string, double> rates;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    std::printf("document: %lld bytes\n", static_cast<long long>(LoginReplyBytes().size()));
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
