// The font string: a font as one line of text ("[Tahoma], 9, [Bold|Italic], [0000FF]"). Chat
// messages carry it and the history and the chat options store it, so its grammar is fixed.
#pragma once

#include <QString>

#include <cstdint>

enum TFontStyle : std::uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = std::uint8_t;

// A platform colour value: red in the lowest byte, then green, then blue; a value with the
// high byte set names a system colour (0xFF000008 is the window text).
using TColor = std::uint32_t;
// The window text: in the toolkit's caption controls, the text colour of the surface.
constexpr TColor SurfaceTextColor = 0xFF000008;

// The font object the string describes: family, size as the font holds it (it may be
// negative), style set and colour.
struct TUIFont {
    QString Name;
    int Size = 0;
    TFontStyles Style = 0;
    TColor Color = 0;
    bool operator==(const TUIFont &) const = default;
};

QString FontToString(const TUIFont &AFont, bool AWithColor);
// Sets name, size, colour (with AWithColor) and styles from the text, in that order; a text
// that is not a font string stops at the failing field, the fields before it already set.
void StringToFont(const QString &AText, TUIFont &AFont, bool AWithColor);
