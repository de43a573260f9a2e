// Signed integers of any size with their text forms and modular arithmetic: the arithmetic
// under the elliptic-curve keys.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

enum TSign { negative, positive };

// A signed integer of any size. Number holds the magnitude's digits in base 2^32, least
// significant first, normalised: the top digit is non-zero unless the value is 0, which is
// the one digit 0 with Sign positive.
struct TFGInt {
    TSign Sign = positive;
    std::vector<uint32_t> Number{0};

    bool operator==(const TFGInt &) const = default;
};

enum TCompare { cmpSmaller, cmpEqual, cmpGreater };

TFGInt IntToFGInt(int64_t value);
int BigBitLength(const TFGInt &a); // of the magnitude; 0 for zero
bool BigIsZero(const TFGInt &a);
bool BigIsOdd(const TFGInt &a);
TFGInt BigShiftRight(const TFGInt &a, int bits);        // of the magnitude, sign kept
uint32_t BigModWord(const TFGInt &a, uint32_t modulus); // magnitude mod a small number

// Text forms. Texts hold one character per byte or digit; only the magnitude is written.
// "0" and "1", most significant first, "0" for zero.
QString NumberToBitText(const TFGInt &a);
TFGInt BitTextToNumber(const QString &text);
// Big-endian bytes, one character per byte (U+0000 to U+00FF), no leading zero bytes; zero is
// the one character U+0000. Reading takes the low byte of each character.
QString NumberToBase256Text(const TFGInt &a);
TFGInt Base256TextToNumber(const QString &text);
// Leading characters other than digits and "-" are skipped, then an optional "-", then
// decimal digits; anything after that raises Exception.
TFGInt DecimalTextToNumber(const QString &text);
// Base-256 bytes as 6-bit groups of the system's own alphabet, last group zero-filled, no
// fill characters. Decoding ignores characters outside the alphabet and drops bits that do
// not fill a byte.
QString Base256ToRadix64(const QString &base256);
QString Radix64ToBase256(const QString &radix64);

TFGInt BigAdd(const TFGInt &a, const TFGInt &b);
TFGInt BigSub(const TFGInt &a, const TFGInt &b);
TFGInt BigMul(const TFGInt &a, const TFGInt &b);
TFGInt BigSquare(const TFGInt &a);
TCompare BigCompare(const TFGInt &a, const TFGInt &b); // of the magnitudes

// Truncating division: the quotient rounds toward zero, the remainder takes a's sign.
// Raises Exception on division by zero.
void BigDivMod(const TFGInt &a, const TFGInt &b, TFGInt &quotient, TFGInt &remainder);
// Remainder in 0 to |m|-1: a negative remainder gets the modulus added.
TFGInt BigMod(const TFGInt &a, const TFGInt &m);
TFGInt BigAddMod(const TFGInt &a, const TFGInt &b, const TFGInt &m);
TFGInt BigMulMod(const TFGInt &a, const TFGInt &b, const TFGInt &m);
TFGInt BigSquareMod(const TFGInt &a, const TFGInt &m);
// base^exponent mod m for m > 0 and exponent >= 0 (Montgomery multiplication for odd m).
TFGInt BigPowMod(const TFGInt &base, const TFGInt &exponent, const TFGInt &m);

TFGInt BigGcd(const TFGInt &a, const TFGInt &b); // non-negative
// The inverse in 0 to m-1; raises Exception when m <= 0 or a has no inverse modulo m.
TFGInt BigInvMod(const TFGInt &a, const TFGInt &m);
// The Legendre symbol (a/p) for an odd prime p: 1, -1, or 0 when p divides a.
int BigLegendre(const TFGInt &a, const TFGInt &p);
// A root r with r^2 = a (mod p) for an odd prime p; raises Exception when a is not a square.
TFGInt BigSqrtMod(const TFGInt &a, const TFGInt &p);
