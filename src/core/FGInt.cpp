// Schoolbook arithmetic on base-2^32 digits, Knuth's long division and Montgomery
// exponentiation; small numbers (about 64 bits) are the common case.
#include "core/FGInt.h"

#include "core/Exception.h"

#include <algorithm>
#include <bit>

namespace {

using Digits = std::vector<uint32_t>;

// Restores the form the other helpers rely on: no zero digit at the top and at least one digit.
// CompareMag compares sizes first, and BitLengthMag and DivModMag read back() as the leading
// digit, so each helper normalises what it returns.
void Normalize(Digits &d)
{
    while (d.size() > 1 && d.back() == 0)
        d.pop_back();
    if (d.empty())
        d.push_back(0);
}

bool IsZeroMag(const Digits &d)
{
    return d.size() == 1 && d[0] == 0;
}

// Builds a TFGInt from raw digits. A zero magnitude gets the sign positive whatever was asked for,
// so there is no negative zero and the member-wise operator== holds for equal values.
TFGInt Make(TSign sign, Digits digits)
{
    Normalize(digits);
    TFGInt result;
    result.Number = std::move(digits);
    result.Sign = IsZeroMag(result.Number) ? positive : sign;
    return result;
}

int CompareMag(const Digits &a, const Digits &b)
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    // With equal sizes the highest differing digit decides, so the scan runs from the top down.
    for (size_t i = a.size(); i-- > 0;) {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

Digits AddMag(const Digits &a, const Digits &b)
{
    const Digits &longer = a.size() >= b.size() ? a : b;
    const Digits &shorter = a.size() >= b.size() ? b : a;
    // One digit more than the longer operand takes the final carry: {0xFFFFFFFF} + {1} gives {0,
    // 1}. Normalize removes it when it stays 0.
    Digits sum(longer.size() + 1);
    uint64_t carry = 0;
    for (size_t i = 0; i < longer.size(); ++i) {
        carry += uint64_t(longer[i]) + (i < shorter.size() ? shorter[i] : 0);
        sum[i] = uint32_t(carry);
        carry >>= 32;
    }
    sum[longer.size()] = uint32_t(carry);
    Normalize(sum);
    return sum;
}

// a - b for |a| >= |b|.
Digits SubMag(const Digits &a, const Digits &b)
{
    Digits difference(a.size());
    int64_t borrow = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // t is at least -2^32, so a single borrow is enough to bring it back into the range of a
        // digit. For {0, 1} - {1} the first t is -1, which stores 0xFFFFFFFF and borrows 1; the
        // second digit becomes 0 and is trimmed.
        int64_t t = int64_t(a[i]) - (i < b.size() ? b[i] : 0) - borrow;
        borrow = t < 0 ? 1 : 0;
        difference[i] = uint32_t(t + (borrow << 32));
    }
    Normalize(difference);
    return difference;
}

Digits MulMag(const Digits &a, const Digits &b)
{
    if (IsZeroMag(a) || IsZeroMag(b))
        return Digits{0};
    Digits product(a.size() + b.size(), 0);
    for (size_t i = 0; i < a.size(); ++i) {
        uint64_t carry = 0;
        const uint64_t ai = a[i];
        for (size_t j = 0; j < b.size(); ++j) {
            // The sum can't overflow: (2^32-1)^2 + 2*(2^32-1) is exactly 2^64-1, so the product,
            // the old digit and the carry fit together.
            carry += ai * b[j] + product[i + j];
            product[i + j] = uint32_t(carry);
            carry >>= 32;
        }
        // Plain assignment is enough, because no earlier row has reached this digit yet.
        product[i + b.size()] = uint32_t(carry);
    }
    Normalize(product);
    return product;
}

Digits ShiftLeftMag(const Digits &a, size_t bits)
{
    const size_t words = bits / 32;
    const unsigned shift = bits % 32;
    Digits result(a.size() + words + 1, 0);
    for (size_t i = 0; i < a.size(); ++i) {
        // Widening to 64 bits keeps the bits pushed out of the digit, which go into the next one.
        // {0x80000000} shifted by 1 gives {0, 1}.
        const uint64_t v = uint64_t(a[i]) << shift;
        result[i + words] |= uint32_t(v);
        result[i + words + 1] |= uint32_t(v >> 32);
    }
    Normalize(result);
    return result;
}

Digits ShiftRightMag(const Digits &a, size_t bits)
{
    const size_t words = bits / 32;
    const unsigned shift = bits % 32;
    if (words >= a.size())
        return Digits{0};
    Digits result(a.size() - words, 0);
    for (size_t i = 0; i < result.size(); ++i) {
        // Each result digit takes its high bits from the low bits of the digit above. {0, 1}
        // shifted right by 1 gives 0x80000000 in digit 0, and the empty top digit is trimmed.
        uint64_t v = a[i + words] >> shift;
        if (shift && i + words + 1 < a.size())
            v |= uint64_t(a[i + words + 1]) << (32 - shift);
        result[i] = uint32_t(v);
    }
    Normalize(result);
    return result;
}

// Divides by a single non-zero digit, from the top digit down, and returns the remainder. The
// quotient is optional: BigModWord passes null because it needs only the remainder.
uint32_t DivModWord(const Digits &a, uint32_t divisor, Digits *quotient)
{
    uint64_t remainder = 0;
    if (quotient)
        quotient->assign(a.size(), 0);
    for (size_t i = a.size(); i-- > 0;) {
        // The remainder is below the divisor, so each partial quotient fits in 32 bits. {5, 1},
        // which is 2^32 + 5, divided by 10 gives digits 0 and then 429496730, with remainder 1.
        const uint64_t current = (remainder << 32) | a[i];
        if (quotient)
            (*quotient)[i] = uint32_t(current / divisor);
        remainder = current % divisor;
    }
    if (quotient)
        Normalize(*quotient);
    return uint32_t(remainder);
}

// Knuth's algorithm D (in the form of Hacker's Delight) for a divisor of two or more digits.
void DivModMag(const Digits &u, const Digits &v, Digits &q, Digits &r)
{
    // v must be non-zero, which callers ensure beforehand. q and r must be separate vectors from u
    // and v, since q is written while u is still being read.
    if (CompareMag(u, v) < 0) {
        q = Digits{0};
        r = u;
        return;
    }
    // The general path reads vn[n - 2], so a divisor of one digit has to be handled here.
    if (v.size() == 1) {
        r = Digits{DivModWord(u, v[0], &q)};
        return;
    }
    const size_t m = u.size();
    const size_t n = v.size();
    // Shifting both numbers left by s sets the divisor's top bit, which keeps the quotient
    // estimates below close to the true digit. The quotient is unaffected and the remainder is
    // shifted back at the end. v is normalised, so s is at most 31.
    const int s = std::countl_zero(v.back());
    Digits vn(n), un(m + 1);
    // The shifts are done in 64 bits because 32 - s is 32 when s is 0, and shifting a 32-bit value
    // by that much is undefined.
    for (size_t i = n - 1; i > 0; --i)
        vn[i] = uint32_t((uint64_t(v[i]) << s) | (uint64_t(v[i - 1]) >> (32 - s)));
    vn[0] = v[0] << s;
    un[m] = uint32_t(uint64_t(u[m - 1]) >> (32 - s));
    for (size_t i = m - 1; i > 0; --i)
        un[i] = uint32_t((uint64_t(u[i]) << s) | (uint64_t(u[i - 1]) >> (32 - s)));
    un[0] = u[0] << s;

    constexpr uint64_t base = uint64_t(1) << 32;
    q.assign(m - n + 1, 0);
    for (size_t j = m - n + 1; j-- > 0;) {
        // Estimates a quotient digit from the top two digits of the current remainder and the top
        // digit of the divisor. The estimate is never too small, but may be too large.
        const uint64_t numerator = (uint64_t(un[j + n]) << 32) | un[j + n - 1];
        uint64_t qhat = numerator / vn[n - 1];
        uint64_t rhat = numerator % vn[n - 1];
        // Brings the second divisor digit into the estimate, after which qhat is at most one too
        // large. The loop ends once rhat reaches base, because rhat << 32 would no longer fit in
        // 64 bits and the test could not succeed any more.
        while (qhat >= base || qhat * vn[n - 2] > ((rhat << 32) | un[j + n - 2])) {
            --qhat;
            rhat += vn[n - 1];
            if (rhat >= base)
                break;
        }
        int64_t k = 0;
        int64_t t = 0;
        for (size_t i = 0; i < n; ++i) {
            const uint64_t p = qhat * vn[i];
            // Subtracts qhat times the divisor in place. k carries the high half of each product
            // plus the borrow; t >> 32 is negative when the digit went below zero, so subtracting
            // it raises k.
            t = int64_t(un[i + j]) - k - int64_t(p & 0xFFFFFFFF);
            un[i + j] = uint32_t(t);
            k = int64_t(p >> 32) - (t >> 32);
        }
        t = int64_t(un[j + n]) - k;
        un[j + n] = uint32_t(t);
        q[j] = uint32_t(qhat);
        if (t < 0) {
            // qhat was one too large: add the divisor back.
            --q[j];
            uint64_t carry = 0;
            for (size_t i = 0; i < n; ++i) {
                carry += uint64_t(un[i + j]) + vn[i];
                un[i + j] = uint32_t(carry);
                carry >>= 32;
            }
            // The carry out of this digit is dropped on purpose: it cancels the borrow that made t
            // negative.
            un[j + n] = uint32_t(un[j + n] + carry);
        }
    }
    r.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        // Undoes the scaling by s, so that the remainder belongs to the original u and v.
        uint64_t value = uint64_t(un[i]) >> s;
        if (s)
            value |= uint64_t(un[i + 1]) << (32 - s);
        r[i] = uint32_t(value);
    }
    Normalize(q);
    Normalize(r);
}

