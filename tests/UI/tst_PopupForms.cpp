// Popups and their manager as a user meets them: a press outside closes every closable popup
// before the press lands and a press inside keeps them; CanDestroy survives a close but not a
// hide; a posted close runs once however often it is posted; popups close when the user turns
// to another window, but not while the pointer rests on them nor when the window they were
// opened from takes the activation late; they never take the activation.
// Then the drop-down list: its heights, the reported index, the highlight under the pointer,
// and the keyboard of an open list. Shots of the list go to build/shots/menus/.
#include "PopupSamples.h"
#include "PopupTestBase.h"
#include "ThemeKey.h"
#include "UI/BaseSkinForm.h"
#include "UI/PopupForms.h"
#include "UI/PopupList.h"
#include "UI/SkinManager.h"
#include "UI/ZoneView.h"
#include "common/Until.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A popup that counts the WillClose it hears.
class TCountingPopup : public TRySkinPopupForm {
public:
    using TRySkinPopupForm::TRySkinPopupForm;
    void WillClose() override { ++WillCloseCount; }
    int WillCloseCount = 0;
};

// A window of the program that notes whether a popup still lived when a press reached it.
class THostWindow : public QWidget {
public:
    QPointer<QWidget> Watched;
    bool PressSeen = false;
    bool WatchedAliveAtPress = false;
    int EscapesSeen = 0;

protected:
    void keyPressEvent(QKeyEvent *AEvent) override
    {
        EscapesSeen += AEvent->key() == Qt::Key_Escape;
        QWidget::keyPressEvent(AEvent);
    }
    void mousePressEvent(QMouseEvent *AEvent) override
    {
        PressSeen = true;
        WatchedAliveAtPress = !Watched.isNull();
        QWidget::mousePressEvent(AEvent);
    }
};

class PopupForms : public TPopupTest<THostWindow> {
protected:
    void TearDown() override
    {
        SetLayeredWindowsAvailable(false);
        TPopupTest::TearDown();
    }

    // A skinned popup of 100 by 80 shown at a screen point.
    static TCountingPopup *Show(QPoint AAt)
    {
        auto *popup = new TCountingPopup;
        popup->resize(100, 80);
        popup->PopupAt(AAt);
        return popup;
    }
};

TEST_F(PopupForms, APressOutsideClosesBeforeItLandsAndAPressInsideKeeps)
{
    QPointer<TCountingPopup> first = Show(QPoint(400, 100));
    QPointer<TCountingPopup> second = Show(QPoint(520, 100));
    QTest::mousePress(second.data(), Qt::LeftButton, {}, QPoint(50, 40));
    QTest::mouseRelease(second.data(), Qt::LeftButton, {}, QPoint(50, 40));
    ASSERT_TRUE(first && second);

    Host->Watched = first;
    QTest::mousePress(Host.get(), Qt::RightButton, {}, QPoint(50, 50));
    EXPECT_TRUE(Host->PressSeen);
    EXPECT_FALSE(Host->WatchedAliveAtPress);
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(second.isNull());
}

// Esc closes the popups before the window below hears it (a dialog would close on it); the
// next Esc is the window's again.
TEST_F(PopupForms, EscClosesThePopupsBeforeTheWindowBelowHearsIt)
{
    QPointer<TCountingPopup> popup = Show(QPoint(400, 100));
    Host->setFocus();
    QTest::keyClick(Host.get(), Qt::Key_Escape);
    EXPECT_TRUE(popup.isNull());
    EXPECT_EQ(Host->EscapesSeen, 0);
    QTest::keyClick(Host.get(), Qt::Key_Escape);
    EXPECT_EQ(Host->EscapesSeen, 1);
}

