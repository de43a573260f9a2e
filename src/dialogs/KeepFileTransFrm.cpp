#include "dialogs/KeepFileTransFrm.h"

#include "UI/Button.h"
#include "UI/CheckBox.h"
#include "UI/Label.h"
#include "UI/LayoutTable.h"
#include "UI/MessageBox.h"
#include "UI/Panel.h"
#include "UI/SkinManager.h"
#include "core/Config.h"
#include "core/GlobalClient.h"
#include "dialogs/DialogToolForm.h"
#include "dialogwizard/DialogWizard.h"

TfrmKeepFileTrans *frmKeepFileTrans = nullptr;

namespace {

const TLogScope kLog = DialogLog("KeepFileTransFrm", "TfrmKeepFileTrans");

} // namespace

TfrmKeepFileTrans::TfrmKeepFileTrans(QWidget *AParent) : TDialogForm(AParent)
{
    using namespace Layout;
    ResetBorderIcons(biSystemMenu);
    setWindowTitle(tr("文件传输提示"));
    const TUIFont font = TDialogToolForm::LabelFont(this);
    NewLayout()->Build({
        Row(lblText).In(pnlClient).At(16, 24).Font(font).Caption(
            tr("关闭\"文件传输管理器\"和\"聊天窗口\",文件传输仍在后台进行...")),
        Row(chkDontAskMeNextTime).In(pnlClient).At(16, 70, 200, 20).Caption(tr("下次不再提示")),
        Row(btnClose).In(pnlClient).At(W - 91, H - 38, 75, 26).Caption(tr("关闭")),
    });
    SetClientSize(385, 150);
    chkDontAskMeNextTime->SetChecked(false);
    connect(chkDontAskMeNextTime, &TRyMarkControl::Changed, this, [this] {
        kLog.Guard("chkDontAskMeNextTimeClick", [&] { chkDontAskMeNextTimeClick(); });
    });
    connect(btnClose, &TRyBaseButton::clicked, this, [this] { close(); });
    frmKeepFileTrans = this;
}

TfrmKeepFileTrans::~TfrmKeepFileTrans()
{
    if (frmKeepFileTrans == this)
        frmKeepFileTrans = nullptr;
}

void TfrmKeepFileTrans::chkDontAskMeNextTimeClick()
{
    if (!GlobalClient)
        return;
    GlobalClient->Config()->GeneralOptions()->SetKeepFileTransHint(
        !chkDontAskMeNextTime->Checked());
    CheckSettingsWritten(GlobalClient->Config()->SaveData());
}

void OpenKeepFileTransForm()
{
    kLog.Guard("OpenKeepFileTransForm", [&] {
        std::lock_guard lock(FormListLock());
        if (!frmKeepFileTrans)
            new TfrmKeepFileTrans();
        ShowAndRaise(frmKeepFileTrans);
    });
}

void CloseKeepFileTransForm()
{
    kLog.Guard("CloseKeepFileTransForm", [&] {
        std::lock_guard lock(FormListLock());
        if (TfrmKeepFileTrans *form = frmKeepFileTrans) {
            frmKeepFileTrans = nullptr;
            form->hide();
            delete form;
        }
    });
}

void RegisterKeepFileTransForm(TDialogWizard &AWizard)
{
    AWizard.Routines.OpenKeepFileTransForm = OpenKeepFileTransForm;
    AWizard.Routines.CloseKeepFileTransForm = CloseKeepFileTransForm;
}
