#include "UI/ControlsCommon.h"

#include "UI/Resource.h"
#include "UI/ScrollBarSkin.h"
#include "UI/SkinManager.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>

void LogControlException(const char *AUnit, const char *AMethod, const QString &AError)
{
    LogUIException(AError, QStringLiteral("UI.bpl"), QLatin1String(AUnit),
                   QLatin1String(AMethod));
}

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

TRyTextControl::TRyTextControl(QWidget *AParent) : TRyCustomControl(AParent)
{
    // The window text of the palette until the owner chooses a colour.
    FFont = {UIFontName, UIFontSize, 0, 0xFF000008};
    InstallControlsAccessible();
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

void TRyTextControl::SetFont(const TUIFont &AValue)
{
    if (FFont == AValue)
        return;
    FFont = AValue;
    TextChanged();
}

void TRyTextControl::PerformClick()
{
    if (!isEnabled())
        return;
    ControlGuarded("RyUI_Edits", "TRyTextControl.Click", [&] { Click(); });
}

void TRyTextControl::mouseReleaseEvent(QMouseEvent *AEvent)
{
    const bool click = IsClickRelease(*this, *AEvent);
    TRyCustomControl::mouseReleaseEvent(AEvent);
    if (click)
        PerformClick();
}

void TRyTextControl::keyPressEvent(QKeyEvent *AEvent)
{
    if (IsClickKey(*AEvent)) {
        PerformClick();
        return;
    }
    TRyCustomControl::keyPressEvent(AEvent);
}

void TRyTextControl::focusInEvent(QFocusEvent *AEvent)
{
    TRyCustomControl::focusInEvent(AEvent);
    FFocused = true;
    update();
}

void TRyTextControl::focusOutEvent(QFocusEvent *AEvent)
{
    TRyCustomControl::focusOutEvent(AEvent);
    FFocused = false;
    update();
}
