// The panel and the page control as windows use them: the order of the selection's events,
// activation without a tab, removal and the neighbour search, the head's layout in its four
// orientations with filled rows and scrolling, the control buttons under the mouse, Ctrl+Tab,
// the slide between pages; and screenshots of the head under each shipped theme, written to
// build/shots/pages/.
#include "ThemeKey.h"
#include "UI/Button.h"
#include "UI/DropDownButton.h"
#include "UI/PageControl.h"
#include "UI/Panel.h"
#include "UI/Resource.h"
#include "UI/ScrollBarSkin.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "common/Until.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

void LoadShippedSkins()
{
    static const bool loaded = [] {
        SkinManager->SetInitialDir(ShippedSkinsDir());
        return SkinManager->Init();
    }();
    ASSERT_TRUE(loaded);
}

// A page control of 300 by 200 in a window, and a log of the events it and its sheets raise.
class PageControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoadShippedSkins();
        SkinManager->ChangeSkinTheme(SkinManager->FindDefaultTheme()->ThemeName());
        Window = std::make_unique<QWidget>();
        Window->resize(320, 220);
        Pages = new TRyPageControl(Window.get());
        Pages->setGeometry(0, 0, 300, 200);
        Pages->SetOnChanging([this](QObject *, int AIndex, bool &AAllow) {
            Log << QStringLiteral("changing %1").arg(AIndex);
            AAllow = !VetoChanges;
        });
        Pages->SetOnChange(
            [this](QObject *) { Log << QStringLiteral("change %1").arg(Pages->TabIndex()); });
    }

    TRyTabSheet *AddSheet(const QString &ACaption)
    {
        auto *sheet = new TRyTabSheet;
        sheet->SetCaption(ACaption);
        sheet->SetOnShow(
            [this, ACaption](QObject *) { Log << QStringLiteral("show ") + ACaption; });
        sheet->SetOnHide(
            [this, ACaption](QObject *) { Log << QStringLiteral("hide ") + ACaption; });
        sheet->SetPageControl(Pages);
        return sheet;
    }
    // Three sheets "A", "B", "C"; the log starts empty after them.
    void AddThree()
    {
        A = AddSheet(QStringLiteral("A"));
        B = AddSheet(QStringLiteral("B"));
        C = AddSheet(QStringLiteral("C"));
        Log.clear();
    }
    void ShowWindow()
    {
        Window->show();
        QApplication::setActiveWindow(Window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    }
    QStringList TakeLog()
    {
        QStringList log = Log;
        Log.clear();
        return log;
    }
    static QPoint Centre(const QRect &ARect) { return ARect.center(); }

    std::unique_ptr<QWidget> Window;
    TRyPageControl *Pages = nullptr;
    TRyTabSheet *A = nullptr, *B = nullptr, *C = nullptr;
    QStringList Log;
    bool VetoChanges = false;
};

} // namespace

// ---- the panel ----------------------------------------------------------------------------

// A new panel is 200 by 160 in the interface font; without a handler it shows only its
// background and children; a handler that throws is logged and the panel still painted.
TEST(PanelTest, ShowsItsBackgroundChildrenAndHandler)
{
    QWidget window;
    window.resize(240, 200);
    auto *panel = new TRyPanel(&window);
    EXPECT_EQ(panel->size(), QSize(200, 160));
    EXPECT_EQ(panel->font().family(), UIFontName);
    panel->SetTransparent(false);
    panel->SetColor(QColor(10, 20, 30));
    auto *child = new TRyPanel(panel);
    child->setGeometry(50, 50, 20, 20);
    child->SetTransparent(false);
    child->SetColor(Qt::yellow);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QImage shot = panel->grab().toImage();
    EXPECT_EQ(shot.pixelColor(10, 10), QColor(10, 20, 30));
    EXPECT_EQ(shot.pixelColor(60, 60), QColor(Qt::yellow));

    QStringList logged;
    UIExceptionHook = [&](const QString &AError, const QString &, const QString &AUnit,
                          const QString &AMethod,
                          const QString &) { logged << AError + u'|' + AUnit + u'|' + AMethod; };
    panel->SetOnCustomPaint([](QObject *, QPainter &APainter, const QRect &) {
        APainter.fillRect(0, 0, 5, 5, Qt::red);
        throw std::runtime_error("broken handler");
    });
    shot = panel->grab().toImage();
    UIExceptionHook = nullptr;
    EXPECT_EQ(shot.pixelColor(2, 2), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(60, 60), QColor(Qt::yellow));
    EXPECT_EQ(logged,
              QStringList(QStringLiteral("broken handler|RyUI_Panels|TRyPanel.CustomPaint")));
}

