// The zone view as a user and a list owner meet it: the layout of zones with gaps, hidden and
// collapsed rows; the scroll steps of wheel, keys and bar at both ends; the order of
// selection and expansion reports; clicks, popups and hit tests; the timers that stop
// themselves; keyboard selection with what assistive technology is told; the stand-alone
// bar; and the roster under each shipped theme, saved to build/shots/zoneview/.
#include "ThemeKey.h"
#include "UI/CustomControl.h"
#include "UI/Palette.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "UI/VertScrollBar.h"
#include "UI/ZoneView.h"
#include "ZoneSampleRows.h"
#include "common/Until.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// A view on screen (offscreen platform), 200 by 300, with nothing drawn in its zones.
class ZoneViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        View = std::make_unique<TRyZoneView>();
        View->resize(200, 300);
        View->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(View.get()));
    }

    TRyZonePage *Page() { return View->ActivePage(); }
    // Lays out as the next paint would.
    void Layout() { View->repaint(); }

    // ACount top-level zones of AHeight, named by their index.
    std::vector<TZone *> AddZones(int ACount, int AHeight = 30)
    {
        std::vector<TZone *> zones;
        View->BeginUpdate();
        TZoneList *list = View->LockZoneList();
        for (int i = 0; i < ACount; ++i) {
            TZone *zone = list->Add();
            zone->SetHeight(AHeight);
            zone->SetZoneName(QString::number(i));
            zones.push_back(zone);
        }
        View->UnLockZoneList();
        View->EndUpdate();
        Layout();
        return zones;
    }

    int Position() { return Page()->VertScrollBtn_Position(); }

    void Wheel(int ADelta)
    {
        const QPointF at(50, 50);
        QWheelEvent wheel(at, View->mapToGlobal(at), QPoint(), QPoint(0, ADelta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(View.get(), &wheel);
        Layout();
    }

    void Key(int AKey, Qt::KeyboardModifiers AModifiers = Qt::NoModifier)
    {
        QTest::keyClick(View.get(), Qt::Key(AKey), AModifiers);
        Layout();
    }

    void Click(QPoint APoint, Qt::MouseButton AButton = Qt::LeftButton)
    {
        QTest::mouseClick(View.get(), AButton, Qt::NoModifier, APoint);
        Layout();
    }

    std::unique_ptr<TRyZoneView> View;
};

// One report of a selection or expansion: which handler saw it, with what.
struct TReport {
    bool PageHandler;
    QObject *Sender;
    TZone *Zone;
    bool Value;
    bool operator==(const TReport &) const = default;
};

void RecordReports(TRyZoneView &AView, TSelectZoneEvent TZoneEvents::*AEvent,
                   std::vector<TReport> &AReports)
{
    AView.Events()
        .*AEvent = [&AReports](QObject *ASender, TZone *AZone, const QRect &, bool AValue) {
        AReports.push_back({false, ASender, AZone, AValue});
    };
    AView.ActivePage()->Events()
        .*AEvent = [&AReports](QObject *ASender, TZone *AZone, const QRect &, bool AValue) {
        AReports.push_back({true, ASender, AZone, AValue});
    };
}

} // namespace

