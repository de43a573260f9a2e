// Popups: the borderless, stay-on-top windows that drop down from a control or pop up at the
// pointer (lists, menus, pickers) without taking the activation, and the one manager of the
// process that decides when they close: on a press outside every popup, when the user turns
// to another window or program, and on request.
//
// A popup that runs an action from one of its own handlers follows one pattern: hide every
// popup (HidePopupForms), clear its own CanDestroy, run the action, set CanDestroy again and
// post the close (PostClosePopupForms). The popups vanish at once and none is freed while the
// handler still runs.
#pragma once

#include "UI/CustomControl.h"
#include "UI/Resource.h"

#include <QBasicTimer>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>

class QKeyEvent;

// Posted to the manager: hide every popup; close every closable popup.
constexpr quint32 WM_HIDEPOPUPFORMS = 10029;
constexpr quint32 WM_CLOSEPOPUPFORMS = 10030;

// What the popup list and the menus draw with, from "ControlStyle\PopupMenu\" of the current
// style; the colours follow the theme's window surface, so a dark theme gets dark popups.
struct TPopupSkin {
    QImage Selected; // highlight of the hovered or chosen row, a nine-slice of 4-pixel corners
    QImage Checked;  // check mark
    QImage Arrow;    // child-menu arrow
    QColor ListSurface;
    QColor MenuSurface;
    QColor Text;
    QColor DisabledText;
    QColor Separator;
    void Load();
};

// The base popup: borderless, stay on top, registered with the manager from construction to
// destruction. Unless CanActivate it is shown without activation, never takes the focus and
// keeps the keyboard where it was; the manager hands it the keys instead (PopupKeyPress).
class TRyBasePopupForm : public QWidget {
    Q_OBJECT

public:
    // AOwner, when given, frees the popup with itself (a child menu with its parent).
    explicit TRyBasePopupForm(QWidget *AOwner = nullptr);
    ~TRyBasePopupForm() override;

    bool CanActivate() const { return FCanActivate; }
    // Set before the popup is first shown.
    void SetCanActivate(bool AValue);
    // False while one of the popup's own handlers runs: ClosePopupForms then leaves it.
    bool CanDestroy() const { return FCanDestroy; }
    void SetCanDestroy(bool AValue) { FCanDestroy = AValue; }

    // Called just before the manager or an owner frees the popup.
    virtual void WillClose() {}
    // Whether a key pressed while this is the topmost visible popup belongs to it; such keys
    // reach PopupKeyPress instead of the focused control (and no shortcut sees them).
    virtual bool HandlesKey(const QKeyEvent &AEvent) const;
    virtual void PopupKeyPress(QKeyEvent *AEvent);

    // Shows the popup with its top-left at a screen point, as it is.
    void PopupAt(const QPoint &AGlobal);
    // Shows the popup as a drop-down of a control whose screen rectangle is AAnchor: one
    // pixel below it, left edges aligned; above it when the screen has no room below, and
    // moved left when it would leave the screen's right edge.
    void DropDown(const QRect &AAnchor);
    // Where DropDown places a popup of ASize on a screen of AScreen.
    static QPoint DropDownPosition(const QRect &AAnchor, const QSize &ASize, const QRect &AScreen);

Q_SIGNALS:
    // The popup is being freed, however it ends (a pick, a press elsewhere, its owner); its
    // opener forgets it here and must not touch it any more.
    void PopupClosed();

private:
    bool FCanActivate = false;
    bool FCanDestroy = true;
};

// The skinned popup: paints into a back buffer (the colour, DrawCustomClient, then the
// style's border as a nine-slice of 10-pixel corners), has a rounded shape, and stays
// transparent until 50 ms after each showing so that it appears fully drawn.
class TRySkinPopupForm : public TRyBasePopupForm, public IRyTransparentControl {
    Q_OBJECT

public:
    static constexpr int AlphaShowDelay = 50;

    explicit TRySkinPopupForm(QWidget *AOwner = nullptr);
    ~TRySkinPopupForm() override;

    bool IsAlphaHide() const { return FIsAlphaHide; }
    QColor Color() const;
    void SetColor(const QColor &AValue);
    const TPopupSkin &PopupSkin() const { return FPopupSkin; }