// ---- selection and activation -------------------------------------------------------------

// The first sheet added at run time becomes active without events; selecting another raises
// OnChanging, the new sheet's OnShow, the old one's OnHide, then OnChange; a veto keeps both
// the page and the tab index.
TEST_F(PageControlTest, SelectionRaisesItsEventsInOrder)
{
    AddSheet(QStringLiteral("A"));
    EXPECT_EQ(TakeLog(), QStringList({QStringLiteral("show A")}));
    B = AddSheet(QStringLiteral("B"));
    EXPECT_TRUE(TakeLog().isEmpty());
    EXPECT_EQ(Pages->ActivePage(), Pages->GetPage(0));
    EXPECT_TRUE(Pages->GetPage(0)->isVisibleTo(Pages));
    EXPECT_FALSE(B->isVisibleTo(Pages));

    Pages->SetTabIndex(1);
    EXPECT_EQ(TakeLog(), QStringList({"changing 1", "show B", "hide A", "change 1"}));
    EXPECT_EQ(Pages->ActivePage(), B);
    EXPECT_EQ(B->geometry(), Pages->DisplayRect());

    VetoChanges = true;
    Pages->SetTabIndex(0);
    EXPECT_EQ(TakeLog(), QStringList({"changing 0"}));
    EXPECT_EQ(Pages->ActivePage(), B);
    EXPECT_EQ(Pages->TabIndex(), 1);
}

// Activating a sheet whose tab is hidden shows it without the selection's events and leaves
// no tab selected; with no sheets nothing is ever selected.
TEST_F(PageControlTest, ActivationWithoutTabRaisesNoSelection)
{
    EXPECT_EQ(Pages->TabIndex(), 0);
    Pages->SetTabIndex(0);
    Pages->SelectNextPage(true);
    EXPECT_EQ(Pages->TabIndex(), -1);
    EXPECT_EQ(Pages->ActivePage(), nullptr);
    EXPECT_EQ(Pages->TabAtPos(10, 10), -1);

    AddThree();
    C->SetTabVisible(false);
    EXPECT_TRUE(TakeLog().isEmpty());
    Pages->SetActivePage(C);
    EXPECT_EQ(TakeLog(), QStringList({"show C", "hide A"}));
    EXPECT_EQ(Pages->TabIndex(), -1);
    EXPECT_EQ(Pages->ActivePageIndex(), -1);

    // Out of range indexes only clear the tab index.
    Pages->SetActivePage(B);
    TakeLog();
    for (const int index : {5, -1}) {
        Pages->SetActivePageIndex(index);
        EXPECT_EQ(Pages->TabIndex(), -1);
        EXPECT_EQ(Pages->ActivePage(), B);
    }
    EXPECT_TRUE(TakeLog().isEmpty());

    // A sheet of another page control is ignored.
    TRyPageControl other;
    auto *foreign = new TRyTabSheet;
    foreign->SetPageControl(&other);
    Pages->SetActivePage(foreign);
    EXPECT_EQ(Pages->ActivePage(), B);
}

