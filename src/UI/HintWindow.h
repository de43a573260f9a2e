// The window in which the application shows the hints (tool tips) of every control: placed
// inside the monitor it belongs to, above all windows without taking the focus, faded or slid
// in the way the desktop's tool-tip effects ask. InstallHintWindow makes it the application's
// tool-tip window.
#pragma once

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QVariantAnimation>
#include <QWidget>

class TRyHintWindow : public QWidget {
    Q_OBJECT

public:
    // How long the appearance takes, and the quiet time before another hint animates.
    static constexpr int AnimationDuration = 100;
    static constexpr int AnimationPause = 250;
    static constexpr int LongHint = 100;

    enum TAnimation { haNone, haFade, haSlideUp, haSlideDown };

    explicit TRyHintWindow(QWidget *AParent = nullptr);

    // Shows AHint in the screen rectangle ARect (moved and cut to fit its monitor).
    void ActivateHint(const QRect &ARect, const QString &AHint);
    // The rectangle the text needs, at the origin, no wider than AMaxWidth.
    QRect CalcHintRect(int AMaxWidth, const QString &AHint) const;
    QString Caption() const { return FCaption; }
    // Changed outside ActivateHint, the window takes the size of the text.
    void SetCaption(const QString &AValue);
    TAnimation LastAnimation() const { return FLastAnimation; }
    bool Animating() const { return FAnimation.state() == QAbstractAnimation::Running; }

    // Where a hint lands: its rectangle (grown by 4 at the bottom) inside the monitor
    // nearest to its top-left corner.
    static QRect PlaceHint(const QRect &ARect, const QList<QRect> &AMonitors);
    // Which appearance a hint gets: none within the pause after the last one, for a long text,
    // or when the desktop asks for none; a fade where it may and windows can be transparent;
    // else a slide away from the pointer.
    static TAnimation ChooseAnimation(qint64 ASinceLast, int ATextLength, bool AAnimate,
                                      bool AFade, bool APointerBelowTop);

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    void hideEvent(QHideEvent *AEvent) override;

private:
    void SetProgress(qreal AValue);
    void FinishAnimation();

    QString FCaption;
    bool FActivating2 = false;
    QElapsedTimer FLastActive2;
    QVariantAnimation FAnimation;
    TAnimation FLastAnimation = haNone;
    qreal FReveal = 1.0; // how much of a sliding hint is shown
};

// Makes TRyHintWindow the application's tool-tip window: a control's tool tip shows in it
// below the pointer and goes away when the pointer leaves, a key or button is pressed, or
// after ten seconds. Call after the skins have loaded.
void InstallHintWindow();
// The hint window InstallHintWindow shows (null before).
TRyHintWindow *ApplicationHintWindow();
