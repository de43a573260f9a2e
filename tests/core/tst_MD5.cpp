// MD5: RFC 1321's suite, then texts, pieces and files against OpenSSL on random input.
#include "core/Exception.h"
#include "core/MD5.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>

namespace {

// The reference side of the comparisons. The hex is lower case, so it matches the text forms asked
// for with true; the forms asked for with false are upper case.
QString OpenSslMd5Hex(const QByteArray &data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.constData(), size_t(data.size()), digest, &length, EVP_md5(), nullptr);
    return QString::fromLatin1(QByteArray(reinterpret_cast<char *>(digest), int(length)).toHex());
}

// The generator is taken by reference, so one call goes on where the last stopped and each buffer
// gets new bytes. The tests seed it with constants, so a failing input comes back on the next run.
QByteArray RandomBytes(std::mt19937 &random, qsizetype length)
{
    QByteArray bytes(length, '\0');
    for (auto &b : bytes)
        b = char(random() & 0xFF);
    return bytes;
}

} // namespace

TEST(MD5, Rfc1321TestSuite)
{
    const std::pair<const char *, const char *> suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"1234567890123456789012345678901234567890123456789012345678901234567890123456"
         "7890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto &[text, digest] : suite) {
        EXPECT_EQ(MD5StringHex(QString::fromLatin1(text), true), QLatin1String(digest));
        EXPECT_EQ(MD5StringHex(QString::fromLatin1(text), false),
                  QString::fromLatin1(digest).toUpper());
    }
}

TEST(MD5, TextsUseTheLowByteOfEachCodeUnit)
{
    std::mt19937 random(11);
    for (int i = 0; i < 300; ++i) {
        QString text;
        QByteArray lowBytes;
        const int length = int(random() % 200);
        for (int j = 0; j < length; ++j) {
            // The whole 16-bit range is drawn, lone surrogates included, so no text encoding could
            // turn these units into bytes without loss. Only the low byte is hashed: 0x4E2D gives
            // 0x2D.
            const char16_t unit = char16_t(random() % 0x10000);
            text.append(QChar(unit));
            lowBytes.append(char(unit & 0xFF));
        }
        ASSERT_EQ(MD5StringHex(text, true), OpenSslMd5Hex(lowBytes));
    }
    // U+4E2D and U+002D share their low byte.
    EXPECT_EQ(MD5String(QStringLiteral("中")), MD5String(QStringLiteral("-")));
}

TEST(MD5, IncrementalPiecesGiveTheOneShotDigest)
{
    std::mt19937 random(12);
    for (int i = 0; i < 100; ++i) {
        const QByteArray data = RandomBytes(random, qsizetype(random() % 1000));
        TMD5Context context;
        MD5Init(context);
        qsizetype at = 0;
        while (at < data.size()) {
            // A piece may be 0 to 129 bytes long. That covers empty updates, pieces that end
            // inside a 64-byte block and pieces that fill two blocks and start a third (129 = 2 *
            // 64 + 1). An empty piece leaves the position as it is and the next draw goes on.
            const qsizetype piece = std::min<qsizetype>(data.size() - at, random() % 130);
            MD5Update(context, data.constData() + at, size_t(piece));
            at += piece;
        }
        ASSERT_EQ(MD5DigestToHex(MD5Final(context), true), OpenSslMd5Hex(data));
    }
}

TEST(MD5, FilesOfEverySizeAroundThePieceBoundary)
{
    QTemporaryDir dir;
    std::mt19937 random(13);
    // MD5 padding adds one byte and an 8-byte length, so 55 bytes still fit one block (55 + 1 + 8
    // = 64) and 56 need a second. The sizes around 8192 do the same for reading in pieces.
    for (qsizetype size : {0, 1, 55, 56, 64, 8191, 8192, 8193, 16384, 100000, 1 << 20}) {
        const QByteArray data = RandomBytes(random, size);
        const QString name = dir.filePath(QStringLiteral("f%1.bin").arg(size));
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        // The file has to be closed before MD5File opens it by name, or bytes still in the buffer
        // would be left out of the digest.
        file.close();
        EXPECT_EQ(MD5DigestToHex(MD5File(name), true), OpenSslMd5Hex(data)) << size;
    }
    // The loop above wrote f0.bin with no bytes in it, so this is the digest of an empty file, in
    // upper case.
    EXPECT_EQ(MD5DigestToHex(MD5File(dir.filePath(QStringLiteral("f0.bin"))), false),
              QStringLiteral("D41D8CD98F00B204E9800998ECF8427E"));
}

TEST(MD5, FileThatCannotBeReadRaises)
{
    QTemporaryDir dir;
    // A name that does not exist, a directory and an empty name must each raise. A digest returned
    // here could be taken for that of an empty file.
    EXPECT_THROW(MD5File(dir.filePath(QStringLiteral("missing"))), Exception);
    EXPECT_THROW(MD5File(dir.path()), Exception);
    EXPECT_THROW(MD5File(QString()), Exception);
}
