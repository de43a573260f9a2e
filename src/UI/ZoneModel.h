// The model the zone view draws: rows called zones in a tree (TZone, TZoneList), pages that
// each hold one tree with its own layout, scroll state and handlers (TRyZonePage), and the
// page list. The view asks handlers to paint and hit-test each zone; the layout pass here
// places the zones one below the other and keeps only those in the visible band.
#pragma once

#include "UI/ScrollBarSkin.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QPainter;
class TRyZonePage;
class TRyZoneView;
class TZone;
class TZoneList;

enum TZonePosition { zpNone, zpTop, zpBottom };

// Handlers of the view and of each page. A zone's rectangle is in client coordinates; the
// senders are the view or the page, as each event says.
using TDrawZoneEvent =
    std::function<void(QObject *ASender, QPainter &APainter, TZone *AZone, const QRect &ARect)>;
using TDrawClientEvent =
    std::function<void(QObject *ASender, QPainter &APainter, const QRect &ADrawRect)>;
using TClickZoneEvent =
    std::function<void(QObject *ASender, TZone *AZone, const QRect &ARect, int AHitTestIndex)>;
using TSelectZoneEvent =
    std::function<void(QObject *ASender, TZone *AZone, const QRect &ARect, bool AValue)>;
using TZonePopupEvent =
    std::function<void(QObject *ASender, TZone *AZone, const QRect &ARect, int AX, int AY)>;
using TNotifyEvent = std::function<void(QObject *ASender)>;
using TClientPopupEvent = std::function<void(QObject *ASender, int AX, int AY)>;
using TPaintTimerEvent = std::function<void(QObject *ASender, TZone *AZone, const QRect &ARect,
                                            bool &AHandle, bool &ARedraw)>;
using TAdjustZoneRectEvent = std::function<void(QObject *ASender, TZone *AZone, QRect &ARect)>;
using TBlinkZoneEvent = std::function<void(QObject *ASender, TZone *AZone, const QRect &ARect)>;
using TZoneHitTestEvent = std::function<void(QObject *ASender, TZone *AZone, const QRect &ARect,
                                             int AX, int AY, int &AHitTestIndex)>;
using TClientHitTestEvent =
    std::function<void(QObject *ASender, const QRect &ARect, int AX, int AY, int &AHitTestIndex)>;

struct TZoneEvents {
    TDrawZoneEvent OnDrawZone;
    TDrawClientEvent OnDrawClient;
    TClickZoneEvent OnClickZone;
    TClickZoneEvent OnDblClickZone;
    TSelectZoneEvent OnSelectZone;
    TSelectZoneEvent OnExpandZone;
    TZonePopupEvent OnZonePopup;
    TNotifyEvent OnClientClick;
    TClientPopupEvent OnClientPopup;
    TPaintTimerEvent OnPaintTimer;
    TAdjustZoneRectEvent OnAdjustZoneRect;
    TBlinkZoneEvent OnBlinkZone;
    TZoneHitTestEvent OnZoneHitTest;
    TClientHitTestEvent OnClientHitTest;
    // Only the page's is used.
    TNotifyEvent OnAddBtnClick;
};

// The zones of one level: a page's top list, or a zone's children. Owns its zones.
class TZoneList {
public:
    TZoneList(TRyZonePage *AZonePage, TZone *AOwnerZone);
    ~TZoneList();
    TZoneList(const TZoneList &) = delete;
    TZoneList &operator=(const TZoneList &) = delete;

    using TCompare = std::function<int(TZone *, TZone *)>;

    TZone *Add();
    TZone *Insert(int AIndex);
    void Delete(int AIndex);
    int Remove(TZone *AItem);
    void Clear();
    int IndexOf(TZone *AItem) const;
    void Move(int ACurIndex, int ANewIndex);
    int Count() const { return int(FItems.size()); }
    // Null when AIndex is out of range.
    TZone *Items(int AIndex) const;
    TZone *OwnerZone() const { return FOwnerZone; }
    TRyZonePage *ZonePage() const { return FZonePage; }
    TRyZoneView *ZoneView() const;

