// The picture viewer window and the one-viewer-at-a-time rule.
#include "UI/ImageViewer.h"

#include "UI/Palette.h"
#include "UI/Resource.h"
#include "UI/SkinManager.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWheelEvent>
#include <QWindow>

#include <cmath>
#include <mutex>

TImageViewerFiles ImageViewerFiles;

namespace {

QPointer<TfrmImageViewer> theCurrentViewer;

constexpr int FrameEdge = 18; // the background's corners and edges
constexpr float MaxZoom = 16.0f;
constexpr float MinZoom = 0.1f;
constexpr float ZoomStep = 0.05f;
constexpr int TimerTick = 10;         // milliseconds counted per tick
constexpr quint32 MinFrameDelay = 10; // hundredths of a second

QImage ViewerImage(const char *AName)
{
    return ResourceManager ? ResourceManager->GetImageByName(QStringLiteral("ImageViewer\\")
                                                             + QLatin1String(AName))
                           : QImage();
}

QCursor CursorFromFile(const QString &AFileName)
{
    const QPixmap pixmap(AFileName);
    return pixmap.isNull() ? QCursor(Qt::OpenHandCursor) : QCursor(pixmap);
}

// A picture's size in the window's units (a 2x picture counts half its pixels).
QSize Side(const QImage &AImage)
{
    return AImage.deviceIndependentSize().toSize();
}

QRect SizedRect(int ALeft, int ATop, int ARight, int ABottom, const QImage &AImage)
{
    // A missing skin picture reacts nowhere.
    return AImage.isNull() ? QRect() : QRect(QPoint(ALeft, ATop), QPoint(ARight - 1, ABottom - 1));
}

} // namespace

TImageViewerFit FitImageViewer(QSize APicture, int AScreenWidth, int AWorkAreaHeight)
{
    TImageViewerFit fit;
    const int w = APicture.width();
    const int h = APicture.height();
    if (w <= 0 || h <= 0)
        return fit;
    int bw = w;
    int bh = h;
    if (AScreenWidth < w) {
        bw = AScreenWidth - 36;
        bh = bw * h / w;
    }
    if (AWorkAreaHeight < bh)
        bw = (AWorkAreaHeight - 36) * w / h;
    fit.Percent = int(std::trunc(double(bw) / w * 100));
    fit.Shown = QSize(w * fit.Percent / 100, h * fit.Percent / 100);
    fit.Window = QSize(fit.Shown.width() > 500 ? fit.Shown.width() + 36 : 500,
                       fit.Shown.height() > 500 ? fit.Shown.height() + 36 : 500);
    fit.WindowPos = QPoint((AScreenWidth - fit.Window.width()) / 2,
                           (AWorkAreaHeight - fit.Window.height()) / 2);
    fit.ImagePos = QPoint((fit.Window.width() - fit.Shown.width()) / 2,
                          (fit.Window.height() - fit.Shown.height()) / 2);
    return fit;
}

TfrmImageViewer::TfrmImageViewer(QWidget *AParent)
    : QWidget(AParent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(tr("图片查看器"));
    FDrawTimer.setInterval(TimerTick);
    connect(&FDrawTimer, &QTimer::timeout, this, &TfrmImageViewer::OnDrawTimer);
    FBackground = ViewerImage("Background.png");
    FBtnCloseBG = ViewerImage("BtnCloseBG.png");
    FBtnCloseHover = ViewerImage("BtnCloseMouseOver.png");
    FBtnCloseNormal = ViewerImage("BtnCloseNormal.png");
    FBtnClosePushed = ViewerImage("BtnClosePushed.png");
    FLarge = ViewerImage("BtnAmplification.png");
    FNarrow = ViewerImage("BtnShrink.png");
    FLeft = ViewerImage("BtnLeft.png");
    FRight = ViewerImage("BtnRight.png");
    if (ResourceManager) {
        FCursorOpen = CursorFromFile(ResourceManager->WebBrowserImageFiles().Cursor_132());
        FCursorPanning = CursorFromFile(ResourceManager->WebBrowserImageFiles().Cursor_133());
    }
}

TfrmImageViewer::~TfrmImageViewer() = default;

