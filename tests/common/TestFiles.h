// Small files for tests: images to hand out and the files a folder holds.
#pragma once

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QRandomGenerator>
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

// Random bytes of the size.
inline QByteArray RandomTestBytes(qint64 ASize)
{
    QByteArray bytes(ASize, '\0');
    for (char &byte : bytes)
        byte = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// Writes the file, with its folder; false when it cannot.
inline bool WriteTestFile(const QString &APath, const QByteArray &ABytes)
{
    QDir().mkpath(QFileInfo(APath).absolutePath());
    QFile file(APath);
    return file.open(QIODevice::WriteOnly) && file.write(ABytes) == ABytes.size();
}

// The file's bytes, or "<missing>".
inline QByteArray ReadTestFile(const QString &APath)
{
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every entry below a folder with its bytes ("<dir>" for a folder), to compare trees.
inline QMap<QString, QByteArray> FileTree(const QString &AFolder)
{
    QMap<QString, QByteArray> tree;
    QDirIterator it(AFolder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        tree[QDir(AFolder).relativeFilePath(path)] =
            QFileInfo(path).isDir() ? QByteArray("<dir>") : ReadTestFile(path);
    }
    return tree;
}
