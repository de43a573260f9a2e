#include "UI/CustomControl.h"

#include "UI/GlyphInk.h"
#include "UI/Palette.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"

#include <QEvent>
#include <QPainter>
#include <QTimerEvent>
#include <QtMath>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// The look a control's back buffer was drawn in, kept on the control.
const char *const BufferLookProperty = "tolvaBufferLook";

// The current look: theme, style, colour and background picture.
QString CurrentLook()
{
    const TThemeItem *theme = SkinManager ? SkinManager->CurrentTheme() : nullptr;
    if (!theme)
        return QString();
    QString look;
    for (int field = 0; field < 6; ++field)
        look += theme->FieldText(field) + u'\n';
    return look;
}

} // namespace

void DrawParentBackground(QWidget *AControl, QPainter &APainter, int AX, int AY, int AWidth,
                          int AHeight, int ASrcX, int ASrcY)
{
    QWidget *parent = AControl ? AControl->parentWidget() : nullptr;
    if (!parent)
        return;
    // A parent wholly covered by its children is not painted again when the look changes
    // (they paint opaquely), so its back buffer may still hold the former look: it is then
    // drawn afresh below, which renews the buffer for the children that follow.
    const QVariant drawnIn = parent->property(BufferLookProperty);
    const bool stale = drawnIn.isValid() && drawnIn.toString() != CurrentLook();
    if (auto *skinned = dynamic_cast<IRyTransparentControl *>(parent);
        skinned && !stale && !skinned->GetClientBuffer().isNull()) {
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

void DrawReadableIcon(QPainter &APainter, const QRect &ARect, const QImage &AIcon)
{
    if (AIcon.isNull())
        return;
    APainter.save();
    APainter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QColor under = ColourUnder(APainter, ARect);
    const TGlyphInk ink = under.isValid() ? GlyphInk(AIcon) : TGlyphInk();
    constexpr double IconContrast = 3.0;
    const bool bodySinks = ink.Tone.isValid() && ContrastRatio(ink.Tone, under) < IconContrast;
    // A mark of colour that sinks into its surface (the red "!" on a pressed button's plate)
    // is lifted off it in its own hue.
    const QColor mark = ink.Marked && ContrastRatio(ink.Mark, under) < IconContrast
                            ? PlateFor(under, ink.Mark, IconContrast)
                            : QColor();
    if (bodySinks || mark.isValid()) {
        // The look's icon tone that reads best; on a mid-tone (a background picture, an accent
        // plate) where neither reaches the contrast, that tone lifted off the surface in its
        // own hue. It lifts to a margin above the contrast, for the mean under a glyph on a
        // picture is not quite the colour right round its strokes.
        constexpr double LiftedContrast = IconContrast + 0.5;
        QColor body = ink.Tone;
        if (bodySinks) {
            body = ReadableOn(under, LightPalette().Icon, LightPalette().IconLight);
            if (ContrastRatio(body, under) < IconContrast)
                body = PlateFor(under, body, LiftedContrast);
        }
        APainter.drawImage(ARect, Recoloured(AIcon, ink, body, mark));
    } else {
        APainter.drawImage(ARect, AIcon);
    }
    APainter.restore();
}

void DrawListFrame(QPainter &APainter, const QRect &ARect)
{
    APainter.save();
    APainter.setPen(PaletteFor(DarkWindowSurface()).EditBorder);
    APainter.setBrush(Qt::NoBrush);
    APainter.drawRect(ARect.adjusted(0, 0, -1, -1));
    APainter.restore();
}

void DrawListNote(QPainter &APainter, const QRect &ARect, const QString &ANote)
{
    APainter.save();
    APainter.setFont(TSkinHelper::MakeFont(UIFontName, 12, 0));
    APainter.setPen(CurrentPalette().TextSecondary);
    APainter.drawText(ARect, Qt::AlignCenter | Qt::TextWordWrap, ANote);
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

namespace {

// Of what APainter's image already holds in ARect, the colour the letters of AText would read
// worst on: a tenth of the samples read worse, so that one bright speck does not decide, but
// the light part of a picture under part of a caption does. Invalid off an image.
QColor WorstColourUnder(QPainter &APainter, const QRect &ARect, const QColor &AText)
{
    QPaintDevice *device = APainter.device();
    if (!device || device->devType() != QInternal::Image || ARect.isEmpty())
        return QColor();
    const auto *image = static_cast<QImage *>(device);
    const qreal ratio = image->devicePixelRatio();
    const QRect logical = APainter.transform().mapRect(ARect);
    const QRect area = QRect(qFloor(logical.x() * ratio), qFloor(logical.y() * ratio),
                             qCeil(logical.width() * ratio), qCeil(logical.height() * ratio))
                       & image->rect();
    if (area.isEmpty())
        return QColor();
    // Every device pixel of a window pixel's square alike; a large area on a coarser grid,
    // which keeps a caption's measure to about a thousand samples.
    const int grid = qCeil(std::sqrt(double(area.width()) * area.height() / 1024.0));
    const int step = std::max({1, qRound(ratio), grid});
    std::vector<std::pair<double, QRgb>> samples;
    for (int y = area.top(); y <= area.bottom(); y += step) {
        const auto *line = reinterpret_cast<const QRgb *>(image->constScanLine(y));
        for (int x = area.left(); x <= area.right(); x += step)
            samples.emplace_back(ContrastRatio(AText, QColor(line[x])), line[x]);
    }
    const auto tenth = samples.begin() + qsizetype(samples.size() / 10);
    std::nth_element(samples.begin(), tenth, samples.end(),
                     [](const auto &A, const auto &B) { return A.first < B.first; });
    return QColor(tenth->second);
}

QColor Mixed(const QColor &AFrom, const QColor &ATo, int AAlpha)
{
    const auto mix = [AAlpha](int A, int B) { return A + (B - A) * AAlpha / 255; };
    return QColor(mix(AFrom.red(), ATo.red()), mix(AFrom.green(), ATo.green()),
                  mix(AFrom.blue(), ATo.blue()));
}

// Turns the letters drawn in AImage into their glow in AColour: two passes of a box blur each
// way (nearly a Gaussian), then every pixel's cover raised three times over up to AAlpha, so
// that it is dense beside the strokes and fades a few pixels out.
void SoftenIntoGlow(QImage &AImage, const QColor &AColour, int AAlpha)
{
    const int radius = std::max(1, qRound(1.5 * AImage.devicePixelRatio()));
    const int w = AImage.width(), h = AImage.height();
    std::vector<int> cover(size_t(w) * h), next(cover.size());
    for (int y = 0; y < h; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(AImage.constScanLine(y));
        for (int x = 0; x < w; ++x)
            cover[size_t(y) * w + x] = qAlpha(line[x]);
    }
    const auto blur = [&](bool AAcross) {
        const int length = AAcross ? w : h, lines = AAcross ? h : w;
        for (int l = 0; l < lines; ++l) {
            const auto at = [&](int i) { return AAcross ? size_t(l) * w + i : size_t(i) * w + l; };
            for (int i = 0; i < length; ++i) {
                const int first = std::max(0, i - radius), last = std::min(length - 1, i + radius);
                int sum = 0;
                for (int j = first; j <= last; ++j)
                    sum += cover[at(j)];
                next[at(i)] = sum / (last - first + 1);
            }
        }
        cover.swap(next);
    };
    for (int pass = 0; pass < 2; ++pass) {
        blur(true);
        blur(false);
    }
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(AImage.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int alpha = std::min(AAlpha, cover[size_t(y) * w + x] * 3);
            line[x] = qPremultiply(qRgba(AColour.red(), AColour.green(), AColour.blue(), alpha));
        }
    }
}

} // namespace

void DrawTextHalo(QPainter &APainter, const QString &AText, const TUIFont &AFont,
                  const QRect &ARect)
{
    constexpr double TextContrast = 4.5;
    if (AText.isEmpty())
        return;
    const QColor text = TSkinHelper::ToQColor(AFont.Color);
    const QRect letters = LettersRect(AText, AFont, ARect);
    const QColor under = WorstColourUnder(APainter, letters.adjusted(-2, -2, 2, 2), text);
    if (!under.isValid() || ContrastRatio(text, under) >= TextContrast)
        return;
    // The glow takes the tone opposite the letters, and only where the surface already leans
    // that way: light letters over a picture darker than they are (a title over the light
    // part of a landscape), dark ones over a lighter one. A chosen colour on the far side of
    // its surface (a blue link on a dark field) stays as its owner drew it.
    const QColor opposite = ReadableOn(text, LightPalette().Paper, DarkPalette().Paper);
    const double letter = RelativeLuminance(text);
    if ((RelativeLuminance(under) < letter) != (RelativeLuminance(opposite) < letter))
        return;
    // The lightest glow on which the letters read, with a little to spare for the parts of
    // the picture that read worse still.
    constexpr double Spare = 1.0;
    int alpha = 0;
    while (alpha < 255 && ContrastRatio(text, Mixed(under, opposite, alpha)) < TextContrast + Spare)
        alpha = std::min(255, alpha + 8);

    // The letters drawn in the opposite tone, softened over a few pixels and thickened, so
    // that a shadow hugs every stroke however close the caption's box lies to its letters
    // (a rectangle under them would be cut off by the box's edge).
    const qreal ratio = APainter.device() ? APainter.device()->devicePixelRatioF() : 1.0;
    constexpr int Margin = 3;
    const QRect area = letters.adjusted(-Margin, -Margin, Margin, Margin);
    QImage glow(area.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    glow.setDevicePixelRatio(ratio);
    glow.fill(Qt::transparent);
    {
        // Only the letters' cover counts: the glow takes its colour afterwards.
        QPainter painter(&glow);
        TSkinHelper::DrawRectText(painter, AText, AFont,
                                  ARect.translated(-area.topLeft()) & QRect(QPoint(), area.size()));
    }
    SoftenIntoGlow(glow, opposite, alpha);
    APainter.drawImage(area.topLeft(), glow);
}

QColor SurfaceTextColourUnder(QPainter &APainter, const QRect &ARect)
{
    return ReadableUnder(APainter, ARect, LightPalette().Text, DarkPalette().Text);
}

QColor InkReadableUnder(QPainter &APainter, const QRect &ALetters, const QColor &AFirst,
                        const QColor &ASecond)
{
    const QColor first = WorstColourUnder(APainter, ALetters, AFirst);
    if (!first.isValid())
        return DarkWindowSurface() ? ASecond : AFirst;
    const QColor second = WorstColourUnder(APainter, ALetters, ASecond);
    // The lighter ink, the heads' own, stays wherever it reads; else the better of the two
    // (the dark one on cyan or amber), a glow carrying it where neither reads.
    const double firstRatio = ContrastRatio(AFirst, first);
    const double secondRatio = ContrastRatio(ASecond, second);
    const bool firstLighter = RelativeLuminance(AFirst) > RelativeLuminance(ASecond);
    const bool lighterReads = firstLighter ? LighterInkReads(firstRatio, secondRatio)
                                           : LighterInkReads(secondRatio, firstRatio);
    return lighterReads == firstLighter ? AFirst : ASecond;
}

QRect LettersRect(const QString &AText, const TUIFont &AFont, const QRect &ARect)
{
    return QRect(ARect.topLeft(), QSize(TSkinHelper::GetTextWidth(AText, AFont),
                                        TSkinHelper::GetTextHeight(AText, AFont)))
           & ARect;
}

void DrawReadableText(QPainter &APainter, const QString &AText, TUIFont AFont, const QRect &ARect)
{
    if (AText.isEmpty())
        return;
    AFont.Color = TSkinHelper::FromQColor(
        InkReadableUnder(APainter, LettersRect(AText, AFont, ARect), LightPalette().Text,
                         LightPalette().TextOnAccent));
    DrawTextHalo(APainter, AText, AFont, ARect);
    TSkinHelper::DrawRectText(APainter, AText, AFont, ARect);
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
    setProperty(BufferLookProperty, CurrentLook());
    const QRect drawRect(0, 0, width(), height());
    QPainter painter(&FBufferBitmap);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(drawRect, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    DrawClientBackground(painter, drawRect);
    CustomPaint(painter, drawRect);
}

void TRyCustomControl::DrawClientBackground(QPainter &APainter, const QRect &ARect)
{
    if (FOnDrawBackground)
        FOnDrawBackground(this, APainter, ARect);
    else
        DrawBackground(APainter, ARect.x(), ARect.y(), ARect.width(), ARect.height(),
                       x() + ARect.x(), y() + ARect.y());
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
    AEvent->setAccepted(OwnsClicks());
    FIsMouseDown = true;
    update();
}

void TRyCustomControl::mouseMoveEvent(QMouseEvent *AEvent)
{
    QWidget::mouseMoveEvent(AEvent);
    // A drag that began on the control stays the control's.
    if (AEvent->buttons() != Qt::NoButton)
        AEvent->setAccepted(OwnsClicks());
}

void TRyCustomControl::mouseReleaseEvent(QMouseEvent *AEvent)
{
    QWidget::mouseReleaseEvent(AEvent);
    AEvent->setAccepted(OwnsClicks());
    FIsMouseDown = false;
    update();
}

void TRyCustomControl::mouseDoubleClickEvent(QMouseEvent *AEvent)
{
    // The platform's handling takes a double click as a second press.
    QWidget::mouseDoubleClickEvent(AEvent);
    AEvent->setAccepted(OwnsClicks());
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
