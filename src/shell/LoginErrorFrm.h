// The login-error box: one sentence about a refused or lost sign-in, a warning picture and
// a close button. At most one exists; each new text replaces the open box.
#pragma once

#include "UI/SkinForms.h"

#include <QString>

class TDialogWizard;
class TRyButton;
class TRyImageBox;
class TRyLabel;

class TfrmLoginError : public TRyToolForm {
    Q_OBJECT

public:
    explicit TfrmLoginError(QWidget *AParent = nullptr);
    ~TfrmLoginError() override;

    const QString &Text() const { return FText; }
    void SetText(const QString &AValue) { FText = AValue; }
    bool FreeWhenClose() const { return FFreeWhenClose; }
    void SetFreeWhenClose(bool AValue) { FFreeWhenClose = AValue; }
    // Sizes the box for its text and places the picture, the text and the button.
    void Init();

    TRyImageBox *ImageBox = nullptr;
    TRyLabel *lblText = nullptr;
    TRyButton *btnClose = nullptr;

protected:
    void closeEvent(QCloseEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;

private:
    QString FText;
    bool FFreeWhenClose = true;
};

// The open box, or none.
extern TfrmLoginError *frmLoginError;

// Frees any open box and shows a new one with the text in front.
void OpenLoginErrorForm(const QString &AText);
// Hides and frees the box when there is one.
void CloseLoginErrorForm();
// Makes the two routines above the wizard's.
void RegisterLoginErrorForm(TDialogWizard &AWizard);
