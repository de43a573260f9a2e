// The looks a person meets, for tests that check a window in each: the shipped themes by
// their place in the theme list (light, dark, the picture) and a colour of one's own chosen
// over a theme, a light one over the light style and a dark one over the dark style, where the
// theme's colour sinks into the windows' surfaces, and two of middle brightness over the light
// style (cyan, one of the colour dialog's basic colours, and amber), on which neither black
// nor white wins by a fixed cut.
#pragma once

#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"

#include <QColor>
#include <QCoreApplication>

#include <array>
#include <string>

struct TLook {
    const char *Tag;
    size_t Theme;
    QColor Colour;
};

inline const std::array<TLook, 7> &Looks()
{
    static const std::array<TLook, 7> looks = {{
        {"light", 0, QColor()},
        {"dark", 1, QColor()},
        {"hills", 2, QColor()},
        {"custom_light", 0, QColor(0xF0, 0xE0, 0x00)},
        {"custom_dark", 1, QColor(0x1B, 0x2A, 0x41)},
        {"cyan", 0, QColor(0x00, 0xFF, 0xFF)},
        {"amber", 0, QColor(0xF5, 0xA8, 0x00)},
    }};
    return looks;
}

// The look as a person chooses it in the skin dialog: the theme, then the colour.
inline void ApplyLook(const TLook &ALook)
{
    SkinManager->ChangeSkinTheme(SkinManager->ThemeList().at(ALook.Theme)->ThemeName());
    if (ALook.Colour.isValid())
        SkinManager->ChangeSkinColor(TSkinHelper::FromQColor(ALook.Colour));
    QCoreApplication::processEvents();
}
