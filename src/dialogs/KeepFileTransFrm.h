// The keep-transfers notice ("文件传输提示"): a window that shows transfers is closed while some
// are unfinished; they go on in the background. "下次不再提示" turns the notice off. One window.
#pragma once

#include "dialogs/DialogShared.h"

class TDialogWizard;
class TRyButton;
class TRyCheckBox;
class TRyLabel;

class TfrmKeepFileTrans : public TDialogForm {
    Q_OBJECT

public:
    explicit TfrmKeepFileTrans(QWidget *AParent = nullptr);
    ~TfrmKeepFileTrans() override;

    // The option follows the box at once and is saved.
    void chkDontAskMeNextTimeClick();

    TRyLabel *lblText = nullptr;
    TRyCheckBox *chkDontAskMeNextTime = nullptr;
    TRyButton *btnClose = nullptr;
};

// The open window, or none.
extern TfrmKeepFileTrans *frmKeepFileTrans;
void OpenKeepFileTransForm();
void CloseKeepFileTransForm();
void RegisterKeepFileTransForm(TDialogWizard &AWizard);
