// The skinned windows as a user works them, on the offscreen platform and on a bare X server:
// the resize map of the frame, the system buttons (the one under the pointer at release acts),
// the border and shape through maximise, restore and resize, the move by title, the help
// button, the window's transparency until it has painted, the main window's docking at the
// screen edges, and the hint window's placement and appearance. Writes a shot of each kind
// of window under each theme to build/shots/forms/.
#include "ThemeKey.h"
#include "UI/Button.h"
#include "UI/HintWindow.h"
#include "UI/ImageBox.h"
#include "UI/Label.h"
#include "UI/PageControl.h"
#include "UI/Panel.h"
#include "UI/SkinForms.h"
#include "UI/SkinManager.h"
#include "UI/ZoneView.h"
#include "common/Until.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

class SkinForms : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        SkinManager->SetInitialDir(ShippedSkinsDir());
        ASSERT_TRUE(SkinManager->Init());
        SkinManager->ChangeSkinTheme(SkinManager->ThemeList().front()->ThemeName());
        // Transparency is decided here, so that both platforms run the same steps.
        SetLayeredWindowsAvailable(true);
    }
};

// The mouse as the platform delivers it: window coordinates with their screen position.
void Mouse(QWidget &AForm, QEvent::Type AType, QPoint APoint,
           Qt::MouseButtons AButtons = Qt::LeftButton)
{
    const QPointF local(APoint);
    const QPointF global(AForm.mapToGlobal(APoint));
    const Qt::MouseButton button = AType == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(AType, local, local, global, button,
                      AType == QEvent::MouseButtonRelease ? Qt::NoButton : AButtons,
                      Qt::NoModifier);
    QApplication::sendEvent(&AForm, &event);
}

void Press(QWidget &AForm, QPoint APoint)
{
    Mouse(AForm, QEvent::MouseButtonPress, APoint);
}
void Release(QWidget &AForm, QPoint APoint)
{
    Mouse(AForm, QEvent::MouseButtonRelease, APoint);
}
void Hover(QWidget &AForm, QPoint APoint)
{
    Mouse(AForm, QEvent::MouseMove, APoint, {});
}
void Drag(QWidget &AForm, QPoint APoint)
{
    Mouse(AForm, QEvent::MouseMove, APoint);
}
void DoubleClick(QWidget &AForm, QPoint APoint)
{
    Press(AForm, APoint);
    Release(AForm, APoint);
    Mouse(AForm, QEvent::MouseButtonDblClick, APoint);
    Release(AForm, APoint);
}

bool ShowAndWait(QWidget &AForm)
{
    AForm.show();
    return QTest::qWaitForWindowExposed(&AForm);
}

bool Opaque(const TRyBaseSkinForm &AForm)
{
    return Until([&] { return AForm.windowOpacity() == 1.0; }, std::chrono::seconds(5));
}

// Button centres of a form AWidth wide: close, maximise, minimise, help.
QPoint CloseBtn(int AWidth)
{
    return {AWidth - 18, 9};
}
QPoint MaxBtn(int AWidth)
{
    return {AWidth - 49, 9};
}
QPoint MinBtn(int AWidth)
{
    return {AWidth - 75, 9};
}
QPoint HelpBtn(int AWidth)
{
    return {AWidth - 101, 9};
}

class CountingForm : public TRyNormalForm {
public:
    int Closes = 0;

protected:
    void closeEvent(QCloseEvent *AEvent) override
    {
        ++Closes;
        TRyNormalForm::closeEvent(AEvent);
    }
};

class HelpLogin : public TRyLoginForm {
public:
    int HelpClicks = 0;

protected:
    void ClickHelpBtn() override { ++HelpClicks; }
};

} // namespace

