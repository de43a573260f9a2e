// How far two colours stand apart, as the design sheet measures readability: kept apart from
// the palette so that the resource reader, which the fuzz build takes alone, can use it too.
#pragma once

#include <QColor>

// Relative luminance (0 to 1) and the contrast of two opaque colours (1:1 to 21:1).
double RelativeLuminance(const QColor &AColour);
double ContrastRatio(const QColor &A, const QColor &B);

// The one rule every text colour of the interface is chosen by, given how far a lighter and a
// darker ink stand from what they are written on: the lighter ink (the heads' own) while it
// reads 4.5:1, else the one that reads better.
bool LighterInkReads(double ALighterRatio, double ADarkerRatio);
