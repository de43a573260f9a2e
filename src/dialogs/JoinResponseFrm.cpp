#include "dialogs/JoinResponseFrm.h"

#include "UI/Button.h"
#include "UI/Edit.h"
#include "UI/ImageBox.h"
#include "UI/Label.h"
#include "UI/LayoutTable.h"
#include "UI/PageControl.h"
#include "UI/Panel.h"
#include "UI/Resource.h"
#include "UI/SkinManager.h"
#include "core/BindingEvents.h"
#include "core/DisplayText.h"
#include "core/GlobalClient.h"
#include "messaging/MsgBox.h"
#include "dialogwizard/DialogWizard.h"

#include <QKeyEvent>

namespace {

const TLogScope kLog = DialogLog("JoinResponseFrm", "TfrmJoinResponse");

TFormList<TfrmJoinResponse> &Forms()
{
    static TFormList<TfrmJoinResponse> forms;
    return forms;
}

} // namespace

TfrmJoinResponse::TfrmJoinResponse(QWidget *AParent) : TJoinDialog(QSize(457, 322), 2, AParent)
{
    CreateControls();
    Forms().Add(this);
}

TfrmJoinResponse::~TfrmJoinResponse()
{
    FBindings.clear();
    Forms().Remove(this);
}

void TfrmJoinResponse::CreateControls()
{
    using namespace Layout;
    TRyPanel *&client = pnlClient;
    const TUIFont text{UIFontName, 12, 0, 0};
    BuildCard(100, imgboxFace, {{&lblUserId, 0}, {&lblUserName, 0}, {&lblNickName, 1}});
    TRyTabSheet *&refuse = FPages[pgRefuse];
    TRyTabSheet *&agree = FPages[pgAgree];
    auto *layout = NewLayout();
    layout->Build({
        Row(btnCancel).In(client).At(W - 91, H - 40, 75, 26).Caption(tr("完成")),
        Row(imgWarning).In(refuse).At(8, 8, 24, 24),
        Row(lblRefuseText).In(refuse).At(40, 12).Font(text).Caption(tr("对方拒绝了您的添加请求:")),
        Row(mmContent).In(refuse).At(8, 40, W - 16, 100).Accessible(tr("对方拒绝了您的添加请求:")),
        Row(imgOK).In(agree).At(8, 36, 24, 24),
        Row(lblAgreeText).In(agree).At(40, 40).Font(text),
    });
    for (TRyImageBox *box : {imgboxFace, imgWarning, imgOK}) {
        box->SetShowFrame(box == imgboxFace);
        box->SetWhiteBackground(false);
    }
    imgboxFace->setAccessibleName(tr("头像"));
    imgWarning->LoadFromGPImage(FGPBitmap_Warning);
    imgOK->LoadFromGPImage(FGPBitmap_OK);
    mmContent->setReadOnly(true);
    connect(btnCancel, &TRyBaseButton::clicked, this, [this] { close(); });
}

void TfrmJoinResponse::LoadUser(qint32 AUserId, const QString &AContent, bool AAgree)
{
    FUserId = AUserId;
    FContent = AContent;
    setWindowTitle(OwnCaption(tr(" - 添加联系人")));
    mmContent->setPlainText(DisplayLines(AContent));
    lblUserName->SetCaption(tr("用户:"));
    lblNickName->SetCaption(tr("昵称:"));
    imgboxFace->LoadFromGPImage(DefaultSuperFace(usNone));
    if (AAgree) {
        // An answer from someone else is the answer to the user's own request; the other
        // text (which follows a name) is for the user's own id alone.
        lblAgreeText->SetCaption(AUserId != SignedInUserId() ? tr("对方接受了您的添加请求。")
                                                             : tr(" 添加了您为联系人。"));
        ShowPage(pgAgree);
    } else {
        lblRefuseText->SetCaption(tr("对方拒绝了您的添加请求。"));
        ShowPage(pgRefuse);
    }
    // An answer is read once it is opened.
    if (GlobalClient)
        GlobalClient->MsgBoxManager()->RemoveJoinResponse(AUserId);
    FBindings.push_back(FollowUserCard(AUserId, imgboxFace, lblUserId, lblUserName, lblNickName));
}

void TfrmJoinResponse::keyPressEvent(QKeyEvent *AEvent)
{
    // The answer has one button: Return closes it as Escape does.
    if (AEvent->key() == Qt::Key_Return) {
        close();
        return;
    }
    TJoinDialog::keyPressEvent(AEvent);
}

TfrmJoinResponse *FindJoinResponseForm(qint32 AUserId)
{
    return Forms().Find(AUserId);
}

void OpenJoinResponseForm(int AUserId, const QString &AContent, bool AAgree)
{
    kLog.Guard("OpenJoinResponseForm", [&] {
        std::lock_guard lock(FormListLock());
        TfrmJoinResponse *form = Forms().Find(AUserId);
        if (!form) {
            form = new TfrmJoinResponse();
            form->LoadUser(AUserId, AContent, AAgree);
        }
        ShowAndRaise(form);
    });
}

void CloseAllJoinResponseForms()
{
    Forms().CloseAll(kLog);
}

void RegisterJoinResponseForm(TDialogWizard &AWizard)
{
    AWizard.Routines.OpenJoinResponseForm = OpenJoinResponseForm;
    AWizard.Routines.CloseAllJoinResponseForms = CloseAllJoinResponseForms;
}
