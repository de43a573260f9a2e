// The screen snapshot tool: one modal window over the whole primary screen, holding a picture
// of it taken as the window opens. The user drags out a selection, moves and resizes it by its
// eight handles, zooms and pans the picture, draws red rectangles, ellipses, arrows, strokes
// and texts on it, and finishes: the selection becomes a JPEG file (quality 85) in the user's
// private snapshot folder and a picture on the clipboard.
#pragma once

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QVector>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QLineEdit;
class TRyBitBtn;
class TRyPanel;
class TRySpeedButton;

class TfrmSnapScreen : public QDialog {
    Q_OBJECT

public:
    enum TToolButtonState { tbsDefault, tbsRectangle, tbsEllipse, tbsArrow, tbsBrush, tbsText };
    enum TToolGraphicType { tgtRectangle, tgtEllipse, tgtArrow, tgtBrush, tgtText };
    // Also the results of the hit test: 0 nothing, 1 to 8 the handles, 9 the inside.
    enum TSelectRectMoveType {
        srmtNone,
        srmtLeftTop,
        srmtTop,
        srmtRightTop,
        srmtRight,
        srmtRightBottom,
        srmtBottom,
        srmtLeftBottom,
        srmtLeft,
        srmtClient
    };

    // A selection as X, Y, width and height (its right edge is X + Width).
    struct TSelectRect {
        int X = 0, Y = 0, Width = 0, Height = 0;
        int Right() const { return X + Width; }
        int Bottom() const { return Y + Height; }
        bool operator==(const TSelectRect &) const = default;
    };

    // One annotation.
    struct TToolGraphicItem {
        TToolGraphicType GraphicType = tgtRectangle;
        QPoint P1, P2;
        QVector<QPoint> PointList;
        QRect GraphicRect;
        QString Text;
        QPointer<QLineEdit> Text_Edit;
        bool Text_Completed = false;
    };

    static constexpr int ToolBarWidth = 332;
    static constexpr int ToolBarHeight = 28;

    // Where the picture of the screen comes from: the primary screen's grab by default;
    // tests put a pattern of their own.
    using TScreenGrabber = std::function<QImage()>;
    static TScreenGrabber &ScreenGrabber();
    // Where finished snapshots are written: a private folder of the signed-in user (0700),
    // the files readable by their owner only (0600).
    static QString SnapshotFolder();

    explicit TfrmSnapScreen(QWidget *AParent = nullptr);
    ~TfrmSnapScreen() override;

    // ---- geometry, the same for painting, the mouse and the tests ----
    static int HitSelectRectIndex(const TSelectRect &ASelect, QPoint APoint);
    static QPoint ToolBarPlace(const TSelectRect &ASelect, QSize AScreen);
    // The two end points of an arrow's head at (x2, y2) for a shaft from (x1, y1).
    static std::array<QPoint, 2> ArrowHead(QPoint AFrom, QPoint ATo);
    // A handle drag of (dx, dy): the sides it moves keep the selection at least 6 pixels wide
    // and high.
    static TSelectRect DragHandle(const TSelectRect &ASelect, int AHandle, int ADx, int ADy);

    // ---- state the tests read ----
    bool HasScreenBitmap() const { return FHasGetScreenBitmap; }
    bool HasSelectRect() const { return FHasGetSelectRect; }
    const TSelectRect &SelectRect() const { return FSelectRect; }
    int ZoomSize() const { return FZoomSize; }
    QPoint ZoomOrigin() const { return QPoint(FZoomX, FZoomY); }
    TToolButtonState ToolButtonState() const { return FToolButtonState; }
    const std::vector<std::unique_ptr<TToolGraphicItem>> &ToolGraphics() const
    {
        return FToolGraphicList;
    }
    const QString &ImageFile() const { return FImageFile; }

    void ChangeZoomSize(int APercent, bool ARepaint);
    void ChangeToolButtonState(TToolButtonState AState);
    // Writes the selection as a JPEG to APath (a new file of the snapshot folder when empty)
    // and puts it on the clipboard; the path used, empty when the write failed.
    QString CreateImageFile(const QString &APath);
    // The selection as it will be written (the picture and the annotations, no shade).
    QImage SelectionImage() const;
    void btnOKClick();
    void btnUndoClick();
    void btnSaveAsClick();
    void CloseAllTextEdits();

    // The save dialog of "另存为"; tests answer it.
    using TChooseSaveFile = std::function<QString(QWidget *AParent, const QString &AProposed)>;
    static TChooseSaveFile &ChooseSaveFile();

    TRyPanel *pnlTool = nullptr;
    TRySpeedButton *btnDefault = nullptr;
    TRySpeedButton *btnRectangle = nullptr;
    TRySpeedButton *btnEllipse = nullptr;
    TRySpeedButton *btnArrow = nullptr;
    TRySpeedButton *btnBrush = nullptr;
    TRySpeedButton *btnText = nullptr;
    TRySpeedButton *btnUndo = nullptr;
    TRySpeedButton *btnSaveAs = nullptr;
    TRyBitBtn *btnCancel = nullptr;
    TRyBitBtn *btnOK = nullptr;

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseMoveEvent(QMouseEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent *AEvent) override;
    void wheelEvent(QWheelEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;
    void showEvent(QShowEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void CreateToolBar();
    void GetScreenBitmap();
    int HitTest(QPoint APoint);
    bool OverToolBar(QPoint APoint) const;
    void PlaceToolBar();
    void AddToolGraphicItem();
    void CreateEdit(TToolGraphicItem &AItem);
    void CloseEdit(TToolGraphicItem &AItem);
    void DrawToolGraphics(QPainter &APainter) const;
    void DrawBorder(QPainter &APainter) const;
    void ToolButtonClicked(TRySpeedButton *AButton, TToolButtonState AState);

    QImage FScreenBitmap;
    bool FHasGetScreenBitmap = false;
    int FZoomSize = 100;
    int FZoomWidth = 0, FZoomHeight = 0;
    int FZoomX = 0, FZoomY = 0;
    TSelectRect FSelectRect;
    bool FHasGetSelectRect = false;
    bool FFirstSelectRectMouseDown = false;
    QPoint FFirstPoint1, FFirstPoint2;
    TSelectRectMoveType FSelectRectMove = srmtNone;
    QPoint FSelectRectMoveOld;
    bool FUnSelectRectMouseDown = false;
    QPoint FUnSelectRectOld;
    TToolButtonState FToolButtonState = tbsDefault;
    bool FToolButton_MouseDown = false;
    QPoint FToolPoint1, FToolPoint2;
    QVector<QPoint> FToolButton_PointList;
    std::vector<std::unique_ptr<TToolGraphicItem>> FToolGraphicList;
    QString FImageFile;
};

// Runs one capture and returns the written file's path, or an empty text (cancelled, the
// write failed, or a capture runs already).
QString ShowSnapScreen();
// The running capture, or none.
TfrmSnapScreen *RunningSnapScreen();
