// What a folder that a person types, or that a settings file holds, stands for: an absolute
// folder, whatever the program's working directory. "~" is the home folder, and a relative
// folder lies below the home folder, as a file manager's path bar reads it.
#pragma once

#include <QString>

// The absolute, cleaned form of the text (blanks at the ends dropped, a separator at the end
// kept); empty stays empty.
QString AbsoluteFolder(const QString &AText);

enum class TFolderFault { ffNone, ffEmpty, ffNotAFolder, ffCannotMake };

// Makes the absolute folder with every missing level, unless it exists; why it cannot be the
// folder wanted, ffNone when it is one now.
[[nodiscard]] TFolderFault MakeFolder(const QString &AFolder);
