// The skinned control base: a transparent control shows exactly what its parent painted at
// its place, an opaque one its own colour; the hover fade counts down only on a shown control;
// a caption that reads poorly on the picture under it gets a glow of the opposite tone.
#include "UI/CustomControl.h"
#include "UI/Label.h"
#include "UI/Palette.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "common/Until.h"

#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// A skinned parent with a picture of four coloured quarters.
class QuarterPanel : public TRyCustomControl {
public:
    using TRyCustomControl::TRyCustomControl;

protected:
    void CustomPaint(QPainter &APainter, const QRect &ADrawRect) override
    {
        const int w = ADrawRect.width() / 2, h = ADrawRect.height() / 2;
        APainter.fillRect(0, 0, w, h, Qt::red);
        APainter.fillRect(w, 0, w, h, Qt::green);
        APainter.fillRect(0, h, w, h, Qt::blue);
        APainter.fillRect(w, h, w, h, Qt::yellow);
    }
};

// A skinned parent of one colour, the picture a caption lies on.
class PlainPanel : public TRyCustomControl {
public:
    explicit PlainPanel(QColor AColour) : Colour(AColour) {}

protected:
    void CustomPaint(QPainter &APainter, const QRect &ADrawRect) override
    {
        APainter.fillRect(ADrawRect, Colour);
    }
    QColor Colour;
};

// A control drawing a black dot in its middle over whatever background it has.
class Dot : public TRyShadeCustomControl {
public:
    using TRyShadeCustomControl::TRyShadeCustomControl;

protected:
    void CustomPaint(QPainter &APainter, const QRect &ADrawRect) override
    {
        APainter.fillRect(QRect(ADrawRect.center(), QSize(2, 2)), Qt::black);
    }
};

} // namespace

TEST(CustomControl, TransparentControlShowsItsParentAtItsOwnPlace)
{
    QuarterPanel panel;
    panel.SetTransparent(false);
    panel.resize(200, 100);
    Dot dot(&panel);
    dot.setGeometry(90, 40, 20, 20);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));

    QImage shot = panel.grab().toImage();
    // The dot's corners show the four quarters of the parent around the middle.
    EXPECT_EQ(shot.pixelColor(91, 41), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(108, 41), QColor(Qt::green));
    EXPECT_EQ(shot.pixelColor(91, 58), QColor(Qt::blue));
    EXPECT_EQ(shot.pixelColor(108, 58), QColor(Qt::yellow));
    EXPECT_EQ(shot.pixelColor(100, 50), QColor(Qt::black));

    dot.SetTransparent(false);
    dot.SetColor(Qt::white);
    shot = panel.grab().toImage();
    EXPECT_EQ(shot.pixelColor(91, 41), QColor(Qt::white));

    // Moved: it shows the parent's picture at the new place.
    dot.SetTransparent(true);
    dot.move(10, 10);
    shot = panel.grab().toImage();
    EXPECT_EQ(shot.pixelColor(28, 28), QColor(Qt::red));
}

TEST(CustomControl, TransparentControlOnAPlainWidgetShowsItsBackground)
{
    QWidget plain;
    plain.setAutoFillBackground(true);
    QPalette palette = plain.palette();
    palette.setColor(QPalette::Window, QColor(10, 120, 200));
    plain.setPalette(palette);
    plain.resize(100, 60);
    Dot dot(&plain);
    dot.setGeometry(30, 20, 20, 20);
    plain.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plain));
    const QImage shot = plain.grab().toImage();
    EXPECT_EQ(shot.pixelColor(32, 22), QColor(10, 120, 200));
    EXPECT_EQ(shot.pixelColor(40, 30), QColor(Qt::black));
}

TEST(CustomControl, ShadeCountsDownOnlyOnAShownControl)
{
    Dot alone;
    alone.StartShadeTimer(5);
    EXPECT_FALSE(alone.ShadeEnable());
    EXPECT_EQ(alone.ShadeCount(), 0);

    QWidget window;
    window.resize(50, 50);
    Dot dot(&window);
    dot.setGeometry(0, 0, 20, 20);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    dot.StartShadeTimer(3);
    EXPECT_TRUE(dot.ShadeEnable());
    dot.StartShadeTimer(9);
    EXPECT_EQ(dot.ShadeCount(), 3);
    EXPECT_TRUE(Until([&] { return !dot.ShadeEnable(); }, std::chrono::seconds(5)));
    EXPECT_EQ(dot.ShadeCount(), 0);
}

