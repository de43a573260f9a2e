// Elliptic-curve ElGamal keys: curves built from prime texts, point encodings, key handling,
// and decryption of ciphertexts made by a test-side encryptor with the matching public key.
#include "core/ECC.h"
#include "core/ECELGamal.h"
#include "core/ECGFp.h"
#include "core/Exception.h"
#include "core/FGIntPrimeGeneration.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <random>

namespace {

// The characters are read as bytes, not as hexadecimal digits: 'A' is 0x41, so these eight give a
// 63-bit number where the hexadecimal reading would give 32 bits.
const QString ClientPrime = QStringLiteral("A1B2C3D4");
const QString ServerPrime = QStringLiteral("5E6F7A8B");

struct Curve {
    TFGInt a, b, p, n, h;
    TECPoint g;
};

// The initialiser is positional and must keep the member order of Curve. The first five members
// share one type, so two swapped entries would still compile.
Curve CurveOf(const TECC &ecc)
{
    return {ecc.CurveA(), ecc.CurveB(),   ecc.FieldPrime(),
            ecc.Order(),  ecc.Cofactor(), ecc.BasePoint()};
}

// Writes two digits for each byte of the magnitude; the sign is not part of the base-256 text.
// Zero is one zero byte and gives "00".
std::string Hex(const TFGInt &value)
{
    std::string text;
    // The width of 2 with '0' as filler keeps small bytes apart: 0x0105 becomes "0105", where
    // unpadded digits would read "15".
    for (QChar c : NumberToBase256Text(value))
        text += QStringLiteral("%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toStdString();
    return text;
}

bool GmpIsPrime(const TFGInt &value)
{
    mpz_t m;
    mpz_init_set_str(m, Hex(value).c_str(), 16);
    // GMP answers 2 for a proven prime and 1 for a probable one, so both count. The result is
    // stored before m is cleared.
    const bool prime = mpz_probab_prime_p(m, 40) != 0;
    mpz_clear(m);
    return prime;
}

// What a peer does to send bytes to the key's owner: each block embeds m (fill count),
// the bytes and m fill bytes as the x-coordinate of a curve point, masked with r*Y.
QString Encrypt(const QByteArray &plain, const Curve &c, const TECPoint &publicPoint,
                std::mt19937 &random, bool compressed)
{
    // One block's x-coordinate must fit in the byte length of p. With 8 bytes, a fill count of 1
    // leaves room for 6 plain bytes and a count of 2 for 5.
    const qsizetype fieldLength = NumberToBase256Text(c.p).size();
    QString cipher;
    qsizetype at = 0;
    // The test stands at the end so that an empty plain text still produces one block, with a
    // chunk of no bytes.
    do {
        const int fill = 1 + int(random() % 2);
        const qsizetype room = fieldLength - 1 - fill;
        const QByteArray chunk = plain.mid(at, room);
        at += chunk.size();
        TECPoint message;
        // Only the fill bytes change between tries. About half of all x-coordinates belong to a
        // curve point, so a few draws normally suffice.
        for (;;) {
            QString xText(1, QChar(char16_t(fill)));
            // The cast through uint8_t matters where char is signed: byte 0x80 would otherwise
            // widen to 0xFF80 and no longer be a single base-256 digit.
            for (char byte : chunk)
                xText.append(QChar(char16_t(uint8_t(byte))));
            for (int i = 0; i < fill; ++i)
                xText.append(QChar(char16_t(random() % 256)));
            const TFGInt x = Base256TextToNumber(xText);
            if (BigCompare(x, c.p) != cmpSmaller)
                continue;
            // Horner form of x^3 + a*x + b: (x^2 + a)*x + b, with the last reduction bringing the
            // sum below p.
            const TFGInt rightSide =
                BigMod(BigAdd(BigMul(BigAdd(BigSquareMod(x, c.p), c.a), x), c.b), c.p);
            // Only a nonzero square passes. A value of 0, where y would be 0, is redrawn just like
            // a non-square.
            if (BigLegendre(rightSide, c.p) != 1)
                continue;
            message.XCoordinate = x;
            // Either root will do, because the plain bytes are carried by x alone.
            message.YCoordinate = BigSqrtMod(rightSide, c.p);
            message.Infinity = false;
            break;
        }
        // Adding 1 keeps r from being zero, which would leave the message unmasked and make the
        // ephemeral point infinity.
        const TFGInt r = IntToFGInt(int64_t(1 + random() % 0x7FFFFFFFFFFF));
        const TECPoint masked =
            CurveAdd(message, CurveMultiply(publicPoint, r, c.a, c.p), c.a, c.p);
        // With private key d and Y = d*g, the owner computes d*(r*g), which equals r*Y, and
        // subtracts it from the masked point to get the message point back.
        const TECPoint ephemeral = CurveMultiply(c.g, r, c.a, c.p);
        // The masked point comes first and the ephemeral point takes the opposite form, so every
        // block holds one compressed and one full point. For an 8-byte p that is 9 + 17 = 26 bytes
        // in either order.
        cipher += PointToText(masked, c.p, compressed) + PointToText(ephemeral, c.p, !compressed);
    } while (at < plain.size());
    // The blocks are joined before encoding. Encoding them one by one would put leftover bits at
    // each block's end and shift the bytes that follow.
    return Base256ToRadix64(cipher);
}

// Holds one client key pair for the whole suite, built before the first test and deleted after the
// last. Tests only read from it; those that set keys or call Init do so on objects of their own,
// so the order of the tests does not matter.
class ECC : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Client = new TECC;
        // Init has to come before SetPrivateKey, which raises while there is no curve to compute
        // the public point on.
        Client->Init(ClientPrime);
        Client->SetRandomParamter(QStringLiteral("0123456789AB"));
        Client->SetPrivateKey(TECC::DefaultPrivateKeyText());
    }
    static void TearDownTestSuite()
    {
        delete Client;
        Client = nullptr;
    }
    static TECC *Client;
};

