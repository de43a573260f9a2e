// The colours painting code draws with: the design sheet's named entries (TPalette, written
// at build time from resources/palette.txt), with the dark style's entries on dark surfaces.
// No colour is written as a number anywhere else.
#pragma once

#include "UI/Contrast.h"
#include "UI/PaletteTable.h"

// The palette for a surface: the dark style's on a dark one, else the light style's.
const TPalette &PaletteFor(bool ADark);
// The palette for the current skin's window surface.
const TPalette &CurrentPalette();
// Whether the current skin's window surface is dark.
bool DarkWindowSurface();
QColor WithAlpha(QColor AColour, int AAlpha);
// Of two colours, the one that contrasts more with ASurface.
QColor ReadableOn(const QColor &ASurface, const QColor &AFirst, const QColor &ASecond);
// APlate, darkened for light text or lightened for dark text just as far as ARatio needs, so
// that a selection in the theme's colour carries its caption over any picture.
QColor PlateFor(const QColor &AText, QColor APlate, double ARatio);
