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

// A source that lets a test draw as the lists do.
class DrawingSource : public TZVS_Base {
public:
    using TZVS_Base::DrawGlyph;
    using TZVS_Base::TZVS_Base;
};

// On a dark list (light text), a glyph of the pack takes the muted text colour, while a
// picture (a group's or a room's tile: a plate in its colour with a white glyph) is drawn in
// its own colours, so that groups and rooms tell apart; on a light list both are drawn as
// they are.
TEST(ZVSBaseDrawing, APictureKeepsItsColoursOnADarkListAndAGlyphTakesTheMutedColour)
{
    QImage glyph(16, 16, QImage::Format_ARGB32_Premultiplied);
    glyph.fill(Qt::transparent);
    QImage tile(16, 16, QImage::Format_ARGB32_Premultiplied);
    tile.fill(QColor(0x16, 0x94, 0x5C));
    {
        QPainter painter(&glyph);
        painter.fillRect(3, 3, 10, 10, QColor(0x3A, 0x41, 0x50));
        painter.end();
        painter.begin(&tile);
        painter.fillRect(5, 5, 6, 6, Qt::white);
    }
    const TListPalette dark{QColor(0xE6, 0xE8, 0xEC), QColor(0x9A, 0xA3, 0xB2), {}, {}, {}, {}};
    const TListPalette light{QColor(0x1F, 0x23, 0x2B), QColor(0x8A, 0x93, 0xA3), {}, {}, {}, {}};
    const struct {
        const char *Name;
        const QImage &Image;
        const TListPalette &Palette;
        QColor At55, At11; // the colours drawn at (5, 5) and (1, 1) or (3, 3)
    } cases[] = {
        {"tile on a dark list", tile, dark, Qt::white, QColor(0x16, 0x94, 0x5C)},
        {"tile on a light list", tile, light, Qt::white, QColor(0x16, 0x94, 0x5C)},
        {"glyph on a dark list", glyph, dark, dark.Muted, dark.Muted},
        {"glyph on a light list", glyph, light, QColor(0x3A, 0x41, 0x50),
         QColor(0x3A, 0x41, 0x50)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QImage row(16, 16, QImage::Format_ARGB32_Premultiplied);
        row.fill(QColor(0x18, 0x1A, 0x1F));
        QPainter painter(&row);
        DrawingSource::DrawGlyph(painter, QRect(0, 0, 16, 16), c.Image, c.Palette);
        painter.end();
        EXPECT_EQ(row.pixelColor(5, 5), c.At55) << qPrintable(row.pixelColor(5, 5).name());
        const QPoint ground = &c.Image == &tile ? QPoint(1, 1) : QPoint(3, 3);
        EXPECT_EQ(row.pixelColor(ground), c.At11) << qPrintable(row.pixelColor(ground).name());
    }
}
