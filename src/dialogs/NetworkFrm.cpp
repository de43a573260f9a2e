#include "dialogs/NetworkFrm.h"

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
#include "shell/DialogWizard.h"

#include <QPainter>

TfrmNetwork *frmNetwork = nullptr;

namespace {

const TLogScope kLog("NetworkFrm", "TfrmNetwork");

constexpr int RowHeight = 56;

TNetworkOptions *Networks()
{
    return GlobalClient ? GlobalClient->Config()->NetworkOptions() : nullptr;
}

QImage PackImage(const char *AName)
{
    return ResourceManager ? ResourceManager->GetImageByName(QLatin1String(AName)) : QImage();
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

TfrmNetwork::TfrmNetwork(QWidget *AParent) : TDialogToolForm(QSize(416, 353), AParent)
{
    using namespace Layout;
    setWindowTitle(tr("网络设置"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    const TLayoutValue L = ClientLeft();
    const TLayoutValue T = ClientTop();
    const TUIFont font = TDialogToolForm::LabelFont(this);
    FLayout = new TLayoutTable(this);
    FLayout->Build({
        Row(pnlGroupText1).At(L + 8, T + 8, 400, 22).Font(font).Caption(tr("添加或修改网络连接")),
        Row(zvNetworkItems).At(L + 16, T + 36, 384, 262).Accessible(tr("网络连接")),
        Row(btnAddNetwork).At(L + 16, T + 310, 26, 26).Hint(tr("添加网络")),
        Row(btnRemoveNetwork).At(L + 48, T + 310, 26, 26).Hint(tr("删除网络")),
        Row(btnCancel).At(L + 325, T + 310, 75, 26).Caption(tr("关闭")),
    });
    pnlGroupText1->SetCaptionLeft(2);
    pnlGroupText1->SetLineGap(10);
    btnAddNetwork->SetIcon(PackImage("Others\\Add.ico"));
    btnAddNetwork->SetDisabledIcon(PackImage("Others\\Add_Disabled.ico"));
    btnRemoveNetwork->SetIcon(PackImage("Others\\Remove.ico"));
    btnRemoveNetwork->SetDisabledIcon(PackImage("Others\\Remove_Disabled.ico"));
    FZoneSelected = SkinManager ? SkinManager->GetStyleImageByName(
                        QStringLiteral("ControlStyle\\ZoneView\\Default\\ZoneSelected.png"))
                                : QImage();
    TZoneEvents &events = zvNetworkItems->Events();
    events.OnDrawZone = [this](QObject *, QPainter &APainter, TZone *AZone, const QRect &ARect) {
        DrawNetworkItem(APainter, AZone, ARect);
    };
    events.OnClickZone = [](QObject *, TZone *AZone, const QRect &, int) {
        AZone->SetSelected(true);
    };
    events.OnDblClickZone = [this](QObject *, TZone *AZone, const QRect &, int) {
        kLog.Guard("zvNetworkItemsDblClickZone", [&] { EditNetworkItem(AZone); });
    };
    connect(btnAddNetwork, &TRyBaseButton::clicked, this, &TfrmNetwork::btnAddNetworkClick);
    connect(btnRemoveNetwork, &TRyBaseButton::clicked, this, &TfrmNetwork::btnRemoveNetworkClick);
    connect(btnCancel, &TRyBaseButton::clicked, this, [this] { CloseLater(); });
    frmNetwork = this;
    LoadNetworkItems();
}

TfrmNetwork::~TfrmNetwork()
{
    if (frmNetwork == this)
        frmNetwork = nullptr;
}

int TfrmNetwork::IndexOf(const TZone *AZone)
{
    // Rows keep their entry's place, never a pointer into the list, so an entry that goes
    // elsewhere leaves nothing behind that could dangle.
    return AZone ? int(reinterpret_cast<quintptr>(AZone->Data)) - 1 : -1;
}

void TfrmNetwork::LoadNetworkItems()
{
    kLog.Guard("LoadNetworkItems", [&] {
        TNetworkOptions *networks = Networks();
        zvNetworkItems->BeginUpdate();
        TZoneList *list = zvNetworkItems->LockZoneList();
        list->Clear();
        for (int i = 0; networks && i < networks->Count(); ++i) {
            TZone *zone = list->Add();
            zone->SetHeight(RowHeight);
            zone->Data = reinterpret_cast<void *>(quintptr(i + 1));
        }
        zvNetworkItems->UnLockZoneList();
        zvNetworkItems->EndUpdate();
    });
}

void TfrmNetwork::btnAddNetworkClick()
{
    kLog.Guard("btnAddNetworkClick", [&] {
        TNetworkItem entry;
        if (!AskForEntry(tr("添加网络"), entry, false) || !Networks())
            return;
        TNetworkItem *item = Networks()->Add();
        item->SetNetworkName(entry.NetworkName());
        item->SetAddress(entry.Address());
        item->SetPort(entry.Port());
        Networks()->SaveData();
        LoadNetworkItems();
    });
}

void TfrmNetwork::EditNetworkItem(TZone *AZone)
{
    TNetworkOptions *networks = Networks();
    const int index = IndexOf(AZone);
    if (!networks || index < 0 || index >= networks->Count())
        return;
    // The dialog changes a copy: the local port and proxy fields stay as they are.
    TNetworkItem entry;
    entry.AssignFrom(*networks->Items(index));
    if (!AskForEntry(tr("修改网络"), entry, true) || index >= networks->Count())
        return;
    TNetworkItem *item = networks->Items(index);
    item->SetNetworkName(entry.NetworkName());
    item->SetAddress(entry.Address());
    item->SetPort(entry.Port());
    networks->SaveData();
    zvNetworkItems->update();
}

void TfrmNetwork::btnRemoveNetworkClick()
{
    kLog.Guard("btnRemoveNetworkClick", [&] {
        TNetworkOptions *networks = Networks();
        TZone *selected = nullptr;
        TZoneList *list = zvNetworkItems->LockZoneList();
        for (int i = 0; i < list->Count(); ++i)
            if (list->Items(i)->Selected())
                selected = list->Items(i);
        zvNetworkItems->UnLockZoneList();
        const int index = IndexOf(selected);
        if (!networks || index < 0 || index >= networks->Count()) {
            RyMessageBox(tr("请选择要删除的网络！"), mbtOK, mbiWarning);
            return;
        }
        const QString name = networks->Items(index)->NetworkName();
        if (RyMessageBox(tr("是否删除网络\"%1\"？").arg(name), mbtYesNo, mbiWarning) != mrYes)
            return;
        networks->Delete(index);
        networks->SaveData();
        LoadNetworkItems();
    });
}

void TfrmNetwork::DrawNetworkItem(QPainter &APainter, TZone *AZone, const QRect &ARect)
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

void OpenNetworkForm()
{
    kLog.Guard("OpenNetworkForm", [&] {
        std::lock_guard lock(FormListLock());
        if (!frmNetwork)
            new TfrmNetwork();
        TDialogToolForm::BringForward(frmNetwork);
    });
}

void CloseNetworkForm()
{
    kLog.Guard("CloseNetworkForm", [&] {
        std::lock_guard lock(FormListLock());
        if (TfrmNetwork *form = frmNetwork) {
            frmNetwork = nullptr;
            form->hide();
            delete form;
        }
    });
}

void RegisterNetworkForm(TDialogWizard &AWizard)
{
    AWizard.Routines.OpenNetworkForm = OpenNetworkForm;
    AWizard.Routines.CloseNetworkForm = CloseNetworkForm;
}
