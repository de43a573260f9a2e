#include "UI/DropDownButton.h"

#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "core/ExceptionLogger.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

const TLogScope DropDownButtonLog{LogUIException, "UI.bpl", "RyUI_Btns", ""};

} // namespace

void TDropDownButtonSkin::Load(const QString &AStyleName)
{
    *this = TDropDownButtonSkin();
    if (!SkinManager)
        return;
    TSkinLoader(SkinManager->StyleFile(),
                QStringLiteral("ControlStyle\\DropDownButton\\%1").arg(AStyleName))
        .Image("Normal.png", Normal)
        .Image("HoverNormal.png", HoverNormal)
        .Image("Hover.png", Hover)
        .Image("Down.png", Down)
        .Image("Disabled.png", Disabled)
        .Image("Focused.png", Focused)
        .Image("Arrow.png", Arrow);
    // The chevron is drawn at twice its size: sharp on a 2x screen, smoothed down on 1x.
    Arrow.setDevicePixelRatio(2);
}

TRyDropDownButton::TRyDropDownButton(QWidget *AParent) : TRyBaseButton(AParent)
{
    // Reached with Tab like the other push buttons: its menu opens from the keyboard too.
    SetTabStop(true);
    resize(35, 22);
    LoadResources();
}

void TRyDropDownButton::SetIcon(const QImage &AValue)
{
    FIcon = AValue.copy();
    update();
}

void TRyDropDownButton::SetDisabledIcon(const QImage &AValue)
{
    FDisabledIcon = AValue.copy();
    update();
}

void TRyDropDownButton::SetIconWidth(int AValue)
{
    Store(FIconWidth, AValue);
}

void TRyDropDownButton::SetIconHeight(int AValue)
{
    Store(FIconHeight, AValue);
}

void TRyDropDownButton::SetOnCustomPaint(TCustomPaintEvent AEvent)
{
    FOnCustomPaint = std::move(AEvent);
    update();
}

bool TRyDropDownButton::IsMouseInLeft(QPoint AClientPoint) const
{
    return QRect(0, 0, width() - FDropDownWidth, height()).contains(AClientPoint);
}

bool TRyDropDownButton::IsMouseInLeft() const
{
    return IsMouseInLeft(mapFromGlobal(QCursor::pos()));
}

void TRyDropDownButton::DropDown()
{
    Q_EMIT dropDown();
}

void TRyDropDownButton::CheckHoldDown()
{
    if (FMouseInLeft)
        TRyBaseButton::CheckHoldDown();
}

void TRyDropDownButton::LoadResources()
{
    FSkin.Load(StyleName());
}

void TRyDropDownButton::TrackPart(QPoint APoint)
{
    const bool left = IsMouseInLeft(APoint);
    if (left == FMouseInLeft && !left == FMouseInRight)
        return;
    FMouseInLeft = left;
    FMouseInRight = !left;
    update();
}

void TRyDropDownButton::keyPressEvent(QKeyEvent *AEvent)
{
    if ((AEvent->key() == Qt::Key_Down && AEvent->modifiers() == Qt::AltModifier)
        || (AEvent->key() == Qt::Key_F4 && AEvent->modifiers() == Qt::NoModifier)) {
        DropDown();
        AEvent->accept();
        return;
    }
    // Enter and Space work the main part, whatever part the mouse last lay on.
    const int key = AEvent->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
        FMouseInLeft = true;
        FMouseInRight = false;
    }
    TRyBaseButton::keyPressEvent(AEvent);
}

void TRyDropDownButton::mouseMoveEvent(QMouseEvent *AEvent)
{
    TRyBaseButton::mouseMoveEvent(AEvent);
    TrackPart(AEvent->position().toPoint());
}

void TRyDropDownButton::mousePressEvent(QMouseEvent *AEvent)
{
    // A press without a move before it (a touch, a test) still knows its part.
    TrackPart(AEvent->position().toPoint());
    TRyBaseButton::mousePressEvent(AEvent);
}

void TRyDropDownButton::mouseReleaseEvent(QMouseEvent *AEvent)
{
    const bool clicked = IsMouseDown() && AEvent->button() == Qt::LeftButton
                         && rect().contains(AEvent->position().toPoint());
    TRyBaseButton::mouseReleaseEvent(AEvent);
    if (clicked && FMouseInRight)
        DropDown();
}

void TRyDropDownButton::DoMouseLeaveEx()
{
    FMouseInLeft = false;
    FMouseInRight = false;
    TRyBaseButton::DoMouseLeaveEx();
}

