// The base of every skinned control: it paints into a back buffer of its own and, when
// transparent, first copies what its parent painted at its place, so controls sit on the
// skin's pictures without seams. The shade variant adds the countdown of hover fades.
#pragma once

#include "UI/FontString.h"

#include <QBasicTimer>
#include <QColor>
#include <QImage>
#include <QWidget>

#include <functional>

// What a child may ask of its skinned parent: the parent's back buffer and its painting.
class IRyTransparentControl {
public:
    virtual ~IRyTransparentControl() = default;
    // The back buffer (null when there is none yet).
    virtual const QImage &GetClientBuffer() const = 0;
    // The implementer's background for a child, from (ASrcX, ASrcY) to (AX, AY).
    virtual void DrawBackground(QPainter &APainter, int AX, int AY, int AWidth, int AHeight,
                                int ASrcX, int ASrcY) = 0;
    // The implementer's content without its background.
    virtual void DrawNoneBkgClient(QPainter &APainter, int AX, int AY, int AWidth, int AHeight,
                                   int ASrcX, int ASrcY) = 0;
};

using TCustomPaintEvent =
    std::function<void(QObject *ASender, QPainter &APainter, const QRect &ADrawRect)>;

class TRyCustomControl : public QWidget, public IRyTransparentControl {
    Q_OBJECT

public:
    explicit TRyCustomControl(QWidget *AParent = nullptr);

    bool IsMouseEnter() const { return FIsMouseEnter; }
    bool IsMouseDown() const { return FIsMouseDown; }
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool AValue);
    const TCustomPaintEvent &OnDrawBackground() const { return FOnDrawBackground; }
    void SetOnDrawBackground(TCustomPaintEvent AEvent);
    // The fill of a control that is not transparent.
    QColor Color() const { return FColor; }
    void SetColor(const QColor &AValue);

    const QImage &GetClientBuffer() const override { return FBufferBitmap; }
    void DrawBackground(QPainter &APainter, int AX, int AY, int AWidth, int AHeight, int ASrcX,
                        int ASrcY) override;
    void DrawNoneBkgClient(QPainter &APainter, int AX, int AY, int AWidth, int AHeight, int ASrcX,
                           int ASrcY) override;

protected:
    // A property writer's step: stores a changed value and repaints; an unchanged value does
    // nothing.
    template <typename T> void Store(T &AField, const T &AValue)
    {
        if (AField == AValue)
            return;
        AField = AValue;
        update();
    }
    // The control's own drawing over its background; empty here.
    virtual void CustomPaint(QPainter &APainter, const QRect &ADrawRect);
    virtual void DoMouseEnterEx() {}
    virtual void DoMouseLeaveEx() {}
    // Whether a press on the control, the moves while it is held, its release and a double
    // click are the control's own. A control that acts on them keeps them, so that they never
    // reach the window below, which would move, maximise or restore on them; a container with
    // nothing to click (a panel, a plain caption) passes them on to the surface it stands on.
    virtual bool OwnsClicks() const { return true; }

    // Draws the control (background and CustomPaint) into its buffer, which transparent
    // children copy their background from.
    void RenderClientBuffer();
    // The control's background over ARect (client coordinates of the painter): the
    // OnDrawBackground handler's when set, else DrawBackground's.
    void DrawClientBackground(QPainter &APainter, const QRect &ARect);
    void paintEvent(QPaintEvent *AEvent) override;
    void enterEvent(QEnterEvent *AEvent) override;
    void leaveEvent(QEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseMoveEvent(QMouseEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent *AEvent) override;
    void changeEvent(QEvent *AEvent) override;
    void moveEvent(QMoveEvent *AEvent) override;

private:
    bool FIsMouseEnter = false;
    bool FIsMouseDown = false;
    bool FTransparent = true;
    TCustomPaintEvent FOnDrawBackground;
    QColor FColor;
    QImage FBufferBitmap;
};

class TRyShadeCustomControl : public TRyCustomControl {
    Q_OBJECT

public:
    // One step of a hover fade.
    static constexpr int ShadeInterval = 35;

    explicit TRyShadeCustomControl(QWidget *AParent = nullptr);
    ~TRyShadeCustomControl() override;

    bool ShadeEnable() const { return FShadeEnable; }
    int ShadeCount() const { return FShadeCount; }
    // Starts the countdown when the control is shown inside a parent and none runs.
    void StartShadeTimer(int AShadeCount);
    void StopShadeTimer();

protected:
    virtual void OnShadeTimer();
    void timerEvent(QTimerEvent *AEvent) override;
    void enterEvent(QEnterEvent *AEvent) override;
    void leaveEvent(QEvent *AEvent) override;

private:
    bool HasWindow() const;

