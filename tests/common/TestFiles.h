// Small files for tests: images to hand out and the files a folder holds.
#pragma once

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QStringList>

// A 16 x 16 PNG of one colour.
inline QByteArray Png(Qt::GlobalColor AColour)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(AColour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Every file below the folder, as sorted paths relative to it.
inline QStringList FilesBelow(const QString &AFolder)
{
    QStringList files;
    QDirIterator it(AFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(AFolder).relativeFilePath(it.next());
    files.sort();
    return files;
}
