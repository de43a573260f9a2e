// Typed skin descriptions: each kind of skinned thing has a plain struct of its images,
// sizes and colours with their defaults, filled once from the style file by one loader that
// knows the keys. Painting code reads only these structs, never the style file.
#pragma once

#include <QColor>
#include <QImage>
#include <QSet>
#include <QString>

class TSkinStyleFile;

// Fills values from one folder of a style file. A name of the folder that no call asked for,
// or a value of the wrong kind, is logged and the default kept.
class TSkinLoader {
public:
    TSkinLoader(const TSkinStyleFile &AFile, const QString &AFolder);
    ~TSkinLoader();

    TSkinLoader &Image(const char *AName, QImage &ATarget);
    TSkinLoader &Int32(const char *AName, qint32 &ATarget);
    // A 32-bit platform colour value (red in the lowest byte).
    TSkinLoader &Colour(const char *AName, QColor &ATarget);

private:
    const class TBitNode *Node(const char *AName);
    void Wrong(const char *AName, const char *AKind) const;

    const TSkinStyleFile &FFile;
    QString FFolder;
    QSet<QString> FKnown;
};

// The masks the skin manager lays over the theme to make the window backgrounds.
struct TBackgroundSkin {
    QImage NormalMask;
    QImage MainMask;
    QImage SubMask;
    // Laid over a hint window's white body from its top.
    QImage HintMask;
    void Load(const TSkinStyleFile &AFile);
};
