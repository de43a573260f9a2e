/*
 * Builds, packs, unpacks and inspects media types as bytes placed field by field at fixed
 * little-endian offsets, so the layout depends neither on structure padding nor on the machine's
 * byte order. The two builders fill a type together with its format block. The packed record
 * carries only that block's length, so the block itself has to travel beside it and is joined to
 * the record again on reading. The geometry function works on the block alone, once the format
 * type has told it where the bitmap header starts.
 */
#include "platform/MediaType.h"

#include <QtEndian>

#include <cstdlib>
#include <cstring>

namespace {

constexpr int BitmapHeaderLen = 40;

// Overwrites two bytes in place. The array must already be long enough: nothing here grows it or
// checks the offset.
void putLE16(QByteArray &bytes, int at, quint16 value)
{
    qToLittleEndian<quint16>(value, reinterpret_cast<uchar *>(bytes.data() + at));
}

void putLE32(QByteArray &bytes, int at, quint32 value)
{
    qToLittleEndian<quint32>(value, reinterpret_cast<uchar *>(bytes.data() + at));
}

quint32 readLE32(const char *at)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(at));
}

// A GUID as it lies in memory: the first three fields little-endian, then eight bytes.
void putGuid(QByteArray &bytes, int at, const QUuid &id)
{
    putLE32(bytes, at, id.data1);
    putLE16(bytes, at + 4, id.data2);
    putLE16(bytes, at + 6, id.data3);
    std::memcpy(bytes.data() + at + 8, id.data4, 8);
}

// The inverse of putGuid; the caller makes sure that 16 bytes can be read.
QUuid readGuid(const char *at)
{
    const auto *u = reinterpret_cast<const uchar *>(at);
    return QUuid(qFromLittleEndian<quint32>(u), qFromLittleEndian<quint16>(u + 4),
                 qFromLittleEndian<quint16>(u + 6), u[8], u[9], u[10], u[11], u[12], u[13], u[14],
                 u[15]);
}

} // namespace

namespace MediaTypeIds {
QUuid Audio()
{
    return QUuid(QStringLiteral("{73647561-0000-0010-8000-00AA00389B71}"));
}
QUuid Video()
{
    return QUuid(QStringLiteral("{73646976-0000-0010-8000-00AA00389B71}"));
}
QUuid PCM()
{
    return QUuid(QStringLiteral("{00000001-0000-0010-8000-00AA00389B71}"));
}
QUuid RGB24()
{
    return QUuid(QStringLiteral("{E436EB7D-524F-11CE-9F53-0020AF0BA770}"));
}
QUuid WaveFormatEx()
{
    return QUuid(QStringLiteral("{05589F81-C356-11CE-BF01-00AA0055595A}"));
}
QUuid VideoInfo()
{
    return QUuid(QStringLiteral("{05589F80-C356-11CE-BF01-00AA0055595A}"));
}
QUuid MPEGVideo()
{
    return QUuid(QStringLiteral("{05589F82-C356-11CE-BF01-00AA0055595A}"));
}
QUuid VideoInfo2()
{
    return QUuid(QStringLiteral("{F72A76A0-EB0A-11D0-ACE4-0000C0CC16BA}"));
}
QUuid MPEG2Video()
{
    return QUuid(QStringLiteral("{E06D80E3-DB46-11CF-B4D1-00805F6CBBEA}"));
}
} // namespace MediaTypeIds

TMediaType PcmAudioMediaType(int ASamplesPerSec, int AChannels)
{
    TMediaType type;
    type.majortype = MediaTypeIds::Audio();
    type.subtype = MediaTypeIds::PCM();
    type.bFixedSizeSamples = 1;
    type.lSampleSize = quint32(2 * AChannels);
    type.formattype = MediaTypeIds::WaveFormatEx();
    // The wave format: tag, channels, rate, bytes per second, block align, bits, extra size.
    QByteArray format(18, '\0');
    putLE16(format, 0, 1);
    putLE16(format, 2, quint16(AChannels));
    putLE32(format, 4, quint32(ASamplesPerSec));
    // For 16000 samples a second and one channel this is 32000 bytes a second, with a block align
    // of 2. The extra size at offset 16 stays 0 from the fill.
    putLE32(format, 8, quint32(ASamplesPerSec * 2 * AChannels));
    putLE16(format, 12, quint16(2 * AChannels));
    putLE16(format, 14, 16);
    type.Format = format;
    return type;
}

