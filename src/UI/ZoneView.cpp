#include "UI/ZoneView.h"

#include "UI/Palette.h"
#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "UI/ZoneViewAccessible.h"
#include "core/ExceptionLogger.h"

#include <QAccessible>
#include <QCursor>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>
#include <QWheelEvent>

#include <algorithm>
#include <exception>
#include <limits>

namespace {

// A handler's exception ends the operation it broke, is logged, and the control stays usable.
const TLogScope ZoneViewLog{LogUIException, "UI.bpl", "RyUI_Lists", ""};

constexpr int ShadeInterval = 20;
constexpr int PaintInterval = 10;
constexpr int BlinkInterval = 350;
constexpr int ScrollInterval = 10;
constexpr int ShadeSteps = 10;
// Steps of the keyboard, in pixels.
constexpr int ArrowStep = 10;
constexpr int PageStep = 100;

using TGuard = std::lock_guard<std::recursive_mutex>;

// Every zone of AList and below, a parent before its children; only into expanded zones
// when AOnlyExpanded. AVisit returns false to stop.
template <typename F> bool WalkZones(TZoneList &AList, bool AOnlyExpanded, F &&AVisit)
{
    for (int i = 0; i < AList.Count(); ++i) {
        TZone *zone = AList.Items(i);
        if (!AVisit(zone))
            return false;
        if ((!AOnlyExpanded || zone->Expanded())
            && !WalkZones(zone->ChildZones(), AOnlyExpanded, AVisit))
            return false;
    }
    return true;
}

int Bottom(const QRect &ARect)
{
    return ARect.y() + ARect.height();
}

} // namespace

// ---- TRyZoneView ---------------------------------------------------------------------------

TRyZoneView::TRyZoneView(QWidget *AParent) : TRyCustomControl(AParent), FPages(this)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(ZoneViewAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    FActivePage = FPages.Add();
    setFont(TSkinHelper::MakeFont(UIFontName, UIFontSize, {}));
    setFocusPolicy(Qt::StrongFocus);
    resize(180, 200);
    FShadeTimer.start(ShadeInterval, this);
    LoadResources();
}

TRyZoneView::~TRyZoneView()
{
    FScrollTimer.stop();
    FShadeTimer.stop();
    FPaintTimer.stop();
    FBlinkTimer.stop();
    TGuard lock(FLock);
    FPages.Clear();
    FActivePage = nullptr;
}

void TRyZoneView::LoadResources()
{
    FHorzSkin.Load(false);
    FVertSkin.Load(true);
    FNormalBtnBitmap = SkinManager->GetStyleImageByName(
        QStringLiteral("ControlStyle\\SpeedButton\\0\\Normal.png"));
    FHoverBtnBitmap = SkinManager->GetStyleImageByName(
        QStringLiteral("ControlStyle\\SpeedButton\\0\\Hover.png"));
    FDownBtnBitmap =
        SkinManager->GetStyleImageByName(QStringLiteral("ControlStyle\\SpeedButton\\0\\Down.png"));
}

bool TRyZoneView::event(QEvent *AEvent)
{
    // A new theme brings a new style: its bar images and its colour.
    if (AEvent->type() == SkinChangeEventType(WM_CHANGESKINTHEME)) {
        LoadResources();
        RedrawView();
    } else if (AEvent->type() == SkinChangeEventType(WM_CHANGESKINCOLOR)
               || AEvent->type() == SkinChangeEventType(WM_CHANGESKINBACKGROUND)) {
        RedrawView();
    }
    return TRyCustomControl::event(AEvent);
}

TZoneList *TRyZoneView::LockZoneList(TRyZonePage *APage)
{
    FLock.lock();
    return &(APage ? APage : FActivePage)->Zones();
}

void TRyZoneView::UnLockZoneList()
{
    FLock.unlock();
}

void TRyZoneView::BeginUpdate()
{
    ++FUpdateLock;
}

void TRyZoneView::EndUpdate()
{
    if (--FUpdateLock <= 0) {
        FUpdateLock = 0;
        RedrawView();
    }
}

void TRyZoneView::RedrawView()
{
    if (FUpdateLock > 0)
        return;
    update();
}

void TRyZoneView::SetPosition(TZoneScrollBar &ABar, int APosition)
{
    ABar.Position = std::clamp(APosition, 0, std::max(ABar.Max, 0));
    FActivePage->SetNeedRebuild();
    RedrawView();
}

void TRyZoneView::ScrollUp(int AStep)
{
    TGuard lock(FLock);
    // The range is that of the rows as they are now, not as the last paint found them.
    EnsureLaidOut(FActivePage);
    if (FActivePage->FVert.Visible)
        SetPosition(FActivePage->FVert, FActivePage->FVert.Position - AStep);
}

void TRyZoneView::ScrollDown(int AStep)
{
    TGuard lock(FLock);
    EnsureLaidOut(FActivePage);
    if (FActivePage->FVert.Visible)
        SetPosition(FActivePage->FVert, FActivePage->FVert.Position + AStep);
}

// ---- Queries -------------------------------------------------------------------------------

TZone *TRyZoneView::GetSelected(bool ALock)
{
    std::unique_lock lock(FLock, std::defer_lock);
    if (ALock)
        lock.lock();
    TZone *found = nullptr;
    WalkZones(FActivePage->Zones(), false, [&found](TZone *AZone) {
        if (AZone->Selected())
            found = AZone;
        return !found;
    });
    return found;
}

