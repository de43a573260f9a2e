#include "dialogs/RegisterFrm.h"

#include "UI/SkinManager.h"
#include "core/Notices.h"
#include "dialogwizard/DialogWizard.h"
#include "dialogwizard/ProgramPages.h"

#include <mutex>

TfrmRegister *frmRegister = nullptr;

namespace {

const TAccountPageKind kRegisterKind{
    "RegisterFrm",
    "TfrmRegister",
    "注册帐号",
    [] { return ServerWebPage(URL_Register); },
    [](qint32 AId) { Notices::OnRegisterResult.Fire(0, AId); },
};

const TLogScope kLog = DialogLog(kRegisterKind.Unit, kRegisterKind.ClassName);

} // namespace

TfrmRegister::TfrmRegister(QWidget *AParent) : TfrmAccountPage(kRegisterKind, AParent)
{
    frmRegister = this;
}

TfrmRegister::~TfrmRegister()
{
    if (frmRegister == this)
        frmRegister = nullptr;
}

void OpenRegisterForm()
{
    kLog.Guard("OpenRegisterForm", [] {
        std::lock_guard lock(FormListLock());
        if (frmRegister) {
            ShowAndRaise(frmRegister);
            return;
        }
        auto *form = new TfrmRegister();
        ShowAndRaise(form);
        form->Navigate();
    });
}

void RegisterRegisterForm(TDialogWizard &AWizard)
{
    AWizard.Routines.OpenRegisterForm = OpenRegisterForm;
}
