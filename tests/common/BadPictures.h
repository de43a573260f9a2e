// Files a person may choose as a picture that are none, and one the server keeps none of: the
// fixtures of every picture picker's test.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QString>

#include <vector>

// A 48 x 48 PNG of stripes.
inline QByteArray StripedPng()
{
    QImage image(48, 48, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, (x / 6 + y / 6) % 2 ? 0xff2060c0 : 0xfff0c040);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// A PNG whose signature and header are right and whose image data is not: it is recognised
// as a PNG, and decoding it fails.
inline QByteArray BrokenBodyPng()
{
    QByteArray png = StripedPng();
    const qsizetype idat = png.indexOf("IDAT");
    const qsizetype length = qsizetype(quint8(png[idat - 4])) << 24
                             | qsizetype(quint8(png[idat - 3])) << 16
                             | qsizetype(quint8(png[idat - 2])) << 8 | quint8(png[idat - 1]);
    for (qsizetype i = 0; i < length; ++i)
        png[idat + 4 + i] = char(0x5a ^ i);
    return png;
}

// A GIF of 3000 x 1 pixels: any decoder shows it, and it is wider than the server keeps a
// face or photo. Written by hand (Qt reads GIF but does not write it): a clear code before
// every pixel keeps the codes three bits wide.
inline QByteArray VeryWideGif()
{
    constexpr int Width = 3000;
    QByteArray gif("GIF89a", 6);
    gif.append(char(Width & 0xff)).append(char(Width >> 8)).append("\x01\x00\x80\x00\x00", 5);
    gif.append("\x00\x00\x00\xff\xff\xff", 6);
    gif.append("\x2c\x00\x00\x00\x00", 5);
    gif.append(char(Width & 0xff)).append(char(Width >> 8)).append("\x01\x00\x00", 3);
    gif.append('\x02'); // the smallest code size: clear is 4, end is 5
    QByteArray codes;
    quint32 bits = 0;
    int count = 0;
    const auto put = [&](quint32 ACode) {
        bits |= ACode << count;
        count += 3;
        while (count >= 8) {
            codes.append(char(bits & 0xff));
            bits >>= 8;
            count -= 8;
        }
    };
    for (int i = 0; i < Width; ++i) {
        put(4);
        put(0);
    }
    put(5);
    if (count > 0)
        codes.append(char(bits & 0xff));
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        gif.append(char(block.size())).append(block);
    }
    gif.append('\x00').append('\x3b');
    return gif;
}

// The files that are no pictures, by the name they are chosen under.
struct TNotAPicture {
    const char *Name;
    QByteArray Bytes;
};
inline std::vector<TNotAPicture> NotPictures()
{
    return {
        {"broken.png", BrokenBodyPng()},
        {"cut.png", StripedPng().left(StripedPng().size() / 2)},
        {"text.png", QByteArray("这不是图片，只是一段文字。\n")},
        {"text.gif", QByteArray("GIF? no, a text file\n")},
    };
}
