/*
 * Turns a scroll range into rectangles, mouse points into part states, and both into a painted
 * bar. A thumb length from ScrollThumbSize goes into LayoutScrollBar, whose geometry then feeds
 * hit testing, dragging and drawing, so it has to be laid out again whenever the bar, range or
 * position changes. ScrollPositionFromThumb runs the layout's arithmetic backwards for a dragged
 * thumb. Painting takes one base colour through VisibleThemeColor and varies only its alpha, with
 * the style's images laid over the flat shapes. Nothing is kept between calls except the images in
 * TScrollBarSkin.
 */
#include "UI/ScrollBarSkin.h"

#include "UI/BaseSkinForm.h"
#include "UI/Palette.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

// The images are held by value, so a change of style shows only after another Load.
void TScrollBarSkin::Load(bool AVertical)
{
    const QString folder = AVertical ? QStringLiteral("ControlStyle\\ScrollBar\\Vertical\\")
                                     : QStringLiteral("ControlStyle\\ScrollBar\\Horizontal\\");
    UpImage = SkinManager->GetStyleImageByName(folder + QStringLiteral("Up.png"));
    ThumbImage = SkinManager->GetStyleImageByName(folder + QStringLiteral("Scroll.png"));
    DownImage = SkinManager->GetStyleImageByName(folder + QStringLiteral("Down.png"));
}

// A 200-pixel bar showing 300 of 1000 gives 170 * 300 / 1000 = 51; showing 50 of 1000 gives 8,
// raised to 22. There is no upper limit: with AVisible above ATotal the thumb outgrows the track,
// and LayoutScrollBar then finds no free track and leaves the offset at 0.
int ScrollThumbSize(int ABarLength, qint64 AVisible, qint64 ATotal)
{
    if (ATotal < 1)
        return MinScrollThumbSize;
    const qint64 size = qint64(ABarLength - 2 * ScrollBarSize) * AVisible / ATotal;
    return int(std::max<qint64>(size, MinScrollThumbSize));
}

TScrollBarGeometry LayoutScrollBar(const QRect &ABar, bool AVertical, int AThumbSize,
                                   int APosition, int ARangeMax)
{
    TScrollBarGeometry g;
    g.Bar = ABar;
    g.ThumbSize = AThumbSize;
    const int length = AVertical ? ABar.height() : ABar.width();
    // Must be set before ClampThumbOffset below, which reads it from g. A 200-pixel bar with a
    // thumb of 51 leaves 119; position 350 of 700 then gives offset 59.
    g.FreeTrack = length - AThumbSize - 2 * ScrollBarSize;
    // An empty range or a bar shorter than its parts would divide by zero or run backwards.
    if (ARangeMax > 0 && g.FreeTrack > 0)
        g.ThumbOffset = ClampThumbOffset(g, int(qint64(g.FreeTrack) * APosition / ARangeMax));
    if (AVertical) {
        g.UpBtn = QRect(ABar.left(), ABar.top(), ScrollBarSize, ScrollBarSize);
        g.DownBtn =
            QRect(ABar.left(), ABar.top() + length - ScrollBarSize, ScrollBarSize, ScrollBarSize);
        // The drawn thumb is 2 shorter than ThumbSize and starts 1 further on, which keeps a
        // one-pixel gap at both ends of its slot. With offset 59 and size 51 it covers pixels 75
        // to 123 of the bar.
        g.Thumb = QRect(ABar.left(), ABar.top() + ScrollBarSize + 1 + g.ThumbOffset, ABar.width(),
                        AThumbSize - 2);
    } else {
        g.UpBtn = QRect(ABar.left(), ABar.top(), ScrollBarSize, ScrollBarSize);
        g.DownBtn =
            QRect(ABar.left() + length - ScrollBarSize, ABar.top(), ScrollBarSize, ScrollBarSize);
        g.Thumb = QRect(ABar.left() + ScrollBarSize + 1 + g.ThumbOffset, ABar.top(),
                        AThumbSize - 2, ABar.height());
    }
    return g;
}

int ClampThumbOffset(const TScrollBarGeometry &AGeometry, int AOffset)
{
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow.
    return std::clamp(AOffset, 0, std::max(AGeometry.FreeTrack, 0));
}

