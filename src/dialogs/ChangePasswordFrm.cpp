#include "dialogs/ChangePasswordFrm.h"

#include "UI/Button.h"
#include "UI/Edit.h"
#include "UI/ImageBox.h"
#include "UI/Label.h"
#include "UI/LayoutTable.h"
#include "UI/MessageBox.h"
#include "UI/PageControl.h"
#include "UI/Palette.h"
#include "UI/Panel.h"
#include "UI/PasswordEdit.h"
#include "UI/RequestFailureBox.h"
#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "core/BindingEvents.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "core/MD5.h"
#include "core/Notices.h"
#include "core/PasswordRule.h"
#include "dialogwizard/DialogWizard.h"

#include <QCloseEvent>
#include <QKeyEvent>

#include <mutex>

TfrmChangePassword *frmChangePassword = nullptr;

namespace {

const TLogScope kLog = DialogLog("ChangePasswordFrm", "TfrmChangePassword");

// The server's refusal of a change without a fresh answer to the security question.
constexpr int ErrorWrongAnswers = 6;
// The server's answer to a fetch of the questions when none are set.
constexpr int ErrorNoProtection = 5;

TCurrentUser *Me()
{
    return GlobalClient ? GlobalClient->CurrentUser() : nullptr;
}

} // namespace

TfrmChangePassword::TTimings &TfrmChangePassword::Timings()
{
    static TTimings timings;
    return timings;
}

TfrmChangePassword::TfrmChangePassword(QWidget *AParent) : TDialogForm(AParent)
{
    ResetBorderIcons(biSystemMenu | biMinimize);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowTitle(tr("修改密码"));
    CreateControls();
    SetClientSize(ClientWidth, ClientHeight);
    frmChangePassword = this;
    tmWait.setInterval(Timings().Interval);
    connect(&tmWait, &QTimer::timeout, this,
            [this] { kLog.Guard("tmWaitTimer", [&] { tmWaitTimer(); }); });
    InstallBindingEvents();
    btnNext->hide();
    SetStep(lblStep1, tr("正在获取验证信息..."), false);
    StartWait(lblStep1);
    Fetch();
}

TfrmChangePassword::~TfrmChangePassword()
{
    // A reply that comes after the wizard has gone finds no one to tell.
    FBindings.clear();
    if (frmChangePassword == this)
        frmChangePassword = nullptr;
}

void TfrmChangePassword::CreateControls()
{
    using namespace Layout;
    TRyPanel *&client = pnlClient;
    pgctrlClient = new TRyPageControl(client);
    FPages = MakeWizardPages(pgctrlClient, 4);
    TRyTabSheet *&fetching = FPages[pgFetching];
    TRyTabSheet *&validate = FPages[pgValidate];
    TRyTabSheet *&password = FPages[pgPassword];
    TRyTabSheet *&done = FPages[pgDone];
    const TUIFont text{UIFontName, 12, 0, 0};
    NewLayout()->Build({
        // The page grows downwards, and the buttons with the window's bottom, when a
        // failure's reason needs more lines than the page has room for.
        Row(pgctrlClient).In(client).At(8, 0, 332, 135).Anchored(akLeft | akTop | akBottom),
        Row(lblStep1).In(fetching).At(12, 30).Font(text),
        Row(lblStep2).In(validate).At(12, 0).Font(text).Caption(tr("密保问题验证")),
        Row(lblQuestion).In(validate).At(12, 30).Font(text).Caption(tr("问题:")),
        Row(edtQuestion1_Validate).In(validate).At(60, 26, 256, 22).Accessible(tr("问题:")),
        Row(lblAnswer).In(validate).At(12, 60).Font(text).Caption(tr("答案:")),
        Row(edtAnswer1_Validate).In(validate).At(60, 56, 256, 22).Accessible(tr("答案:")),
        Row(lblStep3).In(password).At(12, 0).Font(text).Caption(tr("设置新的密码")),
        Row(lblOld).In(password).At(12, 24).Font(text).Caption(tr("旧的密码:")),
        Row(edtPassword_Old).In(password).At(84, 20, 232, 22).Accessible(tr("旧的密码:")),
        Row(lblNew).In(password).At(12, 50).Font(text).Caption(tr("新的密码:")),
        Row(edtPassword_New).In(password).At(84, 46, 232, 22).Accessible(tr("新的密码:")),
        Row(lblConfirm).In(password).At(12, 76).Font(text).Caption(tr("密码确认:")),
        Row(edtPassword_Confirm).In(password).At(84, 72, 232, 22).Accessible(tr("密码确认:")),
        Row(imgOK).In(done).At(12, 22, 32, 32),
        Row(lblStep4).In(done).At(52, 30).Font(text).Caption(tr("新密码已设置成功。")),
        Row(lblReason2).In(validate).At(12, 84, 308, 20).Font(text).Visible(false),
        Row(lblReason3).In(password).At(12, 100, 308, 20).Font(text).Visible(false),
        Row(btnNext).In(client).At(W - 170, H - 36, 75, 26).Anchored(akLeft | akBottom),
        Row(btnCancel)
            .In(client)
            .At(W - 87, H - 36, 75, 26)
            .Anchored(akLeft | akBottom)
            .Caption(tr("关闭")),
    });
    // A long sentence (a reason the server or the connection gives) wraps within the page.
    lblStep1->resize(308, lblStep1->height());
    for (TRyLabel *label : {lblStep1, lblReason2, lblReason3})
        label->SetWordWrap(true);
    for (TRyPasswordEdit *edit : {edtPassword_Old, edtPassword_New, edtPassword_Confirm})
        edit->SetPasswordChar(u'●');
    edtQuestion1_Validate->setReadOnly(true);
    edtQuestion1_Validate->setStyleSheet(QString());
    QPalette field = edtQuestion1_Validate->palette();
    field.setColor(QPalette::Base, CurrentPalette().AccentTint);
    edtQuestion1_Validate->setPalette(field);
    imgOK->SetShowFrame(false);
    imgOK->SetWhiteBackground(false);
    if (ResourceManager)
        imgOK->LoadFromGPImage(ResourceManager->GetImageByName(QStringLiteral("Others\\ok.png")));
    connect(btnNext, &TRyBaseButton::clicked, this,
            [this] { kLog.Guard("btnNextClick", [&] { btnNextClick(); }); });
    connect(btnCancel, &TRyBaseButton::clicked, this, [this] { close(); });
}

