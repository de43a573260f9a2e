// AES-128: the standard's vectors, then every stream and text routine against OpenSSL on
// random input, with the padding, hex and code page rules of each routine.
#include "core/AES.h"
#include "core/AnsiAES.h"

#include <QBuffer>
#include <QByteArray>

#include <gtest/gtest.h>
#include <iconv.h>
#include <openssl/evp.h>

#include <random>

namespace {

// QByteArray::fromHex takes either letter case, so expected values can be written as they are
// usually printed: "d6d0cec4" becomes four bytes.
QByteArray FromHex(const char *hex)
{
    return QByteArray::fromHex(hex);
}

// Bytes past the sixteenth are ignored. Missing ones stay zero because the key is
// value-initialised.
TAESKey128 KeyFromBytes(const QByteArray &bytes)
{
    TAESKey128 key{};
    for (int i = 0; i < 16 && i < bytes.size(); ++i)
        key[size_t(i)] = uint8_t(bytes[i]);
    return key;
}

// OpenSSL AES-128-ECB over whole blocks (no padding unless asked).
QByteArray OpenSslEcb(const QByteArray &input, const TAESKey128 &key, bool encrypt,
                      bool pkcs7 = false)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0);
    // OpenSSL pads by default. Left on, it would append a 16-byte block to whole-block input when
    // encrypting, and would check and strip padding when decrypting.
    EVP_CIPHER_CTX_set_padding(ctx, pkcs7 ? 1 : 0);
    // PKCS#7 adds 1 to 16 bytes, so the spare 32 always hold the longer result.
    QByteArray output(input.size() + 32, '\0');
    int length = 0;
    int last = 0;
    EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char *>(output.data()), &length,
                     reinterpret_cast<const unsigned char *>(input.constData()),
                     int(input.size()));
    // The final call continues where the update stopped. With PKCS#7, 16 input bytes give 16 from
    // the update and 16 here; without padding, whole blocks leave nothing and last is 0.
    EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char *>(output.data()) + length, &last);
    EVP_CIPHER_CTX_free(ctx);
    output.resize(length + last);
    return output;
}

QByteArray ZeroFilled(QByteArray data)
{
    // The outer modulo keeps whole blocks unchanged: 17 bytes gain 15 zeros, while 16 or 0 bytes
    // gain none.
    data.append((16 - data.size() % 16) % 16, '\0');
    return data;
}

// The generator is passed by reference so that successive calls move along one sequence. Each test
// seeds it with a constant, which makes a failing case repeatable.
QByteArray RandomBytes(std::mt19937 &random, qsizetype length)
{
    QByteArray bytes(length, '\0');
    for (auto &b : bytes)
        b = char(random() & 0xFF);
    return bytes;
}

QString RandomText(std::mt19937 &random, int length)
{
    QString text;
    // The remainder runs from 0 to 0xD7FE, so units lie in 1 to 0xD7FF. That leaves out NUL, which
    // would end the decrypted text early, and the surrogates, which start at 0xD800.
    for (int i = 0; i < length; ++i)
        text.append(QChar(char16_t(1 + random() % 0xD7FF)));
    return text;
}

// Writes the low byte first whatever the host's byte order, so U+4E2D becomes 2D 4E. No terminator
// is added; a caller that needs one appends two zero bytes.
QByteArray Utf16LE(const QString &text)
{
    QByteArray bytes;
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

QString UpperHex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

// Runs EncryptStreamECB128 between two memory buffers and returns what was written. The seek comes
// after the open because opening puts the position back at 0. Exceptions pass through to the
// calling test.
QByteArray EncryptStream(const QByteArray &input, qint64 startPos, qint64 count,
                         const TAESKey128 &key)
{
    QByteArray source = input;
    QBuffer in(&source);
    in.open(QIODevice::ReadOnly);
    in.seek(startPos);
    QByteArray result;
    QBuffer out(&result);
    out.open(QIODevice::WriteOnly);
    EncryptStreamECB128(in, count, key, out);
    return result;
}

} // namespace

TEST(AES, StandardVectorForOneBlock)
{
    // FIPS-197 appendix C.1.
    const TAESKey128 key = KeyFromBytes(FromHex("009e604a6e419cd6a010ed980eea3d8a"));
    const QByteArray plain = FromHex("00112233445566778899aabbccddeeff");
    QByteArray block = plain;
    // The non-const data() detaches block from plain, so encrypting in place leaves plain intact
    // for the comparison after decryption.
    auto *bytes = reinterpret_cast<uint8_t *>(block.data());
    AES128ECB(key, true, bytes, block.size());
    EXPECT_EQ(block, FromHex("69c4e0d86a7b0430d8cdb78070b4c55a"));
    AES128ECB(key, false, bytes, block.size());
    EXPECT_EQ(block, plain);
    // A length that is not a multiple of 16 must be refused, even though the buffer itself holds a
    // full block.
    EXPECT_THROW(AES128ECB(key, false, bytes, 15), EAESError);
}

