#include "dialogs/ForgetPWDFrm.h"

#include "UI/SkinManager.h"
#include "core/Notices.h"
#include "dialogwizard/DialogWizard.h"
#include "dialogwizard/ProgramPages.h"

#include <mutex>

TfrmForgetPWD *frmForgetPWD = nullptr;

namespace {

// Nothing in the program listens to it; other units may.
inline constexpr TNotice<int, qint32> OnForgetPWDResult{"Client:OnForgetPWDResult"};

const TAccountPageKind kForgetPWDKind{
    "ForgetPWDFrm",
    "TfrmForgetPWD",
    "找回密码",
    [] { return ServerWebPage(URL_ForgetPWD); },
    [](qint32 AId) { OnForgetPWDResult.Fire(0, AId); },
};

const TLogScope kLog = DialogLog(kForgetPWDKind.Unit, kForgetPWDKind.ClassName);

} // namespace

TfrmForgetPWD::TfrmForgetPWD(QWidget *AParent) : TfrmAccountPage(kForgetPWDKind, AParent)
{
    frmForgetPWD = this;
}

TfrmForgetPWD::~TfrmForgetPWD()
{
    if (frmForgetPWD == this)
        frmForgetPWD = nullptr;
}

void OpenForgetPWDForm()
{
    kLog.Guard("OpenForgetPWDForm", [] {
        std::lock_guard lock(FormListLock());
        if (frmForgetPWD) {
            ShowAndRaise(frmForgetPWD);
            return;
        }
        auto *form = new TfrmForgetPWD();
        ShowAndRaise(form);
        form->Navigate();
    });
}

void RegisterForgetPWDForm(TDialogWizard &AWizard)
{
    AWizard.Routines.OpenForgetPWDForm = OpenForgetPWDForm;
}
