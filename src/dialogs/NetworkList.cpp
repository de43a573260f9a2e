#include "dialogs/NetworkList.h"

#include "UI/PackImages.h"
#include "UI/Button.h"
#include "UI/MessageBox.h"
#include "UI/Palette.h"
#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "UI/ZoneView.h"
#include "core/Config.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "dialogs/AddNetworkFrm.h"

#include <QList>
#include <QPainter>
#include <QPointer>

namespace {

const TLogScope kLog("NetworkFrm", "TfrmNetwork");

constexpr int RowHeight = 56;

TNetworkOptions *Networks()
{
    return GlobalClient ? GlobalClient->Config()->NetworkOptions() : nullptr;
}

// Writes the list. One that could not be written is told and read back from its file, so that
// every list shows what the file holds.
void SaveNetworks(TNetworkOptions &ANetworks)
{
    if (!CheckSettingsWritten(ANetworks.SaveData()))
        ANetworks.LoadData();
}

QList<QPointer<TNetworkList>> &OpenLists()
{
    static QList<QPointer<TNetworkList>> lists;
    return lists;
}

// The entry dialog under its caption, filled from AItem when given; true after OK.
bool AskForEntry(const QString &ACaption, TNetworkItem &AItem, bool AFill)
{
    // A window of its own, without owner: it is modal over every window of the program.
    TfrmAddNetwork dialog;
    dialog.setWindowTitle(ACaption);
    if (AFill) {
        dialog.SetNetworkName(AItem.NetworkName());
        dialog.SetAddress(AItem.Address());
        dialog.SetPort(AItem.Port());
    }
    if (dialog.ShowModal() != mrOK)
        return false;
    AItem.SetNetworkName(dialog.GetNetworkName());
    AItem.SetAddress(dialog.GetAddress());
    AItem.SetPort(dialog.GetPort());
    return true;
}

} // namespace

TNetworkList::TNetworkList(TRyZoneView *AList, TRySpeedButton *AAdd, TRySpeedButton *ARemove)
    : QObject(AList), FList(AList)
{
    AAdd->SetIcon(PackImage("Others\\Add.ico"));
    AAdd->SetDisabledIcon(PackImage("Others\\Add_Disabled.ico"));
    ARemove->SetIcon(PackImage("Others\\Remove.ico"));
    ARemove->SetDisabledIcon(PackImage("Others\\Remove_Disabled.ico"));
    FZoneSelected = SkinManager ? SkinManager->GetStyleImageByName(
                        QStringLiteral("ControlStyle\\ZoneView\\Default\\ZoneSelected.png"))
                                : QImage();
    TZoneEvents &events = FList->Events();
    events.OnDrawZone = [this](QObject *, QPainter &APainter, TZone *AZone, const QRect &ARect) {
        DrawNetworkItem(APainter, AZone, ARect);
    };
    events.OnClickZone = [](QObject *, TZone *AZone, const QRect &, int) {
        AZone->SetSelected(true);
    };
    events.OnDblClickZone = [this](QObject *, TZone *AZone, const QRect &, int) {
        kLog.Guard("zvNetworkItemsDblClickZone", [&] { EditNetworkItem(AZone); });
    };
    connect(AAdd, &TRyBaseButton::clicked, this, &TNetworkList::btnAddNetworkClick);
    connect(ARemove, &TRyBaseButton::clicked, this, &TNetworkList::btnRemoveNetworkClick);
    OpenLists().append(this);
    LoadNetworkItems();
}

TNetworkList::~TNetworkList()
{
    OpenLists().removeAll(this);
}

int TNetworkList::IndexOf(const TZone *AZone)
{
    // Rows keep their entry's place, never a pointer into the list, so an entry that goes
    // elsewhere leaves nothing behind that could dangle.
    return AZone ? int(reinterpret_cast<quintptr>(AZone->Data)) - 1 : -1;
}

void TNetworkList::LoadNetworkItems()
{
    kLog.Guard("LoadNetworkItems", [&] {
        TNetworkOptions *networks = Networks();
        FList->BeginUpdate();
        TZoneList *list = FList->LockZoneList();
        list->Clear();
        for (int i = 0; networks && i < networks->Count(); ++i) {
            TZone *zone = list->Add();
            zone->SetHeight(RowHeight);
            zone->Data = reinterpret_cast<void *>(quintptr(i + 1));
        }
        FList->UnLockZoneList();
        FList->EndUpdate();
    });
}

void TNetworkList::ReloadAll()
{
    for (const QPointer<TNetworkList> &list : QList(OpenLists())) {
        if (list)
            list->LoadNetworkItems();
    }
}

