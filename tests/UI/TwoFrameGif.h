// A one-pixel animated GIF of two frames (black, then white) that loops, each frame declaring
// ADelay hundredths of a second: written by hand, as Qt reads GIF but does not write it.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

inline QByteArray TwoFrameGif(quint16 ADelay)
{
    QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13);
    gif.append("\x00\x00\x00\xff\xff\xff", 6); // black, white
    gif.append("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    // Each frame: its delay, the one-pixel image, one LZW block (clear, index, end).
    for (const char pixelCode : {'\x44', '\x4c'}) {
        gif.append("\x21\xf9\x04\x00", 4);
        gif.append(char(ADelay & 0xff)).append(char(ADelay >> 8));
        gif.append("\x00\x00", 2);
        gif.append("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
        gif.append("\x02\x02", 2).append(pixelCode).append("\x01\x00", 2);
    }
    gif.append('\x3b');
    return gif;
}

inline QString WriteTwoFrameGif(const QString &AFileName, quint16 ADelay)
{
    QFile file(AFileName);
    if (file.open(QIODevice::WriteOnly))
        file.write(TwoFrameGif(ADelay));
    return AFileName;
}