int ScrollPositionFromThumb(const TScrollBarGeometry &AGeometry, int AThumbOffset, int ARangeMax)
{
    if (AGeometry.FreeTrack <= 0 || ARangeMax <= 0)
        return 0;
    // Both directions round down, so a round trip can lose a little: with 119 free and a range of
    // 700, position 350 becomes offset 59, which reads back as 347.
    const qint64 position = qint64(AThumbOffset) * ARangeMax / AGeometry.FreeTrack;
    return int(std::clamp<qint64>(position, 0, ARangeMax));
}

bool HitScrollBar(const TScrollBarGeometry &AGeometry, QPoint APoint, bool AMouseDown,
                  bool AMouseInside, TScrollBarParts &AParts)
{
    if (!AGeometry.Bar.contains(APoint))
        return false;
    // Each test excludes the parts before it, so at most one part is hit even where a short bar
    // makes them overlap; the first button wins, then the thumb.
    const bool up = AGeometry.UpBtn.contains(APoint);
    const bool thumb = !up && AGeometry.Thumb.contains(APoint);
    const bool down = !up && !thumb && AGeometry.DownBtn.contains(APoint);
    if (up || thumb || down) {
        AParts.UpDown = up && AMouseDown;
        AParts.UpHover = up && AMouseInside;
        AParts.ThumbDown = thumb && AMouseDown;
        AParts.ThumbHover = thumb && AMouseInside;
        AParts.DownDown = down && AMouseDown;
        AParts.DownHover = down && AMouseInside;
    }
    return true;
}

QColor ThemeColor()
{
    QColor colour = TSkinHelper::ToQColor(SkinManager->CurrentTheme()->Color());
    colour.setAlpha(255);
    return colour;
}

QColor VisibleThemeColor(const QColor &AThemeColor)
{
    // qGray weighs the channels, so pure blue (39) counts as dark while pure red (87) does not.
    // This test comes first and applies whatever the window surface is.
    if (qGray(AThemeColor.rgb()) < 80)
        return LightPalette().Muted;
    // A light colour of one's own (a yellow on white windows) would vanish as well: the
    // surface's accent stands in.
    constexpr double MarkContrast = 3.0;
    const QColor surface = SkinWindowSurface();
    // Without a valid surface there is nothing to compare with, and the colour passes unchanged.
    if (surface.isValid() && ContrastRatio(AThemeColor, surface) < MarkContrast)
        return PaletteFor(DarkWindowSurface()).Accent;
    return AThemeColor;
}

