#include "dialogs/WebAppSettingFrm.h"

#include "UI/Button.h"
#include "UI/CheckBox.h"
#include "UI/Label.h"
#include "UI/LayoutTable.h"
#include "UI/MessageBox.h"
#include "UI/PasswordEdit.h"
#include "UI/RequestFailureBox.h"
#include "UI/TextField.h"
#include "dialogs/WebAppDialogs.h"
#include "dialogwizard/DialogWizard.h"
#include "directory/WebApps.h"

namespace {

const TLogScope kLog("WebAppSettingFrm", "TfrmWebAppSetting");

// What the masked field shows while the sign-in password is used: no password is kept.
const QString NoPassword = QStringLiteral("000000");

TWebAppFormList<TfrmWebAppSetting> &Forms()
{
    static TWebAppFormList<TfrmWebAppSetting> forms;
    return forms;
}

} // namespace

TfrmWebAppSetting::TfrmWebAppSetting(QWidget *AParent) : TDialogToolForm(QSize(384, 243), AParent)
{
    using namespace Layout;
    setWindowTitle(tr("应用登录设置"));
    const TLayoutValue L = ClientLeft();
    const TLayoutValue T = ClientTop();
    const TUIFont font = TDialogToolForm::LabelFont(this);
    FLayout = new TLayoutTable(this);
    FLayout->Build({
        Row(pnlAccount).At(L + 4, T + 10, 376, 22).Font(font).Caption(tr("帐号与密码")),
        Row(rbCurrentAccount)
            .At(L + 28, T + 40, 300, 22)
            .Font(font)
            .Caption(tr("使用当前帐号与密码")),
        Row(rbCustomPassword)
            .At(L + 28, T + 66, 300, 22)
            .Font(font)
            .Caption(tr("使用当前帐号与自定义密码")),
        Row(rbCustomAccount)
            .At(L + 28, T + 92, 300, 22)
            .Font(font)
            .Caption(tr("使用自定义帐号与密码")),
        Row(lblUserName).At(L + 44, T + 131).Font(font).Caption(tr("登录帐号:")),
        Row(edtUserName).At(L + 112, T + 128, 220, 24).Accessible(tr("登录帐号")),
        Row(lblPassword).At(L + 44, T + 163).Font(font).Caption(tr("登录密码:")),
        Row(edtPassword).At(L + 112, T + 160, 220, 24).Accessible(tr("登录密码")),
        Row(btnOK).At(L + 208, T + 205, 75, 26).Caption(tr("确定")),
        Row(btnCancel).At(L + 293, T + 205, 75, 26).Caption(tr("取消")),
    });
    LimitToField(edtUserName, TTextField::WebAppUserName);
    edtPassword->setMaxLength(50);
    rbCurrentAccount->SetChecked(true);
    edtUserName->setEnabled(false);
    edtPassword->setEnabled(false);
    const std::pair<TRyRadioButton *, qint32> radios[] = {{rbCurrentAccount, waltCurrentAccount},
                                                          {rbCustomPassword, waltCustomPassword},
                                                          {rbCustomAccount, waltCustomAccount}};
    for (const auto &[radio, type] : radios)
        connect(radio, &TRyMarkControl::Changed, this, [this, type = type] {
            if (type != FShownLoginType)
                ChooseLoginType(type);
        });
    connect(btnOK, &TRyBaseButton::clicked, this, &TfrmWebAppSetting::btnOKClick);
    connect(btnCancel, &TRyBaseButton::clicked, this, &QWidget::close);
    Forms().Add(this);
}

TfrmWebAppSetting::~TfrmWebAppSetting()
{
    Forms().Remove(this);
}

qint32 TfrmWebAppSetting::LoginType() const
{
    if (rbCustomAccount->Checked())
        return waltCustomAccount;
    if (rbCustomPassword->Checked())
        return waltCustomPassword;
    return waltCurrentAccount;
}

