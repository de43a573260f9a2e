// Big integers and primes: the text forms, then every operation against GMP on random
// operands of 1 to 2048 bits.
#include "core/Exception.h"
#include "core/FGInt.h"
#include "core/FGIntPrimeGeneration.h"

#include <QSet>

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

// RAII holder for an mpz_t.
struct Mpz {
    mpz_t v;
    Mpz() { mpz_init(v); }
    explicit Mpz(const char *decimal) { mpz_init_set_str(v, decimal, 10); }
    // An mpz_t holds a pointer to its digits. A member-wise copy would share them, and both
    // destructors would free the same memory.
    Mpz(const Mpz &other) { mpz_init_set(v, other.v); }
    Mpz &operator=(const Mpz &other)
    {
        // The target is already initialised, so mpz_set reuses it, and assigning a value to itself
        // is harmless.
        mpz_set(v, other.v);
        return *this;
    }
    ~Mpz() { mpz_clear(v); }
};

Mpz ToMpz(const TFGInt &a)
{
    Mpz result;
    const QString text = NumberToBase256Text(a);
    std::vector<unsigned char> bytes;
    for (QChar c : text)
        bytes.push_back(static_cast<unsigned char>(c.unicode()));
    // The arguments mean most significant byte first, one byte per word and no unused bits,
    // matching the order of the base-256 text. That text has no sign, so the sign is applied
    // afterwards.
    mpz_import(result.v, bytes.size(), 1, 1, 1, 0, bytes.data());
    if (a.Sign == negative)
        mpz_neg(result.v, result.v);
    return result;
}

TFGInt FromMpz(const Mpz &a)
{
    size_t count = 0;
    // With no buffer given, GMP allocates one and sets count. Zero exports no bytes, so the text
    // stays empty and reads back as zero.
    unsigned char *bytes =
        static_cast<unsigned char *>(mpz_export(nullptr, &count, 1, 1, 1, 0, a.v));
    QString text;
    for (size_t i = 0; i < count; ++i)
        text.append(QChar(char16_t(bytes[i])));
    void (*freeFunction)(void *, size_t);
    // The buffer came from GMP's allocator and has to go back through its matching free function,
    // which also wants the size.
    mp_get_memory_functions(nullptr, nullptr, &freeFunction);
    if (bytes)
        freeFunction(bytes, count);
    TFGInt result = Base256TextToNumber(text);
    // mpz_export writes the magnitude only, so the sign is carried over separately.
    if (mpz_sgn(a.v) < 0)
        result.Sign = negative;
    return result;
}

// Lets GMP do the decimal conversion, so a wrong result is compared and printed without relying on
// the decimal code of the class under test.
std::string Decimal(const TFGInt &a)
{
    Mpz m = ToMpz(a);
    char *text = mpz_get_str(nullptr, 10, m.v);
    std::string result(text);
    void (*freeFunction)(void *, size_t);
    mp_get_memory_functions(nullptr, nullptr, &freeFunction);
    // The allocation includes the terminating zero, hence the extra byte.
    freeFunction(text, result.size() + 1);
    return result;
}

std::string Decimal(const Mpz &m)
{
    return Decimal(FromMpz(m));
}

// Source of repeatable operands: both generators have fixed seeds, so every test that creates its
// own instance starts the same sequence. FRandom picks size, shape and sign, FState the digits.
class Operands {
public:
    Operands() { gmp_randinit_mt(FState), gmp_randseed_ui(FState, 20240601); }
    ~Operands() { gmp_randclear(FState); }

    // A random value of 1 to maxBits bits, with a random sign when asked; some values get
    // long runs of one bits, which stress carries and the division's corrections.
    Mpz Next(int maxBits, bool signedValue)
    {
        Mpz r;
        // This is an upper limit on the length. mpz_urandomb may return fewer bits or zero, which
        // is why NonZero exists.
        const unsigned long bits = 1 + FRandom() % unsigned(maxBits);
        if (FRandom() % 4 == 0)
            mpz_rrandomb(r.v, FState, bits);
        else
            mpz_urandomb(r.v, FState, bits);
        if (signedValue && FRandom() % 2)
            mpz_neg(r.v, r.v);
        return r;
    }