TEST_F(SkinForms, ResizeMapHasEightPixelCornersAndFourPixelEdges)
{
    const QSize size(300, 200);
    const struct {
        QPoint Point;
        int Expected;
    } cases[] = {
        {{0, 0}, htTopLeft},      {{8, 8}, htTopLeft},      {{9, 0}, htTop},
        {{9, 5}, htClient},       {{300, 0}, htTopRight},   {{292, 8}, htTopRight},
        {{0, 200}, htBottomLeft}, {{8, 192}, htBottomLeft}, {{300, 200}, htBottomRight},
        {{4, 100}, htLeft},       {{5, 100}, htClient},     {{296, 100}, htRight},
        {{295, 100}, htClient},   {{150, 196}, htBottom},   {{150, 195}, htClient},
        {{150, 4}, htTop},        {{150, 100}, htClient},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TRyBaseSkinForm::FrameHitTest(size, c.Point, bsSizeable, false), c.Expected)
            << c.Point.x() << "," << c.Point.y();
    // Only the sizeable styles resize, and never while maximised.
    EXPECT_EQ(TRyBaseSkinForm::FrameHitTest(size, {0, 0}, bsSizeToolWin, false), htTopLeft);
    for (TFormBorderStyle style : {bsSingle, bsDialog, bsToolWindow, bsNone})
        EXPECT_EQ(TRyBaseSkinForm::FrameHitTest(size, {0, 0}, style, false), htClient);
    EXPECT_EQ(TRyBaseSkinForm::FrameHitTest(size, {0, 0}, bsSizeable, true), htClient);
}

TEST_F(SkinForms, DraggingACornerResizesAndTheShapeFollows)
{
    TRyNormalForm form;
    form.setGeometry(100, 100, 320, 240);
    ASSERT_TRUE(ShowAndWait(form));
    // Whether the window manager or the form itself follows, the window ends at the size.
    Press(form, {318, 238});
    Drag(form, {318 + 60, 238 + 40});
    Release(form, {318 + 60, 238 + 40});
    ASSERT_TRUE(Until([&] { return form.size() == QSize(380, 280); }, std::chrono::seconds(5)))
        << form.width() << "x" << form.height();
    const QRegion region = form.mask();
    EXPECT_EQ(region.boundingRect(), QRect(0, 0, 380, 280));
    EXPECT_FALSE(region.contains(QPoint(0, 0)));
    EXPECT_FALSE(region.contains(QPoint(379, 279)));
    EXPECT_TRUE(region.contains(QPoint(1, 0)));
    EXPECT_TRUE(region.contains(QPoint(378, 279)));

    // The left edge moves the left side, not below the smallest size.
    const int right = form.geometry().right();
    Press(form, {2, 140});
    Drag(form, {300, 140});
    Release(form, {300, 140});
    ASSERT_TRUE(Until([&] { return form.width() == 200; }, std::chrono::seconds(5)))
        << form.width();
    EXPECT_EQ(form.geometry().right(), right);
}

TEST_F(SkinForms, TheButtonUnderThePointerAtReleaseActs)
{
    const struct {
        const char *Name;
        QPoint (*PressAt)(int);
        QPoint (*ReleaseAt)(int);
        bool Closed, Minimised;
    } cases[] = {
        {"close to minimise", CloseBtn, MinBtn, false, true},
        {"minimise to close", MinBtn, CloseBtn, true, false},
        {"close to close", CloseBtn, CloseBtn, true, false},
        {"close to title", CloseBtn, [](int) { return QPoint(60, 12); }, false, false},
    };
    for (const auto &c : cases) {
        CountingForm form;
        form.resize(320, 240);
        ASSERT_TRUE(ShowAndWait(form));
        Press(form, c.PressAt(320));
        EXPECT_EQ(form.SysBtnIndex() != TRyBaseSkinForm::sbiNone, true) << c.Name;
        EXPECT_TRUE(form.IsSysBtnMouseDown()) << c.Name;
        Drag(form, c.ReleaseAt(320));
        Release(form, c.ReleaseAt(320));
        EXPECT_FALSE(form.IsSysBtnMouseDown()) << c.Name;
        EXPECT_EQ(form.Closes == 1, c.Closed) << c.Name;
        EXPECT_EQ(form.isMinimized(), c.Minimised) << c.Name;
        EXPECT_EQ(form.isVisible(), !c.Closed) << c.Name;
    }
    // Without a task-bar button, minimise hides the window.
    TRyHintForm toast;
    toast.resize(260, 150);
    ASSERT_TRUE(ShowAndWait(toast));
    Press(toast, CloseBtn(260));
    Release(toast, MinBtn(260));
    EXPECT_FALSE(toast.isVisible());
    EXPECT_FALSE(toast.isMinimized());
}

