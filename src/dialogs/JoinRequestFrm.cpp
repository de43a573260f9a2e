#include "dialogs/JoinRequestFrm.h"

#include "UI/Button.h"
#include "UI/CheckBox.h"
#include "UI/ComboBox.h"
#include "UI/Edit.h"
#include "UI/ImageBox.h"
#include "UI/Label.h"
#include "UI/LayoutTable.h"
#include "UI/MessageBox.h"
#include "UI/PageControl.h"
#include "UI/Palette.h"
#include "UI/Panel.h"
#include "UI/RequestFailureBox.h"
#include "UI/Resource.h"
#include "UI/SkinManager.h"
#include "UI/TextField.h"
#include "core/BindingEvents.h"
#include "core/DisplayText.h"
#include "core/GlobalClient.h"
#include "dialogwizard/DialogWizard.h"
#include "directory/Contacts.h"
#include "directory/DirectoryNotices.h"
#include "directory/Search.h"
#include "messaging/MsgBox.h"

namespace {

const TLogScope kLog = DialogLog("JoinRequestFrm", "TfrmJoinRequest");

TFormList<TfrmJoinRequest> &Forms()
{
    static TFormList<TfrmJoinRequest> forms;
    return forms;
}

} // namespace

TfrmJoinRequest::TfrmJoinRequest(QWidget *AParent) : TJoinDialog(QSize(457, 321), 3, AParent)
{
    CreateControls();
    rbAgreeAndAdd->SetChecked(true);
    UpdateRefuseText();
    FillContactGroupChoice(cbContactGroup, FStoredContactGroupIdList);
    ShowPage(pgConfirm);
    Forms().Add(this);
}

TfrmJoinRequest::~TfrmJoinRequest()
{
    FBindings.clear();
    Forms().Remove(this);
}

void TfrmJoinRequest::CreateControls()
{
    using namespace Layout;
    TRyPanel *&client = pnlClient;
    const TUIFont text{UIFontName, 12, 0, 0};
    BuildCard(100, imgboxFace, {{&lblUserId, 0}, {&lblUserName, 0}, {&lblNickName, 1}});
    TRyTabSheet *&confirm = FPages[pgConfirm];
    TRyTabSheet *&select = FPages[pgSelect];
    TRyTabSheet *&complete = FPages[pgComplete];
    auto *layout = NewLayout();
    layout->Build({
        Row(btnNext).In(client).At(W - 176, H - 40, 75, 26).Caption(tr("确定")),
        Row(btnCancel).In(client).At(W - 91, H - 40, 75, 26).Caption(tr("忽略")),
        Row(lblConfirmText).In(confirm).At(8, 8).Font(text).Caption(tr("对方请求加您为联系人:")),
        Row(mmContent).In(confirm).At(8, 30, W - 16, 80).Accessible(tr("对方请求加您为联系人:")),
        Row(rbAgreeAndAdd)
            .In(confirm)
            .At(8, 118, W - 16, 22)
            .Caption(tr("同意并添加对方为联系人")),
        Row(rbAgree).In(confirm).At(8, 142, W - 16, 22).Caption(tr("同意")),
        Row(rbRefuse).In(confirm).At(8, 166, 60, 22).Caption(tr("拒绝")),
        Row(edtRefuseText).In(confirm).At(70, 166, W - 78, 24).Accessible(tr("拒绝")),
        Row(imgSelectOK).In(select).At(8, 10, 24, 24),
        Row(lblSelectText)
            .In(select)
            .At(40, 14)
            .Font(text)
            .Caption(tr("通过验证。请选择要添加的联系人分组:")),
        Row(lblContactGroup).In(select).At(8, 56).Font(text).Caption(tr("联系人分组:")),
        Row(cbContactGroup).In(select).At(110, 52, W - 122, 26).Accessible(tr("联系人分组:")),
        Row(lblRemarkName).In(select).At(8, 92).Font(text).Caption(tr("备注名(可选):")),
        Row(edtRemarkName).In(select).At(110, 88, W - 122, 26).Accessible(tr("备注名(可选):")),
        Row(imgComplete).In(complete).At(8, 36, 24, 24),
        Row(lblCompleteText)
            .In(complete)
            .At(40, 40)
            .Font(text)
            .Caption(tr("已成功发送添加联系人请求。")),
    });
    for (TRyImageBox *box : {imgboxFace, imgSelectOK, imgComplete}) {
        box->SetShowFrame(box == imgboxFace);
        box->SetWhiteBackground(false);
    }
    imgboxFace->setAccessibleName(tr("头像"));
    imgSelectOK->LoadFromGPImage(FGPBitmap_OK);
    imgComplete->LoadFromGPImage(FGPBitmap_OK);
    mmContent->setReadOnly(true);
    LimitToField(edtRefuseText, TTextField::JoinMessage);
    LimitToField(edtRemarkName, TTextField::RemarkName);
    for (TRyRadioButton *radio : {rbAgreeAndAdd, rbAgree, rbRefuse})
        connect(radio, &TRyMarkControl::Changed, this, [this] { UpdateRefuseText(); });
    connect(btnNext, &TRyBaseButton::clicked, this,
            [this] { kLog.Guard("btnNextClick", [&] { btnNextClick(); }); });
    connect(btnCancel, &TRyBaseButton::clicked, this, [this] { close(); });
    // Enter in the refusal's reason or the remark name presses the page's button.
    for (TRyEdit *edit : {edtRefuseText, edtRemarkName})
        connect(edit, &QLineEdit::returnPressed, btnNext, &TRyBaseButton::Click);
}

