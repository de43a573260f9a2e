// Files of attachments for the view's tests: pictures, plain files, a voice clip, fixed
// GUIDs for stored names, and a reader of the page's attachment elements.
#pragma once

#include "PageProbe.h"

#include <QColor>
#include <QDataStream>
#include <QFile>
#include <QImage>
#include <QString>

inline const QString GuidA = QStringLiteral("{1B4E28BA-2FA1-11D2-883F-0016D3CCA427}");
inline const QString GuidB = QStringLiteral("{2C5F39CB-3FB2-22E3-994F-1127E4DDB538}");
inline const QString GuidC = QStringLiteral("{3D6F4ADC-4FC3-33F4-AA5F-2238F5EEC649}");

inline QString MakePicture(const QString &AFile, int AWidth, int AHeight)
{
    QImage image(AWidth, AHeight, QImage::Format_RGB32);
    image.fill(QColor(0x22, 0xA8, 0x61));
    image.save(AFile);
    return AFile;
}

inline QString MakeFile(const QString &AFile)
{
    QFile f(AFile);
    f.open(QIODevice::WriteOnly);
    f.write("x");
    return AFile;
}

// Half a second of silence as a WAV file (16-bit mono, 8 kHz).
inline QString MakeSilence(const QString &AFile)
{
    const quint32 samples = 4000, bytes = samples * 2;
    QByteArray wav;
    QDataStream out(&wav, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + bytes);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(8000) << quint32(16000) << quint16(2)
        << quint16(16);
    out.writeRawData("data", 4);
    out << bytes;
    wav.append(QByteArray(int(bytes), '\0'));
    QFile f(AFile);
    f.open(QIODevice::WriteOnly);
    f.write(wav);
    return AFile;
}

// For every element with an attachment id: its id, its text.
inline QString Ids(QWebEnginePage *APage, const QString &ARoot)
{
    return Evaluate(
               APage,
               QStringLiteral("Array.from(document.querySelectorAll('%1 [id]')).map(function (e) {"
                              " return e.id + '=' + e.textContent; }).join(' ')")
                   .arg(ARoot))
        .toString();
}
