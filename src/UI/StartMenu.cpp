#include "UI/StartMenu.h"

#include "UI/ControlsCommon.h"
#include "UI/Palette.h"
#include "UI/Resource.h"
#include "core/ExceptionLogger.h"

#include <QPainter>

namespace {

const TLogScope StartMenuLog{LogUIException, "UI.bpl", "RyUI_Images", ""};

QSize LogicalSize(const QImage &AImage)
{
    return AImage.deviceIndependentSize().toSize();
}

} // namespace

TRyStartMenu::TRyStartMenu(QWidget *AParent) : TRyClickControl(AParent)
{
    resize(49, 49);
    SetColor(LightPalette().Paper);
    setFocusPolicy(Qt::StrongFocus);
}

void TRyStartMenu::SetImageOffsetX(int AValue)
{
    FImageOffsetX = AValue;
    update();
}

void TRyStartMenu::SetImageOffsetY(int AValue)
{
    FImageOffsetY = AValue;
    update();
}

void TRyStartMenu::SetHoldActive(bool AValue)
{
    FHoldActive = AValue;
    update();
}

qreal TRyStartMenu::ActiveOpacity() const
{
    qreal alpha = 0;
    if (FHoldActive)
        alpha = 1;
    else if (IsMouseEnter())
        alpha = (10 - ShadeCount()) * 0.1;
    else
        alpha = ShadeCount() * 0.1;
    return std::clamp(alpha, 0.0, 1.0);
}

void TRyStartMenu::CustomPaint(QPainter &APainter, const QRect &ADrawRect)
{
    StartMenuLog.Guard("TRyStartMenu.CustomPaint", [&] {
        APainter.save();
        APainter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (!FImageFrame.isNull())
            APainter.drawImage(ADrawRect, FImageFrame);
        const auto centred = [&](const QImage &AImage) {
            const QSize size = LogicalSize(AImage);
            return QRect(QPoint((width() - size.width()) / 2 + FImageOffsetX,
                                (height() - size.height()) / 2 + FImageOffsetY),
                         size);
        };
        if (!FImageNormal.isNull())
            APainter.drawImage(centred(FImageNormal), FImageNormal);
        if (!FImageActive.isNull()) {
            APainter.setOpacity(ActiveOpacity());
            APainter.drawImage(centred(FImageActive), FImageActive);
        }
        APainter.restore();
        if (Focused()) {
            // The keyboard's place: a ring inside the button's edge.
            APainter.save();
            APainter.setRenderHint(QPainter::Antialiasing);
            APainter.setPen(QPen(ControlThemeColor(), 1, Qt::DotLine));
            APainter.drawEllipse(QRectF(ADrawRect).adjusted(1.5, 1.5, -1.5, -1.5));
            APainter.restore();
        }
    });
}

void TRyStartMenu::DoMouseEnterEx()
{
    StartShadeTimer(10);
}

void TRyStartMenu::DoMouseLeaveEx()
{
    StartShadeTimer(ShadeCount() > 0 ? ShadeCount() : 10);
}