    // Negative: the first sorts before the second. The order of equal zones is not kept.
    void Sort(int (*ACompare)(TZone *, TZone *));
    void SortList(const TCompare &ACompare);
    // Only the zones from ABeginIndex to AEndIndex inclusive.
    void SortEx(int (*ACompare)(TZone *, TZone *), int ABeginIndex, int AEndIndex);
    void SortListEx(const TCompare &ACompare, int ABeginIndex, int AEndIndex);

private:
    friend class TRyZonePage;
    TRyZonePage *FZonePage;
    TZone *FOwnerZone;
    std::vector<TZone *> FItems;
};

class TZone {
public:
    TZone(TRyZonePage *AZonePage, TZone *AParentZone);
    ~TZone();
    TZone(const TZone &) = delete;
    TZone &operator=(const TZone &) = delete;

    const QString &ZoneName() const { return FZoneName; }
    void SetZoneName(const QString &AValue);
    int Level() const { return FLevel; }
    TZonePosition ZonePosition() const { return FZonePosition; }
    int Width() const { return FWidth; }
    void SetWidth(int AValue);
    int Height() const { return FHeight; }
    void SetHeight(int AValue);
    bool Visible() const { return FVisible; }
    void SetVisible(bool AValue);
    bool Selected() const { return FSelected; }
    void SetSelected(bool AValue);
    bool Expanded() const { return FExpanded; }
    void SetExpanded(bool AValue);
    bool MouseOver() const { return FMouseOver; }
    bool MouseDown() const { return FMouseDown; }
    bool Blinking() const { return FBlinking; }
    void SetBlinking(bool AValue);
    bool BlinkRedraw() const { return FBlinkRedraw; }
    int ShadeCount() const { return FShadeCount; }
    // Place in the page's content, from the last layout pass.
    const QRect &DisplayRect() const { return FDisplayRect; }
    TZone *ParentZone() const { return FParentZone; }
    TRyZonePage *ZonePage() const { return FZonePage; }
    TRyZoneView *ZoneView() const;
    TZoneList &ChildZones() { return FChildZones; }
    const TZoneList &ChildZones() const { return FChildZones; }
    // Copies name, sizes, states, blink state, data and tag (not the children).
    void Assign(const TZone &ASource);

    // The caller's; never owned.
    void *Data = nullptr;
    void *DataEx = nullptr;
    int Tag = 0;
    int TagEx = 0;
    // Alternated by the drawing handlers when they see BlinkRedraw.
    int BlinkFlag = 0;
    bool ShadeEnable = false;
    // The part of the zone under the mouse, as the last hit test reported it.
    int HitTestIndex = -1;

private:
    friend class TRyZonePage;
    friend class TRyZoneView;
    friend class TZoneList;
    void NeedRebuild();
    // Width and height take only values above 0.
    void SetSize(int &AField, int AValue);

    QString FZoneName;
    int FLevel = 0;
    TZonePosition FZonePosition = zpNone;
    int FWidth = 100;
    int FHeight = 30;
    bool FVisible = true;
    bool FSelected = false;
    bool FExpanded = false;
    bool FMouseOver = false;
    bool FMouseDown = false;
    bool FBlinking = false;
    bool FBlinkRedraw = false;
    int FShadeCount = 0;
    QRect FDisplayRect;
    TZoneList FChildZones;
    TRyZonePage *FZonePage;
    TZone *FParentZone;
};

// One bar's layout, position and part states.
struct TZoneScrollBar {
    bool Visible = false;
    int StepSize = 1;
    int Position = 0;
    int Min = 0;
    int Max = 0;
    TScrollBarGeometry Geometry;
    TScrollBarParts Parts;
    QPoint DownPoint;
    int DownOffset = 0;
};

// A QObject only to be the sender of its events.
class TRyZonePage : public QObject {
public:
    explicit TRyZonePage(TRyZoneView *AZoneView);
    ~TRyZonePage() override;