TEST_F(SkinForms, MaximiseAndRestoreKeepTheBorderRight)
{
    TRyNormalForm form;
    form.setWindowTitle(QStringLiteral("消息设置"));
    form.setGeometry(60, 60, 400, 300);
    ASSERT_TRUE(ShowAndWait(form));
    const auto edgeDiffers = [&form] {
        const QImage shot = form.grab().toImage();
        const int y = shot.height() / 2;
        return shot.pixel(0, y) != shot.pixel(6, y);
    };
    EXPECT_TRUE(edgeDiffers()) << "the border line along the left edge";

    Press(form, MaxBtn(400));
    Release(form, MaxBtn(400));
    ASSERT_TRUE(form.isMaximized());
    EXPECT_FALSE(edgeDiffers()) << "no border when maximised";
    EXPECT_TRUE(form.mask().contains(QPoint(0, 0))) << "a plain rectangle when maximised";
    EXPECT_EQ(form.HitTestFrame({0, 0}), htClient);

    const int width = form.width();
    Press(form, MaxBtn(width));
    Release(form, MaxBtn(width));
    ASSERT_TRUE(Until([&] { return !form.isMaximized() && form.width() == 400; },
                      std::chrono::seconds(5)));
    EXPECT_TRUE(edgeDiffers());
    EXPECT_FALSE(form.mask().contains(QPoint(0, 0)));
    EXPECT_EQ(form.HitTestFrame({0, 0}), htTopLeft);

    // Double clicking the title toggles too, unless the maximise button is hidden.
    DoubleClick(form, QPoint(120, 12));
    EXPECT_TRUE(form.isMaximized());
    form.showNormal();
    form.ResetBorderIcons(biSystemMenu | biMinimize);
    DoubleClick(form, QPoint(120, 12));
    EXPECT_FALSE(form.isMaximized());
    EXPECT_EQ(form.HitTestFrame(MaxBtn(400)), htClient);
}

TEST_F(SkinForms, OnlyTheTitleDragsUnlessTheWholeWindowDoes)
{
    TRyBaseSkinForm form;
    EXPECT_FALSE(form.FullWndMove());
    form.setGeometry(100, 100, 300, 200);
    ASSERT_TRUE(ShowAndWait(form));
    const QPoint start = form.pos();
    Press(form, {150, 120});
    Drag(form, {190, 160});
    Release(form, {190, 160});
    EXPECT_EQ(form.pos(), start);

    Press(form, {150, 12});
    Drag(form, {190, 52});
    Release(form, {190, 52});
    ASSERT_TRUE(
        Until([&] { return form.pos() == start + QPoint(40, 40); }, std::chrono::seconds(5)))
        << form.pos().x() << "," << form.pos().y();

    TRyChatForm chat;
    EXPECT_TRUE(chat.FullWndMove());
    chat.setGeometry(100, 100, 300, 200);
    ASSERT_TRUE(ShowAndWait(chat));
    Press(chat, {150, 120});
    Drag(chat, {130, 100});
    Release(chat, {130, 100});
    ASSERT_TRUE(Until([&] { return chat.pos() == QPoint(80, 80); }, std::chrono::seconds(5)));
}