TEST_F(PopupForms, CanDestroySurvivesACloseButNotAHide)
{
    QPointer<TCountingPopup> closable = Show(QPoint(400, 100));
    QPointer<TCountingPopup> busy = Show(QPoint(520, 100));
    busy->SetCanDestroy(false);
    QSignalSpy closed(closable.data(), &TRyBasePopupForm::PopupClosed);
    int told = 0;
    QObject::connect(closable.data(), &QObject::destroyed,
                     [&told, closable] { told = closable ? closable->WillCloseCount : -1; });

    PopupFormManager()->ClosePopupForms();
    EXPECT_TRUE(closable.isNull());
    EXPECT_EQ(closed.count(), 1);
    ASSERT_FALSE(busy.isNull());
    EXPECT_TRUE(busy->isVisible());
    EXPECT_EQ(busy->WillCloseCount, 0);
    EXPECT_FALSE(PopupFormManager()->IdleTimerActive());

    PopupFormManager()->HidePopupForms();
    EXPECT_FALSE(busy->isVisible());
    busy->SetCanDestroy(true);
}

TEST_F(PopupForms, PostingTheCloseTwiceIsHarmless)
{
    QPointer<TCountingPopup> popup = Show(QPoint(400, 100));
    PopupFormManager()->PostClosePopupForms();
    PopupFormManager()->PostClosePopupForms();
    // Nothing is freed until the posted message arrives.
    ASSERT_FALSE(popup.isNull());
    QCoreApplication::sendPostedEvents(PopupFormManager());
    EXPECT_TRUE(popup.isNull());
    EXPECT_TRUE(PopupFormManager()->PopupForms().isEmpty());
}

TEST_F(PopupForms, PopupsCloseWhenTheUserTurnsToAnotherWindow)
{
    QPointer<TCountingPopup> popup = Show(QPoint(400, 100));
    ASSERT_TRUE(PopupFormManager()->IdleTimerActive());
    // While the pointer rests on the popup, a change of window closes nothing.
    QCursor::setPos(450, 140);
    QApplication::setActiveWindow(nullptr);
    PopupFormManager()->OnIdleTimer();
    ASSERT_FALSE(popup.isNull());
    EXPECT_TRUE(popup->isVisible());

    // The program lost the focus: hidden on the next tick, freed when the close arrives.
    QCursor::setPos(10, 10);
    ASSERT_TRUE(
        Until([&] { return popup.isNull() || !popup->isVisible(); }, std::chrono::seconds(5)));
    ASSERT_TRUE(Until([&] { return popup.isNull(); }, std::chrono::seconds(5)));

    // Another window of the program taking the activation does the same.
    Host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Host.get()));
    popup = Show(QPoint(400, 100));
    QWidget other;
    other.setGeometry(320, 320, 100, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(Until([&] { return popup.isNull(); }, std::chrono::seconds(5)));
}

TEST_F(PopupForms, TheWindowAPopupWasOpenedFromTakingTheActivationLateKeepsIt)
{
    // A window just shown, not yet active when the user clicks in it (its activation comes
    // after the click: a window manager's focus, or its own activation once shown).
    Host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Host.get()));
    QWidget opener;
    opener.setAttribute(Qt::WA_ShowWithoutActivating);
    opener.setGeometry(320, 320, 100, 100);
    opener.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&opener));
    QTest::mouseClick(&opener, Qt::LeftButton, {}, QPoint(50, 50));
    QApplication::setActiveWindow(Host.get());
    QPointer<TCountingPopup> popup = Show(QPoint(400, 100));
    QCursor::setPos(10, 10);
    QApplication::setActiveWindow(&opener);
    PopupFormManager()->OnIdleTimer();
    ASSERT_FALSE(popup.isNull());
    EXPECT_TRUE(popup->isVisible());

    // A turn to any other window still closes it.
    QApplication::setActiveWindow(Host.get());
    PopupFormManager()->OnIdleTimer();
    EXPECT_TRUE(popup.isNull() || !popup->isVisible());
    ASSERT_TRUE(Until([&] { return popup.isNull(); }, std::chrono::seconds(5)));
}