void TRyDropDownButton::DrawButton(QPainter &APainter, const QImage &ALeft, qreal AOpacity,
                                   const QRect &ARect, const QImage &ARight)
{
    if (ALeft.isNull() || ARight.isNull() || AOpacity <= 0)
        return;
    const int W = ARect.width(), H = ARect.height(), D = FDropDownWidth;
    const int wl = ALeft.width(), hl = ALeft.height();
    const int wr = ARight.width(), hr = ARight.height();
    const struct {
        const QImage &Image;
        QRect Dest, Source;
    } pieces[] = {
        {ALeft, {0, 0, 8, 8}, {0, 0, 8, 8}},
        {ALeft, {8, 0, W - D - 8, 8}, {8, 0, wl - D - 8, 8}},
        {ARight, {W - D, 0, D, 8}, {wr - D, 0, D, 8}},
        {ALeft, {0, 8, 8, H - 16}, {0, 8, 8, hl - 16}},
        {ALeft, {8, 8, W - D - 8, H - 16}, {8, 8, wl - D - 8, hl - 16}},
        {ARight, {W - D, 8, D, H - 16}, {wr - D, 8, D, hr - 16}},
        {ALeft, {0, H - 8, 8, 8}, {0, hl - 8, 8, 8}},
        {ALeft, {8, H - 8, W - D - 8, 8}, {8, hl - 8, wl - D - 8, 8}},
        {ARight, {W - D, H - 8, D, 8}, {wr - D, hr - 8, D, 8}},
    };
    APainter.save();
    APainter.setOpacity(AOpacity);
    APainter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const auto &piece : pieces)
        if (piece.Dest.isValid() && piece.Source.isValid())
            APainter.drawImage(piece.Dest.translated(ARect.topLeft()), piece.Image, piece.Source);
    APainter.restore();
}

void TRyDropDownButton::CustomPaint(QPainter &APainter, const QRect &ADrawRect)
{
    DropDownButtonLog.Guard("TRyDropDownButton.CustomPaint", [&] {
        const bool pressedLeft = IsMouseDown() && FMouseInLeft;
        const bool pressedRight = IsMouseDown() && FMouseInRight;
        const TDropDownButtonSkin &s = FSkin;
        if (!isEnabled()) {
            DrawButton(APainter, s.Disabled, 1, ADrawRect, s.Disabled);
        } else if (HoldDown() && Down()) {
            DrawButton(APainter, s.Down, 1, ADrawRect, s.Down);
        } else if (pressedLeft) {
            DrawButton(APainter, s.Down, 1, ADrawRect, s.HoverNormal);
        } else if (pressedRight) {
            DrawButton(APainter, s.HoverNormal, 1, ADrawRect, s.Down);
        } else if (IsMouseEnter() && FMouseInLeft) {
            DrawButton(APainter, s.Hover, 1, ADrawRect, s.HoverNormal);
        } else if (IsMouseEnter() && FMouseInRight) {
            DrawButton(APainter, s.HoverNormal, 1, ADrawRect, s.Hover);
        } else if (Focused()) {
            DrawButton(APainter, s.Focused, 1, ADrawRect, s.Focused);
        } else {
            DrawButton(APainter, s.Normal, 1, ADrawRect, s.Normal);
            if (ShadeEnable())
                DrawButton(APainter, s.Hover, std::max(0, ShadeCount()) * 0.1, ADrawRect, s.Hover);
        }
        const int W = ADrawRect.width(), H = ADrawRect.height(), D = FDropDownWidth;
        if (!s.Arrow.isNull()) {
            const QSize size = s.Arrow.deviceIndependentSize().toSize();
            APainter.save();
            APainter.setRenderHint(QPainter::SmoothPixmapTransform);
            APainter.drawImage(QRect(QPoint((D - size.width()) / 2 + W - D - 1,
                                            (H - size.height()) / 2 + (pressedRight ? 1 : 0)),
                                     size),
                               s.Arrow);
            APainter.restore();
        }
        if (FOnCustomPaint)
            FOnCustomPaint(this, APainter, ADrawRect);
        else
            DrawIconCaption(APainter, ADrawRect);
    });
}

void TRyDropDownButton::DrawIconCaption(QPainter &APainter, const QRect &ARect)
{
    const int W = ARect.width(), H = ARect.height(), D = FDropDownWidth;
    const int pressed = IsMouseDown() && FMouseInLeft ? 1 : 0;
    if (FIcon.isNull()) {
        DrawCaption(APainter, ARect, (W - D - CaptionWidth()) / 2,
                    (H - CaptionHeight()) / 2 + pressed);
        return;
    }
    const int x = (W - D - FIconWidth - CaptionWidth()) / 2 + pressed;
    const int iconY = (H - FIconHeight) / 2 + pressed;
    const QImage &icon = isEnabled() ? FIcon : FDisabledIcon;
    DrawReadableIcon(APainter, QRect(x, iconY, FIconWidth, FIconHeight), icon);
    DrawCaption(APainter, ARect, pressed ? x + FIconWidth : x + FIconWidth - 1,
                (H - CaptionHeight()) / 2 + pressed);
}
