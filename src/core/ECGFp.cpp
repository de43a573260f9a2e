// Affine point arithmetic over GF(p) and curve construction by complex multiplication with
// the discriminants of class number 1.
#include "core/ECGFp.h"

#include "core/Exception.h"
#include "core/FGIntPrimeGeneration.h"

namespace {

const TFGInt &One()
{
    static const TFGInt one = IntToFGInt(1);
    return one;
}

TECPoint Point(TFGInt x, TFGInt y)
{
    TECPoint point;
    point.XCoordinate = std::move(x);
    point.YCoordinate = std::move(y);
    point.Infinity = false;
    return point;
}

// x^3 + a*x + b mod p.
TFGInt CurveRightSide(const TFGInt &x, const TFGInt &a, const TFGInt &b, const TFGInt &p)
{
    const TFGInt x2 = BigSquareMod(x, p);
    return BigMod(BigAdd(BigMul(BigAdd(x2, a), x), b), p);
}

// Floor of the square root of a non-negative number (Newton's iteration from above).
TFGInt IntegerSqrt(const TFGInt &value)
{
    if (BigIsZero(value))
        return TFGInt();
    TFGInt x = BitTextToNumber(QStringLiteral("1")
                               + QString((BigBitLength(value) + 1) / 2, QLatin1Char('0')));
    for (;;) {
        TFGInt q, r;
        BigDivMod(value, x, q, r);
        const TFGInt next = BigShiftRight(BigAdd(x, q), 1);
        if (BigCompare(next, x) != cmpSmaller)
            return x;
        x = next;
    }
}

bool IsSquare(const TFGInt &value, TFGInt &root)
{
    if (value.Sign == negative)
        return false;
    root = IntegerSqrt(value);
    return BigSquare(root) == value;
}

// Cornacchia's method for 4p = t^2 + D*v^2 with t, v >= 0. For D of 1, 2, 3 and 7 it solves
// p = x^2 + D*y^2 and doubles, so t and v are even and halving them (as the D = 3 orders do)
// loses nothing; for the other D it solves 4p = x^2 + D*y^2 directly.
bool Cornacchia(int D, const TFGInt &p, TFGInt &t, TFGInt &v)
{
    const bool direct = D == 1 || D == 2 || D == 3 || D == 7;
    const TFGInt dValue = IntToFGInt(D);
    TFGInt x0 = BigSqrtMod(BigMod(IntToFGInt(-D), p), p);
    TFGInt a = direct ? p : BigAdd(p, p);
    if (direct) {
        if (BigCompare(BigAdd(x0, x0), p) != cmpGreater)
            x0 = BigSub(p, x0);
    } else if (!BigIsOdd(x0)) {
        x0 = BigSub(p, x0);
    }
    const TFGInt target = direct ? p : BigMul(p, IntToFGInt(4));
    const TFGInt limit = IntegerSqrt(target);
    TFGInt b = x0;
    while (BigCompare(b, limit) == cmpGreater) {
        TFGInt r = BigMod(a, b);
        a = std::move(b);
        b = std::move(r);
    }
    TFGInt c = BigSub(target, BigSquare(b));
    TFGInt quotient, remainder;
    BigDivMod(c, dValue, quotient, remainder);
    TFGInt root;
    if (!BigIsZero(remainder) || !IsSquare(quotient, root))
        return false;
    t = direct ? BigAdd(b, b) : b;
    v = direct ? BigAdd(root, root) : root;
    return true;
}

// Divides out 2 and every prime of the table; the order is usable when what remains is a
// probable prime of at least 50 bits.
bool AcceptOrder(const TFGInt &order, TFGInt &n, TFGInt &h)
{
    if (order.Sign == negative || BigIsZero(order))
        return false;
    TFGInt rest = order;
    while (!BigIsOdd(rest))
        rest = BigShiftRight(rest, 1);
    for (uint32_t prime : PrimeTable()) {
        while (BigModWord(rest, prime) == 0) {
            TFGInt q, r;
            BigDivMod(rest, IntToFGInt(prime), q, r);
            rest = std::move(q);
        }
    }
    if (BigBitLength(rest) < 50 || !MillerRabin(rest, 4))
        return false;
    n = rest;
    TFGInt r;
    BigDivMod(order, rest, h, r);
    return true;
}

struct Discriminant {
    int D;
    int64_t a;
    int64_t b;
};

const Discriminant Discriminants[] = {
    {1, 1, 0},          {2, -30, 56},          {3, 0, 1},
    {7, -35, 98},       {11, -264, 1694},      {19, -152, 722},
    {43, -3440, 77658}, {67, -29480, 1948226}, {163, -8697680, 9873093538},
};

const Discriminant &Coefficients(int D)
{
    for (const Discriminant &d : Discriminants) {
        if (d.D == D)
            return d;
    }
    return Discriminants[0];
}

// The discriminants to try for p, by p mod 8.
std::vector<int> DiscriminantsFor(const TFGInt &p)
{
    switch (BigModWord(p, 8)) {
    case 1:
        return {1, 2, 3, 7, 11, 19, 43, 67, 163};
    case 3:
        return {2, 3, 7, 11, 19, 43, 67, 163};
    case 5:
        return {1, 3, 7, 11, 19, 43, 67, 163};
    default:
        return {3, 7, 11, 19, 43, 67, 163};
    }
}

int MillerRabinRounds(int bits)
{
    if (bits >= 460)
        return 4;
    if (bits >= 300)
        return 7;
    if (bits >= 260)
        return 13;
    if (bits >= 200)
        return 19;
    if (bits >= 160)
        return 29;
    return 37;
}

// Twists y^2 = x^3 + u^2*aD*x + u^3*bD (or the quartic and sextic families for D = 1, 3)
// for u = 1, 2, ...: the first whose point h*(x, y) has order n. A twist of the right order
// is among the first few u; the bound only guards against looping for ever.
bool FindTwist(int D, const TFGInt &p, const TFGInt &n, const TFGInt &h, TFGInt &a, TFGInt &b,
               TECPoint &g)
{
    const Discriminant &base = Coefficients(D);
    for (int64_t u = 1; u <= 10000; ++u) {
        const TFGInt uValue = IntToFGInt(u);
        if (D == 1) {
            a = uValue;
            b = TFGInt();
        } else if (D == 3) {
            a = TFGInt();
            b = uValue;
        } else {
            const TFGInt u2 = BigSquare(uValue);
            a = BigMulMod(u2, IntToFGInt(base.a), p);
            b = BigMulMod(BigMul(u2, uValue), IntToFGInt(base.b), p);
        }
        a = BigMod(a, p);
        b = BigMod(b, p);
        TFGInt x = IntToFGInt(2);
        for (;;) {
            const TFGInt rightSide = CurveRightSide(x, a, b, p);
            if (BigLegendre(rightSide, p) == 1) {
                g = CurveMultiply(Point(x, BigSqrtMod(rightSide, p)), h, a, p);
                if (!g.Infinity)
                    break;
            }
            x = BigAdd(x, One());
            if (BigCompare(x, p) != cmpSmaller)
                return false;
        }
        if (CurveMultiply(g, n, a, p).Infinity)
            return true;
    }
    return false;
}

// Steps for one prime: the first usable discriminant, its candidate orders in trial order,
// and the twist of the accepted order.
bool TryPrime(const TFGInt &p, TFGInt &a, TFGInt &b, TECPoint &g, TFGInt &n, TFGInt &h)
{
    for (int D : DiscriminantsFor(p)) {
        if (BigLegendre(IntToFGInt(-D), p) == -1)
            continue;
        if (D >= 3 && BigLegendre(p, IntToFGInt(D)) == -1)
            continue;
        TFGInt t, v;
        if (!Cornacchia(D, p, t, v))
            continue;

        const TFGInt p1 = BigAdd(p, One());
        TOrderList orders;
        TFGInt *candidates[] = {&orders.order1, &orders.order2, &orders.order3,
                                &orders.order4, &orders.order5, &orders.order6};
        int count = 0;
        *candidates[count++] = BigAdd(p1, t);
        *candidates[count++] = BigSub(p1, t);
        if (D == 1) {
            *candidates[count++] = BigAdd(p1, v);
            *candidates[count++] = BigSub(p1, v);
        } else if (D == 3) {
            const TFGInt halfT = BigShiftRight(t, 1);
            const TFGInt threeHalfV = BigMul(BigShiftRight(v, 1), IntToFGInt(3));
            *candidates[count++] = BigAdd(BigAdd(p1, halfT), threeHalfV);
            *candidates[count++] = BigSub(BigSub(p1, halfT), threeHalfV);
            *candidates[count++] = BigSub(BigAdd(p1, halfT), threeHalfV);
            *candidates[count++] = BigAdd(BigSub(p1, halfT), threeHalfV);
        }
        for (int i = 0; i < count; ++i) {
            if (AcceptOrder(*candidates[i], n, h))
                return FindTwist(D, p, n, h, a, b, g);
        }
        return false; // further discriminants are not tried for this prime
    }
    return false;
}

} // namespace

