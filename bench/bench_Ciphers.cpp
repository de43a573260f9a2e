// AES-128 ECB encryption and MD5 throughput of our routines (libcrypto behind a call of our
// own, with its set-up per call) beside libcrypto used directly in the same run, reported as
// ratios (ours / direct). AES-NI is switched off, as on machines without it: the program re-executes itself with
// OPENSSL_ia32cap=~0x200000200000000 unless that variable is already set.
#include "core/AES.h"
#include "core/MD5.h"

#include <QBuffer>
#include <QByteArray>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

QByteArray Input(qsizetype size)
{
    QByteArray data(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char((i * 131 + 7) & 0xFF);
    return data;
}

// Runs both sides once per iteration, alternating, and reports each side's throughput and
// their ratio.
void Compare(benchmark::State &state, qsizetype bytes, const std::function<void()> &ours,
             const std::function<void()> &openSsl)
{
    Clock::duration oursTime{}, openSslTime{};
    for (auto _ : state) {
        auto start = Clock::now();
        ours();
        auto middle = Clock::now();
        openSsl();
        auto end = Clock::now();
        oursTime += middle - start;
        openSslTime += end - middle;
    }
    const double total = double(bytes) * double(state.iterations()) / (1024.0 * 1024.0);
    const double oursRate = total / std::chrono::duration<double>(oursTime).count();
    const double openSslRate = total / std::chrono::duration<double>(openSslTime).count();
    state.counters["tolva_MiBps"] = oursRate;
    state.counters["openssl_MiBps"] = openSslRate;
    state.counters["ratio"] = oursRate / openSslRate;
}

void BM_AES128_EncryptBlocks(benchmark::State &state)
{
    const qsizetype size = state.range(0);
    QByteArray data = Input(size);
    QByteArray output(size + 16, '\0');
    TAESKey128 key{};
    for (int i = 0; i < 16; ++i)
        key[size_t(i)] = uint8_t(i * 17);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);

    Compare(
        state, size,
        [&] {
            std::copy_n(data.constData(), size, output.data());
            AES128ECB(key, true, reinterpret_cast<uint8_t *>(output.data()), size);
            benchmark::DoNotOptimize(output.data());
        },
        [&] {
            int length = 0;
            EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), nullptr);
            EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(output.data()), &length,
                              reinterpret_cast<const unsigned char *>(data.constData()),
                              int(size));
            benchmark::DoNotOptimize(output.data());
        });
    EVP_CIPHER_CTX_free(ctx);
}
BENCHMARK(BM_AES128_EncryptBlocks)->Arg(64)->Arg(64 * 1024);

// The stream routine as the resource pack and message columns use it.
void BM_AES128_EncryptStream(benchmark::State &state)
{
    const qsizetype size = state.range(0);
    QByteArray data = Input(size);
    QByteArray output(size + 16, '\0');
    TAESKey128 key{};
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);

    Compare(
        state, size,
        [&] {
            QBuffer in(&data);
            in.open(QIODevice::ReadOnly);
            QByteArray result;
            result.reserve(size + 16);
            QBuffer out(&result);
            out.open(QIODevice::WriteOnly);
            EncryptStreamECB128(in, 0, key, out);
            benchmark::DoNotOptimize(result.data());
        },
        [&] {
            int length = 0;
            EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), nullptr);
            EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(output.data()), &length,
                              reinterpret_cast<const unsigned char *>(data.constData()),
                              int(size));
            benchmark::DoNotOptimize(output.data());
        });
    EVP_CIPHER_CTX_free(ctx);
}
BENCHMARK(BM_AES128_EncryptStream)->Arg(1024 * 1024);

void BM_MD5(benchmark::State &state)
{
    const qsizetype size = state.range(0);
    const QByteArray data = Input(size);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    Compare(
        state, size,
        [&] {
            TMD5Context context;
            MD5Init(context);
            MD5Update(context, data.constData(), size_t(size));
            benchmark::DoNotOptimize(MD5Final(context));
        },
        [&] {
            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned int length = 0;
            EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
            EVP_DigestUpdate(ctx, data.constData(), size_t(size));
            EVP_DigestFinal_ex(ctx, digest, &length);
            benchmark::DoNotOptimize(digest);
        });
    EVP_MD_CTX_free(ctx);
}
BENCHMARK(BM_MD5)->Arg(64)->Arg(64 * 1024);

} // namespace

int main(int argc, char **argv)
{
    // OpenSSL reads its capability mask when it loads, so the switch needs a fresh process.
    if (!std::getenv("OPENSSL_ia32cap")) {
        setenv("OPENSSL_ia32cap", "~0x200000200000000", 1);
        execv("/proc/self/exe", argv);
        // Could not re-execute: run anyway and say so.
        std::fprintf(stderr, "bench_Ciphers: OpenSSL runs with AES-NI\n");
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
