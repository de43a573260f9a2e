#include "dialogs/TeamMngFrm.h"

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
#include "core/BindingEvents.h"
#include "core/DisplayText.h"
#include "core/EditedCopy.h"
#include "core/FieldLimits.h"
#include "core/Notices.h"
#include "dialogs/GroupTitlePanel.h"
#include "dialogwizard/DialogWizard.h"
#include "directory/DirectoryNotices.h"

#include <QDateTime>
#include <QTimer>

namespace {

TFormList<TfrmTeamMng> &Forms(const TTeamDialogKind &AKind)
{
    static TFormList<TfrmTeamMng> groups;
    static TFormList<TfrmTeamMng> rooms;
    return AKind.IsRoom ? rooms : groups;
}

TLogScope UnitLog(const TTeamDialogKind &AKind)
{
    return DialogLog(AKind.MngUnit, AKind.MngClass);
}

void OpenTeamMngForm(const TTeamDialogKind &AKind, qint32 AId, const QString &ADefaultPage)
{
    UnitLog(AKind).Guard(AKind.IsRoom ? "OpenRoomMngForm" : "OpenGroupMngForm", [&] {
        std::lock_guard lock(FormListLock());
        if (TfrmTeamMng *form = Forms(AKind).Find(AId)) {
            // An open window keeps its page and its typed changes.
            ShowAndRaise(form);
            return;
        }
        TTeamRecord team;
        if (!AKind.Read(AId, team))
            return;
        auto *form = new TfrmTeamMng(AKind);
        form->LoadData(team);
        form->InstallBindingEvents();
        const bool setting =
            ADefaultPage.compare(QLatin1String(AKind.SettingPage), Qt::CaseInsensitive) == 0;
        form->pgctrlClient->SetActivePage(setting ? form->tsSetting : form->tsInfo);
        ShowAndRaise(form);
    });
}

void CloseTeamMngForm(const TTeamDialogKind &AKind, qint32 AId)
{
    UnitLog(AKind).Guard(AKind.IsRoom ? "CloseRoomMngForm" : "CloseGroupMngForm", [&] {
        std::lock_guard lock(FormListLock());
        if (TfrmTeamMng *form = Forms(AKind).Find(AId)) {
            form->hide();
            delete form;
        }
    });
}

void CloseAllTeamMngForms(const TTeamDialogKind &AKind)
{
    std::lock_guard lock(FormListLock());
    Forms(AKind).CloseAll(UnitLog(AKind));
}

} // namespace

TfrmTeamMng::TfrmTeamMng(const TTeamDialogKind &AKind, QWidget *AParent)
    : TDialogForm(AParent), FKind(AKind), FLog(DialogLog(AKind.MngUnit, AKind.MngClass))
{
    SetToolDialogStyle();
    setWindowTitle(tr(AKind.MngCaption));
    CreateControls();
    SetClientSize(441, 341);
    Forms(AKind).Add(this);
}

TfrmTeamMng::~TfrmTeamMng()
{
    UnInstallBindingEvents();
    Forms(FKind).Remove(this);
}

