#include "UI/DefaultMenuPopup.h"

#include "UI/Palette.h"
#include "UI/PopupList.h"
#include "UI/Resource.h"
#include "UI/ScrollBarSkin.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "UI/ZoneView.h"
#include "core/ExceptionLogger.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <exception>

namespace {

// The icon column: the theme's colour (or the menu's own) laid faintly under the icons.
constexpr int IconColumnAlpha = 24;
// The widest caption a menu makes room for; a longer one ends in "…".
constexpr int MaxCaptionWidth = 360;

const TLogScope DefaultMenuPopupLog{LogUIException, "UI.bpl", "RyUI_PopupForm_DefaultMenu", ""};

} // namespace

TfrmPopupForm_DefaultMenu::TfrmPopupForm_DefaultMenu(QWidget *AOwner) : TRyPopupMenuForm(AOwner)
{
    resize(239, 314);
    FZoneView = CreatePopupZoneView(this);
    TZoneEvents &events = FZoneView->Events();
    events.OnClickZone = [this](QObject *, TZone *AZone, const QRect &, int) {
        DefaultMenuPopupLog.Guard("TfrmPopupForm_DefaultMenu.OnClickZone",
                                  [&] { ClickItem(ItemOf(AZone)); });
    };
    events.OnDrawZone = [this](QObject *, QPainter &APainter, TZone *AZone, const QRect &ARect) {
        OnDrawZone(APainter, AZone, ARect);
    };
}

TfrmPopupForm_DefaultMenu::~TfrmPopupForm_DefaultMenu() = default;

QAction *TfrmPopupForm_DefaultMenu::ItemOf(const TZone *AZone)
{
    return AZone ? static_cast<QAction *>(AZone->Data) : nullptr;
}

bool TfrmPopupForm_DefaultMenu::IsSeparator(const QAction *AItem)
{
    return AItem->isSeparator() || AItem->text() == u"-";
}

QString TfrmPopupForm_DefaultMenu::PlainCaption(const QString &ACaption)
{
    QString plain;
    plain.reserve(ACaption.size());
    for (qsizetype i = 0; i < ACaption.size(); ++i) {
        if (ACaption.at(i) == u'&' && i + 1 < ACaption.size())
            ++i;
        else if (ACaption.at(i) == u'&')
            continue;
        plain.append(ACaption.at(i));
    }
    return plain;
}

QString TfrmPopupForm_DefaultMenu::MnemonicOf(const QString &ACaption)
{
    for (qsizetype i = 0; i + 1 < ACaption.size(); ++i) {
        if (ACaption.at(i) != u'&')
            continue;
        if (ACaption.at(i + 1) != u'&')
            return QString(ACaption.at(i + 1)).toLower();
        ++i;
    }
    return QString();
}

void TfrmPopupForm_DefaultMenu::LoadMenuItems(QMenu *AValue)
{
    DefaultMenuPopupLog.Guard("TfrmPopupForm_DefaultMenu.LoadMenuItems", [&] {
        int width = RyPopupMenu() ? RyPopupMenu()->MinWidth() : 140;
        const QFont font = FZoneView->font();
        int total = 0;
        FZoneView->BeginUpdate();
        TZoneList *list = FZoneView->LockZoneList();
        list->Clear();
        for (QAction *item : AValue->actions()) {
            if (!item->isVisible())
                continue;
            TZone *zone = list->Add();
            zone->SetZoneName(item->text());
            zone->Data = item;
            if (IsSeparator(item)) {
                zone->SetHeight(SeparatorHeight);
            } else {
                zone->SetHeight(ItemHeight);
                // A caption longer than a menu's widest (a long phrase of the person's own)
                // is shortened where it is drawn: the menu stays a menu below its button.
                const int caption = std::min(
                    TSkinHelper::GetTextWidth(PlainCaption(item->text()), font), MaxCaptionWidth);
                width = std::max(width, caption * 115 / 100 + 50);
            }
            total += zone->Height();
        }
        FZoneView->UnLockZoneList();
        FZoneView->EndUpdate();
        FZoneView->setGeometry(2, 2, width, total);
        resize(width + 4, total + 4);
    });
}

void TfrmPopupForm_DefaultMenu::QueryHitMenuItem(const QPoint &AGlobal, QAction *&AHitMenu,
                                                 QRect &AHitMenuRect)
{
    TRyPopupMenuForm::QueryHitMenuItem(AGlobal, AHitMenu, AHitMenuRect);
    if (!isVisible())
        return;
    std::lock_guard lock(FZoneView->Lock());
    TZone *zone = FZoneView->GetZoneFromPoint(FZoneView->mapFromGlobal(AGlobal), false);
    if (!zone)
        return;
    AHitMenu = ItemOf(zone);
    const int space = zone->ZonePage()->ItemSpace();
    const QRect rect = zone->ZonePage()->ClientRect(zone).adjusted(0, -space, 0, space);
    AHitMenuRect = QRect(FZoneView->mapToGlobal(rect.topLeft()), rect.size());
}

