// The font string travels in messages and is stored in the history: its grammar must read
// back exactly what was written, and a broken text must stop at the broken field.
#include "UI/FontString.h"

#include <gtest/gtest.h>

namespace {

TUIFont Font(const QString &AName, int ASize, TFontStyles AStyle, TColor AColor)
{
    TUIFont font;
    font.Name = AName;
    font.Size = ASize;
    font.Style = AStyle;
    font.Color = AColor;
    return font;
}

} // namespace

TEST(FontString, WritesTheFieldsInTheirFixedForm)
{
    const struct {
        TUIFont Font;
        bool WithColor;
        const char *Expected;
    } cases[] = {
        {Font("Tahoma", 9, 0, 0x0000FF), true, "[Tahoma], 9, [], [0000FF]"},
        {Font("Tahoma", 9, fsBold | fsItalic, 0xFF0000), true,
         "[Tahoma], 9, [Bold|Italic], [FF0000]"},
        {Font("Arial", -12, fsBold | fsItalic | fsUnderline | fsStrikeOut, 0), true,
         "[Arial], -12, [Bold|Italic|Underline|Strikeout], [000000]"},
        {Font("Arial", 10, fsUnderline, 0xFF000008), true, "[Arial], 10, [Underline], [FF000008]"},
        {Font("Arial", 10, fsStrikeOut, 0xABC), false, "[Arial], 10, [Strikeout]"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FontToString(c.Font, c.WithColor), QString::fromUtf8(c.Expected));
}

TEST(FontString, ReadsFieldByFieldAndStopsAtTheFirstBrokenOne)
{
    const TUIFont before = Font("Before", 7, fsItalic, 0x123456);
    const struct {
        const char *Text;
        bool WithColor;
        TUIFont Expected;
    } cases[] = {
        {"[宋体], 12, [Bold|Underline], [000000]", true,
         Font("宋体", 12, fsBold | fsUnderline, 0)},
        // The line-feed form reads like the one-line form.
        {"[宋体]\n12\n[Bold|Underline]\n[000000]", true,
         Font("宋体", 12, fsBold | fsUnderline, 0)},
        {"[Tahoma], 9, [], [0000FF]", true, Font("Tahoma", 9, 0, 0x0000FF)},
        {"[Tahoma], 9, [Strikeout], [FF000008]", true, Font("Tahoma", 9, fsStrikeOut, 0xFF000008)},
        // Three fields with the colour flag: name and size, then the colour step fails.
        {"[Arial], 10, [Bold]", true, Font("Arial", 10, fsItalic, 0x123456)},
        // Without the flag the styles are the last field read.
        {"[Arial], 10, [Bold]", false, Font("Arial", 10, fsBold, 0x123456)},
        {"[Arial], big, [Bold], [0000FF]", true, Font("Arial", 7, fsItalic, 0x123456)},
        {"[Arial], 10, [Bold], [zz]", true, Font("Arial", 10, fsItalic, 0x123456)},
        {"no commas at all", true, before},
        {"", true, before},
    };
    for (const auto &c : cases) {
        TUIFont font = before;
        StringToFont(QString::fromUtf8(c.Text), font, c.WithColor);
        EXPECT_EQ(font, c.Expected) << c.Text << " -> " << FontToString(font, true).toStdString();
    }
}

TEST(FontString, RoundTripsEveryStyleSetAndSystemColours)
{
    for (TFontStyles style = 0; style < 16; ++style) {
        for (const TColor color : {TColor(0), TColor(0x00FF8040), TColor(0xFF000008)}) {
            const TUIFont written = Font("Noto Sans CJK SC", 11, style, color);
            TUIFont read = Font("x", 1, 0, 1);
            StringToFont(FontToString(written, true), read, true);
            EXPECT_EQ(read, written) << FontToString(written, true).toStdString();
        }
    }
}
