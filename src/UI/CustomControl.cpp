#include "UI/CustomControl.h"

#include "UI/Palette.h"
#include "UI/SkinHelper.h"

#include <QEvent>
#include <QPainter>
#include <QTimerEvent>

#include <algorithm>
#include <cstdlib>

void DrawParentBackground(QWidget *AControl, QPainter &APainter, int AX, int AY, int AWidth,
                          int AHeight, int ASrcX, int ASrcY)
{
    QWidget *parent = AControl ? AControl->parentWidget() : nullptr;
    if (!parent)
        return;
    if (auto *skinned = dynamic_cast<IRyTransparentControl *>(parent);
        skinned && !skinned->GetClientBuffer().isNull()) {
        const QImage &buffer = skinned->GetClientBuffer();
        const qreal ratio = buffer.devicePixelRatio();
        APainter.drawImage(QRectF(AX, AY, AWidth, AHeight), buffer,
                           QRectF(ASrcX * ratio, ASrcY * ratio, AWidth * ratio, AHeight * ratio));
        return;
    }
    // Only the parent's own background: its children (this control among them) stay out.
    parent->render(&APainter, QPoint(AX, AY), QRegion(ASrcX, ASrcY, AWidth, AHeight),
                   QWidget::DrawWindowBackground);
}

void PrepareBackBuffer(QImage &ABuffer, const QWidget *AWidget)
{
    const qreal ratio = AWidget->devicePixelRatioF();
    const QSize pixels = (QSizeF(AWidget->size()) * ratio).toSize();
    if (ABuffer.size() != pixels || ABuffer.devicePixelRatio() != ratio) {
        ABuffer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        ABuffer.setDevicePixelRatio(ratio);
    }
}

namespace {

// The mean colour APainter's image already holds in ARect; invalid when the painter paints
// on no image or the rectangle lies outside it.
QColor ColourUnder(QPainter &APainter, const QRect &ARect)
{
    QPaintDevice *device = APainter.device();
    if (!device || device->devType() != QInternal::Image || ARect.isEmpty())
        return QColor();
    const auto *image = static_cast<QImage *>(device);
    const QRect logical(QPoint(0, 0), image->deviceIndependentSize().toSize());
    const QRect area = APainter.transform().mapRect(ARect) & logical;
    if (area.isEmpty())
        return QColor();
    const int step = std::max(1, std::min(area.width(), area.height()) / 4);
    return TSkinHelper::ToQColor(TSkinHelper::GetImageAverageColor(
        *image, area.x(), area.y(), area.width(), area.height(), step, step));
}

// The one tone of a glyph's opaque pixels (a grey or a single colour such as the accent);
// invalid when the picture has several colours (or nothing opaque), so that only single-tone
// glyphs are ever recoloured. A glyph of one tone keeps it in every opaque pixel, its edges
// fading only in alpha; a small mark of another colour (a white tick on a green disc, a few
// in a hundred of the pixels) makes a picture, drawn as it is.
QColor GlyphTone(const QImage &AIcon)
{
    const QImage image = AIcon.convertToFormat(QImage::Format_ARGB32);
    const auto opaque = [&](const auto &AEach) {
        for (int y = 0; y < image.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(line[x]) >= 128)
                    AEach(line[x]);
            }
        }
    };
    qint64 red = 0, green = 0, blue = 0, count = 0;
    opaque([&](QRgb APixel) {
        red += qRed(APixel);
        green += qGreen(APixel);
        blue += qBlue(APixel);
        ++count;
    });
    if (count == 0)
        return QColor();
    const QColor tone(int(red / count), int(green / count), int(blue / count));
    qint64 apart = 0;
    opaque([&](QRgb APixel) {
        if (std::max({std::abs(qRed(APixel) - tone.red()), std::abs(qGreen(APixel) - tone.green()),
                      std::abs(qBlue(APixel) - tone.blue())})
            > 48)
            ++apart;
    });
    return apart * 100 > count ? QColor() : tone;
}

// The glyph in another tone, its alpha kept; the last few are kept, as icons are painted over
// and over.
QImage Recoloured(const QImage &AIcon, const QColor &ATone)
{
    struct TEntry {
        qint64 Key;
        QRgb Tone;
        QImage Image;
    };
    static std::vector<TEntry> cache;
    for (const TEntry &entry : cache) {
        if (entry.Key == AIcon.cacheKey() && entry.Tone == ATone.rgb())
            return entry.Image;
    }
    QImage image = AIcon.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgba(ATone.red(), ATone.green(), ATone.blue(), qAlpha(line[x]));
    }
    if (cache.size() >= 64)
        cache.erase(cache.begin());
    cache.push_back({AIcon.cacheKey(), ATone.rgb(), image});
    return image;
}

} // namespace

