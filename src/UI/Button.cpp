#include "UI/Button.h"

#include "UI/ControlsCommon.h"
#include "UI/DropDownButton.h"
#include "UI/Palette.h"
#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "core/ExceptionLogger.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

const TLogScope ButtonLog{LogUIException, "UI.bpl", "RyUI_Btns", ""};

// A push button for assistive technology: its caption (its hint when it shows only an icon)
// is its name, "press" clicks it.
class TButtonAccessible : public QAccessibleWidget {
public:
    explicit TButtonAccessible(TRyBaseButton *AButton)
        : QAccessibleWidget(AButton, QAccessible::Button)
    {
        addControllingSignal(QStringLiteral("clicked()"));
    }
    QString text(QAccessible::Text AText) const override
    {
        QString text = QAccessibleWidget::text(AText);
        if (AText == QAccessible::Name && text.isEmpty())
            text = Button()->Caption();
        // An icon-only button is named by its hint, which says what it does.
        if (AText == QAccessible::Name && text.isEmpty())
            text = Button()->toolTip();
        return text;
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (Button()->HoldDown()) {
            state.checkable = true;
            state.checked = Button()->Down();
        }
        state.pressed = Button()->IsMouseDown();
        return state;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &AName) override
    {
        if (AName == pressAction() && widget()->isEnabled())
            Button()->Click();
    }

private:
    TRyBaseButton *Button() const { return static_cast<TRyBaseButton *>(widget()); }
};

} // namespace

QAccessibleInterface *ButtonAccessibleFactory(const QString &, QObject *AObject)
{
    if (auto *button = qobject_cast<TRyBaseButton *>(AObject))
        return new TButtonAccessible(button);
    return nullptr;
}

void TButtonSkin::Load(const QString &AKind, const QString &AStyleName)
{
    *this = TButtonSkin();
    if (!SkinManager)
        return;
    TSkinLoader(SkinManager->StyleFile(),
                QStringLiteral("ControlStyle\\%1\\%2").arg(AKind, AStyleName))
        .Image("Normal.png", Normal)
        .Image("Hover.png", Hover)
        .Image("Down.png", Down)
        .Image("Disabled.png", Disabled)
        .Image("Focused.png", Focused);
}

// ---- TRyBaseButton ------------------------------------------------------------------------

TRyBaseButton::TRyBaseButton(QWidget *AParent)
    : TRyShadeCustomControl(AParent), FFont{UIFontName, UIFontSize, 0, 0}
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(ButtonAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setFocusPolicy(Qt::NoFocus);
    resize(70, 22);
}

void TRyBaseButton::SetStyleName(const QString &AValue)
{
    if (FStyleName == AValue)
        return;
    FStyleName = AValue;
    LoadResources();
    update();
}

void TRyBaseButton::SetHoldDown(bool AValue)
{
    Store(FHoldDown, AValue);
}

void TRyBaseButton::SetDown(bool AValue)
{
    Store(FDown, AValue);
}

void TRyBaseButton::SetCaption(const QString &AValue)
{
    Store(FCaption, AValue);
}

void TRyBaseButton::SetFont(const TUIFont &AValue)
{
    FFontColorSet = true;
    if (FFont == AValue)
        return;
    FFont = AValue;
    update();
}

void TRyBaseButton::SetTabStop(bool AValue)
{
    setFocusPolicy(AValue ? Qt::StrongFocus : Qt::NoFocus);
}

void TRyBaseButton::Click()
{
    ButtonLog.Guard("TRyBaseButton.Click", [&] {
        CheckHoldDown();
        Q_EMIT clicked();
    });
}

void TRyBaseButton::CheckHoldDown()
{
    SetDown(FHoldDown ? !FDown : false);
}

TUIFont TRyBaseButton::CaptionFont(QPainter &APainter, const QRect &ARect) const
{
    TUIFont font = FFont;
    if (!FFontColorSet)
        font.Color = BestTextColorUnder(APainter, ARect);
    return font;
}

int TRyBaseButton::CaptionWidth() const
{
    return TSkinHelper::GetTextWidth(FCaption, FFont);
}