TEST(AES, BlockCipherMatchesOpenSslOnRandomKeysAndBlocks)
{
    std::mt19937 random(1);
    for (int i = 0; i < 200; ++i) {
        const TAESKey128 key = KeyFromBytes(RandomBytes(random, 16));
        // Sizes cycle through one to five blocks, 16 to 80 bytes, so the handling of successive
        // blocks is compared as well.
        const QByteArray plain = RandomBytes(random, 16 * (1 + i % 5));
        QByteArray cipher = plain;
        auto *bytes = reinterpret_cast<uint8_t *>(cipher.data());
        AES128ECB(key, true, bytes, cipher.size());
        ASSERT_EQ(cipher, OpenSslEcb(plain, key, true));
        AES128ECB(key, false, bytes, cipher.size());
        ASSERT_EQ(cipher, plain);
    }
}

TEST(AES, EncryptStreamZeroFillsTheLastBlockAndFollowsTheLengthRule)
{
    std::mt19937 random(2);
    // Lengths around block and internal chunk boundaries.
    for (qsizetype length : {1, 15, 16, 17, 31, 32, 100, 65535, 65536, 65537, 200001}) {
        const QByteArray input = RandomBytes(random, length);
        const TAESKey128 key = KeyFromBytes(RandomBytes(random, 16));
        const QByteArray expected = OpenSslEcb(ZeroFilled(input), key, true);
        ASSERT_EQ(EncryptStream(input, 0, 0, key), expected) << length;
        // Count 0 restarts from the beginning whatever the position.
        ASSERT_EQ(EncryptStream(input, length / 2, 0, key), expected) << length;
        // A count beyond the end takes what is left after the position.
        const qint64 start = length / 3;
        // For length 17 the start is 5 and the count 34: the 12 bytes left are encrypted and
        // zero-filled to one block.
        ASSERT_EQ(EncryptStream(input, start, length * 2, key),
                  OpenSslEcb(ZeroFilled(input.mid(start)), key, true));
        // A smaller count takes only that many bytes.
        if (length > 5) {
            // The guard keeps the count positive, since a length of 5 would give 0, which means
            // the whole stream. Three bytes stay unread at the end, so it is the count that stops
            // the reading, not the end of the data.
            ASSERT_EQ(EncryptStream(input, 2, length - 5, key),
                      OpenSslEcb(ZeroFilled(input.mid(2, length - 5)), key, true));
        }
    }
    const TAESKey128 key{};
    // Nothing to encrypt gives no output at all, not a block of zeros. The next line reaches the
    // same result from position 3 of a three-byte stream.
    EXPECT_TRUE(EncryptStream(QByteArray(), 0, 0, key).isEmpty());
    EXPECT_TRUE(EncryptStream(QByteArray("abc"), 3, 5, key).isEmpty());
}

TEST(AES, StreamsWriteAtTheDestinationsPosition)
{
    const TAESKey128 key{};
    QByteArray input(16, 'x');
    QBuffer in(&input);
    in.open(QIODevice::ReadOnly);
    QByteArray target("HEADER");
    QBuffer out(&target);
    out.open(QIODevice::ReadWrite);
    // Opening leaves the position at 0, where the cipher text would overwrite the header.
    out.seek(out.size());
    EncryptStreamECB128(in, 0, key, out);
    EXPECT_EQ(target.left(6), QByteArray("HEADER"));
    EXPECT_EQ(target.mid(6), OpenSslEcb(input, key, true));
}

