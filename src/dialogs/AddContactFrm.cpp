#include "dialogs/AddContactFrm.h"

#include "UI/Button.h"
#include "UI/ComboBox.h"
#include "UI/Edit.h"
#include "UI/ImageBox.h"
#include "UI/Label.h"
#include "UI/LayoutTable.h"
#include "UI/MessageBox.h"
#include "UI/PackImages.h"
#include "UI/PageControl.h"
#include "UI/Panel.h"
#include "UI/Resource.h"
#include "UI/SkinManager.h"
#include "UI/TextField.h"
#include "core/BitDocument.h"
#include "core/DisplayText.h"
#include "core/FieldLimits.h"
#include "core/GlobalClient.h"
#include "core/OtherUser.h"
#include "dialogwizard/DialogWizard.h"
#include "directory/Contacts.h"
#include "directory/DirectoryNotices.h"
#include "directory/Search.h"

namespace {

const TLogScope kLog = DialogLog("AddContactFrm", "TfrmAddContact");

// The server's refusals that leave nothing to try again: the other user takes nobody, or
// takes only those who ask first.
constexpr qint32 CodeRefusesAll = 23;
constexpr qint32 CodeNeedsConfirm = 24;

TFormList<TfrmAddContact> &Forms()
{
    static TFormList<TfrmAddContact> forms;
    return forms;
}

// The font of the window's texts.
TUIFont TextFont()
{
    return {UIFontName, 12, 0, 0};
}

} // namespace

TfrmAddContact::TfrmAddContact(QWidget *AParent) : TDialogForm(AParent)
{
    ResetBorderIcons(biSystemMenu | biMinimize);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    CreateControls();
    SetClientSize(457, 321);
    tmTimeOut.setInterval(DialogServerWait().Interval);
    connect(&tmTimeOut, &QTimer::timeout, this,
            [this] { kLog.Guard("OnTimeOut", [&] { OnTimeOut(); }); });
    lblValidating->hide();
    FillContactGroupChoice(cbContactGroup, FStoredContactGroupIdList);
    ShowPage(pgWaiting);
    btnNext->hide();
    Forms().Add(this);
}

TfrmAddContact::~TfrmAddContact()
{
    FBindings.clear();
    Forms().Remove(this);
}

void TfrmAddContact::CreateControls()
{
    using namespace Layout;
    TRyPanel *&client = pnlClient;
    const TUIFont text = TextFont();
    pgctrlClient = new TRyPageControl(client);
    FPages = MakeWizardPages(pgctrlClient, 5);
    auto *layout = NewLayout();
    layout->Build({
        Row(imgboxFace).In(client).At(20, 20, 100, 100).Accessible(tr("头像")),
        Row(lblUserId).In(client).At(20, 130).Font(text),
        Row(lblUserName).In(client).At(20, 130).Font(text),
        Row(lblNickName).In(client).At(20, 152).Font(text),
        Row(pgctrlClient)
            .In(client)
            .At(140, 12, W - 152, H - 64)
            .Anchored(akLeft | akTop | akRight | akBottom),
        Row(btnNext)
            .In(client)
            .At(W - 176, H - 40, 75, 26)
            .Anchored(akRight | akBottom)
            .Caption(tr("添加")),
        Row(btnCancel)
            .In(client)
            .At(W - 91, H - 40, 75, 26)
            .Anchored(akRight | akBottom)
            .Caption(tr("取消")),
    });
    CreatePages();
    for (TRyImageBox *box : {imgboxFace, imgWaiting, imgSelectOK, imgComplete}) {
        box->SetShowFrame(box == imgboxFace);
        box->SetWhiteBackground(false);
    }
    imgWaiting->LoadFromGPImage(PackImage("Others\\waiting.gif"));
    imgSelectOK->LoadFromGPImage(PackImage("Others\\ok.png"));
    imgComplete->LoadFromGPImage(PackImage("Others\\ok.png"));
    LimitToField(mmContent, TTextField::JoinMessage);
    LimitToField(edtAnswer, TTextField::JoinAnswer);
    LimitToField(edtRemarkName, TTextField::RemarkName);
    connect(btnNext, &TRyBaseButton::clicked, this,
            [this] { kLog.Guard("btnNextClick", [&] { btnNextClick(); }); });
    connect(btnCancel, &TRyBaseButton::clicked, this, [this] { close(); });
    // Enter in a page's one-line box presses the page's button.
    for (TRyEdit *edit : {edtAnswer, edtRemarkName})
        connect(edit, &QLineEdit::returnPressed, btnNext, &TRyBaseButton::Click);
}

