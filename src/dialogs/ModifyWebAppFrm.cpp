#include "dialogs/ModifyWebAppFrm.h"

#include "UI/Button.h"
#include "UI/ImageBox.h"
#include "UI/RequestFailureBox.h"
#include "dialogs/WebAppDialogs.h"
#include "directory/WebApps.h"
#include "dialogwizard/DialogWizard.h"

#include <QFileInfo>

namespace {

const TLogScope kLog("ModifyWebAppFrm", "TfrmModifyWebApp");

TWebAppFormList<TfrmModifyWebApp> &Forms()
{
    static TWebAppFormList<TfrmModifyWebApp> forms;
    return forms;
}

} // namespace

TfrmModifyWebApp::TfrmModifyWebApp(QWidget *AParent) : TfrmWebAppEdit(AParent)
{
    setWindowTitle(tr("修改应用"));
    Forms().Add(this);
}

TfrmModifyWebApp::~TfrmModifyWebApp()
{
    Forms().Remove(this);
}

void TfrmModifyWebApp::LoadFromItem(const TWebAppItem &AApp)
{
    kLog.Guard("LoadFromItem", [&] {
        FAppId = AApp.AppId();
        FLoaded.AppName = AApp.AppName();
        FLoaded.Category = AApp.Category();
        FLoaded.Introduction = AApp.Introduction();
        FLoaded.AppUrl = AApp.AppURL();
        FLoaded.Method = AApp.Method();
        FLoaded.PostData = AApp.PostData();
        FLoaded.Popup = qint16(AApp.Popup());
        FLoaded.ClientWebBrowser = AApp.ClientWebBrowser();
        FLoaded.WebBrowserWidth = AApp.WebBrowserWidth();
        FLoaded.WebBrowserHeight = AApp.WebBrowserHeight();
        FLoaded.ShortCut = AApp.ShortCut();
        SetValues(FLoaded);
        if (!AApp.AppImage().isEmpty()) {
            FAppImageFileName = TWebAppManager::LocalImageFileName(AApp.AppImage());
            if (!FAppImageFileName.isEmpty() && QFileInfo::exists(FAppImageFileName))
                imgboxAppImage->LoadFromFile(FAppImageFileName);
        }
    });
}

void TfrmModifyWebApp::btnLoadAppImageClick()
{
    kLog.Guard("btnLoadAppImageClick", [&] {
        // The icon goes at once; cancelling the dialog afterwards keeps it.
        if (ChooseIcon())
            if (TWebAppManager *manager = WebAppDialogs::Manager())
                manager->ChangeWebAppImage(FAppId, FAppImageFileName)
                    .Then(this, [this](const TRequestResult &AResult) {
                        if (!AResult.Done())
                            TellRequestFailure(this, AResult, tr("应用图标未能更换："));
                    });
    });
}

void TfrmModifyWebApp::btnOKClick()
{
    kLog.Guard("btnOKClick", [&] {
        const TWebAppValues v = Values();
        if (v == FLoaded) {
            CloseLater();
            return;
        }
        if (!Validate())
            return;
        if (TWebAppManager *manager = WebAppDialogs::Manager())
            AwaitChange(manager->ModifyWebApp(FAppId, v.AppName, v.Category, v.Introduction,
                                              v.AppUrl, v.Method, v.PostData, v.Popup,
                                              v.ClientWebBrowser, v.WebBrowserWidth,
                                              v.WebBrowserHeight, v.ShortCut),
                        this, btnOK, tr("应用未能修改："), [this] { CloseLater(); });
    });
}

TfrmModifyWebApp *FindModifyWebAppForm(qint32 AAppid)
{
    return Forms().Find(AAppid);
}

void OpenModifyWebAppForm(qint32 AAppid)
{
    Forms().Open(AAppid, kLog, "OpenModifyWebAppForm");
}

void CloseAllModifyWebAppForms()
{
    Forms().CloseAll(kLog, "CloseAllModifyWebAppForms");
}

void RegisterModifyWebAppForm(TDialogWizard &AWizard)
{
    AWizard.Routines.OpenModifyWebAppForm = OpenModifyWebAppForm;
    AWizard.Routines.CloseAllModifyWebAppForms = CloseAllModifyWebAppForms;
}
