#include "UI/CheckBox.h"

#include "UI/BaseSkinForm.h"
#include "UI/Palette.h"
#include "UI/Resource.h"
#include "UI/SkinDescription.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "core/ExceptionLogger.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>

namespace {

const TLogScope CheckBoxLog{LogUIException, "UI.bpl", "RyUI_Edits", ""};

void NotifyStateChanged(QObject *AControl)
{
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(AControl, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace

void TCheckBoxSkin::Load()
{
    *this = TCheckBoxSkin();
    TSkinLoader(SkinManager->StyleFile(), QStringLiteral("ControlStyle\\CheckBox"))
        .Image("Checked.png", Checked);
}

// ---- TRyMarkControl ---------------------------------------------------------------------

TRyMarkControl::TRyMarkControl(int ASquareWidth, QWidget *AParent)
    : TRyTextControl(AParent), FSquareWidth(ASquareWidth)
{
    resize(100, 17);
    setFocusPolicy(Qt::StrongFocus);
}

QColor TRyMarkControl::MarkFill(QPainter &APainter, const QRect &AMark) const
{
    // The fill of a field on the surface the mark lies on: paper on a light one, the surface
    // lifted a little on a dark one, so that no white square sits on a dark window.
    const QColor under = ColourUnder(APainter, AMark);
    const bool dark = under.isValid() ? qGray(under.rgb()) < 128 : DarkWindowSurface();
    if (!dark)
        return LightPalette().Paper;
    return (under.isValid() ? under : SkinWindowSurface()).lighter(125);
}

void TRyMarkControl::SetSquareWidthValue(int AValue)
{
    if (FSquareWidth == AValue)
        return;
    FSquareWidth = AValue;
    update();
}

QRect TRyMarkControl::MarkRect(const QRect &ADrawRect) const
{
    return QRect(ADrawRect.x(), ADrawRect.y() + (height() - FSquareWidth) / 2, FSquareWidth,
                 FSquareWidth);
}

QPoint TRyMarkControl::CaptionOrigin(const QRect &ADrawRect) const
{
    // The caption is centred on the control's height as the mark is.
    const int textHeight = TSkinHelper::GetTextHeight(Caption(), Font());
    return QPoint(ADrawRect.x() + FSquareWidth + 3, ADrawRect.y() + (height() - textHeight) / 2);
}

void TRyMarkControl::DrawCaption(QPainter &APainter, const QRect &ADrawRect)
{
    const QPoint origin = CaptionOrigin(ADrawRect);
    const QRect captionRect(origin.x(), ADrawRect.top(), ADrawRect.right() - origin.x() + 1,
                            ADrawRect.height());
    TUIFont font = PaintFont(APainter, captionRect);
    if (!isEnabled())
        font.Style = 0;
    else
        DrawTextHalo(APainter, Caption(), font,
                     QRect(origin, QPoint(ADrawRect.right(), ADrawRect.bottom())));
    TSkinHelper::DrawText(APainter, Caption(), font, origin.x(), origin.y());
}

void TRyMarkControl::DrawFocus(QPainter &APainter, const QRect &ADrawRect)
{
    if (!Focused() || Caption().isEmpty())
        return;
    // The keyboard's place: a solid line under the caption (a dotted one all but vanishes
    // on a dark surface), filled so that it stays one even pixel row at any scale.
    const QPoint origin = CaptionOrigin(ADrawRect);
    const int right =
        std::min(ADrawRect.right(), origin.x() + TSkinHelper::GetTextWidth(Caption(), Font()));
    APainter.fillRect(QRect(origin.x(), ADrawRect.bottom(), right - origin.x() + 1, 1),
                      ControlThemeColor());
}

// ---- TRyCheckBox ------------------------------------------------------------------------

TRyCheckBox::TRyCheckBox(QWidget *AParent) : TRyMarkControl(15, AParent)
{
    FSkin.Load();
}

void TRyCheckBox::SetState(TRyCheckBoxState AValue)
{
    if (FState == AValue)
        return;
    FState = AValue;
    NotifyStateChanged(this);
    update();
}

void TRyCheckBox::SetChecked(bool AValue)
{
    if (Checked() != AValue)
        SetState(AValue ? cbChecked : cbUnchecked);
}

void TRyCheckBox::Click()
{
    SetState(FState == cbChecked ? cbUnchecked : cbChecked);
    Q_EMIT Changed();
    TRyMarkControl::Click();
}

void TRyCheckBox::CustomPaint(QPainter &APainter, const QRect &ADrawRect)
{
    CheckBoxLog.Guard("TRyCheckBox.CustomPaint", [&] {
        DrawCaption(APainter, ADrawRect);
        const int S = SquareWidth();
        const QRect M = MarkRect(ADrawRect);
        const QColor T = ControlThemeColor();
        const QColor fill = MarkFill(APainter, M);
        const bool hovered = IsMouseEnter() && isEnabled();
        APainter.save();
        APainter.setRenderHint(QPainter::Antialiasing, false);
        if (hovered) {
            APainter.setPen(T);
            APainter.drawRect(M);
        }
        const QRect I(M.x() + 1, M.y() + 1, S - 1, S - 1);
        if (IsMouseEnter()) {
            APainter.fillRect(I, WithAlpha(T, 100));
        } else {
            QLinearGradient gradient(I.x(), I.y() - 1, I.x(), I.bottom());
            gradient.setColorAt(0, T);
            gradient.setColorAt(1, WithAlpha(T, 120));
            APainter.fillRect(I, gradient);
        }
        APainter.fillRect(QRect(I.x() + 1, I.y() + 1, S - 3, S - 3), fill);
        APainter.restore();
        // The mark sits on the square wherever the square is.
        const QImage &mark = FSkin.Checked;
        const QRect markRect(M.topLeft(), mark.deviceIndependentSize().toSize());
        if (FState == cbChecked && isEnabled())
            APainter.drawImage(markRect, mark);
        else if (FState != cbUnchecked)
            TSkinHelper::DrawGrayImage(APainter, mark, markRect);
        DrawFocus(APainter, ADrawRect);
    });
}

// ---- TRyRadioButton ---------------------------------------------------------------------

TRyRadioButton::TRyRadioButton(QWidget *AParent) : TRyMarkControl(17, AParent) {}

QList<TRyRadioButton *> TRyRadioButton::Group() const
{
    QList<TRyRadioButton *> group;
    if (!parentWidget())
        return {const_cast<TRyRadioButton *>(this)};
    for (QObject *child : parentWidget()->children())
        if (auto *radio = qobject_cast<TRyRadioButton *>(child))
            group.append(radio);
    return group;
}

void TRyRadioButton::SetChecked(bool AValue)
{
    if (FChecked == AValue)
        return;
    FChecked = AValue;
    if (FChecked)
        for (TRyRadioButton *other : Group())
            if (other != this)
                other->SetChecked(false);
    NotifyStateChanged(this);
    update();
}

void TRyRadioButton::Click()
{
    // A click never unchecks: the group always keeps one choice.
    SetChecked(true);
    Q_EMIT Changed();
    TRyMarkControl::Click();
}

void TRyMarkControl::keyPressEvent(QKeyEvent *AEvent)
{
    if (AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter) {
        AEvent->ignore();
        return;
    }
    TRyTextControl::keyPressEvent(AEvent);
}

void TRyRadioButton::keyPressEvent(QKeyEvent *AEvent)
{
    // The arrows move the choice through the group, as the platform's radio buttons do.
    int step = 0;
    if (AEvent->key() == Qt::Key_Down || AEvent->key() == Qt::Key_Right)
        step = 1;
    else if (AEvent->key() == Qt::Key_Up || AEvent->key() == Qt::Key_Left)
        step = -1;
    if (step == 0) {
        TRyMarkControl::keyPressEvent(AEvent);
        return;
    }
    QList<TRyRadioButton *> group = Group();
    group.removeIf([this](TRyRadioButton *ARadio) {
        return ARadio != this && (!ARadio->isEnabled() || !ARadio->isVisible());
    });
    const int index = group.indexOf(this);
    TRyRadioButton *next = group.at((index + step + group.size()) % group.size());
    next->setFocus(Qt::OtherFocusReason);
    if (next != this)
        next->PerformClick();
}

void TRyRadioButton::CustomPaint(QPainter &APainter, const QRect &ADrawRect)
{
    CheckBoxLog.Guard("TRyRadioButton.CustomPaint", [&] {
        DrawCaption(APainter, ADrawRect);
        const int S = SquareWidthValue();
        const QRectF M = MarkRect(ADrawRect);
        const QColor T = ControlThemeColor();
        const QColor fill = MarkFill(APainter, M.toRect());
        APainter.save();
        APainter.setRenderHint(QPainter::Antialiasing);
        APainter.setPen(Qt::NoPen);
        if (IsMouseEnter() && isEnabled()) {
            APainter.setBrush(T);
            APainter.drawEllipse(M);
        }
        const QRectF I(M.x() + 1, M.y() + 1, S - 2, S - 2);
        QLinearGradient gradient(I.topLeft(), I.bottomLeft());
        gradient.setColorAt(0, T);
        gradient.setColorAt(1, IsMouseEnter() ? T : WithAlpha(T, 120));
        APainter.setBrush(gradient);
        APainter.drawEllipse(I);
        APainter.setBrush(fill);
        APainter.drawEllipse(QRectF(I.x() + 1, I.y() + 1, S - 4, S - 4));
        if (FChecked) {
            APainter.setBrush(isEnabled() ? T : LightPalette().DisabledFill);
            APainter.drawEllipse(QRectF(I.x() + 4, I.y() + 4, S - 10, S - 10));
        }
        APainter.restore();
        DrawFocus(APainter, ADrawRect);
    });
}
