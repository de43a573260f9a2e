// AES-128 (table-driven) and the ECB stream and text routines built on it.
#include "core/AES.h"

#include <QBuffer>
#include <QByteArray>
#include <QIODevice>

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t Mul2(uint8_t value)
{
    return uint8_t((value << 1) ^ ((value & 0x80) ? 0x1B : 0x00));
}

constexpr uint8_t Multiply(uint8_t a, uint8_t b)
{
    uint8_t product = 0;
    while (b) {
        if (b & 1)
            product ^= a;
        a = Mul2(a);
        b >>= 1;
    }
    return product;
}

constexpr uint32_t RotateRight8(uint32_t word)
{
    return (word >> 8) | (word << 24);
}

// All tables are derived from the field arithmetic at compile time, so no hand-typed
// constant can be wrong.
struct Tables {
    uint8_t SBox[256] = {};
    uint8_t InvSBox[256] = {};
    uint32_t Te[4][256] = {};
    uint32_t Td[4][256] = {};

    constexpr Tables()
    {
        // Powers of the generator 3 give every non-zero element with its logarithm, and
        // the inverse of 3^i is 3^(255-i).
        uint8_t power[256] = {};
        uint8_t logarithm[256] = {};
        uint8_t value = 1;
        for (int i = 0; i < 255; ++i) {
            power[i] = value;
            logarithm[value] = uint8_t(i);
            value = uint8_t(Mul2(value) ^ value);
        }
        for (int x = 0; x < 256; ++x) {
            const uint8_t inverse = x == 0 ? 0 : power[(255 - logarithm[x]) % 255];
            uint8_t s = inverse;
            uint8_t result = 0x63;
            for (int i = 0; i < 5; ++i) {
                result ^= s;
                s = uint8_t((s << 1) | (s >> 7));
            }
            SBox[x] = result;
            InvSBox[result] = uint8_t(x);
        }
        for (int x = 0; x < 256; ++x) {
            const uint8_t s = SBox[x];
            uint32_t word = (uint32_t(Mul2(s)) << 24) | (uint32_t(s) << 16) | (uint32_t(s) << 8)
                            | uint32_t(Mul2(s) ^ s);
            const uint8_t v = InvSBox[x];
            uint32_t inverseWord =
                (uint32_t(Multiply(v, 0x0E)) << 24) | (uint32_t(Multiply(v, 0x09)) << 16)
                | (uint32_t(Multiply(v, 0x0D)) << 8) | uint32_t(Multiply(v, 0x0B));
            for (int t = 0; t < 4; ++t) {
                Te[t][x] = word;
                Td[t][x] = inverseWord;
                word = RotateRight8(word);
                inverseWord = RotateRight8(inverseWord);
            }
        }
    }
};

constexpr Tables T;

inline uint32_t LoadBigEndian(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8)
           | uint32_t(p[3]);
}

inline void StoreBigEndian(uint32_t word, uint8_t *p)
{
    p[0] = uint8_t(word >> 24);
    p[1] = uint8_t(word >> 16);
    p[2] = uint8_t(word >> 8);
    p[3] = uint8_t(word);
}

inline uint32_t SubWord(uint32_t w)
{
    return (uint32_t(T.SBox[w >> 24]) << 24) | (uint32_t(T.SBox[(w >> 16) & 0xFF]) << 16)
           | (uint32_t(T.SBox[(w >> 8) & 0xFF]) << 8) | uint32_t(T.SBox[w & 0xFF]);
}

inline uint32_t InvMixColumn(uint32_t w)
{
    return T.Td[0][T.SBox[w >> 24]] ^ T.Td[1][T.SBox[(w >> 16) & 0xFF]]
           ^ T.Td[2][T.SBox[(w >> 8) & 0xFF]] ^ T.Td[3][T.SBox[w & 0xFF]];
}

constexpr qint64 ChunkSize = 64 * 1024;

void ReadExact(QIODevice &source, char *data, qint64 length)
{
    while (length > 0) {
        const qint64 got = source.read(data, length);
        if (got <= 0)
            throw Exception(QStringLiteral("Stream read error"));
        data += got;
        length -= got;
    }
}

void WriteExact(QIODevice &dest, const char *data, qint64 length)
{
    if (dest.write(data, length) != length)
        throw Exception(QStringLiteral("Stream write error"));
}