TEST_F(ZoneViewTest, LaysOutZonesWithGapsAndSkipsHiddenAndCollapsedOnes)
{
    struct TCase {
        const char *Name;
        int ItemSpace;
        std::function<void(TZoneList &)> Build;
        int TotalHeight;
        std::vector<int> Tops;
        std::vector<TZonePosition> Positions;
    };
    const auto add = [](TZoneList &AList, int AHeight) {
        TZone *zone = AList.Add();
        zone->SetHeight(AHeight);
        return zone;
    };
    const std::vector<TCase> cases = {
        {"three zones 34 pixels apart",
         4,
         [&](TZoneList &AList) {
             for (int i = 0; i < 3; ++i)
                 add(AList, 30);
         },
         98,
         {0, 34, 68},
         {zpTop, zpNone, zpBottom}},
        {"a single zone is the bottom one",
         4,
         [&](TZoneList &AList) { add(AList, 30); },
         30,
         {0},
         {zpBottom}},
        {"a hidden zone and its expanded children leave no gap",
         0,
         [&](TZoneList &AList) {
             add(AList, 30);
             TZone *hidden = add(AList, 30);
             add(hidden->ChildZones(), 30);
             hidden->SetExpanded(true);
             hidden->SetVisible(false);
             add(AList, 30);
         },
         60,
         {0, 30},
         {zpTop, zpBottom}},
        {"children follow an expanded zone; a collapsed one keeps them",
         2,
         [&](TZoneList &AList) {
             TZone *open = add(AList, 30);
             add(open->ChildZones(), 20);
             add(open->ChildZones(), 40);
             open->SetExpanded(true);
             TZone *closed = add(AList, 30);
             add(closed->ChildZones(), 30);
         },
         126,
         {0, 32, 54, 96},
         {zpTop, zpTop, zpBottom, zpBottom}},
        {"an empty page", 4, [](TZoneList &) {}, 0, {}, {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TZoneList *list = View->LockZoneList();
        list->Clear();
        Page()->SetItemSpace(c.ItemSpace);
        c.Build(*list);
        View->UnLockZoneList();
        Layout();
        EXPECT_EQ(Page()->TotalHeight(), c.TotalHeight);
        EXPECT_EQ(View->GetTotalZoneHeight(false), c.TotalHeight);
        const QList<TZone *> &laidOut = Page()->LaidOutZones();
        ASSERT_EQ(laidOut.size(), qsizetype(c.Tops.size()));
        for (size_t i = 0; i < c.Tops.size(); ++i) {
            EXPECT_EQ(laidOut[qsizetype(i)]->DisplayRect().top(), c.Tops[i]) << i;
            EXPECT_EQ(laidOut[qsizetype(i)]->ZonePosition(), c.Positions[i]) << i;
            EXPECT_EQ(laidOut[qsizetype(i)]->Level(), laidOut[qsizetype(i)]->ParentZone() ? 1 : 0);
        }
        EXPECT_FALSE(Page()->VertScrollBar().Visible);
    }
}

TEST_F(ZoneViewTest, ListOperationsKeepTheTreeAndRefuseWhatIsNotThere)
{
    std::vector<TZone *> zones = AddZones(3);
    TZoneList *list = View->LockZoneList();
    TZone stranger(Page(), nullptr);
    EXPECT_EQ(list->Remove(&stranger), -1);
    EXPECT_EQ(list->Count(), 3);
    EXPECT_EQ(list->Items(3), nullptr);
    list->Delete(7);
    EXPECT_EQ(list->Count(), 3);
    zones[1]->SetHeight(0);
    zones[1]->SetHeight(-5);
    EXPECT_EQ(zones[1]->Height(), 30);
    list->Move(0, 2);
    EXPECT_EQ(list->Items(2), zones[0]);
    list->SortList([](TZone *A, TZone *B) { return A->ZoneName().compare(B->ZoneName()); });
    EXPECT_EQ(list->Items(0), zones[0]);
    // A range sort leaves what lies outside it.
    list->SortListEx([](TZone *A, TZone *B) { return B->ZoneName().compare(A->ZoneName()); }, 1,
                     2);
    EXPECT_EQ(list->Items(0), zones[0]);
    EXPECT_EQ(list->Items(1), zones[2]);
    // Removing a zone the last layout showed leaves nothing dangling for the mouse.
    EXPECT_EQ(list->Remove(zones[2]), 1);
    View->UnLockZoneList();
    QTest::mouseMove(View.get(), QPoint(50, 45));
    EXPECT_EQ(View->GetZoneFromPoint(50, 45), zones[1]);
}

TEST_F(ZoneViewTest, EmptyZeroHeightAndRangelessViewsNeverDivideByZero)
{
    // An empty page: no bars, no zone anywhere, the keys do nothing.
    Layout();
    EXPECT_EQ(View->GetZoneFromPoint(10, 10), nullptr);
    Key(Qt::Key_Down);
    Key(Qt::Key_PageDown);
    EXPECT_FALSE(Page()->VertScrollBar().Visible);

    // A view without height still lays its zones out and keeps the position in range.
    AddZones(5);
    View->resize(200, 0);
    EXPECT_EQ(View->GetTotalZoneHeight(false), 150);
    EXPECT_TRUE(Page()->VertScrollBar().Visible);
    View->ScrollDown(1000);
    EXPECT_EQ(View->GetZoneFromPoint(10, 0), nullptr);
    View->resize(200, 300);
    Layout();
    EXPECT_EQ(Position(), 0);

    // A bar with nothing to scroll, or too short for its parts, puts the thumb at the start.
    const TScrollBarGeometry rangeless = LayoutScrollBar(QRect(0, 0, 15, 100), true, 22, 5, 0);
    EXPECT_EQ(rangeless.ThumbOffset, 0);
    EXPECT_EQ(rangeless.Thumb.top(), 16);
    EXPECT_EQ(ScrollPositionFromThumb(rangeless, 40, 0), 0);
    const TScrollBarGeometry tiny = LayoutScrollBar(QRect(0, 0, 15, 20), true, 22, 50, 100);
    EXPECT_EQ(tiny.ThumbOffset, 0);
    EXPECT_EQ(ScrollPositionFromThumb(tiny, 10, 100), 0);
}

TEST_F(ZoneViewTest, TheThumbFollowsTheVisibleShareAndIsNeverBelow22)
{
    const struct {
        int Bar;
        int Visible;
        int Total;
        int Thumb;
    } cases[] = {
        {300, 300, 600, 135}, {300, 300, 30000, 22}, {300, 300, 0, 22}, {20, 20, 100, 22}};
    for (const auto &c : cases)
        EXPECT_EQ(ScrollThumbSize(c.Bar, c.Visible, c.Total), c.Thumb) << c.Total;

    AddZones(20);
    EXPECT_EQ(Page()->VertScrollBar().Geometry.ThumbSize, 135);
    AddZones(980);
    EXPECT_EQ(Page()->VertScrollBar().Geometry.ThumbSize, 22);
    // Only the zones of the visible band are kept for drawing and hit tests.
    EXPECT_LE(Page()->DisplayZoneList().size(), 11);
    EXPECT_EQ(Page()->VisibleZoneCount(), 1000);
}

TEST_F(ZoneViewTest, WheelKeysAndBarButtonsStepAndStopAtTheEnds)
{
    AddZones(100); // 3000 pixels in a 300-pixel view: the range is 2700, the bar's step 30
    ASSERT_TRUE(Page()->VertScrollBar().Visible);
    ASSERT_EQ(Page()->VertScrollBar().Max, 2700);
    ASSERT_EQ(Page()->VertScrollBar().StepSize, 30);

    // The wheel moves a row a notch.
    Wheel(-120);
    EXPECT_EQ(Position(), 30);
    Wheel(120);
    Wheel(120);
    EXPECT_EQ(Position(), 0);
    Key(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(Position(), 10);
    Key(Qt::Key_PageDown);
    EXPECT_EQ(Position(), 110);
    Key(Qt::Key_PageUp);
    Key(Qt::Key_PageUp);
    EXPECT_EQ(Position(), 0);

    const TScrollBarGeometry bar = Page()->VertScrollBar().Geometry;
    Click(bar.UpBtn.center());
    EXPECT_EQ(Position(), 0);
    Click(bar.DownBtn.center());
    EXPECT_EQ(Position(), 30);

    View->ScrollDown(2650);
    Layout();
    Key(Qt::Key_PageDown);
    EXPECT_EQ(Position(), 2700);
    Key(Qt::Key_Down, Qt::ControlModifier);
    Wheel(-120);
    Click(Page()->VertScrollBar().Geometry.DownBtn.center());
    EXPECT_EQ(Position(), 2700);
    // At the end the last zone sits at the bottom of the view.
    EXPECT_EQ(Page()->ClientRect(Page()->LaidOutZones().last()).bottom(), 299);

    // A press on the track between thumb and buttons does nothing.
    const TScrollBarGeometry end = Page()->VertScrollBar().Geometry;
    Click(QPoint(end.Bar.center().x(), end.UpBtn.bottom() + 20));
    EXPECT_EQ(Position(), 2700);
}

// A notch of the wheel moves the list by a row whatever the rows' heights: down to the top of
// the next row, up to the top of the one above, a touchpad's eighths adding up to notches; a
// row taller than the view moves it by a page, so that nothing is jumped over.
TEST_F(ZoneViewTest, AWheelNotchMovesARowWhateverItsHeight)
{
    View->BeginUpdate();
    TZoneList *list = View->LockZoneList();
    const int heights[] = {20, 56, 24, 700, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30};
    for (const int height : heights)
        list->Add()->SetHeight(height);
    View->UnLockZoneList();
    View->EndUpdate();
    Layout();
    ASSERT_TRUE(Page()->VertScrollBar().Visible);
    const int page = View->GetActualClientHeight(Page());
    struct TStep {
        int Delta;
        int Position;
    };
    const TStep steps[] = {
        {-120, 20},        {-120, 76}, {-120, 100}, {-120, 100 + page}, {-120, 100 + 2 * page},
        {120, 100 + page}, {120, 100}, {120, 76},   {-60, 76},          {-60, 100},
        {120, 76},         {120, 20},  {120, 0},    {120, 0},
    };
    for (const TStep &step : steps) {
        Wheel(step.Delta);
        EXPECT_EQ(Position(), step.Position) << "after " << step.Delta;
    }
}

// A list owner adds a row, or shows a hidden one, and scrolls to the end before the next
// paint (as a conversation list does for the conversation just opened): the end is the new
// last row's, whole inside the zone area, with or without the head and inner margins.
TEST_F(ZoneViewTest, ScrollingToTheEndReachesRowsAddedSinceTheLastPaint)
{
    const struct {
        const char *Name;
        bool Head;
        int Margin;
    } cases[] = {{"plain", false, 0},
                 {"head", true, 0},
                 {"margins", false, 12},
                 {"head and margins", true, 12}};
    for (const auto &c : cases) {
        View->SetShowHead(c.Head);
        View->SetPaddingTop(c.Margin);
        View->SetPaddingBottom(c.Margin);
        View->ScrollUp(10000);
        TZoneList *list = View->LockZoneList();
        list->Clear();
        View->UnLockZoneList();
        AddZones(12, 56);
        const auto addedWhole = [&](TZone *AZone) {
            Layout();
            const QRect rect = Page()->ClientRect(AZone);
            return View->WorkRect().contains(rect) && Page()->DisplayZoneList().contains(AZone);
        };

        // A row added and scrolled to at once.
        list = View->LockZoneList();
        TZone *added = list->Add();
        added->SetHeight(56);
        View->UnLockZoneList();
        View->ScrollDown(10000);
        EXPECT_TRUE(addedWhole(added)) << c.Name;

        // A hidden row shown again and scrolled to at once.
        added->SetVisible(false);
        Layout();
        View->ScrollDown(10000);
        Layout();
        added->SetVisible(true);
        View->ScrollDown(10000);
        EXPECT_TRUE(addedWhole(added)) << c.Name << ", shown again";

        // Brought into view by the keyboard's routine as soon as it is added.
        list = View->LockZoneList();
        TZone *another = list->Add();
        another->SetHeight(56);
        View->UnLockZoneList();
        View->ScrollIntoView(another);
        EXPECT_TRUE(addedWhole(another)) << c.Name << ", into view";
    }
}

TEST_F(ZoneViewTest, ZonesOfTheirOwnWidthGetTheBarsTheyNeed)
{
    Page()->SetFillWidth(false);
    std::vector<TZone *> zones = AddZones(20); // 600 pixels tall
    for (TZone *zone : zones)
        zone->SetWidth(150);
    Layout();
    // Narrower than the view and taller: the vertical bar alone.
    EXPECT_TRUE(Page()->VertScrollBar().Visible);
    EXPECT_FALSE(Page()->HorzScrollBar().Visible);
    // Exactly as wide: the vertical bar takes 15 pixels, so both show (none would leave
    // the lower rows out of reach).
    zones[3]->SetWidth(200);
    Layout();
    EXPECT_TRUE(Page()->VertScrollBar().Visible);
    EXPECT_TRUE(Page()->HorzScrollBar().Visible);

    zones[3]->SetWidth(260);
    Layout();
    ASSERT_TRUE(Page()->HorzScrollBar().Visible);
    EXPECT_TRUE(Page()->VertScrollBar().Visible);
    EXPECT_EQ(Page()->HorzScrollBar().Max, 260 - (200 - ScrollBarSize));
    Key(Qt::Key_Left);
    EXPECT_EQ(Page()->HorzScrollBar().Position, 0);
    Key(Qt::Key_Right);
    EXPECT_EQ(Page()->HorzScrollBar().Position, 1);
    EXPECT_EQ(Page()->ClientRect(zones[0]).left(), -1);
    for (int i = 0; i < 100; ++i)
        QTest::keyClick(View.get(), Qt::Key_Right);
    Layout();
    EXPECT_EQ(Page()->HorzScrollBar().Position, Page()->HorzScrollBar().Max);
}

TEST_F(ZoneViewTest, DraggingTheThumbScrollsInProportion)
{
    AddZones(100);
    const TScrollBarGeometry bar = Page()->VertScrollBar().Geometry;
    const QPoint grip = bar.Thumb.center();
    QTest::mousePress(View.get(), Qt::LeftButton, Qt::NoModifier, grip);
    ASSERT_TRUE(View->ScrollTimerActive());
    const QPoint to = grip + QPoint(0, 100);
    QMouseEvent move(QEvent::MouseMove, to, View->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(View.get(), &move);
    const int expected = 100 * 2700 / bar.FreeTrack;
    ASSERT_TRUE(Until([&] { return Position() == expected; }));
    QTest::mouseRelease(View.get(), Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_FALSE(View->ScrollTimerActive());
}

TEST_F(ZoneViewTest, SelectionAndExpansionAreReportedInOrder)
{
    std::vector<TReport> reports;
    RecordReports(*View, &TZoneEvents::OnSelectZone, reports);
    std::vector<TZone *> zones = AddZones(3);
    QObject *page = Page();
    QObject *view = View.get();

    zones[0]->SetSelected(true);
    reports.clear();
    zones[1]->SetSelected(true);
    EXPECT_EQ(reports, (std::vector<TReport>{{false, page, zones[0], false},
                                             {true, page, zones[0], false},
                                             {false, view, zones[1], true},
                                             {true, view, zones[1], true}}));
    EXPECT_EQ(View->GetSelected(), zones[1]);

    // With several selections allowed, a press on empty space deselects them all.
    Page()->SetMultiSelect(true);
    zones[2]->SetSelected(true);
    reports.clear();
    Click(QPoint(50, 250));
    EXPECT_EQ(reports, (std::vector<TReport>{{false, page, zones[1], false},
                                             {true, page, zones[1], false},
                                             {false, page, zones[2], false},
                                             {true, page, zones[2], false}}));

    // A single-expand page closes every other open zone but the ancestors.
    RecordReports(*View, &TZoneEvents::OnExpandZone, reports);
    Page()->SetMultiExpand(false);
    TZone *child = zones[0]->ChildZones().Add();
    child->ChildZones().Add();
    zones[1]->ChildZones().Add();
    zones[0]->SetExpanded(true);
    child->SetExpanded(true);
    EXPECT_TRUE(zones[0]->Expanded());
    reports.clear();
    zones[1]->SetExpanded(true);
    EXPECT_EQ(reports, (std::vector<TReport>{{false, page, zones[0], false},
                                             {true, page, zones[0], false},
                                             {false, page, child, false},
                                             {true, page, child, false},
                                             {false, view, zones[1], true},
                                             {true, view, zones[1], true}}));
    // Closing it reports the close twice: from the reset and from the writer.
    reports.clear();
    zones[1]->SetExpanded(false);
    EXPECT_EQ(reports, (std::vector<TReport>{{false, page, zones[1], false},
                                             {true, page, zones[1], false},
                                             {false, view, zones[1], false},
                                             {true, view, zones[1], false}}));
}

TEST_F(ZoneViewTest, ClicksHitTestsAndPopupsReachTheRightZone)
{
    std::vector<TZone *> zones = AddZones(3);
    std::vector<std::pair<TZone *, int>> clicks, doubleClicks;
    std::vector<TZone *> zonePopups;
    std::vector<QPoint> clientPopups;
    View->Events().OnZoneHitTest = [](QObject *, TZone *, const QRect &ARect, int AX, int,
                                      int &AIndex) { AIndex = AX < ARect.center().x() ? 1 : 2; };
    View->Events().OnClickZone = [&](QObject *, TZone *AZone, const QRect &, int AIndex) {
        clicks.push_back({AZone, AIndex});
    };
    View->Events().OnDblClickZone = [&](QObject *, TZone *AZone, const QRect &, int AIndex) {
        doubleClicks.push_back({AZone, AIndex});
    };
    View->Events().OnZonePopup = [&](QObject *, TZone *AZone, const QRect &, int, int) {
        zonePopups.push_back(AZone);
    };
    View->Events().OnClientPopup = [&](QObject *, int AX, int AY) {
        clientPopups.push_back(QPoint(AX, AY));
    };

    Click(QPoint(150, 45));
    EXPECT_EQ(clicks, (std::vector<std::pair<TZone *, int>>{{zones[1], 2}}));
    EXPECT_EQ(zones[1]->HitTestIndex, 2);
    EXPECT_TRUE(View->hasFocus());

    QTest::mouseDClick(View.get(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 75));
    EXPECT_EQ(doubleClicks, (std::vector<std::pair<TZone *, int>>{{zones[2], 1}}));
    Click(QPoint(20, 200), Qt::RightButton);
    EXPECT_EQ(clientPopups, std::vector<QPoint>{QPoint(20, 200)});
    EXPECT_TRUE(zonePopups.empty());
    Click(QPoint(20, 15), Qt::RightButton);
    EXPECT_EQ(zonePopups, std::vector<TZone *>{zones[0]});
    EXPECT_EQ(clientPopups.size(), size_t(1));

    // Where adjusted rectangles overlap, the click takes the first zone, the popup the last.
    Page()->Events().OnAdjustZoneRect = [](QObject *, TZone *, QRect &ARect) {
        ARect.adjust(0, 0, 0, 10);
    };
    clicks.clear();
    zonePopups.clear();
    Click(QPoint(150, 35));
    Click(QPoint(150, 35), Qt::RightButton);
    ASSERT_EQ(clicks.size(), size_t(1));
    EXPECT_EQ(clicks[0].first, zones[0]);
    EXPECT_EQ(zonePopups, std::vector<TZone *>{zones[1]});

    // Hover follows the mouse: the zone under it, and none once it has left.
    QTest::mouseMove(View.get(), QPoint(20, 75));
    EXPECT_TRUE(zones[2]->MouseOver());
    EXPECT_EQ(zones[2]->HitTestIndex, 1);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(View.get(), &leave);
    EXPECT_FALSE(zones[2]->MouseOver());
    EXPECT_EQ(zones[2]->ShadeCount(), 10);
}

TEST_F(ZoneViewTest, TheHeadSwitchesPagesQuietlyAndItsAddButtonFiresAlone)
{
    std::vector<TZone *> zones = AddZones(3);
    // Without the head the top of the view is the first zone.
    Click(QPoint(20, 5));
    EXPECT_EQ(View->GetZoneFromPoint(20, 5), zones[0]);

    TRyZonePage *first = Page();
    TRyZonePage *second = View->Pages().Add();
    first->SetTitle(QStringLiteral("联系人"));
    second->SetTitle(QStringLiteral("群组"));
    second->SetShowAddBtn(true);
    View->SetShowHead(true);
    Layout();
    int zoneEvents = 0, adds = 0;
    View->Events().OnClickZone = [&zoneEvents](QObject *, TZone *, const QRect &, int) {
        ++zoneEvents;
    };
    View->Events().OnSelectZone = [&zoneEvents](QObject *, TZone *, const QRect &, bool) {
        ++zoneEvents;
    };
    second->Events().OnAddBtnClick = [&adds](QObject *) { ++adds; };
    // The zones begin below the head.
    EXPECT_EQ(zones[0]->DisplayRect().top(), View->HeadHeight());
    EXPECT_EQ(View->GetZoneFromPoint(20, 5), nullptr);

    Click(second->TitleRect().center());
    EXPECT_EQ(View->ActivePage(), second);
    EXPECT_EQ(zoneEvents, 0);
    // A zone that blinks on a page out of view blinks when its page is shown.
    TZone *waiting = View->LockZoneList(second)->Add();
    View->UnLockZoneList();
    View->SetActivePage(first);
    waiting->SetBlinking(true);
    ASSERT_TRUE(Until([&] { return !View->BlinkTimerEnable(); }));
    View->SetActivePage(second);
    EXPECT_TRUE(View->BlinkTimerEnable());
    Layout();

    const QPoint add = View->AddBtnRect().center();
    QTest::mouseMove(View.get(), add);
    Click(add);
    EXPECT_EQ(adds, 1);
    EXPECT_EQ(zoneEvents, 0);
    EXPECT_EQ(View->ActivePage(), second);
}

TEST_F(ZoneViewTest, TimersRunOnlyWhileSomethingBlinksPaintsOrFades)
{
    std::vector<TZone *> zones = AddZones(3);
    // Nothing fades: the hover timer stops at its first tick after the layout.
    ASSERT_TRUE(Until([&] { return !View->ShadeTimerActive(); }));

    // Blinking: the timer runs while a zone blinks and marks it for the handlers.
    int flips = 0;
    View->Events().OnDrawZone = [&flips](QObject *, QPainter &, TZone *AZone, const QRect &) {
        if (AZone->BlinkRedraw()) {
            AZone->BlinkFlag = AZone->BlinkFlag ? 0 : 1;
            ++flips;
        }
    };
    zones[1]->SetBlinking(true);
    EXPECT_TRUE(View->BlinkTimerEnable());
    ASSERT_TRUE(Until([&] { return flips >= 3; }));
    zones[1]->SetBlinking(false);
    EXPECT_EQ(zones[1]->BlinkFlag, 0);
    EXPECT_FALSE(View->BlinkTimerEnable());
    // A hidden list stops its timer, and its rows blink again once it shows.
    zones[1]->SetBlinking(true);
    View->hide();
    ASSERT_TRUE(Until([&] { return !View->BlinkTimerEnable(); }));
    View->show();
    EXPECT_TRUE(View->BlinkTimerEnable());
    flips = 0;
    ASSERT_TRUE(Until([&] { return flips >= 2; }));
    zones[1]->SetBlinking(false);
    // A blinking zone taken out of the list takes its timer with it.
    zones[2]->SetBlinking(true);
    View->LockZoneList()->Remove(zones[2]);
    View->UnLockZoneList();
    ASSERT_TRUE(Until([&] { return !View->BlinkTimerEnable(); }));

    // Animation: ticks while a handler asks for more, redrawing only the zones it names.
    int ticks = 0;
    std::vector<QRect> redraws;
    View->Events().OnPaintTimer = [&ticks](QObject *, TZone *AZone, const QRect &, bool &AHandle,
                                           bool &ARedraw) {
        if (AZone->ZoneName() != u"0")
            return;
        ++ticks;
        AHandle = ticks < 4;
        ARedraw = true;
    };
    View->Events().OnDrawZone = [&redraws](QObject *, QPainter &, TZone *, const QRect &ARect) {
        redraws.push_back(ARect);
    };
    View->SetPaintTimerEnable(true);
    ASSERT_TRUE(Until([&] { return !View->PaintTimerEnable(); }));
    EXPECT_EQ(ticks, 4);
    ASSERT_FALSE(redraws.empty());
    EXPECT_EQ(redraws.front(), QRect(0, 0, 200, 30));
    // Enabled again, it runs again.
    View->SetPaintTimerEnable(true);
    ASSERT_TRUE(Until([&] { return !View->PaintTimerEnable(); }));
    EXPECT_EQ(ticks, 5);

    // A fade counts down ten ticks, then its timer stops.
    QTest::mouseMove(View.get(), QPoint(20, 15));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(View.get(), &leave);
    EXPECT_TRUE(View->ShadeTimerActive());
    ASSERT_TRUE(Until([&] { return !View->ShadeTimerActive(); }));
    EXPECT_EQ(zones[0]->ShadeCount(), 0);
}

namespace {

// The parts of a widget its paint events asked to paint.
class TPaintRecorder : public QObject {
public:
    bool eventFilter(QObject *, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::Paint)
            Painted += static_cast<QPaintEvent *>(AEvent)->region();
        return false;
    }
    QRegion Painted;
};

} // namespace

// A list full of rows where two blink: each tick draws those two rows again and nothing else,
// over the background the list paints itself, and the screen still shows them going on and off.
TEST_F(ZoneViewTest, ABlinkTickRedrawsOnlyTheBlinkingRowsAndTheyStillBlink)
{
    const QColor lit = LightPalette().Accent;
    const QColor dark = LightPalette().Surface;
    View->SetTransparent(false);
    View->SetOnDrawBackground([&](QObject *, QPainter &APainter, const QRect &ARect) {
        APainter.fillRect(ARect, dark);
    });
    std::vector<TZone *> zones = AddZones(9);
    QStringList drawn;
    View->Events().OnDrawZone = [&](QObject *, QPainter &APainter, TZone *AZone,
                                    const QRect &ARect) {
        if (AZone->BlinkRedraw())
            AZone->BlinkFlag = AZone->BlinkFlag ? 0 : 1;
        if (AZone->BlinkFlag == 1)
            APainter.fillRect(ARect, lit);
        drawn << AZone->ZoneName();
    };
    TPaintRecorder paints;
    View->installEventFilter(&paints);
    zones[2]->SetBlinking(true);
    zones[5]->SetBlinking(true);
    Layout();
    const QRect second = Page()->ClientRect(zones[2]);
    const QRect fifth = Page()->ClientRect(zones[5]);
    const auto shown = [&](const QRect &ARow) {
        const QImage screen = View->screen()->grabWindow(View->winId()).toImage();
        return screen.pixelColor(ARow.center());
    };

    // From one lit phase to the next: a dark phase between, on both rows at once.
    ASSERT_TRUE(Until([&] { return shown(second) == lit; }));
    drawn.clear();
    paints.Painted = QRegion();
    ASSERT_TRUE(Until([&] { return shown(second) == dark; }));
    EXPECT_EQ(shown(fifth), dark);
    ASSERT_TRUE(Until([&] { return shown(second) == lit; }));
    EXPECT_EQ(shown(fifth), lit);
    drawn.removeDuplicates();
    drawn.sort();
    EXPECT_EQ(drawn.join(u' ').toStdString(), "2 5");
    EXPECT_TRUE((paints.Painted - QRegion(second) - QRegion(fifth)).isEmpty())
        << "painted beyond the blinking rows: " << paints.Painted.boundingRect().height()
        << " px high";
    View->removeEventFilter(&paints);
}

TEST_F(ZoneViewTest, TheKeyboardMovesTheSelectionIntoViewAndTellsAssistiveTechnology)
{
    std::vector<TZone *> zones = AddZones(100);
    std::vector<TZone *> opened;
    View->Events().OnDblClickZone = [&opened](QObject *, TZone *AZone, const QRect &, int) {
        opened.push_back(AZone);
    };
    View->setFocus();
    ASSERT_TRUE(View->hasFocus());

    Key(Qt::Key_Down);
    EXPECT_EQ(View->GetSelected(), zones[0]);
    Key(Qt::Key_Down);
    Key(Qt::Key_Down);
    EXPECT_EQ(View->GetSelected(), zones[2]);
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(View.get());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->childCount(), 100);
    ASSERT_NE(list->focusChild(), nullptr);
    EXPECT_EQ(list->focusChild()->text(QAccessible::Name), QStringLiteral("2"));
    EXPECT_TRUE(list->focusChild()->state().selected);
    EXPECT_EQ(list->indexOfChild(list->focusChild()), 2);
    EXPECT_TRUE(list->focusChild()->state().focused);

    // Enter opens the row the keyboard chose.
    Key(Qt::Key_Return);
    EXPECT_EQ(opened, std::vector<TZone *>{zones[2]});

    // Moving past the visible rows scrolls them in; End and Home go to the ends.
    for (int i = 0; i < 12; ++i)
        Key(Qt::Key_Down);
    EXPECT_EQ(View->GetSelected(), zones[14]);
    EXPECT_EQ(Page()->ClientRect(zones[14]).bottom(), 299);
    Key(Qt::Key_End);
    EXPECT_EQ(View->GetSelected(), zones[99]);
    EXPECT_EQ(Position(), 2700);
    Key(Qt::Key_Home);
    EXPECT_EQ(View->GetSelected(), zones[0]);
    EXPECT_EQ(Position(), 0);
    Key(Qt::Key_Up);
    EXPECT_EQ(View->GetSelected(), zones[0]);
}

TEST(VertScrollBar, StepsStopAtTheEndsAndThePropertiesStoreAsGiven)
{
    TRyVertScrollBar bar;
    bar.resize(15, 200);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    int changes = 0;
    bar.OnScrollChange = [&changes](QObject *) { ++changes; };
    bar.SetPageSize(50);
    EXPECT_EQ(bar.Geometry().ThumbSize, 85); // (200 - 30) * 50 / 100

    const TScrollBarGeometry at0 = bar.Geometry();
    QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, at0.UpBtn.center());
    EXPECT_EQ(bar.Position(), 0);
    EXPECT_EQ(changes, 0);
    QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, at0.DownBtn.center());
    EXPECT_EQ(bar.Position(), 1);
    EXPECT_EQ(changes, 1);

    bar.SetPosition(100);
    QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, bar.Geometry().DownBtn.center());
    EXPECT_EQ(bar.Position(), 100);
    EXPECT_EQ(changes, 1);
    // A press on the track does nothing.
    bar.SetPosition(50);
    QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(7, 17));
    EXPECT_EQ(bar.Position(), 50);
    EXPECT_EQ(changes, 1);

    bar.SetLargeChange(20);
    QWheelEvent wheel(QPointF(7, 100), bar.mapToGlobal(QPointF(7, 100)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&bar, &wheel);
    EXPECT_EQ(bar.Position(), 70);
    EXPECT_EQ(changes, 2);

    // The property stores what it is given, even past the range.
    bar.SetPosition(150);
    EXPECT_EQ(bar.Position(), 150);
    EXPECT_EQ(changes, 2);
    // Without a range the thumb sits at the start of the track, and painting survives.
    bar.SetMax(0);
    EXPECT_EQ(bar.Geometry().ThumbOffset, 0);
    EXPECT_FALSE(bar.grab().isNull());
}

