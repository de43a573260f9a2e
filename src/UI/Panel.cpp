#include "UI/Panel.h"

#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "core/ExceptionLogger.h"

namespace {

const TLogScope PanelLog{LogUIException, "UI.bpl", "RyUI_Panels", ""};

} // namespace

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
    PanelLog.Guard("TRyPanel.CustomPaint", [&] {
        if (FOnCustomPaint)
            FOnCustomPaint(this, APainter, ADrawRect);
    });
}