TFGInt Negated(const TFGInt &a)
{
    return Make(a.Sign == positive ? negative : positive, a.Number);
}

bool IsOne(const TFGInt &a)
{
    return a.Sign == positive && a.Number.size() == 1 && a.Number[0] == 1;
}

int BitLengthMag(const Digits &d)
{
    // {0, 1} gives 32 + 1 = 33. For zero, countl_zero is 32 and the result is 0.
    return int(d.size() - 1) * 32 + (32 - std::countl_zero(d.back()));
}

bool TestBit(const Digits &d, int bit)
{
    const size_t word = size_t(bit) / 32;
    // Bits above the top digit read as 0, so callers may ask for a position beyond the number's
    // length.
    return word < d.size() && ((d[word] >> (bit % 32)) & 1);
}

void RequirePositiveModulus(const TFGInt &m)
{
    if (m.Sign == negative || IsZeroMag(m.Number))
        throw Exception(QStringLiteral("The modulus must be positive"));
}

// Montgomery arithmetic modulo an odd N of n digits, R = 2^(32n).
class Montgomery {
public:
    explicit Montgomery(const Digits &modulus) : FModulus(modulus), FSize(modulus.size())
    {
        // An odd number is its own inverse modulo 8, so the start value has 3 correct bits. Each
        // pass doubles them (6, 12, 24, 48), which covers the 32 bits needed. An even modulus has
        // no such inverse and must not come here.
        uint32_t inverse = modulus[0]; // Newton's iteration for N^-1 mod 2^32
        for (int i = 0; i < 5; ++i)
            inverse *= 2 - modulus[0] * inverse;
        FFactor = uint32_t(0) - inverse;
        FScratch.resize(FSize + 2);
    }