void TfrmTeamMng::CreateControls()
{
    using namespace Layout;
    TRyPanel *&client = pnlClient;
    const TUIFont text{UIFontName, 12, 0, 0};
    pgctrlClient = new TRyPageControl(client);
    const QList<TRyTabSheet *> pages = MakeWizardPages(pgctrlClient, 2);
    tsInfo = pages[0];
    tsSetting = pages[1];
    tsInfo->SetCaption(tr(FKind.InfoTab));
    tsSetting->SetCaption(tr(FKind.SettingTab));
    pgctrlClient->ShowAllTabs();
    const bool room = FKind.IsRoom;
    // The settings page: the join setting (groups only), then the message hints.
    const int hintTop = room ? 8 : 112;
    auto *layout = NewLayout();
    layout->Build({
        Row(pgctrlClient).In(client).At(8, 8, W - 16, H - 54),
        Row(btnOK).In(client).At(W - 176, H - 38, 75, 26).Caption(tr("确定")),
        Row(btnCancel).In(client).At(W - 91, H - 38, 75, 26).Caption(tr("取消")),
        Row(lblGroupId).In(tsInfo).At(12, 14).Font(text).Caption(tr(FKind.IdLabel)),
        Row(edtGroupId).In(tsInfo).At(80, 10, 120, 22).Accessible(tr(FKind.IdLabel)),
        Row(lblCreateTime).In(tsInfo).At(212, 14).Font(text).Caption(tr("创建时间:")),
        Row(edtCreateTime).In(tsInfo).At(280, 10, W - 292, 22).Accessible(tr("创建时间:")),
        Row(lblCreator).In(tsInfo).At(12, 44).Font(text).Caption(tr("创建者:")),
        Row(edtCreator).In(tsInfo).At(80, 40, 120, 22).Accessible(tr("创建者:")),
        Row(lblOwner).In(tsInfo).At(212, 44).Font(text).Caption(tr("拥有者:")),
        Row(edtOwner).In(tsInfo).At(280, 40, W - 292, 22).Accessible(tr("拥有者:")),
        Row(lblGroupName).In(tsInfo).At(12, 74).Font(text).Caption(tr(FKind.NameLabel)),
        Row(edtGroupName).In(tsInfo).At(80, 70, W - 92, 22).Accessible(tr(FKind.NameLabel)),
        Row(lblIntroduction).In(tsInfo).At(12, 102).Font(text).Caption(tr(FKind.IntroLabel)),
        Row(mmIntroduction).In(tsInfo).At(80, 100, W - 92, 60).Accessible(tr(FKind.IntroLabel)),
        Row(lblNotice).In(tsInfo).At(12, 172).Font(text).Caption(tr(FKind.NoticeLabel)),
        Row(lblNoticeHint)
            .In(tsInfo)
            .At(6, 192)
            .Font({UIFontName, 11, 0, 0})
            .Caption(tr(FKind.NoticeHint)),
        Row(mmNotice).In(tsInfo).At(80, 170, W - 92, H - 180).Accessible(tr(FKind.NoticeLabel)),
        Row(pnlGroupText1)
            .In(tsSetting)
            .At(4, 8, W - 8, 22)
            .Font(text)
            .Caption(tr("加群身份验证"))
            .Visible(!room),
        Row(pnlJoin).In(tsSetting).At(24, 32, W - 40, 72).Visible(!room),
        Row(btnAllUsers).In(pnlJoin).At(0, 0, W, 22).Caption(tr("允许任何人加入该群")),
        Row(btnNeedCheck).In(pnlJoin).At(0, 24, W, 22).Caption(tr("需要身份验证才能加入该群")),
        Row(btnNoJoin).In(pnlJoin).At(0, 48, W, 22).Caption(tr("不允许任何人加入该群")),
        Row(pnlGroupText2)
            .In(tsSetting)
            .At(4, hintTop, W - 8, 22)
            .Font(text)
            .Caption(tr(FKind.HintHeader)),
        Row(pnlHint).In(tsSetting).At(24, hintTop + 24, W - 40, 72),
        Row(btnAutoOpen).In(pnlHint).At(0, 0, W, 22).Caption(tr("自动弹出消息")),
        Row(btnPointOut).In(pnlHint).At(0, 24, W, 22).Caption(tr("提示消息并显示数目")),
        Row(btnNoHint).In(pnlHint).At(0, 48, W, 22).Caption(tr("不提示只显示消息数目")),
    });
    for (TRyGroupTitlePanel *heading : {pnlGroupText1, pnlGroupText2})
        heading->setAccessibleName(heading->Caption());
    for (TRyEdit *edit : {edtGroupId, edtCreateTime, edtCreator, edtOwner})
        edit->setReadOnly(true);
    LimitToField(edtGroupName, TTextField::TeamName);
    LimitToField(mmIntroduction, TTextField::TeamIntroduction);
    LimitToField(mmNotice, TTextField::TeamNotice);
    btnAutoOpen->SetChecked(true);
    connect(btnOK, &TRyBaseButton::clicked, this,
            [this] { FLog.Guard("btnOKClick", [&] { btnOKClick(); }); });
    connect(btnCancel, &TRyBaseButton::clicked, this, &QWidget::close);
}