TMediaType Rgb24VideoMediaType(int AWidth, int AHeight, int AFramesPerSecond)
{
    // Rows are padded to whole 32-bit words: 5 pixels are 120 bits, (120 + 31) / 32 gives 4 words,
    // so a row takes 16 bytes rather than 15. The height's sign tells only the row order and must
    // not reach the size.
    const quint32 imageSize = quint32((24 * AWidth + 31) / 32 * 4 * std::abs(AHeight));
    TMediaType type;
    type.majortype = MediaTypeIds::Video();
    type.subtype = MediaTypeIds::RGB24();
    type.bFixedSizeSamples = 1;
    type.lSampleSize = imageSize;
    type.formattype = MediaTypeIds::VideoInfo();
    // Source and target rectangles, bit rate, error rate, frame time (100 ns units), then
    // the bitmap header.
    QByteArray format(48 + BitmapHeaderLen, '\0');
    // Only the right and bottom edges of the source rectangle are set; its left and top, and the
    // whole target rectangle, stay 0.
    putLE32(format, 8, quint32(AWidth));
    putLE32(format, 12, quint32(std::abs(AHeight)));
    putLE32(format, 24, imageSize * 8 * quint32(AFramesPerSecond));
    // 15 frames a second give 666666 units. A rate below 1 counts as 1 here, which keeps the
    // division from failing.
    const quint64 frameTime = 10000000ull / quint64(std::max(AFramesPerSecond, 1));
    qToLittleEndian<quint64>(frameTime, reinterpret_cast<uchar *>(format.data() + 40));
    putLE32(format, 48, BitmapHeaderLen);
    putLE32(format, 52, quint32(AWidth));
    // Unlike the rectangle, the header keeps the sign: a negative height is stored in two's
    // complement, and VideoGeometry gets it back by reading the field as qint32.
    putLE32(format, 56, quint32(AHeight));
    putLE16(format, 60, 1);
    putLE16(format, 62, 24);
    // The compression field before this one, at offset 64, stays 0, which marks the bitmap as
    // uncompressed.
    putLE32(format, 68, imageSize);
    type.Format = format;
    return type;
}

QByteArray MediaTypeRecord(const TMediaType &AType)
{
    QByteArray record(MEDIA_TYPE_RECORD_LEN, '\0');
    putGuid(record, 0, AType.majortype);
    putGuid(record, 16, AType.subtype);
    putLE32(record, 32, quint32(AType.bFixedSizeSamples));
    putLE32(record, 36, quint32(AType.bTemporalCompression));
    putLE32(record, 40, AType.lSampleSize);
    putGuid(record, 44, AType.formattype);
    // The pointer slots lie on both sides of this length, at offsets 60 and 68, and keep their
    // zeros from the fill.
    putLE32(record, 64, AType.cbFormat());
    return record;
}

bool ReadMediaTypeRecord(const QByteArray &ARecord, const QByteArray &AFormat, TMediaType &AType)
{
    if (ARecord.size() != MEDIA_TYPE_RECORD_LEN)
        return false;
    const char *at = ARecord.constData();
    const quint32 formatLen = readLE32(at + 64);
    // The length is the peer's claim, so it is limited before it decides how much is allocated
    // below.
    if (formatLen > MAX_MEDIA_FORMAT_LEN)
        return false;
    TMediaType type;
    type.majortype = readGuid(at);
    type.subtype = readGuid(at + 16);
    type.bFixedSizeSamples = qint32(readLE32(at + 32));
    type.bTemporalCompression = qint32(readLE32(at + 36));
    type.lSampleSize = readLE32(at + 40);
    type.formattype = readGuid(at + 44);
    type.Format = QByteArray(qsizetype(formatLen), '\0');
    // The shorter length wins: with a cbFormat of 88 and 40 bytes received, 40 are copied and 48
    // stay zero, while bytes beyond cbFormat are dropped.
    std::memcpy(type.Format.data(), AFormat.constData(),
                std::min<std::size_t>(formatLen, std::size_t(AFormat.size())));
    AType = type;
    return true;
}

TVideoGeometry VideoGeometry(const TMediaType &AType)
{
    int headerAt = -1;
    if (AType.formattype == MediaTypeIds::VideoInfo()
        || AType.formattype == MediaTypeIds::MPEGVideo())
        headerAt = 48;
    else if (AType.formattype == MediaTypeIds::VideoInfo2()
             || AType.formattype == MediaTypeIds::MPEG2Video())
        headerAt = 72;
    // This check must come before the reads below, which take fields up to 16 bytes into the
    // header without looking at the block's end.
    if (headerAt < 0 || AType.Format.size() < headerAt + BitmapHeaderLen)
        return {};
    const char *header = AType.Format.constData() + headerAt;
    const qint32 width = qint32(readLE32(header + 4));
    const qint32 height = qint32(readLE32(header + 8));
    const int bitCount = qFromLittleEndian<quint16>(reinterpret_cast<const uchar *>(header + 14));
    // The limits also protect the arithmetic below: the largest picture, 4096 by 4096 at 32 bits,
    // takes 67108864 bytes, which fits an int. The lower bound on the height keeps out the one
    // value whose absolute value has no int.
    if (width < 1 || width > MAX_VIDEO_DIMENSION || height == 0 || height < -MAX_VIDEO_DIMENSION
        || height > MAX_VIDEO_DIMENSION || (bitCount != 24 && bitCount != 32))
        return {};
    TVideoGeometry geometry;
    geometry.Width = width;
    geometry.Height = height;
    geometry.PixelBytes = bitCount / 8;
    geometry.BitmapSize = (bitCount * width + 31) / 32 * 4 * std::abs(height);
    return geometry;
}
