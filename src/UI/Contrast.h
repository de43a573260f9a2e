// How far two colours stand apart, as the design sheet measures readability: kept apart from
// the palette so that the resource reader, which the fuzz build takes alone, can use it too.
#pragma once

#include <QColor>

// Relative luminance (0 to 1) and the contrast of two opaque colours (1:1 to 21:1).
double RelativeLuminance(const QColor &AColour);
double ContrastRatio(const QColor &A, const QColor &B);
