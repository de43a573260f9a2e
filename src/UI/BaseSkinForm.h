// The root of every window of the client: a frameless window that paints its own border,
// title and system buttons from the skin into a back buffer, answers the resize hit test
// itself, has the window manager move and resize it, stays transparent until it has painted
// once after being shown, and reloads its images when the skin changes.
#pragma once

#include "UI/CustomControl.h"
#include "UI/ModalResult.h"

#include <QBasicTimer>
#include <QColor>
#include <QImage>
#include <QRect>
#include <QRegion>
#include <QWidget>

#include <memory>
#include <optional>

class QEventLoop;
class TSkinStyleFile;
class TRyUI_ShadowForm;

// Posted by a skinned window to itself when it is deactivated: it repaints once more.
constexpr quint32 WM_SKINFORMREPAINT = 10028;

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };

enum TBorderIcon { biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8 };
using TBorderIcons = int;

// The answers of the resize hit test, by the platform's numbers.
enum TFormHitTest {
    htClient = 1,
    htLeft = 10,
    htRight = 11,
    htTop = 12,
    htTopLeft = 13,
    htTopRight = 14,
    htBottom = 15,
    htBottomLeft = 16,
    htBottomRight = 17
};

// What a skinned window draws its frame with, from the current style.
struct TFormSkin {
    enum TButton { sbClose, sbMax, sbMin, sbHelp };
    enum TState { ssNormal, ssHover, ssDown };

    QImage Border;
    QImage Buttons[4][3]; // by TButton, then TState
    QImage Line;
    qint32 IconOffsetX = 5;
    qint32 IconOffsetY = 4;
    qint32 CaptionOffsetX = 24;
    qint32 CaptionOffsetY = 2;
    qint32 FontSize = 13;

    void Load(const TSkinStyleFile &AFile);
};

// Whether windows can be made transparent: a compositor runs (always under Wayland; under
// X11 when the compositing-manager selection has an owner). Without one a window is never
// made transparent and shows at once. The program start or a test may decide it instead.
bool LayeredWindowsAvailable();
void SetLayeredWindowsAvailable(bool AValue);

// The current theme's window surface below a title, and the line under the title; invalid
// before the skins have loaded.
QColor SkinWindowSurface();
QColor SkinTitleLine();

class TRyBaseSkinForm : public QWidget, public IRyTransparentControl {
    Q_OBJECT

public:
    // System button indexes (FSysBtnIndex).
    enum { sbiNone = -1, sbiClose = 0, sbiMax = 1, sbiMin = 2, sbiHelp = 3 };
    // One step of a button's hover fade, and the window's wait before it becomes opaque.
    static constexpr int ShadeInterval = 20;
    static constexpr int AlphaShowDelay = 50;

    explicit TRyBaseSkinForm(QWidget *AParent = nullptr);
    ~TRyBaseSkinForm() override;

