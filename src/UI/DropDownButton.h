// The split button of the tool bars: a main part and a narrow drop-down part on the right,
// each with its own hover and press look. Windows read MouseInLeft and MouseInRight when it is
// clicked to choose the main action or the menu; the drop-down signal is where a menu hangs.
#pragma once

#include "UI/Button.h"

// The faces of a split button, from "ControlStyle\DropDownButton\<style name>\": the part
// under the mouse shows Hover while the other shows HoverNormal; Arrow marks the drop part.
struct TDropDownButtonSkin {
    QImage Normal, HoverNormal, Hover, Down, Disabled, Focused, Arrow;
    void Load(const QString &AStyleName);
};

class TRyDropDownButton : public TRyBaseButton {
    Q_OBJECT

public:
    explicit TRyDropDownButton(QWidget *AParent = nullptr);

    const QImage &Icon() const { return FIcon; }
    void SetIcon(const QImage &AValue);
    const QImage &DisabledIcon() const { return FDisabledIcon; }
    void SetDisabledIcon(const QImage &AValue);
    int IconWidth() const { return FIconWidth; }
    void SetIconWidth(int AValue);
    int IconHeight() const { return FIconHeight; }
    void SetIconHeight(int AValue);
    // The width of the drop-down part at the right.
    int DropDownWidth() const { return FDropDownWidth; }
    bool MouseInLeft() const { return FMouseInLeft; }
    bool MouseInRight() const { return FMouseInRight; }
    const TCustomPaintEvent &OnCustomPaint() const { return FOnCustomPaint; }
    void SetOnCustomPaint(TCustomPaintEvent AEvent);
    const TDropDownButtonSkin &Skin() const { return FSkin; }

    // Whether the cursor lies in the main part (the client less the drop-down part).
    bool IsMouseInLeft() const;
    bool IsMouseInLeft(QPoint AClientPoint) const;
    // A click on the drop-down part, or Alt+Down and F4 from the keyboard: the menu's turn.
    void DropDown();

Q_SIGNALS:
    void dropDown();

protected:
    // Only a click on the main part toggles a hold-down button.
    void CheckHoldDown() override;
    void LoadResources() override;
    void CustomPaint(QPainter &APainter, const QRect &ADrawRect) override;
    // The split face: the left image without its last DropDownWidth columns, the right
    // image's last DropDownWidth columns in the drop-down part.
    virtual void DrawButton(QPainter &APainter, const QImage &ALeft, qreal AOpacity,
                            const QRect &ARect, const QImage &ARight);

    void keyPressEvent(QKeyEvent *AEvent) override;
    void mouseMoveEvent(QMouseEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;
    void DoMouseLeaveEx() override;

private:
    // Stores which part APoint lies in and repaints when that changed.
    void TrackPart(QPoint APoint);
    void DrawIconCaption(QPainter &APainter, const QRect &ARect);

    TDropDownButtonSkin FSkin;
    QImage FIcon, FDisabledIcon;
    int FIconWidth = 16;
    int FIconHeight = 16;
    int FDropDownWidth = 13;
    bool FMouseInLeft = false;
    bool FMouseInRight = false;
    TCustomPaintEvent FOnCustomPaint;
};
