/*
 * Keeps one zone per item in a single embedded zone view, so a zone's place in the view's list is
 * the item's index. Pointer moves seen by eventFilter and keys given to PopupKeyPress both move
 * the view's one selection. A click looks up the index of its zone, Enter takes the index of the
 * selected one, and both end in PickItem. SetCombobox also sets the popup's size, so the list is
 * filled before it is placed.
 */
#include "UI/PopupList.h"

#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "UI/ZoneView.h"
#include "core/ExceptionLogger.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <exception>
#include <limits>

namespace {

const TLogScope PopupListLog{LogUIException, "UI.bpl", "RyUI_PopupList", ""};

} // namespace

TRyZoneView *CreatePopupZoneView(QWidget *APopup)
{
    auto *view = new TRyZoneView(APopup);
    view->SetAutoFocus(false);
    view->setFocusPolicy(Qt::NoFocus);
    view->SetShadeTimerEnable(false);
    // Brings the view's mouse moves to the popup's eventFilter; without it the highlight would not
    // follow the pointer.
    view->installEventFilter(APopup);
    return view;
}

void FollowPointer(TRyZoneView *AView, const QPoint &APoint,
                   const std::function<bool(TZone *)> &ASkip)
{
    TZone *zone = AView->GetZoneFromPoint(APoint);
    // Over no row the last highlight stays. A row already selected returns before the lock is
    // taken, so moving within one row costs only the lookup.
    if (!zone || zone->Selected() || (ASkip && ASkip(zone)))
        return;
    std::lock_guard lock(AView->Lock());
    zone->SetSelected(true);
}

TfrmPopupList::TfrmPopupList(QWidget *AOwner) : TRySkinPopupForm(AOwner)
{
    setAttribute(Qt::WA_X11NetWmWindowTypeDropDownMenu);
    setAccessibleName(tr("列表"));
    // The width matters when SetCombobox gets no box: the view then becomes 238 - 4 = 234 wide.
    resize(238, 288);
    FZoneView = CreatePopupZoneView(this);
    TZoneEvents &events = FZoneView->Events();
    events.OnClickZone = [this](QObject *, TZone *AZone, const QRect &, int) {
        PopupListLog.Guard("TfrmPopupList.OnClickZone", [&] { OnClickZone(AZone); });
    };
    events.OnDrawZone = [this](QObject *, QPainter &APainter, TZone *AZone, const QRect &ARect) {
        OnDrawZone(APainter, AZone, ARect);
    };
}

TfrmPopupList::~TfrmPopupList() = default;

void TfrmPopupList::SetCombobox(QWidget *ACombobox, const QStringList &AItems, int ADropDownCount,
                                int AItemIndex)
{
    PopupListLog.Guard("TfrmPopupList.SetCombobox", [&] {
        FCombobox = ACombobox;
        FItems = AItems;
        // At least one row, so a count of 0 still shows an item.
        FDropDownCount = std::max(ADropDownCount, 1);
        FZoneView->BeginUpdate();
        TZoneList *list = FZoneView->LockZoneList();
        list->Clear();
        for (const QString &item : AItems) {
            TZone *zone = list->Add();
            zone->SetZoneName(item);
            zone->SetHeight(ItemHeight);
        }
        const int total = int(AItems.size()) * ItemHeight;
        FZoneView->UnLockZoneList();
        FZoneView->EndUpdate();
        // The view sits 2 pixels inside the popup on every side, so a box 200 wide gives a view of
        // 196 and a popup of 200 again. With 25 items and 10 rows the view is min(220, 550) = 220
        // high and the popup 224; with 3 items they are 66 and 70.
        const int width = (ACombobox ? ACombobox->width() : this->width()) - 4;
        FZoneView->setGeometry(2, 2, std::max(width, 0),
                               std::min(FDropDownCount * ItemHeight, total));
        resize(FZoneView->width() + 4, FZoneView->height() + 4);
        // An index outside the items, -1 included, highlights nothing. This comes after the
        // resizing because scrolling a row into view depends on the view's final height.
        if (AItemIndex >= 0 && AItemIndex < AItems.size()) {
            TZone *zone = FZoneView->LockZoneList()->Items(AItemIndex);
            zone->SetSelected(true);
            FZoneView->UnLockZoneList();
            FZoneView->ScrollIntoView(zone);
        }
    });
}

