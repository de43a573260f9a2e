// The round start-menu button of the main window: a frame picture, a normal picture and an
// active picture that fades in while the mouse is over the button and out when it leaves.
// A click (or Space and Enter) emits Clicked, which the owner ties to its menu.
#pragma once

#include "UI/ControlsCommon.h"

#include <QImage>

class TRyStartMenu : public TRyClickControl {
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
    // The active picture's opacity now, 0 to 1.
    qreal ActiveOpacity() const;

protected:
    void CustomPaint(QPainter &APainter, const QRect &ADrawRect) override;
    void DoMouseEnterEx() override;
    void DoMouseLeaveEx() override;

private:
    int FImageOffsetX = 0;
    int FImageOffsetY = 0;
    bool FHoldActive = false;
};
