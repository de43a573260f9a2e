// A roster as the gallery and the zone view's test show it: groups with their counts and
// people in the small and the large row, some blinking for unread messages, drawn the way
// the roster lists will draw them.
#pragma once

#include <QColor>

class TRyZoneView;

struct TZoneSamplePalette {
    QColor Text;     // names
    QColor Muted;    // counts and signatures
    QColor Hover;    // the plate under the mouse
    QColor Selected; // the selected row's plate
    QColor Accent;   // focus frame
};

// Colours that read on ASurface (light or dark), each text at 4.5:1 or better.
TZoneSamplePalette ZoneSamplePalette(const QColor &ASurface);
// AGroups groups of APeople each, all expanded; odd groups use the large row.
void FillSampleRoster(TRyZoneView *AView, int AGroups, int APeople);
// Drawing, blinking, a click that selects a person or opens and closes a group, and Enter on
// a group that does the same.
void InstallSampleHandlers(TRyZoneView *AView, const TZoneSamplePalette &APalette);

// Kinds of sample rows, kept in the zone's Tag.
enum TZoneSampleKind { zskGroup = 0, zskSmall = 1, zskLarge = 2 };