void TfrmChangePassword::InstallBindingEvents()
{
    // Each step's answer comes to this window's own request, so that another window's
    // question neither turns the page nor takes the focus from the box being typed into.
}

void TfrmChangePassword::Fetch()
{
    TCurrentUser *me = Me();
    if (!me)
        return;
    me->GetPwdProtection().Then(this, [this](const TRequestResult &AResult) {
        if (ActivePage() != pgFetching)
            return;
        // A refusal with "none set" is an answer too: the password is changed without it.
        if (AResult.Done() || AResult.Code == ErrorNoProtection)
            return kLog.Guard("OnClient_GetPwdProtectionExecute", [&] { OnGetPwdProtection(); });
        StopWait();
        SetStep(lblStep1, tr("未能获取验证信息：") + AResult.Reason, true);
        ArmNext(tr("重试"));
    });
}

TfrmChangePassword::TPage TfrmChangePassword::ActivePage() const
{
    return TPage(std::max(0, int(FPages.indexOf(pgctrlClient->ActivePage()))));
}

void TfrmChangePassword::ShowPage(TPage APage)
{
    pgctrlClient->SetActivePage(FPages.value(APage));
}

void TfrmChangePassword::SetStep(TRyLabel *ALabel, const QString &AText, bool AError)
{
    // A step reads in the surface's text colour, which follows the skin; an error in red.
    ALabel->SetFont(
        {UIFontName, 12, 0,
         AError ? TSkinHelper::FromQColor(CurrentPalette().Danger) : SurfaceTextColor});
    ALabel->SetCaption(AText);
    // A new step line ends the failure told below the boxes, and the window its room.
    for (TRyLabel *reason : {lblReason2, lblReason3})
        if (reason)
            reason->hide();
    if (pnlClient && pnlClient->height() != ClientHeight)
        SetClientSize(ClientWidth, ClientHeight);
}

void TfrmChangePassword::SetFailure(TRyLabel *AStep, TRyLabel *AReasonLabel, const QString &AHead,
                                    const QString &AReason)
{
    SetStep(AStep, AHead, true);
    AReasonLabel->SetFont(AStep->Font());
    AReasonLabel->SetCaption(AReason);
    // The reason takes the lines it needs; the window grows to keep them above the buttons.
    AReasonLabel->resize(AReasonLabel->width(), AReasonLabel->AutoSizeExtent().height());
    AReasonLabel->show();
    const int bottom = AReasonLabel->mapTo(pnlClient, QPoint(0, AReasonLabel->height())).y();
    // The buttons' row, 36 from the bottom as the table places it.
    SetClientSize(ClientWidth, std::max(ClientHeight, bottom + 4 + 36));
}

void TfrmChangePassword::StartWait(TRyLabel *AStepLabel)
{
    TUIFont font = AStepLabel->Font();
    font.Color = SurfaceTextColor;
    AStepLabel->SetFont(font);
    tmWait.stop();
    FTicks = 0;
    tmWait.setInterval(Timings().Interval);
    tmWait.start();
}