TECC *ECC::Client = nullptr;

} // namespace

TEST_F(ECC, CurveFromAPrimeTextIsSoundAndHasALargePrimeOrder)
{
    ASSERT_TRUE(Client->HasInited());
    EXPECT_EQ(Client->Prime(), ClientPrime);
    const Curve c = CurveOf(*Client);

    // p is the first usable prime after the text's bytes, never the hexadecimal value.
    const TFGInt p0 = Base256TextToNumber(ClientPrime);
    EXPECT_EQ(BigCompare(c.p, p0), cmpGreater);
    // An equal bit length shows that the search stayed close to its starting value.
    EXPECT_EQ(BigBitLength(c.p), BigBitLength(p0));
    EXPECT_TRUE(GmpIsPrime(c.p));
    EXPECT_TRUE(GmpIsPrime(c.n));
    // The group order has about as many bits as p, here 63, so a prime of 50 bits or more keeps
    // the cofactor below about 2^14.
    EXPECT_GE(BigBitLength(c.n), 50);

    // Hasse's bound on the group order h*n, and n*g = infinity with g on the curve.
    const TFGInt order = BigMul(c.h, c.n);
    // This is p + 1 - h*n, which Hasse limits to 2*sqrt(p) in magnitude. Comparing its square with
    // 4*p needs neither a root nor the sign, and equality is allowed.
    const TFGInt trace = BigSub(BigAdd(c.p, IntToFGInt(1)), order);
    EXPECT_NE(BigCompare(BigSquare(trace), BigMul(IntToFGInt(4), c.p)), cmpGreater);
    EXPECT_FALSE(c.g.Infinity);
    EXPECT_TRUE(IsOnCurve(c.g, c.a, c.b, c.p));
    // Since n is prime and g is not infinity, n*g = infinity proves that the order of g is exactly
    // n.
    EXPECT_TRUE(CurveMultiply(c.g, c.n, c.a, c.p).Infinity);
    const TFGInt discriminant = BigAdd(BigMul(IntToFGInt(4), BigMul(BigSquare(c.a), c.a)),
                                       BigMul(IntToFGInt(27), BigSquare(c.b)));
    // A zero here means a singular curve, on which the group law fails. The reduction is needed
    // because any multiple of p counts as zero.
    EXPECT_FALSE(BigIsZero(BigMod(discriminant, c.p)));
}