    bool ShowInTaskBar() const { return FShowInTaskBar; }
    void SetShowInTaskBar(bool AValue);
    bool FullWndMove() const { return FFullWndMove; }
    void SetFullWndMove(bool AValue) { FFullWndMove = AValue; }
    bool FullScreenWhenMax() const { return FFullScreenWhenMax; }
    void SetFullScreenWhenMax(bool AValue) { FFullScreenWhenMax = AValue; }
    TFormBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TFormBorderStyle AValue);
    TBorderIcons BorderIcons() const { return FBorderIcons; }
    // Sets the border icons; the maximise button shows when they include maximise.
    void ResetBorderIcons(TBorderIcons AIcons);
    bool ActualMaxBtnVisible() const { return FActualMaxBtnVisible; }

    int BorderTopHeight() const { return FBorderTopHeight; }
    int BorderLeftWidth() const { return FBorderLeftWidth; }
    int BorderRightWidth() const { return FBorderRightWidth; }
    int BorderBottomHeight() const { return FBorderBottomHeight; }
    int TitleHeight() const { return FTitleHeight; }
    QRect TitleRect() const { return FTitleRect; }
    // Sizes the window so that the area inside border and title is AClientSize.
    void ResizeClient(const QSize &AClientSize);

    // What the form fills its buffer with before it draws: the skin's window surface unless
    // a colour of its own is set (an invalid colour returns to the skin's).
    QColor Color() const;
    void SetColor(const QColor &AValue);

    bool SkinLoaded() const { return FSkinLoaded; }
    bool IsAlphaHide() const { return FIsAlphaHide; }
    int SysBtnIndex() const { return FSysBtnIndex; }
    bool IsSysBtnMouseDown() const { return FSysBtnMouseDown; }
    // Fade steps left for a button (sbiClose .. sbiHelp).
    int ShadeCount(int AIndex) const;
    // Where a title-bar button (sbiClose .. sbiHelp) shows, in window coordinates; empty where
    // the window shows none.
    virtual QRect SystemButtonRect(int AIndex) const;
    // Where the window writes texts of its own straight onto its surface (its caption, the
    // signature under a conversation's name), in window coordinates: none unless it says.
    virtual QList<QRect> WrittenTextRects() const { return {}; }

    // In or out of the topmost band, without moving or sizing the window.
    void EnableTopMost();
    void DisableTopMost();
    // Asks for attention through the shadow; skinned forms show none, so nothing is seen.
    void FlashShadow();

    // Shows the form modally: no other window of the program takes input until the form
    // gets a modal result. Closing or hiding it by other means (its close button, the
    // window manager, the program quitting) answers mrCancel. The form is hidden again
    // afterwards, not freed. Raises Exception when the form is already showing.
    int ShowModal();
    int ModalResult() const { return FModalResult; }
    // A result other than mrNone ends a modal showing.
    void SetModalResult(int AValue);
    bool IsModalShowing() const { return FModalLoop != nullptr; }

    QImage GetStyleImageByName(const QString &AName) const;
    qint32 GetStyleInt32ByName(const QString &AName, qint32 ADefault) const;

    // The resize hit test of a point in window coordinates: corners 8 pixels, edges 4, only
    // for the sizeable styles and never when maximised.
    int HitTestFrame(const QPoint &APoint) const;
    static int FrameHitTest(const QSize &ASize, const QPoint &APoint, TFormBorderStyle AStyle,
                            bool AMaximized);
    static Qt::Edges EdgesOfHitTest(int AHitTest);
    // The window's shape: a rectangle with its corner pixels cut, plain when maximised.
    static QRegion FormRegion(const QSize &ASize, bool AMaximized);

    const QImage &GetClientBuffer() const override { return FBufferBitmap; }
    // Not for forms: logged as a misuse, nothing drawn.
    void DrawBackground(QPainter &APainter, int AX, int AY, int AWidth, int AHeight, int ASrcX,
                        int ASrcY) override;
    void DrawNoneBkgClient(QPainter &APainter, int AX, int AY, int AWidth, int AHeight, int ASrcX,
                           int ASrcY) override;

