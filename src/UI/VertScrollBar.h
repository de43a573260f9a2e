// A stand-alone skinned vertical scroll bar with the zone view's look: two arrow buttons, a
// thumb sized by the page and a track in the theme's colour.
#pragma once

#include "UI/CustomControl.h"
#include "UI/ScrollBarSkin.h"
#include "UI/ZoneModel.h"

#include <QBasicTimer>

class TRyVertScrollBar : public TRyCustomControl {
    Q_OBJECT

public:
    explicit TRyVertScrollBar(QWidget *AParent = nullptr);

    // The writers store and repaint; they neither clamp nor report a change.
    int Max() const { return FMax; }
    void SetMax(int AValue);
    int Min() const { return FMin; }
    void SetMin(int AValue);
    int Position() const { return FPosition; }
    void SetPosition(int AValue);
    int PageSize() const { return FPageSize; }
    void SetPageSize(int AValue);
    int SmallChange() const { return FSmallChange; }
    void SetSmallChange(int AValue);
    int LargeChange() const { return FLargeChange; }
    void SetLargeChange(int AValue);
    // The position changed through the user.
    TNotifyEvent OnScrollChange;

    // Buttons and thumb for the current values and size.
    TScrollBarGeometry Geometry() const;
    const TScrollBarParts &Parts() const { return FParts; }
    bool ScrollTimerActive() const { return FScrollTimer.isActive(); }

protected:
    virtual void LoadResources();
    void CustomPaint(QPainter &APainter, const QRect &ADrawRect) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseMoveEvent(QMouseEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;
    void wheelEvent(QWheelEvent *AEvent) override;
    void timerEvent(QTimerEvent *AEvent) override;

private:
    bool HitTest(QPoint APoint);
    void SetInt(int &AField, int AValue);
    // Moves to APosition (clamped to the range), repaints and reports the change.
    void UserScroll(int APosition);
    void OnScrollTimerEvent();

    int FMax = 100;
    int FMin = 0;
    int FPosition = 0;
    int FPageSize = 0;
    int FSmallChange = 1;
    int FLargeChange = 1;
    TScrollBarParts FParts;
    int FDownY = 0;
    int FDownOffset = 0;
    int FMouseY = 0;
    int FWheelRest = 0;
    QBasicTimer FScrollTimer;
    TScrollBarSkin FSkin;
};