QAction *TfrmPopupForm_DefaultMenu::HighlightedItem() const
{
    std::lock_guard lock(FZoneView->Lock());
    return ItemOf(FZoneView->GetSelected(false));
}

void TfrmPopupForm_DefaultMenu::ClickItem(QAction *AItem)
{
    if (!AItem || IsSeparator(AItem) || !AItem->isEnabled())
        return;
    if (AItem->menu()) {
        // The hover poll shows its child; an auto-check item still flips.
        if (AItem->isCheckable())
            AItem->toggle();
        return;
    }
    // This form and the forms it hangs from live until the item has run, whatever the
    // handler does (a nested event loop may see a press elsewhere).
    QList<QPointer<TRyPopupMenuForm>> chain;
    for (TRyPopupMenuForm *form = this; form; form = form->ParentMenuForm())
        chain.append(form);
    PopupFormManager()->HidePopupForms();
    for (const auto &form : chain)
        form->SetCanDestroy(false);
    // An auto-check item flips before its handlers run (QAction's own order).
    DefaultMenuPopupLog.Guard("TfrmPopupForm_DefaultMenu.Click", [AItem] { AItem->trigger(); });
    for (const auto &form : chain)
        if (form)
            form->SetCanDestroy(true);
    PopupFormManager()->PostClosePopupForms();
}

void TfrmPopupForm_DefaultMenu::DrawCustomClient(QPainter &APainter, const QRect &AInner,
                                                 const QRect &AWhole)
{
    TRyPopupMenuForm::DrawCustomClient(APainter, AInner, AWhole);
    APainter.fillRect(AWhole, PopupSkin().MenuSurface);
    QColor column =
        RyPopupMenu() && RyPopupMenu()->UseCustomColor()
            ? RyPopupMenu()->CustomColor()
            : (SkinManager && SkinManager->CurrentTheme() ? ThemeColor() : LightPalette().Muted);
    column.setAlpha(IconColumnAlpha);
    APainter.fillRect(QRect(QPoint(1, 1), QPoint(32, AWhole.height() - 2)), column);
}

void TfrmPopupForm_DefaultMenu::DrawZoneFrame(QPainter &APainter, const QImage &AImage,
                                              const QRect &ARect)
{
    TSkinHelper::DrawButton(APainter, AImage, ARect, 4);
}

void TfrmPopupForm_DefaultMenu::OnDrawZone(QPainter &APainter, TZone *AZone, const QRect &ARect)
{
    QAction *item = ItemOf(AZone);
    if (!item)
        return;
    const TPopupSkin &skin = PopupSkin();
    const int right = ARect.x() + ARect.width();
    if (IsSeparator(item)) {
        APainter.fillRect(QRect(ARect.x() + 32, ARect.y() + 2, right - ARect.x() - 32, 1),
                          skin.Separator);
        return;
    }
    if (AZone->Selected() || AZone->MouseDown())
        DrawZoneFrame(APainter, skin.Selected, ARect);
    const QPoint mark(ARect.x() + 4, ARect.y() + 4);
    if (item->isChecked() && !skin.Checked.isNull()) {
        APainter.drawImage(QRectF(mark, skin.Checked.deviceIndependentSize()), skin.Checked);
    } else if (!item->icon().isNull()) {
        item->icon().paint(&APainter, QRect(mark, QSize(16, 16)), Qt::AlignCenter,
                           item->isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }
    if (item->menu() && !skin.Arrow.isNull())
        APainter.drawImage(
            QRectF(QPointF(right - 20, ARect.y() + 2), skin.Arrow.deviceIndependentSize()),
            skin.Arrow);
    // Disabled items read as such; the letter a caption marks is underlined.
    const QRect text(ARect.x() + 36, ARect.y(), right - 20 - ARect.x() - 36, ARect.height());
    APainter.setFont(FZoneView->font());
    APainter.setPen(item->isEnabled() ? skin.Text : skin.DisabledText);
    const QString caption = APainter.fontMetrics().elidedText(
        item->text(), Qt::ElideRight, text.width(), Qt::TextShowMnemonic);
    APainter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, caption);
}

// ---- Keyboard ---------------------------------------------------------------------------