void TRyZoneView::GetSelectedList(QList<TZone *> &AList, bool ALock)
{
    std::unique_lock lock(FLock, std::defer_lock);
    if (ALock)
        lock.lock();
    WalkZones(FActivePage->Zones(), false, [&AList](TZone *AZone) {
        if (AZone->Selected())
            AList.append(AZone);
        return true;
    });
}

void TRyZoneView::EnsureLaidOut(TRyZonePage *APage)
{
    // Rows added, hidden or resized since the last layout (and a new size) count at once:
    // a range or rectangle of the old rows would stop a scroll short of the new last row.
    if (APage->Rebuilt() && !APage->NeedRebuild())
        return;
    CalcLayoutRects(rect());
    APage->RebuildDisplay();
}

TZone *TRyZoneView::GetZoneFromPoint(int AX, int AY, bool ALock)
{
    return GetZoneFromPoint(QPoint(AX, AY), ALock);
}

TZone *TRyZoneView::GetZoneFromPoint(QPoint APoint, bool ALock)
{
    TZone *found = nullptr;
    ZoneViewLog.Guard("TRyZoneView.GetZoneFromPoint", [&] {
        std::unique_lock lock(FLock, std::defer_lock);
        if (ALock)
            lock.lock();
        EnsureLaidOut(FActivePage);
        // Zones scrolled half out of the work area are not under the head or the padding.
        if (!FWorkRect.contains(APoint))
            return;
        // A copy: a handler may lay the page out again while the walk goes on.
        const QList<TZone *> displayed = FActivePage->DisplayZoneList();
        for (TZone *zone : displayed) {
            QRect rect = FActivePage->ClientRect(zone);
            FActivePage->AdjustZoneRect(zone, rect);
            if (rect.contains(APoint)) {
                found = zone;
                return;
            }
        }
    });
    return found;
}

int TRyZoneView::GetTotalZoneHeight(bool AOnlyCanSeeZones, bool ALock)
{
    std::unique_lock lock(FLock, std::defer_lock);
    if (ALock)
        lock.lock();
    EnsureLaidOut(FActivePage);
    if (!AOnlyCanSeeZones)
        return FActivePage->TotalHeight();
    int height = 0;
    for (TZone *zone : FActivePage->DisplayZoneList())
        height += zone->Height();
    return height;
}

int TRyZoneView::GetTotalZoneCount(bool AOnlyCanSeeZones, bool ALock)
{
    std::unique_lock lock(FLock, std::defer_lock);
    if (ALock)
        lock.lock();
    int count = 0;
    WalkZones(FActivePage->Zones(), AOnlyCanSeeZones, [&count](TZone *) {
        ++count;
        return true;
    });
    return count;
}

int TRyZoneView::GetBlinkingZoneCount(bool ALock)
{
    std::unique_lock lock(FLock, std::defer_lock);
    if (ALock)
        lock.lock();
    int count = 0;
    WalkZones(FActivePage->Zones(), false, [&count](TZone *AZone) {
        count += AZone->Blinking() ? 1 : 0;
        return true;
    });
    return count;
}

// ---- Properties ----------------------------------------------------------------------------

void TRyZoneView::SetActivePage(TRyZonePage *AValue)
{
    TGuard lock(FLock);
    if (FPages.IndexOf(AValue) < 0 || AValue == FActivePage)
        return;
    FActivePage = AValue;
    // Its zones may have started blinking while another page was shown.
    if (GetBlinkingZoneCount(false) > 0)
        OpenBlinkTimer();
    RedrawView();
}

int TRyZoneView::ActivePageIndex() const
{
    return FPages.IndexOf(FActivePage);
}

void TRyZoneView::SetActivePageIndex(int AValue)
{
    SetActivePage(FPages.Items(AValue));
}

void TRyZoneView::SetShowHead(bool AValue)
{
    if (FShowHead == AValue)
        return;
    FShowHead = AValue;
    FActivePage->SetNeedRebuild();
    RedrawView();
}

void TRyZoneView::SetHeadHeight(int AValue)
{
    if (FHeadHeight == AValue)
        return;
    FHeadHeight = AValue;
    FActivePage->SetNeedRebuild();
    RedrawView();
}

void TRyZoneView::SetPaddingSide(int (QMargins::*AGet)() const, void (QMargins::*ASet)(int),
                                 int AValue)
{
    if ((FPadding.*AGet)() == AValue)
        return;
    (FPadding.*ASet)(AValue);
    FActivePage->SetNeedRebuild();
    RedrawView();
}

void TRyZoneView::SetPaddingLeft(int AValue)
{
    SetPaddingSide(&QMargins::left, &QMargins::setLeft, AValue);
}

void TRyZoneView::SetPaddingTop(int AValue)
{
    SetPaddingSide(&QMargins::top, &QMargins::setTop, AValue);
}

void TRyZoneView::SetPaddingRight(int AValue)
{
    SetPaddingSide(&QMargins::right, &QMargins::setRight, AValue);
}

void TRyZoneView::SetPaddingBottom(int AValue)
{
    SetPaddingSide(&QMargins::bottom, &QMargins::setBottom, AValue);
}

void TRyZoneView::SetShadeTimerEnable(bool AValue)
{
    if (FShadeTimerEnable == AValue)
        return;
    FShadeTimerEnable = AValue;
    RedrawView();
}

void TRyZoneView::SetPaintTimerEnable(bool AValue)
{
    if (AValue == FPaintTimer.isActive())
        return;
    if (AValue)
        FPaintTimer.start(PaintInterval, this);
    else
        FPaintTimer.stop();
}

