// AES-128 in ECB mode over OpenSSL's EVP interface, and the ECB stream and text routines
// built on it.
#include "core/AES.h"

#include <QBuffer>
#include <QByteArray>
#include <QIODevice>

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <climits>
#include <memory>

namespace {

// A multiple of 16, so that only the last chunk of a stream can end in a partial block. ECB
// carries nothing from block to block, which is why each chunk can go through AES128ECB on its own
// and still give the same bytes as one pass over the whole stream.
constexpr qint64 ChunkSize = 64 * 1024;

void ReadExact(QIODevice &source, char *data, qint64 length)
{
    // A device may hand over fewer bytes than asked, so reading goes on until the length is met. A
    // read of 0 counts as failure like -1 does; otherwise a source that ends early would keep the
    // loop turning forever.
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
        // A sequential device cannot seek, so there "the whole source" is what is available at
        // this moment; bytes that arrive later are not part of it.
        if (!source.isSequential())
            source.seek(0);
        return source.isSequential() ? source.bytesAvailable() : source.size();
    }
    const qint64 left =
        source.isSequential() ? source.bytesAvailable() : source.size() - source.pos();
    // With 100 bytes, position 90 and count 32 this gives 10. A negative count, or a position past
    // the end, gives 0, and the callers' loops then do nothing.
    return std::max<qint64>(0, std::min(count, left));
}

int HexDigitValue(QChar c)
{
    // A table: deciphering stored texts reads millions of digits.
    static const auto Values = [] {
        std::array<int8_t, 128> values;
        // -1 marks every character that is no hexadecimal digit, so callers test for a negative
        // value.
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
    // The range test comes first because the table covers only the 128 ASCII codes; a full-width
    // digit, for example, gives -1.
    return u < 128 ? Values[u] : -1;
}

// Fetched once: looking the cipher up by name on every call would cost more than deciphering
// a stored message.
const EVP_CIPHER *Aes128Ecb()
{
    // Shared by all callers and kept for the life of the process. A failed fetch is kept too: the
    // pointer stays null, and AES128ECB throws on every call.
    static EVP_CIPHER *const cipher = EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr);
    return cipher;
}

} // namespace

void AES128ECB(const TAESKey128 &key, bool encrypt, uint8_t *data, qsizetype length)
{
    // With padding off, a partial block would stay behind in the context instead of being written.
    // A length of 0 passes and leaves the data alone.
    if (length % 16 != 0)
        throw EAESError(QStringLiteral("Invalid buffer size for decryption"));
    // The smart pointer frees the context on every way out, including the throws below.
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(
        EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    // The tests run left to right, so the context and the cipher are known to exist before they
    // are used. Padding must go off before any data passes: with it on, decryption would hold back
    // the last block and the check on written below would fail.
    if (!context
        || !Aes128Ecb()
        || EVP_CipherInit_ex(context.get(), Aes128Ecb(), nullptr, key.data(), nullptr,
                             encrypt ? 1 : 0)
               != 1
        || EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1)
        throw Exception(QStringLiteral("The AES cipher cannot be set up"));
    // EVP takes int lengths: long buffers go through in whole-block pieces.
    constexpr qsizetype MaxPiece = qsizetype(INT_MAX) / 16 * 16;
    for (qsizetype at = 0; at < length;) {
        // INT_MAX is 2147483647, so a piece is at most 2147483632 bytes. Being whole blocks, a
        // piece leaves nothing in the context for the next one, and no final call is needed.
        const int piece = int(std::min(length - at, MaxPiece));
        int written = 0;
        // Input and output are the same address, which EVP allows; buffers that overlap only in
        // part would be refused.
        if (EVP_CipherUpdate(context.get(), data + at, &written, data + at, piece) != 1
            || written != piece)
            throw Exception(QStringLiteral("The AES cipher failed"));
        at += piece;
    }
}

void EncryptStreamECB128(QIODevice &source, qint64 count, const TAESKey128 &key, QIODevice &dest)
{
    qint64 length = StreamLength(source, count);
    QByteArray chunk;
    while (length > 0) {
        const qint64 piece = std::min(length, ChunkSize);
        // Rounds up to whole blocks: a piece of 20 gives 35 / 16 * 16 = 32, while a piece of 16
        // stays 16.
        const qint64 padded = (piece + 15) / 16 * 16;
        // The whole chunk is zeroed before each read, since it still holds the previous
        // ciphertext, which would otherwise end up as the fill of a short last piece.
        chunk.fill('\0', padded);
        ReadExact(source, chunk.data(), piece);
        // A last partial block is zero-filled to a whole block; decryption keeps the fill.
        AES128ECB(key, true, reinterpret_cast<uint8_t *>(chunk.data()), padded);
        WriteExact(dest, chunk.constData(), padded);
        length -= piece;
    }
}

void DecryptStreamECB128(QIODevice &source, qint64 count, const TAESKey128 &key, QIODevice &dest)
{
    qint64 length = StreamLength(source, count);
    if (length == 0)
        return;
    // The total is checked before the first read, so a wrong length leaves dest untouched. A read
    // error later on leaves the chunks already written in dest.
    if (length % 16 != 0)
        throw EAESError(QStringLiteral("Invalid buffer size for decryption"));
    QByteArray chunk;
    while (length > 0) {
        const qint64 piece = std::min(length, ChunkSize);
        chunk.resize(piece);
        ReadExact(source, chunk.data(), piece);
        AES128ECB(key, false, reinterpret_cast<uint8_t *>(chunk.data()), piece);
        WriteExact(dest, chunk.constData(), piece);
        length -= piece;
    }
}

TAESKey128 AESKeyFromText(const QString &keyText)
{
    TAESKey128 key{};
    const qsizetype used = std::min<qsizetype>(16, keyText.size());
    // Only the low byte of a unit counts: U+4E2D puts 0x2D into the key. Shorter texts leave the
    // zeros set above.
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
    // The extra two zero bytes are the closing NUL. Seven units make 16 bytes, exactly one block;
    // eight make 18, which the stream routine fills up to 32. An empty text still gives one block,
    // 32 hex digits.
    QByteArray plain((text.size() + 1) * 2, '\0');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        // Low byte first whatever the machine's byte order: U+4E2D is stored as 2D 4E.
        // AESDecryptString puts the units together in the same order.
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
        // "4F" gives 4 * 16 + 15 = 79; a lone final "7" gives 7, not 0x70.
        bytes[i / 2] = char(digits == 2 ? high * 16 + low : high);
    }
    if (bytes.isEmpty())
        return QString();
    // The test is on bytes, not digits, so 31 digits also pass: they make 16 bytes.
    if (bytes.size() % 16 != 0)
        throw EAESError(QStringLiteral("Invalid buffer size for decryption"));
    auto *data = reinterpret_cast<uint8_t *>(bytes.data());
    AES128ECB(AESKeyFromText(keyText), false, data, bytes.size());

    qsizetype units = 0;
    // Both bytes of a unit must be zero to end the text; U+0100, stored as 00 01, does not end it.
    // The bound covers a text that fills its blocks without a NUL.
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
    // Count 0 rewinds a seekable source first, so its current position does not matter; dest is
    // written from where it stands.
    DecryptStreamECB128(source, 0, AESKeyFromText(keyText), dest);
}