// Hiding the active sheet's tab moves on to the next visible one, wrapping to the first; with
// no tab left visible the sheet stays. Removing the active sheet activates the first visible
// sheet, not a neighbour.
TEST_F(PageControlTest, HidingAndRemovingTheActiveSheet)
{
    AddThree();
    Pages->SetActivePage(C);
    C->SetTabVisible(false);
    EXPECT_EQ(Pages->ActivePage(), A);
    A->SetTabVisible(false);
    EXPECT_EQ(Pages->ActivePage(), B);
    B->SetTabVisible(false);
    EXPECT_EQ(Pages->ActivePage(), B);
    EXPECT_EQ(Pages->VisiblePageCount(), 0);

    Pages->ShowAllTabs();
    Pages->SetActivePage(C);
    TakeLog();
    delete C;
    EXPECT_EQ(Pages->ActivePage(), A);
    EXPECT_EQ(Pages->PageCount(), 2);
    EXPECT_EQ(TakeLog(), QStringList({"hide C", "changing 0", "show A", "change 0"}));
}

// Showing a tab before the active sheet renumbers it: the selection's events come although the
// page stays; moving a sheet by PageIndex does the same, and an index past the end is logged
// and changes nothing.
TEST_F(PageControlTest, RenumberingAndMovingSheets)
{
    AddThree();
    A->SetTabVisible(false);
    Pages->SetActivePage(C);
    EXPECT_EQ(Pages->TabIndex(), 1);
    TakeLog();
    A->SetTabVisible(true);
    EXPECT_EQ(TakeLog(), QStringList({"changing 2", "change 2"}));
    EXPECT_EQ(Pages->ActivePage(), C);

    C->SetPageIndex(0);
    EXPECT_EQ(Pages->GetPage(0), C);
    EXPECT_EQ(Pages->TabIndex(), 0);

    QStringList logged;
    UIExceptionHook = [&](const QString &AError, const QString &, const QString &, const QString &,
                          const QString &) { logged << AError; };
    B->SetPageIndex(3);
    EXPECT_EQ(Pages->GetPage(3), nullptr);
    UIExceptionHook = nullptr;
    EXPECT_EQ(logged.value(0), QStringLiteral("3 is an invalid PageIndex value. PageIndex must "
                                              "be between 0 and 2"));
    EXPECT_EQ(Pages->GetPage(0), C);
    EXPECT_EQ(Pages->GetPage(2), B);
}

// The neighbour search wraps both ways, skips hidden tabs when asked, and returns the sheet
// itself when it is the only one with a tab.
TEST_F(PageControlTest, FindNextPageWraps)
{
    AddThree();
    B->SetTabVisible(false);
    const struct {
        TRyTabSheet *From;
        bool Forward, CheckVisible;
        TRyTabSheet *Expected;
    } cases[] = {
        {C, true, true, A},  {A, false, true, C},      {A, true, true, C},
        {A, true, false, B}, {nullptr, true, true, A}, {nullptr, false, true, C},
    };
    for (const auto &step : cases)
        EXPECT_EQ(Pages->FindNextPage(step.From, step.Forward, step.CheckVisible), step.Expected);
    C->SetTabVisible(false);
    EXPECT_EQ(Pages->FindNextPage(A, true, true), A);
    A->SetTabVisible(false);
    EXPECT_EQ(Pages->FindNextPage(A, true, true), nullptr);
}

// ---- the head -----------------------------------------------------------------------------

// A filled row shares the head's length: three tabs in 100 pixels are 33, 33 and 34 long; the
// close button takes its square from the end first.
TEST_F(PageControlTest, AFilledRowSharesTheHead)
{
    Pages->resize(100, 100);
    Pages->SetFillInRow(true);
    AddThree();
    Pages->LayoutHead();
    EXPECT_EQ(A->DisplayRect(), QRect(0, 0, 33, 28));
    EXPECT_EQ(B->DisplayRect(), QRect(33, 0, 33, 28));
    EXPECT_EQ(C->DisplayRect(), QRect(66, 0, 34, 28));

    Pages->SetShowCloseButton(true);
    Pages->LayoutHead();
    EXPECT_EQ(Pages->CloseBtnRect(), QRect(72, 0, 28, 28));
    EXPECT_EQ(C->DisplayRect(), QRect(48, 0, 24, 28));
}

