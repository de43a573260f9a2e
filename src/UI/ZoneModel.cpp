/*
 * Keeps each page's tree of zones and turns it into stacked rectangles and scroll bar layouts.
 * Changes to the tree mostly just mark the page as needing a rebuild; RebuildDisplay then walks
 * the expanded zones depth first, places each below the one before, and fits the scroll bars to
 * the totals. The page's layout lists borrow pointers that the zone lists own, so they have to be
 * emptied before a zone is deleted. State changes such as selecting or expanding are reported to
 * handlers through the view's Fire.
 */
#include "UI/ZoneModel.h"

#include "UI/Resource.h"
#include "UI/ZoneView.h"

#include <algorithm>

namespace {

// The first row below the rectangle, unlike QRect::bottom(), which is one less: y 10 and height 30
// give 40, not 39.
int Bottom(const QRect &ARect)
{
    return ARect.y() + ARect.height();
}

// A writer's change shows at once unless the caller holds an update block open.
class TUpdateBlock {
public:
    // Tying EndUpdate to the destructor balances the pair on every way out of a writer, after its
    // fields and the rebuild mark are set.
    explicit TUpdateBlock(TRyZoneView *AView) : FView(AView) { FView->BeginUpdate(); }
    ~TUpdateBlock() { FView->EndUpdate(); }

private:
    TRyZoneView *FView;
};

} // namespace

// ---- TZoneList ---------------------------------------------------------------------------

TZoneList::TZoneList(TRyZonePage *AZonePage, TZone *AOwnerZone)
    : FZonePage(AZonePage), FOwnerZone(AOwnerZone)
{
}

// Deleting a zone destroys its own child list in turn, so the whole subtree goes. The page is not
// told here; Delete and Clear drop its layout first.
TZoneList::~TZoneList()
{
    for (TZone *zone : FItems)
        delete zone;
}

TRyZoneView *TZoneList::ZoneView() const
{
    return FZonePage->ZoneView();
}

TZone *TZoneList::Add()
{
    return Insert(Count());
}

TZone *TZoneList::Insert(int AIndex)
{
    // An index below 0 inserts at the front, one past the end appends.
    AIndex = std::clamp(AIndex, 0, Count());
    auto *zone = new TZone(FZonePage, FOwnerZone);
    FItems.insert(FItems.begin() + AIndex, zone);
    // This only sets a flag; unlike the zone's setters, no update block is opened here.
    FZonePage->SetNeedRebuild();
    return zone;
}

void TZoneList::Delete(int AIndex)
{
    if (AIndex < 0 || AIndex >= Count())
        return;
    TZone *zone = FItems[size_t(AIndex)];
    FItems.erase(FItems.begin() + AIndex);
    // The layout lists may point at this zone or at any of its descendants, so they are emptied
    // before the delete.
    FZonePage->ForgetLayout();
    delete zone;
}

// Returns the index the zone had, or -1 when it is not in this list; deeper levels are not
// searched.
int TZoneList::Remove(TZone *AItem)
{
    const int index = IndexOf(AItem);
    if (index >= 0)
        Delete(index);
    return index;
}

void TZoneList::Clear()
{
    std::vector<TZone *> items;
    // The list is already empty while its zones are being destroyed.
    items.swap(FItems);
    FZonePage->ForgetLayout();
    for (TZone *zone : items)
        delete zone;
}

int TZoneList::IndexOf(TZone *AItem) const
{
    const auto it = std::find(FItems.begin(), FItems.end(), AItem);
    return it == FItems.end() ? -1 : int(it - FItems.begin());
}

// ANewIndex is the place after the move, since the zone is taken out before it is put back: moving
// 0 to 2 in A B C D gives B C A D. An index out of range changes nothing.
void TZoneList::Move(int ACurIndex, int ANewIndex)
{
    if (ACurIndex < 0 || ACurIndex >= Count() || ANewIndex < 0 || ANewIndex >= Count())
        return;
    TZone *zone = FItems[size_t(ACurIndex)];
    FItems.erase(FItems.begin() + ACurIndex);
    FItems.insert(FItems.begin() + ANewIndex, zone);
    FZonePage->SetNeedRebuild();
}

