#include "listviews/ZVS_Base.h"

#include "UI/CustomControl.h"
#include "UI/ScrollBarSkin.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "UI/ZoneView.h"
#include "core/ExceptionLogger.h"

#include <QPainter>

#include <algorithm>

namespace {

const QString ModuleName = QStringLiteral("Main.bpl");
const QColor Accent(0x25, 0x63, 0xEB);

QColor WithAlpha(QColor AColour, int AAlpha)
{
    AColour.setAlpha(AAlpha);
    return AColour;
}

QImage StyleImage(const char *AName)
{
    return SkinManager->GetStyleImageByName(QStringLiteral("ControlStyle\\ZoneView\\Default\\")
                                            + QLatin1String(AName));
}

bool IsDark(const QColor &AColour)
{
    return qGray(AColour.rgb()) < 80;
}

// Calls every one of the thirteen events of a page (the view has all but the add button).
template <typename F> void ForEachEvent(bool APage, F &&AVisit)
{
    AVisit(&TZoneEvents::OnAdjustZoneRect);
    AVisit(&TZoneEvents::OnClickZone);
    AVisit(&TZoneEvents::OnDblClickZone);
    AVisit(&TZoneEvents::OnExpandZone);
    AVisit(&TZoneEvents::OnSelectZone);
    AVisit(&TZoneEvents::OnBlinkZone);
    AVisit(&TZoneEvents::OnClientPopup);
    AVisit(&TZoneEvents::OnZonePopup);
    AVisit(&TZoneEvents::OnDrawZone);
    AVisit(&TZoneEvents::OnDrawClient);
    AVisit(&TZoneEvents::OnPaintTimer);
    AVisit(&TZoneEvents::OnZoneHitTest);
    if (APage)
        AVisit(&TZoneEvents::OnAddBtnClick);
}

} // namespace

TZVS_Base::TZVS_Base(QObject *AOwner) : QObject(AOwner)
{
    FZoneHover = StyleImage("ZoneHover.png");
    FZoneDown = StyleImage("ZoneDown.png");
    FZoneSelected = StyleImage("ZoneSelected.png");
    FCollapsed = StyleImage("Collapsed.png");
    FExpanded = StyleImage("Expanded.png");
    FLargeFrame_Normal = StyleImage("LargeFrame_Normal.png");
    FLargeFrame_Active = StyleImage("LargeFrame_Active.png");
    FSmallFrame_Normal = StyleImage("SmallFrame_Normal.png");
    FSmallFrame_Active = StyleImage("SmallFrame_Active.png");
    FFrameCornerSize = SkinManager->GetStyleInt32ByName(
        QStringLiteral("ControlStyle\\ZoneView\\Default\\FrameCornerSize"), 3);
    FButtonHover = StyleImage("ButtonHover.png");
    FButtonDown = StyleImage("ButtonDown.png");
}

// The source lives as long as its view; it leaves the handlers where they are.
TZVS_Base::~TZVS_Base() = default;

void TZVS_Base::SetLogNames(const char *AUnit, const char *AClass)
{
    FUnitName = AUnit;
    FClassName = AClass;
}

void TZVS_Base::LogFailure(const QString &AMessage, const char *AMethod) const
{
    LogException(AMessage, ModuleName, QLatin1String(FUnitName),
                 QLatin1String(FClassName) + QLatin1Char('.') + QLatin1String(AMethod));
}

// ---- Attaching -----------------------------------------------------------------------------

void TZVS_Base::TakeOver(TZoneEvents &AEvents, bool APage)
{
    ForEachEvent(APage, [&](auto AMember) { FOld.*AMember = AEvents.*AMember; });
    AEvents.OnAdjustZoneRect = [this](QObject *S, TZone *Z, QRect &R) {
        OnAdjustZoneRect(S, Z, R);
    };
    AEvents.OnClickZone = [this](QObject *S, TZone *Z, const QRect &R, int I) {
        OnClickZone(S, Z, R, I);
    };
    AEvents.OnDblClickZone = [this](QObject *S, TZone *Z, const QRect &R, int I) {
        OnDblClickZone(S, Z, R, I);
    };
    AEvents.OnExpandZone = [this](QObject *S, TZone *Z, const QRect &R, bool V) {
        OnExpandZone(S, Z, R, V);
    };
    AEvents.OnSelectZone = [this](QObject *S, TZone *Z, const QRect &R, bool V) {
        OnSelectZone(S, Z, R, V);
    };
    AEvents.OnBlinkZone = [this](QObject *S, TZone *Z, const QRect &R) { OnBlinkZone(S, Z, R); };
    AEvents.OnClientPopup = [this](QObject *S, int X, int Y) { OnClientPopup(S, X, Y); };
    AEvents.OnZonePopup = [this](QObject *S, TZone *Z, const QRect &R, int X, int Y) {
        OnZonePopup(S, Z, R, X, Y);
    };
    AEvents.OnDrawZone = [this](QObject *S, QPainter &P, TZone *Z, const QRect &R) {
        OnDrawZone(S, P, Z, R);
    };
    AEvents.OnDrawClient = [this](QObject *S, QPainter &P, const QRect &R) {
        OnDrawClient(S, P, R);
    };
    AEvents.OnPaintTimer = [this](QObject *S, TZone *Z, const QRect &R, bool &H, bool &D) {
        OnPaintTimer(S, Z, R, H, D);
    };
    AEvents.OnZoneHitTest = [this](QObject *S, TZone *Z, const QRect &R, int X, int Y, int &I) {
        OnZoneHitTest(S, Z, R, X, Y, I);
    };
    if (APage)
        AEvents.OnAddBtnClick = [this](QObject *S) { OnAddBtnClick(S); };
}