TECPoint CurveNegate(const TECPoint &point, const TFGInt &p)
{
    if (point.Infinity)
        return point;
    return Point(point.XCoordinate, BigMod(BigSub(p, point.YCoordinate), p));
}

TECPoint CurveDouble(const TECPoint &point, const TFGInt &a, const TFGInt &p)
{
    if (point.Infinity || BigIsZero(BigMod(point.YCoordinate, p)))
        return TECPoint();
    const TFGInt &x = point.XCoordinate;
    const TFGInt &y = point.YCoordinate;
    const TFGInt numerator = BigAdd(BigMul(IntToFGInt(3), BigSquare(x)), a);
    const TFGInt lambda = BigMulMod(numerator, BigInvMod(BigAdd(y, y), p), p);
    const TFGInt x3 = BigMod(BigSub(BigSquare(lambda), BigAdd(x, x)), p);
    const TFGInt y3 = BigMod(BigSub(BigMul(lambda, BigSub(x, x3)), y), p);
    return Point(x3, y3);
}

TECPoint CurveAdd(const TECPoint &first, const TECPoint &second, const TFGInt &a, const TFGInt &p)
{
    if (first.Infinity)
        return second;
    if (second.Infinity)
        return first;
    const TFGInt &x1 = first.XCoordinate;
    const TFGInt &y1 = first.YCoordinate;
    const TFGInt &x2 = second.XCoordinate;
    const TFGInt &y2 = second.YCoordinate;
    if (BigMod(BigSub(x1, x2), p) == TFGInt()) {
        // Same x: the same point doubles, otherwise the points are each other's negatives.
        if (BigMod(BigSub(y1, y2), p) == TFGInt())
            return CurveDouble(first, a, p);
        return TECPoint();
    }
    const TFGInt lambda = BigMulMod(BigSub(y2, y1), BigInvMod(BigSub(x2, x1), p), p);
    const TFGInt x3 = BigMod(BigSub(BigSub(BigSquare(lambda), x1), x2), p);
    const TFGInt y3 = BigMod(BigSub(BigMul(lambda, BigSub(x1, x3)), y1), p);
    return Point(x3, y3);
}