void TfrmChangePassword::StopWait()
{
    tmWait.stop();
    FTicks = 0;
}

void TfrmChangePassword::ArmNext(const QString &ACaption)
{
    btnNext->SetCaption(ACaption);
    btnNext->setEnabled(true);
    btnNext->show();
}

void TfrmChangePassword::EnabledEdits_ActivePageIndex1(bool AEnabled)
{
    edtAnswer1_Validate->setEnabled(AEnabled);
}

void TfrmChangePassword::EnabledEdits_ActivePageIndex2(bool AEnabled)
{
    for (TRyPasswordEdit *edit : {edtPassword_Old, edtPassword_New, edtPassword_Confirm})
        edit->setEnabled(AEnabled);
}

void TfrmChangePassword::OnGetPwdProtection()
{
    StopWait();
    const TCurrentUser *me = Me();
    if (me && me->IsSetPwdProtection()) {
        edtQuestion1_Validate->setText(me->PwdProtection_Question1());
        ShowPage(pgValidate);
        ArmNext(tr("验证"));
        edtAnswer1_Validate->setFocus();
    } else {
        ShowPage(pgPassword);
        ArmNext(tr("设置"));
        edtPassword_Old->setFocus();
    }
}

void TfrmChangePassword::OnValidatePwdProtection(const TRequestResult &AResult)
{
    StopWait();
    if (AResult.Done()) {
        // After a refused change the page comes back with what was typed, ready again.
        SetStep(lblStep3, tr("设置新的密码"), false);
        EnabledEdits_ActivePageIndex2(true);
        ShowPage(pgPassword);
        ArmNext(tr("设置"));
        edtPassword_Old->setFocus();
        return;
    }
    EnabledEdits_ActivePageIndex1(true);
    if (AResult.Code == ErrorWrongAnswers)
        SetStep(lblStep2, tr("答案不正确，未通过验证！"), true);
    else
        SetFailure(lblStep2, lblReason2,
                   TOutcomeWords{tr("未能验证："), tr("可能没有验证：")}.Heading(AResult),
                   AResult.Reason);
    ArmNext(tr("验证"));
}

void TfrmChangePassword::OnChangePassword(const TRequestResult &AResult)
{
    StopWait();
    const qint32 code = AResult.Outcome == TRequestOutcome::Refused ? AResult.Code : -1;
    if (AResult.Done()) {
        SetStep(lblStep4, tr("新密码已设置成功。"), false);
        ShowPage(pgDone);
        btnNext->hide();
        btnCancel->SetCaption(tr("完成"));
    } else if (code == 10) {
        EnabledEdits_ActivePageIndex2(true);
        edtPassword_New->clear();
        edtPassword_Confirm->clear();
        SetStep(lblStep3, tr("旧的密码有误！"), true);
        ArmNext(tr("设置"));
        edtPassword_Old->setFocus();
    } else if (code == ErrorWrongAnswers && Me() && Me()->IsSetPwdProtection()) {
        // The server takes a change only shortly after the answer, on the same connection:
        // the person answers again, and the passwords typed wait on their page.
        edtAnswer1_Validate->clear();
        EnabledEdits_ActivePageIndex1(true);
        SetStep(lblStep2, tr("密保验证已失效，请重新回答密保问题！"), true);
        ShowPage(pgValidate);
        ArmNext(tr("验证"));
        edtAnswer1_Validate->setFocus();
    } else {
        // Anything else: the page comes back so that the person can try again.
        EnabledEdits_ActivePageIndex2(true);
        SetFailure(
            lblStep3, lblReason3,
            TOutcomeWords{tr("新密码设置失败："), tr("新密码可能没有设置成功：")}.Heading(AResult),
            AResult.Reason);
        ArmNext(tr("设置"));
        edtPassword_Old->setFocus();
    }
}

