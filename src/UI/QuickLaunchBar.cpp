#include "UI/QuickLaunchBar.h"

#include "UI/ControlsCommon.h"
#include "UI/Palette.h"
#include "UI/Resource.h"
#include "UI/SkinDescription.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "core/ExceptionLogger.h"

#include <QAccessible>
#include <QPainter>

namespace {

const TLogScope QuickLaunchBarLog{LogUIException, "UI.bpl", "RyUI_QuickLaunchBar", ""};
constexpr int IconSize = 16;

} // namespace

void TSpeedButtonSkin::Load(const QString &AStyleName)
{
    *this = TSpeedButtonSkin();
    TSkinLoader(SkinManager->StyleFile(),
                QStringLiteral("ControlStyle\\SpeedButton\\") + AStyleName)
        .Image("Normal.png", Normal)
        .Image("Hover.png", Hover)
        .Image("Down.png", Down)
        .Image("Disabled.png", Disabled)
        .Image("Focused.png", Focused);
}

// ---- TRyQuickLaunchButton ---------------------------------------------------------------

TRyQuickLaunchButton::TRyQuickLaunchButton(QWidget *AParent) : TRyClickControl(AParent)
{
    resize(22, 22);
    // Reached with Tab like every other control, so the bar works without a mouse.
    setFocusPolicy(Qt::TabFocus);
    FSkin.Load(QStringLiteral("0"));
}

void TRyQuickLaunchButton::SetIcon(const QIcon &AValue)
{
    FIcon = AValue;
    update();
}

void TRyQuickLaunchButton::SetCaption(const QString &AValue)
{
    if (FCaption == AValue)
        return;
    FCaption = AValue;
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
    update();
}

void TRyQuickLaunchButton::SetShowCaption(bool AValue)
{
    if (FShowCaption == AValue)
        return;
    FShowCaption = AValue;
    update();
}

void TRyQuickLaunchButton::DrawFace(QPainter &APainter, const QRect &ARect)
{
    // A speed button shows no face while disabled.
    if (!isEnabled())
        return;
    const bool pressed = IsMouseDown() && IsMouseEnter();
    const QImage &image = pressed          ? FSkin.Down
                          : IsMouseEnter() ? FSkin.Hover
                          : Focused()      ? FSkin.Focused
                                           : FSkin.Normal;
    const bool fading = !pressed && !IsMouseEnter() && !Focused() && ShadeEnable();
    if (!image.isNull() || (!FSkin.Normal.isNull() && fading)) {
        TSkinHelper::DrawButton(APainter, image, ARect, 8);
        if (fading) {
            APainter.save();
            APainter.setOpacity(std::max(0, ShadeCount()) * 0.1);
            TSkinHelper::DrawButton(APainter, FSkin.Hover, ARect, 8);
            APainter.restore();
        }
        return;
    }
    // The style gives no faces: a soft plate in the theme colour, stronger when pressed, and
    // a ring for the keyboard's focus.
    QColor plate = ControlThemeColor();
    qreal opacity = pressed ? 0.32 : IsMouseEnter() ? 0.18 : fading ? ShadeCount() * 0.018 : 0;
    APainter.save();
    APainter.setRenderHint(QPainter::Antialiasing);
    const QRectF face = QRectF(ARect).adjusted(0.5, 0.5, -0.5, -0.5);
    if (opacity > 0) {
        plate.setAlphaF(float(opacity));
        APainter.setPen(Qt::NoPen);
        APainter.setBrush(plate);
        APainter.drawRoundedRect(face, 4, 4);
    }
    if (Focused()) {
        APainter.setPen(QPen(ControlThemeColor(), 1));
        APainter.setBrush(Qt::NoBrush);
        APainter.drawRoundedRect(face, 4, 4);
    }
    APainter.restore();
}

void TRyQuickLaunchButton::DrawIconCaption(QPainter &APainter, const QRect &ARect)
{
    const int shift = IsMouseDown() && IsMouseEnter() ? 1 : 0;
    const TUIFont font{UIFontName, UIFontSize, 0,
                       isEnabled() ? TColor(0xFF000008) : DisabledTextColor};
    const int W = ARect.width(), H = ARect.height();
    const bool caption = FShowCaption && !FCaption.isEmpty();
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    if (caption && FIcon.isNull()) {
        TSkinHelper::DrawText(APainter, FCaption, font,
                              (W - TSkinHelper::GetTextWidth(FCaption, font)) / 2 + shift,
                              (H - TSkinHelper::GetTextHeight(FCaption, font)) / 2 + shift);
    } else if (caption) {
        const int textHeight = TSkinHelper::GetTextHeight(FCaption, font);
        const int iconY = (H - IconSize - textHeight - 2) / 2 + shift;
        FIcon.paint(&APainter, QRect((W - IconSize) / 2 + shift, iconY, IconSize, IconSize),
                    Qt::AlignCenter, mode);
        TSkinHelper::DrawText(APainter, FCaption, font,
                              (W - TSkinHelper::GetTextWidth(FCaption, font)) / 2 + shift,
                              iconY + IconSize + 2);
    } else if (!FIcon.isNull()) {
        FIcon.paint(
            &APainter,
            QRect((W - IconSize) / 2 + shift, (H - IconSize) / 2 + shift, IconSize, IconSize),
            Qt::AlignCenter, mode);
    }
}