    const QImage &GetClientBuffer() const override { return FBufferBitmap; }
    void DrawBackground(QPainter &APainter, int AX, int AY, int AWidth, int AHeight, int ASrcX,
                        int ASrcY) override;
    void DrawNoneBkgClient(QPainter &APainter, int AX, int AY, int AWidth, int AHeight, int ASrcX,
                           int ASrcY) override;

protected:
    // AInner is the client rectangle inset by 2 on every side, AWhole the whole of it.
    virtual void DrawCustomBorder(QPainter &APainter, const QRect &AInner, const QRect &AWhole);
    // Clears to the list surface unless a popup draws its own.
    virtual void DrawCustomClient(QPainter &APainter, const QRect &AInner, const QRect &AWhole);
    virtual void CreateRegion(bool ARedraw);
    virtual void AlphaHide();
    virtual void AlphaShow();
    virtual void DoAlphaHide() {}
    virtual void DoAlphaShow() {}
    // A new theme: the skin is read again.
    virtual void LoadResources();

    void LogError(const char *AMethod, const QString &AError) const;

    bool event(QEvent *AEvent) override;
    void paintEvent(QPaintEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    void showEvent(QShowEvent *AEvent) override;
    void hideEvent(QHideEvent *AEvent) override;
    void changeEvent(QEvent *AEvent) override;
    void timerEvent(QTimerEvent *AEvent) override;

private:
    bool FIsAlphaHide = false;
    QColor FColor;
    QImage FBufferBitmap;
    QImage FBorderBitmap;
    TPopupSkin FPopupSkin;
    QBasicTimer FAlphaShowTimer; // timer 1
};

// The one popup manager of the process. It watches the application's mouse presses (a press
// outside every visible popup closes the closable ones before the press is handled) and key
// presses (given to the topmost visible popup first), and while popups show it checks every
// 20 ms whether the user turned to another window.
class TRyPopupFormManager : public QObject {
    Q_OBJECT

public:
    static constexpr int IdleInterval = 20;

    TRyPopupFormManager();
    ~TRyPopupFormManager() override;

    // Every live popup, in creation order.
    const QList<TRyBasePopupForm *> &PopupForms() const { return FPopupForms; }
    void Register(TRyBasePopupForm *APopup);
    void UnRegister(TRyBasePopupForm *APopup);

    // Remembers the active window and the window the popup was opened from, and starts the
    // idle check; every skinned popup calls it when shown.
    void StartIdleTimer();
    void StopIdleTimer();
    bool IdleTimerActive() const { return FIdleTimer.isActive(); }
    // Hides every popup, the last registered first, closable or not.
    void HidePopupForms();
    // Stops the idle check and frees every popup whose CanDestroy is set, the last first,
    // after telling it WillClose; the others stay as they are.
    void ClosePopupForms();
    // ClosePopupForms once the current event has been handled.
    void PostClosePopupForms();
    // Whether the screen point lies on a visible popup.
    bool MouseOnPopupForms(const QPoint &AGlobal) const;
    // The check the idle timer runs (for tests and for the timer).
    void OnIdleTimer();

protected:
    bool event(QEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    void timerEvent(QTimerEvent *AEvent) override;

private:
    bool FindFocusedControl() const;
    TRyBasePopupForm *KeyboardPopup() const;

    QList<TRyBasePopupForm *> FPopupForms;
    QBasicTimer FIdleTimer;
    QPointer<QWidget> FLastForegroundWindow;
    // The window of the program the user last pressed a mouse button or key in, and the one
    // the popups showing now were opened from.
    QPointer<QWidget> FInputWindow;
    QPointer<QWidget> FOpenedFrom;
    // Popups shown so far: a close asked for before the latest show is not for it.
    quint64 FShownCount = 0;
};

// The manager, made with the application on first use and freed with it.
TRyPopupFormManager *PopupFormManager();

// How an opener ends its popup at once: hidden, told WillClose and freed; a popup inside one
// of its own handlers (CanDestroy false) is freed when the handler has returned.
void FreePopupForm(TRyBasePopupForm *APopup);
