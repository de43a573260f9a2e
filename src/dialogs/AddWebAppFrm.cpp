#include "dialogs/AddWebAppFrm.h"

#include "UI/Button.h"
#include "UI/RequestFailureBox.h"
#include "core/ExceptionLogger.h"
#include "dialogs/WebAppDialogs.h"
#include "directory/WebApps.h"
#include "dialogwizard/DialogWizard.h"

#include <mutex>

TfrmAddWebApp *frmAddWebApp = nullptr;

namespace {

const TLogScope kLog("AddWebAppFrm", "TfrmAddWebApp");

} // namespace

TfrmAddWebApp::TfrmAddWebApp(QWidget *AParent) : TfrmWebAppEdit(AParent)
{
    setWindowTitle(tr("添加应用"));
    FAppImageFileName.clear();
    frmAddWebApp = this;
}

TfrmAddWebApp::~TfrmAddWebApp()
{
    if (frmAddWebApp == this)
        frmAddWebApp = nullptr;
}

void TfrmAddWebApp::btnLoadAppImageClick()
{
    kLog.Guard("btnLoadAppImageClick", [&] { ChooseIcon(); });
}

void TfrmAddWebApp::imgboxAppImageClick()
{
    btnLoadAppImageClick();
}

void TfrmAddWebApp::btnOKClick()
{
    kLog.Guard("btnOKClick", [&] {
        if (!Validate())
            return;
        const TWebAppValues v = Values();
        if (TWebAppManager *manager = WebAppDialogs::Manager())
            AwaitChange(
                manager->AddWebApp(v.AppName, v.Category, v.Introduction, FAppImageFileName,
                                   v.AppUrl, v.Method, v.PostData, v.Popup, v.ClientWebBrowser,
                                   v.WebBrowserWidth, v.WebBrowserHeight, v.ShortCut),
                this, {tr("应用未能添加："), tr("应用可能没有添加：")}, [this] { CloseLater(); });
    });
}

void OpenAddWebAppForm()
{
    kLog.Guard("OpenAddWebAppForm", [&] {
        std::lock_guard lock(FormListLock());
        if (!frmAddWebApp)
            new TfrmAddWebApp();
        TDialogToolForm::BringForward(frmAddWebApp);
    });
}

void CloseAddWebAppForm()
{
    kLog.Guard("CloseAddWebAppForm", [&] {
        std::lock_guard lock(FormListLock());
        delete frmAddWebApp;
    });
}

void RegisterAddWebAppForm(TDialogWizard &AWizard)
{
    AWizard.Routines.OpenAddWebAppForm = OpenAddWebAppForm;
}
