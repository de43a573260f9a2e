// The kinds of skinned windows: ordinary and tool (dialog) windows with icon and caption,
// hint toasts, chat windows, the login window and the main window. They differ in their
// defaults, the background their client shows, their title, the help button and, for the
// main window, docking at a screen edge where it slides out of sight.
#pragma once

#include "UI/BaseSkinForm.h"

#include <QBasicTimer>
#include <QList>
#include <QPoint>

class TRyNormalForm : public TRyBaseSkinForm {
    Q_OBJECT

public:
    explicit TRyNormalForm(QWidget *AParent = nullptr);

    // Where the window writes its caption on its head, in the window's coordinates.
    QRect CaptionRect() const;
    QList<QRect> WrittenTextRects() const override;

protected:
    TUIFont CaptionFont() const;
    void InitFormParams() override;
    void DrawCustomTitle(QPainter &APainter, const QRect &ARect) override;
    void DrawCustomClient(QPainter &APainter, const QRect &AInner, const QRect &AWhole) override;
};

// Every dialog of the client is a tool form or a normal form.
class TRyToolForm : public TRyNormalForm {
    Q_OBJECT

public:
    explicit TRyToolForm(QWidget *AParent = nullptr);

protected:
    void InitFormParams() override;
};

// A toast: the normal background, a white body below the title, the style's hint mask.
class TRyHintForm : public TRyNormalForm {
    Q_OBJECT

public:
    explicit TRyHintForm(QWidget *AParent = nullptr);

protected:
    void InitFormParams() override;
    void DrawCustomClient(QPainter &APainter, const QRect &AInner, const QRect &AWhole) override;
};

// Chat windows paint their own title content over the sub background.
class TRyChatForm : public TRyBaseSkinForm {
    Q_OBJECT

public:
    explicit TRyChatForm(QWidget *AParent = nullptr);

protected:
    void InitFormParams() override;
    void DrawCustomClient(QPainter &APainter, const QRect &AInner, const QRect &AWhole) override;
};

// The help button left of the system buttons, shared by the login and the main window.
class TRyHelpBtnForm : public TRyBaseSkinForm {
    Q_OBJECT

public:
    explicit TRyHelpBtnForm(QWidget *AParent = nullptr);

    QRect SystemButtonRect(int AIndex) const override;

protected:
    // Called when the left button is released over the help button.
    virtual void ClickHelpBtn() {}

    QRect HelpBtnRect() const;
    QRect GetSysBtnsRect() const override;
    int HitTestSysBtns(const QPoint &APoint) const override;
    void DrawSysBtns(QPainter &APainter, const QRect &ARect) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;
};

class TRyLoginForm : public TRyHelpBtnForm {
    Q_OBJECT

public:
    explicit TRyLoginForm(QWidget *AParent = nullptr);

protected:
    void InitFormParams() override;
    // The theme's window picture, as dialogs have it: its head keeps the light system
    // buttons readable until the login window paints its own face.
    void DrawCustomClient(QPainter &APainter, const QRect &AInner, const QRect &AWhole) override;
};

// Where a docked main window slides: 0 none, 1 top, 2 left, 3 right (the bottom belongs to
// the task bar and never docks).
enum TAutoHidePosition { ahpNone = 0, ahpTop = 1, ahpLeft = 2, ahpRight = 3 };

// The slides of a docked window over the available area of its screen: every position it
// passes through, the last one where it stops. 3 pixels of it stay on the screen when hidden.
namespace EdgeDock {
constexpr int EdgeReach = 10; // the pointer this close to an edge docks there
constexpr int VisibleStrip = 3;
constexpr int TimerInterval = 200;
constexpr int SlideInterval = 5;
// AArea is the available area of the pointer's screen, AScreen that screen's whole rectangle,
// AScreens every screen's: an edge another screen continues is no edge to dock at.
TAutoHidePosition PositionForPointer(const QPoint &APointer, const QRect &AArea,
                                     const QRect &AScreen, const QList<QRect> &AScreens);
QList<QPoint> HidePath(const QPoint &AFrom, const QSize &AWindow, TAutoHidePosition AEdge,
                       const QRect &AArea);
QList<QPoint> ShowPath(const QPoint &AFrom, const QSize &AWindow, TAutoHidePosition AEdge,
                       const QRect &AArea);
} // namespace EdgeDock

class TRyMainForm : public TRyHelpBtnForm {
    Q_OBJECT

public:
    explicit TRyMainForm(QWidget *AParent = nullptr);

    int BottomSpace() const { return FBottomSpace; }
    bool AutoHideEnabled() const { return FAutoHide_Enable; }
    TAutoHidePosition AutoHidePosition() const { return FAutoHide_Position; }
    bool AutoHideIn() const { return FAutoHide_In; }
    bool Sliding() const { return !FSlide.isEmpty(); }
    // Whether the pointer is being polled: only while the window is docked at an edge.
    bool WatchingEdge() const { return FAutoHideTimer.isActive(); }

    void EnableAutoHide();
    void DisableAutoHide();
    void ResetAutoHide();
    // What the 200 ms timer does: shows the window when the pointer is on it, else hides it
    // at its edge.
    void CheckAutoHide();

protected:
    void InitFormParams() override;
    void DrawCustomClient(QPainter &APainter, const QRect &AInner, const QRect &AWhole) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void moveEvent(QMoveEvent *AEvent) override;
    void timerEvent(QTimerEvent *AEvent) override;
    void changeEvent(QEvent *AEvent) override;

private:
    QRect DockArea() const;
    void HideToEdge();
    void ShowFromEdge();
    void StartSlide(const QList<QPoint> &APath);
    void WatchEdge();

    bool FAutoHide_Enable = false;
    bool FAutoHide_MouseDown = false;
    TAutoHidePosition FAutoHide_Position = ahpNone;
    bool FAutoHide_In = false;
    int FBottomSpace = 66;
    QBasicTimer FAutoHideTimer; // timer 3
    QBasicTimer FSlideTimer;
    QList<QPoint> FSlide;
};