    // Gives a * R mod N by shifting a left by n digits and reducing.
    Digits ToMontgomery(const Digits &a) const
    {
        Digits q, r;
        DivModMag(ShiftLeftMag(a, 32 * FSize), FModulus, q, r);
        // DivModMag trims its remainder, but Multiply reads exactly FSize digits of each operand,
        // so the zeros at the top are put back.
        r.resize(FSize, 0);
        return r;
    }

    // R mod N, the Montgomery form of 1 and the starting value for a running product.
    Digits One() const { return ToMontgomery(Digits{1}); }

    // result = a * b / R mod N, all of n digits.
    void Multiply(const Digits &a, const Digits &b, Digits &result)
    {
        // The buffer still holds the previous product. As it is shared by all calls on the object,
        // one Montgomery object must not be used by two threads at once.
        std::fill(FScratch.begin(), FScratch.end(), 0);
        uint32_t *t = FScratch.data();
        const uint32_t *N = FModulus.data();
        for (size_t i = 0; i < FSize; ++i) {
            uint64_t carry = 0;
            const uint64_t bi = b[i];
            for (size_t j = 0; j < FSize; ++j) {
                carry += uint64_t(a[j]) * bi + t[j];
                t[j] = uint32_t(carry);
                carry >>= 32;
            }
            carry += t[FSize];
            t[FSize] = uint32_t(carry);
            t[FSize + 1] = uint32_t(carry >> 32);

            // m is chosen so that t + m * N is divisible by 2^32. The lowest digit then becomes 0
            // and the loop below stores each digit one place lower, which divides by 2^32. After n
            // rounds the whole product has been divided by R.
            const uint64_t m = uint32_t(t[0] * FFactor);
            carry = (uint64_t(t[0]) + m * N[0]) >> 32;
            for (size_t j = 1; j < FSize; ++j) {
                carry += uint64_t(t[j]) + m * N[j];
                t[j - 1] = uint32_t(carry);
                carry >>= 32;
            }
            carry += t[FSize];
            t[FSize - 1] = uint32_t(carry);
            t[FSize] = t[FSize + 1] + uint32_t(carry >> 32);
        }
        // t < 2N: one subtraction at most.
        bool subtract = t[FSize] != 0;
        // With t[FSize] at 0 the digits are compared from the top. If all are equal, subtract
        // stays true, since t = N must come out as 0.
        if (!subtract) {
            subtract = true;
            for (size_t i = FSize; i-- > 0;) {
                if (t[i] != N[i]) {
                    subtract = t[i] > N[i];
                    break;
                }
            }
        }
        result.resize(FSize);
        if (subtract) {
            int64_t borrow = 0;
            for (size_t i = 0; i < FSize; ++i) {
                const int64_t d = int64_t(t[i]) - N[i] - borrow;
                borrow = d < 0 ? 1 : 0;
                result[i] = uint32_t(d + (borrow << 32));
            }
        } else {
            std::copy_n(t, FSize, result.begin());
        }
    }

private:
    Digits FModulus;
    size_t FSize;
    // -N^-1 mod 2^32, which turns the lowest digit of t into the multiple of N that clears it.
    uint32_t FFactor;
    // n + 2 digits: the running value and two digits for its carries. Keeping it here saves an
    // allocation for each multiplication.
    Digits FScratch;
};

} // namespace