void TfrmWebAppSetting::ChooseLoginType(qint32 ALoginType)
{
    const QString signedIn = WebAppDialogs::SignedInUserName();
    // The placeholder of the sign-in password is never taken for a password of one's own.
    if (edtPassword->Text() == NoPassword)
        edtPassword->SetText(QString());
    FShownLoginType = ALoginType;
    switch (ALoginType) {
    case waltCurrentAccount:
        rbCurrentAccount->SetChecked(true);
        edtUserName->setText(signedIn);
        edtPassword->SetText(NoPassword);
        edtUserName->setEnabled(false);
        edtPassword->setEnabled(false);
        break;
    case waltCustomPassword:
        rbCustomPassword->SetChecked(true);
        edtUserName->setText(signedIn);
        edtPassword->SetText(QString());
        edtUserName->setEnabled(false);
        edtPassword->setEnabled(true);
        break;
    case waltCustomAccount:
        rbCustomAccount->SetChecked(true);
        edtUserName->clear();
        edtPassword->SetText(QString());
        edtUserName->setEnabled(true);
        edtPassword->setEnabled(true);
        break;
    default:
        break;
    }
}

void TfrmWebAppSetting::LoadFromItem(const TWebAppItem &AApp)
{
    kLog.Guard("LoadFromItem", [&] {
        FAppId = AApp.AppId();
        ChooseLoginType(AApp.LoginType());
        // The sign-in account shows what it uses, whatever an earlier setting left stored.
        if (LoginType() == waltCurrentAccount)
            return;
        edtUserName->setText(AApp.UserName());
        edtPassword->SetText(AApp.Password());
    });
}

void TfrmWebAppSetting::btnOKClick()
{
    kLog.Guard("btnOKClick", [&] {
        const qint32 type = LoginType();
        const QString userName = edtUserName->text().trimmed();
        const QString password = edtPassword->Text().trimmed();
        if (type == waltCustomAccount && userName.isEmpty()) {
            RyMessageBox(tr("请输入自定义的登录帐号！"), mbtOK, mbiWarning);
            edtUserName->setFocus();
            return;
        }
        if (type != waltCurrentAccount && password.isEmpty()) {
            RyMessageBox(tr("请输入自定义的登录密码！"), mbtOK, mbiWarning);
            edtPassword->setFocus();
            return;
        }
        // The setting is kept here first; the window goes once the server has its copy too,
        // and says so when it has not. A setting this computer could not keep is refused here
        // (no code of the server's), and its reason says why.
        TWebAppManager *manager = WebAppDialogs::Manager();
        if (!manager)
            return;
        btnOK->setEnabled(false);
        HoldWhileWaiting(this, manager->SaveLocalSetting(FAppId, type, userName, password))
            .Then(this, [this](const TRequestResult &AResult) {
                btnOK->setEnabled(true);
                if (AResult.Done())
                    return CloseLater();
                const bool keptHere =
                    AResult.Outcome != TRequestOutcome::Refused || AResult.Code != 0;
                TellRequestFailure(
                    this, AResult,
                    keptHere ? TOutcomeWords{tr("登录设置已保存在本机，但未能保存到服务器："),
                                             tr("登录设置已保存在本机，但可能没有保存到服务器：")}
                             : TOutcomeWords{});
            });
    });
}

TfrmWebAppSetting *FindWebAppSettingForm(qint32 AAppId)
{
    return Forms().Find(AAppId);
}

void OpenWebAppSettingForm(qint32 AAppId)
{
    Forms().Open(AAppId, kLog, "OpenWebAppSettingForm");
}

void CloseAllWebAppSettingForms()
{
    Forms().CloseAll(kLog, "CloseAllWebAppSettingForms");
}

void RegisterWebAppSettingForm(TDialogWizard &AWizard)
{
    AWizard.Routines.OpenWebAppSettingForm = OpenWebAppSettingForm;
    AWizard.Routines.CloseAllWebAppSettingForms = CloseAllWebAppSettingForms;
}
