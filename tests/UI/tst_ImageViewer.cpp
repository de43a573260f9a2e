// The picture viewer: fitting a picture to the screen, zoom limits, panning, stepping through
// the conversation's pictures, frame timing of animated pictures, and disposal.
#include "TwoFrameGif.h"
#include "UI/ImageViewer.h"
#include "UI/Resource.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The image format is taken from the suffix of AName, so the name must end in one Qt can write.
// The full path comes back, ready for the viewer and for ImageViewerFiles.
QString WritePicture(const QString &AFolder, const QString &AName, QColor AColour, QSize ASize)
{
    QImage image(ASize, QImage::Format_RGB32);
    image.fill(AColour);
    const QString file = QDir(AFolder).filePath(AName);
    image.save(file);
    return file;
}

// Runs the deletions that deleteLater() has queued. The null receiver means every object, and
// naming the event type lets them run although no event loop is turning in these tests.
void DisposeDeferred()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class ImageViewerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(ResourceManager->Init(QStringLiteral(TOLVA_BIN_DIR "/Resource.dat")));
    }
    void TearDown() override
    {
        // The order matters: closing queues the viewers for deletion, the next call deletes them,
        // and only then is the shared picture list emptied, so that nothing carries over into the
        // next test.
        CloseAllImageViewerForms();
        DisposeDeferred();
        ImageViewerFiles = {};
    }

    // Dir must stay the first member, since the pictures below are written into it by their
    // initialisers. Each test gets a new fixture, and with it fresh files.
    QTemporaryDir Dir;
    QString Red = WritePicture(Dir.path(), "red.png", Qt::red, QSize(300, 200));
    QString Green = WritePicture(Dir.path(), "green.png", Qt::green, QSize(100, 100));
    QString Blue = WritePicture(Dir.path(), "blue.png", Qt::blue, QSize(200, 300));
};

} // namespace

TEST(ImageViewerFit, PicturesFitTheScreen)
{
    struct TCase {
        QSize Picture;
        int Percent;
        QSize Window;
        QPoint ImagePos;
    };
    // The window is the scaled picture plus 18 pixels on each side, but at least 500 each way,
    // with the picture centred. For 800 x 3000 the height decides: (1040 - 36) / 3000 gives 33
    // percent, so 264 x 990. The window is 500 x 1026 and the picture starts at (500 - 264) / 2 =
    // 118.
    const TCase cases[] = {
        {{3000, 2000}, 50, {1536, 1036}, {18, 18}},
        {{100, 100}, 100, {500, 500}, {200, 200}},
        {{1000, 400}, 100, {1036, 500}, {18, 50}},
        {{800, 3000}, 33, {500, 1026}, {118, 18}},
    };
    for (const TCase &c : cases) {
        const TImageViewerFit fit = FitImageViewer(c.Picture, 1920, 1040);
        EXPECT_EQ(fit.Percent, c.Percent) << c.Picture.width();
        EXPECT_EQ(fit.Window, c.Window) << c.Picture.width();
        EXPECT_EQ(fit.ImagePos, c.ImagePos) << c.Picture.width();
        // The window is centred in the area given: 1536 x 1036 in 1920 x 1040 stands at (192, 2).
        EXPECT_EQ(fit.WindowPos,
                  QPoint((1920 - c.Window.width()) / 2, (1040 - c.Window.height()) / 2));
    }
}

