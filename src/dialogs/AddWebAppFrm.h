// The dialog that adds a web application of the user's own ("添加应用"); one at a time.
#pragma once

#include "dialogs/WebAppEditFrm.h"

class TDialogWizard;
class TfrmAddWebApp : public TfrmWebAppEdit {
    Q_OBJECT

public:
    explicit TfrmAddWebApp(QWidget *AParent = nullptr);
    ~TfrmAddWebApp() override;

protected:
    void btnOKClick() override;
    void btnLoadAppImageClick() override;
    void imgboxAppImageClick() override;
};

// The open dialog, or none.
extern TfrmAddWebApp *frmAddWebApp;
void OpenAddWebAppForm();
void CloseAddWebAppForm();
// Makes the routines above the dialog wizard's.
void RegisterAddWebAppForm(TDialogWizard &AWizard);