void DrawReadableIcon(QPainter &APainter, const QRect &ARect, const QImage &AIcon)
{
    if (AIcon.isNull())
        return;
    APainter.save();
    APainter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QColor under = ColourUnder(APainter, ARect);
    const QColor tone = under.isValid() ? GlyphTone(AIcon) : QColor();
    constexpr double IconContrast = 3.0;
    if (tone.isValid() && ContrastRatio(tone, under) < IconContrast) {
        const QColor readable = ReadableOn(under, LightPalette().Icon, LightPalette().IconLight);
        APainter.drawImage(ARect, Recoloured(AIcon, readable));
    } else {
        APainter.drawImage(ARect, AIcon);
    }
    APainter.restore();
}

QRect FitPicture(const QImage &APicture, const QRect &ABox, bool AStretch)
{
    if (APicture.isNull() || ABox.isEmpty())
        return ABox;
    const QSizeF own = APicture.deviceIndependentSize();
    QSizeF size = own;
    if (AStretch || own.width() > ABox.width() || own.height() > ABox.height())
        size = own.scaled(QSizeF(ABox.size()), Qt::KeepAspectRatio);
    const QSize whole(std::max(1, qRound(size.width())), std::max(1, qRound(size.height())));
    return QRect(ABox.x() + (ABox.width() - whole.width()) / 2,
                 ABox.y() + (ABox.height() - whole.height()) / 2, whole.width(), whole.height());
}

TColor BestTextColorUnder(QPainter &APainter, const QRect &ARect)
{
    // The text colour of more contrast, not a cut at a fixed lightness: a mid-tone picture
    // (the light part of a landscape) takes dark text, on which white reads at 2:1.
    return TSkinHelper::FromQColor(
        ReadableUnder(APainter, ARect, LightPalette().Text, LightPalette().TextOnAccent));
}

QColor ReadableUnder(QPainter &APainter, const QRect &ARect, const QColor &ALight,
                     const QColor &ADark)
{
    const QColor under = ColourUnder(APainter, ARect);
    if (!under.isValid())
        return DarkWindowSurface() ? ADark : ALight;
    return ReadableOn(under, ALight, ADark);
}

void DrawTextHalo(QPainter &APainter, const QString &AText, const TUIFont &AFont,
                  const QRect &ARect)
{
    constexpr double TextContrast = 4.5;
    const QColor under = ColourUnder(APainter, ARect);
    const QColor text = TSkinHelper::ToQColor(AFont.Color);
    if (!under.isValid() || AText.isEmpty() || ContrastRatio(text, under) >= TextContrast)
        return;
    // Only a mid-tone surface, on which neither style's text would read, takes an outline: a
    // chosen colour on a plain light or dark surface stays as its owner drew it.
    if (ContrastRatio(LightPalette().Text, under) >= TextContrast
        || ContrastRatio(DarkPalette().Text, under) >= TextContrast)
        return;
    TUIFont halo = AFont;
    const QColor opposite = ReadableOn(text, LightPalette().Paper, DarkPalette().Paper);
    halo.Color = TSkinHelper::FromQColor(opposite);
    APainter.save();
    for (const QPoint step : {QPoint(-1, 0), QPoint(1, 0), QPoint(0, -1), QPoint(0, 1)})
        TSkinHelper::DrawRectText(APainter, AText, halo, ARect.translated(step));
    APainter.restore();
}

QColor SurfaceTextColourUnder(QPainter &APainter, const QRect &ARect)
{
    return ReadableUnder(APainter, ARect, LightPalette().Text, DarkPalette().Text);
}

// ---- TRyCustomControl -------------------------------------------------------------------

TRyCustomControl::TRyCustomControl(QWidget *AParent)
    : QWidget(AParent), FColor(palette().color(QPalette::Window))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

void TRyCustomControl::SetTransparent(bool AValue)
{
    if (FTransparent == AValue)
        return;
    FTransparent = AValue;
    update();
}

void TRyCustomControl::SetOnDrawBackground(TCustomPaintEvent AEvent)
{
    FOnDrawBackground = std::move(AEvent);
    update();
}

