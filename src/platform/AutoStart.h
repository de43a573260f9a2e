// Starting the program with the user's desktop session: a freedesktop autostart entry,
// "<name>.desktop" in the autostart folder of the user's configuration
// ($XDG_CONFIG_HOME/autostart, usually ~/.config/autostart).
#pragma once

#include "core/FileWrite.h"

#include <QString>

// Where the entry of AName lives.
QString AutoStartFile(const QString &AName);
// The entry's text: a desktop application titled ATitle that runs AProgram.
QString AutoStartEntry(const QString &ATitle, const QString &AProgram);
// Writes the entry unless the file already holds exactly it; a write that failed leaves the
// entry as it was.
TFileWrite RegisterAutoStart(const QString &AName, const QString &ATitle, const QString &AProgram);
// Removes the entry; true when no entry is left.
bool UnRegisterAutoStart(const QString &AName);