TFGInt IntToFGInt(int64_t value)
{
    // Negating in unsigned arithmetic also covers the smallest int64_t, whose magnitude 2^63 has
    // no signed counterpart.
    const uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    return Make(value < 0 ? negative : positive,
                Digits{uint32_t(magnitude), uint32_t(magnitude >> 32)});
}

int BigBitLength(const TFGInt &a)
{
    return IsZeroMag(a.Number) ? 0 : BitLengthMag(a.Number);
}

bool BigIsZero(const TFGInt &a)
{
    return IsZeroMag(a.Number);
}

bool BigIsOdd(const TFGInt &a)
{
    return a.Number[0] & 1;
}

TFGInt BigShiftRight(const TFGInt &a, int bits)
{
    return Make(a.Sign, ShiftRightMag(a.Number, size_t(bits)));
}

uint32_t BigModWord(const TFGInt &a, uint32_t modulus)
{
    if (modulus == 0)
        throw Exception(QStringLiteral("Division by zero"));
    return DivModWord(a.Number, modulus, nullptr);
}

QString NumberToBitText(const TFGInt &a)
{
    if (BigIsZero(a))
        return QStringLiteral("0");
    const int bits = BitLengthMag(a.Number);
    QString text(bits, QLatin1Char('0'));
    for (int i = 0; i < bits; ++i) {
        if (TestBit(a.Number, bits - 1 - i))
            text[i] = QLatin1Char('1');
    }
    return text;
}