TEST_F(ECC, TheTextOfOneAndZeroIsReadAsBytes)
{
    TFGInt p = Base256TextToNumber(QStringLiteral("10000000"));
    ASSERT_EQ(Hex(p), "3130303030303030");
    // Taken before GenerateCMCurve, which replaces p with the prime it settles on. That prime may
    // lie beyond this one when the nearest prime yields no curve, so the check below accepts
    // greater or equal.
    const TFGInt first = NextPrime(p, 37);
    TFGInt a, b, n, h;
    TECPoint g;
    GenerateCMCurve(p, a, b, g, n, h);
    EXPECT_NE(BigCompare(p, first), cmpSmaller);
    EXPECT_TRUE(GmpIsPrime(p));
    EXPECT_TRUE(CurveMultiply(g, n, a, p).Infinity);
}

TEST_F(ECC, CurvesFromManyPrimeTextsAreSound)
{
    // Eight hexadecimal-digit characters, as the session's prime texts are; their primes
    // fall into every residue class mod 8 and so reach the different discriminants.
    std::mt19937 random(4);
    const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < 40; ++i) {
        QString text;
        for (int j = 0; j < 8; ++j)
            text.append(QLatin1Char(digits[random() % 16]));
        TPublicECC ecc;
        ecc.Init(text);
        ASSERT_TRUE(ecc.HasInited());
        const TFGInt &p = ecc.FieldPrime();
        const TFGInt &n = ecc.Order();
        ASSERT_TRUE(GmpIsPrime(p)) << text.toStdString();
        ASSERT_TRUE(GmpIsPrime(n)) << text.toStdString();
        ASSERT_TRUE(IsOnCurve(ecc.BasePoint(), ecc.CurveA(), ecc.CurveB(), p));
        ASSERT_FALSE(ecc.BasePoint().Infinity);
        ASSERT_TRUE(CurveMultiply(ecc.BasePoint(), n, ecc.CurveA(), p).Infinity);
        // The whole group has order h*n: a random point times h*n is infinity.
        const TECPoint other = CurveMultiply(ecc.BasePoint(), IntToFGInt(12345), ecc.CurveA(), p);
        ASSERT_TRUE(CurveMultiply(other, BigMul(ecc.Cofactor(), n), ecc.CurveA(), p).Infinity);
    }
}

// A public key text holds a point and no curve parameters, so both classes must derive an
// identical curve from the prime text or one could not read the other's key.
TEST_F(ECC, SamePrimeTextBuildsTheSameCurveInBothClasses)
{
    TECC again;
    again.Init(ClientPrime);
    TPublicECC server;
    server.Init(ClientPrime);
    const Curve c = CurveOf(*Client);
    // The names are bound by position, so both tuples must list a, b, p, n, h, g in this order.
    for (const auto &[a, b, p, n, h, g] :
         {std::tuple(again.CurveA(), again.CurveB(), again.FieldPrime(), again.Order(),
                     again.Cofactor(), again.BasePoint()),
          std::tuple(server.CurveA(), server.CurveB(), server.FieldPrime(), server.Order(),
                     server.Cofactor(), server.BasePoint())}) {
        EXPECT_EQ(a, c.a);
        EXPECT_EQ(b, c.b);
        EXPECT_EQ(p, c.p);
        EXPECT_EQ(n, c.n);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(g, c.g);
    }
    TPublicECC other;
    other.Init(ServerPrime);
    EXPECT_NE(other.FieldPrime(), c.p);
}