bool TfrmImageViewer::LoadImageFile(const QString &AFileName)
{
    FFileName = AFileName;
    FDrawTimer.stop();
    FFrames.clear();
    FFrameTimes.clear();
    QImageReader reader(AFileName);
    FImage = reader.read();
    const QScreen *screen = QGuiApplication::primaryScreen();
    const int screenWidth = screen ? screen->geometry().width() : 1920;
    const int workHeight = screen ? screen->availableGeometry().height() : 1040;
    // An unreadable file shows the empty frame at its smallest.
    const TImageViewerFit fit =
        FitImageViewer(FImage.isNull() ? QSize(1, 1) : FImage.size(), screenWidth, workHeight);
    FMinZoomSize = FCurZoomSize = fit.Percent;
    resize(fit.Window);
    move(fit.WindowPos);
    FImageRect.moveTopLeft(fit.ImagePos);
    FAnimated =
        QFileInfo(AFileName).suffix().compare(QStringLiteral("gif"), Qt::CaseInsensitive) == 0;
    if (FAnimated && !FImage.isNull())
        StartAnimation(AFileName);
    update();
    return !FImage.isNull();
}

void TfrmImageViewer::StartAnimation(const QString &AFileName)
{
    QImageReader reader(AFileName);
    if (reader.format() != "gif")
        return;
    while (true) {
        // The reader gives the delay in milliseconds: the file's hundredths times ten.
        const QImage frame = reader.read();
        if (frame.isNull())
            break;
        FFrames.push_back(frame);
        FFrameTimes.push_back(
            std::max<quint32>(MinFrameDelay, quint32(std::max(0, reader.nextImageDelay())) / 10));
    }
    if (FFrames.size() < 2)
        return;
    FFrameIndex = 0;
    FImage = FFrames.front();
    FWaitTime = 0;
    FDrawTimer.start();
}

void TfrmImageViewer::OnDrawTimer()
{
    if (FFrames.empty())
        return;
    FWaitTime += TimerTick;
    if (FWaitTime < int(FFrameTimes[FFrameIndex]) * 10)
        return;
    FWaitTime = 0;
    FFrameIndex = (FFrameIndex + 1) % int(FFrames.size());
    FImage = FFrames[FFrameIndex];
    update();
}

QRect TfrmImageViewer::DrawRect(TButton AButton) const
{
    const int W = width();
    const int H = height();
    switch (AButton) {
    case vbClose:
        return SizedRect(W - Side(FBtnCloseBG).width(), 0, W, Side(FBtnCloseBG).height(),
                         FBtnCloseBG);
    case vbLeft:
        return SizedRect(20, H / 2 - Side(FLeft).height() / 2, 20 + Side(FLeft).width(),
                         H / 2 + Side(FLeft).height() / 2, FLeft);
    case vbRight:
        return SizedRect(W - Side(FRight).width() - 20, H / 2 - Side(FRight).height() / 2, W - 20,
                         H / 2 + Side(FRight).height() / 2, FRight);
    case vbZoomIn:
        return SizedRect(W - Side(FLarge).width() - 30, H - Side(FLarge).height() - 80, W - 30,
                         H - 80, FLarge);
    case vbZoomOut:
        return SizedRect(W - Side(FNarrow).width() - 30, H - Side(FNarrow).height() - 30, W - 30,
                         H - 30, FNarrow);
    case vbNone:
        break;
    }
    return QRect();
}

QRect TfrmImageViewer::ReactRect(TButton AButton) const
{
    const int W = width();
    const int H = height();
    switch (AButton) {
    case vbLeft:
        return SizedRect(0, H / 2 - Side(FLeft).height() / 2 - 25, Side(FLeft).width() + 15,
                         H / 2 + Side(FLeft).height() / 2 + 25, FLeft);
    case vbRight:
        return SizedRect(W - Side(FRight).width() - 30, H / 2 - Side(FRight).height() / 2 - 25, W,
                         H / 2 + Side(FRight).height() / 2 + 25, FRight);
    case vbZoomIn:
        return SizedRect(W - Side(FLarge).width() - 30, H - Side(FLarge).height() - 80, W, H - 50,
                         FLarge);
    case vbZoomOut:
        return SizedRect(W - Side(FLarge).width() - 30, H - Side(FLarge).height() - 50, W, H,
                         FNarrow);
    default:
        return DrawRect(AButton);
    }
}