// Tabs are as long as their captions; when they fit exactly no scroll buttons show, one pixel
// less brings them, each disabled at its end of the scroll, and each click moves one tab.
TEST_F(PageControlTest, ScrollButtonsAppearAndStopAtTheEnds)
{
    AddThree();
    EXPECT_EQ(Pages->TabLength(A), TSkinHelper::GetTextWidth(QStringLiteral("A"), Pages->Font())
                                       + 8 + 2 * TRyPageControl::CaptionPadding(Pages->Font()));
    A->SetCaption(QStringLiteral("联系人列表"));
    B->SetCaption(QStringLiteral("群组列表一"));
    C->SetCaption(QStringLiteral("最近联系人"));
    const int fit = Pages->TabLength(A) + Pages->TabLength(B) + Pages->TabLength(C);
    Pages->resize(fit, 100);
    Pages->LayoutHead();
    EXPECT_FALSE(Pages->PageScrollVisible());
    EXPECT_EQ(C->DisplayRect().right(), fit - 1);

    Pages->resize(fit - 1, 100);
    ShowWindow();
    Pages->LayoutHead();
    ASSERT_TRUE(Pages->PageScrollVisible());
    EXPECT_EQ(Pages->PageScrollStart(), 0);
    EXPECT_EQ(Pages->MaxPageScrollStart(), 1);
    const QRect downRect = Pages->PageDownBtnRect(), upRect = Pages->PageUpBtnRect();
    EXPECT_EQ(upRect.right() + 1, downRect.left());
    EXPECT_EQ(downRect.right(), fit - 2);
    const QImage atStart = Pages->grab().toImage();

    QTest::mouseClick(Pages, Qt::LeftButton, {}, Centre(upRect));
    EXPECT_EQ(Pages->PageScrollStart(), 0);
    QTest::mouseClick(Pages, Qt::LeftButton, {}, Centre(downRect));
    EXPECT_EQ(Pages->PageScrollStart(), 1);
    QTest::mouseClick(Pages, Qt::LeftButton, {}, Centre(downRect));
    EXPECT_EQ(Pages->PageScrollStart(), 1);
    EXPECT_TRUE(A->DisplayRect().isEmpty());
    EXPECT_EQ(B->DisplayRect().left(), 0);
    // The scroll buttons leave the page as it was.
    EXPECT_EQ(Pages->ActivePage(), A);

    // Page up is disabled at the start and page down at the end (even under the mouse).
    QTest::mouseMove(Pages, QPoint(fit / 4, 60));
    const QImage atEnd = Pages->grab().toImage();
    EXPECT_NE(atStart.copy(upRect), atEnd.copy(upRect));
    EXPECT_NE(atStart.copy(downRect), atEnd.copy(downRect));
    QTest::mouseMove(Pages, Centre(downRect));
    EXPECT_EQ(Pages->grab().toImage().copy(downRect), atEnd.copy(downRect));

    // A resize scrolls back to the start.
    Pages->resize(fit - 2, 100);
    EXPECT_EQ(Pages->PageScrollStart(), 0);
}

