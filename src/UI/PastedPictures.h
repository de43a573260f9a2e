// Pictures pasted into an input box as pictures (not as files): each is written whole into a
// folder of the running program below the program's own temporary folder, belongs to the box
// that took it, and goes when that box no longer needs it (the box is emptied or closed).
// What a killed program left is removed at the next start.
#pragma once

#include "core/FileWrite.h"

#include <QString>

class QImage;

namespace PastedPictures {

// The folder of this run's pasted pictures.
QString Folder();
// Whether the file lies in the pasted pictures of any run.
bool IsPasted(const QString &AFile);
// Writes the picture as a new file of this run's folder in AFormat ("JPG" or "BMP"); APath
// receives the file once it is whole.
TFileWrite Write(const QImage &AImage, const char *AFormat, QString &APath);
// A copy of another box's pasted picture, for a box of its own; empty when it cannot be made.
QString Copy(const QString &AFile);
// Removes the pictures of runs that have ended (a killed program leaves its folder behind).
void RemoveLeftOvers();

} // namespace PastedPictures