TfrmImageViewer::TButton TfrmImageViewer::ButtonAt(QPoint APoint) const
{
    for (TButton button : {vbClose, vbLeft, vbRight, vbZoomIn, vbZoomOut})
        if (ReactRect(button).contains(APoint))
            return button;
    return vbNone;
}

QRect TfrmImageViewer::PictureReactRect() const
{
    return QRect(FImageRect.topLeft(), QSize(int(std::round(FImage.width() * FZoomScale)),
                                             int(std::round(FImage.height() * FZoomScale))));
}

void TfrmImageViewer::ZoomBy(float AStep)
{
    if ((AStep > 0 && FZoomScale >= MaxZoom) || (AStep < 0 && FZoomScale <= MinZoom))
        return;
    FZoomScale += AStep;
    FImageRect.setSize(PictureReactRect().size());
    update();
}

void TfrmImageViewer::ZoomIn()
{
    ZoomBy(ZoomStep);
}

void TfrmImageViewer::ZoomOut()
{
    ZoomBy(-ZoomStep);
}

void TfrmImageViewer::Step(int ADelta)
{
    const int index = ImageViewerFiles.Index + ADelta;
    if (index < 0 || index >= ImageViewerFiles.List.size())
        return;
    ImageViewerFiles.Index = index;
    OpenImageViewerForm(ImageViewerFiles.List.at(index));
}

void TfrmImageViewer::DrawBackground(QPainter &APainter)
{
    if (FBackground.isNull()) {
        APainter.fillRect(rect(), LightPalette().Backdrop);
        return;
    }
    // Nine parts: corners as they are, edges and centre stretched.
    const int e = FrameEdge;
    const QImage &b = FBackground;
    const int W = width(), H = height(), bw = Side(b).width(), bh = Side(b).height();
    const int xs[] = {0, e, W - e, W}, ys[] = {0, e, H - e, H};
    const int sx[] = {0, e, bw - e, bw}, sy[] = {0, e, bh - e, bh};
    // The source in the picture's own pixels.
    const qreal r = b.devicePixelRatio();
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            APainter.drawImage(
                QRect(QPoint(xs[col], ys[row]), QPoint(xs[col + 1] - 1, ys[row + 1] - 1)), b,
                QRectF(r * sx[col], r * sy[row], r * (sx[col + 1] - sx[col]),
                       r * (sy[row + 1] - sy[row])));
}

void TfrmImageViewer::DrawButtons(QPainter &APainter)
{
    const bool onClose = FHover == vbClose;
    const QRect close = DrawRect(vbClose);
    APainter.drawImage(close.topLeft(), FBtnCloseBG);
    const QImage &face =
        onClose ? (FMouseIsDown ? FBtnClosePushed : FBtnCloseHover) : FBtnCloseNormal;
    APainter.drawImage(close.center() - QPoint(Side(face).width() / 2, Side(face).height() / 2)
                           + QPoint(1, 1),
                       face);
    if (FHover == vbLeft)
        APainter.drawImage(DrawRect(vbLeft).topLeft(), FLeft);
    if (FHover == vbRight)
        APainter.drawImage(DrawRect(vbRight).topLeft(), FRight);
    APainter.drawImage(DrawRect(vbZoomIn).topLeft(), FLarge);
    APainter.drawImage(DrawRect(vbZoomOut).topLeft(), FNarrow);
}

void TfrmImageViewer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (!IsZoomed()) {
        DrawBackground(painter);
        const QSize shown(FImage.width() * FCurZoomSize / 100,
                          FImage.height() * FCurZoomSize / 100);
        painter.save();
        painter.setClipRect(rect().adjusted(FrameEdge, FrameEdge, -FrameEdge, -FrameEdge));
        painter.drawImage(
            QRect(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown),
            FImage);
        painter.restore();
    } else {
        painter.drawImage(FImageRect, FImage);
    }
    DrawButtons(painter);
}

