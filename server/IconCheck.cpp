#include "IconCheck.h"

#include <QtEndian>

#include <zlib.h>

namespace tolvaserver {

namespace {

const QByteArray PngSignature("\x89PNG\r\n\x1a\n", 8);

quint32 Big32(const char *p)
{
    return qFromBigEndian<quint32>(p);
}

// A whole PNG: the signature, an IHDR of sane values first, chunks that each fit the bytes and
// carry the right checksum, at least one IDAT, and IEND last. Its size comes back.
bool CheckPng(const QByteArray &data, int *width, int *height)
{
    if (!data.startsWith(PngSignature))
        return false;
    qsizetype at = PngSignature.size();
    bool header = false, image = false;
    while (at + 12 <= data.size()) {
        const quint32 length = Big32(data.constData() + at);
        if (length > quint32(data.size() - at - 12))
            return false;
        const char *type = data.constData() + at + 4;
        const char *body = type + 4;
        const quint32 crc = Big32(body + length);
        if (crc != quint32(crc32(0, reinterpret_cast<const Bytef *>(type), length + 4)))
            return false;
        const QByteArray name(type, 4);
        if (!header) {
            if (name != "IHDR" || length != 13)
                return false;
            *width = int(Big32(body));
            *height = int(Big32(body + 4));
            const int depth = quint8(body[8]), colour = quint8(body[9]);
            if (Big32(body) == 0 || Big32(body + 4) == 0 || Big32(body) > MaxIconSide
                || Big32(body + 4) > MaxIconSide || depth > 16 || (depth & (depth - 1))
                || !(colour == 0 || colour == 2 || colour == 3 || colour == 4 || colour == 6))
                return false;
            header = true;
        } else if (name == "IDAT") {
            image = true;
        } else if (name == "IEND") {
            return image && at + 12 == data.size();
        }
        at += 12 + length;
    }
    return false;
}

// A device-independent bitmap of an icon: its header and the colour and mask rows it
// announces, inside the bytes.
bool CheckIconBitmap(const QByteArray &data)
{
    if (data.size() < 40 || qFromLittleEndian<quint32>(data.constData()) != 40)
        return false;
    const qint32 width = qFromLittleEndian<qint32>(data.constData() + 4);
    // The height counts the colour rows and the mask rows.
    const qint32 height = qFromLittleEndian<qint32>(data.constData() + 8) / 2;
    const int planes = qFromLittleEndian<quint16>(data.constData() + 12);
    const int bits = qFromLittleEndian<quint16>(data.constData() + 14);
    const quint32 compression = qFromLittleEndian<quint32>(data.constData() + 16);
    if (width <= 0 || height <= 0 || width > MaxIconSide || height > MaxIconSide || planes != 1
        || compression != 0 || !(bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32))
        return false;
    const qint64 colourRow = ((qint64(width) * bits + 31) / 32) * 4;
    const qint64 maskRow = ((qint64(width) + 31) / 32) * 4;
    const qint64 palette = bits <= 8 ? (qint64(1) << bits) * 4 : 0;
    return 40 + palette + (colourRow + maskRow) * height <= data.size();
}

// An icon file: its directory and each picture it names.
bool CheckIco(const QByteArray &data)
{
    if (data.size() < 6 || qFromLittleEndian<quint16>(data.constData()) != 0
        || qFromLittleEndian<quint16>(data.constData() + 2) != 1)
        return false;
    const int count = qFromLittleEndian<quint16>(data.constData() + 4);
    if (count < 1 || count > 32 || data.size() < 6 + 16 * count)
        return false;
    for (int i = 0; i < count; ++i) {
        const char *entry = data.constData() + 6 + 16 * i;
        const quint32 size = qFromLittleEndian<quint32>(entry + 8);
        const quint32 offset = qFromLittleEndian<quint32>(entry + 12);
        if (offset < quint32(6 + 16 * count) || offset > quint32(data.size())
            || size > quint32(data.size()) - offset)
            return false;
        const QByteArray picture = data.mid(offset, size);
        int width = 0, height = 0;
        if (!(picture.startsWith(PngSignature) ? CheckPng(picture, &width, &height)
                                               : CheckIconBitmap(picture)))
            return false;
    }
    return true;
}

} // namespace

QString CheckIcon(const QByteArray &data)
{
    int width = 0, height = 0;
    if (CheckPng(data, &width, &height))
        return QStringLiteral("png");
    if (CheckIco(data))
        return QStringLiteral("ico");
    return QString();
}

} // namespace tolvaserver
