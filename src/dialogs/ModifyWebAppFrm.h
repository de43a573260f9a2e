// The dialog that changes a web application of the user's own ("修改应用"): a new icon goes
// to the server at once, the other changes on OK, and nothing when nothing changed. A change
// of the application made elsewhere while it is open (the account's other sign-in) shows in
// the fields the person left alone, and OK sends only what the person changed. One dialog
// per application.
#pragma once

#include "dialogs/WebAppEditFrm.h"

#include <memory>

class TBindingEvent;
class TDialogWizard;
class TWebAppItem;

class TfrmModifyWebApp : public TfrmWebAppEdit {
    Q_OBJECT

public:
    explicit TfrmModifyWebApp(QWidget *AParent = nullptr);
    ~TfrmModifyWebApp() override;

    qint32 AppId() const { return FAppId; }
    void LoadFromItem(const TWebAppItem &AApp);

protected:
    void btnOKClick() override;
    void btnLoadAppImageClick() override;

private:
    void FollowApp();

    qint32 FAppId = 0;
    // The application's values as the dialog last showed them from the list.
    TWebAppValues FShown;
    std::unique_ptr<TBindingEvent> FOnGetWebApps;
};

TfrmModifyWebApp *FindModifyWebAppForm(qint32 AAppid);
void OpenModifyWebAppForm(qint32 AAppid);
void CloseAllModifyWebAppForms();
// Makes the routines above the dialog wizard's.
void RegisterModifyWebAppForm(TDialogWizard &AWizard);