// The pages' own controls, each page read top to bottom.
void TfrmAddContact::CreatePages()
{
    using namespace Layout;
    const TUIFont text = TextFont();
    NewLayout()->Build({
        Row(lblWaitingText)
            .In(FPages[pgWaiting])
            .At(50, 40)
            .Font(text)
            .Caption(tr("正在获取验证信息...")),
        Row(imgWaiting).In(FPages[pgWaiting]).At(16, 36, 24, 24),
        Row(lblConfirmText)
            .In(FPages[pgConfirm])
            .At(8, 12)
            .Font(text)
            .Caption(tr("请输入验证信息:")),
        Row(mmContent)
            .In(FPages[pgConfirm])
            .At(8, 36, W - 16, 120)
            .Accessible(tr("请输入验证信息:")),
        Row(lblAnswerText).In(FPages[pgAnswer]).At(8, 12).Font(text).Caption(tr("需要回答问题:")),
        Row(lblQuestion).In(FPages[pgAnswer]).At(8, 44).Font(text).Caption(tr("问题:")),
        Row(lblQuestionValue).In(FPages[pgAnswer]).At(52, 44).Font(text),
        Row(lblAnswer).In(FPages[pgAnswer]).At(8, 78).Font(text).Caption(tr("答案:")),
        Row(edtAnswer).In(FPages[pgAnswer]).At(52, 74, W - 64, 26).Accessible(tr("答案:")),
        Row(lblValidating).In(FPages[pgAnswer]).At(52, 110).Font(text).Caption(tr("正在验证...")),
        Row(imgSelectOK).In(FPages[pgSelect]).At(8, 10, 24, 24),
        Row(lblSelectText)
            .In(FPages[pgSelect])
            .At(40, 14)
            .Font(text)
            .Caption(tr("通过验证。请选择要添加的联系人分组:")),
        Row(lblContactGroup).In(FPages[pgSelect]).At(8, 56).Font(text).Caption(tr("联系人分组:")),
        Row(cbContactGroup)
            .In(FPages[pgSelect])
            .At(100, 52, W - 112, 26)
            .Accessible(tr("联系人分组:")),
        Row(lblRemarkName).In(FPages[pgSelect]).At(8, 92).Font(text).Caption(tr("备注名:")),
        Row(edtRemarkName)
            .In(FPages[pgSelect])
            .At(100, 88, W - 112, 26)
            .InputHint(tr("可选"))
            .Accessible(tr("备注名:")),
        Row(imgComplete).In(FPages[pgComplete]).At(8, 36, 24, 24),
        Row(lblCompleteText)
            .In(FPages[pgComplete])
            .At(40, 40)
            .Font(text)
            .Caption(tr("已成功发送添加联系人请求。")),
    });
}

TfrmAddContact::TPage TfrmAddContact::ActivePage() const
{
    return TPage(std::max(0, int(FPages.indexOf(pgctrlClient->ActivePage()))));
}

void TfrmAddContact::ShowPage(TPage APage)
{
    pgctrlClient->SetActivePage(FPages.value(APage));
}

void TfrmAddContact::SetNext(TNextAction AAction, const QString &ACaption)
{
    FNextAction = AAction;
    btnNext->SetCaption(ACaption);
    btnNext->setVisible(AAction != naNone);
}

void TfrmAddContact::LoadUser(TOtherUser *AUser)
{
    FUserId = AUser->UserId();
    setWindowTitle(tr("添加联系人 - ") + DisplayText(AUser->GetShowTrueName(false)));
    ShowUserCard(imgboxFace, lblUserId, lblUserName, lblNickName, *AUser);

    const auto bind = [this](auto &ANotice, const char *AName, auto AHandler) {
        FBindings.push_back(ANotice.Subscribe(
            [AName, AHandler](auto... AArgs) { kLog.Guard(AName, [&] { AHandler(AArgs...); }); }));
    };
    bind(OnGetUserJoinSetting, "OnClient_GetUserJoinSettingExecute",
         [this](TUserJoinSettingData *AData) {
             OnClient_GetUserJoinSettingExecute(AData->UserId, AData->JoinSetting,
                                                AData->JoinQuestion);
         });

    FWaitFor = wfJoinSetting;
    FTicks = 0;
    tmTimeOut.start();
    if (!GlobalClient)
        return;
    // The setting itself comes with its notice; a fetch that did not come back is told on
    // the waiting page.
    GlobalClient->SearchManager()->GetUserJoinSetting(FUserId).Then(
        this, [this](const TRequestResult &AResult) {
            if (AResult.Done() || FWaitFor != wfJoinSetting)
                return;
            tmTimeOut.stop();
            FWaitFor = wfNothing;
            lblWaitingText->SetCaption(tr("未能获取验证信息：") + AResult.Reason);
            SetNext(naNone, QString());
            btnCancel->SetCaption(tr("完成"));
        });
}