namespace {

// A small chevron pointing up (or left) when AFirst, else down (or right).
void DrawArrow(QPainter &APainter, const QRect &AButton, bool AVertical, bool AFirst,
               const QColor &AColour)
{
    // QRectF gives the true middle, 7.5 for a 15-pixel button at 0, where QRect's integer centre
    // would give 7.
    const QPointF c = QRectF(AButton).center();
    const qreal s = 3.0;
    // The sign flips the tip: with -1 a vertical arrow starts 1.5 below the centre and peaks 1.5
    // above it, so it points up.
    const qreal d = AFirst ? -1 : 1;
    QPainterPath path;
    if (AVertical) {
        path.moveTo(c.x() - s, c.y() - d * s / 2);
        path.lineTo(c.x(), c.y() + d * s / 2);
        path.lineTo(c.x() + s, c.y() - d * s / 2);
    } else {
        path.moveTo(c.x() - d * s / 2, c.y() - s);
        path.lineTo(c.x() + d * s / 2, c.y());
        path.lineTo(c.x() - d * s / 2, c.y() + s);
    }
    APainter.setPen(QPen(AColour, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The painter may still carry the brush of the button's plate, which would fill the open
    // chevron.
    APainter.setBrush(Qt::NoBrush);
    APainter.drawPath(path);
}

// The style's thumb image in five bands along the bar: the 3-line start cap, the 3 lines 8
// before the middle stretched up to the grip, the 10 lines round the middle as the grip in
// the thumb's middle, the 3 lines 5 after the middle stretched to the end cap, the end cap.
void DrawThumbImage(QPainter &APainter, const QImage &AImage, const QRect &AThumb, bool AVertical)
{
    // Works along the bar as if vertical; a horizontal bar swaps the axes.
    const int length = AVertical ? AThumb.height() : AThumb.width();
    const int srcLength = AVertical ? AImage.height() : AImage.width();
    // Sixteen is the least that fits both ways: in the source, mid - 8 reaches 0 and mid + 8 the
    // end; in the thumb, the caps and grip (3 + 10 + 3) leave nothing to stretch. A shorter one
    // keeps the flat thumb already painted.
    if (srcLength < 16 || length < 16)
        return;
    const int mid = srcLength / 2;
    const int gripStart = length / 2 - 5;
    // For a 40-line image on a 49-pixel thumb, gripStart is 19 and the bands take 3 + 16 + 10 + 17
    // + 3 = 49, so they meet without gaps.
    const struct {
        int SrcStart, SrcLength, DstStart, DstLength;
    } bands[] = {{0, 3, 0, 3},
                 {mid - 8, 3, 3, gripStart - 3},
                 {mid - 5, 10, gripStart, 10},
                 {mid + 5, 3, gripStart + 10, length - 3 - gripStart - 10},
                 {srcLength - 3, 3, length - 3, 3}};
    for (const auto &band : bands) {
        if (band.DstLength <= 0)
            continue;
        if (AVertical)
            APainter.drawImage(
                QRect(AThumb.left(), AThumb.top() + band.DstStart, AThumb.width(), band.DstLength),
                AImage, QRect(0, band.SrcStart, AImage.width(), band.SrcLength));
        else
            APainter.drawImage(QRect(AThumb.left() + band.DstStart, AThumb.top(), band.DstLength,
                                     AThumb.height()),
                               AImage, QRect(band.SrcStart, 0, band.SrcLength, AImage.height()));
    }
}

} // namespace

void DrawScrollBar(QPainter &APainter, const TScrollBarGeometry &AGeometry, bool AVertical,
                   const TScrollBarParts &AParts, const TScrollBarSkin &ASkin,
                   const QColor &AThemeColor, bool AEnabled)
{
    const QColor base = VisibleThemeColor(AThemeColor);
    // The opacity, hint, pen and brush set below must not leak into the caller's painting.
    APainter.save();
    if (!AEnabled)
        APainter.setOpacity(0.45);
    APainter.setRenderHint(QPainter::Antialiasing);
    APainter.setPen(Qt::NoPen);
    // The track: a faint groove, so that the bar reads as one control.
    APainter.setBrush(WithAlpha(base, 18));
    APainter.drawRect(AGeometry.Bar);

    const struct {
        const QRect &Rect;
        bool Down, Hover, First;
        const QImage &Image;
    } buttons[] = {{AGeometry.UpBtn, AParts.UpDown, AParts.UpHover, true, ASkin.UpImage},
                   {AGeometry.DownBtn, AParts.DownDown, AParts.DownHover, false, ASkin.DownImage}};
    for (const auto &button : buttons) {
        const QRectF plate = QRectF(button.Rect).adjusted(1.5, 1.5, -1.5, -1.5);
        if (button.Down || button.Hover) {
            // Pressed and hover can both be set for one part, so pressed is tested first, here and
            // for the thumb.
            APainter.setBrush(WithAlpha(base, button.Down ? 110 : 60));
            APainter.drawRoundedRect(plate, 3, 3);
        }
        if (!button.Image.isNull())
            APainter.drawImage(button.Rect, button.Image);
        else
            DrawArrow(APainter, button.Rect, AVertical, button.First,
                      WithAlpha(base, button.Down || button.Hover ? 255 : 200));
    }

    if (AGeometry.Thumb.width() > 0 && AGeometry.Thumb.height() > 0) {
        const int alpha = AParts.ThumbDown ? 190 : AParts.ThumbHover ? 140 : 100;
        // Insetting across the bar makes a 15-pixel thickness an 8-pixel pill, and the radius of 4
        // rounds its ends fully.
        const QRectF thumb = AVertical ? QRectF(AGeometry.Thumb).adjusted(3.5, 0.5, -3.5, -0.5)
                                       : QRectF(AGeometry.Thumb).adjusted(0.5, 3.5, -0.5, -3.5);
        APainter.setBrush(WithAlpha(base, alpha));
        const qreal radius = std::min(thumb.width(), thumb.height()) / 2;
        APainter.drawRoundedRect(thumb, radius, radius);
        // The image covers the whole thumb rectangle, not the inset pill, so the pill's pressed
        // and hover shades show only where the image is transparent.
        if (!ASkin.ThumbImage.isNull())
            DrawThumbImage(APainter, ASkin.ThumbImage, AGeometry.Thumb, AVertical);
    }
    APainter.restore();
}
