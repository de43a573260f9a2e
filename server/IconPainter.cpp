#include "IconPainter.h"

#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace tolvaserver {

namespace {

constexpr int Size = 48;
constexpr int Samples = 4; // per axis, for smooth edges

struct Rgb {
    int r = 128, g = 128, b = 128;
};

Rgb parseColour(const QString &text)
{
    bool ok = false;
    const uint value = text.mid(1).toUInt(&ok, 16);
    if (text.size() != 7 || !text.startsWith(u'#') || !ok)
        return {};
    return {int(value >> 16) & 0xFF, int(value >> 8) & 0xFF, int(value) & 0xFF};
}

// Inside a rounded rectangle from `lo` to `hi` on both axes with corner radius `radius`.
bool inRoundedSquare(double x, double y, double lo, double hi, double radius)
{
    if (x < lo || y < lo || x > hi || y > hi)
        return false;
    const double cx = std::clamp(x, lo + radius, hi - radius);
    const double cy = std::clamp(y, lo + radius, hi - radius);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

bool inMark(double x, double y, int mark)
{
    switch (mark % 3) {
    case 0:
        return (x - 24) * (x - 24) + (y - 24) * (y - 24) <= 100;
    case 1:
        return x >= 14 && x <= 34 && y >= 14 && y <= 34;
    default: {
        // The triangle (24,12) (36,34) (12,34): below the apex, above the base, between sides.
        if (y < 12 || y > 34)
            return false;
        const double half = (y - 12) * 12.0 / 22.0;
        return x >= 24 - half && x <= 24 + half;
    }
    }
}

void appendChunk(QByteArray &png, const char *type, const QByteArray &data)
{
    uchar length[4];
    qToBigEndian<quint32>(quint32(data.size()), length);
    png.append(reinterpret_cast<const char *>(length), 4);
    const QByteArray body = QByteArray(type, 4) + data;
    png.append(body);
    uchar crc[4];
    qToBigEndian<quint32>(
        quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))),
        crc);
    png.append(reinterpret_cast<const char *>(crc), 4);
}

} // namespace

QByteArray DrawAppIcon(const QString &colour, int mark)
{
    const Rgb fill = parseColour(colour);
    // Rows of filter byte 0 and straight (not premultiplied) RGBA pixels.
    QByteArray raw;
    raw.reserve(Size * (1 + Size * 4));
    for (int py = 0; py < Size; ++py) {
        raw.append('\0');
        for (int px = 0; px < Size; ++px) {
            int plate = 0;
            int white = 0;
            for (int sy = 0; sy < Samples; ++sy)
                for (int sx = 0; sx < Samples; ++sx) {
                    const double x = px + (sx + 0.5) / Samples;
                    const double y = py + (sy + 0.5) / Samples;
                    if (!inRoundedSquare(x, y, 2, 46, 6))
                        continue;
                    ++plate;
                    white += inMark(x, y, mark) ? 1 : 0;
                }
            const int all = Samples * Samples;
            const auto mix = [&](int channel) {
                return plate == 0 ? 0 : (channel * (plate - white) + 255 * white) / plate;
            };
            raw.append(char(mix(fill.r)));
            raw.append(char(mix(fill.g)));
            raw.append(char(mix(fill.b)));
            raw.append(char(255 * plate / all));
        }
    }
    uLongf packedSize = compressBound(uLong(raw.size()));
    QByteArray packed(qsizetype(packedSize), Qt::Uninitialized);
    compress2(reinterpret_cast<Bytef *>(packed.data()), &packedSize,
              reinterpret_cast<const Bytef *>(raw.constData()), uLong(raw.size()), 9);
    packed.resize(qsizetype(packedSize));

    QByteArray header(13, '\0');
    qToBigEndian<quint32>(Size, header.data());
    qToBigEndian<quint32>(Size, header.data() + 4);
    header[8] = 8; // bits per channel
    header[9] = 6; // RGBA
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", packed);
    appendChunk(png, "IEND", QByteArray());
    return png;
}

} // namespace tolvaserver
