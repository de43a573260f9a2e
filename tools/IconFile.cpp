/*
 * Builds icon and cursor files in memory. EntryBytes encodes one image as a bitmap header, colour
 * rows and a mask; FileBytes puts a directory in front of these blocks. The two public functions
 * differ only in the type number and the hot spot they pass on.
 */
#include "IconFile.h"

#include <QBuffer>
#include <QDataStream>

namespace {

QByteArray EntryBytes(const QImage &AImage)
{
    const QImage image = AImage.convertToFormat(QImage::Format_ARGB32);
    const int width = image.width(), height = image.height();
    // Mask rows hold one bit per pixel, padded to 32 bits: width 16 takes 4 bytes, width 48 takes
    // 8.
    const int maskStride = ((width + 31) / 32) * 4;
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    // BITMAPINFOHEADER: the height counts the colour rows and the mask rows.
    out << quint32(40) << qint32(width) << qint32(height * 2) << quint16(1) << quint16(32)
        << quint32(0) << quint32(width * height * 4 + maskStride * height) << qint32(0)
        << qint32(0) << quint32(0) << quint32(0);
    // Bitmap rows are stored bottom up, in the colour part and the mask alike.
    for (int y = height - 1; y >= 0; --y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < width; ++x)
            out << quint8(qBlue(line[x])) << quint8(qGreen(line[x])) << quint8(qRed(line[x]))
                << quint8(qAlpha(line[x]));
    }
    for (int y = height - 1; y >= 0; --y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        QByteArray mask(maskStride, '\0');
        for (int x = 0; x < width; ++x)
            if (qAlpha(line[x]) == 0)
                mask[x / 8] = char(mask[x / 8] | (0x80 >> (x % 8)));
        out.writeRawData(mask.constData(), mask.size());
    }
    return bytes;
}

QByteArray FileBytes(const QList<QImage> &AImages, quint16 AType, QPoint AHotSpot)
{
    QList<QByteArray> entries;
    for (const QImage &image : AImages)
        entries << EntryBytes(image);
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint16(0) << AType << quint16(entries.size());
    // Data starts after the 6-byte header and 16 bytes per entry: with two images, at 38.
    quint32 offset = 6 + 16 * quint32(entries.size());
    for (int i = 0; i < entries.size(); ++i) {
        const QImage &image = AImages.at(i);
        // 256 is written as 0.
        out << quint8(image.width() & 0xFF) << quint8(image.height() & 0xFF) << quint8(0)
            << quint8(0);
        // The same four bytes hold the hot spot in a cursor, but planes and bit depth in an icon.
        if (AType == 2)
            out << quint16(AHotSpot.x()) << quint16(AHotSpot.y());
        else
            out << quint16(1) << quint16(32);
        out << quint32(entries.at(i).size()) << offset;
        offset += quint32(entries.at(i).size());
    }
    // The blocks must follow in directory order, or the offsets above point to the wrong image.
    for (const QByteArray &entry : entries)
        out.writeRawData(entry.constData(), int(entry.size()));
    return bytes;
}

} // namespace

QByteArray IconFileBytes(const QList<QImage> &AImages)
{
    return FileBytes(AImages, 1, QPoint());
}

QByteArray CursorFileBytes(const QList<QImage> &AImages, QPoint AHotSpot)
{
    return FileBytes(AImages, 2, AHotSpot);
}