// Count 0 means the whole source from its start; otherwise no more than what is left.
qint64 StreamLength(QIODevice &source, qint64 count)
{
    if (count == 0) {
        if (!source.isSequential())
            source.seek(0);
        return source.isSequential() ? source.bytesAvailable() : source.size();
    }
    const qint64 left =
        source.isSequential() ? source.bytesAvailable() : source.size() - source.pos();
    return std::max<qint64>(0, std::min(count, left));
}

int HexDigitValue(QChar c)
{
    // A table: deciphering stored texts reads millions of digits.
    static const auto Values = [] {
        std::array<int8_t, 128> values;
        values.fill(-1);
        for (int d = 0; d < 10; ++d)
            values[size_t('0' + d)] = int8_t(d);
        for (int d = 0; d < 6; ++d) {
            values[size_t('A' + d)] = int8_t(10 + d);
            values[size_t('a' + d)] = int8_t(10 + d);
        }
        return values;
    }();
    const char16_t u = c.unicode();
    return u < 128 ? Values[u] : -1;
}

} // namespace

void ExpandAESKeyForEncryption(const TAESKey128 &key, TAESExpandedKey128 &expandedKey)
{
    uint32_t *w = expandedKey.Words.data();
    for (int i = 0; i < 4; ++i)
        w[i] = LoadBigEndian(key.data() + 4 * i);
    uint32_t roundConstant = 0x01;
    for (int i = 4; i < 44; ++i) {
        uint32_t temp = w[i - 1];
        if (i % 4 == 0) {
            temp = SubWord((temp << 8) | (temp >> 24)) ^ (roundConstant << 24);
            roundConstant = Mul2(uint8_t(roundConstant));
        }
        w[i] = w[i - 4] ^ temp;
    }
}

void ExpandAESKeyForDecryption(const TAESKey128 &key, TAESExpandedKey128 &expandedKey)
{
    TAESExpandedKey128 forward;
    ExpandAESKeyForEncryption(key, forward);
    // Equivalent inverse cipher: round keys in reverse order, inner ones through
    // InvMixColumns, so decryption runs on the same table structure as encryption.
    for (int round = 0; round <= 10; ++round) {
        for (int j = 0; j < 4; ++j) {
            const uint32_t word = forward.Words[4 * (10 - round) + j];
            expandedKey.Words[4 * round + j] =
                (round == 0 || round == 10) ? word : InvMixColumn(word);
        }
    }
}

