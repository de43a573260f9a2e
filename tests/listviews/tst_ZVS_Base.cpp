// The list-source base: taking a page's or a view's handlers over, calling the earlier ones
// first, giving them back on a second attachment and on detaching, and the rows' background
// for hover and selection.
#include "UI/SkinManager.h"
#include "UI/ZoneView.h"
#include "listviews/ZVS_Base.h"

#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A source that writes down what reaches it, after its base.
class RecordingSource : public TZVS_Base {
public:
    RecordingSource(QObject *AOwner, QStringList &ALog) : TZVS_Base(AOwner), FLog(ALog) {}
    void OnClickZone(QObject *S, TZone *Z, const QRect &R, int I) override
    {
        TZVS_Base::OnClickZone(S, Z, R, I);
        FLog << QStringLiteral("source %1").arg(I);
    }

private:
    QStringList &FLog;
};

class ZVSBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        View.resize(200, 200);
        View.SetShadeTimerEnable(false);
        // A filled surface, so that each paint starts afresh.
        View.SetTransparent(false);
        TZoneList *list = View.LockZoneList();
        Zone = list->Add();
        Other = list->Add();
        View.UnLockZoneList();
        View.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&View));
        View.repaint();
    }
    void Click() { QTest::mouseClick(&View, Qt::LeftButton, {}, QPoint(50, 10)); }

    TRyZoneView View;
    TZone *Zone = nullptr;
    TZone *Other = nullptr;
    QStringList Log;
};

} // namespace

TEST_F(ZVSBase, APagesEarlierHandlersRunFirstAndComeBack)
{
    TRyZonePage *page = View.ActivePage();
    page->Events().OnClickZone = [&](QObject *, TZone *AZone, const QRect &, int AIndex) {
        Log << QStringLiteral("page %1 %2").arg(AZone == Zone).arg(AIndex);
    };
    auto *source = new RecordingSource(&View, Log);
    source->SetZonePage(page);
    EXPECT_EQ(source->ZoneView(), &View);
    Click();
    EXPECT_EQ(Log, (QStringList{"page 1 -1", "source -1"}));

    // Attached again to the same page: the earlier handler is still the page's own, once.
    source->SetZonePage(page);
    Log.clear();
    Click();
    EXPECT_EQ(Log, (QStringList{"page 1 -1", "source -1"}));

    // Detached: the page has its own handler back and the source holds nothing.
    source->SetZonePage(nullptr);
    EXPECT_EQ(source->ZonePage(), nullptr);
    EXPECT_EQ(source->ZoneView(), nullptr);
    Log.clear();
    Click();
    EXPECT_EQ(Log, (QStringList{"page 1 -1"}));
    EXPECT_FALSE(page->Events().OnAddBtnClick);
}

TEST_F(ZVSBase, AViewsHandlersAreTakenOverAndGivenBackTheSameWay)
{
    View.Events().OnClickZone = [&](QObject *, TZone *, const QRect &, int) { Log << "view"; };
    auto *source = new RecordingSource(&View, Log);
    source->SetZoneView(&View);
    Click();
    EXPECT_EQ(Log, (QStringList{"view", "source -1"}));
    source->SetZoneView(nullptr);
    Log.clear();
    Click();
    EXPECT_EQ(Log, (QStringList{"view"}));
}

// Hover shows a plate; a selected row shows the selection, also under the mouse.
TEST_F(ZVSBase, TheSelectionShowsAlsoUnderTheMouse)
{
    auto *source = new TZVS_Base(&View);
    source->SetZonePage(View.ActivePage());
    const auto pixel = [&](TZone *AZone) {
        View.repaint();
        const QRect rect = View.ActivePage()->ClientRect(AZone);
        return View.grab().toImage().pixelColor(rect.center());
    };
    const QColor plain = pixel(Other);
    QTest::mouseMove(&View, View.ActivePage()->ClientRect(Other).center());
    const QColor hover = pixel(Other);
    EXPECT_NE(hover, plain);
    Zone->SetSelected(true);
    const QColor selected = pixel(Zone);
    EXPECT_NE(selected, plain);
    EXPECT_NE(selected, hover);
    QTest::mouseMove(&View, View.ActivePage()->ClientRect(Zone).center());
    EXPECT_EQ(pixel(Zone), selected);
}
