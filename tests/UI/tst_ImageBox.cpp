// The image box: pictures from files and from images, GIF frames shown for their delays in
// hundredths of a second, grey drawing that stops the animation, and the skinned frame that
// lights under the mouse.
#include "GifWriter.h"
#include "UI/BaseSkinForm.h"
#include "UI/CustomControl.h"
#include "UI/ImageBox.h"
#include "UI/Palette.h"
#include "UI/Resource.h"
#include "UI/SkinManager.h"
#include "common/Until.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QtMath>

#include <gtest/gtest.h>

namespace {

class ImageBox : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        SkinManager->SetInitialDir(ShippedSkinsDir());
        ASSERT_TRUE(SkinManager->Init());
        SkinManager->ChangeSkinTheme(SkinManager->ThemeList().front()->ThemeName());
    }

    // A GIF of frames in the given colours, every frame with ADelay hundredths.
    QString Gif(const char *AName, std::initializer_list<QColor> AColours, int ADelay)
    {
        QList<QImage> frames;
        for (const QColor &colour : AColours) {
            QImage frame(16, 16, QImage::Format_ARGB32);
            frame.fill(colour);
            frames.append(frame);
        }
        const QString file = FDir.filePath(QLatin1String(AName));
        EXPECT_TRUE(WriteGif(file, frames, ADelay));
        return file;
    }

    QTemporaryDir FDir;
};

// The animation clock turned by hand: one call is one 10 ms tick.
class TickedImageBox : public TRyImageBox {
public:
    using TRyImageBox::OnDrawTimer;
    using TRyImageBox::TRyImageBox;

    // Ticks until the shown frame changes (at most ALimit).
    int TicksToNextFrame(int ALimit = 1000)
    {
        const int start = FrameIndex();
        for (int ticks = 1; ticks <= ALimit; ++ticks) {
            OnDrawTimer();
            if (FrameIndex() != start)
                return ticks;
        }
        return -1;
    }
};

} // namespace

TEST_F(ImageBox, GifFramesLastTheirDelayInHundredthsOfASecond)
{
    // Delays below a tenth of a second are raised to it.
    const struct {
        int Delay;
        int Ticks;
    } cases[] = {{0, 10}, {5, 10}, {10, 10}, {20, 20}, {35, 35}};
    for (const auto &c : cases) {
        TickedImageBox box;
        const QString file = Gif("frames.gif", {Qt::red, Qt::green, Qt::blue}, c.Delay);
        ASSERT_TRUE(box.LoadFromFile(file));
        ASSERT_EQ(box.FrameCount(), 3);
        EXPECT_TRUE(box.IsPlaying());
        EXPECT_EQ(box.TicksToNextFrame(), c.Ticks) << c.Delay;
        EXPECT_EQ(box.TicksToNextFrame(), c.Ticks) << c.Delay;
        // After the last frame the first comes again.
        EXPECT_EQ(box.TicksToNextFrame(), c.Ticks) << c.Delay;
        EXPECT_EQ(box.FrameIndex(), 0);
    }
    // The real clock moves the frames on by itself.
    TRyImageBox box;
    ASSERT_TRUE(box.LoadFromFile(Gif("fast.gif", {Qt::red, Qt::green}, 1)));
    EXPECT_TRUE(Until([&] { return box.FrameIndex() == 1; }, std::chrono::seconds(5)));
}

TEST_F(ImageBox, WhatAnimates)
{
    // A ".GIF" in capitals plays; the same picture handed over with the flag off stays still.
    TRyImageBox box;
    const QString file = Gif("WAVE.GIF", {Qt::red, Qt::green}, 10);
    ASSERT_TRUE(box.LoadFromFile(file));
    EXPECT_TRUE(box.Animated());
    EXPECT_TRUE(box.IsPlaying());
    TRyImageBox still;
    ASSERT_TRUE(still.LoadFromGPImage(TRyPicture::FromFile(file), false));
    EXPECT_FALSE(still.IsPlaying());

    // Grey stops the animation; leaving grey starts it, also for a picture handed over still.
    box.SetGrayed(true);
    EXPECT_FALSE(box.Animated());
    EXPECT_FALSE(box.IsPlaying());
    box.SetGrayed(false);
    EXPECT_TRUE(box.IsPlaying());
    still.SetGrayed(true);
    still.SetGrayed(false);
    EXPECT_TRUE(still.IsPlaying());

    // A picture that is no GIF never plays.
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(box.LoadFromGPImage(image, true));
    EXPECT_FALSE(box.IsPlaying());

    // Copying takes the picture and the animation; an empty source changes nothing.
    TRyImageBox copy;
    copy.Assign(still);
    EXPECT_TRUE(copy.IsPlaying());
    EXPECT_EQ(copy.Picture().Frames.size(), 2);
    copy.Assign(TRyImageBox());
    EXPECT_TRUE(copy.HasPicture());
}