bool TfrmPopupForm_DefaultMenu::HandlesKey(const QKeyEvent &) const
{
    // While a menu is the topmost popup every key is the menu's, as in a menu loop.
    return true;
}

void TfrmPopupForm_DefaultMenu::Highlight(TZone *AZone)
{
    std::lock_guard lock(FZoneView->Lock());
    AZone->SetSelected(true);
    FZoneView->ScrollIntoView(AZone);
}

void TfrmPopupForm_DefaultMenu::MoveHighlight(int ASteps)
{
    std::lock_guard lock(FZoneView->Lock());
    TZoneList *list = FZoneView->LockZoneList();
    const int count = list->Count();
    int index = list->IndexOf(FZoneView->GetSelected(false));
    FZoneView->UnLockZoneList();
    if (count == 0)
        return;
    const int step = ASteps < 0 ? -1 : 1;
    if (index < 0)
        index = step > 0 ? -1 : count;
    for (int tried = 0; tried < count; ++tried) {
        index = (index + step + count) % count;
        if (!IsSeparator(ItemOf(list->Items(index)))) {
            Highlight(list->Items(index));
            return;
        }
    }
}

void TfrmPopupForm_DefaultMenu::OpenChildFromKeyboard()
{
    QAction *item = HighlightedItem();
    if (!item || !item->menu() || !item->isEnabled())
        return;
    QRect rect;
    {
        std::lock_guard lock(FZoneView->Lock());
        TZone *zone = FZoneView->GetSelected(false);
        const QRect client = zone->ZonePage()->ClientRect(zone);
        rect = QRect(FZoneView->mapToGlobal(client.topLeft()), client.size());
    }
    OpenChildMenu(item, rect);
    if (auto *child = qobject_cast<TfrmPopupForm_DefaultMenu *>(ChildPopupForm()))
        child->MoveHighlight(1);
}

void TfrmPopupForm_DefaultMenu::ChooseByMnemonic(const QString &ALetter)
{
    QList<TZone *> matches;
    {
        std::lock_guard lock(FZoneView->Lock());
        TZoneList *list = FZoneView->LockZoneList();
        for (int i = 0; i < list->Count(); ++i) {
            QAction *item = ItemOf(list->Items(i));
            if (!IsSeparator(item) && MnemonicOf(item->text()) == ALetter)
                matches.append(list->Items(i));
        }
        FZoneView->UnLockZoneList();
    }
    if (matches.isEmpty())
        return;
    if (matches.size() > 1) {
        // Several items share the letter: each press moves to the next of them.
        const int at = int(matches.indexOf(FZoneView->GetSelected()));
        Highlight(matches.at((at + 1) % matches.size()));
        return;
    }
    Highlight(matches.front());
    if (ItemOf(matches.front())->menu())
        OpenChildFromKeyboard();
    else
        ClickItem(ItemOf(matches.front()));
}

void TfrmPopupForm_DefaultMenu::PopupKeyPress(QKeyEvent *AEvent)
{
    switch (AEvent->key()) {
    case Qt::Key_Down:
        MoveHighlight(1);
        break;
    case Qt::Key_Up:
        MoveHighlight(-1);
        break;
    case Qt::Key_Home:
    case Qt::Key_End: {
        // From no row, one step lands on the first or the last item.
        std::lock_guard lock(FZoneView->Lock());
        FZoneView->ActivePage()->ResetSelectedZones(FZoneView->ActivePage()->Zones());
        MoveHighlight(AEvent->key() == Qt::Key_Home ? 1 : -1);
        break;
    }
    case Qt::Key_Right:
        OpenChildFromKeyboard();
        break;
    case Qt::Key_Left:
        // Back to the parent level; the top level stays.
        if (ParentMenuForm())
            FreePopupForm(this);
        break;
    case Qt::Key_Escape:
        // One level at a time: a child closes, the top level closes the menu.
        FreePopupForm(this);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (QAction *item = HighlightedItem()) {
            if (item->menu())
                OpenChildFromKeyboard();
            else
                ClickItem(item);
        }
        break;
    default:
        if (!AEvent->text().isEmpty() && AEvent->text().at(0).isPrint())
            ChooseByMnemonic(AEvent->text().toLower());
        break;
    }
}

bool TfrmPopupForm_DefaultMenu::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == FZoneView && AEvent->type() == QEvent::MouseMove)
        FollowPointer(FZoneView, static_cast<QMouseEvent *>(AEvent)->position().toPoint(),
                      [](TZone *AZone) { return IsSeparator(ItemOf(AZone)); });
    return TRyPopupMenuForm::eventFilter(AWatched, AEvent);
}
