/*
 * Shows a QMenu as a chain of popup forms, one for each open level. TRyPopupMenu owns the items
 * and two factories, one for the top form and one for the forms below it. PopupEx makes the top
 * form, loads the items and only then places it, since the position depends on the form's size.
 * From then on each form checks the pointer on a timer and opens a child form, owned by itself,
 * for an item with a submenu. Freeing a form therefore takes the levels below it along.
 */
#include "UI/PopupMenu.h"

#include "UI/DefaultMenuPopup.h"
#include "UI/Resource.h"
#include "core/ExceptionLogger.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTimerEvent>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace {

const TLogScope PopupMenuLog{LogUIException, "UI.bpl", "RyUI_PopupMenu", ""};

// The whole screen a point lies on (the first screen when it lies on none).
QRect ScreenRectAt(const QPoint &AGlobal)
{
    const QScreen *screen = QGuiApplication::screenAt(AGlobal);
    // A point in a gap between monitors falls back to the primary screen; the fixed rectangle
    // serves only when there is no screen at all.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(0, 0, 800, 600);
}

TRyPopupMenuForm *MakeDefaultMenuForm(QWidget *AOwner)
{
    return new TfrmPopupForm_DefaultMenu(AOwner);
}

} // namespace

// ---- TRyPopupMenuForm -------------------------------------------------------------------

TRyPopupMenuForm::TRyPopupMenuForm(QWidget *AOwner) : TRySkinPopupForm(AOwner)
{
    setAttribute(Qt::WA_X11NetWmWindowTypePopupMenu);
    setAccessibleName(tr("菜单"));
}

TRyPopupMenuForm::~TRyPopupMenuForm()
{
    FHoverTimer.stop();
}

TRyPopupMenuForm *TRyPopupMenuForm::ParentMenuForm() const
{
    // A child form is created with its parent form as owner, so the chain can be walked upwards; a
    // top form has no parent and answers null.
    return qobject_cast<TRyPopupMenuForm *>(parentWidget());
}

// The base form has no items of its own. A derived form overrides this and QueryHitMenuItem
// together, or hovering finds no item and no child opens.
void TRyPopupMenuForm::LoadMenuItems(QMenu *) {}

void TRyPopupMenuForm::QueryHitMenuItem(const QPoint &, QAction *&AHitMenu, QRect &AHitMenuRect)
{
    AHitMenu = nullptr;
    AHitMenuRect = QRect();
}

QPoint TRyPopupMenuForm::ChildMenuPosition(const QRect &AHitMenuRect, const QSize &AChild,
                                           const QRect &AScreen)
{
    // Uses x + width, because QRect::right() is one less. On a screen 1920 wide, an item at x
    // 1700, 150 wide, with a child of 200 would reach 2050, so the child goes left to 1700 - 200 -
    // 1 = 1499.
    const int right = AHitMenuRect.x() + AHitMenuRect.width();
    const int bottom = AHitMenuRect.y() + AHitMenuRect.height();
    QPoint at(right, AHitMenuRect.y());
    if (right + AChild.width() > AScreen.x() + AScreen.width())
        at.setX(AHitMenuRect.x() - AChild.width() - 1);
    // Too low, the child lines up its bottom with the item's: on a screen 1080 high, an item at y
    // 1000, 22 high, puts a child of 300 at 1022 - 300 = 722. A child too tall for that starts at
    // the screen's top.
    if (AHitMenuRect.y() + AChild.height() > AScreen.y() + AScreen.height())
        at.setY(std::max(bottom - AChild.height(), AScreen.y()));
    return at;
}

void TRyPopupMenuForm::GetChildMenuPopupPosition(const QRect &AHitMenuRect, int AChildWidth,
                                                 int AChildHeight, QPoint &APosition)
{
    // The item's centre chooses the screen, so the rectangle must be in screen coordinates.
    APosition = ChildMenuPosition(AHitMenuRect, QSize(AChildWidth, AChildHeight),
                                  ScreenRectAt(AHitMenuRect.center()));
}

void TRyPopupMenuForm::DoAlphaShow()
{
    TRySkinPopupForm::DoAlphaShow();
    // Starting a QBasicTimer that already runs restarts it, so repeated showings never leave two
    // hover timers.
    FHoverTimer.start(HoverInterval, this);
}

void TRyPopupMenuForm::timerEvent(QTimerEvent *AEvent)
{
    // Other timers belong to the base class, whose delayed showing depends on getting its own
    // ticks.
    if (AEvent->timerId() == FHoverTimer.timerId())
        PopupMenuLog.Guard("TRyPopupMenuForm.WMTimer", [this] { CheckHoverMenuItem(); });
    else
        TRySkinPopupForm::timerEvent(AEvent);
}

void TRyPopupMenuForm::CheckHoverMenuItem()
{
    QAction *hit = nullptr;
    QRect rect;
    QueryHitMenuItem(QCursor::pos(), hit, rect);
    // The same item as at the last tick changes nothing, so an open child is not rebuilt while the
    // pointer rests. Leaving records null, so coming back to the item counts as a new hit and
    // opens its child afresh.
    if (hit == FCurHitMenu)
        return;
    FCurHitMenu = hit;
    // Leaving the menu keeps an open child: the pointer is on its way there.
    if (hit)
        OpenChildMenu(hit, rect);
}