TEST_F(ImageViewerTest, ZoomStopsAtItsLimitsAndPansAZoomedPicture)
{
    TfrmImageViewer *viewer = OpenImageViewerForm(Green);
    EXPECT_EQ(viewer->CurZoomSize(), 100);
    EXPECT_EQ(viewer->size(), QSize(500, 500));
    QTest::mouseClick(viewer, Qt::LeftButton, {}, viewer->ReactRect(viewer->vbZoomIn).center());
    // One step adds 0.05, so the 100 pixel picture grows to 105 while its top left corner stays at
    // (200, 200).
    EXPECT_FLOAT_EQ(viewer->ZoomScale(), 1.05f);
    EXPECT_EQ(viewer->ImageRect(), QRect(200, 200, 105, 105));
    // Far more steps than needed: 400 of 0.05 would pass 21. The bounds below leave room for the
    // rounding that builds up when floats are added.
    for (int i = 0; i < 400; ++i)
        viewer->ZoomIn();
    EXPECT_GE(viewer->ZoomScale(), 16.0f);
    EXPECT_LT(viewer->ZoomScale(), 16.05f);

    // Panning: the picture follows the pointer.
    const QRect before = viewer->ImageRect();
    // The grip lies inside the picture, and positions are compared with where it stood before, so
    // the check holds wherever zooming has left it.
    const QPoint grip = before.topLeft() + QPoint(30, 30);
    QTest::mousePress(viewer, Qt::LeftButton, {}, grip);
    QTest::mouseMove(viewer, grip + QPoint(-40, 25));
    QTest::mouseRelease(viewer, Qt::LeftButton, {}, grip + QPoint(-40, 25));
    EXPECT_EQ(viewer->ImageRect().topLeft(), before.topLeft() + QPoint(-40, 25));

    // From 16 down takes about 320 steps, so the minus key is pressed well past the lower limit
    // too.
    for (int i = 0; i < 400; ++i)
        QTest::keyClick(viewer, Qt::Key_Minus);
    EXPECT_LE(viewer->ZoomScale(), 0.1f);
    EXPECT_GT(viewer->ZoomScale(), 0.05f);
    // The wheel zooms what is shown at once.
    const float scale = viewer->ZoomScale();
    // An angle delta of 120 is one notch of a common mouse wheel. It must zoom by the same 0.05 as
    // a click.
    QWheelEvent wheel(QPointF(250, 250), viewer->mapToGlobal(QPointF(250, 250)), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewer, &wheel);
    EXPECT_FLOAT_EQ(viewer->ZoomScale(), scale + 0.05f);
    EXPECT_EQ(viewer->ImageRect().width(), qRound(100 * viewer->ZoomScale()));
}

TEST_F(ImageViewerTest, ArrowsStepThroughThePicturesAndStopAtTheEnds)
{
    // The index must name the picture that is opened, because the arrows step from the index.
    ImageViewerFiles = {{Red, Green, Blue}, 0};
    QPointer<TfrmImageViewer> first = OpenImageViewerForm(Red);
    QTest::mouseClick(first, Qt::LeftButton, {}, first->ReactRect(first->vbLeft).center());
    DisposeDeferred();
    // A QPointer turns null when its object is deleted. Still being set after the deferred
    // deletions proves that a step left of the first picture did not replace the viewer.
    ASSERT_TRUE(first);
    EXPECT_EQ(CurrentImageViewer(), first.data());
    EXPECT_EQ(ImageViewerFiles.Index, 0);

    // The step replaces the viewer from its own handler; the old one goes afterwards.
    QTest::mouseClick(first, Qt::LeftButton, {}, first->ReactRect(first->vbRight).center());
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->isVisible());
    DisposeDeferred();
    EXPECT_FALSE(first);
    EXPECT_EQ(CurrentImageViewer()->FileName(), Green);
    EXPECT_EQ(ImageViewerFiles.Index, 1);

    QTest::keyClick(CurrentImageViewer(), Qt::Key_Right);
    DisposeDeferred();
    EXPECT_EQ(CurrentImageViewer()->FileName(), Blue);
    // At the last picture the same viewer must remain, so it is compared by pointer and not by
    // file name.
    QPointer<TfrmImageViewer> last = CurrentImageViewer();
    QTest::keyClick(last, Qt::Key_Right);
    DisposeDeferred();
    EXPECT_EQ(CurrentImageViewer(), last.data());
    EXPECT_EQ(ImageViewerFiles.Index, 2);
}