void TRyZoneView::SetBlinkTimerEnable(bool AValue)
{
    if (AValue)
        OpenBlinkTimer();
    else
        CloseBlinkTimer();
}

void TRyZoneView::OpenBlinkTimer()
{
    if (!FBlinkTimer.isActive())
        FBlinkTimer.start(BlinkInterval, this);
}

void TRyZoneView::CloseBlinkTimer()
{
    FBlinkTimer.stop();
}

void TRyZoneView::StartShadeTimer()
{
    if (!FShadeTimer.isActive())
        FShadeTimer.start(ShadeInterval, this);
}

int TRyZoneView::GetActualClientHeight(const TRyZonePage *APage) const
{
    return FWorkRect.height() - (APage->FHorz.Visible ? ScrollBarSize : 0);
}

int TRyZoneView::GetActualClientWidth(const TRyZonePage *APage) const
{
    return FWorkRect.width() - (APage->FVert.Visible ? ScrollBarSize : 0);
}

// ---- Painting ------------------------------------------------------------------------------

void TRyZoneView::CalcLayoutRects(const QRect &ADrawRect)
{
    const int left = ADrawRect.x() + FPadding.left();
    const int width = std::max(ADrawRect.width() - FPadding.left() - FPadding.right(), 0);
    int top = ADrawRect.y() + FPadding.top();
    if (FShowHead) {
        FHeadRect = QRect(left, top, width, FHeadHeight);
        top += FHeadHeight;
    } else {
        FHeadRect = QRect();
    }
    const int height = std::max(Bottom(ADrawRect) - FPadding.bottom() - top, 0);
    FWorkRect = QRect(left, top, width, height);
}

void TRyZoneView::CustomPaint(QPainter &APainter, const QRect &ADrawRect)
{
    ZoneViewLog.Guard("TRyZoneView.CustomPaint", [&] {
        CalcLayoutRects(ADrawRect);
        {
            TGuard lock(FLock);
            FActivePage->RebuildDisplay();
            APainter.save();
            APainter.setClipRect(FWorkRect);
            DrawDisplayZones(FActivePage, APainter, QPoint(0, 0));
            APainter.restore();
            DrawScrollBars(FActivePage, APainter);
        }
        if (FShowHead)
            DrawHead(APainter, ADrawRect.x(), ADrawRect.y());
        Fire(nullptr, &TZoneEvents::OnDrawClient, this, APainter, ADrawRect);
    });
}

void TRyZoneView::DrawNoneBkgClient(QPainter &APainter, int AX, int AY, int AWidth, int AHeight,
                                    int, int)
{
    ZoneViewLog.Guard("TRyZoneView.DrawNoneBkgClient", [&] {
        // Laid out at 0, 0 and drawn moved to the origin, head and zones alike.
        CalcLayoutRects(QRect(0, 0, AWidth, AHeight));
        {
            TGuard lock(FLock);
            if (FActivePage->NeedRebuild() || !FActivePage->Rebuilt())
                FActivePage->RebuildDisplay();
            DrawDisplayZones(FActivePage, APainter, QPoint(AX, AY));
        }
        if (FShowHead) {
            APainter.save();
            APainter.translate(AX, AY);
            DrawHead(APainter, 0, 0);
            APainter.restore();
        }
        const QRect drawRect(AX, AY, AWidth, AHeight);
        Fire(nullptr, &TZoneEvents::OnDrawClient, this, APainter, drawRect);
    });
}

void TRyZoneView::DrawDisplayZones(TRyZonePage *APage, QPainter &APainter, QPoint AOrigin)
{
    ZoneViewLog.Guard("TRyZoneView.DrawDisplayZones", [&] {
        // A copy: a handler may lay the page out again while the walk goes on.
        const QList<TZone *> displayed = APage->DisplayZoneList();
        for (TZone *zone : displayed) {
            QRect rect = APage->ClientRect(zone);
            if (Bottom(rect) < FWorkRect.top())
                continue;
            rect.translate(AOrigin);
            APainter.save();
            Fire(APage, &TZoneEvents::OnDrawZone, APage, APainter, zone, rect);
            APainter.restore();
            zone->FBlinkRedraw = false;
        }
    });
}

void TRyZoneView::DrawScrollBars(TRyZonePage *APage, QPainter &APainter)
{
    ZoneViewLog.Guard("TRyZoneView.DrawScrollBars", [&] {
        const QColor theme = ThemeColor();
        if (APage->FHorz.Visible)
            DrawScrollBar(APainter, APage->FHorz.Geometry, false, APage->FHorz.Parts, FHorzSkin,
                          theme, isEnabled());
        if (APage->FVert.Visible)
            DrawScrollBar(APainter, APage->FVert.Geometry, true, APage->FVert.Parts, FVertSkin,
                          theme, isEnabled());
    });
}

