// The sign-up page: a new account's id goes to the login window through "Client:OnRegisterResult".
#pragma once

#include "dialogs/AccountPageFrm.h"

class TDialogWizard;

class TfrmRegister : public TfrmAccountPage {
    Q_OBJECT

public:
    explicit TfrmRegister(QWidget *AParent = nullptr);
    ~TfrmRegister() override;
};

extern TfrmRegister *frmRegister;
void OpenRegisterForm();
void RegisterRegisterForm(TDialogWizard &AWizard);
