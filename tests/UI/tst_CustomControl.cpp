// The skinned control base: a transparent control shows exactly what its parent painted at
// its place, an opaque one its own colour; the hover fade counts down only on a shown control.
#include "UI/CustomControl.h"

#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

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
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dot.ShadeEnable(); }, 5000));
    EXPECT_EQ(dot.ShadeCount(), 0);
}