TEST_F(PopupForms, APopupNeverTakesTheActivation)
{
    QPointer<TCountingPopup> popup = Show(QPoint(400, 100));
    QTest::mouseClick(popup.data(), Qt::LeftButton, {}, QPoint(30, 30));
    QCoreApplication::processEvents();
    ASSERT_FALSE(popup.isNull());
    EXPECT_FALSE(popup->isActiveWindow());
    EXPECT_EQ(QApplication::activeWindow(), Host.get());
    EXPECT_TRUE(popup->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(popup->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(popup->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(PopupForms, ASkinnedPopupShowsFullyDrawn50MsAfterShowing)
{
    SetLayeredWindowsAvailable(true);
    QPointer<TCountingPopup> popup = Show(QPoint(400, 100));
    EXPECT_TRUE(popup->IsAlphaHide());
    EXPECT_EQ(popup->windowOpacity(), 0.0);
    ASSERT_TRUE(Until([&] { return !popup->IsAlphaHide(); }, std::chrono::seconds(5)));
    EXPECT_EQ(popup->windowOpacity(), 1.0);
    popup->hide();
    EXPECT_TRUE(popup->IsAlphaHide());
    // Rounded: the corner pixel is cut from the window's shape.
    EXPECT_FALSE(popup->mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(popup->mask().contains(QPoint(1, 0)));
}

TEST(PopupDropDown, BelowTheBoxAboveItWhenNoRoomAndNeverPastTheRightEdge)
{
    const QRect screen(0, 0, 800, 600);
    const struct {
        QRect Anchor;
        QSize Size;
        QPoint Expected;
    } cases[] = {
        {{100, 100, 160, 22}, {160, 224}, {100, 123}},
        {{100, 500, 160, 22}, {160, 224}, {100, 275}},
        {{700, 100, 160, 22}, {160, 224}, {640, 123}},
        // No room above either: it stays below.
        {{100, 100, 160, 22}, {160, 590}, {100, 123}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TRyBasePopupForm::DropDownPosition(c.Anchor, c.Size, screen), c.Expected)
            << c.Anchor.x() << "," << c.Anchor.y();
}

// ---- The drop-down list -----------------------------------------------------------------

QStringList Numbers(int ACount)
{
    QStringList items;
    for (int i = 0; i < ACount; ++i)
        items << QStringLiteral("第%1项").arg(i);
    return items;
}

TEST_F(PopupForms, AListShowsAtMostItsDropDownCountOfRowsAndScrolls)
{
    QWidget box;
    box.resize(160, 22);
    const struct {
        int Items, ListHeight;
        bool Scrolls;
    } cases[] = {{30, 220, true}, {3, 66, false}};
    for (const auto &c : cases) {
        auto *list = new TfrmPopupList;
        list->SetCombobox(&box, Numbers(c.Items), 10);
        list->DropDown(QRect(QPoint(100, 100), box.size()));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
        list->ZoneView()->repaint();
        EXPECT_EQ(list->ZoneView()->geometry(), QRect(2, 2, 156, c.ListHeight));
        EXPECT_EQ(list->size(), QSize(160, c.ListHeight + 4));
        EXPECT_EQ(list->ZoneView()->ActivePage()->VertScrollBar().Visible, c.Scrolls);
        FreePopupForm(list);
    }
}

TEST_F(PopupForms, AClickOnARowReportsItsIndexAndClosesTheList)
{
    QWidget box;
    box.resize(160, 22);
    QPointer<TfrmPopupList> list = new TfrmPopupList;
    list->SetCombobox(&box, Numbers(5), 10);
    list->DropDown(QRect(QPoint(100, 100), box.size()));
    list->repaint();
    int reported = -1;
    bool hiddenDuringHandler = false;
    QObject::connect(list.data(), &TfrmPopupList::SelectedItem, [&](int AIndex) {
        reported = AIndex;
        hiddenDuringHandler = !list->isVisible() && !list->CanDestroy();
    });
    QTest::mouseClick(list->ZoneView(), Qt::LeftButton, {}, QPoint(40, 2 * 22 + 11));
    EXPECT_EQ(reported, 2);
    EXPECT_TRUE(hiddenDuringHandler);
    ASSERT_TRUE(Until([&] { return list.isNull(); }, std::chrono::seconds(5)));
}

TEST_F(PopupForms, TheHighlightFollowsThePointerBehindTheText)
{
    QWidget box;
    box.resize(160, 22);
    QPointer<TfrmPopupList> list = new TfrmPopupList;
    list->SetCombobox(&box, Numbers(5), 10);
    list->DropDown(QRect(QPoint(100, 100), box.size()));
    list->repaint();
    QTest::mouseMove(list->ZoneView(), QPoint(100, 22 + 11));
    list->repaint();
    EXPECT_EQ(list->HighlightedIndex(), 1);
    const QImage image = list->grab().toImage();
    // The plate lies behind the row's right part, where no text is; the other rows are white.
    const QColor hovered = image.pixelColor(2 + 140, 2 + 22 + 11);
    const QColor plain = image.pixelColor(2 + 140, 2 + 3 * 22 + 11);
    EXPECT_EQ(plain, QColor(Qt::white));
    EXPECT_NE(hovered, plain);
    EXPECT_GT(hovered.blue(), hovered.red());
}

TEST_F(PopupForms, TheKeyboardMovesThroughAnOpenListPicksAndCloses)
{
    QWidget box;
    box.resize(160, 22);
    QPointer<TfrmPopupList> list = new TfrmPopupList;
    list->SetCombobox(&box, Numbers(30), 10, 12);
    list->DropDown(QRect(QPoint(100, 100), box.size()));
    list->repaint();
    EXPECT_EQ(list->HighlightedIndex(), 12);
    QSignalSpy picked(list.data(), &TfrmPopupList::SelectedItem);
    // The keys reach the list although the host keeps the focus.
    QTest::keyClick(Host.get(), Qt::Key_Down);
    QTest::keyClick(Host.get(), Qt::Key_Down);
    QTest::keyClick(Host.get(), Qt::Key_Up);
    EXPECT_EQ(list->HighlightedIndex(), 13);
    QTest::keyClick(Host.get(), Qt::Key_End);
    EXPECT_EQ(list->HighlightedIndex(), 29);
    QTest::keyClick(Host.get(), Qt::Key_Return);
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked.at(0).at(0).toInt(), 29);
    ASSERT_TRUE(Until([&] { return list.isNull(); }, std::chrono::seconds(5)));

    list = new TfrmPopupList;
    list->SetCombobox(&box, Numbers(3), 10, 0);
    list->DropDown(QRect(QPoint(100, 100), box.size()));
    QSignalSpy none(list.data(), &TfrmPopupList::SelectedItem);
    QTest::keyClick(Host.get(), Qt::Key_Escape);
    EXPECT_TRUE(list.isNull());
    EXPECT_EQ(none.count(), 0);
}

// Each theme's list, at rest and under the pointer, for review by eye.
TEST_F(PopupForms, ShotsOfTheListUnderEveryTheme)
{
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/menus");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const auto &theme : SkinManager->ThemeList()) {
        SkinManager->ChangeSkinTheme(theme->ThemeName());
        const QColor backdrop = SkinWindowSurface();
        for (const bool hover : {false, true}) {
            const QImage shot = GrabSampleList(hover, backdrop);
            ASSERT_FALSE(shot.isNull());
            ASSERT_TRUE(
                shot.save(QStringLiteral("%1/list-%2-%3.png")
                              .arg(folder, ThemeKey(*theme),
                                   hover ? QStringLiteral("hover") : QStringLiteral("normal"))));
        }
    }
}

} // namespace
