#include "dialogs/JoinGroupRequestFrm.h"

#include "UI/Button.h"
#include "UI/CheckBox.h"
#include "UI/Edit.h"
#include "UI/Label.h"
#include "UI/LayoutTable.h"
#include "UI/MessageBox.h"
#include "UI/PageControl.h"
#include "UI/Panel.h"
#include "UI/RequestFailureBox.h"
#include "UI/SkinManager.h"
#include "UI/TextField.h"
#include "core/DisplayText.h"
#include "core/GlobalClient.h"
#include "dialogwizard/DialogWizard.h"
#include "directory/Search.h"
#include "messaging/MsgBox.h"

namespace {

const TLogScope kLog = DialogLog("JoinGroupRequestFrm", "TfrmJoinGroupRequest");

// The server's code for an answer to a request that no longer waits for one.
constexpr qint32 CodeNoOpenRequest = 25;

TFormList<TfrmJoinGroupRequest> &Forms()
{
    static TFormList<TfrmJoinGroupRequest> forms;
    return forms;
}

} // namespace

TfrmJoinGroupRequest::TfrmJoinGroupRequest(QWidget *AParent) : TJoinGroupDialog(310, 1, AParent)
{
    using namespace Layout;
    const TUIFont text{UIFontName, 12, 0, 0};
    TRyPanel *&client = pnlClient;
    TRyTabSheet *&page = FPages[0];
    auto *layout = NewLayout();
    layout->Build({
        Row(lblContent).In(page).At(8, 8).Font(text).Caption(tr("对方请求加入群:")),
        Row(mmContent).In(page).At(8, 30, W - 16, 120).Accessible(tr("对方请求加入群:")),
        Row(btnAgree).In(page).At(8, 160, W - 16, 22).Caption(tr("同意")),
        Row(btnRefuse).In(page).At(8, 188, 60, 22).Caption(tr("拒绝")),
        Row(edtRefuseText).In(page).At(70, 188, W - 78, 24).Accessible(tr("拒绝")),
        Row(btnNext).In(client).At(W - 176, H - 40, 75, 26).Caption(tr("确定")),
        Row(btnCancel).In(client).At(W - 91, H - 40, 75, 26).Caption(tr("忽略")),
    });
    mmContent->setReadOnly(true);
    LimitToField(edtRefuseText, TTextField::JoinMessage);
    connect(btnAgree, &TRyMarkControl::Changed, this, [this] { SetAgreeState(true); });
    connect(btnRefuse, &TRyMarkControl::Changed, this, [this] { SetAgreeState(false); });
    connect(btnNext, &TRyBaseButton::clicked, this,
            [this] { kLog.Guard("btnNextClick", [&] { btnNextClick(); }); });
    connect(btnCancel, &TRyBaseButton::clicked, this, &QWidget::close);
    // Enter in the refusal's reason answers as "确定" does.
    connect(edtRefuseText, &QLineEdit::returnPressed, btnNext, &TRyBaseButton::Click);
    btnAgree->SetChecked(true);
    SetAgreeState(true);
    // Another manager's answer settles the request: there is nothing left to answer here.
    FOnSettled = OnJoinGroupRequestSettled.Subscribe([this](qint32 AGroupId, qint32 AUserId) {
        if (AGroupId == FGroupId && AUserId == FUserId)
            close();
    });
    Forms().Add(this);
}

TfrmJoinGroupRequest::~TfrmJoinGroupRequest()
{
    Forms().Remove(this);
}

void TfrmJoinGroupRequest::SetAgreeState(bool AAgree)
{
    // The reason is typed only when refusing.
    edtRefuseText->setEnabled(!AAgree);
    if (!AAgree)
        edtRefuseText->setFocus();
}

void TfrmJoinGroupRequest::LoadData(qint32 AGroupId, qint32 AUserId, const QString &AContent)
{
    FGroupId = AGroupId;
    FUserId = AUserId;
    FContent = AContent;
    setWindowTitle(tr("加入群组请求"));
    ShowGroup(AGroupId, KnownGroupName(AGroupId));
    mmContent->setPlainText(DisplayLines(AContent));
}

void TfrmJoinGroupRequest::btnNextClick()
{
    if (!btnAgree->Checked() && !btnRefuse->Checked())
        return;
    if (!GlobalClient || !btnNext->isEnabled())
        return;
    const bool agree = btnAgree->Checked();
    if (!agree && !CheckFieldBox(edtRefuseText))
        return;
    // Answered once: the button waits for the server. The request leaves the message box
    // only once the server has the answer; on anything else the window stays as it was.
    btnNext->setEnabled(false);
    HoldWhileWaiting(this, GlobalClient->SearchManager()->SendJoinGroupResponse(
                               FGroupId, FUserId,
                               agree ? QString() : edtRefuseText->text().trimmed(), agree ? 1 : 0),
                     tr("正在发送…"))
        .Then(this, [this](const TRequestResult &AResult) {
            btnNext->setEnabled(true);
            // Answered meanwhile by another manager: settled all the same, so it leaves the
            // message box, and the window says so as it goes.
            if (AResult.Outcome == TRequestOutcome::Refused && AResult.Code == CodeNoOpenRequest) {
                RyMessageBox(AResult.Reason, mbtOK, mbiWarning);
                if (GlobalClient)
                    GlobalClient->SearchManager()->SettleJoinGroupRequest(FGroupId, FUserId);
                close();
                return;
            }
            if (!AResult.Done()) {
                RyMessageBox(
                    TOutcomeWords{tr("回复未能发送："), tr("回复可能没有送达：")}.Text(AResult),
                    mbtOK, mbiWarning);
                return;
            }
            if (GlobalClient)
                GlobalClient->SearchManager()->SettleJoinGroupRequest(FGroupId, FUserId);
            close();
        });
}

TfrmJoinGroupRequest *FindJoinGroupRequestForm(qint32 AGroupId, qint32 AUserId)
{
    return Forms().Find(GroupUserKey(AGroupId, AUserId));
}

void OpenJoinGroupRequestForm(int AGroupId, int AUserId, const QString &AContent)
{
    std::lock_guard lock(FormListLock());
    TfrmJoinGroupRequest *form = Forms().Find(GroupUserKey(AGroupId, AUserId));
    if (!form) {
        form = new TfrmJoinGroupRequest();
        form->LoadData(AGroupId, AUserId, AContent);
    }
    ShowAndRaise(form);
}

void CloseAllJoinGroupRequestForms()
{
    std::lock_guard lock(FormListLock());
    Forms().CloseAll(kLog);
}

void RegisterJoinGroupRequestForm(TDialogWizard &AWizard)
{
    AWizard.Routines.OpenJoinGroupRequestForm = OpenJoinGroupRequestForm;
    AWizard.Routines.CloseAllJoinGroupRequestForms = CloseAllJoinGroupRequestForms;
}
