// A theme as the shots name it: by its style, or by its picture.
#pragma once

#include "UI/SkinManager.h"

#include <QFileInfo>
#include <QString>

inline QString ThemeKey(const TThemeItem &ATheme)
{
    return QFileInfo(ATheme.Background_Image().isEmpty() ? ATheme.Style()
                                                         : ATheme.Background_Image())
        .completeBaseName();
}
