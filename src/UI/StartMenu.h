// The round start-menu button of the main window: a frame picture, a normal picture and an
// active picture that fades in while the mouse is over the button and out when it leaves.
// A click (or Space and Enter) emits Clicked, which the owner ties to its menu.
#pragma once

#include "UI/CustomControl.h"

#include <QImage>

class TRyStartMenu : public TRyShadeCustomControl {
    Q_OBJECT

public:
    explicit TRyStartMenu(QWidget *AParent = nullptr);

    // Set by the owner; a picture with a device pixel ratio is drawn at its logical size.
    QImage FImageFrame;
    QImage FImageNormal;
    QImage FImageActive;

    int ImageOffsetX() const { return FImageOffsetX; }
    void SetImageOffsetX(int AValue);
    int ImageOffsetY() const { return FImageOffsetY; }
    void SetImageOffsetY(int AValue);
    // Show the active picture fully, wherever the mouse is (while the menu is open).
    bool HoldActive() const { return FHoldActive; }
    void SetHoldActive(bool AValue);
    // Emits Clicked unless disabled (the keyboard and assistive technology).
    void PerformClick();
    // The active picture's opacity now, 0 to 1.
    qreal ActiveOpacity() const;

Q_SIGNALS:
    void Clicked();

protected:
    void CustomPaint(QPainter &APainter, const QRect &ADrawRect) override;
    void DoMouseEnterEx() override;
    void DoMouseLeaveEx() override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;
    void focusInEvent(QFocusEvent *AEvent) override;
    void focusOutEvent(QFocusEvent *AEvent) override;

private:
    int FImageOffsetX = 0;
    int FImageOffsetY = 0;
    bool FHoldActive = false;
    bool FFocused = false;
};
