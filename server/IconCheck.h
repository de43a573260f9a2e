// Web-application icons that users send are read as pictures before they are kept: a PNG, or
// an icon file (ICO) whose pictures are PNGs or bitmaps, every size at most 256 x 256 and
// every part inside the bytes. The server keeps no graphics library: the check reads the
// formats' own structure (PNG chunks with their checksums, the icon directory, the bitmap
// header), which is what a client's decoder trusts.
#pragma once

#include <QByteArray>
#include <QString>

namespace tolvaserver {

constexpr int MaxIconSide = 256;

// The file suffix the icon is kept under ("png" or "ico"), or an empty text when the bytes
// are no such picture or it is too large.
QString CheckIcon(const QByteArray &data);

} // namespace tolvaserver