// With the first tab fixed, the others scroll past it and page up stops at position 1.
TEST_F(PageControlTest, TheFirstTabCanStayInTheHead)
{
    Pages->SetAlwaysShowFirstPage(true);
    for (const char *caption : {"最近联系人", "联系人", "群组", "讨论组", "组织结构"})
        AddSheet(QString::fromUtf8(caption));
    Pages->resize(Pages->TabLength(Pages->GetPage(0)) + 3 * Pages->TabHeight() + 40, 100);
    Pages->LayoutHead();
    ASSERT_TRUE(Pages->PageScrollVisible());
    EXPECT_EQ(Pages->PageScrollStart(), 1);
    EXPECT_EQ(Pages->GetPage(0)->DisplayRect().left(), 0);
    ShowWindow();
    QTest::mouseClick(Pages, Qt::LeftButton, {}, Centre(Pages->PageDownBtnRect()));
    EXPECT_EQ(Pages->PageScrollStart(), 2);
    EXPECT_EQ(Pages->GetPage(0)->DisplayRect().left(), 0);
    EXPECT_EQ(Pages->TabAtPos(5, 10), 0);
    EXPECT_EQ(Pages->GetPage(2)->DisplayRect().left(),
              Pages->GetPage(0)->DisplayRect().right() + 1);
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(Pages, Qt::LeftButton, {}, Centre(Pages->PageUpBtnRect()));
    EXPECT_EQ(Pages->PageScrollStart(), 1);
}

// The head on each side: its strip, the page area beside it, the tabs running along it from
// its start and the control buttons from its end.
TEST_F(PageControlTest, TheHeadLiesOnAnyOfFourSides)
{
    AddThree();
    Pages->SetShowCloseButton(true);
    const int a = Pages->TabLength(A);
    const struct {
        TRyTabOrientation Orientation;
        QRect Page, FirstTab, Close;
    } sides[] = {
        {toTop, {0, 28, 300, 172}, {0, 0, a, 28}, {272, 0, 28, 28}},
        {toBottom, {0, 0, 300, 172}, {0, 172, a, 28}, {272, 172, 28, 28}},
        {toLeft, {28, 0, 272, 200}, {0, 0, 28, a}, {0, 172, 28, 28}},
        {toRight, {0, 0, 272, 200}, {272, 0, 28, a}, {272, 172, 28, 28}},
    };
    for (const auto &side : sides) {
        SCOPED_TRACE(int(side.Orientation));
        Pages->SetTabOrientation(side.Orientation);
        Pages->LayoutHead();
        EXPECT_EQ(Pages->DisplayRect(), side.Page);
        EXPECT_EQ(A->geometry(), side.Page);
        EXPECT_EQ(A->DisplayRect(), side.FirstTab);
        EXPECT_EQ(Pages->CloseBtnRect(), side.Close);
        EXPECT_EQ(Pages->TabAtPos(side.FirstTab.center().x(), side.FirstTab.center().y()), 0);
        EXPECT_FALSE(Pages->Skin().TabBtn[TPageControlSkin::Down].isNull());
    }
    // Without card the pages take the whole control.
    Pages->SetShowCard(false);
    EXPECT_EQ(A->geometry(), QRect(0, 0, 300, 200));
    EXPECT_EQ(Pages->TabAtPos(5, 5), -1);
}

// Only the active sheet with TabCanClose shows the close button. Pressing it clears the tab
// index while the page stays; its release tells the window, also after a press elsewhere on the
// head; pressing the tab again selects it with both events.
TEST_F(PageControlTest, TheCloseButtonTellsTheWindow)
{
    AddThree();
    int closes = 0;
    Pages->SetOnCloseBtnClick([&](QObject *) { ++closes; });
    Pages->SetShowCloseButton(true);
    ShowWindow();
    Pages->LayoutHead();
    const QPoint close = Centre(Pages->CloseBtnRect());
    A->SetTabCanClose(false);
    Pages->LayoutHead();
    EXPECT_TRUE(Pages->CloseBtnRect().isEmpty());
    A->SetTabCanClose(true);
    Pages->LayoutHead();

    QTest::mousePress(Pages, Qt::LeftButton, {}, close);
    EXPECT_EQ(Pages->TabIndex(), -1);
    EXPECT_EQ(Pages->ActivePage(), A);
    QTest::mouseRelease(Pages, Qt::LeftButton, {}, close);
    EXPECT_EQ(closes, 1);

    QTest::mousePress(Pages, Qt::LeftButton, {}, QPoint(200, 10));
    QTest::mouseMove(Pages, close);
    QTest::mouseRelease(Pages, Qt::LeftButton, {}, close);
    EXPECT_EQ(closes, 2);

    TakeLog();
    QTest::mouseClick(Pages, Qt::LeftButton, {}, Centre(A->DisplayRect()));
    EXPECT_EQ(TakeLog(), QStringList({"changing 0", "change 0"}));
    QTest::mouseClick(Pages, Qt::LeftButton, {}, Centre(C->DisplayRect()));
    EXPECT_EQ(TakeLog(), QStringList({"changing 2", "show C", "hide A", "change 2"}));
}

