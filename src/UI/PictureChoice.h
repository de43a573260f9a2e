// What every window does with pictures a person chose (a background, a face or photo, custom
// emotions, pictures for a message, an icon): each file is decoded whole before it is taken
// (core/PictureFile.h); the files that are not pictures are refused with one sentence that
// names them, in the skinned message box.
#pragma once

#include "core/PictureFile.h"

#include <QStringList>

#include <optional>

// The picture, or nothing after the person was told that the file is none.
std::optional<TPictureFile> TakeChosenPicture(const QString &AFile);
// The files that are pictures, in their order; the others are named in one message.
QStringList TakeChosenPictures(const QStringList &AFiles);