void TRyZoneView::RedrawZone(TRyZonePage *APage, TZone *AZone)
{
    ZoneViewLog.Guard("TRyZoneView.RedrawZone", [&] {
        const QRect rect = APage->ClientRect(AZone).intersected(FWorkRect);
        if (rect.isEmpty())
            return;
        const qreal ratio = devicePixelRatioF();
        QImage &bitmap = APage->FZoneRedrawBitmap;
        const QSize size = (QSizeF(rect.size()) * ratio).toSize();
        if (bitmap.size() != size)
            bitmap = QImage(size, QImage::Format_ARGB32_Premultiplied);
        bitmap.setDevicePixelRatio(ratio);
        bitmap.fill(Qt::transparent);
        {
            // Drawn where the zone is in the view, over the background a whole repaint gives it.
            QPainter painter(&bitmap);
            painter.translate(-rect.topLeft());
            DrawClientBackground(painter, rect);
            // The zone's own rectangle, so that a zone cut by the work area keeps its place.
            const QRect zoneRect(APage->ClientRect(AZone).topLeft(), AZone->DisplayRect().size());
            Fire(APage, &TZoneEvents::OnDrawZone, APage, painter, AZone, zoneRect);
        }
        FZoneRedraws.append({rect, bitmap});
        update(rect);
    });
}

void TRyZoneView::paintEvent(QPaintEvent *AEvent)
{
    // An animation tick asked for single zones: copy only them, the rest stays as it is.
    if (!FZoneRedraws.isEmpty()) {
        QRegion redrawn;
        for (const auto &redraw : std::as_const(FZoneRedraws))
            redrawn += redraw.first;
        if ((AEvent->region() - redrawn).isEmpty() && !GetClientBuffer().isNull()) {
            QPainter painter(this);
            for (const auto &redraw : std::as_const(FZoneRedraws))
                painter.drawImage(redraw.first.topLeft(), redraw.second);
            FZoneRedraws.clear();
            return;
        }
        FZoneRedraws.clear();
    }
    TRyCustomControl::paintEvent(AEvent);
}