// The default look: only the selected tab gets the coloured plate, a hovered tab nothing; a
// disabled tab greys its caption but a click still selects it.
TEST_F(PageControlTest, SelectedTabsAreColouredAndDisabledTabsGrey)
{
    AddThree();
    ShowWindow();
    Pages->LayoutHead();
    const QImage before = Pages->grab().toImage();
    const QPoint plate = A->DisplayRect().topLeft() + QPoint(5, 5);
    const QPoint bare = B->DisplayRect().topLeft() + QPoint(5, 5);
    EXPECT_NE(before.pixelColor(plate), before.pixelColor(bare));
    QTest::mouseMove(Pages, Centre(B->DisplayRect()));
    ASSERT_EQ(Pages->MouseOverPageIndex(), 1);
    EXPECT_EQ(Pages->grab().toImage().pixelColor(bare), before.pixelColor(bare));

    B->SetCaption(QStringLiteral("██"));
    B->SetTabEnabled(false);
    Pages->LayoutHead();
    const QImage grey = Pages->grab().toImage();
    const QColor caption = grey.pixelColor(B->DisplayRect().left() + 6, 14);
    EXPECT_NEAR(caption.red(), 128, 2);
    QTest::mouseClick(Pages, Qt::LeftButton, {}, Centre(B->DisplayRect()));
    EXPECT_EQ(Pages->ActivePage(), B);
}

// Only the active caption: other tabs shrink to their icon's width and show the icon of the
// second list; the active tab shows its icon from the first. (Both tones read on the tabs, the
// bright one on the selected tab's deep plate, so neither is recoloured.)
TEST_F(PageControlTest, OnlyTheActiveCaptionShows)
{
    QImage selected(16, 16, QImage::Format_ARGB32);
    selected.fill(Qt::yellow);
    QImage other(16, 16, QImage::Format_ARGB32);
    other.fill(Qt::darkGreen);
    Pages->IconList()->AddImage(selected);
    Pages->DisabledIconList()->AddImage(other);
    Pages->SetOnlyShowActivePageCaption(true);
    AddThree();
    for (TRyTabSheet *sheet : {A, B, C})
        sheet->SetImageIndex(0);
    EXPECT_EQ(Pages->TabLength(B), Pages->IconWidth() + 8);
    EXPECT_GT(Pages->TabLength(A), Pages->IconWidth() + 12);
    ShowWindow();
    Pages->LayoutHead();
    const QImage shot = Pages->grab().toImage();
    EXPECT_EQ(shot.pixelColor(A->DisplayRect().topLeft() + QPoint(12, 14)), QColor(Qt::yellow));
    EXPECT_EQ(shot.pixelColor(Centre(B->DisplayRect())), QColor(Qt::darkGreen));
}

