// Faces and photos that users upload are decoded before they are kept and served: a JPEG
// (what the client's editors write) or a GIF (which they send unchanged), decoded whole with
// the format's own library, each side at most MaxPictureSide pixels and at most
// MaxPicturePixels pixels over all of a GIF's frames, so that a small file cannot make any
// client decode a huge picture.
#pragma once

#include <QByteArray>
#include <QString>

namespace tolvaserver {

constexpr int MaxPictureSide = 2048;
constexpr qint64 MaxPicturePixels = 16 * 1024 * 1024;

// "jpg" or "gif" for bytes that decode as such a picture within the limits, else empty.
QString CheckPicture(const QByteArray &data);

} // namespace tolvaserver