void TRyPopupMenuForm::OpenChildMenu(QAction *AItem, const QRect &AHitMenuRect)
{
    // Comes before the checks, so moving to an item without a submenu also closes its neighbour's
    // child.
    FreePopupForm(FChildPopupForm);
    // A disabled item, or one whose submenu holds nothing, opens no (empty) child.
    if (!AItem->menu() || !AItem->isEnabled() || AItem->menu()->actions().isEmpty())
        return;
    CreateChildPopupForm(AItem);
    if (!FChildPopupForm)
        return;
    QPoint at;
    GetChildMenuPopupPosition(AHitMenuRect, FChildPopupForm->width(), FChildPopupForm->height(),
                              at);
    PopupChildMenuForm(at);
}

void TRyPopupMenuForm::CreateChildPopupForm(QAction *AItem)
{
    FreePopupForm(FChildPopupForm);
    if (!FRyPopupMenu || !FRyPopupMenu->SubPopupMenuFormClass())
        return;
    // The child gets the same TRyPopupMenu before loading, because it takes the factory for the
    // next level from there.
    TRyPopupMenuForm *child = FRyPopupMenu->SubPopupMenuFormClass()(this);
    child->SetRyPopupMenu(FRyPopupMenu);
    child->LoadMenuItems(AItem->menu());
    FChildPopupForm = child;
}

void TRyPopupMenuForm::PopupChildMenuForm(const QPoint &APosition)
{
    if (!FChildPopupForm)
        return;
    FChildPopupForm->PopupAt(APosition);
    FChildPopupForm->repaint();
}

// ---- TRyPopupMenu -----------------------------------------------------------------------

TRyPopupMenu::TRyPopupMenu(QObject *AOwner)
    : QObject(AOwner), FItems(std::make_unique<QMenu>()), FPopupMenuFormClass(MakeDefaultMenuForm),
      FSubPopupMenuFormClass(MakeDefaultMenuForm)
{
}

TRyPopupMenu::~TRyPopupMenu()
{
    // Its forms show this menu's items: they go first.
    FreePopupForm(FPopupForm);
}

void TRyPopupMenu::Popup(const QPoint &AGlobal)
{
    PopupEx(AGlobal, false);
}

QPoint TRyPopupMenu::PopupPosition(const QPoint &AGlobal, const QSize &ASize, const QRect &AScreen,
                                   bool AAdjustX, bool AAdjustY)
{
    QPoint at = AGlobal;
    const int right = AScreen.x() + AScreen.width(), bottom = AScreen.y() + AScreen.height();
    // Flips to the other side of the point: at x 1800, a menu 200 wide on a screen of 1920 goes to
    // 1800 - 200 - 1 = 1599. Without AAdjustX the slide below puts it at 1720 instead.
    if (AAdjustX && at.x() + ASize.width() > right)
        at.setX(std::max(at.x() - ASize.width() - 1, AScreen.x()));
    if (AAdjustY && at.y() + ASize.height() > bottom)
        at.setY(std::max(at.y() - ASize.height(), AScreen.y()));
    // A menu that is not flipped (the title bar's menus open below their button) still never
    // hangs off the screen: it slides in just as far as it must.
    at.setX(std::max(AScreen.x(), std::min(at.x(), right - ASize.width())));
    // The screen's top is applied last, so a menu taller than the screen shows its beginning and
    // loses its end.
    at.setY(std::max(AScreen.y(), std::min(at.y(), bottom - ASize.height())));
    return at;
}

void TRyPopupMenu::PopupEx(const QPoint &AGlobal, bool ACanActivate)
{
    PopupMenuLog.Guard("TRyPopupMenu.PopupEx", [&] {
        // Both factories are checked before the old form is freed, so a missing one leaves an open
        // menu as it was.
        if (!FPopupMenuFormClass)
            throw std::runtime_error("TRyPopupMenu.PopupMenuFormClass can not be nil");
        if (!FSubPopupMenuFormClass)
            throw std::runtime_error("TRyPopupMenu.SubPopupMenuFormClass can not be nil");
        // A menu opened again replaces its earlier form; with no items the old form goes and none
        // takes its place.
        FreePopupForm(FPopupForm);
        if (FItems->actions().isEmpty())
            return;
        // The top form has no owner widget, so this object frees it, on the next PopupEx or in the
        // destructor.
        TRyPopupMenuForm *form = FPopupMenuFormClass(nullptr);
        form->SetCanActivate(ACanActivate);
        form->SetRyPopupMenu(this);
        form->LoadMenuItems(FItems.get());
        FPopupForm = form;
        form->PopupAt(
            PopupPosition(AGlobal, form->size(), ScreenRectAt(AGlobal), FAdjustX, FAdjustY));
        form->repaint();
    });
}

void SetPopupMenu(QWidget *AControl, TRyPopupMenu *AMenu)
{
    // With this policy Qt emits customContextMenuRequested instead of calling the control's own
    // context menu handler.
    AControl->setContextMenuPolicy(Qt::CustomContextMenu);
    const QPointer<TRyPopupMenu> menu(AMenu);
    // AMenu is the connection's context, so the connection ends with the menu, and it ends with
    // AControl as the sender; the captured control is therefore alive whenever the lambda runs.
    QObject::connect(AControl, &QWidget::customContextMenuRequested, AMenu,
                     [AControl, menu](const QPoint &APoint) {
                         if (menu)
                             menu->Popup(AControl->mapToGlobal(APoint));
                     });
}
