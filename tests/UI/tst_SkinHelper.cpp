// The drawing helpers, checked on pixels: nine-slice corners keep their size, grey images
// weigh the channels the toolkit's way, the best text colour follows the luminance and the
// average colour samples exactly the region asked for.
#include "UI/SkinHelper.h"

#include <QBuffer>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

QImage Filled(QSize ASize, QColor AColor, QImage::Format AFormat = QImage::Format_ARGB32)
{
    QImage image(ASize, AFormat);
    image.fill(AColor);
    return image;
}

QImage Canvas(int AWidth, int AHeight)
{
    return Filled(QSize(AWidth, AHeight), Qt::white);
}

} // namespace

TEST(SkinHelper, BestTextColourIsTheCaptionsRule)
{
    // White while it reads 4.5:1, else black, which then reads better: the rule the captions
    // written on a window's head are measured by, so that one head never shows two inks.
    const struct {
        QColor Background;
        TColor Expected;
    } cases[] = {
        {QColor(255, 255, 255), 0},
        {QColor(255, 255, 0), 0},
        {QColor(200, 200, 200), 0},
        // Middle brightness: white stands 1.3:1 on cyan, 1.4:1 on green, 2:1 on amber.
        {QColor(0, 255, 255), 0},
        {QColor(0, 255, 0), 0},
        {QColor(245, 168, 0), 0},
        // White below 4.5:1, black above it: magenta (3.1:1 against 6.7:1), grey, red.
        {QColor(255, 0, 255), 0},
        {QColor(128, 128, 128), 0},
        {QColor(255, 0, 0), 0},
        // White reads on the dark colours.
        {QColor(0x2B, 0x4A, 0x9E), 0xFFFFFF},
        {QColor(110, 110, 110), 0xFFFFFF},
        {QColor(0, 0, 0), 0xFFFFFF},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TSkinHelper::GetBestTextColor(c.Background), c.Expected)
            << c.Background.name().toStdString();
    // The platform colour form reads red from the lowest byte: 0x00FFFF is yellow.
    EXPECT_EQ(TSkinHelper::GetBestTextColor(TColor(0x00FFFF)), TColor(0));
}

TEST(SkinHelper, AverageColourSamplesTheRegion)
{
    // Left half red, right half blue.
    QImage image = Filled(QSize(10, 4), Qt::red);
    QPainter(&image).fillRect(5, 0, 5, 4, Qt::blue);
    EXPECT_EQ(TSkinHelper::GetImageAverageColor(image, 0, 0, 5, 4, 1, 1), TColor(0x0000FF));
    EXPECT_EQ(TSkinHelper::GetImageAverageColor(image, 5, 0, 5, 4, 1, 1), TColor(0xFF0000));
    EXPECT_EQ(TSkinHelper::GetImageAverageColor(image, 0, 0, 10, 4, 1, 1), TColor(0x7F007F));
    // Every fifth column: columns 0 and 5, one of each.
    EXPECT_EQ(TSkinHelper::GetImageAverageColor(image, 0, 0, 10, 4, 5, 2), TColor(0x7F007F));
    // A width beyond the picture is cut to the picture's width.
    EXPECT_EQ(TSkinHelper::GetImageAverageColor(image, 0, 0, 100, 4, 1, 1), TColor(0x7F007F));

    const struct {
        int X, Y, Width, Height, IncX, IncY;
    } empty[] = {
        {0, 0, 0, 4, 1, 1},
        {0, 0, 10, 0, 1, 1},
        {0, 0, -3, 4, 1, 1},
        // Steps that would never leave the region, and regions outside the picture.
        {0, 0, 10, 4, 0, 1},
        {0, 0, 10, 4, 1, -1},
        {8, 0, 10, 4, 1, 1},
    };
    for (const auto &c : empty) {
        EXPECT_EQ(
            TSkinHelper::GetImageAverageColor(image, c.X, c.Y, c.Width, c.Height, c.IncX, c.IncY),
            TColor(0));
        EXPECT_EQ(
            TSkinHelper::GetBestTextColor(image, c.X, c.Y, c.Width, c.Height, c.IncX, c.IncY),
            TColor(0xFFFFFF));
    }
}