void TRyZoneView::DrawHead(QPainter &APainter, int, int)
{
    ZoneViewLog.Guard("TRyZoneView.DrawHead", [&] {
        const QColor theme = ThemeColor();
        // The active tab is a selection: a dark theme colour gives way to the accent there.
        const QColor bar = qGray(theme.rgb()) < 80 ? LightPalette().Accent : theme;
        const QRect head = FHeadRect;
        QLinearGradient gradient(head.topLeft(), head.bottomLeft());
        const int alphas[] = {60, 40, 30, 40, 60};
        for (int i = 0; i < 5; ++i) {
            QColor stop = bar;
            stop.setAlpha(alphas[i] / 2);
            gradient.setColorAt(i * 0.25, stop);
        }
        // The inactive titles read on whatever surface the view sits on.
        const QColor inactive = TSkinHelper::ToQColor(TSkinHelper::GetBestTextColor(
            GetClientBuffer(), head.x(), head.y(), head.width(), head.height(), 8, 4));
        APainter.fillRect(head, gradient);
        // A neutral one-pixel separator between the tabs and the rows.
        QColor line = inactive;
        line.setAlpha(30);
        APainter.fillRect(QRect(head.x(), Bottom(head) - 1, head.width(), 1), line);
        // The active title is light on the theme's colour, deep enough to read whatever
        // picture lies under the head.
        constexpr double TitleContrast = 4.5;
        const QColor active = LightPalette().TextOnAccent;
        // A little beyond the contrast: the letters' smoothed ink is a shade below the pure
        // colour (on cyan a plate darkened just to 4.5:1 read 4.49:1 under the letters).
        const QColor plate = PlateFor(active, bar, TitleContrast + 0.3);
        const QFont font = TSkinHelper::MakeFont(UIFontName, UIFontSize, {});
        APainter.setFont(font);
        APainter.setRenderHint(QPainter::Antialiasing);
        int x = head.x() + 4;
        TGuard lock(FLock);
        for (int i = 0; i < FPages.Count(); ++i) {
            TRyZonePage *page = FPages.Items(i);
            const int width =
                page->Title().isEmpty() ? 50 : TSkinHelper::GetTextWidth(page->Title(), font) + 12;
            const QRect tab(x, head.y() + 3, width, head.height() - 6);
            page->FTitleRect = tab;
            if (page == FActivePage) {
                APainter.setPen(Qt::NoPen);
                APainter.setBrush(plate);
                APainter.drawRoundedRect(tab, 3, 3);
                const int c = tab.center().x();
                const QPointF points[] = {QPointF(c - 3, Bottom(tab) - 1),
                                          QPointF(c + 3, Bottom(tab) - 1),
                                          QPointF(c, Bottom(tab) + 2)};
                APainter.drawPolygon(points, 3);
            }
            APainter.setPen(page == FActivePage ? active : inactive);
            APainter.drawText(tab.adjusted(6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                              page->Title());
            x += width + 2;
        }
        if (FActivePage->ShowAddBtn()) {
            FAddBtnRect =
                QRect(head.x() + head.width() - 24, head.y() + (head.height() - 20) / 2, 20, 20);
            const bool down = FMouseInAddBtnRect && IsMouseDown();
            const QImage &image = down                 ? FDownBtnBitmap
                                  : FMouseInAddBtnRect ? FHoverBtnBitmap
                                                       : FNormalBtnBitmap;
            if (!image.isNull()) {
                TSkinHelper::DrawButton(APainter, image, FAddBtnRect, 8);
            } else if (FMouseInAddBtnRect) {
                QColor plate = bar;
                plate.setAlpha(down ? 110 : 60);
                APainter.setPen(Qt::NoPen);
                APainter.setBrush(plate);
                APainter.drawRoundedRect(QRectF(FAddBtnRect).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
            }
            QRect sign(0, 0, 16, 16);
            sign.moveCenter(FAddBtnRect.center());
            DrawAddBtnSign(APainter, down ? sign.translated(1, 1) : sign);
        }
    });
}

void TRyZoneView::DrawAddBtnSign(QPainter &APainter, const QRect &ARect)
{
    // A plus of two 6-pixel bars; thinner than the button so that it reads at 16 pixels.
    QPainterPath plus;
    plus.setFillRule(Qt::WindingFill);
    plus.addRect(ARect.x() + 7, ARect.y() + 3, 2, 10);
    plus.addRect(ARect.x() + 3, ARect.y() + 7, 10, 2);
    const QColor theme = ThemeColor();
    APainter.fillPath(plus, VisibleThemeColor(theme));
}

bool TRyZoneView::PtInHeadRect(QPoint APoint)
{
    return FShowHead && FHeadRect.contains(APoint);
}

void TRyZoneView::MouseDown_HeadRect(QPoint)
{
    if (FMouseInAddBtnRect)
        RedrawView();
}

void TRyZoneView::MouseMove_HeadRect(QPoint APoint)
{
    if (!FActivePage->ShowAddBtn())
        return;
    FAddBtnRect = QRect(FHeadRect.x() + FHeadRect.width() - 24,
                        FHeadRect.y() + (FHeadRect.height() - 20) / 2, 20, 20);
    const bool over = FAddBtnRect.contains(APoint);
    if (over != FMouseInAddBtnRect) {
        FMouseInAddBtnRect = over;
        RedrawView();
    }
}

void TRyZoneView::MouseUp_HeadRect(QPoint APoint)
{
    {
        TGuard lock(FLock);
        for (int i = 0; i < FPages.Count(); ++i) {
            TRyZonePage *page = FPages.Items(i);
            if (page->TitleRect().contains(APoint)) {
                if (page != FActivePage) {
                    FMouseInAddBtnRect = false;
                    SetActivePage(page);
                }
                return;
            }
        }
    }
    if (FMouseInAddBtnRect) {
        FMouseInAddBtnRect = false;
        if (const TNotifyEvent &handler = FActivePage->Events().OnAddBtnClick)
            handler(this);
    }
    RedrawView();
}

// ---- Mouse ---------------------------------------------------------------------------------

bool TRyZoneView::HitScrollBar(TZoneScrollBar &ABar, QPoint APoint)
{
    EnsureLaidOut(FActivePage);
    if (!ABar.Visible)
        return false;
    return ::HitScrollBar(ABar.Geometry, APoint, IsMouseDown(), IsMouseEnter(), ABar.Parts);
}

void TRyZoneView::PressScrollBar(TZoneScrollBar &ABar, bool AVertical, QPoint APoint)
{
    if (ABar.Parts.UpDown) {
        SetPosition(ABar, ABar.Position - ABar.StepSize);
    } else if (ABar.Parts.DownDown) {
        SetPosition(ABar, ABar.Position + ABar.StepSize);
    } else if (ABar.Parts.ThumbDown) {
        ABar.DownPoint = APoint;
        FDragMousePos = APoint;
        ABar.DownOffset =
            (AVertical ? APoint.y() : APoint.x()) - ABar.Geometry.ThumbOffset - ScrollBarSize;
        FScrollTimer.start(ScrollInterval, this);
        FActivePage->SetNeedRebuild();
        RedrawView();
    }
}

void TRyZoneView::mousePressEvent(QMouseEvent *AEvent)
{
    TRyCustomControl::mousePressEvent(AEvent);
    const QPoint pos = AEvent->position().toPoint();
    FMousePos = pos;
    FPressInside = true;
    ZoneViewLog.Guard("TRyZoneView.MouseDown", [&] {
        TRyZonePage *page = FActivePage;
        if (PtInHeadRect(pos)) {
            MouseDown_HeadRect(pos);
        } else if (HitScrollBar(page->FHorz, pos)) {
            PressScrollBar(page->FHorz, false, pos);
        } else if (HitScrollBar(page->FVert, pos)) {
            PressScrollBar(page->FVert, true, pos);
        } else {
            bool hit = false;
            {
                TGuard lock(FLock);
                // A copy: a handler may lay the page out again while the walk goes on.
                const QList<TZone *> displayed = page->DisplayZoneList();
                for (TZone *zone : displayed) {
                    QRect rect = page->ClientRect(zone);
                    page->AdjustZoneRect(zone, rect);
                    zone->FMouseDown = rect.contains(pos);
                    hit = hit || zone->FMouseDown;
                }
                if (!hit && page->HideSelection())
                    page->ResetSelectedZones(page->Zones());
            }
            if (hit)
                RedrawView();
        }
    });
}

void TRyZoneView::mouseMoveEvent(QMouseEvent *AEvent)
{
    TRyCustomControl::mouseMoveEvent(AEvent);
    const QPoint pos = AEvent->position().toPoint();
    FMousePos = pos;
    ZoneViewLog.Guard("TRyZoneView.MouseMove", [&] {
        TRyZonePage *page = FActivePage;
        const bool dragging = FScrollTimer.isActive();
        if (PtInHeadRect(pos)) {
            MouseMove_HeadRect(pos);
            return;
        }
        if (FMouseInAddBtnRect) {
            FMouseInAddBtnRect = false;
            RedrawView();
        }
        if (dragging)
            return;
        const TScrollBarParts horzBefore = page->FHorz.Parts, vertBefore = page->FVert.Parts;
        if (HitScrollBar(page->FHorz, pos) || HitScrollBar(page->FVert, pos)) {
            // The bars' hover looks follow the mouse.
            if (!(horzBefore == page->FHorz.Parts) || !(vertBefore == page->FVert.Parts))
                RedrawView();
            return;
        }
        if (!rect().contains(pos))
            return;
        bool changed = false;
        {
            TGuard lock(FLock);
            // A copy: a handler may lay the page out again while the walk goes on.
            const QList<TZone *> displayed = page->DisplayZoneList();
            for (TZone *zone : displayed) {
                QRect rect = page->ClientRect(zone);
                page->AdjustZoneRect(zone, rect);
                if (rect.contains(pos)) {
                    if (!zone->FMouseOver) {
                        zone->FMouseOver = true;
                        changed = true;
                    }
                    int index = -1;
                    Fire(page, &TZoneEvents::OnZoneHitTest, this, zone, rect, pos.x(), pos.y(),
                         index);
                    if (index != zone->HitTestIndex) {
                        zone->HitTestIndex = index;
                        changed = true;
                    }
                } else {
                    zone->HitTestIndex = -1;
                    if (zone->FMouseOver) {
                        zone->FMouseOver = false;
                        changed = true;
                        if (FShadeTimerEnable) {
                            zone->FShadeCount = ShadeSteps;
                            StartShadeTimer();
                        }
                    }
                }
            }
        }
        int index = -1;
        const QRect client(0, 0, width(), height());
        Fire(page, &TZoneEvents::OnClientHitTest, this, client, pos.x(), pos.y(), index);
        if (index != page->FClientHitTestIndex) {
            page->FClientHitTestIndex = index;
            changed = true;
        }
        if (changed)
            RedrawView();
    });
}

void TRyZoneView::ClearScrollBarStates(TRyZonePage *APage)
{
    APage->FHorz.Parts = TScrollBarParts();
    APage->FVert.Parts = TScrollBarParts();
}

void TRyZoneView::mouseReleaseEvent(QMouseEvent *AEvent)
{
    TRyCustomControl::mouseReleaseEvent(AEvent);
    const QPoint pos = AEvent->position().toPoint();
    const bool click =
        AEvent->button() == Qt::LeftButton && FPressInside && !FSkipClick && rect().contains(pos);
    FPressInside = false;
    FSkipClick = false;
    if (click)
        Click(pos);
    ZoneViewLog.Guard("TRyZoneView.MouseUp", [&] {
        TRyZonePage *page = FActivePage;
        if (PtInHeadRect(pos)) {
            MouseUp_HeadRect(pos);
            return;
        }
        const bool thumbPressed = page->FHorz.Parts.ThumbDown || page->FVert.Parts.ThumbDown;
        FScrollTimer.stop();
        ClearScrollBarStates(page);
        HitScrollBar(page->FHorz, pos);
        HitScrollBar(page->FVert, pos);
        bool released = false;
        TZone *popupZone = nullptr;
        {
            TGuard lock(FLock);
            for (TZone *zone : page->DisplayZoneList()) {
                released = released || zone->FMouseDown;
                zone->FMouseDown = false;
            }
            if (!thumbPressed && AEvent->button() == Qt::RightButton && FWorkRect.contains(pos)) {
                // Where zones overlap, the popup takes the last one.
                // A copy: a handler may lay the page out again while the walk goes on.
                const QList<TZone *> displayed = page->DisplayZoneList();
                for (TZone *zone : displayed) {
                    QRect rect = page->ClientRect(zone);
                    page->AdjustZoneRect(zone, rect);
                    if (rect.contains(pos))
                        popupZone = zone;
                }
            }
        }
        RedrawView();
        if (thumbPressed || AEvent->button() != Qt::RightButton)
            return;
        if (popupZone)
            Fire(page, &TZoneEvents::OnZonePopup, this, popupZone, page->ClientRect(popupZone),
                 pos.x(), pos.y());
        else
            Fire(page, &TZoneEvents::OnClientPopup, this, pos.x(), pos.y());
        Q_UNUSED(released);
    });
}

void TRyZoneView::mouseDoubleClickEvent(QMouseEvent *AEvent)
{
    if (AEvent->button() == Qt::LeftButton) {
        DblClick(AEvent->position().toPoint());
        FSkipClick = true;
    }
    mousePressEvent(AEvent);
}

bool TRyZoneView::ClickZoneAt(QPoint APoint, TClickZoneEvent TZoneEvents::*AEvent)
{
    TRyZonePage *page = FActivePage;
    if (page->FHorz.Parts.ThumbDown || page->FVert.Parts.ThumbDown)
        return false;
    TGuard lock(FLock);
    if (TZone *zone = GetZoneFromPoint(APoint, false)) {
        const QRect rect = page->ClientRect(zone);
        int index = -1;
        Fire(page, &TZoneEvents::OnZoneHitTest, this, zone, rect, APoint.x(), APoint.y(), index);
        zone->HitTestIndex = index;
        Fire(page, AEvent, this, zone, rect, index);
    }
    return true;
}

void TRyZoneView::Click(QPoint APoint)
{
    ZoneViewLog.Guard("TRyZoneView.Click", [&] {
        if (FAutoFocus && !hasFocus())
            setFocus(Qt::MouseFocusReason);
        if (ClickZoneAt(APoint, &TZoneEvents::OnClickZone)
            && FActivePage->ClientHitTestIndex() != -1)
            Fire(FActivePage, &TZoneEvents::OnClientClick, this);
    });
}

void TRyZoneView::DblClick(QPoint APoint)
{
    ZoneViewLog.Guard("TRyZoneView.DblClick",
                      [&] { ClickZoneAt(APoint, &TZoneEvents::OnDblClickZone); });
}

void TRyZoneView::wheelEvent(QWheelEvent *AEvent)
{
    // Without a vertical bar the wheel belongs to whatever holds the view.
    if (!rect().contains(AEvent->position().toPoint()) || !FActivePage->FVert.Visible) {
        TRyCustomControl::wheelEvent(AEvent);
        return;
    }
    TurnWheel(AEvent->angleDelta().y());
    AEvent->accept();
}

void TRyZoneView::TurnWheel(int AAngleDelta)
{
    TGuard lock(FLock);
    EnsureLaidOut(FActivePage);
    if (!FActivePage->FVert.Visible)
        return;
    FWheelRest += AAngleDelta;
    while (FWheelRest >= QWheelEvent::DefaultDeltasPerStep) {
        FWheelRest -= QWheelEvent::DefaultDeltasPerStep;
        SetPosition(FActivePage->FVert, WheelPosition(false));
    }
    while (FWheelRest <= -QWheelEvent::DefaultDeltasPerStep) {
        FWheelRest += QWheelEvent::DefaultDeltasPerStep;
        SetPosition(FActivePage->FVert, WheelPosition(true));
    }
}

int TRyZoneView::WheelPosition(bool ADown)
{
    const TRyZonePage *page = FActivePage;
    const int position = page->FVert.Position;
    const int pageHeight = std::max(1, GetActualClientHeight(page));
    int target = ADown ? position + pageHeight : std::max(0, position - pageHeight);
    for (const TZone *zone : page->LaidOutZones()) {
        const int top = zone->DisplayRect().y() - FWorkRect.y();
        if (ADown && top > position)
            return std::min(target, top);
        if (!ADown && top < position)
            target = std::max(target, top);
    }
    return target;
}

// ---- Keyboard ------------------------------------------------------------------------------

void TRyZoneView::MoveSelection(int ADelta)
{
    ZoneViewLog.Guard("TRyZoneView.MoveSelection", [&] {
        TGuard lock(FLock);
        TRyZonePage *page = FActivePage;
        EnsureLaidOut(page);
        const QList<TZone *> &zones = page->LaidOutZones();
        if (zones.isEmpty())
            return;
        const int current = int(zones.indexOf(GetSelected(false)));
        const qint64 wanted = current < 0 ? 0 : qint64(current) + ADelta;
        TZone *target = zones.at(int(std::clamp<qint64>(wanted, 0, zones.size() - 1)));
        if (!target->Selected()) {
            BeginUpdate();
            // The keyboard moves one selection, also on a page that allows several.
            if (page->MultiSelect())
                page->ResetSelectedZones(page->Zones());
            target->SetSelected(true);
            EndUpdate();
        }
        ScrollIntoView(target);
    });
}

void TRyZoneView::ScrollIntoView(TZone *AZone)
{
    TGuard lock(FLock);
    TRyZonePage *page = AZone->ZonePage();
    if (page != FActivePage)
        return;
    EnsureLaidOut(page);
    if (!page->FVert.Visible || !page->LaidOutZones().contains(AZone))
        return;
    const int top = AZone->DisplayRect().y() - FWorkRect.y();
    const int bottom = top + AZone->Height();
    const int visible = GetActualClientHeight(page);
    int position = page->FVert.Position;
    if (top < position)
        position = top;
    else if (bottom > position + visible)
        position = bottom - visible;
    if (position != page->FVert.Position)
        SetPosition(page->FVert, position);
}

void TRyZoneView::keyPressEvent(QKeyEvent *AEvent)
{
    TRyZonePage *page = FActivePage;
    const bool control = AEvent->modifiers() & Qt::ControlModifier;
    switch (AEvent->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: {
        // The row the keyboard chose; without one, the row under the mouse.
        TZone *selected = GetSelected();
        if (selected && page->LaidOutZones().contains(selected)) {
            TGuard lock(FLock);
            Fire(page, &TZoneEvents::OnDblClickZone, this, selected, page->ClientRect(selected),
                 -1);
        } else {
            DblClick(mapFromGlobal(QCursor::pos()));
        }
        break;
    }
    case Qt::Key_Up:
        if (control)
            ScrollUp(ArrowStep);
        else
            MoveSelection(-1);
        break;
    case Qt::Key_Down:
        if (control)
            ScrollDown(ArrowStep);
        else
            MoveSelection(1);
        break;
    case Qt::Key_Home:
        MoveSelection(std::numeric_limits<int>::min());
        break;
    case Qt::Key_End:
        MoveSelection(std::numeric_limits<int>::max());
        break;
    case Qt::Key_PageUp:
        ScrollUp(PageStep);
        break;
    case Qt::Key_PageDown:
        ScrollDown(PageStep);
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (page->FHorz.Visible)
            SetPosition(page->FHorz,
                        page->FHorz.Position + (AEvent->key() == Qt::Key_Left ? -1 : 1));
        break;
    default:
        TRyCustomControl::keyPressEvent(AEvent);
        return;
    }
    AEvent->accept();
}

void TRyZoneView::NotifyCurrentZone(TZone *AZone)
{
    if (AZone->ZonePage() != FActivePage)
        return;
    const int index = int(FActivePage->LaidOutZones().indexOf(AZone));
    if (index < 0)
        return;
    QAccessibleEvent selection(this, QAccessible::Selection);
    selection.setChild(index);
    QAccessible::updateAccessibility(&selection);
    if (hasFocus()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(index);
        QAccessible::updateAccessibility(&focus);
    }
}

// ---- Focus, leaving, size, timers ----------------------------------------------------------

void TRyZoneView::DoMouseLeaveEx()
{
    FMouseInAddBtnRect = false;
    BeginUpdate();
    {
        TGuard lock(FLock);
        FActivePage->ResetMouseOverZones();
        if (!FScrollTimer.isActive())
            ClearScrollBarStates(FActivePage);
    }
    EndUpdate();
}

void TRyZoneView::focusOutEvent(QFocusEvent *AEvent)
{
    TRyCustomControl::focusOutEvent(AEvent);
    BeginUpdate();
    {
        TGuard lock(FLock);
        FActivePage->ResetMouseOverZones();
    }
    EndUpdate();
}

void TRyZoneView::resizeEvent(QResizeEvent *AEvent)
{
    TRyCustomControl::resizeEvent(AEvent);
    FActivePage->SetNeedRebuild();
    // Hit tests before the next paint use the new size.
    FActivePage->FRebuildDisplay = false;
    RedrawView();
}

void TRyZoneView::timerEvent(QTimerEvent *AEvent)
{
    const int id = AEvent->timerId();
    if (id == FScrollTimer.timerId())
        ZoneViewLog.Guard("TRyZoneView.OnScrollTimerEvent", [this] { OnScrollTimerEvent(); });
    else if (id == FShadeTimer.timerId())
        ZoneViewLog.Guard("TRyZoneView.OnShadeTimerEvent", [this] { OnShadeTimerEvent(); });
    else if (id == FBlinkTimer.timerId())
        ZoneViewLog.Guard("TRyZoneView.OnBlinkTimerEvent", [this] { OnBlinkTimerEvent(); });
    else if (id == FPaintTimer.timerId())
        ZoneViewLog.Guard("TRyZoneView.OnPaintTimerEvent", [this] { OnPaintTimerEvent(); });
    else
        TRyCustomControl::timerEvent(AEvent);
}

void TRyZoneView::showEvent(QShowEvent *AEvent)
{
    TRyCustomControl::showEvent(AEvent);
    // The rows that blink go on where they stopped when the list was hidden.
    if (GetBlinkingZoneCount() > 0)
        OpenBlinkTimer();
}

void TRyZoneView::OnScrollTimerEvent()
{
    TRyZonePage *page = FActivePage;
    for (const bool vertical : {false, true}) {
        TZoneScrollBar &bar = vertical ? page->FVert : page->FHorz;
        if (!bar.Parts.ThumbDown)
            continue;
        const int now = vertical ? FMousePos.y() : FMousePos.x();
        const int before = vertical ? FDragMousePos.y() : FDragMousePos.x();
        if (now == before)
            continue;
        FDragMousePos = FMousePos;
        const int offset = ClampThumbOffset(bar.Geometry, now - bar.DownOffset - ScrollBarSize);
        SetPosition(bar, ScrollPositionFromThumb(bar.Geometry, offset, bar.Max));
    }
}

void TRyZoneView::OnShadeTimerEvent()
{
    TRyZonePage *page = FActivePage;
    // Nothing can fade before a layout or while hidden; a new fade starts the timer again.
    if (!page->Rebuilt() || !isVisible()) {
        FShadeTimer.stop();
        return;
    }
    bool fading = false;
    {
        TGuard lock(FLock);
        for (TZone *zone : page->DisplayZoneList())
            if (zone->FShadeCount > 0) {
                --zone->FShadeCount;
                fading = true;
            }
    }
    if (fading)
        RedrawView();
    else
        FShadeTimer.stop();
}

void TRyZoneView::OnBlinkTimerEvent()
{
    TGuard lock(FLock);
    // Blinking rows removed from the list would otherwise keep the timer running for ever;
    // a hidden list has nothing to blink until it shows again.
    if (!isVisible() || GetBlinkingZoneCount(false) == 0) {
        CloseBlinkTimer();
        return;
    }
    // A tick draws only the blinking rows, each at once over its own background: repainting
    // the whole list (and the sheet behind it) a few times a second kept an idle program with
    // unread messages busy. The whole view is repainted instead while it cannot be drawn in
    // parts: not yet painted, laid out anew or inside an update block.
    const bool inParts = FUpdateLock == 0 && FActivePage->Rebuilt() && !FActivePage->NeedRebuild()
                         && !GetClientBuffer().isNull();
    bool shown = false;
    for (TZone *zone : FActivePage->DisplayZoneList())
        if (zone->Blinking()) {
            zone->FBlinkRedraw = true;
            shown = true;
            if (inParts) {
                RedrawZone(FActivePage, zone);
                zone->FBlinkRedraw = false;
            }
        }
    if (shown && !inParts)
        RedrawView();
}

void TRyZoneView::OnPaintTimerEvent()
{
    TRyZonePage *page = FActivePage;
    if (!page->Rebuilt() || !isVisible())
        return;
    bool handle = false;
    {
        TGuard lock(FLock);
        // A copy: a handler may lay the page out again while the walk goes on.
        const QList<TZone *> displayed = page->DisplayZoneList();
        for (TZone *zone : displayed) {
            bool redraw = false;
            const QRect rect = page->ClientRect(zone);
            Fire(page, &TZoneEvents::OnPaintTimer, this, zone, rect, handle, redraw);
            if (redraw)
                RedrawZone(page, zone);
        }
    }
    if (!handle)
        FPaintTimer.stop();
}