TEST(AES, DecryptStreamRejectsPartialBlocksBeforeReading)
{
    std::mt19937 random(3);
    const TAESKey128 key = KeyFromBytes(RandomBytes(random, 16));
    for (qsizetype length : {16, 48, 65536, 65552}) {
        const QByteArray cipher = RandomBytes(random, length);
        QByteArray source = cipher;
        QBuffer in(&source);
        in.open(QIODevice::ReadOnly);
        QByteArray result;
        QBuffer out(&result);
        out.open(QIODevice::WriteOnly);
        DecryptStreamECB128(in, 0, key, out);
        ASSERT_EQ(result, OpenSslEcb(cipher, key, false));
    }

    for (qsizetype length : {1, 15, 17, 30, 33}) {
        QByteArray source(length, 'a');
        QBuffer in(&source);
        in.open(QIODevice::ReadOnly);
        QByteArray result;
        QBuffer out(&result);
        out.open(QIODevice::WriteOnly);
        try {
            DecryptStreamECB128(in, 0, key, out);
            // FAIL() records the failure and returns, so the checks below run only after an
            // EAESError. Another exception type would escape the handler and fail the test too.
            FAIL() << "no error for " << length << " bytes";
        } catch (const EAESError &error) {
            EXPECT_EQ(error.Message(), QStringLiteral("Invalid buffer size for decryption"));
        }
        // An unmoved source and an empty target together show that the length is checked before
        // any data is read or written.
        EXPECT_EQ(in.pos(), 0);
        EXPECT_TRUE(result.isEmpty());
    }

    // A length of 0 writes nothing, even from a stream already at its end.
    QByteArray source(32, 'a');
    QBuffer in(&source);
    in.open(QIODevice::ReadOnly);
    in.seek(32);
    QByteArray result;
    QBuffer out(&result);
    out.open(QIODevice::WriteOnly);
    DecryptStreamECB128(in, 16, key, out);
    EXPECT_TRUE(result.isEmpty());
}

TEST(AES, UnreadableOrUnwritableStreamsRaiseStreamErrors)
{
    const TAESKey128 key{};
    // 32 bytes are two whole blocks, so decryption gets past its length check and reaches the
    // write.
    QByteArray data(32, 'a');
    QBuffer closed(&data);
    QByteArray result;
    QBuffer out(&result);
    out.open(QIODevice::WriteOnly);
    try {
        EncryptStreamECB128(closed, 0, key, out);
        FAIL();
    } catch (const Exception &error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Stream read error"));
    }

    QBuffer in(&data);
    in.open(QIODevice::ReadOnly);
    QByteArray readOnlyTarget;
    QBuffer readOnly(&readOnlyTarget);
    readOnly.open(QIODevice::ReadOnly);
    // Both directions share one source, which the first may leave away from its start. The second
    // pass relies on a count of 0 starting again from the beginning.
    for (bool encrypt : {true, false}) {
        try {
            if (encrypt)
                EncryptStreamECB128(in, 0, key, readOnly);
            else
                DecryptStreamECB128(in, 0, key, readOnly);
            FAIL();
        } catch (const Exception &error) {
            EXPECT_EQ(error.Message(), QStringLiteral("Stream write error"));
        }
    }
}

TEST(AES, EncryptStringSizesFollowTheTerminatingNul)
{
    struct Case {
        QString text;
        qsizetype digits;
    };
    // A text of n units takes 2n + 2 bytes with its NUL, rounded up to 16, at two digits a byte.
    // Seven units fill 16 bytes exactly (32 digits); eight need 18, so 32 bytes (64 digits);
    // sixteen need 34, so 48 bytes (96 digits).
    const Case cases[] = {{QString(), 32},
                          {QStringLiteral("1234567"), 32},
                          {QStringLiteral("12345678"), 64},
                          {QStringLiteral("123456789012345"), 64},
                          {QStringLiteral("1234567890123456"), 96}};
    for (const Case &c : cases) {
        const QString hex = AESEncryptString(c.text, QStringLiteral("key"));
        EXPECT_EQ(hex.size(), c.digits) << c.text.toStdString();
        EXPECT_EQ(hex, hex.toUpper());
    }
}

TEST(AES, TextRoutinesMatchOpenSslAndRoundTrip)
{
    std::mt19937 random(4);
    for (int i = 0; i < 300; ++i) {
        const QString text = RandomText(random, int(random() % 40));
        // Key lengths run from 0 to 23 units, covering both zero-filled and cut-off keys.
        const QString keyText = RandomText(random, int(random() % 24));
        TAESKey128 key{};
        for (int k = 0; k < 16 && k < keyText.size(); ++k)
            key[size_t(k)] = uint8_t(keyText.at(k).unicode());
        QByteArray plain = Utf16LE(text);
        // The two-byte NUL goes on before the zero fill. Without it, a text of eight units would
        // fill its block exactly and the expected value would be one block short.
        plain.append(2, '\0');
        const QString hex = AESEncryptString(text, keyText);
        ASSERT_EQ(hex, UpperHex(OpenSslEcb(ZeroFilled(plain), key, true)));
        ASSERT_EQ(AESDecryptString(hex, keyText), text);
        ASSERT_EQ(AESDecryptString(hex.toLower(), keyText), text);
    }
}