// The roster under each shipped theme, as a user sees it: a group open, a row selected with
// the focus, another under the mouse, the bar at the right; and the same list scrolled with
// pages in its head. Written to build/shots/zoneview/ for review by eye.
TEST(ZoneViewShots, TheRosterReadsUnderEveryTheme)
{
    SkinManager->SetInitialDir(ShippedSkinsDir());
    ASSERT_TRUE(SkinManager->Init());
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/zoneview");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const auto &theme : SkinManager->ThemeList()) {
        SkinManager->ChangeSkinTheme(theme->ThemeName());
        const QString key = ThemeKey(*theme);
        SCOPED_TRACE(qPrintable(key));
        const QImage surface = SkinManager->MainBackground().copy(0, 167, 300, 460);
        const QColor surfaceColour = surface.pixelColor(150, 230);

        for (const bool paged : {false, true}) {
            TRyCustomControl panel;
            panel.SetTransparent(false);
            panel.resize(300, 460);
            panel.SetOnDrawBackground([surface](QObject *, QPainter &APainter, const QRect &) {
                APainter.drawImage(0, 0, surface);
            });
            auto *view = new TRyZoneView(&panel);
            view->setGeometry(0, 0, 300, 460);
            InstallSampleHandlers(view, ZoneSamplePalette(surfaceColour));
            FillSampleRoster(view, 20, 50);
            if (paged) {
                view->ActivePage()->SetTitle(QStringLiteral("联系人"));
                view->Pages().Add()->SetTitle(QStringLiteral("群组"));
                view->Pages().Add()->SetTitle(QStringLiteral("最近联系人"));
                view->ActivePage()->SetShowAddBtn(true);
                view->SetShowHead(true);
            }
            panel.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
            view->setFocus();
            for (int i = 0; i < (paged ? 30 : 3); ++i)
                QTest::keyClick(view, Qt::Key_Down);
            QTest::mouseMove(view, QPoint(120, paged ? 200 : 130));
            const QImage shot = panel.grab().toImage();
            ASSERT_TRUE(
                shot.save(QStringLiteral("%1/zoneview-%2%3.png")
                              .arg(folder, key, paged ? QStringLiteral("-pages") : QString())));

            // The selected row carries the accent's tint, and the thumb stands off the track.
            TZone *selected = view->GetSelected();
            ASSERT_NE(selected, nullptr);
            const QRect row = view->ActivePage()->ClientRect(selected);
            const QColor plate = shot.pixelColor(row.right() - 30, row.center().y());
            EXPECT_GT(plate.blue(), plate.red() + 10) << plate.name().toStdString();
            const TScrollBarGeometry bar = view->ActivePage()->VertScrollBar().Geometry;
            ASSERT_TRUE(view->ActivePage()->VertScrollBar().Visible);
            EXPECT_NE(shot.pixelColor(bar.Thumb.center()),
                      shot.pixelColor(bar.Bar.center().x(), bar.Bar.bottom() - 20))
                << "thumb at " << bar.Thumb.y();
        }
    }
}