protected:
    // Each class's constructor calls its own InitFormParams (which begins with its base's)
    // and then ApplyFormParams, since a constructor cannot reach an override.
    virtual void InitFormParams();
    virtual QRect GetSysBtnsRect() const;
    virtual int HitTestSysBtns(const QPoint &APoint) const;
    virtual void SysBtnMouseDown(int AIndex);
    virtual void SysBtnMouseLeave(int AIndex);
    virtual void SysBtnMouseUp(int AIndex);
    virtual void RedrawSysBtns();
    virtual void DrawCustomBorder(QPainter &APainter, const QRect &AInner, const QRect &AWhole);
    virtual void DrawSysBtns(QPainter &APainter, const QRect &ARect);
    virtual void DrawCustomTitle(QPainter &APainter, const QRect &ARect);
    virtual void DrawCustomClient(QPainter &APainter, const QRect &AInner, const QRect &AWhole);
    virtual void CreateRegion(bool ARedraw);
    virtual void AlphaHide();
    virtual void AlphaShow();
    virtual void DoAlphaHide() {}
    virtual void DoAlphaShow() {}
    virtual void LoadResources();
    // The minimise button: to the task bar where the window has a button there, else hidden.
    virtual void MinimizeForm();
    virtual void ChangeSkinTheme() {}
    virtual void ChangeSkinColor() {}
    virtual void ChangeSkinBackGround() {}

    void ApplyFormParams();
    const TFormSkin &FormSkin() const { return FSkin; }
    // One system button drawn by the shared rule: Down or Hover when hot, else Normal with
    // the Hover image fading out over it. False when an image is missing (logged).
    bool DrawSysBtn(QPainter &APainter, int AIndex, TFormSkin::TButton AButton, const QRect &ARect,
                    int AShadeCount);
    bool DrawSysBtnLine(QPainter &APainter, int AX);
    // Starts the hover fade-out of a button.
    void StartShade(int AIndex);
    // Toggles maximised and normal (a minimised window is left alone).
    void ToggleMaximized();
    void LogError(const char *AMethod, const QString &AError) const;

    bool event(QEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    void paintEvent(QPaintEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    void moveEvent(QMoveEvent *AEvent) override;
    void showEvent(QShowEvent *AEvent) override;
    void hideEvent(QHideEvent *AEvent) override;
    void changeEvent(QEvent *AEvent) override;
    bool nativeEvent(const QByteArray &AEventType, void *AMessage, qintptr *AResult) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseMoveEvent(QMouseEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent *AEvent) override;
    void leaveEvent(QEvent *AEvent) override;
    void timerEvent(QTimerEvent *AEvent) override;

    bool FShowInTaskBar = false;
    bool FFullWndMove = false;
    bool FFullScreenWhenMax = false;
    bool FActualMaxBtnVisible = false;
    int FBorderTopHeight = 2;
    int FBorderLeftWidth = 2;
    int FBorderRightWidth = 2;
    int FBorderBottomHeight = 2;
    int FTitleHeight = 25;
    int FSysBtnIndex = sbiNone;
    bool FSysBtnMouseDown = false;
    int FShadeCount[4] = {0, 0, 0, 0}; // by button index

private:
    // Takes the window manager's normal state for the window as the program's own.
    void FollowWindowManagerState();
    // A move or resize the window manager would not take: the form follows the mouse.
    enum TDragMode { dmNone, dmMove, dmResize };
    void BeginMove(const QPoint &AGlobal);
    void BeginResize(Qt::Edges AEdges, const QPointF &AGlobal);
    void FollowDrag(const QPoint &AGlobal);
    void UpdateCursor(const QPoint &APoint);
    void ApplySizeLimits();
    void ReloadSkin();

    bool FSkinLoaded = false;
    TFormBorderStyle FBorderStyle = bsSizeable;
    TBorderIcons FBorderIcons = biSystemMenu | biMinimize | biMaximize;
    QRect FTitleRect;
    QColor FColor;
    bool FIsAlphaHide = false;
    QImage FBufferBitmap;
    TFormSkin FSkin;
    QBasicTimer FAlphaShowTimer; // timer 1
    QBasicTimer FShadeTimer;     // timer 2
    QBasicTimer FFlashTimer;     // timer 5
    std::unique_ptr<TRyUI_ShadowForm> FShadowForm;
    std::optional<QPoint> FPendingMove;
    TDragMode FDragMode = dmNone;
    Qt::Edges FDragEdges;
    QPoint FDragStart;
    QRect FDragGeometry;
    int FModalResult = mrNone;
    QEventLoop *FModalLoop = nullptr;
};

// Shrinks the window to the free area of its screen where it is larger, and moves it inside.
void FitIntoWorkArea(QWidget *AWindow);