    // Draws again until the value is not zero, as divisors and moduli require.
    Mpz NonZero(int maxBits, bool signedValue)
    {
        Mpz r = Next(maxBits, signedValue);
        while (mpz_sgn(r.v) == 0)
            r = Next(maxBits, signedValue);
        return r;
    }

    Mpz Prime(int maxBits)
    {
        Mpz r = NonZero(maxBits, false);
        // mpz_nextprime goes strictly upwards, so the result can be a little longer than maxBits.
        // A draw of 1 gives 2, which becomes 3 because the callers need odd primes.
        mpz_nextprime(r.v, r.v);
        if (mpz_cmp_ui(r.v, 2) == 0)
            mpz_set_ui(r.v, 3);
        return r;
    }

    std::mt19937 &Random() { return FRandom; }

private:
    gmp_randstate_t FState;
    std::mt19937 FRandom{7};
};

constexpr int Rounds = 300;
constexpr int MaxBits = 2048;

} // namespace

TEST(FGInt, TextFormsOfSmallNumbers)
{
    EXPECT_EQ(Base256TextToNumber(QStringLiteral("10")), IntToFGInt(0x3130));
    // Zero is written as one zero byte, never as empty text, though reading accepts the empty text
    // as zero too.
    EXPECT_EQ(NumberToBase256Text(TFGInt()), QString(1, QChar(0)));
    EXPECT_EQ(NumberToBase256Text(IntToFGInt(256)), QString(QChar(1)) + QChar(0));
    EXPECT_EQ(Base256TextToNumber(QString()), TFGInt());
    EXPECT_EQ(Base256TextToNumber(QString(3, QChar(0)) + QChar(5)), IntToFGInt(5));
    EXPECT_EQ(NumberToBitText(TFGInt()), QStringLiteral("0"));
    // The bit text shows the magnitude: -6 gives the bits of 6.
    EXPECT_EQ(NumberToBitText(IntToFGInt(-6)), QStringLiteral("110"));
    EXPECT_EQ(BitTextToNumber(QStringLiteral("000101")), IntToFGInt(5));
    EXPECT_THROW(BitTextToNumber(QStringLiteral("102")), Exception);

    // Whatever stands before the first digit or minus sign is skipped; after that, any character
    // but a digit is an error.
    EXPECT_EQ(DecimalTextToNumber(QStringLiteral("  x=-1234567890123")),
              IntToFGInt(-1234567890123));
    // A minus sign before zero must not produce a negative zero, which would differ from the
    // default value.
    EXPECT_EQ(DecimalTextToNumber(QStringLiteral("$-0")), TFGInt());
    EXPECT_EQ(DecimalTextToNumber(QStringLiteral("9873093538")), IntToFGInt(9873093538));
    EXPECT_THROW(DecimalTextToNumber(QStringLiteral("12a3")), Exception);
    EXPECT_THROW(DecimalTextToNumber(QStringLiteral("-1-")), Exception);
}

TEST(FGInt, Radix64LengthsAndRoundTrip)
{
    // There is no padding: 1, 2 and 3 bytes give 2, 3 and 4 characters.
    for (int bytes = 1; bytes <= 3; ++bytes)
        EXPECT_EQ(Base256ToRadix64(QString(bytes, QChar(0xAB))).size(), bytes + 1);
    EXPECT_EQ(Base256ToRadix64(QString()), QString());

    std::mt19937 random(3);
    for (int i = 0; i < 500; ++i) {
        QString bytes;
        const int length = int(random() % 80);
        for (int j = 0; j < length; ++j)
            bytes.append(QChar(char16_t(random() % 256)));
        const QString encoded = Base256ToRadix64(bytes);
        // Eight bits a byte, six a character, rounded up: 4 bytes are 32 bits and (32 + 5) / 6 = 6
        // characters.
        ASSERT_EQ(encoded.size(), (length * 8 + 5) / 6);
        for (QChar c : encoded)
            ASSERT_TRUE(c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('/'));
        ASSERT_EQ(Radix64ToBase256(encoded), bytes);
        // Characters outside the alphabet contribute nothing.
        QString noisy = encoded;
        // The noise goes into the middle, so '=' must be skipped like the others and not end the
        // reading.
        noisy.insert(noisy.size() / 2, QStringLiteral(" =\n-"));
        ASSERT_EQ(Radix64ToBase256(noisy), bytes);
    }
    // 64 distinct characters: every 6-bit value has its own.
    QString all;
    // Shifting by 2 puts v in the top six bits of the byte, so the first character stands for
    // exactly v.
    for (int v = 0; v < 64; ++v)
        all += Base256ToRadix64(QString(QChar(char16_t(v << 2)))).at(0);
    EXPECT_EQ(QSet<QChar>(all.begin(), all.end()).size(), 64);
}

