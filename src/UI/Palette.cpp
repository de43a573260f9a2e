#include "UI/Palette.h"

#include "UI/BaseSkinForm.h"

#include <algorithm>
#include <cmath>

const TPalette &PaletteFor(bool ADark)
{
    return ADark ? DarkPalette() : LightPalette();
}

bool DarkWindowSurface()
{
    const QColor surface = SkinWindowSurface();
    return surface.isValid() && qGray(surface.rgb()) < 128;
}

const TPalette &CurrentPalette()
{
    return PaletteFor(DarkWindowSurface());
}

QColor WithAlpha(QColor AColour, int AAlpha)
{
    AColour.setAlpha(AAlpha);
    return AColour;
}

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

QColor ReadableOn(const QColor &ASurface, const QColor &AFirst, const QColor &ASecond)
{
    return ContrastRatio(AFirst, ASurface) >= ContrastRatio(ASecond, ASurface) ? AFirst : ASecond;
}

QColor PlateFor(const QColor &AText, QColor APlate, double ARatio)
{
    const bool lightText = RelativeLuminance(AText) > 0.5;
    APlate.setAlpha(255);
    // Each step moves a tenth; black or white is reached long before the last one.
    for (int i = 0; i < 40 && ContrastRatio(AText, APlate) < ARatio; ++i)
        APlate = lightText ? APlate.darker(110) : APlate.lighter(110);
    return APlate;
}
