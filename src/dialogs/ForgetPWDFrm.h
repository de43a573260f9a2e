// The password-recovery page: the id it reports is told through "Client:OnForgetPWDResult".
#pragma once

#include "dialogs/AccountPageFrm.h"

class TDialogWizard;

class TfrmForgetPWD : public TfrmAccountPage {
    Q_OBJECT

public:
    explicit TfrmForgetPWD(QWidget *AParent = nullptr);
    ~TfrmForgetPWD() override;
};

extern TfrmForgetPWD *frmForgetPWD;
void OpenForgetPWDForm();
void RegisterForgetPWDForm(TDialogWizard &AWizard);
