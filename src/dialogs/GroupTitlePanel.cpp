#include "dialogs/GroupTitlePanel.h"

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
    APainter.setPen(TSkinHelper::ToQColor(FFont.Color));
    const QFontMetrics metrics(font);
    const QPoint origin(ARect.x() + FCaptionLeft, ARect.y() + 4);
    APainter.drawText(origin.x(), origin.y() + metrics.ascent(), FCaption);
    const int y = ARect.y() + ARect.height() / 2;
    const int from = origin.x() + metrics.horizontalAdvance(FCaption) + FLineGap;
    const int to = ARect.right() - 40;
    if (to <= from)
        return;
    QColor theme = SkinManager && SkinManager->CurrentTheme()
                       ? TSkinHelper::ToQColor(SkinManager->CurrentTheme()->Color())
                       : CurrentPalette().Accent;
    theme.setAlpha(80);
    QLinearGradient gradient(from, y, to, y);
    gradient.setColorAt(0, theme);
    gradient.setColorAt(1, WithAlpha(theme, 0));
    APainter.fillRect(QRect(from, y, to - from, 1), gradient);
}