void TZVS_Base::GiveBack(TZoneEvents &AEvents, bool APage)
{
    ForEachEvent(APage, [&](auto AMember) {
        AEvents.*AMember = FOld.*AMember;
        FOld.*AMember = nullptr;
    });
}

void TZVS_Base::SetZonePage(TRyZonePage *AValue)
{
    Guard("SetZonePage", [&] {
        if (FZonePage)
            GiveBack(FZonePage->Events(), true);
        FZonePage = AValue;
        FZoneView = AValue ? AValue->ZoneView() : nullptr;
        FViewTaken = false;
        if (AValue)
            TakeOver(AValue->Events(), true);
    });
}

void TZVS_Base::SetZoneView(TRyZoneView *AValue)
{
    Guard("SetZoneView", [&] {
        if (FZoneView && FViewTaken)
            GiveBack(FZoneView->Events(), false);
        FZoneView = AValue;
        FViewTaken = AValue != nullptr;
        if (AValue)
            TakeOver(AValue->Events(), false);
    });
}

// ---- Zone-tree changes ---------------------------------------------------------------------

void TZVS_Base::BeginZoneChange()
{
    FZoneView->BeginUpdate();
    FLockedList = FZoneView->LockZoneList(FZonePage);
}

void TZVS_Base::EndZoneChange()
{
    FLockedList = nullptr;
    FZoneView->UnLockZoneList();
    FZoneView->EndUpdate();
}

void TZVS_Base::Repaint() const
{
    if (FZoneView)
        FZoneView->RedrawView();
}

// ---- The zone events -----------------------------------------------------------------------

// Each event runs the previous handler first; a failing one ends the event, logged.
#define ZVS_CALL_OLD(Event, ...)                                                                  \
    Guard(#Event, [&] {                                                                           \
        if (FOld.Event)                                                                           \
            FOld.Event(__VA_ARGS__);                                                              \
    })

void TZVS_Base::OnAdjustZoneRect(QObject *ASender, TZone *AZone, QRect &ARect)
{
    ZVS_CALL_OLD(OnAdjustZoneRect, ASender, AZone, ARect);
}

void TZVS_Base::OnClickZone(QObject *ASender, TZone *AZone, const QRect &ARect, int AIndex)
{
    ZVS_CALL_OLD(OnClickZone, ASender, AZone, ARect, AIndex);
}

void TZVS_Base::OnDblClickZone(QObject *ASender, TZone *AZone, const QRect &ARect, int AIndex)
{
    ZVS_CALL_OLD(OnDblClickZone, ASender, AZone, ARect, AIndex);
}

void TZVS_Base::OnExpandZone(QObject *ASender, TZone *AZone, const QRect &ARect, bool AValue)
{
    ZVS_CALL_OLD(OnExpandZone, ASender, AZone, ARect, AValue);
}

void TZVS_Base::OnSelectZone(QObject *ASender, TZone *AZone, const QRect &ARect, bool AValue)
{
    ZVS_CALL_OLD(OnSelectZone, ASender, AZone, ARect, AValue);
}

void TZVS_Base::OnBlinkZone(QObject *ASender, TZone *AZone, const QRect &ARect)
{
    ZVS_CALL_OLD(OnBlinkZone, ASender, AZone, ARect);
}

void TZVS_Base::OnZonePopup(QObject *ASender, TZone *AZone, const QRect &ARect, int AX, int AY)
{
    ZVS_CALL_OLD(OnZonePopup, ASender, AZone, ARect, AX, AY);
}

void TZVS_Base::OnClientPopup(QObject *ASender, int AX, int AY)
{
    ZVS_CALL_OLD(OnClientPopup, ASender, AX, AY);
}

void TZVS_Base::OnDrawZone(QObject *ASender, QPainter &APainter, TZone *AZone, const QRect &ARect)
{
    Guard("OnDrawZone", [&] {
        if (FOld.OnDrawZone)
            FOld.OnDrawZone(ASender, APainter, AZone, ARect);
        DrawZoneBackground(APainter, AZone, ARect);
    });
}

void TZVS_Base::OnDrawClient(QObject *ASender, QPainter &APainter, const QRect &ARect)
{
    ZVS_CALL_OLD(OnDrawClient, ASender, APainter, ARect);
}

void TZVS_Base::OnPaintTimer(QObject *ASender, TZone *AZone, const QRect &ARect, bool &AHandle,
                             bool &ARedraw)
{
    ZVS_CALL_OLD(OnPaintTimer, ASender, AZone, ARect, AHandle, ARedraw);
}

