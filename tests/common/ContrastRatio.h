// Contrast of two colours as the design sheet measures it (relative luminance, 1:1 to 21:1),
// for tests that check that texts and marks read on what lies under them.
#pragma once

#include <QColor>

#include <algorithm>
#include <cmath>

inline double Luminance(const QColor &AColour)
{
    const auto channel = [](double AValue) {
        return AValue <= 0.03928 ? AValue / 12.92 : std::pow((AValue + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(AColour.redF()) + 0.7152 * channel(AColour.greenF())
           + 0.0722 * channel(AColour.blueF());
}

inline double ContrastRatio(const QColor &A, const QColor &B)
{
    const double a = Luminance(A), b = Luminance(B);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// A colour laid over an opaque one.
inline QColor Over(const QColor &AColour, const QColor &ABack)
{
    const double a = AColour.alphaF();
    return QColor::fromRgbF(float(AColour.redF() * a + ABack.redF() * (1 - a)),
                            float(AColour.greenF() * a + ABack.greenF() * (1 - a)),
                            float(AColour.blueF() * a + ABack.blueF() * (1 - a)));
}
