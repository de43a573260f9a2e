// What the small skinned controls share: the theme colour as a control can show it, and the
// base of controls that draw a caption in a toolkit font. (A handler's exception is logged
// through the unit's scope and keeps the control usable.)
#pragma once

#include "UI/CustomControl.h"
#include "UI/FontString.h"
#include "UI/Palette.h"
#include "UI/SkinHelper.h"

#include <QColor>
#include <QString>

class QKeyEvent;
class QMouseEvent;

// The current theme's colour, opaque; a dark theme colour, which would vanish on the dark
// surface it comes with, gives way to a light grey.
QColor ControlThemeColor();
// A left-button release inside the control after a press on it.
bool IsClickRelease(const TRyCustomControl &AControl, const QMouseEvent &AEvent);
// Space, Enter or Return without modifiers.
bool IsClickKey(const QKeyEvent &AEvent);
// A tool tip of plain text: one that would be taken for markup comes escaped, so that it shows
// as written.
QString PlainToolTip(const QString &AText);

// Lets assistive technology see the small controls as what they are (check box, link, ...);
// each control calls it when made.
void InstallControlsAccessible();

// The grey of disabled captions and frames.
inline const TColor DisabledTextColor = TSkinHelper::FromQColor(LightPalette().Disabled);

// A control that a click, Space or Enter (or assistive technology) clicks; it keeps the
// keyboard's focus as its focus events tell it, and offers the hover fade of its base.
class TRyClickControl : public TRyShadeCustomControl {
    Q_OBJECT

public:
    explicit TRyClickControl(QWidget *AParent = nullptr);

    // What a click does; nothing while disabled.
    void PerformClick();
    bool Focused() const { return FFocused; }

Q_SIGNALS:
    void Clicked();

protected:
    // A click: emits Clicked; controls put their own reaction before or after it.
    virtual void Click() { Q_EMIT Clicked(); }

    void mouseReleaseEvent(QMouseEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;
    void focusInEvent(QFocusEvent *AEvent) override;
    void focusOutEvent(QFocusEvent *AEvent) override;

private:
    bool FFocused = false;
};

// A clickable control with a caption drawn in a toolkit font (size in pixels, colour with the
// font). A font without a colour of its own (0, or the window text) follows the surface: the
// caption takes the interface text colour that reads on whatever is painted under it, in every
// skin and after every change of skin; an owner that wants a fixed colour sets one.
class TRyTextControl : public TRyClickControl {
    Q_OBJECT

public:
    explicit TRyTextControl(QWidget *AParent = nullptr);

    const QString &Caption() const { return FCaption; }
    void SetCaption(const QString &AValue);
    const TUIFont &Font() const { return FFont; }
    void SetFont(const TUIFont &AValue);

protected:
    // The font to draw the caption with over what APainter holds in ACaptionRect: the
    // disabled grey while disabled, the surface's text colour when the font has none.
    TUIFont PaintFont(QPainter &APainter, const QRect &ACaptionRect) const;
    // After a change of caption or font.
    virtual void TextChanged() { update(); }
    // Sets the font without the change notice (hover looks).
    void ChangeFontQuietly(const TUIFont &AValue) { FFont = AValue; }

private:
    QString FCaption;
    TUIFont FFont;
};
