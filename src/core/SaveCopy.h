// Where the answer of a save dialog is written, and the copy that replaces a file only once it
// is whole. The dialog asks before it offers an existing name, so the person's answer holds.
#pragma once

#include "core/FileWrite.h"

#include <QString>

// The name the person chose, which the dialog asked about before it offered an existing
// file: that file is to be replaced. A name chosen without an extension takes AExtension
// (".png" or "png"); the dialog never asked about that name, so a file under it stays and the
// first free numbered name is taken (report(1).png).
QString ChosenSaveTarget(const QString &chosen, const QString &extension);

// A copy of the source file at the target, replacing a file there only once the copy is whole
// and on the disk (a failed copy leaves the old file as it was); the file keeps the rights the
// replaced one had.
TFileWrite CopyFileReplacing(const QString &source, const QString &target);