TZone *TZoneList::Items(int AIndex) const
{
    return AIndex >= 0 && AIndex < Count() ? FItems[size_t(AIndex)] : nullptr;
}

void TZoneList::Sort(int (*ACompare)(TZone *, TZone *))
{
    SortList(ACompare);
}

void TZoneList::SortList(const TCompare &ACompare)
{
    // An empty list passes -1 as the end, which SortListEx never uses because it returns first.
    SortListEx(ACompare, 0, Count() - 1);
}

void TZoneList::SortEx(int (*ACompare)(TZone *, TZone *), int ABeginIndex, int AEndIndex)
{
    SortListEx(ACompare, ABeginIndex, AEndIndex);
}

void TZoneList::SortListEx(const TCompare &ACompare, int ABeginIndex, int AEndIndex)
{
    FZonePage->SetNeedRebuild();
    // Besides having nothing to sort, an empty list would give std::clamp an upper bound of -1
    // below its lower bound 0, which is undefined.
    if (Count() < 2)
        return;
    ABeginIndex = std::clamp(ABeginIndex, 0, Count() - 1);
    // An end before the beginning shrinks the range to one zone: 3 to 1 in a list of five becomes
    // 3 to 3.
    AEndIndex = std::clamp(AEndIndex, ABeginIndex, Count() - 1);
    // A merge sort stays inside the range even when a caller's compare is inconsistent.
    std::stable_sort(FItems.begin() + ABeginIndex, FItems.begin() + AEndIndex + 1,
                     [&ACompare](TZone *A, TZone *B) { return ACompare(A, B) < 0; });
}

// ---- TZone ---------------------------------------------------------------------------------

TZone::TZone(TRyZonePage *AZonePage, TZone *AParentZone)
    : FLevel(AParentZone ? AParentZone->FLevel + 1 : 0), FChildZones(AZonePage, this),
      FZonePage(AZonePage), FParentZone(AParentZone)
{
}

// FChildZones deletes the zones below; the objects behind Data and DataEx are left to the caller.
TZone::~TZone() = default;

TRyZoneView *TZone::ZoneView() const
{
    return FZonePage->ZoneView();
}

void TZone::NeedRebuild()
{
    FZonePage->SetNeedRebuild();
}

void TZone::SetZoneName(const QString &AValue)
{
    if (FZoneName == AValue)
        return;
    // Opened before the change so that the rebuild mark is already set when the block closes.
    TUpdateBlock update(ZoneView());
    FZoneName = AValue;
    NeedRebuild();
}

// AField is FWidth or FHeight, passed by reference. A value of 0 or less is dropped and the old
// size stays.
void TZone::SetSize(int &AField, int AValue)
{
    if (AValue <= 0 || AField == AValue)
        return;
    TUpdateBlock update(ZoneView());
    AField = AValue;
    NeedRebuild();
}

void TZone::SetWidth(int AValue)
{
    SetSize(FWidth, AValue);
}

void TZone::SetHeight(int AValue)
{
    SetSize(FHeight, AValue);
}

void TZone::SetVisible(bool AValue)
{
    if (FVisible == AValue)
        return;
    TUpdateBlock update(ZoneView());
    FVisible = AValue;
    NeedRebuild();
}

void TZone::SetSelected(bool AValue)
{
    if (FSelected == AValue)
        return;
    TRyZoneView *view = ZoneView();
    TUpdateBlock update(view);
    // With single selection the whole tree is cleared first, collapsed branches included. Those
    // zones are reported with the page as sender, while this zone's own event below names the
    // view.
    if (!FZonePage->MultiSelect())
        FZonePage->ResetSelectedZones(FZonePage->Zones());
    FSelected = AValue;
    const QRect rect = FZonePage->ClientRect(this);
    // Fired after the field is written, so a handler that asks Selected() gets the new value. The
    // rectangle comes from the last layout pass.
    view->Fire(FZonePage, &TZoneEvents::OnSelectZone, view, this, rect, AValue);
    if (AValue)
        view->NotifyCurrentZone(this);
    NeedRebuild();
}

