#include "UI/ControlsCommon.h"

#include "UI/Resource.h"
#include "UI/ScrollBarSkin.h"
#include "UI/SkinManager.h"
#include "core/ExceptionLogger.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTextDocument>

namespace {

const TLogScope ControlsCommonLog{LogUIException, "UI.bpl", "RyUI_Edits", ""};

} // namespace

QColor ControlThemeColor()
{
    return VisibleThemeColor(ThemeColor());
}

bool IsClickRelease(const TRyCustomControl &AControl, const QMouseEvent &AEvent)
{
    return AControl.IsMouseDown() && AEvent.button() == Qt::LeftButton
           && AControl.rect().contains(AEvent.position().toPoint());
}

bool IsClickKey(const QKeyEvent &AEvent)
{
    const int key = AEvent.key();
    return (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)
           && (AEvent.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

QString PlainToolTip(const QString &AText)
{
    return Qt::mightBeRichText(AText) ? Qt::convertFromPlainText(AText, Qt::WhiteSpaceNormal)
                                      : AText;
}

TRyClickControl::TRyClickControl(QWidget *AParent) : TRyShadeCustomControl(AParent)
{
    InstallControlsAccessible();
}

void TRyClickControl::PerformClick()
{
    if (isEnabled())
        ControlsCommonLog.Guard("TRyClickControl.Click", [&] { Click(); });
}

void TRyClickControl::mouseReleaseEvent(QMouseEvent *AEvent)
{
    const bool click = IsClickRelease(*this, *AEvent);
    TRyShadeCustomControl::mouseReleaseEvent(AEvent);
    if (click)
        PerformClick();
}

void TRyClickControl::keyPressEvent(QKeyEvent *AEvent)
{
    if (IsClickKey(*AEvent)) {
        PerformClick();
        return;
    }
    TRyShadeCustomControl::keyPressEvent(AEvent);
}

void TRyClickControl::focusInEvent(QFocusEvent *AEvent)
{
    TRyShadeCustomControl::focusInEvent(AEvent);
    FFocused = true;
    update();
}

void TRyClickControl::focusOutEvent(QFocusEvent *AEvent)
{
    TRyShadeCustomControl::focusOutEvent(AEvent);
    FFocused = false;
    update();
}

// ---- TRyTextControl ---------------------------------------------------------------------

TRyTextControl::TRyTextControl(QWidget *AParent) : TRyClickControl(AParent)
{
    // The surface's text colour until the owner chooses a colour.
    FFont = {UIFontName, UIFontSize, 0, SurfaceTextColor};
}

void TRyTextControl::SetCaption(const QString &AValue)
{
    if (FCaption == AValue)
        return;
    FCaption = AValue;
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
    TextChanged();
}

TUIFont TRyTextControl::PaintFont(QPainter &APainter, const QRect &ACaptionRect) const
{
    TUIFont font = FFont;
    if (!isEnabled())
        font.Color = DisabledTextColor;
    else if (font.Color == 0 || font.Color == SurfaceTextColor)
        font.Color = TSkinHelper::FromQColor(SurfaceTextColourUnder(APainter, ACaptionRect));
    else if (font.Color == TSkinHelper::FromQColor(LightPalette().Link))
        // The link colour too: the dark style's lighter blue on a dark surface.
        font.Color = TSkinHelper::FromQColor(
            ReadableUnder(APainter, ACaptionRect, LightPalette().Link, DarkPalette().Link));
    return font;
}

void TRyTextControl::SetFont(const TUIFont &AValue)
{
    if (FFont == AValue)
        return;
    FFont = AValue;
    TextChanged();
}
