#include "UI/Contrast.h"

#include <algorithm>
#include <cmath>

double RelativeLuminance(const QColor &AColour)
{
    const auto channel = [](double AValue) {
        return AValue <= 0.03928 ? AValue / 12.92 : std::pow((AValue + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(AColour.redF()) + 0.7152 * channel(AColour.greenF())
           + 0.0722 * channel(AColour.blueF());
}

double ContrastRatio(const QColor &A, const QColor &B)
{
    const double a = RelativeLuminance(A), b = RelativeLuminance(B);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

bool LighterInkReads(double ALighterRatio, double ADarkerRatio)
{
    constexpr double TextContrast = 4.5;
    return ALighterRatio >= TextContrast || ALighterRatio >= ADarkerRatio;
}