TECPoint CurveMultiply(const TECPoint &point, const TFGInt &k, const TFGInt &a, const TFGInt &p)
{
    const TECPoint base = k.Sign == negative ? CurveNegate(point, p) : point;
    const QString bits = NumberToBitText(k);
    TECPoint result;
    for (qsizetype i = 0; i < bits.size(); ++i) {
        if (bits.at(i) == QLatin1Char('1'))
            result = CurveAdd(result, base, a, p);
        if (i + 1 < bits.size())
            result = CurveDouble(result, a, p);
    }
    return result;
}

bool IsOnCurve(const TECPoint &point, const TFGInt &a, const TFGInt &b, const TFGInt &p)
{
    if (point.Infinity)
        return true;
    return BigSquareMod(point.YCoordinate, p) == CurveRightSide(point.XCoordinate, a, b, p);
}

QString PointToText(const TECPoint &point, const TFGInt &p, bool compressed)
{
    if (point.Infinity)
        return QString(1, QChar(0));
    const qsizetype length = NumberToBase256Text(p).size();
    auto field = [length](const TFGInt &value) {
        const QString text = NumberToBase256Text(value);
        return QString(std::max<qsizetype>(0, length - text.size()), QChar(0)) + text;
    };
    if (compressed) {
        const char16_t prefix = BigIsOdd(point.YCoordinate) ? 3 : 2;
        return QChar(prefix) + field(point.XCoordinate);
    }
    return QChar(char16_t(4)) + field(point.XCoordinate) + field(point.YCoordinate);
}

