#include "dialogs/JoinGroupResponseFrm.h"

#include "UI/Button.h"
#include "UI/Edit.h"
#include "UI/ImageBox.h"
#include "UI/Label.h"
#include "UI/LayoutTable.h"
#include "UI/PageControl.h"
#include "UI/Panel.h"
#include "UI/SkinManager.h"
#include "core/DisplayText.h"
#include "core/GlobalClient.h"
#include "dialogs/JoinGroupRequestFrm.h"
#include "messaging/MsgBox.h"
#include "dialogwizard/DialogWizard.h"

namespace {

const TLogScope kLog = DialogLog("JoinGroupResponseFrm", "TfrmJoinGroupResponse");

TFormList<TfrmJoinGroupResponse> &Forms()
{
    static TFormList<TfrmJoinGroupResponse> forms;
    return forms;
}

} // namespace

TfrmJoinGroupResponse::TfrmJoinGroupResponse(QWidget *AParent) : TJoinGroupDialog(322, 2, AParent)
{
    using namespace Layout;
    const TUIFont text{UIFontName, 12, 0, 0};
    TRyPanel *&client = pnlClient;
    TRyTabSheet *&refuse = FPages[tsRefuse];
    TRyTabSheet *&agree = FPages[tsAgree];
    auto *layout = NewLayout();
    layout->Build({
        Row(imgWarning).In(refuse).At(8, 8, 32, 32),
        Row(lblRefuseText).In(refuse).At(48, 16).Font(text),
        Row(mmContent).In(refuse).At(8, 48, W - 16, 120).Accessible(tr("群验证回复")),
        Row(imgOK).In(agree).At(8, 30, 32, 32),
        Row(lblAgreeText).In(agree).At(48, 38).Font(text),
        Row(btnCancel).In(client).At(W - 91, H - 40, 75, 26).Caption(tr("完成")),
    });
    for (TRyImageBox *box : {imgWarning, imgOK}) {
        box->SetShowFrame(false);
        box->SetWhiteBackground(false);
    }
    imgWarning->LoadFromGPImage(FGPBitmap_Warning);
    imgOK->LoadFromGPImage(FGPBitmap_OK);
    mmContent->setReadOnly(true);
    connect(btnCancel, &TRyBaseButton::clicked, this, &QWidget::close);
    Forms().Add(this);
}

TfrmJoinGroupResponse::~TfrmJoinGroupResponse()
{
    Forms().Remove(this);
}

qint64 TfrmJoinGroupResponse::FormKey() const
{
    return GroupUserKey(FGroupId, FUserId);
}

void TfrmJoinGroupResponse::LoadData(qint32 AGroupId, qint32 AUserId, bool AAgree,
                                     const QString &AContent)
{
    FGroupId = AGroupId;
    FUserId = AUserId;
    FAgree = AAgree;
    FContent = AContent;
    setWindowTitle(tr("群验证回复"));
    ShowGroup(AGroupId, KnownGroupName(AGroupId));
    mmContent->setPlainText(DisplayLines(AContent));
    if (AAgree) {
        lblAgreeText->SetCaption(tr("群管理员接受了您的添加请求。"));
        ShowPage(tsAgree);
    } else {
        lblRefuseText->SetCaption(tr("群管理员拒绝了您的添加请求。"));
        ShowPage(tsRefuse);
    }
    if (GlobalClient)
        GlobalClient->MsgBoxManager()->RemoveJoinGroupResponse(AGroupId, AUserId);
}

TfrmJoinGroupResponse *FindJoinGroupResponseForm(qint32 AGroupId, qint32 AUserId)
{
    return Forms().Find(GroupUserKey(AGroupId, AUserId));
}

void OpenJoinGroupResponseForm(int AGroupId, int AUserId, const QString &AContent, bool AAgree)
{
    std::lock_guard lock(FormListLock());
    TfrmJoinGroupResponse *form = Forms().Find(GroupUserKey(AGroupId, AUserId));
    if (!form) {
        form = new TfrmJoinGroupResponse();
        form->LoadData(AGroupId, AUserId, AAgree, AContent);
    }
    ShowAndRaise(form);
}

void CloseAllJoinGroupResponseForms()
{
    std::lock_guard lock(FormListLock());
    Forms().CloseAll(kLog);
}

void RegisterJoinGroupResponseForm(TDialogWizard &AWizard)
{
    AWizard.Routines.OpenJoinGroupResponseForm = OpenJoinGroupResponseForm;
    AWizard.Routines.CloseAllJoinGroupResponseForms = CloseAllJoinGroupResponseForms;
}
