// The picture viewer: one picture file in a borderless, always-on-top translucent window with
// drawn close, arrow and zoom buttons; zoom by buttons, wheel or keys, pan a zoomed picture,
// step through the pictures of the conversation. At most one viewer is shown at a time.
#pragma once

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <vector>

// Where a picture of APicture's size goes on a screen AScreenWidth wide whose work area is
// AWorkAreaHeight high: the fitting percentage, the window's size and place, the picture's
// place in the window.
struct TImageViewerFit {
    int Percent = 100;
    QSize Shown;
    QSize Window;
    QPoint WindowPos;
    QPoint ImagePos;
};
TImageViewerFit FitImageViewer(QSize APicture, int AScreenWidth, int AWorkAreaHeight);

// The pictures of the conversation the viewer steps through, filled by the windows that open
// it, and the position of the one shown.
struct TImageViewerFiles {
    QStringList List;
    int Index = 0;
};
extern TImageViewerFiles ImageViewerFiles;

class TfrmImageViewer : public QWidget {
    Q_OBJECT

public:
    explicit TfrmImageViewer(QWidget *AParent = nullptr);
    ~TfrmImageViewer() override;

    // Loads and places the picture; false (an empty view) when it is no readable picture.
    bool LoadImageFile(const QString &AFileName);

    const QString &FileName() const { return FFileName; }
    int MinZoomSize() const { return FMinZoomSize; }
    int CurZoomSize() const { return FCurZoomSize; }
    float ZoomScale() const { return FZoomScale; }
    bool IsZoomed() const { return FZoomScale != 1.0f; }
    QRect ImageRect() const { return FImageRect; }
    bool Animated() const { return FAnimated; }
    int FrameIndex() const { return FFrameIndex; }
    const std::vector<quint32> &FrameTimes() const { return FFrameTimes; }
    bool AnimationRunning() const { return FDrawTimer.isActive(); }

    // The buttons, where they are drawn and where they react.
    enum TButton { vbNone, vbClose, vbLeft, vbRight, vbZoomIn, vbZoomOut };
    QRect DrawRect(TButton AButton) const;
    QRect ReactRect(TButton AButton) const;

    void ZoomIn();
    void ZoomOut();
    // One tick of the frame timer (10 ms counted).
    void OnDrawTimer();

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseMoveEvent(QMouseEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;
    void wheelEvent(QWheelEvent *AEvent) override;
    void leaveEvent(QEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;

private:
    TButton ButtonAt(QPoint APoint) const;
    QRect PictureReactRect() const;
    void ZoomBy(float AStep);
    void Step(int ADelta);
    void StartAnimation(const QString &AFileName);
    void DrawBackground(QPainter &APainter);
    void DrawButtons(QPainter &APainter);

    QString FFileName;
    QImage FImage;
    std::vector<QImage> FFrames;
    int FMinZoomSize = 100;
    int FCurZoomSize = 100;
    QImage FBackground, FBtnCloseBG, FBtnCloseHover, FBtnCloseNormal, FBtnClosePushed, FLarge,
        FNarrow, FLeft, FRight;
    TButton FHover = vbNone;
    bool FMouseIsDown = false;
    bool FMouseInside = false;
    bool FAnimated = false;
    QTimer FDrawTimer;
    int FWaitTime = 0;
    int FFrameIndex = 0;
    std::vector<quint32> FFrameTimes; // hundredths of a second
    QCursor FCursorOpen, FCursorPanning;
    float FZoomScale = 1.0f;
    QRect FImageRect;
    bool FIsDragging = false;
    QPoint FLast;
    // Moving the window by hand where the window system cannot move it.
    bool FMovingWindow = false;
    QPoint FMoveOffset;
};

// Replaces the viewer shown (if any) by a new one showing the file, and brings it forward.
// The old one is disposed of once the events in progress have returned, so a viewer may
// replace itself from its own mouse handler.
TfrmImageViewer *OpenImageViewerForm(const QString &AFileName);
// The viewer shown, or none.
TfrmImageViewer *CurrentImageViewer();
// Disposes of the viewer shown.
void CloseAllImageViewerForms();