TEST(AES, KeyTextCountsOnlyLowBytesOfTheFirstSixteenUnits)
{
    const QString text = QStringLiteral("remembered password");
    const QString base = QStringLiteral("0123456789abcdef");
    const QString encrypted = AESEncryptString(text, base);
    EXPECT_EQ(AESEncryptString(text, base + QStringLiteral("tail")), encrypted);
    QString highBytes = base;
    // The unit '3' (0x33) becomes 0x4E33: a different character with the same low byte, hence the
    // same key.
    highBytes[3] = QChar(char16_t(0x4E00 | base.at(3).unicode()));
    EXPECT_EQ(AESEncryptString(text, highBytes), encrypted);
    // Dropping the sixteenth unit puts zero where 'f' was, so the key changes.
    EXPECT_NE(AESEncryptString(text, base.left(15)), encrypted);
    // A short key is zero-filled.
    EXPECT_EQ(AESEncryptString(text, QStringLiteral("ab")),
              AESEncryptString(text, QStringLiteral("ab") + QString(14, QChar(0))));
}

TEST(AES, DecryptStringEdgeCases)
{
    EXPECT_EQ(AESDecryptString(QString(), QStringLiteral("k")), QString());
    // 30 digits are 15 bytes. 33 digits are 17, the lone last digit counting as a byte, so neither
    // gives whole blocks.
    EXPECT_THROW(AESDecryptString(QString(30, QLatin1Char('A')), QStringLiteral("k")), EAESError);
    EXPECT_THROW(AESDecryptString(QString(33, QLatin1Char('A')), QStringLiteral("k")), EAESError);

    // A non-hex pair is a conversion error, raised before any block is decrypted.
    for (const char *bad : {"0G", "zz", "0 ", "-1"}) {
        // Thirty zeros plus the bad pair make 32 digits, a valid length, so only the conversion
        // can fail. "0 " and "-1" catch a number parser that tolerates spaces or signs.
        const QString hex = QString(30, QLatin1Char('0')) + QLatin1String(bad);
        try {
            AESDecryptString(hex, QStringLiteral("k"));
            FAIL() << bad;
        } catch (const EAESError &) {
            FAIL() << "length error instead of conversion error for " << bad;
        } catch (const Exception &error) {
            EXPECT_TRUE(error.Message().contains(QLatin1String(bad))) << bad;
        }
    }

    // 31 digits: the lone last digit is a byte of its own, giving one whole block.
    const QString keyText = QStringLiteral("key");
    const TAESKey128 key = AESKeyFromText(keyText);
    const QString hex = QStringLiteral("00112233445566778899AABBCCDDEEF");
    QByteArray cipher = FromHex("00112233445566778899aabbccddee");
    // The lone digit F stands for 0x0F, not 0xF0, so it is appended by hand after the fifteen
    // paired bytes.
    cipher.append(char(0x0F));
    const QByteArray plain = OpenSslEcb(cipher, key, false);
    QString expected;
    for (int i = 0; i + 1 < plain.size(); i += 2) {
        // Rebuilds each unit low byte first, the reverse of Utf16LE, and stops at the first zero
        // unit as AESDecryptString is expected to.
        const char16_t unit = char16_t(uint8_t(plain[i]) | uint8_t(plain[i + 1]) << 8);
        if (unit == 0)
            break;
        expected.append(QChar(unit));
    }
    EXPECT_EQ(AESDecryptString(hex, keyText), expected);
}

TEST(AES, WrongKeyGivesUnitsUpToFirstNulNeverMore)
{
    std::mt19937 random(5);
    for (int i = 0; i < 200; ++i) {
        const QString text = RandomText(random, 1 + int(random() % 30));
        const QString hex = AESEncryptString(text, QStringLiteral("right key"));
        const QString wrong = AESDecryptString(hex, QStringLiteral("wrong key"));
        // One unit takes four hex digits, so this is the number of units in the whole cipher text.
        // A wrong key raises no error here; it merely yields other text within that bound.
        EXPECT_LE(wrong.size(), hex.size() / 4);
        EXPECT_FALSE(wrong.contains(QChar(0)));
    }
}

