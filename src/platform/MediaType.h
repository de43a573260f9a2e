// Media type records: what a capture device delivers (16 kHz mono PCM, or uncompressed
// bitmaps), in the 72-byte layout that call peers exchange, and the picture geometry that the
// video codecs take from them. Records from a peer are outside bytes: every size is checked.
#pragma once

#include <QByteArray>
#include <QUuid>
#include <QtGlobal>

// The record's fixed layout as peers exchange it: three GUIDs, three 32-bit values, two
// pointer slots (always written as 0) and the format block's length.
constexpr int MEDIA_TYPE_RECORD_LEN = 72;
// A format block from a peer longer than this is refused (a bitmap header with its extras,
// or a wave format, is far smaller).
constexpr quint32 MAX_MEDIA_FORMAT_LEN = 1024;
// Pictures larger than this in either direction are refused.
constexpr int MAX_VIDEO_DIMENSION = 4096;

struct TMediaType {
    QUuid majortype;
    QUuid subtype;
    qint32 bFixedSizeSamples = 0;
    qint32 bTemporalCompression = 0;
    quint32 lSampleSize = 0;
    QUuid formattype;
    // The format block (cbFormat is its length).
    QByteArray Format;

    quint32 cbFormat() const { return quint32(Format.size()); }
    bool operator==(const TMediaType &) const = default;
};

// Well-known type identifiers.
namespace MediaTypeIds {
QUuid Audio();
QUuid Video();
QUuid PCM();
QUuid RGB24();
QUuid WaveFormatEx();
QUuid VideoInfo();
QUuid MPEGVideo();
QUuid VideoInfo2();
QUuid MPEG2Video();
} // namespace MediaTypeIds

// 16-bit PCM at the rate and channel count given.
TMediaType PcmAudioMediaType(int ASamplesPerSec, int AChannels);
// Uncompressed bottom-up 24-bit pictures of that size (a bitmap header at offset 48).
TMediaType Rgb24VideoMediaType(int AWidth, int AHeight, int AFramesPerSecond);

// The 72 bytes of the record, pointer slots zero.
QByteArray MediaTypeRecord(const TMediaType &AType);
// A record and its format block as a peer sent them: false (nothing filled) unless the record
// is exactly 72 bytes and its cbFormat at most MAX_MEDIA_FORMAT_LEN. The format block gets
// cbFormat bytes: those the peer sent, at most cbFormat, then zeros.
bool ReadMediaTypeRecord(const QByteArray &ARecord, const QByteArray &AFormat, TMediaType &AType);

// The picture a video media type describes, as the codecs need it.
struct TVideoGeometry {
    int Width = 0;
    int Height = 0;     // as the bitmap header says: positive for bottom-up rows
    int BitmapSize = 0; // bytes of one picture, rows padded to 4 bytes
    int PixelBytes = 0;
    bool IsValid() const { return BitmapSize > 0; }
};
// Found from the bitmap header inside the format block (offset 48 for VideoInfo and MPEG
// video, 72 for VideoInfo2 and MPEG-2 video). Invalid for any other format type, for a header
// that does not lie within the block, for a size outside 1 to MAX_VIDEO_DIMENSION, and for
// anything but 24 or 32 bits per pixel (the codecs write 3 bytes per pixel).
TVideoGeometry VideoGeometry(const TMediaType &AType);
