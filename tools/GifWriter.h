// Writes GIF files (single or animated) with giflib: the conversation view and the emotions
// take GIF by name, and Qt reads GIF but does not write it.
#pragma once

#include <QImage>
#include <QList>
#include <QString>

// Each frame is quantised to its own palette of 255 colours plus one transparent index
// (pixels under half alpha); the rest is blended onto ABackground, or kept as it is when
// ABackground is fully transparent. ADelay is in hundredths
// of a second; an animation loops forever. False when the file cannot be written.
bool WriteGif(const QString &AFileName, const QList<QImage> &AFrames, int ADelay,
              QRgb ABackground = qRgb(255, 255, 255));