void TfrmChangePassword::btnNextClick()
{
    TCurrentUser *me = Me();
    switch (ActivePage()) {
    case pgFetching:
        btnNext->setEnabled(false);
        SetStep(lblStep1, tr("正在获取验证信息..."), false);
        StartWait(lblStep1);
        Fetch();
        return;
    case pgValidate: {
        const QString answer = edtAnswer1_Validate->text().trimmed();
        if (answer.isEmpty()) {
            RyMessageBox(tr("请输入“答案1”的内容！"), mbtOK, mbiWarning);
            edtAnswer1_Validate->setFocus();
            return;
        }
        EnabledEdits_ActivePageIndex1(false);
        btnNext->setEnabled(false);
        SetStep(lblStep2, tr("正在进行密保验证..."), false);
        StartWait(lblStep2);
        if (!me)
            return;
        HoldWhileWaiting(this, me->ValidatePwdProtection(answer, QString(), QString()),
                         tr("正在验证…"))
            .Then(this, [this](const TRequestResult &AResult) {
                if (ActivePage() != pgValidate)
                    return;
                kLog.Guard("OnClient_ValidatePwdProtectionExecute",
                           [&] { OnValidatePwdProtection(AResult); });
            });
        return;
    }
    case pgPassword: {
        // Read by the rule every sign-in reads its password by, so that what is set here is
        // what the login window, the command line and a remembered account send.
        const QString oldPassword = NormalPassword(edtPassword_Old->Text());
        const QString newPassword = NormalPassword(edtPassword_New->Text());
        const QString confirm = NormalPassword(edtPassword_Confirm->Text());
        const auto refuse = [](const QString &AText, QWidget *ABox) {
            RyMessageBox(AText, mbtOK, mbiWarning);
            ABox->setFocus();
        };
        if (oldPassword.isEmpty())
            return refuse(tr("请输入旧的密码！"), edtPassword_Old);
        if (newPassword.isEmpty())
            return refuse(tr("请输入新的密码！"), edtPassword_New);
        // A password no sign-in can send would lock its owner out.
        if (const TPasswordFault fault = NewPasswordFault(newPassword);
            fault != TPasswordFault::pfNone)
            return refuse(PasswordFaultText(fault), edtPassword_New);
        if (confirm.isEmpty())
            return refuse(tr("请输入密码确认！"), edtPassword_Confirm);
        if (newPassword != confirm)
            return refuse(tr("两次输入的新密码不一样！"), edtPassword_Confirm);
        EnabledEdits_ActivePageIndex2(false);
        btnNext->setEnabled(false);
        SetStep(lblStep3, tr("正在设置新密码..."), false);
        StartWait(lblStep3);
        if (!me)
            return;
        HoldWhileWaiting(this, me->ChangePassword(MD5StringHex(oldPassword, false),
                                                  MD5StringHex(newPassword, false), newPassword))
            .Then(this, [this](const TRequestResult &AResult) {
                if (ActivePage() != pgPassword)
                    return;
                kLog.Guard("OnClient_ChangePasswordExecute", [&] { OnChangePassword(AResult); });
            });
        return;
    }
    case pgDone:
        return;
    }
}

void TfrmChangePassword::tmWaitTimer()
{
    if (++FTicks < Timings().Ticks)
        return;
    StopWait();
    // The wizard's own wait is over: the window takes input again, and the request's answer,
    // should it still come, moves the wizard on as ever.
    EndHoldsWhileWaiting(this);
    switch (ActivePage()) {
    case pgFetching:
        SetStep(lblStep1, tr("获取验证信息超时！"), true);
        ArmNext(tr("重试"));
        break;
    case pgValidate:
        // The answer box keeps its text: "验证" sends the same answer again.
        SetStep(lblStep2, tr("密保问题验证超时！"), true);
        ArmNext(tr("验证"));
        break;
    case pgPassword:
        // What was typed stays: "设置" sends the same passwords again.
        EnabledEdits_ActivePageIndex2(true);
        SetStep(lblStep3, tr("新密码设置超时！"), true);
        ArmNext(tr("设置"));
        break;
    case pgDone:
        break;
    }
}

void TfrmChangePassword::keyPressEvent(QKeyEvent *AEvent)
{
    if ((AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter) && btnNext->isVisible()
        && btnNext->isEnabled()) {
        btnNext->Click();
        return;
    }
    TDialogForm::keyPressEvent(AEvent);
}

void TfrmChangePassword::closeEvent(QCloseEvent *AEvent)
{
    TDialogForm::closeEvent(AEvent);
    // A closed wizard is deleted later: one opened before then is a new one, never the
    // wizard on its way out, which would take the new window with it.
    if (AEvent->isAccepted() && frmChangePassword == this)
        frmChangePassword = nullptr;
}

void OpenChangePasswordForm()
{
    kLog.Guard("OpenChangePasswordForm", [] {
        std::lock_guard lock(FormListLock());
        ShowAndRaise(frmChangePassword ? frmChangePassword : new TfrmChangePassword());
    });
}

void CloseChangePasswordForm()
{
    kLog.Guard("CloseChangePasswordForm", [] {
        std::lock_guard lock(FormListLock());
        if (frmChangePassword) {
            frmChangePassword->hide();
            frmChangePassword->close();
        }
    });
}

void RegisterChangePasswordForm(TDialogWizard &AWizard)
{
    AWizard.Routines.OpenChangePasswordForm = OpenChangePasswordForm;
    AWizard.Routines.CloseChangePasswordForm = CloseChangePasswordForm;
    // The security question is answered inside this wizard: no window of its own is ever
    // opened, so closing it has nothing to do and nothing to report.
    AWizard.Routines.CloseChangePwdProtectForm = [] {};
}
