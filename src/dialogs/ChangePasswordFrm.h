// The password change: the security question when one is set, then the old password and the
// new one twice, each step waiting for the server's answer with a time-out.
#pragma once

#include "core/Request.h"
#include "dialogs/DialogShared.h"

#include <QTimer>

#include <memory>
#include <vector>

class TBindingEvent;
class TDialogWizard;
class TRyButton;
class TRyEdit;
class TRyImageBox;
class TRyLabel;
class TRyPageControl;
class TRyPasswordEdit;
class TRyTabSheet;

class TfrmChangePassword : public TDialogForm {
    Q_OBJECT

public:
    enum TPage { pgFetching, pgValidate, pgPassword, pgDone };
    // The wait of each step: a tick every Interval, the time-out at Ticks. Tests shorten the
    // interval.
    struct TTimings {
        std::chrono::milliseconds Interval{1000};
        int Ticks = 15;
    };
    static TTimings &Timings();
    // The client's size while no failure's reason needs more room.
    static constexpr int ClientWidth = 347, ClientHeight = 169;

    explicit TfrmChangePassword(QWidget *AParent = nullptr);
    ~TfrmChangePassword() override;

    TPage ActivePage() const;
    int WaitTicks() const { return FTicks; }
    bool Waiting() const { return tmWait.isActive(); }

    TRyPageControl *pgctrlClient = nullptr;
    TRyLabel *lblStep1 = nullptr, *lblStep2 = nullptr, *lblStep3 = nullptr, *lblStep4 = nullptr;
    // The reason of a failure on the answer's and the passwords' pages, below their boxes.
    TRyLabel *lblReason2 = nullptr, *lblReason3 = nullptr;
    TRyLabel *lblQuestion = nullptr, *lblAnswer = nullptr, *lblOld = nullptr, *lblNew = nullptr,
             *lblConfirm = nullptr;
    TRyEdit *edtQuestion1_Validate = nullptr, *edtAnswer1_Validate = nullptr;
    TRyPasswordEdit *edtPassword_Old = nullptr, *edtPassword_New = nullptr,
                    *edtPassword_Confirm = nullptr;
    TRyImageBox *imgOK = nullptr;
    TRyButton *btnNext = nullptr;
    TRyButton *btnCancel = nullptr;

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;
    void closeEvent(QCloseEvent *AEvent) override;

private:
    void CreateControls();
    void InstallBindingEvents();
    void btnNextClick();
    void tmWaitTimer();
    void StartWait(TRyLabel *AStepLabel);
    void StopWait();
    void SetStep(TRyLabel *ALabel, const QString &AText, bool AError);
    // A failure: the step's line in red, and the reason in red below the page's boxes, on as
    // many lines as it needs.
    void SetFailure(TRyLabel *AStep, TRyLabel *AReasonLabel, const QString &AHead,
                    const QString &AReason);
    void ArmNext(const QString &ACaption);
    void EnabledEdits_ActivePageIndex1(bool AEnabled);
    void EnabledEdits_ActivePageIndex2(bool AEnabled);
    void ShowPage(TPage APage);
    void OnGetPwdProtection();
    void OnValidatePwdProtection(const TRequestResult &AResult);
    // Asks for the security questions; the answer turns the page.
    void Fetch();
    void OnChangePassword(const TRequestResult &AResult);

    QTimer tmWait;
    int FTicks = 0;
    QList<TRyTabSheet *> FPages;
    std::vector<std::unique_ptr<TBindingEvent>> FBindings;
};

extern TfrmChangePassword *frmChangePassword;
void OpenChangePasswordForm();
void CloseChangePasswordForm();
void RegisterChangePasswordForm(TDialogWizard &AWizard);