TFGInt BitTextToNumber(const QString &text)
{
    // The extra digit keeps the vector non-empty for an empty text, which therefore reads as 0.
    // Make trims it otherwise.
    Digits digits((size_t(text.size()) + 31) / 32 + 1, 0);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('0') && c != QLatin1Char('1'))
            throw Exception(QStringLiteral("'%1' is not a valid bit text").arg(text));
        if (c == QLatin1Char('1')) {
            const size_t bit = size_t(text.size() - 1 - i);
            digits[bit / 32] |= uint32_t(1) << (bit % 32);
        }
    }
    return Make(positive, std::move(digits));
}

QString NumberToBase256Text(const TFGInt &a)
{
    if (BigIsZero(a))
        return QString(1, QChar(0));
    // Rounds up to whole bytes: 258 has 9 bits, so it takes 2 bytes and gives U+0001, U+0002.
    const int bytes = (BitLengthMag(a.Number) + 7) / 8;
    QString text(bytes, QChar(0));
    for (int i = 0; i < bytes; ++i) {
        const int index = bytes - 1 - i; // byte index from the least significant end
        text[i] = QChar(char16_t((a.Number[size_t(index) / 4] >> (8 * (index % 4))) & 0xFF));
    }
    return text;
}

// Leading U+0000 characters add nothing to the value and are lost, so writing the number again may
// give a shorter text.
TFGInt Base256TextToNumber(const QString &text)
{
    Digits digits((size_t(text.size()) + 3) / 4 + 1, 0);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const size_t index = size_t(text.size() - 1 - i);
        digits[index / 4] |= uint32_t(text.at(i).unicode() & 0xFF) << (8 * (index % 4));
    }
    return Make(positive, std::move(digits));
}

TFGInt DecimalTextToNumber(const QString &text)
{
    qsizetype i = 0;
    // isDigit also accepts digits of other scripts. Such a character ends the skipping and is then
    // rejected in the loop below, which takes only '0' to '9'.
    while (i < text.size() && !text.at(i).isDigit() && text.at(i) != QLatin1Char('-'))
        ++i;
    TSign sign = positive;
    if (i < text.size() && text.at(i) == QLatin1Char('-')) {
        sign = negative;
        ++i;
    }
    // A text without digits leaves this 0 in place, and Make turns a lone "-" into positive zero.
    Digits digits{0};
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < '0' || c > '9')
            throw Exception(QStringLiteral("'%1' is not a valid decimal number").arg(text));
        // Multiplies the number so far by 10 and adds the new digit as the first carry. "12" goes
        // from 1 to 1 * 10 + 2.
        uint64_t carry = c - '0';
        for (uint32_t &d : digits) {
            carry += uint64_t(d) * 10;
            d = uint32_t(carry);
            carry >>= 32;
        }
        if (carry)
            digits.push_back(uint32_t(carry));
    }
    return Make(sign, std::move(digits));
}

