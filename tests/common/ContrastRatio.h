// Contrast of two colours as the design sheet measures it (relative luminance, 1:1 to 21:1),
// for tests that check that texts and marks read on what lies under them.
#pragma once

#include "UI/Palette.h"

#include <QColor>

inline double Luminance(const QColor &AColour)
{
    return RelativeLuminance(AColour);
}

// A colour laid over an opaque one.
inline QColor Over(const QColor &AColour, const QColor &ABack)
{
    const double a = AColour.alphaF();
    return QColor::fromRgbF(float(AColour.redF() * a + ABack.redF() * (1 - a)),
                            float(AColour.greenF() * a + ABack.greenF() * (1 - a)),
                            float(AColour.blueF() * a + ABack.blueF() * (1 - a)));
}