TEST(FGInt, TextFormsAgreeWithGmp)
{
    Operands operands;
    for (int i = 0; i < Rounds; ++i) {
        const Mpz a = operands.Next(MaxBits, true);
        const TFGInt x = FromMpz(a);
        ASSERT_EQ(Decimal(x), Decimal(a));
        ASSERT_EQ(DecimalTextToNumber(QString::fromStdString("#" + Decimal(a))), x);

        char *bits = mpz_get_str(nullptr, 2, a.v);
        // GMP puts a minus sign before negative values but NumberToBitText does not, so it is
        // skipped in the copy. The original pointer is kept for freeing.
        std::string expected(bits[0] == '-' ? bits + 1 : bits);
        void (*freeFunction)(void *, size_t);
        mp_get_memory_functions(nullptr, nullptr, &freeFunction);
        freeFunction(bits, strlen(bits) + 1);
        ASSERT_EQ(NumberToBitText(x).toStdString(), expected);
        // The bit and base-256 texts lose the sign, so a round trip can only return the magnitude.
        TFGInt magnitude = x;
        magnitude.Sign = positive;
        ASSERT_EQ(BitTextToNumber(NumberToBitText(x)), magnitude);
        ASSERT_EQ(Base256TextToNumber(NumberToBase256Text(x)), magnitude);
        // mpz_sizeinbase reports 1 for zero, whereas BigBitLength reports 0.
        ASSERT_EQ(BigBitLength(x), mpz_sgn(a.v) ? int(mpz_sizeinbase(a.v, 2)) : 0);
    }
}

TEST(FGInt, SignedArithmeticAgreesWithGmp)
{
    Operands operands;
    for (int i = 0; i < Rounds; ++i) {
        const Mpz a = operands.Next(MaxBits, true);
        const Mpz b = operands.Next(MaxBits, true);
        const TFGInt x = FromMpz(a), y = FromMpz(b);
        Mpz r;
        mpz_add(r.v, a.v, b.v);
        ASSERT_EQ(Decimal(BigAdd(x, y)), Decimal(r));
        mpz_sub(r.v, a.v, b.v);
        ASSERT_EQ(Decimal(BigSub(x, y)), Decimal(r));
        mpz_mul(r.v, a.v, b.v);
        ASSERT_EQ(Decimal(BigMul(x, y)), Decimal(r));
        mpz_mul(r.v, a.v, a.v);
        ASSERT_EQ(Decimal(BigSquare(x)), Decimal(r));
        // BigCompare looks at magnitudes only, so -3 is greater than 2; callers that care about
        // signs must check them separately.
        const int order = mpz_cmpabs(a.v, b.v);
        ASSERT_EQ(BigCompare(x, y), order < 0 ? cmpSmaller : order > 0 ? cmpGreater : cmpEqual);
        ASSERT_EQ(BigCompare(x, x), cmpEqual);
        ASSERT_EQ(BigSub(x, x), TFGInt()); // zero is held as positive
    }
}

