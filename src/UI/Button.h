// The skinned push buttons: a plain button drawn from five state faces, the bit button with an
// icon beside its caption, and the flat speed button of the tool bars. Faces are nine-slice
// skin images with 8-pixel corners, so one small image serves every size; a button that is
// left fades its hover look out. A hold-down button toggles Down on every click.
#pragma once

#include "UI/CustomControl.h"
#include "UI/FontString.h"

#include <QImage>
#include <QString>

// The five faces of one kind of push button, from "ControlStyle\<kind>\<style name>\".
struct TButtonSkin {
    QImage Normal, Hover, Down, Disabled, Focused;
    void Load(const QString &AKind, const QString &AStyleName);
};

// What every skinned button shares: its style folder, the hold-down toggle, its caption and
// font, the click from mouse and keyboard.
class TRyBaseButton : public TRyShadeCustomControl {
    Q_OBJECT

public:
    explicit TRyBaseButton(QWidget *AParent = nullptr);

    const QString &StyleName() const { return FStyleName; }
    void SetStyleName(const QString &AValue);
    bool HoldDown() const { return FHoldDown; }
    void SetHoldDown(bool AValue);
    bool Down() const { return FDown; }
    void SetDown(bool AValue);
    const QString &Caption() const { return FCaption; }
    void SetCaption(const QString &AValue);
    // The caption's font; its colour is chosen against the face until a font sets one.
    const TUIFont &Font() const { return FFont; }
    void SetFont(const TUIFont &AValue);
    // Reached with the Tab key (and focused by a click) or not.
    bool TabStop() const { return focusPolicy() != Qt::NoFocus; }
    void SetTabStop(bool AValue);
    // Whether the button shows the focus (it got a focus-in and no focus-out since).
    bool Focused() const { return FFocused; }

    // Toggles a hold-down button, then tells the click's listeners.
    virtual void Click();

Q_SIGNALS:
    void clicked();

protected:
    // The down state a click leaves: toggled with HoldDown, else up.
    virtual void CheckHoldDown();
    virtual void LoadResources() {}
    // The caption's font: its colour the font's own when set (other than the window text),
    // else the ink that reads on what lies under the caption's letters (ALetters).
    TUIFont CaptionFont(QPainter &APainter, const QRect &ALetters) const;
    // The caption's top-left corner at (AX, AY), clipped at 4 pixels from the right and 2
    // from the bottom of ARect; grey and plain when disabled.
    void DrawCaption(QPainter &APainter, const QRect &ARect, int AX, int AY) const;
    int CaptionWidth() const;
    int CaptionHeight() const;

    bool event(QEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;
    void focusInEvent(QFocusEvent *AEvent) override;
    void focusOutEvent(QFocusEvent *AEvent) override;
    void DoMouseLeaveEx() override;

private:
    QString FStyleName = QStringLiteral("0");
    bool FHoldDown = false;
    bool FDown = false;
    QString FCaption;
    TUIFont FFont;
    bool FFontColorSet = false;
    bool FFocused = false;
};

class TRyButton : public TRyBaseButton {
    Q_OBJECT

public:
    explicit TRyButton(QWidget *AParent = nullptr);

    bool FlushLeft() const { return FFlushLeft; }
    void SetFlushLeft(bool AValue);
    // Replaces the drawing of icon and caption.
    const TCustomPaintEvent &OnCustomPaint() const { return FOnCustomPaint; }
    void SetOnCustomPaint(TCustomPaintEvent AEvent);
    const TButtonSkin &Skin() const { return FSkin; }

protected:
    // The style folder's kind ("Button", "BitBtn", "SpeedButton").
    virtual QString StyleKind() const { return QStringLiteral("Button"); }
    void LoadResources() override;
    void CustomPaint(QPainter &APainter, const QRect &ADrawRect) override;
    // The nine-slice face with 8-pixel corners, at AOpacity.
    virtual void DrawButton(QPainter &APainter, const QImage &AImage, qreal AOpacity,
                            const QRect &ARect);
    virtual void DrawIconCaption(QPainter &APainter, const QRect &ARect);

    bool FDrawDisabledButton = true;

private:
    bool FFlushLeft = false;
    TCustomPaintEvent FOnCustomPaint;
    TButtonSkin FSkin;
};

class TRyBitBtn : public TRyButton {
    Q_OBJECT

public:
    explicit TRyBitBtn(QWidget *AParent = nullptr);

    const QImage &Icon() const { return FIcon; }
    // Keeps a copy: the caller keeps its image.
    void SetIcon(const QImage &AValue);
    int IconWidth() const { return FIconWidth; }
    void SetIconWidth(int AValue);
    int IconHeight() const { return FIconHeight; }
    void SetIconHeight(int AValue);
    int SpaceWithIconAndText() const { return FSpaceWithIconAndText; }
    void SetSpaceWithIconAndText(int AValue);

protected:
    QString StyleKind() const override { return QStringLiteral("BitBtn"); }
    void DrawIconCaption(QPainter &APainter, const QRect &ARect) override;
    // The icon scaled to IconWidth x IconHeight with its top-left at (AX, AY).
    void DrawIcon(QPainter &APainter, const QImage &AIcon, int AX, int AY) const;

private:
    QImage FIcon;
    int FIconWidth = 16;
    int FIconHeight = 16;
    int FSpaceWithIconAndText = 2;
};

class TRySpeedButton : public TRyBitBtn {
    Q_OBJECT

public:
    explicit TRySpeedButton(QWidget *AParent = nullptr);

    const QImage &DisabledIcon() const { return FDisabledIcon; }
    void SetDisabledIcon(const QImage &AValue);
    bool ShowCaption() const { return FShowCaption; }
    void SetShowCaption(bool AValue);

protected:
    QString StyleKind() const override { return QStringLiteral("SpeedButton"); }
    void DrawIconCaption(QPainter &APainter, const QRect &ARect) override;

private:
    QImage FDisabledIcon;
    bool FShowCaption = false;
};

// The button kinds for assistive technology: a push button named by its caption (or its
// accessible name), which a "press" clicks.
class QAccessibleInterface;
QAccessibleInterface *ButtonAccessibleFactory(const QString &AClassName, QObject *AObject);
