// The login setting of a web application ("应用登录设置"): which account and password the
// client fills into the application's address and post data. One window per application.
#pragma once

#include "dialogs/WebAppDialogs.h"

class TDialogWizard;
class TLayoutTable;
class TRyButton;
class TRyEdit;
class TRyGroupTitlePanel;
class TRyLabel;
class TRyPasswordEdit;
class TRyRadioButton;
class TWebAppItem;

class TfrmWebAppSetting : public TDialogToolForm {
    Q_OBJECT

public:
    explicit TfrmWebAppSetting(QWidget *AParent = nullptr);
    ~TfrmWebAppSetting() override;

    qint32 AppId() const { return FAppId; }
    void LoadFromItem(const TWebAppItem &AApp);
    // The login type the radio buttons choose: 0, 1 or 2.
    qint32 LoginType() const;

    TRyGroupTitlePanel *pnlAccount = nullptr;
    TRyRadioButton *rbCurrentAccount = nullptr;
    TRyRadioButton *rbCustomPassword = nullptr;
    TRyRadioButton *rbCustomAccount = nullptr;
    TRyLabel *lblUserName = nullptr;
    TRyEdit *edtUserName = nullptr;
    TRyLabel *lblPassword = nullptr;
    TRyPasswordEdit *edtPassword = nullptr;
    TRyButton *btnOK = nullptr;
    TRyButton *btnCancel = nullptr;

private:
    // The radio button's action: what the edits hold and which of them may be changed.
    void ChooseLoginType(qint32 ALoginType);
    void btnOKClick();

    qint32 FAppId = 0;
    // The login type the edits were last set up for; a click on the radio already chosen
    // keeps what was typed.
    qint32 FShownLoginType = -1;
    TLayoutTable *FLayout = nullptr;
};

TfrmWebAppSetting *FindWebAppSettingForm(qint32 AAppId);
void OpenWebAppSettingForm(qint32 AAppId);
void CloseAllWebAppSettingForms();
// Makes the routines above the dialog wizard's.
void RegisterWebAppSettingForm(TDialogWizard &AWizard);
