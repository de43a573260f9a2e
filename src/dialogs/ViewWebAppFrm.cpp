#include "dialogs/ViewWebAppFrm.h"

#include "UI/Button.h"
#include "UI/Edit.h"
#include "UI/ImageBox.h"
#include "UI/Label.h"
#include "UI/LayoutTable.h"
#include "core/DisplayText.h"
#include "dialogs/WebAppDialogs.h"
#include "directory/WebApps.h"
#include "dialogwizard/DialogWizard.h"

namespace {

const TLogScope kLog("ViewWebAppFrm", "TfrmViewWebApp");

TWebAppFormList<TfrmViewWebApp> &Forms()
{
    static TWebAppFormList<TfrmViewWebApp> forms;
    return forms;
}

} // namespace

TfrmViewWebApp::TfrmViewWebApp(QWidget *AParent) : TDialogToolForm(QSize(392, 176), AParent)
{
    using namespace Layout;
    const TLayoutValue L = ClientLeft();
    const TLayoutValue T = ClientTop();
    const TUIFont font = TDialogToolForm::LabelFont(this);
    FLayout = new TLayoutTable(this);
    FLayout->Build({
        Row(imgboxAppImage).At(L + 16, T + 12, 40, 40).Accessible(tr("应用图标")),
        Row(lblWebAppName).At(L + 70, T + 15).Font(font).Caption(tr("应用名称:")),
        Row(edtWebAppName).At(L + 136, T + 12, 240, 22).Accessible(tr("应用名称")),
        Row(lblWebAppURL).At(L + 70, T + 43).Font(font).Caption(tr("应用地址:")),
        Row(edtWebAppURL).At(L + 136, T + 40, 240, 22).Accessible(tr("应用地址")),
        Row(pnlIntroduction).At(L + 4, T + 68, 384, 22).Font(font).Caption(tr("应用介绍")),
        Row(mmIntroduction).At(L + 16, T + 92, 360, 40).Accessible(tr("应用介绍")),
        // What the application is sent stays hidden; it is there for those who look.
        Row(pnlPostData)
            .At(L + 4, T + 68, 384, 22)
            .Font(font)
            .Caption(tr("请求方式"))
            .Visible(false),
        Row(mmPostData).At(L + 16, T + 92, 360, 40).Accessible(tr("请求方式")).Visible(false),
        Row(btnClose).At(L + 301, T + 142, 75, 26).Caption(tr("关闭")),
    });
    imgboxAppImage->SetShowFrame(false);
    for (TRyEdit *edit : {edtWebAppName, edtWebAppURL})
        edit->setReadOnly(true);
    for (TRyMemo *memo : {mmIntroduction, mmPostData})
        memo->setReadOnly(true);
    connect(btnClose, &TRyBaseButton::clicked, this, &QWidget::close);
    Forms().Add(this);
}

TfrmViewWebApp::~TfrmViewWebApp()
{
    Forms().Remove(this);
}

void TfrmViewWebApp::LoadFromItem(const TWebAppItem &AApp)
{
    kLog.Guard("LoadFromItem", [&] {
        FAppId = AApp.AppId();
        setWindowTitle(tr("应用信息 - ") + DisplayText(AApp.AppName()));
        imgboxAppImage->LoadFromGPImage(WebAppDialogs::AppPicture(AApp));
        edtWebAppName->setText(DisplayText(AApp.AppName()));
        edtWebAppName->setCursorPosition(0);
        edtWebAppURL->setText(DisplayText(AApp.AppURL()));
        edtWebAppURL->setCursorPosition(0);
        mmIntroduction->setPlainText(
            AApp.Introduction().isEmpty() ? tr("无") : DisplayLines(AApp.Introduction()));
        mmPostData->setPlainText(
            (AApp.Method() != 0 ? QStringLiteral("POST:\n") : QStringLiteral("GET:\n"))
            + AApp.PostData());
    });
}

TfrmViewWebApp *FindViewWebAppForm(qint32 AAppId)
{
    return Forms().Find(AAppId);
}

void OpenViewWebAppForm(qint32 AAppId)
{
    Forms().Open(AAppId, kLog, "OpenViewWebAppForm");
}

void CloseAllViewWebAppForms()
{
    Forms().CloseAll(kLog, "CloseAllViewWebAppForms");
}

void RegisterViewWebAppForm(TDialogWizard &AWizard)
{
    AWizard.Routines.OpenViewWebAppForm = OpenViewWebAppForm;
    AWizard.Routines.CloseAllViewWebAppForms = CloseAllViewWebAppForms;
}
