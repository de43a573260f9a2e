// The skinned menu over a tree of actions: the rows and size of a level (hidden items, the
// separator's line, the least width), where a menu and its child menus open at the screen's
// edges, the hover that opens a child, what a click does (auto-check before the handler, the
// forms kept alive while it runs, nothing for child-menu and disabled items), the check mark
// in place of the icon, a second popup of the same menu, a missing form class, the keyboard,
// a control's context menu, and shots of open menus under every theme (build/shots/menus/).
#include "PopupSamples.h"
#include "PopupTestBase.h"
#include "ThemeKey.h"
#include "UI/BaseSkinForm.h"
#include "UI/DefaultMenuPopup.h"
#include "UI/PopupMenu.h"
#include "UI/Resource.h"
#include "UI/SkinManager.h"
#include "UI/ZoneView.h"
#include "common/Until.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

class PopupMenu : public TPopupTest<> {
protected:
    void SetUp() override
    {
        TPopupTest::SetUp();
        Menu = std::make_unique<TRyPopupMenu>();
    }

    void TearDown() override
    {
        Menu.reset();
        TPopupTest::TearDown();
    }

    TfrmPopupForm_DefaultMenu *Form() const
    {
        return static_cast<TfrmPopupForm_DefaultMenu *>(Menu->PopupForm());
    }
    static TfrmPopupForm_DefaultMenu *ChildOf(TRyPopupMenuForm *AForm)
    {
        return static_cast<TfrmPopupForm_DefaultMenu *>(AForm->ChildPopupForm());
    }
    // The centre of a row, in the zone view of AForm.
    static QPoint RowCentre(TfrmPopupForm_DefaultMenu *AForm, QAction *AItem)
    {
        TRyZoneView *view = AForm->ZoneView();
        view->GetTotalZoneHeight(false); // lays the rows out
        TZoneList *list = view->LockZoneList();
        QPoint centre;
        for (int i = 0; i < list->Count(); ++i)
            if (list->Items(i)->Data == AItem)
                centre = view->ActivePage()->ClientRect(list->Items(i)).center();
        view->UnLockZoneList();
        return centre;
    }
    static void ClickRow(TfrmPopupForm_DefaultMenu *AForm, QAction *AItem)
    {
        QTest::mouseClick(AForm->ZoneView(), Qt::LeftButton, {}, RowCentre(AForm, AItem));
    }
    void Key(int AKey) { QTest::keyClick(Host.get(), Qt::Key(AKey)); }
    static QRect Screen() { return QGuiApplication::primaryScreen()->geometry(); }

    std::unique_ptr<TRyPopupMenu> Menu;
};

TEST_F(PopupMenu, TwoItemsAndASeparatorMake49PixelsOfRowsIn53ByAtLeast144)
{
    Menu->Items()->addAction(QStringLiteral("打开"));
    Menu->Items()->addSeparator();
    Menu->Items()->addAction(QStringLiteral("关闭"));
    QAction *hidden = Menu->Items()->addAction(QStringLiteral("隐藏的项"));
    hidden->setVisible(false);
    Menu->Popup(QPoint(100, 100));
    ASSERT_TRUE(Form());
    EXPECT_EQ(Form()->ZoneView()->geometry(), QRect(2, 2, 140, 49));
    EXPECT_EQ(Form()->size(), QSize(144, 53));
    EXPECT_EQ(Form()->pos(), QPoint(100, 100));

    // The separator's line lies 2 pixels below the top of its 5-pixel row, from x 32 on.
    const QImage image = Form()->grab().toImage();
    const int top = 2 + 22;
    const QColor line = image.pixelColor(2 + 60, top + 2);
    EXPECT_NE(line, image.pixelColor(2 + 60, top + 1));
    EXPECT_EQ(image.pixelColor(2 + 60, top + 1), image.pixelColor(2 + 60, top + 3));
    EXPECT_NE(image.pixelColor(2 + 31, top + 2), line);

    // A long caption widens the menu: its text width * 115 / 100 + 50.
    const QString longCaption = QStringLiteral("把张晓明移到市场部与华东区销售团队的联系人分组");
    Menu->Items()->addAction(longCaption);
    Menu->Popup(QPoint(100, 100));
    const int text = QFontMetrics(Form()->ZoneView()->font()).horizontalAdvance(longCaption);
    EXPECT_NEAR(Form()->ZoneView()->width(), text * 115 / 100 + 50, 2);
}