int TRyBaseButton::CaptionHeight() const
{
    return TSkinHelper::GetTextHeight(FCaption, FFont);
}

void TRyBaseButton::DrawCaption(QPainter &APainter, const QRect &ARect, int AX, int AY) const
{
    if (FCaption.isEmpty())
        return;
    const QRect clip(QPoint(AX, AY), QPoint(ARect.right() - 4, ARect.bottom() - 2));
    if (isEnabled()) {
        const TUIFont font = CaptionFont(APainter, ARect);
        DrawTextHalo(APainter, FCaption, font, clip);
        TSkinHelper::DrawRectText(APainter, FCaption, font, clip);
    } else
        TSkinHelper::DrawRectText(APainter, FCaption, FFont.Name, FFont.Size, DisabledTextColor, 0,
                                  clip);
}

bool TRyBaseButton::event(QEvent *AEvent)
{
    // A new theme brings its own faces.
    if (AEvent->type() == SkinChangeEventType(WM_CHANGESKINTHEME)) {
        LoadResources();
        update();
    }
    return TRyShadeCustomControl::event(AEvent);
}

void TRyBaseButton::keyPressEvent(QKeyEvent *AEvent)
{
    const int key = AEvent->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)
        && AEvent->modifiers() == Qt::NoModifier && !AEvent->isAutoRepeat()) {
        Click();
        AEvent->accept();
        return;
    }
    TRyShadeCustomControl::keyPressEvent(AEvent);
}

void TRyBaseButton::mouseReleaseEvent(QMouseEvent *AEvent)
{
    const bool wasDown = IsMouseDown();
    TRyShadeCustomControl::mouseReleaseEvent(AEvent);
    // A click is a press and a release on the button.
    if (wasDown && AEvent->button() == Qt::LeftButton
        && rect().contains(AEvent->position().toPoint()))
        Click();
}

void TRyBaseButton::focusInEvent(QFocusEvent *AEvent)
{
    TRyShadeCustomControl::focusInEvent(AEvent);
    FFocused = true;
    update();
}

void TRyBaseButton::focusOutEvent(QFocusEvent *AEvent)
{
    TRyShadeCustomControl::focusOutEvent(AEvent);
    FFocused = false;
    update();
}

void TRyBaseButton::DoMouseLeaveEx()
{
    StartShadeTimer(10);
}

// ---- TRyButton ----------------------------------------------------------------------------

TRyButton::TRyButton(QWidget *AParent) : TRyBaseButton(AParent)
{
    SetTabStop(true);
    // The kind's faces: a descendant's constructor loads its own folder again.
    LoadResources();
}

void TRyButton::SetFlushLeft(bool AValue)
{
    Store(FFlushLeft, AValue);
}

void TRyButton::SetOnCustomPaint(TCustomPaintEvent AEvent)
{
    FOnCustomPaint = std::move(AEvent);
    update();
}

void TRyButton::LoadResources()
{
    FSkin.Load(StyleKind(), StyleName());
}

void TRyButton::DrawButton(QPainter &APainter, const QImage &AImage, qreal AOpacity,
                           const QRect &ARect)
{
    if (AImage.isNull() || AOpacity <= 0)
        return;
    APainter.save();
    APainter.setOpacity(AOpacity);
    APainter.setRenderHint(QPainter::SmoothPixmapTransform);
    TSkinHelper::DrawButton(APainter, AImage, ARect, 8);
    APainter.restore();
}

void TRyButton::CustomPaint(QPainter &APainter, const QRect &ADrawRect)
{
    ButtonLog.Guard("TRyButton.CustomPaint", [&] {
        if (isEnabled()) {
            const QImage *face = &FSkin.Normal;
            if ((HoldDown() && Down()) || IsMouseDown())
                face = &FSkin.Down;
            else if (IsMouseEnter())
                face = &FSkin.Hover;
            else if (Focused())
                face = &FSkin.Focused;
            DrawButton(APainter, *face, 1, ADrawRect);
            // The hover look fading out after the mouse left.
            if (face == &FSkin.Normal && ShadeEnable())
                DrawButton(APainter, FSkin.Hover, std::max(0, ShadeCount()) * 0.1, ADrawRect);
        } else if (FDrawDisabledButton) {
            DrawButton(APainter, FSkin.Disabled, 1, ADrawRect);
        }
        if (FOnCustomPaint)
            FOnCustomPaint(this, APainter, ADrawRect);
        else
            DrawIconCaption(APainter, ADrawRect);
    });
}