TEST_F(ImageViewerTest, CloseHidesAndTheViewerIsDisposedOfLater)
{
    QPointer<TfrmImageViewer> viewer = OpenImageViewerForm(Red);
    EXPECT_TRUE(viewer->isVisible());
    QTest::mouseClick(viewer, Qt::LeftButton, {}, viewer->ReactRect(viewer->vbClose).center());
    DisposeDeferred();
    // Closing alone queues no deletion: the viewer survives the deferred deletions and goes only
    // after CloseAllImageViewerForms().
    ASSERT_TRUE(viewer);
    EXPECT_FALSE(viewer->isVisible());
    CloseAllImageViewerForms();
    DisposeDeferred();
    EXPECT_FALSE(viewer);
    EXPECT_EQ(CurrentImageViewer(), nullptr);
}

TEST_F(ImageViewerTest, AnimatedPicturesStepByTheirDelaysInHundredths)
{
    struct TCase {
        quint16 Delay;
        int Ticks; // 10 ms ticks per frame
    };
    // Delays of 0 and 3 hundredths are both shown for 10 ticks, or 100 ms, while 25 is kept as it
    // is.
    for (const TCase c : {TCase{0, 10}, TCase{3, 10}, TCase{25, 25}}) {
        const QString file = WriteTwoFrameGif(Dir.filePath(QStringLiteral("a.gif")), c.Delay);
        TfrmImageViewer viewer;
        viewer.LoadImageFile(file);
        ASSERT_TRUE(viewer.Animated());
        ASSERT_TRUE(viewer.AnimationRunning());
        ASSERT_EQ(viewer.FrameTimes().size(), 2u);
        // The timer handler is called by hand, so the count does not depend on the clock. One tick
        // short of the delay the first frame must still stand; the next tick changes it.
        for (int i = 0; i < c.Ticks - 1; ++i)
            viewer.OnDrawTimer();
        EXPECT_EQ(viewer.FrameIndex(), 0) << c.Delay;
        viewer.OnDrawTimer();
        EXPECT_EQ(viewer.FrameIndex(), 1) << c.Delay;
        // The second frame lasts as long as the first, and then the animation wraps round to frame
        // 0.
        for (int i = 0; i < c.Ticks; ++i)
            viewer.OnDrawTimer();
        EXPECT_EQ(viewer.FrameIndex(), 0) << c.Delay;
    }
}

TEST_F(ImageViewerTest, AFileThatIsNoPictureShowsAnEmptyViewer)
{
    QFile file(Dir.filePath(QStringLiteral("broken.png")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("no picture");
    // Closing writes out the buffered bytes, which must be on disk before the viewer reads the
    // file.
    file.close();
    TfrmImageViewer viewer;
    EXPECT_FALSE(viewer.LoadImageFile(file.fileName()));
    EXPECT_EQ(viewer.size(), QSize(500, 500));
    // Zooming and painting must both cope with having no picture.
    viewer.ZoomIn();
    EXPECT_FALSE(viewer.grab().isNull());
}

TEST_F(ImageViewerTest, Shots)
{
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/boxes");
    ASSERT_TRUE(QDir().mkpath(folder));
    TfrmImageViewer *viewer = OpenImageViewerForm(Blue);
    // The pointer rests on the right arrow, so the shot is taken with that area hovered.
    QTest::mouseMove(viewer, viewer->ReactRect(viewer->vbRight).center());
    // The 200 x 300 picture is centred in a 500 x 500 window and covers x from 150 to 349, so
    // (250, 250) lies in it and (5, 250) lies outside, on the frame.
    QImage shot = viewer->grab().toImage();
    ASSERT_TRUE(shot.save(folder + QStringLiteral("/imageviewer.png")));
    // The picture in the middle, the frame around it.
    EXPECT_EQ(shot.pixelColor(250, 250), QColor(Qt::blue));
    EXPECT_GT(shot.pixelColor(5, 250).alpha(), 0);
    viewer->ZoomIn();
    shot = viewer->grab().toImage();
    ASSERT_TRUE(shot.save(folder + QStringLiteral("/imageviewer-zoomed.png")));
    // Zoomed, the frame is gone.
    EXPECT_EQ(shot.pixelColor(5, 250).alpha(), 0);
}