void TfrmAddContact::ShowSelect(const QString &AText, bool AGroupControls)
{
    ShowPage(pgSelect);
    lblSelectText->SetCaption(AText);
    for (QWidget *control : std::initializer_list<QWidget *>{
             lblContactGroup, cbContactGroup, lblRemarkName, edtRemarkName, imgSelectOK})
        control->setVisible(AGroupControls);
    if (AGroupControls) {
        SetNext(naAdd, tr("添加"));
        cbContactGroup->setFocus();
    } else {
        SetNext(naNone, QString());
        btnCancel->SetCaption(tr("完成"));
    }
}

void TfrmAddContact::OnClient_GetUserJoinSettingExecute(qint32 AUserId, TJoinMeSetting ASetting,
                                                        const QString &AQuestion)
{
    if (AUserId != FUserId || FWaitFor != wfJoinSetting)
        return;
    tmTimeOut.stop();
    FWaitFor = wfNothing;
    FJoinSetting = ASetting;
    FJoinQuestion = AQuestion;
    // The question is the other user's own text.
    lblQuestionValue->SetCaption(DisplayText(AQuestion));
    switch (ASetting) {
    case jmsAllowAll:
        ShowSelect(tr("通过验证。请选择要添加的联系人分组:"), true);
        break;
    case jmsNotAllow:
        ShowSelect(tr("对方不允许任何人添加。"), false);
        break;
    case jmsNeedConfirm:
        ShowPage(pgConfirm);
        SetNext(naRequest, tr("下一步"));
        mmContent->setFocus();
        break;
    case jmsNeedAnswer:
        ShowPage(pgAnswer);
        SetNext(naAnswer, tr("下一步"));
        edtAnswer->setFocus();
        break;
    }
}

void TfrmAddContact::OnValidated(const TRequestResult &AResult)
{
    btnNext->setEnabled(true);
    if (FNextAction != naAnswer)
        return;
    if (!AResult.Done()) {
        // The answer stays for another try.
        lblValidating->hide();
        RyMessageBox(TOutcomeWords{tr("答案未能验证："), tr("答案可能没有送达：")}.Text(AResult),
                     mbtOK, mbiWarning);
        edtAnswer->setFocus();
        return;
    }
    if (AResult.Reply->GetInt32(u"validateresult") != 0) {
        lblValidating->SetCaption(tr("验证失败"));
        edtAnswer->setFocus();
        edtAnswer->selectAll();
        return;
    }
    lblValidating->SetCaption(tr("验证成功"));
    ShowSelect(tr("通过验证。请选择要添加的联系人分组:"), true);
}

void TfrmAddContact::btnNextClick()
{
    if (!GlobalClient)
        return;
    switch (FNextAction) {
    case naNone:
        return;
    case naAdd: {
        const int index = cbContactGroup->ItemIndex();
        if (index < 0 || index >= FStoredContactGroupIdList.size()) {
            RyMessageBox(tr("请选择联系人分组！"), mbtOK, mbiWarning);
            cbContactGroup->setFocus();
            return;
        }
        if (!CheckFieldBox(edtRemarkName))
            return;
        WaitForServer(tr("正在添加联系人..."));
        GlobalClient->ContactManager()
            ->AddContact(FStoredContactGroupIdList.at(index).toInt(), FUserId,
                         edtRemarkName->text().trimmed())
            .Then(this, [this](const TRequestResult &AResult) {
                kLog.Guard("OnClient_AddContactExecute", [&] { OnAdded(AResult); });
            });
        return;
    }
    case naRequest:
        if (!CheckFieldBox(mmContent))
            return;
        WaitForServer(tr("正在发送请求..."));
        GlobalClient->SearchManager()
            ->SendJoinRequest(FUserId, mmContent->toPlainText().trimmed())
            .Then(this, [this](const TRequestResult &AResult) {
                kLog.Guard("OnClient_SendJoinRequestResultExecute",
                           [&] { OnRequestSent(AResult); });
            });
        return;
    case naAnswer: {
        const QString answer = edtAnswer->text().trimmed();
        if (answer.isEmpty()) {
            RyMessageBox(tr("请输入问题的答案！"), mbtOK, mbiWarning);
            edtAnswer->setFocus();
            return;
        }
        if (!CheckFieldBox(edtAnswer))
            return;
        lblValidating->SetCaption(tr("正在验证..."));
        lblValidating->show();
        btnNext->setEnabled(false);
        GlobalClient->SearchManager()
            ->ValidateUserJoinQuestion(FUserId, qint16(FJoinSetting), FJoinQuestion, answer)
            .Then(this, [this](const TRequestResult &AResult) {
                kLog.Guard("OnClient_ValidateUserJoinQuestionExecute",
                           [&] { OnValidated(AResult); });
            });
        return;
    }
    }
}