    QBasicTimer FShadeTimer;
    bool FShadeEnable = false;
    int FShadeCount = 0;
};

// Paints AControl's parent's background into APainter: the rectangle (ASrcX, ASrcY, AWidth,
// AHeight) of the parent lands at (AX, AY). A skinned parent gives its back buffer; any other
// parent paints its own background.
void DrawParentBackground(QWidget *AControl, QPainter &APainter, int AX, int AY, int AWidth,
                          int AHeight, int ASrcX, int ASrcY);

// Sizes a widget's back buffer to the widget in device pixels, so that a 2x screen gets sharp
// drawing; painters on it keep working in the widget's own coordinates.
void PrepareBackBuffer(QImage &ABuffer, const QWidget *AWidget);

// The mean colour APainter's image already holds in ARect; invalid when the painter paints
// on no image or the rectangle lies outside it.
QColor ColourUnder(QPainter &APainter, const QRect &ARect);
// A readable text colour (black or white) over what APainter's image already holds in ARect,
// for captions whose colour follows the skin; black when the painter paints on no image.
TColor BestTextColorUnder(QPainter &APainter, const QRect &ARect);
// The interface's text colour (the light or the dark style's) that reads best over what
// APainter's image already holds in ARect: captions that follow their surface, whatever the
// skin or the picture under them.
QColor SurfaceTextColourUnder(QPainter &APainter, const QRect &ARect);
// Where a caption whose letters start at ARect's top left reads poorly on what APainter
// already holds under it (a title over the light part of a picture), a soft glow of the
// opposite tone round its letters, drawn before the caption and no deeper than it needs, keeps
// it readable; nothing where the text reads already or the surface is on the letters' far side.
void DrawTextHalo(QPainter &APainter, const QString &AText, const TUIFont &AFont,
                  const QRect &ARect);
// Of a light style's colour and the dark style's counterpart, the one that reads over what
// APainter's image already holds in ARect.
QColor ReadableUnder(QPainter &APainter, const QRect &ARect, const QColor &ALight,
                     const QColor &ADark);
// Of two inks, the one that reads on what APainter's image already holds where the letters
// lie (ALetters), each judged where it reads worst (the tenth of the samples that read worse),
// not by the mean colour: the lighter ink while it reads 4.5:1 there, else the one that reads
// better. AFirst when the painter paints on no image and the window surface is light, else
// ASecond.
QColor InkReadableUnder(QPainter &APainter, const QRect &ALetters, const QColor &AFirst,
                        const QColor &ASecond);
// Where the letters of AText drawn from ARect's top left lie, inside ARect.
QRect LettersRect(const QString &AText, const TUIFont &AFont, const QRect &ARect);
// Text written straight onto a window's head, over the theme's colour or picture (a window's
// caption, the signature under a conversation's name): in the dark or the light ink,
// whichever reads better where its letters lie, with a glow where part of the picture under
// it is too close to it; from ARect's top left, clipped to it. AFont's colour is not used.
void DrawReadableText(QPainter &APainter, const QString &AText, TUIFont AFont,
                      const QRect &ARect);
// A list's or a panel's frame: a line just inside ARect in the grey a field at rest is framed
// in, which stands out from the window in every look (the theme's colour faded sinks into a
// light colour of one's own or a dark surface).
void DrawListFrame(QPainter &APainter, const QRect &ARect);
// What an empty list says in its middle (ANote: "无发送的文件"), so that it is not a blank area.
void DrawListNote(QPainter &APainter, const QRect &ARect, const QString &ANote);
// Draws an icon into ARect so that it reads on what APainter already holds there: a glyph of
// one grey tone too close to its surface (the light skin's dark glyph on the dark skin) is
// drawn in the icon colour of that surface; pictures of several colours are drawn as they
// are. Every skinned control draws its icons through it, so icons follow the skin live.
void DrawReadableIcon(QPainter &APainter, const QRect &ARect, const QImage &AIcon);
// Where a picture is drawn in ABox: at its own logical size (its pixels over its device pixel
// ratio), centred, when it fits and AStretch is false; else as large as the box allows with
// its aspect kept, centred. A picture is never pulled out of shape.
QRect FitPicture(const QImage &APicture, const QRect &ABox, bool AStretch);
