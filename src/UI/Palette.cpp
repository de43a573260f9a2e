#include "UI/Palette.h"

#include "UI/BaseSkinForm.h"

#include <algorithm>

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
