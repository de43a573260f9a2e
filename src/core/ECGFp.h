// Points of elliptic curves y^2 = x^3 + a*x + b over GF(p) in affine coordinates, their text
// encoding, and the construction of a curve with a large prime subgroup from a prime.
#pragma once

#include "core/FGInt.h"

#include <QString>

// The point at infinity has Infinity set and both coordinates 0.
struct TECPoint {
    TFGInt XCoordinate;
    TFGInt YCoordinate;
    bool Infinity = true;

    bool operator==(const TECPoint &) const = default;
};

// The candidate group orders of a curve under construction, in trial order.
struct TOrderList {
    TFGInt order1, order2, order3, order4, order5, order6;
};

TECPoint CurveNegate(const TECPoint &point, const TFGInt &p);
TECPoint CurveDouble(const TECPoint &point, const TFGInt &a, const TFGInt &p);
TECPoint CurveAdd(const TECPoint &first, const TECPoint &second, const TFGInt &a, const TFGInt &p);
// k * point by left-to-right double-and-add over the bits of |k| (negated for k < 0).
TECPoint CurveMultiply(const TECPoint &point, const TFGInt &k, const TFGInt &a, const TFGInt &p);
bool IsOnCurve(const TECPoint &point, const TFGInt &a, const TFGInt &b, const TFGInt &p);

// The octet-string encoding as base-256 text, L = byte length of p: U+0000 for infinity;
// U+0002/U+0003 (y even/odd) and x as L bytes; or U+0004, x and y as L bytes each.
QString PointToText(const TECPoint &point, const TFGInt &p, bool compressed);
// Reads either form; raises Exception when the text is not exactly one point of this curve.
TECPoint TextToPoint(const QString &text, const TFGInt &a, const TFGInt &b, const TFGInt &p);

// Builds a curve by complex multiplication. On entry p holds the starting value p0; on return
// p is the field prime, (a, b) the curve, g a base point of prime order n and h the cofactor.
// Raises Exception when p0 is too small to carry a 50-bit prime order.
void GenerateCMCurve(TFGInt &p, TFGInt &a, TFGInt &b, TECPoint &g, TFGInt &n, TFGInt &h);
