// Writes Windows icon and cursor files (ICO, CUR) from images: the tray, toolbar and file-type
// icons travel in that format, and Qt reads it but does not write several sizes at once.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPoint>

// One entry per image (each at most 256 x 256), as uncompressed 32-bit images with their
// AND masks, in the order given. A cursor file carries AHotSpot for every entry.
QByteArray IconFileBytes(const QList<QImage> &AImages);
QByteArray CursorFileBytes(const QList<QImage> &AImages, QPoint AHotSpot);
