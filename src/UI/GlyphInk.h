// A glyph of the icon set and a picture told apart, and a glyph drawn in another tone: icons
// are drawn dark for light surfaces, and a glyph that would sink into a dark surface takes a
// tone that reads there, while a picture keeps its colours.
#pragma once

#include <QColor>
#include <QImage>

// The tone of a glyph's body: the one tone of its opaque pixels (a grey or a single colour
// such as the accent), or the grey of a grey glyph that carries a small mark of colour (a red
// "!" on an envelope: Marked). Invalid for a picture (several colours, a face, a tile with its
// glyph), which is always drawn as it is.
struct TGlyphInk {
    QColor Tone;
    bool Marked = false;
    // The mark's colour (the mean of its opaque pixels) when Marked.
    QColor Mark;
};
TGlyphInk GlyphInk(const QImage &AIcon);
// The glyph with its body in ATone, its alpha kept; a mark of colour keeps its colour, or
// takes AMarkTone when that is valid.
QImage Recoloured(const QImage &AIcon, const TGlyphInk &AInk, const QColor &ATone,
                  const QColor &AMarkTone = QColor());