void TZone::SetExpanded(bool AValue)
{
    if (FExpanded == AValue)
        return;
    TRyZoneView *view = ZoneView();
    TUpdateBlock update(view);
    // Without this list, opening a nested zone on a page that allows only one expanded branch
    // would collapse its own parents and hide it. With B inside A, expanding B keeps A open and
    // collapses A's siblings.
    QList<TZone *> ancestors;
    for (TZone *parent = FParentZone; parent; parent = parent->FParentZone)
        ancestors.append(parent);
    FZonePage->ResetExpandedZones(FZonePage->Zones(), ancestors);
    FExpanded = AValue;
    // Rows below shift when this one opens or closes, so the row under the mouse may no longer be
    // the one marked.
    FZonePage->ResetMouseOverZones();
    const QRect rect = FZonePage->ClientRect(this);
    view->Fire(FZonePage, &TZoneEvents::OnExpandZone, view, this, rect, AValue);
    NeedRebuild();
}

void TZone::SetBlinking(bool AValue)
{
    if (FBlinking == AValue)
        return;
    TRyZoneView *view = ZoneView();
    TUpdateBlock update(view);
    FBlinking = AValue;
    if (AValue) {
        // Set at once, so handlers that watch BlinkRedraw see it without waiting for a timer tick.
        FBlinkRedraw = true;
        view->OpenBlinkTimer();
    } else {
        BlinkFlag = 0;
        // The view has one blink timer for its zones, so it is closed only when none of them
        // blinks any more. FBlinking has to be cleared before this count.
        if (view->GetBlinkingZoneCount() == 0)
            view->CloseBlinkTimer();
    }
    const QRect rect = FZonePage->ClientRect(this);
    // The event carries no on or off value; a handler reads it from Blinking().
    view->Fire(FZonePage, &TZoneEvents::OnBlinkZone, view, this, rect);
    NeedRebuild();
}

// Writes the fields directly, so the select, expand and blink events do not fire and the page's
// single-selection and single-expansion rules are not applied. Level, parent, page and display
// rectangle remain this zone's own.
void TZone::Assign(const TZone &ASource)
{
    FZoneName = ASource.FZoneName;
    FWidth = ASource.FWidth;
    FHeight = ASource.FHeight;
    FVisible = ASource.FVisible;
    FSelected = ASource.FSelected;
    FExpanded = ASource.FExpanded;
    FMouseOver = ASource.FMouseOver;
    FMouseDown = ASource.FMouseDown;
    FBlinking = ASource.FBlinking;
    FBlinkRedraw = ASource.FBlinkRedraw;
    BlinkFlag = ASource.BlinkFlag;
    Data = ASource.Data;
    DataEx = ASource.DataEx;
    Tag = ASource.Tag;
    // A copy that blinks needs the timer as much as its source.
    if (FBlinking)
        ZoneView()->OpenBlinkTimer();
    NeedRebuild();
}

// ---- TRyZonePage ---------------------------------------------------------------------------

TRyZonePage::TRyZonePage(TRyZoneView *AZoneView) : FZoneView(AZoneView), FZones(this, nullptr) {}

TRyZonePage::~TRyZonePage()
{
    // These lists only borrow the zones, which are deleted afterwards when FZones is destroyed.
    FDisplayZoneList.clear();
    FLaidOutZones.clear();
}

void TRyZonePage::SetTitle(const QString &AValue)
{
    if (FTitle == AValue)
        return;
    FTitle = AValue;
    FZoneView->RedrawView();
}

void TRyZonePage::SetItemSpace(int AValue)
{
    if (FItemSpace == AValue)
        return;
    FItemSpace = AValue;
    // Spacing enters every row's top and the total height, so the layout is marked stale before
    // the redraw is requested.
    SetNeedRebuild();
    FZoneView->RedrawView();
}

