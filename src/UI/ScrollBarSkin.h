// What the zone view's bars and the stand-alone vertical bar share: the arithmetic of two
// 15-pixel arrow buttons and a thumb of at least 22 pixels, the hit test of the three parts,
// and their look (the style's images where it gives them, our own flat face where not).
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>

class QPainter;

constexpr int ScrollBarSize = 15;
constexpr int MinScrollThumbSize = 22;

// The images of one direction of bar, from "ControlStyle\ScrollBar\Vertical\" (or
// "Horizontal\") of the current style; null images draw our own face.
struct TScrollBarSkin {
    QImage UpImage;
    QImage ThumbImage;
    QImage DownImage;
    void Load(bool AVertical);
};

// Pressed and hover state of the three parts.
struct TScrollBarParts {
    bool UpDown = false, UpHover = false;
    bool ThumbDown = false, ThumbHover = false;
    bool DownDown = false, DownHover = false;
    bool operator==(const TScrollBarParts &) const = default;
};

// A bar as the last layout placed it.
struct TScrollBarGeometry {
    QRect Bar, UpBtn, DownBtn, Thumb;
    int ThumbSize = 0;   // length along the bar
    int ThumbOffset = 0; // from the end of the first button
    int FreeTrack = 0;   // how far the thumb can travel
};

// The thumb's length for AVisible of ATotal pixels: (bar - 30) * AVisible / ATotal, never
// below 22 (and 22 when ATotal is below 1).
int ScrollThumbSize(int ABarLength, qint64 AVisible, qint64 ATotal);
// Places buttons and thumb in ABar for a position of ARangeMax. A range of 0 or less, or a
// bar too short for its thumb, puts the thumb at the start of the track.
TScrollBarGeometry LayoutScrollBar(const QRect &ABar, bool AVertical, int AThumbSize,
                                   int APosition, int ARangeMax);
// The thumb's offset from the track's start, clamped to the track.
int ClampThumbOffset(const TScrollBarGeometry &AGeometry, int AOffset);
// The position a thumb offset stands for, clamped to 0..ARangeMax (0 without a free track).
int ScrollPositionFromThumb(const TScrollBarGeometry &AGeometry, int AThumbOffset, int ARangeMax);
// True when APoint lies in the bar. On a part (first button, thumb, second button), that
// part takes the mouse's pressed and inside flags and the others are cleared; a point on the
// track between the parts changes nothing.
bool HitScrollBar(const TScrollBarGeometry &AGeometry, QPoint APoint, bool AMouseDown,
                  bool AMouseInside, TScrollBarParts &AParts);
// Buttons and thumb in the theme's colour (a light grey stands in for a dark theme colour,
// which would vanish on a dark surface); faded when not AEnabled.
void DrawScrollBar(QPainter &APainter, const TScrollBarGeometry &AGeometry, bool AVertical,
                   const TScrollBarParts &AParts, const TScrollBarSkin &ASkin,
                   const QColor &AThemeColor, bool AEnabled = true);
// The current theme's colour, opaque.
QColor ThemeColor();
// A theme colour as it can be seen on the theme's surfaces: a dark one, which would vanish
// on the dark surface it comes with, gives way to a light grey; one that does not stand out
// 3:1 from the window surface (a light colour of one's own) to the surface's accent.
QColor VisibleThemeColor(const QColor &AThemeColor);