// A press, a drag or a double click on a control that acts on them is the control's: the
// window under it neither moves nor maximises. On a control with nothing to click (a panel, a
// plain caption) they are the window's, which moves and maximises from anywhere.
TEST_F(SkinForms, AClickOnAControlIsTheControlsOwn)
{
    const struct {
        const char *Name;
        std::function<QWidget *(QWidget *)> Make;
        bool Owns;
    } controls[] = {
        {"list", [](QWidget *AParent) { return new TRyZoneView(AParent); }, true},
        {"button",
         [](QWidget *AParent) {
             auto *button = new TRyButton(AParent);
             button->SetCaption(QStringLiteral("确定"));
             return button;
         },
         true},
        {"picture", [](QWidget *AParent) { return new TRyImageBox(AParent); }, true},
        {"page control", [](QWidget *AParent) { return new TRyPageControl(AParent); }, true},
        {"link", [](QWidget *AParent) {
             auto *link = new TRyLinkLabel(AParent);
             link->SetAutoOpen(false);
             link->SetCaption(QStringLiteral("查看资料"));
             return link;
         },
         true},
        {"panel", [](QWidget *AParent) { return new TRyPanel(AParent); }, false},
        {"caption",
         [](QWidget *AParent) {
             auto *label = new TRyLabel(AParent);
             label->SetCaption(QStringLiteral("帐号："));
             return label;
         },
         false},
    };
    for (const auto &control : controls) {
        TRyChatForm form;
        form.setGeometry(100, 100, 400, 300);
        QWidget *widget = control.Make(&form);
        widget->setGeometry(40, 60, 200, 120);
        ASSERT_TRUE(ShowAndWait(form));
        const QPoint at = widget->rect().center() - QPoint(widget->width() / 4, 0);
        QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
        EXPECT_EQ(form.isMaximized(), !control.Owns) << "double click on a " << control.Name;
        if (form.isMaximized()) {
            form.showNormal();
            ASSERT_TRUE(Until([&] { return !form.isMaximized() && form.width() == 400; }));
        }
        const QPoint start = form.pos();
        QTest::mousePress(widget, Qt::LeftButton, {}, at);
        QTest::mouseMove(widget, at + QPoint(30, 30));
        QTest::mouseMove(widget, at + QPoint(60, 40));
        QTest::mouseRelease(widget, Qt::LeftButton, {}, at + QPoint(60, 40));
        QCoreApplication::processEvents();
        EXPECT_EQ(form.pos() == start, control.Owns) << "drag on a " << control.Name;
    }
}

TEST_F(SkinForms, AButtonThePointerLeftFadesToNormal)
{
    TRyNormalForm form;
    form.resize(320, 240);
    ASSERT_TRUE(ShowAndWait(form));
    const QPoint close = CloseBtn(320);
    const auto closeRed = [&] {
        const QColor c = form.grab().toImage().pixelColor(close + QPoint(-8, 6));
        return c.red() > 200 && c.green() < 120;
    };
    Hover(form, close);
    EXPECT_EQ(form.SysBtnIndex(), TRyBaseSkinForm::sbiClose);
    EXPECT_TRUE(closeRed());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&form, &leave);
    EXPECT_EQ(form.SysBtnIndex(), TRyBaseSkinForm::sbiNone);
    EXPECT_EQ(form.ShadeCount(TRyBaseSkinForm::sbiClose), 10);
    EXPECT_TRUE(closeRed());
    ASSERT_TRUE(Until([&] { return form.ShadeCount(0) == 0; }, std::chrono::seconds(5)));
    EXPECT_FALSE(closeRed());
}

TEST_F(SkinForms, HelpButtonOfTheLoginWindow)
{
    HelpLogin form;
    form.resize(360, 280);
    ASSERT_TRUE(ShowAndWait(form));
    EXPECT_FALSE(form.BorderIcons() & biMaximize);
    EXPECT_TRUE(form.ActualMaxBtnVisible());
    Press(form, HelpBtn(360));
    Release(form, HelpBtn(360));
    EXPECT_EQ(form.HelpClicks, 1);
    Press(form, HelpBtn(360) - QPoint(20, 0));
    Release(form, HelpBtn(360) - QPoint(20, 0));
    EXPECT_EQ(form.HelpClicks, 1);
    EXPECT_TRUE(form.isVisible());
}