namespace {

// The system's own radix-64 alphabet (deliberately not RFC 4648's order).
const char Radix64Alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+/";

// Must agree with Radix64Alphabet, position for position, or encoded text no longer decodes. -1
// marks a character outside the alphabet.
int Radix64Value(char16_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 36;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

QString Base256ToRadix64(const QString &base256)
{
    QString text;
    text.reserve((base256.size() * 8 + 5) / 6);
    uint32_t buffer = 0;
    int bits = 0;
    for (QChar c : base256) {
        // Bits already written are shifted up and finally out of the buffer; the mask on reading
        // hides those still there, so only the lowest `bits` bits count.
        buffer = (buffer << 8) | (c.unicode() & 0xFF);
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            text.append(QLatin1Char(Radix64Alphabet[(buffer >> bits) & 0x3F]));
        }
    }
    // Fills the last group with zeros on the right. The byte 0xFF gives 63 ("/"), then the two
    // bits left become 110000, which is 48 ("m").
    if (bits > 0)
        text.append(QLatin1Char(Radix64Alphabet[(buffer << (6 - bits)) & 0x3F]));
    return text;
}

QString Radix64ToBase256(const QString &radix64)
{
    QString text;
    text.reserve(radix64.size() * 6 / 8);
    uint32_t buffer = 0;
    int bits = 0;
    for (QChar c : radix64) {
        const int value = Radix64Value(c.unicode());
        if (value < 0)
            continue;
        buffer = (buffer << 6) | uint32_t(value);
        bits += 6;
        // At most one byte is ready after each character. "/m" holds 12 bits: the first 8 give
        // 0xFF and the last 4 stay in the buffer and are dropped.
        if (bits >= 8) {
            bits -= 8;
            text.append(QChar(char16_t((buffer >> bits) & 0xFF)));
        }
    }
    return text;
}

// With different signs the smaller magnitude is subtracted from the larger, as SubMag requires,
// and the result takes the sign of the larger one.
TFGInt BigAdd(const TFGInt &a, const TFGInt &b)
{
    if (a.Sign == b.Sign)
        return Make(a.Sign, AddMag(a.Number, b.Number));
    const int order = CompareMag(a.Number, b.Number);
    if (order == 0)
        return TFGInt();
    if (order > 0)
        return Make(a.Sign, SubMag(a.Number, b.Number));
    return Make(b.Sign, SubMag(b.Number, a.Number));
}

TFGInt BigSub(const TFGInt &a, const TFGInt &b)
{
    return BigAdd(a, Negated(b));
}

TFGInt BigMul(const TFGInt &a, const TFGInt &b)
{
    return Make(a.Sign == b.Sign ? positive : negative, MulMag(a.Number, b.Number));
}

TFGInt BigSquare(const TFGInt &a)
{
    return Make(positive, MulMag(a.Number, a.Number));
}

TCompare BigCompare(const TFGInt &a, const TFGInt &b)
{
    const int order = CompareMag(a.Number, b.Number);
    return order < 0 ? cmpSmaller : order > 0 ? cmpGreater : cmpEqual;
}

// -7 divided by 2 gives quotient -3 and remainder -1. A zero remainder comes out positive through
// Make, which BigMod relies on.
void BigDivMod(const TFGInt &a, const TFGInt &b, TFGInt &quotient, TFGInt &remainder)
{
    if (BigIsZero(b))
        throw Exception(QStringLiteral("Division by zero"));
    Digits q, r;
    DivModMag(a.Number, b.Number, q, r);
    quotient = Make(a.Sign == b.Sign ? positive : negative, std::move(q));
    remainder = Make(a.Sign, std::move(r));
}

TFGInt BigMod(const TFGInt &a, const TFGInt &m)
{
    TFGInt quotient, remainder;
    BigDivMod(a, m, quotient, remainder);
    // -7 mod 2 has remainder -1, which becomes 2 - 1 = 1. Only the magnitude of m is used, so a
    // negative modulus gives the same result.
    if (remainder.Sign == negative)
        remainder = Make(positive, SubMag(m.Number, remainder.Number));
    return remainder;
}

TFGInt BigAddMod(const TFGInt &a, const TFGInt &b, const TFGInt &m)
{
    return BigMod(BigAdd(a, b), m);
}

TFGInt BigMulMod(const TFGInt &a, const TFGInt &b, const TFGInt &m)
{
    return BigMod(BigMul(a, b), m);
}

TFGInt BigSquareMod(const TFGInt &a, const TFGInt &m)
{
    return BigMod(BigSquare(a), m);
}

TFGInt BigPowMod(const TFGInt &base, const TFGInt &exponent, const TFGInt &m)
{
    RequirePositiveModulus(m);
    if (exponent.Sign == negative)
        throw Exception(QStringLiteral("A negative exponent is not supported"));
    // Everything is 0 modulo 1, even the power with exponent 0, for which the code below would
    // start from 1.
    if (IsOne(m))
        return TFGInt();
    const TFGInt reduced = BigMod(base, m);
    const int bits = BigBitLength(exponent);

    if (!(m.Number[0] & 1)) {
        // Montgomery needs an odd modulus; an even one takes plain reductions.
        TFGInt result = IntToFGInt(1);
        // power runs through base^(2^i), and result collects those whose exponent bit is set. For
        // 3^5 mod 10, result becomes 3, power goes to 9 and then to 1, and the last bit gives 3 *
        // 1 = 3.
        TFGInt power = reduced;
        for (int i = 0; i < bits; ++i) {
            if (TestBit(exponent.Number, i))
                result = BigMulMod(result, power, m);
            if (i + 1 < bits)
                power = BigSquareMod(power, m);
        }
        return result;
    }

    // Right to left: the exponent's bits from the least significant end.
    Montgomery montgomery(m.Number);
    Digits result = montgomery.One();
    Digits power = montgomery.ToMontgomery(reduced.Number);
    Digits scratch;
    for (int i = 0; i < bits; ++i) {
        if (TestBit(exponent.Number, i)) {
            montgomery.Multiply(result, power, scratch);
            // Swapping hands the old storage to scratch, so the loop reuses the same buffers.
            result.swap(scratch);
        }
        // No bit is left to use another square after the last one, so that multiplication is
        // saved.
        if (i + 1 < bits) {
            montgomery.Multiply(power, power, scratch);
            power.swap(scratch);
        }
    }
    // Multiplying by a plain 1 divides by R, which takes the result out of Montgomery form. Make
    // then trims the padding.
    Digits one(m.Number.size(), 0);
    one[0] = 1;
    montgomery.Multiply(result, one, scratch);
    return Make(positive, std::move(scratch));
}

TFGInt BigGcd(const TFGInt &a, const TFGInt &b)
{
    Digits x = a.Number;
    Digits y = b.Number;
    // Euclid's algorithm on the magnitudes. If x is the smaller, the first step merely exchanges
    // the two: (12, 18) goes to (18, 12), (12, 6), (6, 0) and gives 6. With b zero the result is
    // |a|.
    while (!IsZeroMag(y)) {
        Digits q, r;
        DivModMag(x, y, q, r);
        x.swap(y);
        y.swap(r);
    }
    return Make(positive, std::move(x));
}

TFGInt BigInvMod(const TFGInt &a, const TFGInt &m)
{
    RequirePositiveModulus(m);
    if (IsOne(m))
        return TFGInt();
    // Extended Euclid on (a mod m, m), keeping only the coefficient of a.
    TFGInt r0 = m;
    TFGInt r1 = BigMod(a, m);
    TFGInt t0;
    TFGInt t1 = IntToFGInt(1);
    // Each round keeps r0 = t0 * a and r1 = t1 * a modulo m, so when r0 ends as 1, t0 is the
    // inverse. For 3 modulo 7, t0 ends as -2, which the final BigMod turns into 5, and 3 * 5 = 15
    // = 1.
    while (!BigIsZero(r1)) {
        TFGInt q, r;
        BigDivMod(r0, r1, q, r);
        TFGInt t = BigSub(t0, BigMul(q, t1));
        r0 = std::move(r1);
        r1 = std::move(r);
        t0 = std::move(t1);
        t1 = std::move(t);
    }
    // r0 is now the greatest common divisor of a and m; an inverse exists only if it is 1.
    if (!IsOne(r0))
        throw Exception(QStringLiteral("The number has no inverse modulo the modulus"));
    return BigMod(t0, m);
}

int BigLegendre(const TFGInt &a, const TFGInt &p)
{
    if (p.Sign == negative || !BigIsOdd(p))
        throw Exception(QStringLiteral("The Legendre symbol needs an odd prime"));
    // Jacobi's reciprocity algorithm: for a prime p it gives the Legendre symbol.
    TFGInt x = BigMod(a, p);
    TFGInt n = p;
    int result = 1;
    while (!BigIsZero(x)) {
        int twos = 0;
        while (!BigIsOdd(x)) {
            x = BigShiftRight(x, 1);
            ++twos;
        }
        const uint32_t n8 = n.Number[0] & 7;
        // Each factor 2 taken out of x flips the sign when n is 3 or 5 modulo 8, so only an odd
        // count matters.
        if ((twos & 1) && (n8 == 3 || n8 == 5))
            result = -result;
        // Exchanging two odd numbers flips the sign when both are 3 modulo 4. For (3/7) the
        // exchange gives -1 and leaves 7 mod 3 = 1, after which nothing flips again: 3 is not a
        // square modulo 7.
        std::swap(x, n);
        if ((x.Number[0] & 3) == 3 && (n.Number[0] & 3) == 3)
            result = -result;
        x = BigMod(x, n);
    }
    // n holds the greatest common divisor here. Anything but 1 means a shared factor, for which
    // the symbol is 0.
    return IsOne(n) ? result : 0;
}

TFGInt BigSqrtMod(const TFGInt &a, const TFGInt &p)
{
    const TFGInt value = BigMod(a, p);
    if (BigIsZero(value))
        return TFGInt();
    if (BigLegendre(value, p) != 1)
        throw Exception(QStringLiteral("The number has no square root modulo the prime"));
    // Tonelli and Shanks: p - 1 = 2^s * t with t odd.
    const TFGInt one = IntToFGInt(1);
    const TFGInt pMinusOne = BigSub(p, one);
    int s = 0;
    while (!TestBit(pMinusOne.Number, s))
        ++s;
    const TFGInt t = BigShiftRight(pMinusOne, s);
    // r^2 equals value * value^t, so r is off by the factor value^t only. When s is 1 that factor
    // is 1 and r is the root: for 2 modulo 7, t is 3 and r is 2^2 = 4, with 16 = 2.
    TFGInt r = BigPowMod(value, BigShiftRight(BigAdd(t, one), 1), p);
    if (s == 1)
        return r;
    // The least non-residue of a prime is small (below bits^2 under GRH); a modulus that
    // has none so far is not prime, and searching further would never end for a square.
    const int64_t limit = int64_t(BigBitLength(p)) * BigBitLength(p) + 100;
    int64_t candidate = 2;
    while (BigLegendre(IntToFGInt(candidate), p) != -1) {
        if (++candidate > limit)
            throw Exception(QStringLiteral("The modulus is not an odd prime"));
    }
    const TFGInt z = IntToFGInt(candidate);
    TFGInt e = BigPowMod(z, t, p);
    const TFGInt inverse = BigInvMod(value, p);
    // Each round raises the error r^2 / value to a power that can only be 1 or -1, and multiplies
    // r by e when it is -1, which halves the error's possible order. For 2 modulo 17, s is 4, t is
    // 1, r starts at 2 and z is 3; the first round gives 16, so r becomes 6, and the later rounds
    // give 1. Indeed 36 = 2.
    for (int i = 1; i < s; ++i) {
        TFGInt d = BigMulMod(BigSquare(r), inverse, p);
        for (int j = 0; j < s - i - 1; ++j)
            d = BigSquareMod(d, p);
        if (!IsOne(d))
            r = BigMulMod(r, e, p);
        e = BigSquareMod(e, p);
    }
    return r;
}
