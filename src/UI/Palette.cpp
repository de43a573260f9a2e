#include "UI/Palette.h"

#include "UI/BaseSkinForm.h"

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