TEST(SkinHelper, NineSliceKeepsCornersWhateverTheSize)
{
    // A 12 x 12 source: 3-pixel red corners, green edges, blue centre.
    QImage source = Filled(QSize(12, 12), Qt::blue);
    {
        QPainter painter(&source);
        painter.fillRect(3, 0, 6, 12, Qt::green);
        painter.fillRect(0, 3, 12, 6, Qt::green);
        painter.fillRect(3, 3, 6, 6, Qt::blue);
        for (const QPoint corner : {QPoint(0, 0), QPoint(9, 0), QPoint(0, 9), QPoint(9, 9)})
            painter.fillRect(QRect(corner, QSize(3, 3)), Qt::red);
    }
    for (const QSize size : {QSize(40, 20), QSize(200, 90), QSize(12, 12)}) {
        QImage canvas = Canvas(size.width() + 10, size.height() + 10);
        {
            QPainter painter(&canvas);
            TSkinHelper::DrawButton(painter, source, QRect(QPoint(5, 5), size), 3);
        }
        const int right = 5 + size.width() - 1, bottom = 5 + size.height() - 1;
        for (const QPoint p : {QPoint(5, 5), QPoint(7, 7), QPoint(right, bottom),
                               QPoint(right - 2, 5), QPoint(5, bottom - 2)})
            EXPECT_EQ(canvas.pixelColor(p), QColor(Qt::red)) << size.width() << " " << p.x();
        // Just inside the corners: edges, then the centre; outside: untouched.
        EXPECT_EQ(canvas.pixelColor(8, 5), QColor(Qt::green));
        EXPECT_EQ(canvas.pixelColor(5, 8), QColor(Qt::green));
        EXPECT_EQ(canvas.pixelColor(8, 8), QColor(Qt::blue));
        EXPECT_EQ(canvas.pixelColor(4, 4), QColor(Qt::white));
        EXPECT_EQ(canvas.pixelColor(right + 1, bottom + 1), QColor(Qt::white));
    }
    QImage canvas = Canvas(20, 20);
    QPainter painter(&canvas);
    TSkinHelper::DrawButton(painter, QImage(), QRect(0, 0, 20, 20), 3);
    painter.end();
    EXPECT_EQ(canvas.pixelColor(10, 10), QColor(Qt::white));
}

TEST(SkinHelper, GreyImagesWeighGreenLighterAndKeepAlpha)
{
    QImage source = Filled(QSize(4, 4), QColor(0, 200, 0, 255));
    source.setPixelColor(0, 0, QColor(255, 0, 0, 128));
    const QImage grey = TSkinHelper::GrayImage(source);
    // 0.518 x 200 = 103.6
    EXPECT_EQ(grey.pixelColor(2, 2), QColor(103, 103, 103));
    EXPECT_EQ(grey.pixelColor(0, 0).alpha(), 128);
    EXPECT_EQ(grey.pixelColor(0, 0).red(), 76);

    QImage canvas = Canvas(8, 8);
    QPainter painter(&canvas);
    TSkinHelper::DrawGrayImage(painter, Filled(QSize(2, 2), QColor(0, 200, 0)), QRect(0, 0, 8, 8));
    painter.end();
    EXPECT_EQ(canvas.pixelColor(7, 7), QColor(103, 103, 103));
}

// A blinking row draws its greyed face a few times a second: the same picture is greyed once,
// and a picture that changed is greyed again.
TEST(SkinHelper, AGreyImageIsMadeOncePerPicture)
{
    QImage source = Filled(QSize(4, 4), QColor(0, 200, 0));
    const QImage first = TSkinHelper::GrayImage(source);
    const QImage again = TSkinHelper::GrayImage(source);
    EXPECT_EQ(again.cacheKey(), first.cacheKey());
    EXPECT_EQ(TSkinHelper::GrayImage(QImage(source)).cacheKey(), first.cacheKey());

    source.setPixelColor(1, 1, QColor(200, 0, 0));
    const QImage changed = TSkinHelper::GrayImage(source);
    EXPECT_NE(changed.cacheKey(), first.cacheKey());
    EXPECT_EQ(changed.pixelColor(1, 1), QColor(59, 59, 59));
    EXPECT_EQ(first.pixelColor(1, 1), QColor(103, 103, 103));
    EXPECT_TRUE(TSkinHelper::GrayImage(QImage()).isNull());
}