TEST_F(PopupMenu, AMenuOfHiddenItemsIsAnEmptyStripAndAMenuOfNoneShowsNothing)
{
    Menu->Popup(QPoint(100, 100));
    EXPECT_EQ(Menu->PopupForm(), nullptr);
    Menu->Items()->addAction(QStringLiteral("隐藏"))->setVisible(false);
    Menu->Popup(QPoint(100, 100));
    ASSERT_TRUE(Form());
    EXPECT_EQ(Form()->size(), QSize(144, 4));
}

TEST(PopupMenuPosition, FlipsLeftAtTheRightEdgeAndUpAtTheBottom)
{
    const QRect screen(0, 0, 800, 600);
    const QSize menu(144, 53);
    const struct {
        QPoint At;
        bool AdjustX, AdjustY;
        QPoint Expected;
    } cases[] = {
        {{100, 100}, true, true, {100, 100}},
        // Ends one pixel left of the point.
        {{700, 100}, true, true, {555, 100}},
        {{100, 580}, true, true, {100, 527}},
        {{700, 580}, true, true, {555, 527}},
        // Not flipped, yet slid onto the screen.
        {{700, 580}, false, false, {656, 547}},
        {{700, 100}, false, true, {656, 100}},
        {{-20, -5}, false, false, {0, 0}},
        // Exactly fitting stays.
        {{656, 547}, true, true, {656, 547}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TRyPopupMenu::PopupPosition(c.At, menu, screen, c.AdjustX, c.AdjustY),
                  c.Expected)
            << c.At.x() << "," << c.At.y();
    // A screen to the right of the first: its own edges count.
    EXPECT_EQ(TRyPopupMenu::PopupPosition({1550, 100}, menu, QRect(800, 0, 800, 600), true, true),
              QPoint(1405, 100));
    // Taller than the room above: kept on the screen.
    EXPECT_EQ(TRyPopupMenu::PopupPosition({100, 300}, QSize(144, 500), screen, true, true),
              QPoint(100, 0));
}

TEST(PopupMenuPosition, AChildOpensBesideItsItemTowardTheFreeSide)
{
    const QRect screen(0, 0, 800, 600);
    const QSize child(144, 97);
    const struct {
        QRect Item;
        QPoint Expected;
    } cases[] = {
        {{102, 102, 140, 22}, {242, 102}},
        {{602, 102, 140, 22}, {457, 102}},
        {{102, 560, 140, 22}, {242, 485}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TRyPopupMenuForm::ChildMenuPosition(c.Item, child, screen), c.Expected)
            << c.Item.x() << "," << c.Item.y();
}

TEST_F(PopupMenu, ThePointerOnAnItemWithSubItemsOpensItsChildBesideIt)
{
    FillSampleMenu(Menu.get(), false);
    QAction *status = Menu->Items()->actions().at(3);
    ASSERT_TRUE(status->menu());
    const QRect screen = Screen();
    Menu->Popup(QPoint(50, 50));
    const int menuWidth = Form()->width();
    for (const bool nearRight : {false, true}) {
        // Near the right edge the menu itself still fits, its child does not.
        Menu->Popup(QPoint(nearRight ? screen.x() + screen.width() - menuWidth - 20 : 50, 50));
        TfrmPopupForm_DefaultMenu *form = Form();
        const QPoint row = RowCentre(form, status);
        QCursor::setPos(form->ZoneView()->mapToGlobal(row));
        ASSERT_EQ(QCursor::pos(), form->ZoneView()->mapToGlobal(row));
        ASSERT_TRUE(form->isVisible());
        QAction *hit = nullptr;
        QRect hitRect;
        form->QueryHitMenuItem(QCursor::pos(), hit, hitRect);
        ASSERT_EQ(hit, status) << row.x() << "," << row.y();
        form->CheckHoverMenuItem();
        TfrmPopupForm_DefaultMenu *child = ChildOf(form);
        ASSERT_TRUE(child);
        EXPECT_TRUE(child->isVisible());
        EXPECT_EQ(form->CurHitMenu(), status);
        const QRect item(form->ZoneView()->mapToGlobal(QPoint(0, row.y() - 10)),
                         QSize(form->ZoneView()->width(), 22));
        EXPECT_EQ(child->y(), item.top());
        if (nearRight)
            EXPECT_EQ(child->x() + child->width(), item.left() - 1);
        else
            EXPECT_EQ(child->x(), item.left() + item.width());

        // On the way into the child the pointer leaves the menu: the child stays.
        QCursor::setPos(child->geometry().center());
        form->CheckHoverMenuItem();
        EXPECT_EQ(ChildOf(form), child);
        // Another item of the parent closes it.
        QPointer<TfrmPopupForm_DefaultMenu> gone = child;
        QCursor::setPos(
            form->ZoneView()->mapToGlobal(RowCentre(form, Menu->Items()->actions().at(0))));
        form->CheckHoverMenuItem();
        EXPECT_TRUE(gone.isNull());
        QCursor::setPos(5, 5);
    }
}

// A disabled item, or one whose submenu holds nothing, opens no child (not even an empty
// strip) under the pointer.
TEST_F(PopupMenu, ADisabledOrEmptySubMenuOpensNoChild)
{
    FillSampleMenu(Menu.get(), false);
    QAction *status = Menu->Items()->actions().at(3);
    ASSERT_TRUE(status->menu());
    for (const bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "empty" : "disabled");
        status->setEnabled(empty);
        if (empty)
            status->menu()->clear();
        Menu->Popup(QPoint(50, 50));
        TfrmPopupForm_DefaultMenu *form = Form();
        QCursor::setPos(form->ZoneView()->mapToGlobal(RowCentre(form, status)));
        form->CheckHoverMenuItem();
        EXPECT_EQ(ChildOf(form), nullptr);
        QCursor::setPos(5, 5);
    }
}

TEST_F(PopupMenu, AClickFlipsAnAutoCheckItemBeforeItsHandlerAndClosesAfterIt)
{
    QAction *item = Menu->Items()->addAction(QStringLiteral("只显示在线联系人"));
    item->setCheckable(true);
    Menu->Popup(QPoint(100, 100));
    QPointer<TfrmPopupForm_DefaultMenu> form = Form();
    bool checkedInHandler = false, hiddenInHandler = false;
    QObject::connect(item, &QAction::triggered, [&] {
        checkedInHandler = item->isChecked();
        hiddenInHandler = !form->isVisible();
        // A press elsewhere while the handler runs (say, in a dialog it opens) frees nothing.
        PopupFormManager()->ClosePopupForms();
    });
    ClickRow(form, item);
    EXPECT_TRUE(checkedInHandler);
    EXPECT_TRUE(hiddenInHandler);
    ASSERT_FALSE(form.isNull());
    ASSERT_TRUE(Until([&] { return form.isNull(); }, std::chrono::seconds(5)));
    EXPECT_EQ(Menu->PopupForm(), nullptr);
}

TEST_F(PopupMenu, AChildItemsHandlerKeepsItsParentAliveToo)
{
    FillSampleMenu(Menu.get(), false);
    QAction *status = Menu->Items()->actions().at(3);
    QAction *busy = status->menu()->actions().at(2);
    Menu->Popup(QPoint(50, 50));
    QPointer<TfrmPopupForm_DefaultMenu> form = Form();
    QCursor::setPos(form->ZoneView()->mapToGlobal(RowCentre(form, status)));
    form->CheckHoverMenuItem();
    QPointer<TfrmPopupForm_DefaultMenu> child = ChildOf(form);
    ASSERT_TRUE(child);
    int runs = 0;
    QObject::connect(busy, &QAction::triggered, [&] {
        ++runs;
        PopupFormManager()->ClosePopupForms();
        EXPECT_FALSE(form.isNull());
        EXPECT_FALSE(child.isNull());
    });
    ClickRow(child, busy);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(busy->isChecked());
    ASSERT_TRUE(Until([&] { return form.isNull() && child.isNull(); }, std::chrono::seconds(5)));
}

TEST_F(PopupMenu, ClickingAChildMenuItemOrADisabledItemNeitherRunsNorCloses)
{
    FillSampleMenu(Menu.get(), false);
    QAction *status = Menu->Items()->actions().at(3);
    QAction *profile = Menu->Items()->actions().at(5);
    ASSERT_FALSE(profile->isEnabled());
    profile->setCheckable(true);
    int runs = 0;
    for (QAction *item : {status, profile})
        QObject::connect(item, &QAction::triggered, [&runs] { ++runs; });
    Menu->Popup(QPoint(100, 100));
    QPointer<TfrmPopupForm_DefaultMenu> form = Form();
    ClickRow(form, status);
    ClickRow(form, profile);
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(profile->isChecked());
    ASSERT_FALSE(form.isNull());
    EXPECT_TRUE(form->isVisible());
}

TEST_F(PopupMenu, ACheckedItemShowsTheCheckMarkInsteadOfItsIcon)
{
    QPixmap red(16, 16);
    red.fill(Qt::red);
    QAction *plain = Menu->Items()->addAction(QIcon(red), QStringLiteral("图标"));
    QAction *checked = Menu->Items()->addAction(QIcon(red), QStringLiteral("选中"));
    checked->setCheckable(true);
    checked->setChecked(true);
    Menu->Popup(QPoint(100, 100));
    const QImage image = Form()->grab().toImage();
    // (left + 4, top + 4) in the row, 16 by 16: the icon's middle.
    const QPoint inPlain = QPoint(2 + 4 + 8, 2 + 4 + 8);
    EXPECT_EQ(image.pixelColor(inPlain), QColor(Qt::red));
    for (int x = 6; x < 22; ++x)
        for (int y = 2 + 22 + 4; y < 2 + 22 + 20; ++y)
            ASSERT_NE(image.pixelColor(x, y), QColor(Qt::red)) << x << "," << y;
    Q_UNUSED(plain);
}

TEST_F(PopupMenu, PoppingUpTheSameMenuAgainFreesTheFirstForm)
{
    Menu->Items()->addAction(QStringLiteral("打开"));
    Menu->Popup(QPoint(100, 100));
    QPointer<TRyPopupMenuForm> first = Menu->PopupForm();
    Menu->Popup(QPoint(300, 300));
    EXPECT_TRUE(first.isNull());
    ASSERT_TRUE(Menu->PopupForm());
    EXPECT_EQ(Menu->PopupForm()->pos(), QPoint(300, 300));
    EXPECT_EQ(PopupFormManager()->PopupForms().size(), 1);
}

TEST_F(PopupMenu, AMissingFormClassIsLoggedAndShowsNothing)
{
    QStringList errors;
    UIExceptionHook = [&errors](const QString &AError, const QString &, const QString &,
                                const QString &, const QString &) { errors << AError; };
    Menu->Items()->addAction(QStringLiteral("打开"));
    Menu->SetSubPopupMenuFormClass(nullptr);
    Menu->Popup(QPoint(100, 100));
    Menu->SetPopupMenuFormClass(nullptr);
    Menu->Popup(QPoint(100, 100));
    UIExceptionHook = nullptr;
    EXPECT_EQ(Menu->PopupForm(), nullptr);
    EXPECT_EQ(errors,
              QStringList({QStringLiteral("TRyPopupMenu.SubPopupMenuFormClass can not be nil"),
                           QStringLiteral("TRyPopupMenu.PopupMenuFormClass can not be nil")}));
}

TEST_F(PopupMenu, TheKeyboardWorksTheMenuAsADesktopMenu)
{
    FillSampleMenu(Menu.get(), false);
    const QList<QAction *> items = Menu->Items()->actions();
    QAction *message = items.at(0), *status = items.at(3), *remove = items.at(8);
    int messages = 0, removes = 0;
    QObject::connect(message, &QAction::triggered, [&] { ++messages; });
    QObject::connect(remove, &QAction::triggered, [&] { ++removes; });
    Menu->Popup(QPoint(100, 100));
    QPointer<TfrmPopupForm_DefaultMenu> form = Form();

    // Down passes the separator over; Up from the top wraps to the bottom.
    Key(Qt::Key_Down);
    EXPECT_EQ(form->HighlightedItem(), message);
    Key(Qt::Key_Down);
    Key(Qt::Key_Down);
    EXPECT_EQ(form->HighlightedItem(), status);
    Key(Qt::Key_Home);
    Key(Qt::Key_Up);
    EXPECT_EQ(form->HighlightedItem(), remove);

    // Into the child and back.
    Key(Qt::Key_Home);
    Key(Qt::Key_Down);
    Key(Qt::Key_Down);
    Key(Qt::Key_Right);
    QPointer<TfrmPopupForm_DefaultMenu> child = ChildOf(form);
    ASSERT_TRUE(child);
    EXPECT_EQ(child->HighlightedItem(), status->menu()->actions().at(0));
    Key(Qt::Key_Down);
    EXPECT_EQ(child->HighlightedItem(), status->menu()->actions().at(1));
    Key(Qt::Key_Left);
    ASSERT_TRUE(Until([&] { return child.isNull(); }, std::chrono::seconds(5)));
    ASSERT_FALSE(form.isNull());
    EXPECT_EQ(form->HighlightedItem(), status);

    // The letter a caption marks runs its item; the host never sees the keys.
    Key(Qt::Key_D);
    EXPECT_EQ(removes, 1);
    ASSERT_TRUE(Until([&] { return form.isNull(); }, std::chrono::seconds(5)));

    // Enter runs the highlighted item; Escape closes without running anything.
    Menu->Popup(QPoint(100, 100));
    Key(Qt::Key_Down);
    Key(Qt::Key_Return);
    EXPECT_EQ(messages, 1);
    ASSERT_TRUE(Until([&] { return Menu->PopupForm() == nullptr; }, std::chrono::seconds(5)));
    Menu->Popup(QPoint(100, 100));
    Key(Qt::Key_Escape);
    EXPECT_EQ(Menu->PopupForm(), nullptr);
    EXPECT_EQ(messages + removes, 2);
}

TEST_F(PopupMenu, AControlsContextMenuOpensAtThePointer)
{
    Menu->Items()->addAction(QStringLiteral("复制"));
    QWidget control(Host.get());
    control.setGeometry(10, 10, 100, 50);
    control.show();
    SetPopupMenu(&control, Menu.get());
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 30),
                            control.mapToGlobal(QPoint(20, 30)));
    QApplication::sendEvent(&control, &event);
    ASSERT_TRUE(Menu->PopupForm());
    EXPECT_EQ(Menu->PopupForm()->pos(), control.mapToGlobal(QPoint(20, 30)));
}