TEST_F(ECC, PointArithmeticFollowsTheGroupLaw)
{
    const Curve c = CurveOf(*Client);
    std::mt19937_64 random(5);
    for (int i = 0; i < 20; ++i) {
        // Dropping two bits leaves at most 62, so the conversion to int64_t never turns negative.
        const TFGInt s = IntToFGInt(int64_t(random() >> 2));
        const TFGInt t = IntToFGInt(int64_t(random() >> 2));
        const TECPoint sg = CurveMultiply(c.g, s, c.a, c.p);
        const TECPoint tg = CurveMultiply(c.g, t, c.a, c.p);
        EXPECT_TRUE(IsOnCurve(sg, c.a, c.b, c.p));
        EXPECT_EQ(CurveAdd(sg, tg, c.a, c.p), CurveMultiply(c.g, BigAdd(s, t), c.a, c.p));
        // Adding a point to itself cannot use the slope through two points, whose denominator
        // would be zero; it has to give the tangent result of CurveDouble.
        EXPECT_EQ(CurveAdd(sg, sg, c.a, c.p), CurveDouble(sg, c.a, c.p));
        // Opposite points share x but not y, and their sum is infinity rather than a failed
        // inversion.
        EXPECT_TRUE(CurveAdd(sg, CurveNegate(sg, c.p), c.a, c.p).Infinity);
        EXPECT_EQ(CurveAdd(sg, TECPoint(), c.a, c.p), sg);
        // A negative scalar must act as the negated point: (-s)*g = -(s*g).
        EXPECT_EQ(CurveMultiply(c.g, BigSub(TFGInt(), s), c.a, c.p), CurveNegate(sg, c.p));
    }
    EXPECT_TRUE(CurveMultiply(c.g, TFGInt(), c.a, c.p).Infinity);
    EXPECT_TRUE(CurveDouble(TECPoint(), c.a, c.p).Infinity);
}

TEST_F(ECC, PointTexts)
{
    const Curve c = CurveOf(*Client);
    const qsizetype L = NumberToBase256Text(c.p).size();
    // Infinity has no coordinates and is a single zero byte in both forms, whatever the length of
    // p.
    EXPECT_EQ(PointToText(TECPoint(), c.p, true), QString(1, QChar(0)));
    EXPECT_EQ(PointToText(TECPoint(), c.p, false), QString(1, QChar(0)));
    EXPECT_TRUE(TextToPoint(QString(1, QChar(0)), c.a, c.b, c.p).Infinity);

    for (int i = 1; i < 30; ++i) {
        const TECPoint point = CurveMultiply(c.g, IntToFGInt(i * 7919), c.a, c.p);
        const QString compressed = PointToText(point, c.p, true);
        const QString full = PointToText(point, c.p, false);
        ASSERT_EQ(compressed.size(), L + 1);
        ASSERT_EQ(full.size(), 2 * L + 1);
        // The roots y and p - y have opposite parity because p is odd, so this one prefix bit is
        // enough to choose y again from x.
        ASSERT_EQ(compressed.at(0).unicode(), BigIsOdd(point.YCoordinate) ? 3 : 2);
        ASSERT_EQ(TextToPoint(compressed, c.a, c.b, c.p), point);
        ASSERT_EQ(TextToPoint(full, c.a, c.b, c.p), point);
    }

    // A small x-coordinate is filled on the left to L bytes.
    TECPoint small;
    for (int x = 2;; ++x) {
        const TFGInt xv = IntToFGInt(x);
        const TFGInt rightSide = BigMod(BigAdd(BigMul(BigAdd(BigSquare(xv), c.a), xv), c.b), c.p);
        if (BigLegendre(rightSide, c.p) == 1) {
            small = {xv, BigSqrtMod(rightSide, c.p), false};
            break;
        }
    }
    const QString text = PointToText(small, c.p, true);
    // The x found is below 256 and fills just the last byte. With 8 bytes, seven zero bytes stand
    // between the prefix and x.
    EXPECT_EQ(text.mid(1, L - 1), QString(L - 1, QChar(0)));
    EXPECT_EQ(TextToPoint(text, c.a, c.b, c.p), small);

    // Texts that are not exactly one point of the curve.
    const QString good = PointToText(c.g, c.p, false);
    QString offCurve = good;
    offCurve[offCurve.size() - 1] = QChar(char16_t(offCurve.back().unicode() ^ 1));
    // In order: no text, an unknown prefix, one byte too few, one too many, a changed y, infinity
    // with a trailing byte, and a compressed x that is not below p.
    for (const QString &bad :
         {QString(), QString(1, QChar(5)), good.left(good.size() - 1), good + QChar(0), offCurve,
          QString(2, QChar(0)), QChar(2) + QString(L, QChar(0xFF))}) {
        EXPECT_THROW(TextToPoint(bad, c.a, c.b, c.p), Exception);
    }
}