TEST_F(SkinForms, WindowsAreOnTheTaskBarByKind)
{
    TRyToolForm tool;
    TRyHintForm hint;
    TRyMainForm main;
    TRyChatForm chat;
    EXPECT_TRUE(tool.ShowInTaskBar());
    EXPECT_FALSE(tool.windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(chat.ShowInTaskBar());
    EXPECT_FALSE(hint.ShowInTaskBar());
    EXPECT_TRUE(hint.windowFlags().testFlag(Qt::Tool));
    EXPECT_FALSE(main.ShowInTaskBar());
    EXPECT_EQ(main.BottomSpace(), 66);
    // Children are laid out inside the border, below the title.
    EXPECT_EQ(tool.contentsMargins(), QMargins(2, 27, 2, 2));
}

TEST_F(SkinForms, AWindowIsTransparentOnlyUntilItHasPainted)
{
    TRyNormalForm form;
    form.resize(300, 200);
    EXPECT_TRUE(form.IsAlphaHide());
    EXPECT_EQ(form.windowOpacity(), 0.0);
    form.show();
    ASSERT_TRUE(Opaque(form));
    EXPECT_FALSE(form.IsAlphaHide());

    // Interrupted: hidden before it became opaque, then shown again.
    form.hide();
    EXPECT_TRUE(form.IsAlphaHide());
    form.show();
    form.hide();
    form.show();
    ASSERT_TRUE(Opaque(form));

    // Minimised and restored: transparent again until the wait is over.
    form.showMinimized();
    EXPECT_TRUE(form.IsAlphaHide());
    form.showNormal();
    ASSERT_TRUE(Opaque(form));
    EXPECT_FALSE(form.IsAlphaHide());
    // Maximised: briefly transparent, then opaque.
    form.showMaximized();
    ASSERT_TRUE(Opaque(form));
}

TEST_F(SkinForms, SkinChangesReloadTheFrame)
{
    TRyNormalForm form;
    form.resize(320, 200);
    ASSERT_TRUE(ShowAndWait(form));
    const auto titlePixel = [&] { return form.grab().toImage().pixelColor(100, 14); };
    const QColor light = titlePixel();
    SkinManager->ChangeSkinTheme(SkinManager->ThemeList()[1]->ThemeName());
    const QColor dark = titlePixel();
    EXPECT_NE(light, dark);
    EXPECT_LT(dark.lightness(), 60);
    SkinManager->ChangeSkinTheme(SkinManager->ThemeList()[0]->ThemeName());
    EXPECT_EQ(titlePixel(), light);
}

TEST_F(SkinForms, TheTitleShowsTheApplicationIconWhenTheWindowHasNone)
{
    const QPoint iconMiddle(2 + 5 + 8, 2 + 4 + 8);
    TRyNormalForm form;
    form.resize(300, 200);
    ASSERT_TRUE(ShowAndWait(form));
    const QColor title = form.grab().toImage().pixelColor(iconMiddle);
    QPixmap red(16, 16);
    red.fill(Qt::red);
    QApplication::setWindowIcon(QIcon(red));
    form.update();
    EXPECT_EQ(form.grab().toImage().pixelColor(iconMiddle), QColor(Qt::red));
    QPixmap green(16, 16);
    green.fill(Qt::green);
    form.setWindowIcon(QIcon(green));
    EXPECT_EQ(form.grab().toImage().pixelColor(iconMiddle), QColor(Qt::green));
    QApplication::setWindowIcon(QIcon());
    form.setWindowIcon(QIcon());
    EXPECT_EQ(form.grab().toImage().pixelColor(iconMiddle), title);
}

TEST_F(SkinForms, TheResizeCursorShowsOnlyOnTheFrame)
{
    TRyNormalForm form;
    form.resize(300, 200);
    auto *layout = new QVBoxLayout(&form);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *body = new QLabel(QStringLiteral("正文"));
    layout->addWidget(body);
    ASSERT_TRUE(ShowAndWait(form));
    Hover(form, {1, 100});
    EXPECT_EQ(form.cursor().shape(), Qt::SizeHorCursor);
    // Straight from the edge into a child: the child shows its own cursor.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(body, &enter);
    EXPECT_EQ(body->cursor().shape(), Qt::ArrowCursor);
    Hover(form, {150, 12});
    EXPECT_EQ(form.cursor().shape(), Qt::ArrowCursor);
}

// ---- Edge docking -----------------------------------------------------------------------

TEST_F(SkinForms, DockingEdgesFollowThePointer)
{
    // A screen whose task bar takes the bottom 40 pixels, and a second one to its right.
    const QRect first(0, 0, 1920, 1080), firstArea(0, 0, 1920, 1040);
    const QRect second(1920, 0, 1280, 1024);
    const QList<QRect> screens{first, second};
    const struct {
        QRect Area, Screen;
        QPoint Pointer;
        TAutoHidePosition Expected;
    } cases[] = {
        {firstArea, first, {500, 10}, ahpTop},    {firstArea, first, {500, 11}, ahpNone},
        {firstArea, first, {10, 500}, ahpLeft},   {firstArea, first, {5, 5}, ahpTop},
        {firstArea, first, {500, 1039}, ahpNone}, // the bottom never docks
        {firstArea, first, {1910, 500}, ahpNone}, // the second screen continues there
        {second, second, {1925, 500}, ahpNone},   // and the first one there
        {second, second, {3195, 500}, ahpRight},  {second, second, {2500, 5}, ahpTop},
        {second, second, {2500, 600}, ahpNone},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EdgeDock::PositionForPointer(c.Pointer, c.Area, c.Screen, screens), c.Expected)
            << c.Pointer.x() << "," << c.Pointer.y();
    // Alone, the first screen docks at its right edge too.
    EXPECT_EQ(EdgeDock::PositionForPointer({1910, 500}, firstArea, first, {first}), ahpRight);
}

TEST_F(SkinForms, SlidesLeaveThreePixelsAndComeBackToTheEdge)
{
    const QRect area(1920, 0, 1280, 1024);
    const QSize window(300, 600);
    const struct {
        TAutoHidePosition Edge;
        QPoint From, Hidden, Shown;
        int Step;
    } cases[] = {
        {ahpTop, {2200, 200}, {2200, -597}, {2200, 0}, 20},
        {ahpLeft, {2000, 200}, {1920 - 297, 200}, {1920, 200}, 10},
        {ahpRight, {2800, 200}, {3197, 200}, {2900, 200}, 10},
    };
    for (const auto &c : cases) {
        const QList<QPoint> hide = EdgeDock::HidePath(c.From, window, c.Edge, area);
        ASSERT_FALSE(hide.isEmpty());
        EXPECT_EQ(hide.last(), c.Hidden) << c.Edge;
        EXPECT_EQ((hide.first() - c.From).manhattanLength(), c.Step) << c.Edge;
        const QList<QPoint> show = EdgeDock::ShowPath(c.Hidden, window, c.Edge, area);
        ASSERT_FALSE(show.isEmpty());
        EXPECT_EQ(show.last(), c.Shown) << c.Edge;
        EXPECT_LE((show.first() - c.Hidden).manhattanLength(), 20) << c.Edge;
        EXPECT_TRUE(EdgeDock::ShowPath(c.Shown, window, c.Edge, area).isEmpty());
    }
    // Hiding at the top walks a window that stands off the screen's width back inside.
    const QList<QPoint> top = EdgeDock::HidePath({3100, 300}, window, ahpTop, area);
    EXPECT_EQ(top.last(), QPoint(2900, -597));
    EXPECT_EQ(EdgeDock::HidePath({1700, 300}, window, ahpTop, area).last(), QPoint(1920, -597));
    EXPECT_TRUE(EdgeDock::HidePath({2200, 200}, window, ahpNone, area).isEmpty());
}

TEST_F(SkinForms, MainWindowDocksAtTheTopAndComesBackUnderThePointer)
{
    TRyMainForm form;
    form.setGeometry(200, 200, 280, 500);
    ASSERT_TRUE(ShowAndWait(form));
    const QRect area = form.screen()->availableGeometry();
    form.ResetAutoHide();
    EXPECT_FALSE(form.AutoHideEnabled());
    form.EnableAutoHide();
    // Away from the edges nothing is polled.
    EXPECT_FALSE(form.WatchingEdge());

    // The user drags the window with the pointer at the screen's top.
    QCursor::setPos(area.left() + 300, area.top() + 2);
    Press(form, {140, 100});
    form.move(area.left() + 160, area.top() + 40);
    Release(form, {140, 100});
    ASSERT_TRUE(Until([&] { return form.AutoHidePosition() == ahpTop; }, std::chrono::seconds(5)));
    EXPECT_TRUE(form.WatchingEdge());

    // The pointer leaves: the window slides up until 3 rows remain.
    QCursor::setPos(area.center() + QPoint(300, 200));
    ASSERT_TRUE(
        Until([&] { return form.AutoHideIn() && !form.Sliding(); }, std::chrono::seconds(5)));
    EXPECT_EQ(form.pos(), QPoint(area.left() + 160, area.top() - 500 + 3));

    // The pointer touches the strip: it slides back to the edge.
    QCursor::setPos(area.left() + 200, area.top() + 1);
    ASSERT_TRUE(
        Until([&] { return !form.AutoHideIn() && !form.Sliding(); }, std::chrono::seconds(5)));
    EXPECT_EQ(form.pos(), QPoint(area.left() + 160, area.top()));

    // Undocked (as a new sign-in does), the poll stops; docked again, it runs until disabled.
    form.ResetAutoHide();
    EXPECT_FALSE(form.WatchingEdge());
    Press(form, {140, 100});
    form.move(area.left() + 170, area.top() + 40);
    Release(form, {140, 100});
    ASSERT_TRUE(Until([&] { return form.WatchingEdge(); }, std::chrono::seconds(5)));
    form.DisableAutoHide();
    EXPECT_FALSE(form.AutoHideEnabled());
    EXPECT_EQ(form.AutoHidePosition(), ahpNone);
    EXPECT_FALSE(form.WatchingEdge());
}

// ---- Hint window ------------------------------------------------------------------------

TEST_F(SkinForms, HintsStayInsideTheirMonitor)
{
    const QRect a(0, 0, 1920, 1080), b(1920, 0, 1280, 1024);
    const QList<QRect> monitors{a, b};
    const QSize size(200, 30); // 34 high once grown
    const struct {
        const char *Name;
        QPoint At;
        QPoint Expected;
    } cases[] = {
        {"first, top left", {-40, -60}, {0, 0}},
        {"first, top right", {1850, 5}, {1720, 5}},
        {"first, bottom left", {-5, 1070}, {0, 1046}},
        {"first, bottom right", {1900, 1075}, {1720, 1046}},
        {"second, top left", {1925, -50}, {1925, 0}},
        {"second, top right", {3150, 10}, {3000, 10}},
        {"second, bottom left", {1930, 1010}, {1930, 990}},
        {"second, bottom right", {3190, 1020}, {3000, 990}},
    };
    for (const auto &c : cases) {
        const QRect placed = TRyHintWindow::PlaceHint(QRect(c.At, size), monitors);
        EXPECT_EQ(placed.topLeft(), c.Expected) << c.Name;
        EXPECT_EQ(placed.size(), QSize(200, 34)) << c.Name;
    }
    // Wider than its monitor: cut to it.
    const QRect wide = TRyHintWindow::PlaceHint(QRect(2000, 100, 5000, 30), monitors);
    EXPECT_EQ(wide, QRect(1920, 100, 1280, 34));
}

TEST_F(SkinForms, HintsAnimateOnlyAfterAPauseAndWhenShort)
{
    using H = TRyHintWindow;
    EXPECT_EQ(H::ChooseAnimation(-1, 10, true, true, false), H::haFade);
    EXPECT_EQ(H::ChooseAnimation(251, 10, true, false, true), H::haSlideUp);
    EXPECT_EQ(H::ChooseAnimation(251, 10, true, false, false), H::haSlideDown);
    EXPECT_EQ(H::ChooseAnimation(250, 10, true, true, false), H::haNone);
    EXPECT_EQ(H::ChooseAnimation(1000, 100, true, true, false), H::haNone);
    EXPECT_EQ(H::ChooseAnimation(1000, 99, false, true, false), H::haNone);
}

TEST_F(SkinForms, AnInterruptedHintFadeLeavesNoHalfTransparentHint)
{
    QApplication::setEffectEnabled(Qt::UI_General, true);
    QApplication::setEffectEnabled(Qt::UI_AnimateTooltip, true);
    QApplication::setEffectEnabled(Qt::UI_FadeTooltip, true);
    TRyHintWindow hint;
    const QString text = QStringLiteral("发送文件给张晓明");
    hint.ActivateHint(hint.CalcHintRect(400, text).translated(100, 100), text);
    EXPECT_EQ(hint.LastAnimation(), TRyHintWindow::haFade);
    ASSERT_TRUE(Until([&] { return hint.windowOpacity() > 0.0; }, std::chrono::seconds(5)));
    hint.hide();
    EXPECT_EQ(hint.windowOpacity(), 1.0);
    // Again at once: no animation, fully shown.
    hint.ActivateHint(QRect(100, 100, 120, 20), text);
    EXPECT_EQ(hint.LastAnimation(), TRyHintWindow::haNone);
    EXPECT_EQ(hint.windowOpacity(), 1.0);
    EXPECT_TRUE(hint.isVisible());
    EXPECT_EQ(hint.Caption(), text);
    // A text change outside ActivateHint sizes the window to the text.
    hint.SetCaption(QStringLiteral("在线"));
    EXPECT_LT(hint.width(), 60);
}

TEST_F(SkinForms, ControlHintsShowInTheHintWindow)
{
    InstallHintWindow();
    QWidget window;
    window.resize(200, 100);
    auto *label = new QLabel(QStringLiteral("张晓明"), &window);
    label->setToolTip(QStringLiteral("张晓明 (在线)"));
    label->setGeometry(10, 10, 100, 30);
    ASSERT_TRUE(ShowAndWait(window));
    QHelpEvent help(QEvent::ToolTip, QPoint(20, 20), label->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(label, &help);
    TRyHintWindow *hint = ApplicationHintWindow();
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->Caption(), QStringLiteral("张晓明 (在线)"));
    EXPECT_GT(hint->geometry().top(), label->mapToGlobal(QPoint(20, 20)).y());
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_FALSE(hint->isVisible());
}

// ---- Shots ------------------------------------------------------------------------------

TEST_F(SkinForms, ShotsOfEachWindowUnderEachTheme)
{
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/forms");
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const auto &theme : SkinManager->ThemeList()) {
        SkinManager->ChangeSkinTheme(theme->ThemeName());
        const QString key = ThemeKey(*theme);
        const auto save = [&](QWidget &AForm, const char *AName) {
            ASSERT_TRUE(ShowAndWait(AForm));
            const QString file =
                QStringLiteral("%1/%2-%3.png").arg(folder, QLatin1String(AName), key);
            EXPECT_TRUE(AForm.grab().save(file)) << qPrintable(file);
        };
        TRyNormalForm normal;
        normal.setWindowTitle(QStringLiteral("系统设置"));
        normal.resize(360, 240);
        save(normal, "normal");
        TRyToolForm tool;
        tool.setWindowTitle(QStringLiteral("添加联系人"));
        tool.ResetBorderIcons(biSystemMenu);
        tool.resize(320, 200);
        save(tool, "tool");
        TRyHintForm hint;
        hint.setWindowTitle(QStringLiteral("好友上线提醒"));
        hint.ResetBorderIcons(biSystemMenu);
        hint.resize(260, 160);
        auto *toast = new QLabel(QStringLiteral("张晓明 上线了"));
        toast->setAlignment(Qt::AlignCenter);
        QPalette palette = toast->palette();
        palette.setColor(QPalette::WindowText,
                         hint.Color().lightness() > 128 ? Qt::black : Qt::white);
        toast->setPalette(palette);
        (new QVBoxLayout(&hint))->addWidget(toast);
        save(hint, "hint");
        TRyChatForm chat;
        chat.resize(480, 360);
        save(chat, "chat");
        TRyLoginForm login;
        login.resize(360, 280);
        save(login, "login");
        TRyMainForm main;
        main.resize(280, 560);
        save(main, "main");
        TRyHintWindow tip;
        const QString text = QStringLiteral("发送文件给张晓明");
        tip.ActivateHint(tip.CalcHintRect(400, text).translated(100, 100), text);
        save(tip, "hintwindow");
    }
    SkinManager->ChangeSkinTheme(SkinManager->ThemeList().front()->ThemeName());
}