TEST(FGInt, DivisionAndModularOperationsAgreeWithGmp)
{
    Operands operands;
    for (int i = 0; i < Rounds; ++i) {
        const Mpz a = operands.Next(MaxBits, true);
        const Mpz b = operands.Next(MaxBits, true);
        // Every third modulus has at most 64 bits, so long dividends also meet short divisors.
        Mpz m = operands.NonZero(i % 3 == 0 ? 64 : MaxBits, false);
        Mpz divisor = operands.NonZero(MaxBits, true);
        const TFGInt x = FromMpz(a), y = FromMpz(b), mod = FromMpz(m);

        Mpz q, r;
        // The quotient is cut towards zero and the remainder takes the dividend's sign: -7 divided
        // by 2 gives -3 and -1.
        mpz_tdiv_qr(q.v, r.v, a.v, divisor.v);
        TFGInt quotient, remainder;
        BigDivMod(x, FromMpz(divisor), quotient, remainder);
        ASSERT_EQ(Decimal(quotient), Decimal(q));
        ASSERT_EQ(Decimal(remainder), Decimal(r));

        // Unlike the remainder above, the modular functions never return a negative value: -7 mod
        // 5 is 3, not -2.
        mpz_mod(r.v, a.v, m.v);
        ASSERT_EQ(Decimal(BigMod(x, mod)), Decimal(r));
        mpz_add(r.v, a.v, b.v);
        mpz_mod(r.v, r.v, m.v);
        ASSERT_EQ(Decimal(BigAddMod(x, y, mod)), Decimal(r));
        mpz_mul(r.v, a.v, b.v);
        mpz_mod(r.v, r.v, m.v);
        ASSERT_EQ(Decimal(BigMulMod(x, y, mod)), Decimal(r));
        mpz_mul(r.v, a.v, a.v);
        mpz_mod(r.v, r.v, m.v);
        ASSERT_EQ(Decimal(BigSquareMod(x, mod)), Decimal(r));
        mpz_gcd(r.v, a.v, b.v);
        ASSERT_EQ(Decimal(BigGcd(x, y)), Decimal(r));

        // mpz_invert returns 0 when the operands share a factor, and r is then not usable;
        // BigInvMod has to raise in that case. Modulus 1 is left out of both branches.
        if (mpz_invert(r.v, a.v, m.v) != 0 && mpz_cmp_ui(m.v, 1) != 0) {
            ASSERT_EQ(Decimal(BigInvMod(x, mod)), Decimal(r));
        } else if (mpz_cmp_ui(m.v, 1) != 0) {
            ASSERT_THROW(BigInvMod(x, mod), Exception);
        }
    }
}

TEST(FGInt, PowModAgreesWithGmpForOddAndEvenModuli)
{
    Operands operands;
    for (int i = 0; i < 120; ++i) {
        // The first hundred rounds use up to 512 bits; the last twenty draw from the full range.
        const int bits = i < 100 ? 1 + int(operands.Random()() % 512) : MaxBits;
        const Mpz base = operands.Next(bits, true);
        const Mpz exponent = operands.Next(bits, false);
        const Mpz m = operands.NonZero(bits, false);
        Mpz r;
        mpz_powm(r.v, base.v, exponent.v, m.v);
        ASSERT_EQ(Decimal(BigPowMod(FromMpz(base), FromMpz(exponent), FromMpz(m))), Decimal(r))
            << Decimal(base) << "^" << Decimal(exponent) << " mod " << Decimal(m);
    }
    EXPECT_EQ(BigPowMod(IntToFGInt(5), TFGInt(), IntToFGInt(7)), IntToFGInt(1));
    // Every number is 0 modulo 1, so the result is zero and not the usual starting value 1.
    EXPECT_EQ(BigPowMod(IntToFGInt(5), IntToFGInt(3), IntToFGInt(1)), TFGInt());
    // A negative exponent is refused, even though 5 has an inverse modulo 7.
    EXPECT_THROW(BigPowMod(IntToFGInt(5), IntToFGInt(-1), IntToFGInt(7)), Exception);
    EXPECT_THROW(BigPowMod(IntToFGInt(5), IntToFGInt(3), TFGInt()), Exception);
    EXPECT_THROW(BigPowMod(IntToFGInt(5), IntToFGInt(3), IntToFGInt(-7)), Exception);
}