void TRyZonePage::SetMultiExpand(bool AValue)
{
    if (FMultiExpand == AValue)
        return;
    // Zones that are already expanded stay so; turning this off takes effect the next time
    // SetExpanded changes a zone.
    FMultiExpand = AValue;
    SetNeedRebuild();
    FZoneView->RedrawView();
}

// The flags that only change how the page is drawn.
#define ZONE_PAGE_DRAW_SETTER(Name)                                                               \
    void TRyZonePage::Set##Name(bool AValue)                                                      \
    {                                                                                             \
        if (F##Name == AValue)                                                                    \
            return;                                                                               \
        F##Name = AValue;                                                                         \
        FZoneView->RedrawView();                                                                  \
    }
// Each line expands to one setter for the field of that name. Turning MultiSelect off does not
// itself deselect anything; the next SetSelected that changes a zone does.
ZONE_PAGE_DRAW_SETTER(FillWidth)
ZONE_PAGE_DRAW_SETTER(MultiSelect)
ZONE_PAGE_DRAW_SETTER(HideSelection)
ZONE_PAGE_DRAW_SETTER(ShowAddBtn)
#undef ZONE_PAGE_DRAW_SETTER

QRect TRyZonePage::ClientRect(const TZone *AZone) const
{
    // Uses the offsets of the last pass, not the bars' current positions: a row laid out at 300
    // with an offset of 120 is at 180. A position changed since then shows here only after the
    // next rebuild.
    return AZone->FDisplayRect.translated(-FHorzScrollOffset, -FVertScrollOffset);
}

void TRyZonePage::ForgetLayout()
{
    FDisplayZoneList.clear();
    FLaidOutZones.clear();
    FTempLastDisplayZone = nullptr;
    // Rebuilt() answers false from here until the next pass, telling callers that the lists are
    // empty.
    FRebuildDisplay = false;
    FNeedRebuild = true;
}

void TRyZonePage::RebuildDisplay()
{
    // Kept for comparison, because LayoutScrollBars may clamp the positions or reset them to 0.
    const int vertBefore = FVert.Position;
    const int horzBefore = FHorz.Position;
    FRebuildDisplay = true;
    FNeedRebuild = false;
    FVisibleZoneCount = 0;
    FMaxWidth = 0;
    FTotalHeight = 0;
    FDisplayZoneList.clear();
    FLaidOutZones.clear();
    FTempLastDisplayZone = nullptr;
    CalculateDisplayZones(FZones);
    LayoutScrollBars();
    // Rows removed while scrolled to the end pull the position back: lay out the band that
    // position shows, or the view would paint one empty frame.
    if (FVert.Position != vertBefore || FHorz.Position != horzBefore) {
        FDisplayZoneList.clear();
        FLaidOutZones.clear();
        FTempLastDisplayZone = nullptr;
        FVisibleZoneCount = 0;
        FMaxWidth = 0;
        FTotalHeight = 0;
        // Say position 500 is clamped to 200: the first pass collected rows for 500, this one
        // collects those for 200. One repeat is enough, as the content's totals do not depend on
        // the position.
        CalculateDisplayZones(FZones);
        LayoutScrollBars();
    }
}

void TRyZonePage::CalculateDisplayZones(TZoneList &AList)
{
    const int count = AList.Count();
    for (int i = 0; i < count; ++i) {
        TZone *zone = AList.FItems[size_t(i)];
        // A hidden zone hides its whole subtree, since its children are not visited either.
        if (!zone->FVisible)
            continue;
        // The last index is tested first, so the only zone of a level gets zpBottom.
        zone->FZonePosition = i == count - 1 ? zpBottom : i == 0 ? zpTop : zpNone;
        CalculateZoneRect(zone);
        // Must be set before the recursion: the first child is placed under its parent, and the
        // next sibling under the last visible descendant.
        FTempLastDisplayZone = zone;
        if (zone->FExpanded && zone->FChildZones.Count() > 0)
            CalculateDisplayZones(zone->FChildZones);
    }
}

void TRyZonePage::CalculateZoneRect(TZone *AZone)
{
    const QRect &work = FZoneView->WorkRect();
    // Tops are in content coordinates, before scrolling. A previous row at 0 with height 30 and a
    // spacing of 2 puts this one at 32.
    const int top =
        FTempLastDisplayZone ? Bottom(FTempLastDisplayZone->FDisplayRect) + FItemSpace : work.y();
    const int width = FFillWidth ? work.width() : AZone->FWidth;
    AZone->FDisplayRect = QRect(work.x(), top, width, AZone->FHeight);
    // The visible band, measured from the top of the work area.
    const int position = FVert.Position;
    // With position 100 and a client height of 200, rows that end at 100 or later and start before
    // 300 are kept. A row ending exactly at 100 still counts.
    if (Bottom(AZone->FDisplayRect) - work.y() >= position
        && top - work.y() < FZoneView->GetActualClientHeight(this) + position)
        FDisplayZoneList.append(AZone);
    FLaidOutZones.append(AZone);
    if (!FFillWidth)
        FMaxWidth = std::max(FMaxWidth, AZone->FWidth);
    // Spacing is added between rows, not before the first: three rows of 30 with a spacing of 2
    // total 30 + 32 + 32 = 94. The counter therefore goes up only afterwards.
    FTotalHeight += AZone->FHeight + (FVisibleZoneCount > 0 ? FItemSpace : 0);
    ++FVisibleZoneCount;
}

void TRyZonePage::LayoutScrollBars()
{
    const QRect &work = FZoneView->WorkRect();
    const int m = FMaxWidth, t = FTotalHeight, w = work.width(), h = work.height();
    // Content exactly as wide (or tall) as the work area counts as fitting, so that the
    // other direction still gets its bar.
    bool horz = false, vert = false;
    if (m > w && t > h) {
        horz = vert = true;
    } else if (m <= w && t > h) {
        vert = true;
        // The vertical bar takes ScrollBarSize from the width, so content that fitted before may
        // not fit now: 190 in a work area of 200 needs the second bar once ScrollBarSize is 10 or
        // more.
        horz = m >= w - ScrollBarSize;
    } else if (m > w && t <= h) {
        horz = true;
        vert = t >= h - ScrollBarSize;
    }
    // Rows that fill the width leave m at 0, but a work area no wider than a bar could still pass
    // the test above.
    if (FFillWidth)
        horz = false;
    FHorz.Visible = horz;
    FVert.Visible = vert;

    const auto range = [](TZoneScrollBar &ABar, int AMax) {
        ABar.Min = 0;
        ABar.Max = std::max(AMax, 0);
        // Content of 1000 in a client height of 300 gives Max 700, and a position of 900 is pulled
        // back to 700.
        ABar.Position = std::clamp(ABar.Position, 0, ABar.Max);
    };
    if (horz) {
        FHorz.StepSize = 1;
        range(FHorz, m - FZoneView->GetActualClientWidth(this));
    } else {
        // A bar that goes away loses its position and part states too, so the content returns to
        // offset 0.
        FHorz = TZoneScrollBar();
    }
    if (vert) {
        // One step is the average row height including spacing, at least 1: 94 over three rows
        // gives 31. The inner max avoids dividing by zero.
        FVert.StepSize = std::max(t / std::max(FVisibleZoneCount, 1), 1);
        range(FVert, t - FZoneView->GetActualClientHeight(this));
        // The rows were placed at full width before it was known whether this bar is needed. Each
        // pass computes the widths afresh, so the cut does not add up; rows outside the band keep
        // the uncut width.
        for (TZone *zone : std::as_const(FDisplayZoneList))
            zone->FDisplayRect.setWidth(zone->FDisplayRect.width() - ScrollBarSize);
    } else {
        FVert = TZoneScrollBar();
    }
    // Copied only after clamping, so ClientRect agrees with the positions the bars show.
    FHorzScrollOffset = FHorz.Position;
    FVertScrollOffset = FVert.Position;

    // Where the bars lie, so that hit tests work before the next paint.
    const int clientWidth = FZoneView->GetActualClientWidth(this);
    const int clientHeight = FZoneView->GetActualClientHeight(this);
    if (horz) {
        const QRect bar(work.x(), Bottom(work) - ScrollBarSize, clientWidth, ScrollBarSize);
        const int thumb =
            m < 1 ? MinScrollThumbSize : ScrollThumbSize(bar.width(), clientWidth, m);
        FHorz.Geometry = LayoutScrollBar(bar, false, thumb, FHorz.Position, FHorz.Max);
    }
    if (vert) {
        const QRect bar(work.x() + work.width() - ScrollBarSize, work.y(), ScrollBarSize,
                        clientHeight);
        const int thumb = ScrollThumbSize(bar.height(), clientHeight, t);
        FVert.Geometry = LayoutScrollBar(bar, true, thumb, FVert.Position, FVert.Max);
    }
}

void TRyZonePage::ResetSelectedZones(TZoneList &AList)
{
    for (TZone *zone : AList.FItems) {
        const bool was = zone->FSelected;
        // Cleared before the event, so a handler already finds the zone deselected.
        zone->FSelected = false;
        if (was) {
            const QRect rect = ClientRect(zone);
            FZoneView->Fire(this, &TZoneEvents::OnSelectZone, this, zone, rect, false);
        }
        ResetSelectedZones(zone->FChildZones);
    }
}

void TRyZonePage::ResetExpandedZones(TZoneList &AList, const QList<TZone *> &AKeep)
{
    if (FMultiExpand)
        return;
    for (TZone *zone : AList.FItems) {
        if (!AKeep.contains(zone)) {
            const bool was = zone->FExpanded;
            zone->FExpanded = false;
            if (was) {
                const QRect rect = ClientRect(zone);
                FZoneView->Fire(this, &TZoneEvents::OnExpandZone, this, zone, rect, false);
            }
        }
        // Runs for kept zones as well: an ancestor stays open while its other branches are
        // collapsed.
        ResetExpandedZones(zone->FChildZones, AKeep);
    }
}

void TRyZonePage::ResetMouseOverZones()
{
    // Only rows in the visible band are reset.
    for (TZone *zone : std::as_const(FDisplayZoneList)) {
        if (!zone->FMouseOver)
            continue;
        zone->FMouseOver = false;
        zone->FMouseDown = false;
        zone->HitTestIndex = -1;
        if (FZoneView->ShadeTimerEnable()) {
            // The count is in place before the shade timer starts.
            zone->FShadeCount = 10;
            FZoneView->StartShadeTimer();
        }
    }
}

void TRyZonePage::AdjustZoneRect(TZone *AZone, QRect &ARect)
{
    // The handler edits ARect in place, and the caller reads the result from it.
    FZoneView->Fire(this, &TZoneEvents::OnAdjustZoneRect, this, AZone, ARect);
}

// ---- TRyZonePageList -----------------------------------------------------------------------

TRyZonePage *TRyZonePageList::Add()
{
    // Pages are held by pointer, so the returned address stays valid while the list grows, until
    // Clear destroys the page.
    FItems.push_back(std::make_unique<TRyZonePage>(FZoneView));
    return FItems.back().get();
}

void TRyZonePageList::Clear()
{
    // Destroys the pages together with their zones, so pointers to either must be dropped
    // beforehand.
    FItems.clear();
}

int TRyZonePageList::IndexOf(const TRyZonePage *APage) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == APage)
            return int(i);
    return -1;
}

TRyZonePage *TRyZonePageList::Items(int AIndex) const
{
    return AIndex >= 0 && AIndex < Count() ? FItems[size_t(AIndex)].get() : nullptr;
}
