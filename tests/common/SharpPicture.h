// Whether a window shows a picture at its screen's own pixels: the shot of the window is
// compared with the picture drawn at a given logical size into device pixels, at every place
// in an area, over the colour most of the area shows (the surface around the picture). A picture
// drawn from its double-density form matches its 2x drawing closely; the 1x drawing stretched
// matches it only loosely.
#pragma once

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRect>

#include <algorithm>
#include <cstdlib>
#include <limits>

// The smallest mean difference per channel (0 to 255) between AShot (a window's grab, with
// its device pixel ratio) and APicture drawn ALogicalSize large, over the places inside
// ALogicalArea (the window's units) where it fits.
inline double PictureMatch(const QImage &AShot, const QRect &ALogicalArea, const QImage &APicture,
                           QSize ALogicalSize)
{
    const qreal ratio = AShot.devicePixelRatio();
    const QImage shot = AShot.convertToFormat(QImage::Format_ARGB32);
    // Only what the shot holds of the area.
    const QRect area =
        QRect(QPoint(qRound(ALogicalArea.x() * ratio), qRound(ALogicalArea.y() * ratio)),
              ALogicalArea.size() * ratio)
            .intersected(shot.rect());
    const QSize size = ALogicalSize * ratio;
    if (area.width() < size.width() || area.height() < size.height())
        return std::numeric_limits<double>::max();
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[shot.pixel(x, y)];
    QRgb surface = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(surface))
            surface = it.key();
    QImage reference(size, QImage::Format_ARGB32);
    reference.fill(QColor::fromRgb(surface));
    {
        QPainter painter(&reference);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QImage picture = APicture;
        picture.setDevicePixelRatio(1);
        painter.drawImage(reference.rect(), picture);
    }
    double best = std::numeric_limits<double>::max();
    for (int top = area.top(); top + size.height() <= area.bottom() + 1; ++top)
        for (int left = area.left(); left + size.width() <= area.right() + 1; ++left) {
            qint64 sum = 0;
            for (int y = 0; y < size.height(); ++y) {
                const auto *a = reinterpret_cast<const QRgb *>(shot.constScanLine(top + y)) + left;
                const auto *b = reinterpret_cast<const QRgb *>(reference.constScanLine(y));
                for (int x = 0; x < size.width(); ++x)
                    sum += std::abs(qRed(a[x]) - qRed(b[x]))
                           + std::abs(qGreen(a[x]) - qGreen(b[x]))
                           + std::abs(qBlue(a[x]) - qBlue(b[x]));
            }
            best = std::min(best, double(sum) / (3.0 * size.width() * size.height()));
        }
    return best;
}