    TRyZoneView *ZoneView() const { return FZoneView; }
    TZoneList &Zones() { return FZones; }
    const QString &Title() const { return FTitle; }
    void SetTitle(const QString &AValue);
    int ItemSpace() const { return FItemSpace; }
    void SetItemSpace(int AValue);
    bool FillWidth() const { return FFillWidth; }
    void SetFillWidth(bool AValue);
    bool MultiSelect() const { return FMultiSelect; }
    void SetMultiSelect(bool AValue);
    bool MultiExpand() const { return FMultiExpand; }
    void SetMultiExpand(bool AValue);
    bool HideSelection() const { return FHideSelection; }
    void SetHideSelection(bool AValue);
    bool ShowAddBtn() const { return FShowAddBtn; }
    void SetShowAddBtn(bool AValue);
    int ClientHitTestIndex() const { return FClientHitTestIndex; }
    int VertScrollBtn_Position() const { return FVert.Position; }
    TZoneEvents &Events() { return FEvents; }

    bool NeedRebuild() const { return FNeedRebuild; }
    void SetNeedRebuild() { FNeedRebuild = true; }
    // The layout pass: places every visible zone and keeps those in the visible band.
    void RebuildDisplay();
    bool Rebuilt() const { return FRebuildDisplay; }
    // Zones laid out by the last pass, whether in the band or not, in layout order.
    int VisibleZoneCount() const { return FVisibleZoneCount; }
    const QList<TZone *> &DisplayZoneList() const { return FDisplayZoneList; }
    const QList<TZone *> &LaidOutZones() const { return FLaidOutZones; }
    int TotalHeight() const { return FTotalHeight; }
    int MaxWidth() const { return FMaxWidth; }
    const QRect &TitleRect() const { return FTitleRect; }
    const TZoneScrollBar &HorzScrollBar() const { return FHorz; }
    const TZoneScrollBar &VertScrollBar() const { return FVert; }
    // The zone's place in client coordinates: its display rectangle less the offsets.
    QRect ClientRect(const TZone *AZone) const;

    // Deselects every zone of AList and below (collapsed ones too), reporting each.
    void ResetSelectedZones(TZoneList &AList);
    // Collapses every zone of AList and below except AKeep, reporting each; nothing when
    // several zones may be expanded.
    void ResetExpandedZones(TZoneList &AList, const QList<TZone *> &AKeep);
    void ResetMouseOverZones();
    // Lets the handlers shrink or move the rectangle a hit test uses.
    void AdjustZoneRect(TZone *AZone, QRect &ARect);

private:
    friend class TRyZoneView;
    friend class TZoneList;
    void CalculateDisplayZones(TZoneList &AList);
    void CalculateZoneRect(TZone *AZone);
    void LayoutScrollBars();
    // A zone left the tree: the derived lists may point at it.
    void ForgetLayout();

    TRyZoneView *FZoneView;
    TZoneList FZones;
    bool FNeedRebuild = true;
    QString FTitle;
    int FItemSpace = 0;
    bool FFillWidth = true;
    bool FMultiSelect = false;
    bool FMultiExpand = true;
    bool FHideSelection = true;
    QRect FTitleRect;
    bool FShowAddBtn = false;
    int FClientHitTestIndex = -1;
    TZoneEvents FEvents;
    bool FRebuildDisplay = false;
    int FVisibleZoneCount = 0;
    QList<TZone *> FDisplayZoneList;
    // Every zone of the last pass, so that the keyboard can walk rows out of view.
    QList<TZone *> FLaidOutZones;
    int FMaxWidth = 0;
    int FTotalHeight = 0;
    TZone *FTempLastDisplayZone = nullptr;
    QImage FZoneRedrawBitmap;
    TZoneScrollBar FHorz, FVert;
    // The positions the last pass laid out and painted with.
    int FHorzScrollOffset = 0;
    int FVertScrollOffset = 0;
};

class TRyZonePageList {
public:
    explicit TRyZonePageList(TRyZoneView *AZoneView) : FZoneView(AZoneView) {}
    TRyZonePage *Add();
    void Clear();
    int IndexOf(const TRyZonePage *APage) const;
    int Count() const { return int(FItems.size()); }
    TRyZonePage *Items(int AIndex) const;

private:
    TRyZoneView *FZoneView;
    std::vector<std::unique_ptr<TRyZonePage>> FItems;
};
