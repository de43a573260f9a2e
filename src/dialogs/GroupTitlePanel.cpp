#include "dialogs/GroupTitlePanel.h"

#include "UI/ControlsCommon.h"
#include "UI/CustomControl.h"
#include "UI/Palette.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"

#include <QPainter>

TRyGroupTitlePanel::TRyGroupTitlePanel(QWidget *AParent) : TRyPanel(AParent)
{
    SetOnCustomPaint([this](QObject *, QPainter &APainter, const QRect &ARect) {
        PaintTitle(APainter, ARect);
    });
}

void TRyGroupTitlePanel::SetCaption(const QString &AValue)
{
    FCaption = AValue;
    setAccessibleName(AValue);
    update();
}

void TRyGroupTitlePanel::SetFont(const TUIFont &AValue)
{
    FFont = AValue;
    update();
}

void TRyGroupTitlePanel::SetCaptionLeft(int AValue)
{
    FCaptionLeft = AValue;
    update();
}

void TRyGroupTitlePanel::SetLineGap(int AValue)
{
    FLineGap = AValue;
    update();
}

void TRyGroupTitlePanel::PaintTitle(QPainter &APainter, const QRect &ARect)
{
    const QFont font = TSkinHelper::MakeFont(FFont);
    APainter.setFont(font);
    // A heading without a colour of its own reads on its surface, as the captions do.
    const bool follows = FFont.Color == 0 || FFont.Color == SurfaceTextColor;
    APainter.setPen(follows ? SurfaceTextColourUnder(APainter, ARect)
                            : TSkinHelper::ToQColor(FFont.Color));
    const QFontMetrics metrics(font);
    const QPoint origin(ARect.x() + FCaptionLeft, ARect.y() + 4);
    APainter.drawText(origin.x(), origin.y() + metrics.ascent(), FCaption);
    const int y = ARect.y() + ARect.height() / 2;
    const int from = origin.x() + metrics.horizontalAdvance(FCaption) + FLineGap;
    const int to = ARect.right() - 40;
    if (to <= from)
        return;
    // The theme colour as a control shows it: a dark theme's own colour would vanish on its
    // dark surface.
    QColor theme = ControlThemeColor();
    theme.setAlpha(80);
    QLinearGradient gradient(from, y, to, y);
    gradient.setColorAt(0, theme);
    gradient.setColorAt(1, WithAlpha(theme, 0));
    APainter.fillRect(QRect(from, y, to - from, 1), gradient);
}