TEST(PopupMenuCaption, AmpersandsMarkTheLetterAndDoubleOnesStay)
{
    EXPECT_EQ(TfrmPopupForm_DefaultMenu::PlainCaption(QStringLiteral("打开(&O)")),
              QStringLiteral("打开(O)"));
    EXPECT_EQ(TfrmPopupForm_DefaultMenu::PlainCaption(QStringLiteral("A && B")),
              QStringLiteral("A & B"));
    EXPECT_EQ(TfrmPopupForm_DefaultMenu::MnemonicOf(QStringLiteral("打开(&O)")),
              QStringLiteral("o"));
    EXPECT_EQ(TfrmPopupForm_DefaultMenu::MnemonicOf(QStringLiteral("A && B")), QString());
}

// The sample menu, with and without its child open, under each theme, for review by eye.
TEST_F(PopupMenu, ShotsOfOpenMenusUnderEveryTheme)
{
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/menus");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const auto &theme : SkinManager->ThemeList()) {
        SkinManager->ChangeSkinTheme(theme->ThemeName());
        const QColor surface = SkinWindowSurface();
        const QString key = ThemeKey(*theme);
        for (const bool child : {false, true}) {
            TRyPopupMenu menu;
            FillSampleMenu(&menu, qGray(surface.rgb()) < 128);
            const QImage shot = GrabOpenSampleMenu(&menu, QPoint(40, 40), child, surface);
            ASSERT_FALSE(shot.isNull());
            ASSERT_TRUE(shot.save(
                QStringLiteral("%1/menu-%2-%3.png")
                    .arg(folder, key, child ? QStringLiteral("child") : QStringLiteral("top"))));
        }
    }
}

} // namespace

// A menu that may take the activation (the tray icon's) stays open while the person reads
// it: its own activation is no turn to another window. A turn to another window closes it.
TEST_F(PopupMenu, AMenuThatTakesTheActivationStaysOpenUntilAnotherWindowTakesIt)
{
    Menu->Items()->addAction(QStringLiteral("打开"));
    Menu->PopupEx(QPoint(100, 100), true);
    QPointer<TfrmPopupForm_DefaultMenu> form = Form();
    ASSERT_TRUE(form);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.data()));
    // Until the menu has taken the activation (as a window manager gives it) and the manager
    // has looked at it several times.
    form->activateWindow();
    ASSERT_TRUE(Until([&] { return form && form->isActiveWindow(); }, std::chrono::seconds(5)));
    for (int tick = 0; tick < 5 && form; ++tick)
        PopupFormManager()->OnIdleTimer();
    QCoreApplication::processEvents();
    ASSERT_FALSE(form.isNull());
    EXPECT_TRUE(form->isVisible());

    QWidget other;
    other.setGeometry(320, 320, 100, 100);
    other.show();
    other.activateWindow();
    EXPECT_TRUE(Until([&] { return form.isNull(); }, std::chrono::seconds(5)));
}