TEST(AES, DecryptStreamOfAWholeSourceMatchesOpenSsl)
{
    std::mt19937 random(6);
    const QString keyText = QStringLiteral("resource pack key");
    const QByteArray cipher = RandomBytes(random, 4096);
    QByteArray source = cipher;
    QBuffer in(&source);
    in.open(QIODevice::ReadOnly);
    in.seek(100); // the whole stream is decrypted whatever the position
    QByteArray result;
    QBuffer out(&result);
    out.open(QIODevice::WriteOnly);
    AESDecryptStream(in, out, keyText);
    EXPECT_EQ(result, OpenSslEcb(cipher, AESKeyFromText(keyText), false));
}

namespace {

QByteArray Cp936(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    iconv_t cd = iconv_open("CP936", "UTF-8");
    // Code page 936 uses at most two bytes a character, so twice the UTF-8 length is always
    // enough.
    QByteArray output(utf8.size() * 2 + 16, '\0');
    char *in = const_cast<char *>(utf8.constData());
    size_t inLeft = size_t(utf8.size());
    char *out = output.data();
    size_t outLeft = size_t(output.size());
    const size_t rc = iconv(cd, &in, &inLeft, &out, &outLeft);
    iconv_close(cd);
    // iconv returns -1 for a character it cannot convert, so callers must pass only text that the
    // code page can hold.
    EXPECT_NE(rc, size_t(-1));
    // iconv lowers outLeft by what it writes. "中文" is 6 bytes in UTF-8, giving a buffer of 28; 24
    // remain unused, so 4 are kept.
    output.resize(output.size() - qsizetype(outLeft));
    return output;
}

} // namespace

TEST(AnsiAES, PaddingCountsCodePageBytes)
{
    const QByteArray key("database key");
    // There is no terminating NUL here, unlike AESEncryptString. 15 bytes take one byte of padding
    // and fill a block (32 digits); 16 take a whole extra block (64); empty text is a block of
    // padding alone (32).
    EXPECT_EQ(AESEncryptAnsiString(QString(15, QLatin1Char('a')), key).size(), 32);
    EXPECT_EQ(AESEncryptAnsiString(QString(16, QLatin1Char('a')), key).size(), 64);
    EXPECT_EQ(AESEncryptAnsiString(QString(), key).size(), 32);
    // Eight Chinese characters are sixteen bytes in code page 936: a whole padding block.
    const QString chinese = QStringLiteral("中文字符测试数据");
    // Checks the helper against known bytes first, since the expected values of the next test
    // depend on it.
    EXPECT_EQ(Cp936(QStringLiteral("中文")), FromHex("d6d0cec4"));
    EXPECT_EQ(AESEncryptAnsiString(chinese, key).size(), 64);
    EXPECT_EQ(AESEncryptAnsiString(chinese.left(7), key).size(), 32);
}

TEST(AnsiAES, MatchesOpenSslWithPkcs7OnCodePageBytes)
{
    std::mt19937 random(7);
    // Mixes one-byte and two-byte characters, so the byte count, and with it the padding, varies
    // independently of the text length.
    const QString alphabet = QStringLiteral("abcXYZ019 -_张三李四王五部门电话地址邮箱éü");
    for (int i = 0; i < 200; ++i) {
        QString text;
        const int length = int(random() % 40);
        for (int j = 0; j < length; ++j)
            text.append(alphabet.at(qsizetype(random() % alphabet.size())));
        // The key is raw bytes, not text, so it may contain zeros and needs no code page
        // conversion.
        const QByteArray ansiKey = RandomBytes(random, qsizetype(random() % 24));
        TAESKey128 key{};
        for (int k = 0; k < 16 && k < ansiKey.size(); ++k)
            key[size_t(k)] = uint8_t(ansiKey[k]);
        ASSERT_EQ(AESEncryptAnsiString(text, ansiKey),
                  UpperHex(OpenSslEcb(Cp936(text), key, true, true)));
    }
}

TEST(AnsiAES, CharactersOutsideTheCodePageBecomeQuestionMarks)
{
    const QByteArray key("k");
    TAESKey128 raw{};
    raw[0] = 'k';
    // The emoji is two UTF-16 units but must give a single question mark, and the unpaired
    // surrogate gives one as well. The expected bytes are written out because Cp936 accepts only
    // convertible text.
    const QString text = QStringLiteral("a") + QString::fromUcs4(U"\U0001F600")
                         + QStringLiteral("b") + QChar(char16_t(0xD800)) + QStringLiteral("c");
    EXPECT_EQ(AESEncryptAnsiString(text, key),
              UpperHex(OpenSslEcb(QByteArray("a?b?c"), raw, true, true)));
}
