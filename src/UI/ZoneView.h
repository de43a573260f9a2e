// The zone view: the skinned, owner-drawn list every roster, member, transfer and menu list
// is drawn with. It lays out the active page's zones, draws its own scroll bars and the head
// with one tab per page, tracks hover, press, selection and blinking, and leaves the drawing
// and meaning of each zone to the handlers of the view and of the page.
#pragma once

#include "UI/CustomControl.h"
#include "UI/ScrollBarSkin.h"
#include "UI/ZoneModel.h"

#include <QBasicTimer>

#include <algorithm>
#include <mutex>

class TRyZoneView : public TRyCustomControl {
    Q_OBJECT

public:
    explicit TRyZoneView(QWidget *AParent = nullptr);
    ~TRyZoneView() override;

    // Takes the lock over the zone trees and returns APage's top list (the active page's
    // when null); every call is paired with UnLockZoneList.
    TZoneList *LockZoneList(TRyZonePage *APage = nullptr);
    void UnLockZoneList();
    std::recursive_mutex &Lock() { return FLock; }
    // Repaints wait while an update block is open.
    void BeginUpdate();
    void EndUpdate();
    int UpdateLock() const { return FUpdateLock; }
    void RedrawView();
    // Moves the vertical position while the vertical bar shows.
    void ScrollUp(int AStep);
    void ScrollDown(int AStep);
    // The wheel turned by AAngleDelta (120 a notch, up when positive): a row per notch, in
    // every list whatever its rows' heights; smaller deltas (a touchpad's) add up to notches.
    void TurnWheel(int AAngleDelta);

    // With ALock false the caller holds the lock already.
    TZone *GetSelected(bool ALock = true);
    void GetSelectedList(QList<TZone *> &AList, bool ALock = true);
    TZone *GetZoneFromPoint(int AX, int AY, bool ALock = true);
    TZone *GetZoneFromPoint(QPoint APoint, bool ALock = true);
    int GetTotalZoneHeight(bool AOnlyCanSeeZones, bool ALock = true);
    int GetTotalZoneCount(bool AOnlyCanSeeZones, bool ALock = true);
    int GetBlinkingZoneCount(bool ALock = true);

    TRyZonePageList &Pages() { return FPages; }
    TRyZonePage *ActivePage() const { return FActivePage; }
    void SetActivePage(TRyZonePage *AValue);
    int ActivePageIndex() const;
    void SetActivePageIndex(int AValue);
    int ClientHitTestIndex() const { return FActivePage->ClientHitTestIndex(); }
    TZoneEvents &Events() { return FEvents; }

    bool ShowHead() const { return FShowHead; }
    void SetShowHead(bool AValue);
    int HeadHeight() const { return FHeadHeight; }
    void SetHeadHeight(int AValue);
    int PaddingLeft() const { return FPadding.left(); }
    int PaddingTop() const { return FPadding.top(); }
    int PaddingRight() const { return FPadding.right(); }
    int PaddingBottom() const { return FPadding.bottom(); }
    void SetPaddingLeft(int AValue);
    void SetPaddingTop(int AValue);
    void SetPaddingRight(int AValue);
    void SetPaddingBottom(int AValue);
    bool AutoFocus() const { return FAutoFocus; }
    void SetAutoFocus(bool AValue) { FAutoFocus = AValue; }
    bool ShadeTimerEnable() const { return FShadeTimerEnable; }
    void SetShadeTimerEnable(bool AValue);
    bool PaintTimerEnable() const { return FPaintTimer.isActive(); }
    void SetPaintTimerEnable(bool AValue);
    bool BlinkTimerEnable() const { return FBlinkTimer.isActive(); }
    void SetBlinkTimerEnable(bool AValue);
    bool ShadeTimerActive() const { return FShadeTimer.isActive(); }
    bool ScrollTimerActive() const { return FScrollTimer.isActive(); }

    // Head strip and zone area of the last layout.
    const QRect &HeadRect() const { return FHeadRect; }
    const QRect &WorkRect() const { return FWorkRect; }
    const QRect &AddBtnRect() const { return FAddBtnRect; }
    // The work area less the other bar, when it shows.
    int GetActualClientHeight(const TRyZonePage *APage) const;
    int GetActualClientWidth(const TRyZonePage *APage) const;

