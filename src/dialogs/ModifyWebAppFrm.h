// The dialog that changes a web application of the user's own ("修改应用"): a new icon goes
// to the server at once, the other changes on OK, and nothing when nothing changed. One
// dialog per application.
#pragma once

#include "dialogs/WebAppEditFrm.h"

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
    qint32 FAppId = 0;
    // What the dialog was loaded with.
    TWebAppValues FLoaded;
};

TfrmModifyWebApp *FindModifyWebAppForm(qint32 AAppid);
void OpenModifyWebAppForm(qint32 AAppid);
void CloseAllModifyWebAppForms();
// Makes the routines above the dialog wizard's.
void RegisterModifyWebAppForm(TDialogWizard &AWizard);
