#include "dialogs/NetworkFrm.h"

#include "UI/Button.h"
#include "UI/SkinManager.h"
#include "UI/ZoneView.h"
#include "core/ExceptionLogger.h"
#include "dialogs/NetworkList.h"
#include "dialogwizard/DialogWizard.h"

TfrmNetwork *frmNetwork = nullptr;

namespace {

const TLogScope kLog("NetworkFrm", "TfrmNetwork");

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
    FNetworkList = new TNetworkList(zvNetworkItems, btnAddNetwork, btnRemoveNetwork);
    connect(btnCancel, &TRyBaseButton::clicked, this, [this] { CloseLater(); });
    frmNetwork = this;
}

TfrmNetwork::~TfrmNetwork()
{
    if (frmNetwork == this)
        frmNetwork = nullptr;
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