TECPoint TextToPoint(const QString &text, const TFGInt &a, const TFGInt &b, const TFGInt &p)
{
    const qsizetype length = NumberToBase256Text(p).size();
    const auto invalid = [] {
        return Exception(QStringLiteral("The point text is not a point of the curve"));
    };
    if (text.isEmpty())
        throw invalid();
    const char16_t prefix = text.at(0).unicode();
    if (prefix == 0) {
        if (text.size() != 1)
            throw invalid();
        return TECPoint();
    }
    if ((prefix == 2 || prefix == 3) && text.size() == length + 1) {
        const TFGInt x = Base256TextToNumber(text.mid(1));
        if (BigCompare(x, p) != cmpSmaller)
            throw invalid();
        const TFGInt rightSide = CurveRightSide(x, a, b, p);
        if (BigLegendre(rightSide, p) == -1)
            throw invalid();
        TFGInt y = BigSqrtMod(rightSide, p);
        if (BigIsOdd(y) != (prefix == 3)) {
            if (BigIsZero(y))
                throw invalid();
            y = BigSub(p, y);
        }
        return Point(x, y);
    }
    if (prefix == 4 && text.size() == 2 * length + 1) {
        TECPoint point = Point(Base256TextToNumber(text.mid(1, length)),
                               Base256TextToNumber(text.mid(1 + length)));
        if (BigCompare(point.XCoordinate, p) != cmpSmaller
            || BigCompare(point.YCoordinate, p) != cmpSmaller || !IsOnCurve(point, a, b, p))
            throw invalid();
        return point;
    }
    throw invalid();
}

void GenerateCMCurve(TFGInt &p, TFGInt &a, TFGInt &b, TECPoint &g, TFGInt &n, TFGInt &h)
{
    const int bits = BigBitLength(p);
    // The order's prime factor needs 50 bits; a smaller field can never give one, and the
    // search would walk the primes for ever.
    if (bits < 50)
        throw Exception(QStringLiteral("The prime text is too short to build a curve"));
    const int rounds = MillerRabinRounds(bits);
    for (;;) {
        p = NextPrime(p, rounds);
        if (!TryPrime(p, a, b, g, n, h))
            continue;
        // A singular curve (4a^3 + 27b^2 = 0 mod p) starts again from the next prime.
        const TFGInt discriminant = BigAdd(BigMul(IntToFGInt(4), BigMul(BigSquare(a), a)),
                                           BigMul(IntToFGInt(27), BigSquare(b)));
        if (!BigIsZero(BigMod(discriminant, p)))
            return;
        a = b = n = h = TFGInt();
        g = TECPoint();
    }
}