TEST_F(ImageBox, AFileThatDoesNotDecodeLeavesTheBoxEmpty)
{
    TRyImageBox box;
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    box.LoadFromGPImage(image);
    EXPECT_FALSE(box.LoadFromFile(FDir.filePath(QStringLiteral("missing.png"))));
    EXPECT_FALSE(box.HasPicture());
    QFile broken(FDir.filePath(QStringLiteral("broken.gif")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("GIF89a not really");
    broken.close();
    EXPECT_FALSE(box.LoadFromFile(broken.fileName()));
    EXPECT_FALSE(box.HasPicture());
    EXPECT_FALSE(box.IsPlaying());
    EXPECT_FALSE(box.LoadFromGPImage(QImage()));
}

// A soft edge pixel is blended onto the matte, or without one keeps its own colour, so that
// a picture meant for light and dark surfaces shows no light fringe on the dark one.
TEST_F(ImageBox, GifEdgesTakeTheMatteOrKeepTheirColour)
{
    // Quantising keeps about five bits a channel: the colours are compared loosely.
    QImage frame(2, 1, QImage::Format_ARGB32);
    frame.setPixel(0, 0, qRgba(0, 0, 255, 160));
    frame.setPixel(1, 0, qRgba(0, 0, 0, 0));
    const struct {
        const char *Name;
        QRgb Matte;
        QRgb Edge;
    } cases[] = {{"white.gif", qRgb(255, 255, 255), qRgb(95, 95, 255)},
                 {"none.gif", qRgba(0, 0, 0, 0), qRgb(0, 0, 255)}};
    for (const auto &c : cases) {
        const QString file = FDir.filePath(QLatin1String(c.Name));
        ASSERT_TRUE(WriteGif(file, {frame}, 10, c.Matte));
        const QImage read(file);
        ASSERT_FALSE(read.isNull()) << c.Name;
        const QRgb edge = read.pixel(0, 0);
        EXPECT_EQ(qAlpha(edge), 255) << c.Name;
        EXPECT_NEAR(qRed(edge), qRed(c.Edge), 8) << c.Name;
        EXPECT_NEAR(qBlue(edge), qBlue(c.Edge), 8) << c.Name;
        EXPECT_EQ(qAlpha(read.pixel(1, 0)), 0) << c.Name;
    }
}

TEST_F(ImageBox, PictureSitsInsideTheFrameThatLightsUnderTheMouse)
{
    QWidget window;
    window.resize(100, 100);
    TRyImageBox box(&window);
    QImage image(10, 10, QImage::Format_ARGB32);
    image.fill(Qt::red);
    box.LoadFromGPImage(image);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The pointer may rest on the new window: take it away.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&box, &leave);
    const int f = box.FrameSize();
    EXPECT_EQ(f, 5);
    EXPECT_EQ(box.grab().toImage().pixelColor(f + 2, 40), QColor(Qt::red));
    const QColor band = box.grab().toImage().pixelColor(0, 40);
    EXPECT_NE(band, QColor(Qt::red));

    QEnterEvent enter(QPointF(40, 40), QPointF(40, 40), QPointF(40, 40));
    QCoreApplication::sendEvent(&box, &enter);
    const QColor lit = box.grab().toImage().pixelColor(0, 40);
    EXPECT_NE(lit, band);
    box.SetShowActiveFrame(false);
    EXPECT_EQ(box.grab().toImage().pixelColor(0, 40), band);

    // Without the frame the picture fills the box.
    box.SetShowFrame(false);
    EXPECT_EQ(box.grab().toImage().pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(box.grab().toImage().pixelColor(79, 79), QColor(Qt::red));

    // Grey drawing.
    box.SetGrayed(true);
    const QColor grey = box.grab().toImage().pixelColor(40, 40);
    EXPECT_EQ(grey.red(), grey.blue());
}

// A box without a colour of its own (the emotion picker's tiles) lies on the paper of the
// skin's surface: dark on a dark window, light on a light one, and it follows a change of
// theme while it shows.
TEST_F(ImageBox, EmptyBoxTakesThePaperOfTheSkinSurface)
{
    QWidget window;
    window.resize(100, 100);
    TRyImageBox box(&window);
    box.SetShowFrame(false);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto &themes = SkinManager->ThemeList();
    ASSERT_GE(themes.size(), 2u);
    for (const size_t theme : {size_t(1), size_t(0)}) {
        SkinManager->ChangeSkinTheme(themes[theme]->ThemeName());
        const QColor inside = box.grab().toImage().pixelColor(40, 40);
        EXPECT_EQ(qGray(inside.rgb()) < 128, DarkWindowSurface())
            << themes[theme]->ThemeName().toStdString() << " " << inside.name().toStdString();
        EXPECT_EQ(inside, CurrentPalette().Paper) << themes[theme]->ThemeName().toStdString();
    }
}

// Where a picture goes in its box: it fills the box with its aspect kept, or, not stretched,
// keeps its own logical size (a 2x picture counts half its pixels) unless it is too large.
TEST(FitPicture, KeepsTheAspectAndTheLogicalSize)
{
    const auto picture = [](int AWidth, int AHeight, qreal ARatio) {
        QImage image(AWidth, AHeight, QImage::Format_ARGB32);
        image.setDevicePixelRatio(ARatio);
        return image;
    };
    const QRect box(10, 20, 44, 46);
    const struct {
        QImage Picture;
        bool Stretch;
        QRect Expected;
    } cases[] = {
        {picture(24, 24, 1), false, QRect(20, 31, 24, 24)},  // an emotion: its own size
        {picture(48, 48, 2), false, QRect(20, 31, 24, 24)},  // its 2x form: the same place
        {picture(24, 24, 1), true, QRect(10, 21, 44, 44)},   // stretched: square still
        {picture(100, 50, 1), false, QRect(10, 32, 44, 22)}, // too wide: shrunk, aspect kept
        {picture(40, 80, 2), true, QRect(20, 20, 23, 46)},   // tall, filled to the height
    };
    for (const auto &c : cases)
        EXPECT_EQ(FitPicture(c.Picture, box, c.Stretch), c.Expected)
            << c.Picture.width() << "x" << c.Picture.height() << "@"
            << c.Picture.devicePixelRatio();
}

// A box that does not stretch shows an emotion at its own 24 x 24 in the middle of its 44 x 44
// inside, not pulled over the whole cell.
TEST_F(ImageBox, AnUnstretchedPictureKeepsItsSize)
{
    QWidget window;
    window.resize(100, 100);
    TRyImageBox box(&window);
    box.resize(54, 54);
    box.SetStretch(false);
    QImage image(24, 24, QImage::Format_ARGB32);
    image.fill(Qt::red);
    box.LoadFromGPImage(image);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QImage shot = box.grab().toImage();
    const qreal r = shot.devicePixelRatio();
    const auto at = [&](int AX, int AY) { return shot.pixelColor(QPoint(AX, AY) * r); };
    // 54 - 2 x 5 = 44 inside; the picture from 15 to 38.
    EXPECT_EQ(at(15, 15), QColor(Qt::red));
    EXPECT_EQ(at(38, 38), QColor(Qt::red));
    EXPECT_NE(at(13, 27), QColor(Qt::red));
    EXPECT_NE(at(40, 27), QColor(Qt::red));
}

// The "ok" mark (a green disc with a white tick) in the icon-sized boxes the windows show it
// in (the password wizard's last page 32 x 32, the add-contact wizard and the join windows
// 24 x 24, the group's profile 20 x 20), on each theme's surface: the box shows the file's
// pixels as a plain drawing of the file there would, the tick included, never recoloured
// into one flat tone.
TEST_F(ImageBox, APictureOfSeveralColoursShowsAsDrawnInEveryTheme)
{
    ASSERT_TRUE(ResourceManager->Init(QStringLiteral(TOLVA_BIN_DIR "/Resource.dat")));
    const QImage ok = ResourceManager->GetImageByName(QStringLiteral("Others\\ok.png"));
    ASSERT_FALSE(ok.isNull());
    for (const auto &theme : SkinManager->ThemeList()) {
        SCOPED_TRACE(theme->ThemeName().toStdString());
        SkinManager->ChangeSkinTheme(theme->ThemeName());
        for (const int side : {32, 24, 20}) {
            TRyBaseSkinForm window;
            window.resize(120, 120);
            TRyImageBox box(&window);
            box.setGeometry(40, 40, side, side);
            box.SetShowFrame(false);
            box.SetWhiteBackground(false);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            // What a plain drawing of the file over the box's surface gives.
            QImage expected = box.grab().toImage();
            const QRect target = FitPicture(ok, box.rect(), box.Stretch());
            {
                QPainter painter(&expected);
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.drawImage(target, ok);
            }
            box.LoadFromGPImage(ok);
            const QImage shot = box.grab().toImage();
            const qreal r = shot.devicePixelRatio();
            int unlike = 0;
            for (int y = qFloor(target.top() * r); y < qCeil((target.bottom() + 1) * r); ++y) {
                for (int x = qFloor(target.left() * r); x < qCeil((target.right() + 1) * r); ++x) {
                    const QRgb a = expected.pixel(x, y), b = shot.pixel(x, y);
                    if (std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))})
                        > 2)
                        ++unlike;
                }
            }
            EXPECT_EQ(unlike, 0) << side << " x " << side;
        }
    }
    SkinManager->ChangeSkinTheme(SkinManager->ThemeList().front()->ThemeName());
}