TEST(FGInt, LegendreAndSquareRootModuloPrimes)
{
    EXPECT_EQ(BigMod(IntToFGInt(-7), IntToFGInt(5)), IntToFGInt(3));
    EXPECT_EQ(BigInvMod(IntToFGInt(3), IntToFGInt(7)), IntToFGInt(5));
    // Both 3 and 4 are roots of 2 modulo 7, so the test squares the result and does not expect a
    // particular one.
    const TFGInt root = BigSqrtMod(IntToFGInt(2), IntToFGInt(7));
    EXPECT_EQ(BigSquareMod(root, IntToFGInt(7)), IntToFGInt(2));

    Operands operands;
    for (int i = 0; i < 150; ++i) {
        // Primes of 1 mod 2^k make the Tonelli-Shanks loop run.
        Mpz p;
        if (i % 3 == 0) {
            Mpz k = operands.NonZero(i < 140 ? 200 : MaxBits - 20, false);
            mpz_mul_2exp(k.v, k.v, 1 + operands.Random()() % 20);
            mpz_add_ui(k.v, k.v, 1);
            while (!mpz_probab_prime_p(k.v, 30))
                mpz_mul_2exp(k.v, k.v, 1), mpz_add_ui(k.v, k.v, 1);
            p = k;
        } else {
            p = operands.Prime(i < 140 ? 256 : MaxBits);
        }
        // The operand may be negative or far larger than the prime, so BigLegendre has to reduce
        // it itself.
        const Mpz a = operands.Next(MaxBits, true);
        const TFGInt prime = FromMpz(p);
        ASSERT_EQ(BigLegendre(FromMpz(a), prime), mpz_legendre(a.v, p.v));

        Mpz square;
        // Squaring first guarantees that a root exists. The root found may be a or its negative
        // modulo p, so it is its square that gets compared.
        mpz_mul(square.v, a.v, a.v);
        mpz_mod(square.v, square.v, p.v);
        const TFGInt r = BigSqrtMod(FromMpz(square), prime);
        Mpz check = ToMpz(r);
        mpz_mul(check.v, check.v, check.v);
        mpz_mod(check.v, check.v, p.v);
        ASSERT_EQ(mpz_cmp(check.v, square.v), 0) << Decimal(p);
        ASSERT_EQ(mpz_cmp(ToMpz(r).v, p.v), -1);
    }

    // 14 is a multiple of 7, so the symbol is 0, and the root of zero is zero, not an error.
    EXPECT_EQ(BigLegendre(IntToFGInt(14), IntToFGInt(7)), 0);
    EXPECT_EQ(BigSqrtMod(IntToFGInt(14), IntToFGInt(7)), TFGInt());
    EXPECT_THROW(BigSqrtMod(IntToFGInt(3), IntToFGInt(7)), Exception); // not a square
    EXPECT_THROW(BigLegendre(IntToFGInt(3), IntToFGInt(8)), Exception);
    EXPECT_THROW(BigSqrtMod(IntToFGInt(1), IntToFGInt(9)), Exception); // not a prime
}

TEST(FGInt, ErrorsInsteadOfCrashes)
{
    TFGInt q, r;
    EXPECT_THROW(BigDivMod(IntToFGInt(1), TFGInt(), q, r), Exception);
    EXPECT_THROW(BigMod(IntToFGInt(1), TFGInt()), Exception);
    // 6 and 9 share the factor 3, so no multiple of 6 leaves 1 modulo 9.
    EXPECT_THROW(BigInvMod(IntToFGInt(6), IntToFGInt(9)), Exception);
    EXPECT_THROW(BigInvMod(IntToFGInt(3), TFGInt()), Exception);
    EXPECT_THROW(BigModWord(IntToFGInt(3), 0), Exception);
}

TEST(FGIntPrimeGeneration, PrimeTable)
{
    const auto &table = PrimeTable();
    // The table starts at 3, so evenness has to be tested apart from it.
    EXPECT_EQ(table.front(), 3u);
    EXPECT_EQ(table[1], 5u);
    EXPECT_EQ(table.back(), 9973u);
}

