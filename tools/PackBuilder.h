// Builds the resource pack from the checked list of names (resources/names.txt): each line
// names one resource, its size and its source (an SVG drawing of ours, a Breeze icon, a Noto
// emoji, a number or a text); the name's extension picks the file format written.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMap>
#include <QSize>
#include <QString>
#include <QStringList>

class TBitDocument;

struct TPackEntry {
    QString Name;
    QSize Size;
    QString Source;
    QMap<QString, QString> Options;
    int Line = 0;
};

class TPackBuilder {
public:
    // ASourceDir holds names.txt, palette.txt, svg/ and texts/.
    explicit TPackBuilder(const QString &ASourceDir);

    // Reads the list and renders every entry into ADocument; false with Errors() filled when
    // a line is malformed, a source is missing or a rendered file does not read back.
    bool Build(TBitDocument &ADocument);
    const QStringList &Errors() const { return FErrors; }
    // Every file the build read (for the build system's dependencies).
    QStringList SourceFiles() const;

private:
    bool ReadList();
    bool RenderEntry(const TPackEntry &AEntry, TBitDocument &ADocument);
    // The image of an entry at a scale (1 or 2), frames for animations.
    QList<QImage> RenderImages(const TPackEntry &AEntry, int AScale);
    QImage RenderSvg(const TPackEntry &AEntry, QSize APixels, int AFrame);
    QImage RenderBreeze(const TPackEntry &AEntry, QSize APixels);
    QImage RenderEmoji(const TPackEntry &AEntry, QSize APixels);
    QString Colour(const QString &AValue) const;
    void Fail(const TPackEntry &AEntry, const QString &AMessage);

    QString FSourceDir;
    QList<TPackEntry> FEntries;
    QHash<QString, QString> FPalette;
    QHash<QString, QByteArray> FBuilt;
    QStringList FErrors;
};

// Applies the look modifiers every image source shares: "gray" (offline faces) and
// "disabled" (grey and faded).
QImage ApplyModifiers(QImage AImage, const QMap<QString, QString> &AOptions);