TEST_F(ECC, KeysNeedInitAndEmptyTextsChangeNothing)
{
    TECC fresh;
    EXPECT_FALSE(fresh.HasInited());
    // The message itself is checked, which EXPECT_THROW cannot do.
    try {
        fresh.SetPrivateKey(QStringLiteral("123456789ABC"));
        FAIL();
    } catch (const Exception &error) {
        EXPECT_EQ(error.Message(), QStringLiteral("TECC has not init"));
    }
    EXPECT_THROW(fresh.Decrypt(QStringLiteral("00")), Exception);
    TPublicECC server;
    EXPECT_THROW(server.SetPublicKey(Client->PublicKey()), Exception);

    fresh.Init(QString());
    EXPECT_FALSE(fresh.HasInited());
    // A text too short to carry a curve fails instead of searching for ever.
    EXPECT_THROW(fresh.Init(QStringLiteral("10")), Exception);
    // A failed Init must leave the object without a curve, so that the next call can still set one
    // up.
    EXPECT_FALSE(fresh.HasInited());

    fresh.Init(ClientPrime);
    ASSERT_TRUE(fresh.HasInited());
    fresh.Init(ServerPrime); // a second Init changes nothing
    EXPECT_EQ(fresh.Prime(), ClientPrime);
    fresh.SetRandomParamter(QStringLiteral("0123456789AB"));
    fresh.SetRandomParamter(QString());
    EXPECT_EQ(fresh.RandomParamter(), QStringLiteral("0123456789AB"));
    fresh.SetPrivateKey(QStringLiteral("123456789ABC"));
    const QString publicKey = fresh.PublicKey();
    fresh.SetPrivateKey(QString());
    EXPECT_EQ(fresh.PrivateKey(), QStringLiteral("123456789ABC"));
    EXPECT_EQ(fresh.PublicKey(), publicKey);

    fresh.UnInit();
    EXPECT_FALSE(fresh.HasInited());
    // UnInit takes the object back to the state where key calls raise.
    EXPECT_THROW(fresh.SetPrivateKey(QStringLiteral("123456789ABC")), Exception);
}

TEST_F(ECC, PublicKeyIsTheCompressedPointOfThePrivateKey)
{
    const Curve c = CurveOf(*Client);
    const qsizetype L = NumberToBase256Text(c.p).size();
    const QString pointText = Radix64ToBase256(Client->PublicKey());
    ASSERT_EQ(pointText.size(), L + 1);
    EXPECT_TRUE(pointText.at(0) == QChar(2) || pointText.at(0) == QChar(3));
    // The key text is read as bytes too. Its twelve characters make a number longer than n, which
    // is harmless because n*g is infinity and multiples of n drop out.
    const TECPoint expected =
        CurveMultiply(c.g, Base256TextToNumber(TECC::DefaultPrivateKeyText()), c.a, c.p);
    EXPECT_EQ(Client->PublicPoint(), expected);
    EXPECT_EQ(TextToPoint(pointText, c.a, c.b, c.p), expected);

    TPublicECC server;
    server.Init(ClientPrime);
    server.SetPublicKey(Client->PublicKey());
    EXPECT_EQ(server.PublicKey(), Client->PublicKey());
    EXPECT_EQ(server.PublicPoint(), expected);
    // Garbage leaves the previous key in place.
    EXPECT_THROW(server.SetPublicKey(QStringLiteral("zz")), Exception);
    EXPECT_EQ(server.PublicKey(), Client->PublicKey());
    server.SetPublicKey(QString());
    EXPECT_EQ(server.PublicKey(), Client->PublicKey());
}