void TRyCustomControl::SetColor(const QColor &AValue)
{
    if (FColor == AValue)
        return;
    FColor = AValue;
    update();
}

void TRyCustomControl::DrawBackground(QPainter &APainter, int AX, int AY, int AWidth, int AHeight,
                                      int ASrcX, int ASrcY)
{
    if (FTransparent)
        DrawParentBackground(this, APainter, AX, AY, AWidth, AHeight, ASrcX, ASrcY);
    else
        APainter.fillRect(QRect(AX, AY, AWidth, AHeight), FColor);
}

void TRyCustomControl::DrawNoneBkgClient(QPainter &APainter, int AX, int AY, int AWidth,
                                         int AHeight, int, int)
{
    CustomPaint(APainter, QRect(AX, AY, AWidth, AHeight));
}

void TRyCustomControl::CustomPaint(QPainter &, const QRect &) {}

void TRyCustomControl::RenderClientBuffer()
{
    PrepareBackBuffer(FBufferBitmap, this);
    const QRect drawRect(0, 0, width(), height());
    QPainter painter(&FBufferBitmap);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(drawRect, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (FOnDrawBackground)
        FOnDrawBackground(this, painter, drawRect);
    else
        DrawBackground(painter, 0, 0, width(), height(), x(), y());
    CustomPaint(painter, drawRect);
}

void TRyCustomControl::paintEvent(QPaintEvent *)
{
    RenderClientBuffer();
    QPainter(this).drawImage(0, 0, FBufferBitmap);
}

void TRyCustomControl::enterEvent(QEnterEvent *AEvent)
{
    FIsMouseEnter = true;
    DoMouseEnterEx();
    QWidget::enterEvent(AEvent);
}

void TRyCustomControl::leaveEvent(QEvent *AEvent)
{
    FIsMouseEnter = false;
    DoMouseLeaveEx();
    QWidget::leaveEvent(AEvent);
}

void TRyCustomControl::mousePressEvent(QMouseEvent *AEvent)
{
    QWidget::mousePressEvent(AEvent);
    FIsMouseDown = true;
    update();
}

void TRyCustomControl::mouseReleaseEvent(QMouseEvent *AEvent)
{
    QWidget::mouseReleaseEvent(AEvent);
    FIsMouseDown = false;
    update();
}

void TRyCustomControl::changeEvent(QEvent *AEvent)
{
    QWidget::changeEvent(AEvent);
    switch (AEvent->type()) {
    case QEvent::EnabledChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::FontChange:
        update();
        break;
    default:
        break;
    }
}

void TRyCustomControl::moveEvent(QMoveEvent *AEvent)
{
    QWidget::moveEvent(AEvent);
    // A transparent control shows another part of its parent now.
    update();
}

// ---- TRyShadeCustomControl --------------------------------------------------------------

TRyShadeCustomControl::TRyShadeCustomControl(QWidget *AParent) : TRyCustomControl(AParent) {}

TRyShadeCustomControl::~TRyShadeCustomControl()
{
    StopShadeTimer();
}

bool TRyShadeCustomControl::HasWindow() const
{
    return parentWidget() && testAttribute(Qt::WA_WState_Created);
}

void TRyShadeCustomControl::StartShadeTimer(int AShadeCount)
{
    if (!HasWindow() || FShadeEnable)
        return;
    FShadeEnable = true;
    FShadeCount = AShadeCount;
    FShadeTimer.start(ShadeInterval, this);
}

void TRyShadeCustomControl::StopShadeTimer()
{
    if (!FShadeEnable)
        return;
    FShadeEnable = false;
    FShadeTimer.stop();
}

void TRyShadeCustomControl::OnShadeTimer()
{
    if (!HasWindow() || FShadeCount <= 0) {
        StopShadeTimer();
        return;
    }
    --FShadeCount;
    update();
}

void TRyShadeCustomControl::timerEvent(QTimerEvent *AEvent)
{
    if (AEvent->timerId() == FShadeTimer.timerId())
        OnShadeTimer();
    else
        TRyCustomControl::timerEvent(AEvent);
}

void TRyShadeCustomControl::enterEvent(QEnterEvent *AEvent)
{
    TRyCustomControl::enterEvent(AEvent);
    update();
}

void TRyShadeCustomControl::leaveEvent(QEvent *AEvent)
{
    TRyCustomControl::leaveEvent(AEvent);
    update();
}