void EncryptAES(const uint8_t *input, const TAESExpandedKey128 &expandedKey, uint8_t *output)
{
    const uint32_t *rk = expandedKey.Words.data();
    uint32_t s0 = LoadBigEndian(input) ^ rk[0];
    uint32_t s1 = LoadBigEndian(input + 4) ^ rk[1];
    uint32_t s2 = LoadBigEndian(input + 8) ^ rk[2];
    uint32_t s3 = LoadBigEndian(input + 12) ^ rk[3];
    for (int round = 1; round < 10; ++round) {
        rk += 4;
        const uint32_t t0 = T.Te[0][s0 >> 24] ^ T.Te[1][(s1 >> 16) & 0xFF]
                            ^ T.Te[2][(s2 >> 8) & 0xFF] ^ T.Te[3][s3 & 0xFF] ^ rk[0];
        const uint32_t t1 = T.Te[0][s1 >> 24] ^ T.Te[1][(s2 >> 16) & 0xFF]
                            ^ T.Te[2][(s3 >> 8) & 0xFF] ^ T.Te[3][s0 & 0xFF] ^ rk[1];
        const uint32_t t2 = T.Te[0][s2 >> 24] ^ T.Te[1][(s3 >> 16) & 0xFF]
                            ^ T.Te[2][(s0 >> 8) & 0xFF] ^ T.Te[3][s1 & 0xFF] ^ rk[2];
        const uint32_t t3 = T.Te[0][s3 >> 24] ^ T.Te[1][(s0 >> 16) & 0xFF]
                            ^ T.Te[2][(s1 >> 8) & 0xFF] ^ T.Te[3][s2 & 0xFF] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    const uint8_t *S = T.SBox;
    StoreBigEndian((uint32_t(S[s0 >> 24]) << 24 | uint32_t(S[(s1 >> 16) & 0xFF]) << 16
                    | uint32_t(S[(s2 >> 8) & 0xFF]) << 8 | uint32_t(S[s3 & 0xFF]))
                       ^ rk[0],
                   output);
    StoreBigEndian((uint32_t(S[s1 >> 24]) << 24 | uint32_t(S[(s2 >> 16) & 0xFF]) << 16
                    | uint32_t(S[(s3 >> 8) & 0xFF]) << 8 | uint32_t(S[s0 & 0xFF]))
                       ^ rk[1],
                   output + 4);
    StoreBigEndian((uint32_t(S[s2 >> 24]) << 24 | uint32_t(S[(s3 >> 16) & 0xFF]) << 16
                    | uint32_t(S[(s0 >> 8) & 0xFF]) << 8 | uint32_t(S[s1 & 0xFF]))
                       ^ rk[2],
                   output + 8);
    StoreBigEndian((uint32_t(S[s3 >> 24]) << 24 | uint32_t(S[(s0 >> 16) & 0xFF]) << 16
                    | uint32_t(S[(s1 >> 8) & 0xFF]) << 8 | uint32_t(S[s2 & 0xFF]))
                       ^ rk[3],
                   output + 12);
}

void DecryptAES(const uint8_t *input, const TAESExpandedKey128 &expandedKey, uint8_t *output)
{
    const uint32_t *rk = expandedKey.Words.data();
    uint32_t s0 = LoadBigEndian(input) ^ rk[0];
    uint32_t s1 = LoadBigEndian(input + 4) ^ rk[1];
    uint32_t s2 = LoadBigEndian(input + 8) ^ rk[2];
    uint32_t s3 = LoadBigEndian(input + 12) ^ rk[3];
    for (int round = 1; round < 10; ++round) {
        rk += 4;
        const uint32_t t0 = T.Td[0][s0 >> 24] ^ T.Td[1][(s3 >> 16) & 0xFF]
                            ^ T.Td[2][(s2 >> 8) & 0xFF] ^ T.Td[3][s1 & 0xFF] ^ rk[0];
        const uint32_t t1 = T.Td[0][s1 >> 24] ^ T.Td[1][(s0 >> 16) & 0xFF]
                            ^ T.Td[2][(s3 >> 8) & 0xFF] ^ T.Td[3][s2 & 0xFF] ^ rk[1];
        const uint32_t t2 = T.Td[0][s2 >> 24] ^ T.Td[1][(s1 >> 16) & 0xFF]
                            ^ T.Td[2][(s0 >> 8) & 0xFF] ^ T.Td[3][s3 & 0xFF] ^ rk[2];
        const uint32_t t3 = T.Td[0][s3 >> 24] ^ T.Td[1][(s2 >> 16) & 0xFF]
                            ^ T.Td[2][(s1 >> 8) & 0xFF] ^ T.Td[3][s0 & 0xFF] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    const uint8_t *S = T.InvSBox;
    StoreBigEndian((uint32_t(S[s0 >> 24]) << 24 | uint32_t(S[(s3 >> 16) & 0xFF]) << 16
                    | uint32_t(S[(s2 >> 8) & 0xFF]) << 8 | uint32_t(S[s1 & 0xFF]))
                       ^ rk[0],
                   output);
    StoreBigEndian((uint32_t(S[s1 >> 24]) << 24 | uint32_t(S[(s0 >> 16) & 0xFF]) << 16
                    | uint32_t(S[(s3 >> 8) & 0xFF]) << 8 | uint32_t(S[s2 & 0xFF]))
                       ^ rk[1],
                   output + 4);
    StoreBigEndian((uint32_t(S[s2 >> 24]) << 24 | uint32_t(S[(s1 >> 16) & 0xFF]) << 16
                    | uint32_t(S[(s0 >> 8) & 0xFF]) << 8 | uint32_t(S[s3 & 0xFF]))
                       ^ rk[2],
                   output + 8);
    StoreBigEndian((uint32_t(S[s3 >> 24]) << 24 | uint32_t(S[(s2 >> 16) & 0xFF]) << 16
                    | uint32_t(S[(s1 >> 8) & 0xFF]) << 8 | uint32_t(S[s0 & 0xFF]))
                       ^ rk[3],
                   output + 12);
}

void EncryptStreamECB128(QIODevice &source, qint64 count, const TAESKey128 &key, QIODevice &dest)
{
    TAESExpandedKey128 expandedKey;
    ExpandAESKeyForEncryption(key, expandedKey);
    qint64 length = StreamLength(source, count);
    QByteArray chunk;
    while (length > 0) {
        const qint64 piece = std::min(length, ChunkSize);
        const qint64 padded = (piece + 15) / 16 * 16;
        chunk.fill('\0', padded);
        ReadExact(source, chunk.data(), piece);
        // A last partial block is zero-filled to a whole block; decryption keeps the fill.
        auto *bytes = reinterpret_cast<uint8_t *>(chunk.data());
        for (qint64 offset = 0; offset < padded; offset += 16)
            EncryptAES(bytes + offset, expandedKey, bytes + offset);
        WriteExact(dest, chunk.constData(), padded);
        length -= piece;
    }
}

void DecryptStreamECB128(QIODevice &source, qint64 count, const TAESKey128 &key, QIODevice &dest)
{
    qint64 length = StreamLength(source, count);
    if (length == 0)
        return;
    if (length % 16 != 0)
        throw EAESError(QStringLiteral("Invalid buffer size for decryption"));
    TAESExpandedKey128 expandedKey;
    ExpandAESKeyForDecryption(key, expandedKey);
    QByteArray chunk;
    while (length > 0) {
        const qint64 piece = std::min(length, ChunkSize);
        chunk.resize(piece);
        ReadExact(source, chunk.data(), piece);
        auto *bytes = reinterpret_cast<uint8_t *>(chunk.data());
        for (qint64 offset = 0; offset < piece; offset += 16)
            DecryptAES(bytes + offset, expandedKey, bytes + offset);
        WriteExact(dest, chunk.constData(), piece);
        length -= piece;
    }
}

TAESKey128 AESKeyFromText(const QString &keyText)
{
    TAESKey128 key{};
    const qsizetype used = std::min<qsizetype>(16, keyText.size());
    for (qsizetype i = 0; i < used; ++i)
        key[size_t(i)] = uint8_t(keyText.at(i).unicode() & 0xFF);
    return key;
}

QString BytesToHexText(const uint8_t *data, qsizetype length)
{
    static const char Digits[] = "0123456789ABCDEF";
    QString text(length * 2, Qt::Uninitialized);
    QChar *out = text.data();
    for (qsizetype i = 0; i < length; ++i) {
        *out++ = QLatin1Char(Digits[data[i] >> 4]);
        *out++ = QLatin1Char(Digits[data[i] & 0x0F]);
    }
    return text;
}

QString AESEncryptString(const QString &text, const QString &keyText)
{
    QByteArray plain((text.size() + 1) * 2, '\0');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        plain[2 * i] = char(unit & 0xFF);
        plain[2 * i + 1] = char(unit >> 8);
    }
    QBuffer source(&plain);
    source.open(QIODevice::ReadOnly);
    QByteArray cipher;
    QBuffer dest(&cipher);
    dest.open(QIODevice::WriteOnly);
    EncryptStreamECB128(source, 0, AESKeyFromText(keyText), dest);
    return BytesToHexText(reinterpret_cast<const uint8_t *>(cipher.constData()), cipher.size());
}

QString AESDecryptString(const QString &hexText, const QString &keyText)
{
    // Pairs of digits from the start; a final lone digit is a byte of its own. The blocks are
    // deciphered in place: the local history runs this once per stored message it reads.
    QByteArray bytes((hexText.size() + 1) / 2, Qt::Uninitialized);
    const QChar *hex = hexText.constData();
    for (qsizetype i = 0; i < hexText.size(); i += 2) {
        const qsizetype digits = std::min<qsizetype>(2, hexText.size() - i);
        const int high = HexDigitValue(hex[i]);
        const int low = digits == 2 ? HexDigitValue(hex[i + 1]) : 0;
        if (high < 0 || low < 0) {
            throw Exception(QStringLiteral("'%1' is not a valid hexadecimal number")
                                .arg(hexText.mid(i, digits)));
        }
        bytes[i / 2] = char(digits == 2 ? high * 16 + low : high);
    }
    if (bytes.isEmpty())
        return QString();
    if (bytes.size() % 16 != 0)
        throw EAESError(QStringLiteral("Invalid buffer size for decryption"));
    TAESExpandedKey128 expandedKey;
    ExpandAESKeyForDecryption(AESKeyFromText(keyText), expandedKey);
    auto *data = reinterpret_cast<uint8_t *>(bytes.data());
    for (qsizetype offset = 0; offset < bytes.size(); offset += 16)
        DecryptAES(data + offset, expandedKey, data + offset);

    qsizetype units = 0;
    while (units < bytes.size() / 2 && (data[2 * units] | data[2 * units + 1]) != 0)
        ++units;
    QString text(units, Qt::Uninitialized);
    QChar *out = text.data();
    for (qsizetype i = 0; i < units; ++i)
        out[i] = QChar(char16_t(data[2 * i] | (data[2 * i + 1] << 8)));
    return text;
}

void AESDecryptStream(QIODevice &source, QIODevice &dest, const QString &keyText)
{
    DecryptStreamECB128(source, 0, AESKeyFromText(keyText), dest);
}
