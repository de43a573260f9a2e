// The skinned popup menu that stands in for the platform's menus everywhere: its items are a
// tree of QActions (a child menu's actions hang on its action's menu()), and showing it makes
// a skinned menu form that draws them; hovering an item with sub-items opens a child form
// beside it. The item tree itself is never shown. Closing follows the popup rules.
#pragma once

#include "UI/Palette.h"
#include "UI/PopupForms.h"

#include <QColor>
#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class TRyPopupMenu;

// The menu forms: one per level of the menu that shows.
class TRyPopupMenuForm : public TRySkinPopupForm {
    Q_OBJECT

public:
    // The hover poll that opens child menus.
    static constexpr int HoverInterval = 100;

    explicit TRyPopupMenuForm(QWidget *AOwner = nullptr);
    ~TRyPopupMenuForm() override;

    TRyPopupMenu *RyPopupMenu() const { return FRyPopupMenu; }
    void SetRyPopupMenu(TRyPopupMenu *AValue) { FRyPopupMenu = AValue; }
    TRyPopupMenuForm *ChildPopupForm() const { return FChildPopupForm; }
    // The item under the pointer at the last hover poll.
    QAction *CurHitMenu() const { return FCurHitMenu; }
    // The menu form that opened this one as its child, or none for the top level.
    TRyPopupMenuForm *ParentMenuForm() const;

    // Shows the actions of AValue (a level of the tree); empty here.
    virtual void LoadMenuItems(QMenu *AValue);
    // The item under a screen point and its row's screen rectangle; none here.
    virtual void QueryHitMenuItem(const QPoint &AGlobal, QAction *&AHitMenu, QRect &AHitMenuRect);
    // Where a child of AChildWidth by AChildHeight opens beside the item's screen rectangle:
    // right of the item, level with its top; left of it, or bottom-aligned, when the screen
    // has no room.
    virtual void GetChildMenuPopupPosition(const QRect &AHitMenuRect, int AChildWidth,
                                           int AChildHeight, QPoint &APosition);
    static QPoint ChildMenuPosition(const QRect &AHitMenuRect, const QSize &AChild,
                                    const QRect &AScreen);
    // One step of the hover poll: the item under the pointer opens its child.
    void CheckHoverMenuItem();

protected:
    void DoAlphaShow() override;
    void timerEvent(QTimerEvent *AEvent) override;
    // A new child form for AItem's sub-items (an open child is freed first).
    void CreateChildPopupForm(QAction *AItem);
    // Opens the child beside the item's screen rectangle.
    void OpenChildMenu(QAction *AItem, const QRect &AHitMenuRect);
    void PopupChildMenuForm(const QPoint &APosition);

private:
    TRyPopupMenu *FRyPopupMenu = nullptr;
    QPointer<TRyPopupMenuForm> FChildPopupForm;
    QPointer<QAction> FCurHitMenu;
    QBasicTimer FHoverTimer; // timer 2
};

// Makes the form of a menu level; AOwner is the parent form for child menus.
using TPopupMenuFormClass = std::function<TRyPopupMenuForm *(QWidget *AOwner)>;

class TRyPopupMenu : public QObject {
    Q_OBJECT

public:
    explicit TRyPopupMenu(QObject *AOwner = nullptr);
    ~TRyPopupMenu() override;

    // The item tree: add items with its addAction, addSeparator and addMenu.
    QMenu *Items() const { return FItems.get(); }
    // The open top-level form, if any.
    TRyPopupMenuForm *PopupForm() const { return FPopupForm; }

    const TPopupMenuFormClass &PopupMenuFormClass() const { return FPopupMenuFormClass; }
    void SetPopupMenuFormClass(TPopupMenuFormClass AValue) { FPopupMenuFormClass = AValue; }
    const TPopupMenuFormClass &SubPopupMenuFormClass() const { return FSubPopupMenuFormClass; }
    void SetSubPopupMenuFormClass(TPopupMenuFormClass AValue) { FSubPopupMenuFormClass = AValue; }
    // Flip left of the point, or move above it, when the menu would leave the screen.
    bool AdjustX() const { return FAdjustX; }
    void SetAdjustX(bool AValue) { FAdjustX = AValue; }
    bool AdjustY() const { return FAdjustY; }
    void SetAdjustY(bool AValue) { FAdjustY = AValue; }
    // The least width of the item area.
    int MinWidth() const { return FMinWidth; }
    void SetMinWidth(int AValue) { FMinWidth = AValue; }
    // The icon column in CustomColor instead of the theme's colour.
    bool UseCustomColor() const { return FUseCustomColor; }
    void SetUseCustomColor(bool AValue) { FUseCustomColor = AValue; }
    QColor CustomColor() const { return FCustomColor; }
    void SetCustomColor(const QColor &AValue) { FCustomColor = AValue; }

    // Shows the menu with its top-left at a screen point.
    void Popup(const QPoint &AGlobal);
    // The same; ACanActivate lets the menu take the activation.
    virtual void PopupEx(const QPoint &AGlobal, bool ACanActivate);
    // Where a menu of ASize shown at AGlobal goes on a screen of AScreen: flipped to the left
    // or above the point as AAdjustX and AAdjustY allow, and always inside the screen.
    static QPoint PopupPosition(const QPoint &AGlobal, const QSize &ASize, const QRect &AScreen,
                                bool AAdjustX, bool AAdjustY);

private:
    std::unique_ptr<QMenu> FItems;
    QPointer<TRyPopupMenuForm> FPopupForm;
    TPopupMenuFormClass FPopupMenuFormClass;
    TPopupMenuFormClass FSubPopupMenuFormClass;
    bool FAdjustX = true;
    bool FAdjustY = true;
    int FMinWidth = 140;
    bool FUseCustomColor = false;
    QColor FCustomColor = LightPalette().Link;
};

// Makes AMenu the control's context menu: a right click (or the menu key) on it shows the menu
// at the pointer.
void SetPopupMenu(QWidget *AControl, TRyPopupMenu *AMenu);