void TfrmAddContact::WaitForServer(const QString &AText)
{
    lblWaitingText->SetCaption(AText);
    ShowPage(pgWaiting);
    SetNext(naNone, QString());
}

void TfrmAddContact::Finish(const QString &AText, bool AOK)
{
    tmTimeOut.stop();
    FWaitFor = wfNothing;
    imgComplete->LoadFromGPImage(PackImage(AOK ? "Others\\ok.png" : "Others\\warning.png"));
    lblCompleteText->SetCaption(AText);
    ShowPage(pgComplete);
    SetNext(naNone, QString());
    btnCancel->SetCaption(tr("完成"));
    btnCancel->setFocus();
}

void TfrmAddContact::OnAdded(const TRequestResult &AResult)
{
    if (AResult.Done()) {
        // The user learns that he was added, once the server holds the contact.
        GlobalClient->SearchManager()
            ->SendJoinResponse(FUserId, QString(), 1)
            .TellOnFailure(GlobalClient->ShownNameOf(FUserId));
        Finish(tr("已成功添加对方为联系人！"), true);
        return;
    }
    if (AResult.Outcome == TRequestOutcome::Refused
        && (AResult.Code == CodeRefusesAll || AResult.Code == CodeNeedsConfirm)) {
        Finish(tr("添加联系人失败，对方不允许您添加。"), false);
        return;
    }
    // The choice of group and the remark stay for another try.
    ShowSelect(tr("通过验证。请选择要添加的联系人分组:"), true);
    RyMessageBox(TOutcomeWords{tr("联系人未能添加："), tr("联系人可能没有添加：")}.Text(AResult),
                 mbtOK, mbiWarning);
}

void TfrmAddContact::OnRequestSent(const TRequestResult &AResult)
{
    if (AResult.Done()) {
        Finish(tr("已成功发送请求给对方！"), true);
        return;
    }
    if (AResult.Outcome == TRequestOutcome::Refused && AResult.Code == CodeRefusesAll) {
        Finish(tr("发送请求失败，对方不接受添加请求。"), false);
        return;
    }
    // What was typed stays for another try.
    ShowPage(pgConfirm);
    SetNext(naRequest, tr("下一步"));
    mmContent->setFocus();
    RyMessageBox(TOutcomeWords{tr("请求未能发送："), tr("请求可能没有送达：")}.Text(AResult),
                 mbtOK, mbiWarning);
}

void TfrmAddContact::OnTimeOut()
{
    if (++FTicks < DialogServerWait().Ticks)
        return;
    tmTimeOut.stop();
    if (FWaitFor == wfJoinSetting) {
        FWaitFor = wfNothing;
        lblWaitingText->SetCaption(tr("验证信息获取超时。"));
        SetNext(naNone, QString());
        btnCancel->SetCaption(tr("完成"));
    }
}

TfrmAddContact *FindAddContactForm(qint32 AUserId)
{
    return Forms().Find(AUserId);
}

void OpenAddContactForm(int AUserId)
{
    kLog.Guard("OpenAddContactForm", [&] {
        std::lock_guard lock(FormListLock());
        if (TfrmAddContact *form = Forms().Find(AUserId)) {
            ShowAndRaise(form);
            return;
        }
        if (!GlobalClient)
            return;
        TOtherUser *user = GlobalClient->FindOtherUser(QString::number(AUserId));
        if (!user)
            user = GlobalClient->SearchManager()->GetContactFromUsersResultList(AUserId);
        if (!user)
            return;
        auto *form = new TfrmAddContact();
        form->LoadUser(user);
        ShowAndRaise(form);
    });
}

void CloseAllAddContactForms()
{
    Forms().CloseAll(kLog);
}

void RegisterAddContactForm(TDialogWizard &AWizard)
{
    AWizard.Routines.OpenAddContactForm = OpenAddContactForm;
    AWizard.Routines.CloseAllAddContactForms = CloseAllAddContactForms;
}