void TfrmImageViewer::mousePressEvent(QMouseEvent *AEvent)
{
    const QPoint at = AEvent->position().toPoint();
    FMouseIsDown = true;
    if (ButtonAt(at) != vbNone) {
        update();
        return;
    }
    bool panning = false;
    if (AEvent->button() == Qt::LeftButton && IsZoomed() && PictureReactRect().contains(at)) {
        FLast = at;
        FIsDragging = panning = true;
        setCursor(FCursorPanning);
    }
    FMouseIsDown = false;
    if (!panning && AEvent->button() == Qt::LeftButton) {
        // The window follows the pointer: the window system's move where it offers one.
        if (!windowHandle() || !windowHandle()->startSystemMove()) {
            FMovingWindow = true;
            FMoveOffset = AEvent->globalPosition().toPoint() - pos();
        }
    }
}

void TfrmImageViewer::mouseMoveEvent(QMouseEvent *AEvent)
{
    const QPoint at = AEvent->position().toPoint();
    if (FMovingWindow) {
        move(AEvent->globalPosition().toPoint() - FMoveOffset);
        return;
    }
    if (FIsDragging) {
        FImageRect.translate(at - FLast);
        FImageRect.setSize(PictureReactRect().size());
        FLast = at;
        update();
        return;
    }
    const TButton hover = ButtonAt(at);
    if (hover != FHover) {
        FHover = hover;
        update();
    }
    const bool inside = IsZoomed() && PictureReactRect().contains(at);
    if (inside != FMouseInside) {
        FMouseInside = inside;
        if (inside)
            setCursor(FCursorOpen);
        else
            unsetCursor();
    }
}

void TfrmImageViewer::mouseReleaseEvent(QMouseEvent *AEvent)
{
    const QPoint at = AEvent->position().toPoint();
    FMouseIsDown = false;
    FMovingWindow = false;
    switch (ButtonAt(at)) {
    case vbClose:
        close();
        return;
    case vbLeft:
        Step(-1);
        return;
    case vbRight:
        Step(1);
        return;
    case vbZoomIn:
        ZoomIn();
        return;
    case vbZoomOut:
        ZoomOut();
        return;
    case vbNone:
        break;
    }
    if (AEvent->button() == Qt::LeftButton && FIsDragging) {
        FIsDragging = false;
        setCursor(FCursorOpen);
    }
}

void TfrmImageViewer::wheelEvent(QWheelEvent *AEvent)
{
    // The view follows each step at once.
    if (AEvent->angleDelta().y() > 0)
        ZoomIn();
    else if (AEvent->angleDelta().y() < 0)
        ZoomOut();
    AEvent->accept();
}

void TfrmImageViewer::leaveEvent(QEvent *)
{
    if (FHover != vbNone) {
        FHover = vbNone;
        update();
    }
    if (FMouseInside) {
        FMouseInside = false;
        unsetCursor();
    }
}

void TfrmImageViewer::keyPressEvent(QKeyEvent *AEvent)
{
    switch (AEvent->key()) {
    case Qt::Key_Escape:
        close();
        break;
    case Qt::Key_Left:
        Step(-1);
        break;
    case Qt::Key_Right:
        Step(1);
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        ZoomIn();
        break;
    case Qt::Key_Minus:
        ZoomOut();
        break;
    default:
        QWidget::keyPressEvent(AEvent);
    }
}

TfrmImageViewer *OpenImageViewerForm(const QString &AFileName)
{
    std::lock_guard<std::recursive_mutex> lock(FormListLock());
    // The old viewer may be running the handler that asked for this: it goes once that
    // handler has returned.
    if (theCurrentViewer) {
        theCurrentViewer->hide();
        theCurrentViewer->deleteLater();
    }
    auto *viewer = new TfrmImageViewer;
    viewer->setAttribute(Qt::WA_DeleteOnClose, false);
    theCurrentViewer = viewer;
    viewer->LoadImageFile(AFileName);
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
    return viewer;
}

TfrmImageViewer *CurrentImageViewer()
{
    return theCurrentViewer;
}

void CloseAllImageViewerForms()
{
    std::lock_guard<std::recursive_mutex> lock(FormListLock());
    if (theCurrentViewer)
        theCurrentViewer->deleteLater();
    theCurrentViewer = nullptr;
}