TEST(CustomControl, ACaptionThatReadsPoorlyOnItsPictureGetsAGlowOfTheOppositeTone)
{
    const struct {
        const char *Case;
        QColor Surface, Letters;
        bool Glow;
    } cases[] = {
        {"white on a light picture (2:1)", QColor(0xB4, 0xBC, 0xCC), Qt::white, true},
        {"white on navy, which reads", QColor(0x2A, 0x35, 0x50), Qt::white, false},
        {"a blue on a dark field, its far side", QColor(0x18, 0x1A, 0x1F),
         QColor(0x25, 0x63, 0xEB), false},
    };
    for (const auto &c : cases) {
        PlainPanel panel(c.Surface);
        panel.SetTransparent(false);
        panel.resize(200, 60);
        TRyLabel label(&panel);
        label.setGeometry(20, 20, 160, 20);
        label.SetCaption(QStringLiteral("我的设备 Devices"));
        label.SetFont({UIFontName, 12, 0, TSkinHelper::FromQColor(c.Letters)});
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        const QImage shot = panel.grab().toImage();

        // Without a glow every pixel lies between the picture and the letters; a glow lies
        // beyond the picture, on the side away from the letters, and the deepest of it
        // carries them at 4.5:1.
        QColor lightest = c.Surface, darkest = c.Surface;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor pixel = shot.pixelColor(x, y);
                if (RelativeLuminance(pixel) > RelativeLuminance(lightest))
                    lightest = pixel;
                if (RelativeLuminance(pixel) < RelativeLuminance(darkest))
                    darkest = pixel;
            }
        const double low = std::min(RelativeLuminance(c.Surface), RelativeLuminance(c.Letters));
        const double high = std::max(RelativeLuminance(c.Surface), RelativeLuminance(c.Letters));
        if (c.Glow) {
            EXPECT_GE(ContrastRatio(darkest, c.Letters), 4.5) << c.Case;
        } else {
            EXPECT_GE(RelativeLuminance(darkest), low - 0.002) << c.Case;
            EXPECT_LE(RelativeLuminance(lightest), high + 0.002) << c.Case;
        }
        // Nothing of it away from the letters.
        EXPECT_EQ(shot.pixelColor(5, 5), c.Surface) << c.Case;
        EXPECT_EQ(shot.pixelColor(19, 55), c.Surface) << c.Case;
    }
}

// An icon drawn on a dark surface: a glyph of the light skin's grey takes a tone that reads
// there, with a mark of colour on it (the important-message envelope's red "!") kept in its
// colour; a picture of several colours (a tile with its glyph, a grey photograph) is drawn as
// it is.
TEST(CustomControl, AnIconReadsOnADarkSurfaceByItsGlyphAndAPictureKeepsItsColours)
{
    const QColor surface(0x19, 0x1B, 0x20), grey(0x3A, 0x41, 0x50), red(0xDA, 0x44, 0x53);
    // Each icon 16 x 16 on a clear ground; AMark paints its second colour, if any.
    const auto icon = [](const std::function<void(QPainter &)> &APaint) {
        QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        APaint(painter);
        return image;
    };
    const struct {
        const char *Name;
        QImage Icon;
        bool Recoloured; // the body takes the readable tone
        QPoint Body, Mark;
        QColor MarkColour; // invalid: no mark to keep
    } cases[] = {
        {"grey glyph", icon([&](QPainter &P) { P.fillRect(1, 2, 14, 10, grey); }), true,
         QPoint(5, 5), QPoint(), QColor()},
        {"envelope with a red mark", icon([&](QPainter &P) {
             P.fillRect(1, 2, 14, 10, grey);
             P.fillRect(12, 8, 2, 6, red);
         }),
         true, QPoint(5, 5), QPoint(12, 13), red},
        {"tile with its glyph", icon([&](QPainter &P) {
             P.fillRect(0, 0, 16, 16, QColor(0x16, 0x94, 0x5C));
             P.fillRect(4, 4, 8, 8, Qt::white);
         }),
         false, QPoint(1, 1), QPoint(6, 6), Qt::white},
        {"grey photograph", icon([&](QPainter &P) {
             for (int x = 0; x < 16; ++x)
                 P.fillRect(x, 0, 1, 16, QColor(x * 16, x * 16, x * 16));
         }),
         false, QPoint(2, 5), QPoint(13, 5), QColor(13 * 16, 13 * 16, 13 * 16)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QImage canvas(16, 16, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(surface);
        QPainter painter(&canvas);
        DrawReadableIcon(painter, QRect(0, 0, 16, 16), c.Icon);
        painter.end();
        const QColor body = canvas.pixelColor(c.Body);
        if (c.Recoloured) {
            EXPECT_GE(ContrastRatio(body, surface), 4.5) << qPrintable(body.name());
        } else {
            EXPECT_EQ(body, c.Icon.pixelColor(c.Body)) << qPrintable(body.name());
        }
        if (c.MarkColour.isValid()) {
            EXPECT_EQ(canvas.pixelColor(c.Mark), c.MarkColour)
                << qPrintable(canvas.pixelColor(c.Mark).name());
        }
    }
}