TEST(FGIntPrimeGeneration, IsProbablePrimeAgreesWithGmp)
{
    // Every number below 20000, the table's own primes included.
    for (int v = -5; v < 20000; ++v) {
        Mpz m;
        mpz_set_si(m.v, v);
        // GMP judges the magnitude and would call -3 prime, hence the lower bound of 2.
        const bool expected = v >= 2 && mpz_probab_prime_p(m.v, 30) != 0;
        ASSERT_EQ(IsProbablePrime(IntToFGInt(v), 5), expected) << v;
    }

    Operands operands;
    for (int i = 0; i < 200; ++i) {
        const int bits = i < 190 ? 1 + int(operands.Random()() % 512) : MaxBits;
        Mpz n;
        switch (i % 4) {
        case 0:
            n = operands.Next(bits, false);
            break;
        case 1:
            n = operands.Prime(bits);
            break;
        default: { // products of two primes without small factors
            const Mpz p = operands.Prime(bits / 2 + 15);
            const Mpz q = operands.Prime(bits / 2 + 15);
            mpz_mul(n.v, p.v, q.v);
        }
        }
        ASSERT_EQ(IsProbablePrime(FromMpz(n), 8), mpz_probab_prime_p(n.v, 30) != 0) << Decimal(n);
    }

    // Carmichael numbers (6k+1)(12k+1)(18k+1) whose factors exceed the prime table.
    int found = 0;
    // From k = 2000 the smallest factor is at least 12001, above the table's last prime 9973, so
    // trial division finds nothing. A plain Fermat test passes such numbers for every base coprime
    // to them, so rejecting them takes a stronger test.
    for (unsigned long k = 2000; found < 5; ++k) {
        Mpz a, b, c, n;
        mpz_set_ui(a.v, 6 * k + 1);
        mpz_set_ui(b.v, 12 * k + 1);
        mpz_set_ui(c.v, 18 * k + 1);
        // The product is a Carmichael number only when all three factors are prime.
        if (!mpz_probab_prime_p(a.v, 30) || !mpz_probab_prime_p(b.v, 30)
            || !mpz_probab_prime_p(c.v, 30))
            continue;
        mpz_mul(n.v, a.v, b.v);
        mpz_mul(n.v, n.v, c.v);
        EXPECT_FALSE(IsProbablePrime(FromMpz(n), 8)) << Decimal(n);
        ++found;
    }
}

TEST(FGIntPrimeGeneration, NextPrimeStartsAfterTheOddStartingValue)
{
    // A prime is never returned for itself; an even start first becomes odd.
    EXPECT_EQ(NextPrime(IntToFGInt(7), 5), IntToFGInt(11));
    // 10 becomes 11, which is prime but counts as the start, so the answer is 13.
    EXPECT_EQ(NextPrime(IntToFGInt(10), 5), IntToFGInt(13));
    EXPECT_EQ(NextPrime(IntToFGInt(2), 5), IntToFGInt(5));
    // Zero becomes 1, and the first odd candidate after it is 3.
    EXPECT_EQ(NextPrime(TFGInt(), 5), IntToFGInt(3));
    EXPECT_EQ(NextPrime(IntToFGInt(9967), 5), IntToFGInt(9973));

    Operands operands;
    for (int i = 0; i < 40; ++i) {
        const int bits = i < 35 ? 1 + int(operands.Random()() % 300) : (i < 39 ? 1024 : MaxBits);
        Mpz n = operands.Next(bits, false);
        if (i % 5 == 0)
            n = operands.Prime(bits);
        Mpz start = n;
        // Repeats the step to an odd start before asking GMP, which would answer 11 for 10 where
        // NextPrime gives 13.
        if (mpz_even_p(start.v))
            mpz_add_ui(start.v, start.v, 1);
        Mpz expected;
        mpz_nextprime(expected.v, start.v);
        if (mpz_cmp_ui(expected.v, 2) == 0) // only odd candidates are tried
            mpz_set_ui(expected.v, 3);
        ASSERT_EQ(Decimal(NextPrime(FromMpz(n), 8)), Decimal(expected)) << Decimal(n);
    }
}