void TfrmJoinRequest::UpdateRefuseText()
{
    // The reason is typed only when refusing; otherwise the box is greyed.
    const bool refusing = rbRefuse->Checked();
    edtRefuseText->setEnabled(refusing);
    if (refusing)
        edtRefuseText->setFocus();
}

void TfrmJoinRequest::LoadUser(qint32 AUserId, const QString &AContent)
{
    FUserId = AUserId;
    FContent = AContent;
    setWindowTitle(OwnCaption(tr(" - 添加联系人")));
    mmContent->setPlainText(DisplayLines(AContent));
    lblUserName->SetCaption(tr("用户:"));
    lblNickName->SetCaption(tr("昵称:"));
    imgboxFace->LoadFromGPImage(DefaultSuperFace(usNone));
    FBindings.push_back(FollowUserCard(AUserId, imgboxFace, lblUserId, lblUserName, lblNickName));
}

TRequest TfrmJoinRequest::Answer(const QString &AContent, bool AAgree)
{
    if (!GlobalClient)
        return TRequest::NotSent(QStringLiteral("Search.SendJoinResponse"));
    TRequest request =
        GlobalClient->SearchManager()->SendJoinResponse(FUserId, AContent, AAgree ? 1 : 0);
    // The request leaves the message box once the server has the answer.
    request.Watch([userId = FUserId](const TRequestResult &AResult) {
        if (AResult.Done() && GlobalClient)
            GlobalClient->MsgBoxManager()->RemoveJoinRequest(userId);
    });
    return request;
}

void TfrmJoinRequest::btnNextClick()
{
    switch (ActivePage()) {
    case pgConfirm:
        if (rbAgreeAndAdd->Checked()) {
            ShowPage(pgSelect);
            btnNext->SetCaption(tr("添加"));
            cbContactGroup->setFocus();
        } else if (btnNext->isEnabled()) {
            if (!rbAgree->Checked() && !CheckFieldBox(edtRefuseText))
                return;
            // Answered once: the button waits for the server; the window closes only when
            // the server has the answer.
            btnNext->setEnabled(false);
            HoldWhileWaiting(
                this, Answer(rbAgree->Checked() ? QString() : edtRefuseText->text().trimmed(),
                             rbAgree->Checked()),
                tr("正在发送…"))
                .Then(this, [this](const TRequestResult &AResult) {
                    btnNext->setEnabled(true);
                    if (AResult.Done()) {
                        close();
                        return;
                    }
                    RyMessageBox(
                        TOutcomeWords{tr("回复未能发送："), tr("回复可能没有送达：")}.Text(
                            AResult),
                        mbtOK, mbiWarning);
                });
        }
        return;
    case pgSelect: {
        const int index = cbContactGroup->ItemIndex();
        if (index < 0 || index >= FStoredContactGroupIdList.size()) {
            RyMessageBox(tr("请选择联系人分组！"), mbtOK, mbiWarning);
            cbContactGroup->setFocus();
            return;
        }
        if (!GlobalClient || FAdding || !CheckFieldBox(edtRemarkName))
            return;
        FAdding = true;
        btnNext->setEnabled(false);
        HoldWhileWaiting(this, GlobalClient->ContactManager()->AddContact(
                                   FStoredContactGroupIdList.at(index).toInt(), FUserId,
                                   edtRemarkName->text().trimmed()),
                         tr("正在添加联系人…"))
            .Then(this, [this](const TRequestResult &AResult) {
                kLog.Guard("OnClient_AddContactExecute", [&] { OnAdded(AResult); });
            });
        return;
    }
    case pgComplete:
        return;
    }
}

void TfrmJoinRequest::OnAdded(const TRequestResult &AResult)
{
    FAdding = false;
    btnNext->setEnabled(true);
    if (!AResult.Done()) {
        // The group and the remark stay for another try.
        RyMessageBox(
            TOutcomeWords{tr("添加联系人失败："), tr("联系人可能没有添加：")}.Text(AResult), mbtOK,
            mbiWarning);
        return;
    }
    // The agreement follows the addition, so the requester finds the user already holding
    // him; the window has nothing more to ask, so a failure of it is told in the toast.
    Answer(QString(), true).TellOnFailure(GlobalClient->ShownNameOf(FUserId));
    lblCompleteText->SetCaption(tr("已成功添加对方为联系人！"));
    ShowPage(pgComplete);
    btnNext->hide();
    btnCancel->SetCaption(tr("完成"));
}

TfrmJoinRequest *FindJoinRequestForm(qint32 AUserId)
{
    return Forms().Find(AUserId);
}

void OpenJoinRequestForm(int AUserId, const QString &AContent)
{
    kLog.Guard("OpenJoinRequestForm", [&] {
        std::lock_guard lock(FormListLock());
        TfrmJoinRequest *form = Forms().Find(AUserId);
        if (!form) {
            form = new TfrmJoinRequest();
            form->LoadUser(AUserId, AContent);
        }
        ShowAndRaise(form);
    });
}

void CloseAllJoinRequestForms()
{
    Forms().CloseAll(kLog);
}

void RegisterJoinRequestForm(TDialogWizard &AWizard)
{
    AWizard.Routines.OpenJoinRequestForm = OpenJoinRequestForm;
    AWizard.Routines.CloseAllJoinRequestForms = CloseAllJoinRequestForms;
}