TEST_F(ECC, DecryptReturnsWhatTheMatchingPublicKeyEncrypted)
{
    const Curve c = CurveOf(*Client);
    std::mt19937 random(9);
    for (int i = 0; i < 40; ++i) {
        QByteArray plain;
        // Lengths run from 0 to 39, which covers the empty text and, at 5 or 6 bytes a block, up
        // to eight blocks.
        const int length = int(random() % 40);
        for (int j = 0; j < length; ++j)
            plain.append(char(random() % 256));
        const QString cipher = Encrypt(plain, c, Client->PublicPoint(), random, i % 2 == 0);
        const QString decrypted = Client->Decrypt(cipher);
        // Latin-1 turns each byte into the character of the same code, which is how decrypted
        // bytes are returned.
        ASSERT_EQ(decrypted, QString::fromLatin1(plain)) << i;
    }
    EXPECT_EQ(Client->Decrypt(QString()), QString());

    // Another key pair cannot read it.
    TECC other;
    other.Init(ClientPrime);
    other.SetPrivateKey(QStringLiteral("A0A0A0A0A0A0"));
    const QString secret = QStringLiteral("session key 42");
    const QString cipher = Encrypt(secret.toLatin1(), c, Client->PublicPoint(), random, true);
    EXPECT_EQ(Client->Decrypt(cipher), secret);
    // A wrong key has to yield a different text here; an exception would fail the test as well.
    EXPECT_NE(other.Decrypt(cipher), secret);
}

TEST_F(ECC, MalformedCiphertextsRaise)
{
    const Curve c = CurveOf(*Client);
    std::mt19937 random(10);
    const QString cipher = Encrypt("abc", c, Client->PublicPoint(), random, true);
    const QString bytes = Radix64ToBase256(cipher);
    const qsizetype L = NumberToBase256Text(c.p).size();
    ASSERT_EQ(bytes.size(), (L + 1) + (2 * L + 1)); // compressed M', full R

    const QString firstPointOnly = Base256ToRadix64(bytes.left(L + 1));
    // Cuts the ephemeral point after four of its bytes, while the masked point before it stays
    // whole.
    const QString cutInside = Base256ToRadix64(bytes.left(L + 5));
    QString unknownPrefix = bytes;
    unknownPrefix[0] = QChar(7);
    QString offCurve = bytes;
    // The ephemeral point is in full form here, so the last byte belongs to its y-coordinate and
    // the flipped bit takes it off the curve.
    offCurve[bytes.size() - 1] = QChar(char16_t(offCurve.back().unicode() ^ 1));
    for (const QString &bad : {firstPointOnly, cutInside, Base256ToRadix64(unknownPrefix),
                               Base256ToRadix64(offCurve)}) {
        EXPECT_THROW(Client->Decrypt(bad), Exception);
    }
}

TEST(ECCSetting, PrivateKeyIsASettingWithTheBuiltInDefault)
{
    const QString builtIn = TECC::DefaultPrivateKeyText();
    EXPECT_EQ(builtIn.size(), 12);
    for (QChar ch : builtIn)
        EXPECT_TRUE(ch.isDigit() || (ch >= QLatin1Char('A') && ch <= QLatin1Char('F')));
    EXPECT_EQ(TECC::PrivateKeySetting(), builtIn);
    TECC::SetPrivateKeySetting(QStringLiteral("0F0F0F0F0F0F"));
    EXPECT_EQ(TECC::PrivateKeySetting(), QStringLiteral("0F0F0F0F0F0F"));
    // An empty text brings the built-in default back. It also undoes the change for later tests,
    // as the setting is static and shared by the process.
    TECC::SetPrivateKeySetting(QString());
    EXPECT_EQ(TECC::PrivateKeySetting(), builtIn);
}
