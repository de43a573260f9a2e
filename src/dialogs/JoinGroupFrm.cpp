#include "dialogs/JoinGroupFrm.h"

#include "UI/Button.h"
#include "UI/Edit.h"
#include "UI/ImageBox.h"
#include "UI/Label.h"
#include "UI/LayoutTable.h"
#include "UI/MessageBox.h"
#include "UI/PageControl.h"
#include "UI/Panel.h"
#include "UI/RequestFailureBox.h"
#include "UI/SkinManager.h"
#include "UI/TextField.h"
#include "core/BindingEvents.h"
#include "core/DisplayText.h"
#include "core/FieldLimits.h"
#include "core/GlobalClient.h"
#include "dialogwizard/DialogWizard.h"
#include "directory/Search.h"

namespace {

const TLogScope kLog = DialogLog("JoinGroupFrm", "TfrmJoinGroup");

// Server codes of a refused join request.
constexpr qint32 CodeAlreadyMember = 7;
constexpr qint32 CodeRefused = 23;

TFormList<TfrmJoinGroup> &Forms()
{
    static TFormList<TfrmJoinGroup> forms;
    return forms;
}

} // namespace

TfrmJoinGroup::TfrmJoinGroup(QWidget *AParent) : TJoinGroupDialog(320, 2, AParent)
{
    using namespace Layout;
    const TUIFont text{UIFontName, 12, 0, 0};
    TRyPanel *&client = pnlClient;
    TRyTabSheet *&confirm = FPages[tsConfirm];
    TRyTabSheet *&complete = FPages[tsComplete];
    auto *layout = NewLayout();
    layout->Build({
        Row(lblConfirmText).In(confirm).At(8, 8).Font(text).Caption(tr("请输入验证信息:")),
        Row(mmContent).In(confirm).At(8, 30, W - 16, H - 40).Accessible(tr("请输入验证信息:")),
        Row(imgOK).In(complete).At(8, 30, 32, 32),
        Row(lblCompleteText).In(complete).At(48, 38).Font(text),
        Row(btnNext).In(client).At(W - 176, H - 40, 75, 26).Caption(tr("发送")),
        Row(btnCancel).In(client).At(W - 91, H - 40, 75, 26).Caption(tr("取消")),
    });
    imgOK->SetShowFrame(false);
    imgOK->SetWhiteBackground(false);
    imgOK->LoadFromGPImage(FGPBitmap_OK);
    LimitToField(mmContent, TTextField::JoinMessage);
    connect(btnNext, &TRyBaseButton::clicked, this,
            [this] { kLog.Guard("btnNextClick", [&] { btnNextClick(); }); });
    connect(btnCancel, &TRyBaseButton::clicked, this, &QWidget::close);
    Forms().Add(this);
}

TfrmJoinGroup::~TfrmJoinGroup()
{
    Forms().Remove(this);
}

void TfrmJoinGroup::LoadData(qint32 AGroupId, const QString &AGroupName,
                             TGroupJoinSetting AJoinSetting)
{
    FGroupId = AGroupId;
    FGroupName = AGroupName;
    FJoinSetting = AJoinSetting;
    setWindowTitle(tr("申请加入群组 - ") + DisplayText(AGroupName));
    ShowGroup(AGroupId, AGroupName);
    switch (AJoinSetting) {
    case gjsAllUsers:
        // Joined only once the server says so; until then the window says it is asking.
        Complete(tr("正在加入该群，请稍候..."), QImage());
        Send(QString());
        break;
    case gjsNoJoin:
        Complete(tr("该群不允许任何人加入。"), FGPBitmap_Warning);
        break;
    default:
        ShowPage(tsConfirm);
        break;
    }
}

void TfrmJoinGroup::Complete(const QString &AText, const QImage &APicture)
{
    lblCompleteText->SetCaption(AText);
    imgOK->LoadFromGPImage(APicture);
    imgOK->setVisible(!APicture.isNull());
    ShowPage(tsComplete);
    btnNext->hide();
    btnCancel->SetCaption(tr("完成"));
}

void TfrmJoinGroup::btnNextClick()
{
    if (PageIndex() != tsConfirm || !btnNext->isEnabled() || !CheckFieldBox(mmContent))
        return;
    // Sent once: the button waits for the answer.
    btnNext->setEnabled(false);
    Send(mmContent->toPlainText().trimmed());
}

void TfrmJoinGroup::Send(const QString &AContent)
{
    TRequest request =
        GlobalClient ? GlobalClient->SearchManager()->SendJoinGroupRequest(FGroupId, AContent)
                     : TRequest::NotSent(QStringLiteral("Search.SendJoinGroupRequest"));
    HoldWhileWaiting(this, std::move(request), tr("正在发送请求…")).Then(this, [this](const TRequestResult &AResult) {
        kLog.Guard("OnClient_SendJoinGroupRequestResult", [&] { OnSendResult(AResult); });
    });
}

void TfrmJoinGroup::OnSendResult(const TRequestResult &AResult)
{
    btnNext->setEnabled(true);
    if (AResult.Done()) {
        if (FJoinSetting == gjsAllUsers)
            Complete(tr("已成功加入该群。"), FGPBitmap_OK);
        else
            Complete(tr("已成功发送了加入群请求。"), FGPBitmap_OK);
        return;
    }
    // The group's setting may have changed since the search, or the user is in it already:
    // nothing is left to try.
    if (AResult.Outcome == TRequestOutcome::Refused && AResult.Code == CodeRefused)
        return Complete(tr("该群不允许任何人加入。"), FGPBitmap_Warning);
    if (AResult.Outcome == TRequestOutcome::Refused && AResult.Code == CodeAlreadyMember)
        return Complete(tr("您已经是该群的成员。"), FGPBitmap_Warning);
    if (PageIndex() == tsConfirm) {
        // What was typed stays for another try.
        RyMessageBox(
            TOutcomeWords{tr("加入群请求未能发送："), tr("加入群请求可能没有送达：")}.Text(
                AResult),
            mbtOK, mbiWarning);
        return;
    }
    Complete(TOutcomeWords{tr("未能加入该群："), tr("可能没有加入该群：")}.Text(AResult),
             FGPBitmap_Warning);
}

TfrmJoinGroup *FindJoinGroupForm(qint32 AGroupId)
{
    return Forms().Find(AGroupId);
}

void OpenJoinGroupForm(int AGroupId, const QString &AGroupName, TGroupJoinSetting AJoinSetting)
{
    std::lock_guard lock(FormListLock());
    TfrmJoinGroup *form = Forms().Find(AGroupId);
    if (!form) {
        form = new TfrmJoinGroup();
        form->LoadData(AGroupId, AGroupName, AJoinSetting);
    }
    ShowAndRaise(form);
}

void CloseAllJoinGroupForms()
{
    std::lock_guard lock(FormListLock());
    Forms().CloseAll(kLog);
}

void RegisterJoinGroupForm(TDialogWizard &AWizard)
{
    AWizard.Routines.OpenJoinGroupForm = OpenJoinGroupForm;
    AWizard.Routines.CloseAllJoinGroupForms = CloseAllJoinGroupForms;
}