void TfrmTeamMng::LoadData(const TTeamRecord &ATeam)
{
    FTeamId = ATeam.Id;
    FOwnerId = ATeam.OwnerId;
    FIsManager = ATeam.Me_IsManager;
    setWindowTitle(tr(FKind.MngCaption) + QStringLiteral(" - ") + DisplayText(ATeam.Name));
    // Other managers wrote these: they show in the order written, and what shows is what a
    // save keeps (an unchanged field is not sent again).
    FStored_Name = DisplayText(ATeam.Name).trimmed();
    FStored_Introduction = DisplayLines(ATeam.Introduction).trimmed();
    FStored_Notice = DisplayLines(ATeam.Notice).trimmed();
    FStored_JoinSetting = ATeam.JoinSetting;
    FStored_MsgHintSetting = ATeam.Me_MsgHintSetting;
    edtGroupId->setText(QString::number(ATeam.Id));
    edtCreateTime->setText(
        DateTimeToQDateTime(ATeam.CreateTime).toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    edtCreator->setText(QString::number(ATeam.CreatorId));
    edtOwner->setText(QString::number(ATeam.OwnerId));
    edtGroupName->setText(FStored_Name);
    mmIntroduction->setPlainText(FStored_Introduction);
    mmNotice->setPlainText(FStored_Notice);
    TRyRadioButton *const joins[] = {btnAllUsers, btnNeedCheck, btnNoJoin};
    TRyRadioButton *const hints[] = {btnAutoOpen, btnPointOut, btnNoHint};
    if (ATeam.JoinSetting >= 0 && ATeam.JoinSetting <= 2)
        joins[ATeam.JoinSetting]->SetChecked(true);
    if (ATeam.Me_MsgHintSetting >= 0 && ATeam.Me_MsgHintSetting <= 2)
        hints[ATeam.Me_MsgHintSetting]->SetChecked(true);
    // Only a manager edits the team's own fields; the others read them.
    const bool manager = FIsManager == 1;
    edtGroupName->setReadOnly(!manager);
    mmIntroduction->setReadOnly(!manager);
    mmNotice->setReadOnly(!manager);
    for (TRyRadioButton *radio : {btnAllUsers, btnNeedCheck, btnNoJoin})
        radio->setEnabled(manager);
}

void TfrmTeamMng::InstallBindingEvents()
{
    if (FOnClient_ChangeOwner)
        return;
    FOnClient_ChangeOwner = FKind.Notices().OnChangeOwner.Subscribe([this](qint32 AId, qint32) {
        FLog.Guard(FKind.IsRoom ? "OnClient_ChangeRoomOwnerExecute"
                                : "OnClient_ChangeGroupOwnerExecute",
                   [&] { OnClient_ChangeOwnerExecute(AId); });
    });
    // A manager flag given or taken, and a sign-in that read the team again (its owner may
    // have changed while the user was away): the window follows at once, so that it never
    // offers an edit the user may no longer make.
    const auto follow = [this] { FLog.Guard("FollowRights", [&] { FollowRights(false); }); };
    FOnRights.push_back(FKind.Notices().OnSetManager.Subscribe([this, follow](qint32 AId, qint32) {
        if (AId == FTeamId)
            follow();
    }));
    // A change of the team made elsewhere (another manager, the user's other session) shows
    // at once in the fields the person has not touched.
    const auto followAll = [this, follow] {
        FLog.Guard("FollowFields", [&] { FollowFields(); });
        follow();
    };
    FOnRights.push_back(FKind.Notices().OnModify.Subscribe([this, followAll](qint32 AId) {
        if (AId == FTeamId)
            followAll();
    }));
    // A sign-in reads the team again, with what changed while the connection was down (a save
    // whose answer was lost with it among them): the window follows it as it follows a change.
    FOnRights.push_back(Notices::OnLoginSuccess.Subscribe(followAll));
}

void TfrmTeamMng::UnInstallBindingEvents()
{
    FOnClient_ChangeOwner.reset();
    FOnRights.clear();
}

void TfrmTeamMng::OnClient_ChangeOwnerExecute(qint32 ATeamId)
{
    // The new owner's rights apply at once: typed changes go, and an ex-manager reads only.
    if (ATeamId == FTeamId)
        FollowRights(true);
}

bool TfrmTeamMng::TeamFieldsTyped() const
{
    if (FIsManager != 1)
        return false;
    return edtGroupName->text().trimmed() != FStored_Name
           || mmIntroduction->toPlainText().trimmed() != FStored_Introduction
           || mmNotice->toPlainText().trimmed() != FStored_Notice
           || (!FKind.IsRoom && GetJoinSetting() != FStored_JoinSetting);
}

void TfrmTeamMng::FollowRights(bool AReload)
{
    // A closed window waiting for its deletion has nothing to tell.
    if (isHidden() || !ReloadRights(AReload))
        return;
    // Told once the notice's handling is over: its sender never waits for the user.
    const QString text = tr(FKind.RightsChanged);
    QTimer::singleShot(0, this, [text] { RyMessageBox(text, mbtOK, mbiWarning); });
}

bool TfrmTeamMng::ReloadRights(bool AReload)
{
    TTeamRecord team;
    if (!FKind.Read(FTeamId, team))
        return false;
    if (!AReload && team.OwnerId == FOwnerId && team.Me_IsManager == FIsManager)
        return false;
    const bool typed = TeamFieldsTyped();
    // The hint is every member's own choice: no change of rights takes it.
    const int hint = GetMsgHintSetting();
    const bool hintTyped = hint != FStored_MsgHintSetting;
    LoadData(team);
    if (hintTyped) {
        TRyRadioButton *const hints[] = {btnAutoOpen, btnPointOut, btnNoHint};
        hints[hint]->SetChecked(true);
    }
    return typed;
}

int TfrmTeamMng::GetJoinSetting() const
{
    if (btnAllUsers->Checked())
        return gjsAllUsers;
    if (btnNoJoin->Checked())
        return gjsNoJoin;
    return gjsNeedCheck;
}

int TfrmTeamMng::GetMsgHintSetting() const
{
    if (btnAutoOpen->Checked())
        return gmhsAutoOpen;
    if (btnNoHint->Checked())
        return gmhsNoHint;
    return gmhsPointOut;
}

void TfrmTeamMng::btnOKClick()
{
    if (!btnOK->isEnabled())
        return;
    if (FIsManager == 1) {
        const QString name = edtGroupName->text().trimmed();
        if (name.isEmpty()) {
            RyMessageBox(tr(FKind.EmptyName), mbtOK, mbiWarning);
            pgctrlClient->SetActivePage(tsInfo);
            edtGroupName->setFocus();
            return;
        }
        for (QWidget *box :
             {static_cast<QWidget *>(edtGroupName), static_cast<QWidget *>(mmIntroduction),
              static_cast<QWidget *>(mmNotice)}) {
            if (!FieldBoxFits(box)) {
                pgctrlClient->SetActivePage(tsInfo);
                CheckFieldBox(box);
                return;
            }
        }
        if (TeamFieldsTyped()) {
            // Only what the person changed goes from the window; the other fields go as the
            // team holds them now, so that another manager's change made meanwhile stays.
            TTeamRecord team;
            if (!FKind.Read(FTeamId, team)) {
                RyMessageBox(TeamCheckText(FKind.Team, TTeamCheck::NotMember), mbtOK, mbiWarning);
                return;
            }
            using EditedCopy::Kept;
            const QString introduction = mmIntroduction->toPlainText().trimmed();
            const QString notice = mmNotice->toPlainText().trimmed();
            // A room has no join choice here: it keeps the one it has.
            const int join = FKind.IsRoom ? team.JoinSetting
                                          : Kept(GetJoinSetting(), FStored_JoinSetting, team.JoinSetting);
            btnOK->setEnabled(false);
            HoldWhileWaiting(
                this, FKind.Modify(FTeamId, Kept(name, FStored_Name, team.Name),
                                   Kept(introduction, FStored_Introduction, team.Introduction),
                                   Kept(notice, FStored_Notice, team.Notice), join))
                .Then(this, [this](const TRequestResult &AResult) {
                    FLog.Guard("OnModifyOutcome", [&] {
                        if (!AResult.Done())
                            return Failed(AResult);
                        // What the server took is what the window holds from now on.
                        TTeamRecord taken;
                        if (FKind.Read(FTeamId, taken))
                            KeepStored(taken);
                        SendHint();
                    });
                });
            return;
        }
    }
    SendHint();
}

void TfrmTeamMng::SendHint()
{
    if (GetMsgHintSetting() == FStored_MsgHintSetting) {
        close();
        return;
    }
    btnOK->setEnabled(false);
    HoldWhileWaiting(this, FKind.ModifyOwnHint(FTeamId, GetMsgHintSetting()))
        .Then(this, [this](const TRequestResult &AResult) {
            FLog.Guard("OnModifyHintOutcome", [&] {
                if (!AResult.Done())
                    return Failed(AResult);
                FStored_MsgHintSetting = GetMsgHintSetting();
                close();
            });
        });
}

void TfrmTeamMng::Failed(const TRequestResult &AResult)
{
    // The window stays with what the person chose; a refusal for the user's rights (any but a
    // text too long) turns it to what they allow.
    btnOK->setEnabled(true);
    if (AResult.Outcome == TRequestOutcome::Refused && AResult.Code != ErrorFieldTooLong)
        ReloadRights(false);
    TellRequestFailure(this, AResult);
}

void TfrmTeamMng::KeepStored(const TTeamRecord &ATeam)
{
    FStored_Name = DisplayText(ATeam.Name).trimmed();
    FStored_Introduction = DisplayLines(ATeam.Introduction).trimmed();
    FStored_Notice = DisplayLines(ATeam.Notice).trimmed();
    FStored_JoinSetting = ATeam.JoinSetting;
}

void TfrmTeamMng::FollowFields()
{
    TTeamRecord team;
    if (!FKind.Read(FTeamId, team))
        return;
    // A field the person has not touched shows what the team holds now; one the person
    // changed keeps the change, which is what a save sends.
    const auto follow = [](auto *AEdit, const QString &AShown, const QString &AHeld, auto AText,
                           auto ASet) {
        if (!EditedCopy::Changed(AText(AEdit).trimmed(), AShown))
            ASet(AEdit, AHeld);
    };
    const auto lineText = [](TRyEdit *AEdit) { return AEdit->text(); };
    const auto lineSet = [](TRyEdit *AEdit, const QString &AText) { AEdit->setText(AText); };
    const auto memoText = [](TRyMemo *AMemo) { return AMemo->toPlainText(); };
    const auto memoSet = [](TRyMemo *AMemo, const QString &AText) { AMemo->setPlainText(AText); };
    const int shownJoin = FStored_JoinSetting;
    const int chosenJoin = GetJoinSetting();
    const QString name = DisplayText(team.Name).trimmed();
    const QString introduction = DisplayLines(team.Introduction).trimmed();
    const QString notice = DisplayLines(team.Notice).trimmed();
    follow(edtGroupName, FStored_Name, name, lineText, lineSet);
    follow(mmIntroduction, FStored_Introduction, introduction, memoText, memoSet);
    follow(mmNotice, FStored_Notice, notice, memoText, memoSet);
    KeepStored(team);
    if (!EditedCopy::Changed(chosenJoin, shownJoin) && team.JoinSetting >= 0 && team.JoinSetting <= 2) {
        TRyRadioButton *const joins[] = {btnAllUsers, btnNeedCheck, btnNoJoin};
        joins[team.JoinSetting]->SetChecked(true);
    }
    setWindowTitle(tr(FKind.MngCaption) + QStringLiteral(" - ") + DisplayText(team.Name));
}

TfrmTeamMng *FindGroupMngForm(qint32 AGroupId)
{
    return Forms(TTeamDialogKind::Group()).Find(AGroupId);
}

TfrmTeamMng *FindRoomMngForm(qint32 ARoomId)
{
    return Forms(TTeamDialogKind::Room()).Find(ARoomId);
}

void OpenGroupMngForm(int AGroupId, const QString &ADefaultPage)
{
    OpenTeamMngForm(TTeamDialogKind::Group(), AGroupId, ADefaultPage);
}

void CloseGroupMngForm(int AGroupId)
{
    CloseTeamMngForm(TTeamDialogKind::Group(), AGroupId);
}

void CloseAllGroupMngForms()
{
    CloseAllTeamMngForms(TTeamDialogKind::Group());
}

void OpenRoomMngForm(int ARoomId, const QString &ADefaultPage)
{
    OpenTeamMngForm(TTeamDialogKind::Room(), ARoomId, ADefaultPage);
}

void CloseRoomMngForm(int ARoomId)
{
    CloseTeamMngForm(TTeamDialogKind::Room(), ARoomId);
}

void CloseAllRoomMngForms()
{
    CloseAllTeamMngForms(TTeamDialogKind::Room());
}

void RegisterTeamMngForms(TDialogWizard &AWizard)
{
    AWizard.Routines.OpenGroupMngForm = OpenGroupMngForm;
    AWizard.Routines.CloseGroupMngForm = CloseGroupMngForm;
    AWizard.Routines.CloseAllGroupMngForms = CloseAllGroupMngForms;
    AWizard.Routines.OpenRoomMngForm = OpenRoomMngForm;
    AWizard.Routines.CloseRoomMngForm = CloseRoomMngForm;
    AWizard.Routines.CloseAllRoomMngForms = CloseAllRoomMngForms;
}
