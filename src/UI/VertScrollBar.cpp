#include "UI/VertScrollBar.h"

#include "UI/Resource.h"
#include "core/ExceptionLogger.h"

#include <QMouseEvent>
#include <QTimerEvent>
#include <QWheelEvent>

#include <algorithm>
#include <exception>

namespace {

constexpr int ScrollInterval = 10;

const TLogScope VertScrollBarLog{LogUIException, "UI.bpl", "RyUI_Lists", ""};

} // namespace

TRyVertScrollBar::TRyVertScrollBar(QWidget *AParent) : TRyCustomControl(AParent)
{
    resize(ScrollBarSize, 200);
    setMaximumWidth(ScrollBarSize);
    LoadResources();
}

void TRyVertScrollBar::LoadResources()
{
    FSkin.Load(true);
}

void TRyVertScrollBar::SetInt(int &AField, int AValue)
{
    if (AField == AValue)
        return;
    AField = AValue;
    update();
}

void TRyVertScrollBar::SetMax(int AValue)
{
    SetInt(FMax, AValue);
}

void TRyVertScrollBar::SetMin(int AValue)
{
    SetInt(FMin, AValue);
}

void TRyVertScrollBar::SetPosition(int AValue)
{
    SetInt(FPosition, AValue);
}

void TRyVertScrollBar::SetPageSize(int AValue)
{
    SetInt(FPageSize, AValue);
}

void TRyVertScrollBar::SetSmallChange(int AValue)
{
    SetInt(FSmallChange, AValue);
}

void TRyVertScrollBar::SetLargeChange(int AValue)
{
    SetInt(FLargeChange, AValue);
}

TScrollBarGeometry TRyVertScrollBar::Geometry() const
{
    const QRect bar(0, 0, ScrollBarSize, height());
    const int thumb = FMax < 1 ? MinScrollThumbSize : ScrollThumbSize(height(), FPageSize, FMax);
    return LayoutScrollBar(bar, true, thumb, FPosition, FMax);
}

void TRyVertScrollBar::CustomPaint(QPainter &APainter, const QRect &)
{
    VertScrollBarLog.Guard("TRyVertScrollBar.CustomPaint", [&] {
        DrawScrollBar(APainter, Geometry(), true, FParts, FSkin, ThemeColor(), isEnabled());
    });
}

bool TRyVertScrollBar::HitTest(QPoint APoint)
{
    return HitScrollBar(Geometry(), APoint, IsMouseDown(), IsMouseEnter(), FParts);
}

void TRyVertScrollBar::UserScroll(int APosition)
{
    FPosition = std::clamp(APosition, FMin, std::max(FMin, FMax));
    update();
    if (OnScrollChange)
        OnScrollChange(this);
}

void TRyVertScrollBar::mousePressEvent(QMouseEvent *AEvent)
{
    TRyCustomControl::mousePressEvent(AEvent);
    const QPoint pos = AEvent->position().toPoint();
    FMouseY = pos.y();
    if (!HitTest(pos))
        return;
    if (FParts.UpDown) {
        if (FPosition > FMin)
            UserScroll(FPosition - FSmallChange);
    } else if (FParts.DownDown) {
        if (FPosition < FMax)
            UserScroll(FPosition + FSmallChange);
    } else if (FParts.ThumbDown) {
        FDownY = pos.y();
        FDownOffset = pos.y() - Geometry().ThumbOffset - ScrollBarSize;
        FScrollTimer.start(ScrollInterval, this);
        update();
    }
}

void TRyVertScrollBar::mouseMoveEvent(QMouseEvent *AEvent)
{
    TRyCustomControl::mouseMoveEvent(AEvent);
    FMouseY = AEvent->position().toPoint().y();
    if (FScrollTimer.isActive())
        return;
    const TScrollBarParts before = FParts;
    HitTest(AEvent->position().toPoint());
    if (!(before == FParts))
        update();
}

void TRyVertScrollBar::mouseReleaseEvent(QMouseEvent *AEvent)
{
    TRyCustomControl::mouseReleaseEvent(AEvent);
    FScrollTimer.stop();
    FParts = TScrollBarParts();
    HitTest(AEvent->position().toPoint());
    update();
}

void TRyVertScrollBar::wheelEvent(QWheelEvent *AEvent)
{
    FWheelRest += AEvent->angleDelta().y();
    VertScrollBarLog.Guard("TRyVertScrollBar.DoMouseWheel", [&] {
        while (FWheelRest <= -QWheelEvent::DefaultDeltasPerStep) {
            FWheelRest += QWheelEvent::DefaultDeltasPerStep;
            if (FPosition < FMax)
                UserScroll(FPosition + FLargeChange);
        }
        while (FWheelRest >= QWheelEvent::DefaultDeltasPerStep) {
            FWheelRest -= QWheelEvent::DefaultDeltasPerStep;
            if (FPosition > FMin)
                UserScroll(FPosition - FLargeChange);
        }
    });
    AEvent->accept();
}

void TRyVertScrollBar::timerEvent(QTimerEvent *AEvent)
{
    if (AEvent->timerId() != FScrollTimer.timerId()) {
        TRyCustomControl::timerEvent(AEvent);
        return;
    }
    VertScrollBarLog.Guard("TRyVertScrollBar.OnScrollTimerEvent", [&] { OnScrollTimerEvent(); });
}

void TRyVertScrollBar::OnScrollTimerEvent()
{
    if (!FParts.ThumbDown || FMouseY == FDownY)
        return;
    FDownY = FMouseY;
    const TScrollBarGeometry geometry = Geometry();
    const int offset = ClampThumbOffset(geometry, FMouseY - FDownOffset - ScrollBarSize);
    if (geometry.FreeTrack <= 0)
        return;
    UserScroll(int(qint64(offset) * FMax / geometry.FreeTrack));
}
