#include "dialogs/ModifyWebAppFrm.h"

#include "UI/Button.h"
#include "UI/ImageBox.h"
#include "UI/RequestFailureBox.h"
#include "core/BindingEvents.h"
#include "core/EditedCopy.h"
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

// The application's values as the dialog shows them: texts trimmed, the two choices 0 or 1.
TWebAppValues ShownValues(const TWebAppItem &AApp)
{
    TWebAppValues v;
    v.AppName = AApp.AppName().trimmed();
    v.Category = AApp.Category().trimmed();
    v.Introduction = AApp.Introduction().trimmed();
    v.AppUrl = AApp.AppURL().trimmed();
    v.Method = AApp.Method() != 0 ? 1 : 0;
    v.PostData = AApp.PostData().trimmed();
    v.Popup = AApp.Popup() == 1 ? 1 : 0;
    v.ClientWebBrowser = AApp.ClientWebBrowser();
    v.WebBrowserWidth = AApp.WebBrowserWidth();
    v.WebBrowserHeight = AApp.WebBrowserHeight();
    v.ShortCut = AApp.ShortCut();
    return v;
}

// AHeld with every value the person changed since the dialog showed AShown.
TWebAppValues Kept(const TWebAppValues &ATyped, const TWebAppValues &AShown, TWebAppValues AHeld)
{
    using V = TWebAppValues;
    EditedCopy::TakeChanged(AHeld, ATyped, AShown, &V::AppName, &V::Category, &V::Introduction,
                            &V::AppUrl, &V::Method, &V::PostData, &V::Popup, &V::ClientWebBrowser,
                            &V::WebBrowserWidth, &V::WebBrowserHeight, &V::ShortCut);
    return AHeld;
}

} // namespace

TfrmModifyWebApp::TfrmModifyWebApp(QWidget *AParent) : TfrmWebAppEdit(AParent)
{
    setWindowTitle(tr("修改应用"));
    Forms().Add(this);
    // The list comes whole after every change of the user's applications, here or elsewhere.
    FOnGetWebApps = OnGetWebApps.Subscribe([this] { kLog.Guard("FollowApp", [&] { FollowApp(); }); });
}

TfrmModifyWebApp::~TfrmModifyWebApp()
{
    Forms().Remove(this);
}

void TfrmModifyWebApp::LoadFromItem(const TWebAppItem &AApp)
{
    kLog.Guard("LoadFromItem", [&] {
        FAppId = AApp.AppId();
        FShown = ShownValues(AApp);
        SetValues(FShown);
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
                            TellRequestFailure(
                                this, AResult,
                                {tr("应用图标未能更换："), tr("应用图标可能没有更换：")});
                    });
    });
}

void TfrmModifyWebApp::FollowApp()
{
    const TWebAppItem *app = WebAppDialogs::FindApp(FAppId);
    if (!app)
        return;
    const TWebAppValues held = ShownValues(*app);
    SetValues(Kept(Values(), FShown, held));
    FShown = held;
}

void TfrmModifyWebApp::btnOKClick()
{
    kLog.Guard("btnOKClick", [&] {
        const TWebAppValues typed = Values();
        if (typed == FShown) {
            CloseLater();
            return;
        }
        if (!Validate())
            return;
        // Only what the person changed goes from the dialog; the other values go as the list
        // holds them now, so that a change made elsewhere meanwhile stays.
        const TWebAppItem *app = WebAppDialogs::FindApp(FAppId);
        const TWebAppValues v = app ? Kept(typed, FShown, ShownValues(*app)) : typed;
        if (TWebAppManager *manager = WebAppDialogs::Manager())
            AwaitChange(
                manager->ModifyWebApp(FAppId, v.AppName, v.Category, v.Introduction, v.AppUrl,
                                      v.Method, v.PostData, v.Popup, v.ClientWebBrowser,
                                      v.WebBrowserWidth, v.WebBrowserHeight, v.ShortCut),
                this, {tr("应用未能修改："), tr("应用可能没有修改：")}, [this] { CloseLater(); });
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
