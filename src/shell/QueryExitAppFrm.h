// The exit question: what closing the main window does, hide the program in the tray (minimise
// it to the task bar on a desktop without one) or end it, and whether to ask again. One
// dialog lives from the first question to the end of the program; closing it only hides it,
// and it keeps the user's last choice between questions.
#pragma once

#include "UI/SkinForms.h"

class TRyButton;
class TRyCheckBox;
class TRyLabel;
class TRyRadioButton;

class TfrmQueryExitApp : public TRyToolForm {
    Q_OBJECT

public:
    static constexpr int ClientWidth = 384;
    static constexpr int ClientHeight = 136;

    explicit TfrmQueryExitApp(QWidget *AParent = nullptr);
    ~TfrmQueryExitApp() override;

    TRyCheckBox *chkDontAskMeNextTime = nullptr;
    TRyLabel *lblPrompt = nullptr;
    TRyButton *btnOK = nullptr;
    TRyButton *btnCancel = nullptr;
    TRyRadioButton *rbtnMinAppWhenCloseMainWnd = nullptr;
    TRyRadioButton *rbtnExitAppWhenCloseMainWnd = nullptr;

    // Saves the answer in the user's options, then puts the main window away (in the tray, or
    // on the task bar without one) or ends the program.
    void btnOKClick();
    // Hides the dialog; nothing changes.
    void btnCancelClick();
    // The choice of keeping the program running as this desktop allows it now: the tray, or
    // the task bar with the prompt saying that the desktop shows no tray.
    void FollowSystemTray();

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;

private:
    void PlaceControls();
};

// The dialog once it has been asked for, or none.
extern TfrmQueryExitApp *frmQueryExitApp;

// Creates the dialog on first use (its choice taken from the options), then shows it in
// front, restored when minimised.
void ShowQueryExitAppForm();
// Frees the dialog (at the end of the program).
void FreeQueryExitAppForm();