// Ctrl+Tab from an edit on the last page goes round to the first and puts the focus on that
// page's first control; Ctrl+Shift+Tab goes back.
TEST_F(PageControlTest, CtrlTabGoesRoundThePages)
{
    AddThree();
    QLineEdit *edits[3];
    int i = 0;
    for (TRyTabSheet *sheet : {A, B, C})
        edits[i++] = new QLineEdit(sheet);
    ShowWindow();
    Pages->SetActivePage(C);
    edits[2]->setFocus();
    ASSERT_TRUE(edits[2]->hasFocus());
    QTest::keyClick(edits[2], Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(Pages->ActivePage(), A);
    EXPECT_TRUE(edits[0]->hasFocus());
    QTest::keyClick(edits[0], Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Pages->ActivePage(), C);
    EXPECT_TRUE(edits[2]->hasFocus());
    // Outside the page control the keys are not its own.
    QLineEdit outside(Window.get());
    outside.move(0, 205);
    outside.show();
    outside.setFocus();
    QTest::keyClick(&outside, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(Pages->ActivePage(), C);
}

// With TabAnimated the new page slides in over the page area from 60 pixels away (from the
// left when going back) and the slide control hides when it arrives; the events come at once.
TEST_F(PageControlTest, TheNewPageSlidesIn)
{
    AddThree();
    for (TRyTabSheet *sheet : {A, B, C}) {
        auto *fill = new TRyPanel(sheet);
        fill->SetTransparent(false);
        fill->SetColor(Qt::red);
        fill->setGeometry(0, 0, 300, 172);
    }
    Pages->SetTabAnimated(true);
    ShowWindow();
    Pages->SetTabIndex(2);
    EXPECT_EQ(TakeLog(), QStringList({"changing 2", "show C", "hide A", "change 2"}));
    TRyTabAnimation *slide = Pages->TabAnimation();
    ASSERT_TRUE(slide->isVisible());
    EXPECT_EQ(slide->geometry(), Pages->DisplayRect());
    EXPECT_EQ(slide->NewPage(), C);
    // The first frame: the page starts 60 pixels to the right.
    const QImage first = slide->Frame();
    EXPECT_NE(first.pixelColor(30, 50), QColor(Qt::red));
    EXPECT_EQ(first.pixelColor(100, 50), QColor(Qt::red));
    ASSERT_TRUE(Until([&] { return !slide->isVisible(); }, std::chrono::seconds(2)));
    EXPECT_GT(slide->FramesPainted(), 1);
    EXPECT_EQ(slide->Frame().pixelColor(30, 50), QColor(Qt::red));

    Pages->SetTabIndex(0);
    const QImage back = slide->Frame();
    EXPECT_EQ(back.pixelColor(30, 50), QColor(Qt::red));
    EXPECT_NE(back.pixelColor(270, 50), QColor(Qt::red));
    // Removing a page while it slides stops the slide.
    delete A;
    EXPECT_FALSE(slide->isVisible());
}

// Assistive technology sees a tab list named by its active page.
TEST_F(PageControlTest, AssistiveTechnologySeesTheTabs)
{
    AddThree();
    Pages->SetActivePage(B);
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(Pages);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::PageTabList);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("B"));
    // Each sheet is a page tab, the active one selected; "press" selects another.
    QAccessibleInterface *tab = QAccessible::queryAccessibleInterface(C);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->role(), QAccessible::PageTab);
    EXPECT_EQ(tab->text(QAccessible::Name), QStringLiteral("C"));
    EXPECT_TRUE(tab->state().selectable);
    EXPECT_FALSE(tab->state().selected);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(B)->state().selected);
    ASSERT_NE(tab->actionInterface(), nullptr);
    tab->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(Pages->ActivePage(), C);
    EXPECT_TRUE(tab->state().selected);
}

// ---- screenshots --------------------------------------------------------------------------

