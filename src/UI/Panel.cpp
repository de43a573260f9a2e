#include "UI/Panel.h"

#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"

TRyPanel::TRyPanel(QWidget *AParent) : TRyCustomControl(AParent)
{
    setFont(TSkinHelper::MakeFont(UIFontName, UIFontSize, {}));
    resize(200, 160);
}

void TRyPanel::SetOnCustomPaint(TCustomPaintEvent AEvent)
{
    FOnCustomPaint = std::move(AEvent);
    update();
}

void TRyPanel::CustomPaint(QPainter &APainter, const QRect &ADrawRect)
{
    TRyCustomControl::CustomPaint(APainter, ADrawRect);
    // A failing handler leaves the rest of the panel painted and the program running.
    try {
        if (FOnCustomPaint)
            FOnCustomPaint(this, APainter, ADrawRect);
    } catch (const std::exception &error) {
        LogUIException(QString::fromUtf8(error.what()), QStringLiteral("UI.bpl"),
                       QStringLiteral("RyUI_Panels"), QStringLiteral("TRyPanel.CustomPaint"));
    }
}
