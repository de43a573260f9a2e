#include "UI/CustomControl.h"

#include "UI/SkinHelper.h"

#include <QEvent>
#include <QPainter>
#include <QTimerEvent>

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

TColor BestTextColorUnder(QPainter &APainter, const QRect &ARect)
{
    QPaintDevice *device = APainter.device();
    if (!device || device->devType() != QInternal::Image || ARect.isEmpty())
        return 0;
    const auto *image = static_cast<QImage *>(device);
    const QRect logical(QPoint(0, 0), image->deviceIndependentSize().toSize());
    const QRect area = APainter.transform().mapRect(ARect) & logical;
    if (area.isEmpty())
        return 0;
    const int step = std::max(1, std::min(area.width(), area.height()) / 4);
    return TSkinHelper::GetBestTextColor(*image, area.x(), area.y(), area.width(), area.height(),
                                         step, step);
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