// The page control on its four sides and the buttons in their states, under each shipped
// theme, written to build/shots/pages/ (with "-2x" on a 2x screen) for review by eye.
TEST(PagesShots, EveryThemeReads)
{
    LoadShippedSkins();
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/pages");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const auto &theme : SkinManager->ThemeList()) {
        SkinManager->ChangeSkinTheme(theme->ThemeName());
        const QString key = ThemeKey(*theme);
        // The window surface below the title; a small (2x) screen's background is continued
        // with its last colour.
        const QImage &background = SkinManager->NormalBackground();
        QImage surface(460, 300, QImage::Format_ARGB32_Premultiplied);
        surface.fill(background.pixelColor(10, background.height() - 1));
        QPainter(&surface).drawImage(QPoint(0, 0), background, QRect(0, 27, 460, 300));
        TRyPanel panel;
        panel.SetTransparent(false);
        panel.resize(460, 300);
        panel.SetOnDrawBackground([surface](QObject *, QPainter &APainter, const QRect &) {
            APainter.drawImage(0, 0, surface);
        });
        const char *const sides[] = {"left", "top", "right", "bottom"};
        for (const TRyTabOrientation side : {toLeft, toTop, toRight, toBottom}) {
            auto *pages = new TRyPageControl(&panel);
            pages->setGeometry(0, 0, 460, 300);
            pages->SetTabOrientation(side);
            pages->SetShowCloseButton(true);
            for (const char *caption : {"个人资料", "聊天记录", "群共享文件", "成员"}) {
                auto *sheet = new TRyTabSheet;
                sheet->SetCaption(QString::fromUtf8(caption));
                sheet->SetPageControl(pages);
                auto *button = new TRyButton(sheet);
                button->SetCaption(QStringLiteral("确定"));
                button->move(16, 16);
            }
            pages->SetTabIndex(1);
            pages->show();
            panel.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
            QTest::mouseMove(pages, pages->GetPage(2)->DisplayRect().isEmpty()
                                        ? QPoint(1, 1)
                                        : pages->GetPage(2)->DisplayRect().center());
            const QString suffix =
                panel.devicePixelRatioF() > 1 ? QStringLiteral("-2x") : QString();
            const QString file = QStringLiteral("%1/pagecontrol-%2-%3%4.png")
                                     .arg(folder, QLatin1String(sides[side]), key, suffix);
            ASSERT_TRUE(panel.grab().save(file));
            delete pages;
        }

        // The buttons in a row per state: normal, under the mouse, pressed, focused, disabled;
        // the split button's pointer on its drop-down part.
        const char *const states[] = {"normal", "hover", "pressed", "focused", "disabled"};
        for (int state = 0; state < 5; ++state) {
            QImage icon(16, 16, QImage::Format_ARGB32_Premultiplied);
            icon.fill(QColor(0x25, 0x63, 0xEB));
            TRyButton plain(&panel);
            plain.SetCaption(QStringLiteral("确定"));
            plain.setGeometry(12, 12, 76, 26);
            TRyBitBtn bit(&panel);
            bit.SetIcon(icon);
            bit.SetCaption(QStringLiteral("发送文件给张晓明"));
            bit.setGeometry(100, 12, 150, 26);
            TRySpeedButton speed(&panel);
            speed.SetIcon(icon);
            speed.SetDisabledIcon(TSkinHelper::GrayImage(icon));
            speed.setGeometry(262, 13, 24, 24);
            TRyDropDownButton drop(&panel);
            drop.SetCaption(QStringLiteral("视频聊天"));
            drop.setGeometry(298, 12, 90, 26);
            for (TRyBaseButton *button :
                 std::initializer_list<TRyBaseButton *>{&plain, &bit, &speed, &drop}) {
                button->show();
                const QPoint at = button == &drop ? QPoint(84, 13) : QPoint(5, 5);
                if (state == 1 || state == 2) {
                    QEnterEvent enter(at, button->mapToGlobal(at), button->mapToGlobal(at));
                    QCoreApplication::sendEvent(button, &enter);
                    QTest::mouseMove(button, at);
                }
                if (state == 2)
                    QTest::mousePress(button, Qt::LeftButton, {}, at);
                if (state == 3) {
                    QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
                    QCoreApplication::sendEvent(button, &focus);
                }
                button->setEnabled(state != 4);
            }
            const QString suffix =
                panel.devicePixelRatioF() > 1 ? QStringLiteral("-2x") : QString();
            ASSERT_TRUE(panel.grab(QRect(0, 0, 400, 50))
                            .save(QStringLiteral("%1/buttons-%2-%3%4.png")
                                      .arg(folder, key, QLatin1String(states[state]), suffix)));
        }
    }
}
