// The information window of a web application: its picture, name, address and introduction,
// read-only; one window per application.
#pragma once

#include "dialogs/WebAppDialogs.h"

class TDialogWizard;
class TLayoutTable;
class TRyButton;
class TRyEdit;
class TRyGroupTitlePanel;
class TRyImageBox;
class TRyLabel;
class TRyMemo;
class TWebAppItem;

class TfrmViewWebApp : public TDialogToolForm {
    Q_OBJECT

public:
    explicit TfrmViewWebApp(QWidget *AParent = nullptr);
    ~TfrmViewWebApp() override;

    qint32 AppId() const { return FAppId; }
    void LoadFromItem(const TWebAppItem &AApp);

    TRyImageBox *imgboxAppImage = nullptr;
    TRyLabel *lblWebAppName = nullptr;
    TRyEdit *edtWebAppName = nullptr;
    TRyLabel *lblWebAppURL = nullptr;
    TRyEdit *edtWebAppURL = nullptr;
    TRyGroupTitlePanel *pnlIntroduction = nullptr;
    TRyMemo *mmIntroduction = nullptr;
    TRyGroupTitlePanel *pnlPostData = nullptr;
    TRyMemo *mmPostData = nullptr;
    TRyButton *btnClose = nullptr;

private:
    qint32 FAppId = 0;
    TLayoutTable *FLayout = nullptr;
};

TfrmViewWebApp *FindViewWebAppForm(qint32 AAppId);
void OpenViewWebAppForm(qint32 AAppId);
void CloseAllViewWebAppForms();
// Makes the routines above the dialog wizard's.
void RegisterViewWebAppForm(TDialogWizard &AWizard);