void TRyQuickLaunchButton::CustomPaint(QPainter &APainter, const QRect &ADrawRect)
{
    QuickLaunchBarLog.Guard("TRyQuickLaunchButton.CustomPaint", [&] {
        DrawFace(APainter, ADrawRect);
        DrawIconCaption(APainter, ADrawRect);
    });
}

void TRyQuickLaunchButton::DoMouseLeaveEx()
{
    StartShadeTimer(10);
}

// ---- TRyQuickLaunchItem -----------------------------------------------------------------

TRyQuickLaunchItem::~TRyQuickLaunchItem()
{
    // The button may be the one whose click is being handled: it goes when that is over.
    if (FButton) {
        FButton->hide();
        FButton->deleteLater();
    }
}

void TRyQuickLaunchItem::SetIcon(const QIcon &AValue)
{
    if (AValue.isNull())
        return;
    FIcon = AValue;
    FIconChanged = true;
}

bool TRyQuickLaunchItem::UpdateButton(TRyQuickLaunchBar *ABar, int AIndex, int ALimit)
{
    const int left = AIndex * TRyQuickLaunchBar::ButtonStep + TRyQuickLaunchBar::Margin;
    const int right = left + TRyQuickLaunchBar::ButtonSize;
    if (right > ALimit) {
        if (FButton)
            FButton->hide();
        return false;
    }
    if (!FButton) {
        FButton = new TRyQuickLaunchButton(ABar);
        QObject::connect(FButton, &TRyQuickLaunchButton::Clicked, ABar,
                         [ABar, this] { ABar->DoButtonClick(this); });
    }
    if (!Caption.isEmpty()) {
        FButton->SetCaption(Caption);
        FButton->SetShowCaption(true);
    }
    // A hint is plain text (a web application's name): it never shows as markup.
    if (!Hint.isEmpty())
        FButton->setToolTip(PlainToolTip(Hint));
    // What assistive technology says: the hint, else the caption.
    FButton->setAccessibleName(Hint.isEmpty() ? Caption : Hint);
    if (FIconChanged && !FIcon.isNull()) {
        FIconChanged = false;
        FButton->SetIcon(FIcon);
    }
    FButton->setGeometry(left, TRyQuickLaunchBar::Margin, TRyQuickLaunchBar::ButtonSize,
                         TRyQuickLaunchBar::ButtonSize);
    FButton->show();
    return true;
}

// ---- TRyQuickLaunchList -----------------------------------------------------------------

TRyQuickLaunchItem *TRyQuickLaunchList::Add()
{
    FItems.push_back(std::make_unique<TRyQuickLaunchItem>(this));
    return FItems.back().get();
}

void TRyQuickLaunchList::Clear()
{
    FItems.clear();
    FQuickLaunchBar->Rebuild();
}

int TRyQuickLaunchList::IndexOf(const TRyQuickLaunchItem *AItem) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == AItem)
            return int(i);
    return -1;
}

// ---- TRyQuickLaunchBar ------------------------------------------------------------------

TRyQuickLaunchBar::TRyQuickLaunchBar(QWidget *AParent) : TRyCustomControl(AParent), FItems(this)
{
    resize(200, 24);
    InstallControlsAccessible();
}

TRyQuickLaunchBar::~TRyQuickLaunchBar() = default;

void TRyQuickLaunchBar::Rebuild()
{
    QuickLaunchBarLog.Guard("TRyQuickLaunchBar.Rebuild", [&] {
        for (int i = 0; i < FItems.Count(); ++i)
            FItems.Items(i)->UpdateButton(this, i, width() - 4);
    });
}

void TRyQuickLaunchBar::resizeEvent(QResizeEvent *AEvent)
{
    TRyCustomControl::resizeEvent(AEvent);
    Rebuild();
}

void TRyQuickLaunchBar::DoButtonClick(TRyQuickLaunchItem *AItem)
{
    const int index = FItems.IndexOf(AItem);
    QuickLaunchBarLog.Guard("TRyQuickLaunchBar.DoButtonClick",
                            [&] { Q_EMIT ButtonClick(index, AItem); });
}