void TNetworkList::btnAddNetworkClick()
{
    kLog.Guard("btnAddNetworkClick", [&] {
        TNetworkItem entry;
        if (!AskForEntry(tr("添加网络"), entry, false) || !Networks())
            return;
        // Onto the entries as the file holds them now (another copy may have changed them).
        Networks()->Refresh();
        TNetworkItem *item = Networks()->Add();
        item->SetNetworkName(entry.NetworkName());
        item->SetAddress(entry.Address());
        item->SetPort(entry.Port());
        SaveNetworks(*Networks());
        ReloadAll();
    });
}

// The entry a row showed, found again after the person answered: the list as the file holds
// it now (another copy of the program may have changed it meanwhile), the entry by what it
// held. -1, and the person told, when it was changed or removed meanwhile.
int TNetworkList::FindAgain(TNetworkOptions &ANetworks, const TNetworkItem &AShown)
{
    ANetworks.Refresh();
    const int place = ANetworks.IndexOf(AShown);
    if (place < 0) {
        ReloadAll();
        RyMessageBox(tr("网络\"%1\"已在别处被修改或删除，请重新选择！").arg(AShown.NetworkName()),
                     mbtOK, mbiWarning);
    }
    return place;
}

void TNetworkList::EditNetworkItem(TZone *AZone)
{
    TNetworkOptions *networks = Networks();
    const int index = IndexOf(AZone);
    if (!networks || index < 0 || index >= networks->Count())
        return;
    // The dialog changes a copy: the local port and proxy fields stay as they are.
    TNetworkItem shown;
    shown.AssignFrom(*networks->Items(index));
    TNetworkItem entry;
    entry.AssignFrom(shown);
    if (!AskForEntry(tr("修改网络"), entry, true))
        return;
    const int place = FindAgain(*networks, shown);
    if (place < 0)
        return;
    TNetworkItem *item = networks->Items(place);
    item->SetNetworkName(entry.NetworkName());
    item->SetAddress(entry.Address());
    item->SetPort(entry.Port());
    SaveNetworks(*networks);
    ReloadAll();
}

void TNetworkList::btnRemoveNetworkClick()
{
    kLog.Guard("btnRemoveNetworkClick", [&] {
        TNetworkOptions *networks = Networks();
        TZone *selected = nullptr;
        TZoneList *list = FList->LockZoneList();
        for (int i = 0; i < list->Count(); ++i)
            if (list->Items(i)->Selected())
                selected = list->Items(i);
        FList->UnLockZoneList();
        const int index = IndexOf(selected);
        if (!networks || index < 0 || index >= networks->Count()) {
            RyMessageBox(tr("请选择要删除的网络！"), mbtOK, mbiWarning);
            return;
        }
        TNetworkItem shown;
        shown.AssignFrom(*networks->Items(index));
        if (RyMessageBox(tr("是否删除网络\"%1\"？").arg(shown.NetworkName()), mbtYesNo, mbiWarning)
            != mrYes)
            return;
        const int place = FindAgain(*networks, shown);
        if (place < 0)
            return;
        networks->Delete(place);
        SaveNetworks(*networks);
        ReloadAll();
    });
}

void TNetworkList::DrawNetworkItem(QPainter &APainter, TZone *AZone, const QRect &ARect)
{
    TNetworkOptions *networks = Networks();
    const int index = IndexOf(AZone);
    if (!networks || index < 0 || index >= networks->Count())
        return;
    const TNetworkItem *item = networks->Items(index);
    const QColor theme = SkinManager && SkinManager->CurrentTheme()
                             ? TSkinHelper::ToQColor(SkinManager->CurrentTheme()->Color())
                             : CurrentPalette().Accent;
    if (AZone->Selected() && !FZoneSelected.isNull())
        TSkinHelper::DrawButton(APainter, FZoneSelected, ARect, 8);
    else if (AZone->MouseDown() || AZone->MouseOver())
        APainter.fillRect(ARect, WithAlpha(theme, 40));
    const QFont font = TSkinHelper::MakeFont(UIFontName, 12, 0);
    APainter.setFont(font);
    APainter.setPen(CurrentPalette().Text);
    const int x = ARect.x() + 6, y = ARect.y();
    APainter.drawText(QRect(x, y + 8, ARect.width() - 12, 22), Qt::AlignVCenter,
                      tr("网络名称: ") + item->NetworkName());
    APainter.drawText(QRect(x, y + 30, 290, 22), Qt::AlignVCenter,
                      tr("服务器(域名/IP): ") + item->Address());
    APainter.drawText(QRect(ARect.x() + 300, y + 30, ARect.width() - 300, 22), Qt::AlignVCenter,
                      tr("端口: ") + QString::number(item->Port()));
}