void TZVS_Base::OnZoneHitTest(QObject *ASender, TZone *AZone, const QRect &ARect, int AX, int AY,
                              int &AHitTestIndex)
{
    ZVS_CALL_OLD(OnZoneHitTest, ASender, AZone, ARect, AX, AY, AHitTestIndex);
}

void TZVS_Base::OnAddBtnClick(QObject *ASender)
{
    ZVS_CALL_OLD(OnAddBtnClick, ASender);
}

#undef ZVS_CALL_OLD

// ---- Drawing -------------------------------------------------------------------------------

TListPalette TZVS_Base::PaletteFor(QPainter &APainter, const QRect &ARect) const
{
    const bool darkSurface = BestTextColorUnder(APainter, ARect) != 0;
    const QColor theme = ThemeColor();
    // The theme colour marks rows, unless it is too dark to show on the surface.
    const QColor mark = IsDark(theme) ? QColor(0x8A, 0x93, 0xA3) : theme;
    if (darkSurface)
        return {QColor(0xE6, 0xE8, 0xEC),  QColor(0x9A, 0xA3, 0xB2), QColor(0x5B, 0x8D, 0xF6),
                QColor(255, 255, 255, 20), WithAlpha(Accent, 110),   QColor(0x3A, 0x40, 0x4B)};
    // Hover is a lighter tint than the selection, so that the two never look alike.
    return {QColor(0x1F, 0x23, 0x29), QColor(0x5E, 0x66, 0x73), QColor(0, 0x71, 0xC0),
            WithAlpha(mark, 22),      WithAlpha(Accent, 64),    QColor(0xD5, 0xDA, 0xE1)};
}

void TZVS_Base::DrawZoneBackground(QPainter &APainter, TZone *AZone, const QRect &ARect)
{
    const TListPalette palette = PaletteFor(APainter, ARect);
    APainter.save();
    APainter.setRenderHint(QPainter::Antialiasing);
    APainter.setPen(Qt::NoPen);
    const QRectF plate = QRectF(ARect).adjusted(2.5, 0.5, -2.5, -0.5);
    if (AZone->Selected()) {
        if (!FZoneSelected.isNull()) {
            TSkinHelper::DrawButton(APainter, FZoneSelected, ARect, 8);
        } else {
            APainter.setBrush(palette.Selected);
            APainter.drawRoundedRect(plate, 4, 4);
        }
    } else if (AZone->MouseDown() || AZone->MouseOver()) {
        APainter.setBrush(palette.Hover);
        APainter.drawRoundedRect(plate, 4, 4);
    } else if (FZoneView && FZoneView->ShadeTimerEnable() && AZone->ShadeCount() > 0) {
        const int alpha = std::clamp(4 * AZone->ShadeCount(), 0, 40);
        APainter.setBrush(WithAlpha(palette.Hover, palette.Hover.alpha() * alpha / 40));
        APainter.drawRoundedRect(plate, 4, 4);
    }
    APainter.restore();
}

void TZVS_Base::DrawFrame(QPainter &APainter, const QRect &ARect, bool ALarge, bool AActive,
                          const TListPalette &APalette) const
{
    const QImage &image = ALarge ? (AActive ? FLargeFrame_Active : FLargeFrame_Normal)
                                 : (AActive ? FSmallFrame_Active : FSmallFrame_Normal);
    if (!image.isNull()) {
        TSkinHelper::DrawButton(APainter, image, ARect, FFrameCornerSize);
        return;
    }
    APainter.save();
    APainter.setRenderHint(QPainter::Antialiasing);
    APainter.setBrush(Qt::NoBrush);
    APainter.setPen(QPen(AActive ? APalette.Link : APalette.Line, 1));
    const qreal radius = ALarge ? 6 : 4;
    APainter.drawRoundedRect(QRectF(ARect).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    APainter.restore();
}

void TZVS_Base::DrawArrow(QPainter &APainter, int AX, int AY, bool AExpanded,
                          const TListPalette &APalette) const
{
    const QImage &image = AExpanded ? FExpanded : FCollapsed;
    if (!image.isNull()) {
        APainter.drawImage(AX, AY, image);
        return;
    }
    // A 16-pixel chevron that turns down when the group is open.
    TSkinHelper::DrawChevron(APainter, QPointF(AX + 8, AY + 8.5), AExpanded, APalette.Muted);
}

void TZVS_Base::DrawButtonPlate(QPainter &APainter, const QRect &ARect, bool ADown,
                                const TListPalette &APalette) const
{
    const QImage &image = ADown ? FButtonDown : FButtonHover;
    if (!image.isNull()) {
        TSkinHelper::DrawButton(APainter, image, ARect, 4);
        return;
    }
    APainter.save();
    APainter.setRenderHint(QPainter::Antialiasing);
    APainter.setPen(Qt::NoPen);
    QColor plate = APalette.Link;
    plate.setAlpha(ADown ? 90 : 45);
    APainter.setBrush(plate);
    APainter.drawRoundedRect(QRectF(ARect).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    APainter.restore();
}