void TRyButton::DrawIconCaption(QPainter &APainter, const QRect &ARect)
{
    const int pressed = IsMouseDown() ? 1 : 0;
    const int x = FFlushLeft ? ARect.x() + 2 : (ARect.width() - CaptionWidth()) / 2;
    const int y = (ARect.height() - CaptionHeight()) / 2;
    DrawCaption(APainter, ARect, x + pressed, y + pressed);
}

// ---- TRyBitBtn ----------------------------------------------------------------------------

TRyBitBtn::TRyBitBtn(QWidget *AParent) : TRyButton(AParent)
{
    LoadResources();
}

void TRyBitBtn::SetIcon(const QImage &AValue)
{
    FIcon = AValue.copy();
    update();
}

void TRyBitBtn::SetIconWidth(int AValue)
{
    Store(FIconWidth, AValue);
}

void TRyBitBtn::SetIconHeight(int AValue)
{
    Store(FIconHeight, AValue);
}

void TRyBitBtn::SetSpaceWithIconAndText(int AValue)
{
    Store(FSpaceWithIconAndText, AValue);
}

void TRyBitBtn::DrawIcon(QPainter &APainter, const QImage &AIcon, int AX, int AY) const
{
    if (AIcon.isNull())
        return;
    DrawReadableIcon(APainter, QRect(AX, AY, FIconWidth, FIconHeight), AIcon);
}

void TRyBitBtn::DrawIconCaption(QPainter &APainter, const QRect &ARect)
{
    if (FIcon.isNull()) {
        TRyButton::DrawIconCaption(APainter, ARect);
        return;
    }
    const int pressed = IsMouseDown() ? 1 : 0;
    // The centring counts a gap of 2 whatever the space beside the icon is.
    int x = FlushLeft() ? ARect.x() + 2 : (ARect.width() - CaptionWidth() - FIconWidth - 2) / 2;
    const int iconY = (ARect.height() - FIconHeight) / 2 + pressed;
    x += pressed;
    DrawIcon(APainter, FIcon, x, iconY);
    x += FIconWidth + FSpaceWithIconAndText;
    DrawCaption(APainter, ARect, x, (ARect.height() - CaptionHeight()) / 2 + pressed);
}

// ---- TRySpeedButton -----------------------------------------------------------------------

TRySpeedButton::TRySpeedButton(QWidget *AParent) : TRyBitBtn(AParent)
{
    FDrawDisabledButton = false;
    SetTabStop(false);
    resize(22, 22);
    LoadResources();
}

void TRySpeedButton::SetDisabledIcon(const QImage &AValue)
{
    FDisabledIcon = AValue.copy();
    update();
}

void TRySpeedButton::SetShowCaption(bool AValue)
{
    Store(FShowCaption, AValue);
}

void TRySpeedButton::DrawIconCaption(QPainter &APainter, const QRect &ARect)
{
    const int pressed = IsMouseDown() ? 1 : 0;
    const QImage &icon = isEnabled() ? Icon() : FDisabledIcon;
    const int W = ARect.width(), H = ARect.height();
    if (FShowCaption && !Caption().isEmpty()) {
        if (Icon().isNull()) {
            DrawCaption(APainter, ARect, (W - CaptionWidth()) / 2 + pressed,
                        (H - CaptionHeight()) / 2 + pressed);
            return;
        }
        // The icon above the caption.
        const int iconY = (H - IconHeight() - CaptionHeight() - 2) / 2 + pressed;
        DrawIcon(APainter, icon, (W - IconWidth()) / 2 + pressed, iconY);
        DrawCaption(APainter, ARect, (W - CaptionWidth()) / 2 + pressed, iconY + IconHeight() + 2);
        return;
    }
    if (!Icon().isNull())
        DrawIcon(APainter, icon, (W - IconWidth()) / 2 + pressed,
                 (H - IconHeight()) / 2 + pressed);
}