int TfrmPopupList::HighlightedIndex() const
{
    TZoneList *list = FZoneView->LockZoneList();
    const int index = list->IndexOf(FZoneView->GetSelected(false));
    FZoneView->UnLockZoneList();
    return index;
}

void TfrmPopupList::OnClickZone(TZone *AZone)
{
    TZoneList *list = FZoneView->LockZoneList();
    const int index = list->IndexOf(AZone);
    // Unlocked before the pick, because PickItem runs the opener's handlers and they should not
    // run under the list's lock.
    FZoneView->UnLockZoneList();
    PickItem(index);
}

void TfrmPopupList::PickItem(int AItemIndex)
{
    hide();
    // Keeps ClosePopupForms from freeing this list while a SelectedItem handler runs, for instance
    // when the handler itself closes the popups.
    SetCanDestroy(false);
    PopupListLog.Guard("TfrmPopupList.OnSelectedItem", [&] { Q_EMIT SelectedItem(AItemIndex); });
    SetCanDestroy(true);
    // Freed once the click that picked has been handled.
    deleteLater();
}

void TfrmPopupList::DrawZoneFrame(QPainter &APainter, const QImage &AImage, const QRect &ARect)
{
    TSkinHelper::DrawButton(APainter, AImage, ARect, 4);
}

void TfrmPopupList::OnDrawZone(QPainter &APainter, TZone *AZone, const QRect &ARect)
{
    // Drawn before the custom drawer is called, so that one paints over the highlight and replaces
    // only the text.
    if (AZone->Selected() || AZone->MouseDown())
        DrawZoneFrame(APainter, PopupSkin().Selected, ARect);
    if (FOnCustomDrawItem) {
        FOnCustomDrawItem(FCombobox, APainter, AZone, ARect);
        return;
    }
    const QFont font = FZoneView->font();
    // Leaves 4 pixels on the left and 2 on the right: a row 196 wide has 190 for its text.
    const QRect text(ARect.left() + 4, ARect.top(), ARect.width() - 6, ARect.height());
    APainter.setFont(font);
    APainter.setPen(PopupSkin().Text);
    // An item wider than the box ends in an ellipsis rather than being cut.
    APainter.drawText(
        text, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(font).elidedText(AZone->ZoneName(), Qt::ElideRight, text.width()));
}

// Keys not listed here are left to the focused control. A key added here also needs its case in
// PopupKeyPress, or it is taken and does nothing.
bool TfrmPopupList::HandlesKey(const QKeyEvent &AEvent) const
{
    switch (AEvent.key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        return true;
    default:
        return false;
    }
}

void TfrmPopupList::PopupKeyPress(QKeyEvent *AEvent)
{
    // One row less than a full page, so a row of the old page stays in view: 10 rows move by 9.
    // The floor of 1 keeps a one-row list moving.
    const int page = std::max(FDropDownCount - 1, 1);
    switch (AEvent->key()) {
    case Qt::Key_Up:
        FZoneView->MoveSelection(-1);
        break;
    case Qt::Key_Down:
        FZoneView->MoveSelection(1);
        break;
    case Qt::Key_PageUp:
        FZoneView->MoveSelection(-page);
        break;
    case Qt::Key_PageDown:
        FZoneView->MoveSelection(page);
        break;
    case Qt::Key_Home:
        // Home and End ask for the largest move either way and leave it to MoveSelection to stop
        // at the first or last row.
        FZoneView->MoveSelection(std::numeric_limits<int>::min());
        break;
    case Qt::Key_End:
        FZoneView->MoveSelection(std::numeric_limits<int>::max());
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // With no row highlighted Enter picks nothing and the list stays open.
        if (HighlightedIndex() >= 0)
            PickItem(HighlightedIndex());
        break;
    case Qt::Key_Escape:
        // The popup may be gone after this call, so no member may be used behind it.
        FreePopupForm(this);
        break;
    default:
        break;
    }
}

bool TfrmPopupList::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // The move is only watched here; the base class decides whether it goes on to the view.
    if (AWatched == FZoneView && AEvent->type() == QEvent::MouseMove)
        FollowPointer(FZoneView, static_cast<QMouseEvent *>(AEvent)->position().toPoint());
    return TRySkinPopupForm::eventFilter(AWatched, AEvent);
}