    // Fires AEvent on the view, then on APage (the active page when null) with the same
    // arguments, so a value the first sets through a reference is seen by the second.
    template <typename Handler, typename... Args>
    void Fire(TRyZonePage *APage, Handler TZoneEvents::*AEvent, QObject *ASender, Args &&...AArgs)
    {
        if (const Handler &own = FEvents.*AEvent)
            own(ASender, AArgs...);
        TRyZonePage *page = APage ? APage : FActivePage;
        if (const Handler &paged = page->Events().*AEvent)
            paged(ASender, AArgs...);
    }

    // Redraws one zone at once, without repainting the rest (the animation path).
    void RedrawZone(TRyZonePage *APage, TZone *AZone);
    // Moves the keyboard's selection ADelta laid-out zones on and scrolls it into view.
    void MoveSelection(int ADelta);
    void ScrollIntoView(TZone *AZone);

    void DrawNoneBkgClient(QPainter &APainter, int AX, int AY, int AWidth, int AHeight, int ASrcX,
                           int ASrcY) override;

    // For the page: timers that follow the zones' state.
    void OpenBlinkTimer();
    void CloseBlinkTimer();
    void StartShadeTimer();
    // Tells assistive technology which row is current.
    void NotifyCurrentZone(TZone *AZone);

protected:
    void CustomPaint(QPainter &APainter, const QRect &ADrawRect) override;
    void DoMouseLeaveEx() override;
    virtual void DrawAddBtnSign(QPainter &APainter, const QRect &ARect);
    virtual void DrawHead(QPainter &APainter, int AX, int AY);
    virtual bool PtInHeadRect(QPoint APoint);
    virtual void MouseDown_HeadRect(QPoint APoint);
    virtual void MouseMove_HeadRect(QPoint APoint);
    virtual void MouseUp_HeadRect(QPoint APoint);
    virtual void LoadResources();

    void paintEvent(QPaintEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseMoveEvent(QMouseEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent *AEvent) override;
    void wheelEvent(QWheelEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;
    void focusOutEvent(QFocusEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    void timerEvent(QTimerEvent *AEvent) override;
    void showEvent(QShowEvent *AEvent) override;
    bool event(QEvent *AEvent) override;

private:
    void CalcLayoutRects(const QRect &ADrawRect);
    void EnsureLaidOut(TRyZonePage *APage);
    void DrawDisplayZones(TRyZonePage *APage, QPainter &APainter, QPoint AOrigin);
    void DrawScrollBars(TRyZonePage *APage, QPainter &APainter);
    bool HitScrollBar(TZoneScrollBar &ABar, QPoint APoint);
    void PressScrollBar(TZoneScrollBar &ABar, bool AVertical, QPoint APoint);
    void SetPosition(TZoneScrollBar &ABar, int APosition);
    // Where a notch of the wheel takes the vertical position: the top of the next row down
    // (ADown) or of the row above, never more than a page away.
    int WheelPosition(bool ADown);
    // The zone at APoint gets its hit test, then AEvent; false while a thumb is held.
    bool ClickZoneAt(QPoint APoint, TClickZoneEvent TZoneEvents::*AEvent);
    void Click(QPoint APoint);
    void DblClick(QPoint APoint);
    void OnScrollTimerEvent();
    void OnShadeTimerEvent();
    void OnBlinkTimerEvent();
    void OnPaintTimerEvent();
    void ClearScrollBarStates(TRyZonePage *APage);
    void SetPaddingSide(int (QMargins::*AGet)() const, void (QMargins::*ASet)(int), int AValue);

    std::recursive_mutex FLock;
    TRyZonePageList FPages;
    TRyZonePage *FActivePage;
    bool FShowHead = false;
    int FHeadHeight = 28;
    QRect FHeadRect, FWorkRect, FAddBtnRect;
    bool FMouseInAddBtnRect = false;
    QImage FNormalBtnBitmap, FHoverBtnBitmap, FDownBtnBitmap;
    QMargins FPadding;
    int FUpdateLock = 0;
    bool FAutoFocus = true;
    QBasicTimer FShadeTimer;
    bool FShadeTimerEnable = true;
    QBasicTimer FPaintTimer;
    QBasicTimer FBlinkTimer;
    QBasicTimer FScrollTimer;
    TScrollBarSkin FHorzSkin, FVertSkin;
    TZoneEvents FEvents;
    // Where the mouse last was, for the thumb drag's ticks.
    QPoint FMousePos;
    QPoint FDragMousePos;
    // Wheel angle not yet worth a whole step (touchpads send eighths of a notch).
    int FWheelRest = 0;
    // A double click's release is not also a click.
    bool FSkipClick = false;
    bool FPressInside = false;
    // Zones the animation redrew since the last full paint: only they are copied.
    QList<QPair<QRect, QImage>> FZoneRedraws;
};