TEST(SkinHelper, GradientFrameFadesAlongItsDirection)
{
    QImage canvas = Filled(QSize(20, 20), Qt::transparent);
    QPainter painter(&canvas);
    TSkinHelper::GradientFrameRect(painter, QRect(0, 0, 20, 10), QColor(0, 0, 255), 0, true);
    painter.end();
    EXPECT_EQ(canvas.pixelColor(10, 0).alpha(), 255);
    EXPECT_LE(canvas.pixelColor(10, 9).alpha(), 1);
    EXPECT_GT(canvas.pixelColor(0, 2).alpha(), canvas.pixelColor(0, 7).alpha());
    EXPECT_EQ(canvas.pixelColor(19, 2), canvas.pixelColor(0, 2));
    EXPECT_EQ(canvas.pixelColor(10, 5).alpha(), 0);
}

TEST(SkinHelper, TextMeasuresAndPixelSizedFonts)
{
    const QFont font = TSkinHelper::MakeFont(QStringLiteral("DejaVu Sans"), 12, fsBold);
    EXPECT_EQ(font.pixelSize(), 12);
    EXPECT_TRUE(font.bold());
    EXPECT_EQ(TSkinHelper::GetTextWidth(QString(), font), 0);
    EXPECT_EQ(TSkinHelper::GetTextHeight(QString(), font), 0);
    const int one = TSkinHelper::GetTextWidth(QStringLiteral("W"), font);
    EXPECT_EQ(one, int(QFontMetricsF(font).horizontalAdvance(QStringLiteral("W"))) + 1);
    EXPECT_GT(TSkinHelper::GetTextWidth(QStringLiteral("WW"), font), one);
    EXPECT_EQ(TSkinHelper::TextColor(0x0000FF), QColor(255, 0, 0, 254));

    // Clipped to its rectangle, never beyond.
    QImage canvas = Canvas(100, 30);
    QPainter painter(&canvas);
    TSkinHelper::DrawRectText(painter, QStringLiteral("WWWWWWWWWW"), QStringLiteral("DejaVu Sans"),
                              20, 0, 0, QRect(0, 0, 30, 30));
    painter.end();
    bool inked = false;
    for (int x = 0; x < 30; ++x)
        for (int y = 0; y < 30; ++y)
            inked = inked || canvas.pixelColor(x, y).red() < 128;
    EXPECT_TRUE(inked);
    for (int x = 30; x < 100; ++x)
        for (int y = 0; y < 30; ++y)
            ASSERT_EQ(canvas.pixelColor(x, y), QColor(Qt::white)) << x << "," << y;
}

TEST(SkinHelper, BitmapsWithoutAlphaBecomeArgb)
{
    QByteArray bmp;
    QBuffer bmpBuffer(&bmp);
    bmpBuffer.open(QIODevice::WriteOnly);
    Filled(QSize(6, 6), Qt::red, QImage::Format_RGB888).save(&bmpBuffer, "BMP");
    bmpBuffer.close();
    bmpBuffer.open(QIODevice::ReadOnly);
    bmpBuffer.seek(3);
    const QImage fromStream = TSkinHelper::CreateBitmap(bmpBuffer);
    EXPECT_EQ(fromStream.format(), QImage::Format_ARGB32);
    EXPECT_EQ(fromStream.pixelColor(2, 2), QColor(Qt::red));

    QByteArray png;
    QBuffer pngBuffer(&png);
    pngBuffer.open(QIODevice::WriteOnly);
    Filled(QSize(6, 6), QColor(0, 0, 255, 100)).save(&pngBuffer, "PNG");
    const QImage withAlpha = TSkinHelper::CreateBitmapFromBytes(png);
    EXPECT_EQ(withAlpha.format(), QImage::fromData(png).format());
    EXPECT_TRUE(TSkinHelper::CreateBitmap(QStringLiteral("/no/such/file.png")).isNull());
    EXPECT_TRUE(TSkinHelper::CreateBitmapFromBytes(QByteArray()).isNull());
}
