// Owner-drawn check boxes and radio buttons: a mark in the theme colour and a caption over
// the skin's background. A check box has three states; checking a radio button unchecks the
// other radio buttons of the same parent.
#pragma once

#include "UI/ControlsCommon.h"

#include <QImage>

enum TRyCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

// The check box's images, from "ControlStyle\CheckBox\" of the current style.
struct TCheckBoxSkin {
    QImage Checked;
    void Load();
};

// What the two marks share: the caption beside a square or circle of side ASquareWidth,
// centred on the control's height; Space clicks. Enter is left to the window, whose default
// action it runs (a focused mark never takes it as a click).
class TRyMarkControl : public TRyTextControl {
    Q_OBJECT

public:
    TRyMarkControl(int ASquareWidth, QWidget *AParent);

    // The mark's rectangle and the caption's origin in a drawing rectangle.
    QRect MarkRect(const QRect &ADrawRect) const;
    QPoint CaptionOrigin(const QRect &ADrawRect) const;

Q_SIGNALS:
    // A click changed (or confirmed) the state; emitted before Clicked.
    void Changed();

protected:
    int SquareWidthValue() const { return FSquareWidth; }
    void SetSquareWidthValue(int AValue);
    void DrawCaption(QPainter &APainter, const QRect &ADrawRect);
    void DoMouseEnterEx() override { update(); }
    void DoMouseLeaveEx() override { update(); }
    void DrawFocus(QPainter &APainter, const QRect &ADrawRect);
    // The fill inside the mark, for the surface APainter already holds under AMark.
    QColor MarkFill(QPainter &APainter, const QRect &AMark) const;
    void keyPressEvent(QKeyEvent *AEvent) override;

private:
    int FSquareWidth;
};

class TRyCheckBox : public TRyMarkControl {
    Q_OBJECT

public:
    explicit TRyCheckBox(QWidget *AParent = nullptr);

    TRyCheckBoxState State() const { return FState; }
    void SetState(TRyCheckBoxState AValue);
    // Checked reads State = cbChecked; writing sets cbChecked or cbUnchecked, only when the
    // value differs from the reading (a grayed box written False stays grayed).
    bool Checked() const { return FState == cbChecked; }
    void SetChecked(bool AValue);
    int SquareWidth() const { return SquareWidthValue(); }
    void SetSquareWidth(int AValue) { SetSquareWidthValue(AValue); }

protected:
    void Click() override;
    void CustomPaint(QPainter &APainter, const QRect &ADrawRect) override;

private:
    TRyCheckBoxState FState = cbUnchecked;
    TCheckBoxSkin FSkin;
};

class TRyRadioButton : public TRyMarkControl {
    Q_OBJECT

public:
    explicit TRyRadioButton(QWidget *AParent = nullptr);

    bool Checked() const { return FChecked; }
    // Checking unchecks every other radio button among the parent's children.
    void SetChecked(bool AValue);

protected:
    void Click() override;
    void CustomPaint(QPainter &APainter, const QRect &ADrawRect) override;
    void keyPressEvent(QKeyEvent *AEvent) override;

private:
    // The radio buttons of the parent, this one among them, in the parent's order.
    QList<TRyRadioButton *> Group() const;

    bool FChecked = false;
};
