#include "dialogs/AddTeamFrm.h"

#include "UI/Button.h"
#include "UI/ComboBox.h"
#include "UI/Edit.h"
#include "UI/Label.h"
#include "UI/LayoutTable.h"
#include "UI/MessageBox.h"
#include "UI/Panel.h"
#include "UI/RequestFailureBox.h"
#include "UI/SkinManager.h"
#include "UI/TextField.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "dialogwizard/DialogWizard.h"
#include "directory/Rooms.h"

#include <QDate>
#include <QPointer>

namespace {

// The one open dialog of each kind.
QPointer<TfrmAddTeam> &Instance(const TTeamDialogKind &AKind)
{
    static QPointer<TfrmAddTeam> group;
    static QPointer<TfrmAddTeam> room;
    return AKind.IsRoom ? room : group;
}

void OpenAddTeamForm(const TTeamDialogKind &AKind, const QString &AMembers)
{
    DialogLog(AKind.AddUnit, AKind.AddClass)
        .Guard(AKind.IsRoom ? "OpenAddRoomForm" : "OpenAddGroupForm", [&] {
            std::lock_guard lock(FormListLock());
            QPointer<TfrmAddTeam> &form = Instance(AKind);
            if (!form)
                form = new TfrmAddTeam(AKind);
            // A dialog already open keeps what was typed and takes the new members.
            form->SetMembers(AMembers);
            ShowAndRaise(form);
        });
}

void CloseAddTeamForm(const TTeamDialogKind &AKind)
{
    DialogLog(AKind.AddUnit, AKind.AddClass)
        .Guard(AKind.IsRoom ? "CloseAddRoomForm" : "CloseAddGroupForm", [&] {
            std::lock_guard lock(FormListLock());
            if (TfrmAddTeam *form = Instance(AKind)) {
                form->hide();
                form->close();
            }
        });
}

} // namespace

TGroupJoinSetting JoinSettingOfIndex(int AIndex)
{
    switch (AIndex) {
    case 0:
        return gjsAllUsers;
    case 2:
        return gjsNoJoin;
    default:
        return gjsNeedCheck;
    }
}

TfrmAddTeam::TfrmAddTeam(const TTeamDialogKind &AKind, QWidget *AParent)
    : TDialogForm(AParent), FKind(AKind), FLog(DialogLog(AKind.AddUnit, AKind.AddClass))
{
    using namespace Layout;
    SetToolDialogStyle();
    setWindowTitle(tr(AKind.AddCaption));
    TRyPanel *&client = pnlClient;
    const TUIFont text{UIFontName, 12, 0, 0};
    const bool room = AKind.IsRoom;
    // The room dialog asks for the introduction only: its name is made from the day and the
    // creator, so its name box stays hidden at the top.
    const int introTop = room ? 12 : 92;
    auto *layout = NewLayout();
    layout->Build({
        Row(lblName)
            .In(client)
            .At(16, 16)
            .Font(text)
            .Caption(tr(AKind.AddNameLabel))
            .Visible(!room),
        Row(edtGroupName)
            .In(client)
            .At(16, 36, W - 32, 24)
            .Accessible(tr(AKind.AddNameLabel))
            .Visible(!room),
        Row(lblJoinSetting)
            .In(client)
            .At(16, 68)
            .Font(text)
            .Caption(tr("加群身份验证:"))
            .Visible(!room),
        Row(cbJoinSetting)
            .In(client)
            .At(110, 64, W - 126, 24)
            .Accessible(tr("加群身份验证:"))
            .Visible(!room),
        Row(lblIntro).In(client).At(16, introTop + 4).Font(text).Caption(tr(AKind.AddIntroLabel)),
        Row(mmGroupIntro)
            .In(client)
            .At(16, introTop + 24, W - 32, H - introTop - 24 - 50)
            .Accessible(tr(AKind.AddIntroLabel)),
        Row(btnOK).In(client).At(W - 176, H - 38, 75, 26).Caption(tr("确定")),
        Row(btnCancel).In(client).At(W - 91, H - 38, 75, 26).Caption(tr("取消")),
    });
    LimitToField(edtGroupName, TTextField::TeamName);
    LimitToField(mmGroupIntro, TTextField::TeamIntroduction);
    // The join setting is one of the list's, never typed.
    cbJoinSetting->SetEditMode(false);
    if (!room) {
        cbJoinSetting->SetItems({tr("允许任何人加入该群"), tr("需要身份验证才能加入该群"),
                                 tr("不允许任何人加入该群")});
        cbJoinSetting->SetItemIndex(1);
    }
    connect(btnOK, &TRyBaseButton::clicked, this,
            [this] { FLog.Guard("btnOKClick", [&] { btnOKClick(); }); });
    connect(btnCancel, &TRyBaseButton::clicked, this, &QWidget::close);
    SetClientSize(309, room ? 174 : 256);
}

void TfrmAddTeam::btnOKClick()
{
    if (!btnOK->isEnabled())
        return;
    // The window closes when the team is made; otherwise it keeps what was typed and says why.
    const auto outcome = [this](const TRequestResult &AResult) {
        if (AResult.Done()) {
            close();
            return;
        }
        btnOK->setEnabled(true);
        TellRequestFailure(this, AResult);
    };
    if (FKind.IsRoom) {
        const TCurrentUser *me = GlobalClient ? GlobalClient->CurrentUser() : nullptr;
        btnOK->setEnabled(false);
        HoldWhileWaiting(
            this,
            FKind.Add(QuickRoomName(QDate::currentDate(), me ? me->ActualName() : QString()),
                      mmGroupIntro->toPlainText().trimmed(), QString(), rjsAllUsers, Members()),
            tr("正在创建…"))
            .Then(this, outcome);
        return;
    }
    const QString name = edtGroupName->text().trimmed();
    if (name.isEmpty()) {
        RyMessageBox(tr("请输入群组名称！"), mbtOK, mbiWarning);
        edtGroupName->setFocus();
        return;
    }
    if (!CheckFieldBox(edtGroupName) || !CheckFieldBox(mmGroupIntro))
        return;
    btnOK->setEnabled(false);
    HoldWhileWaiting(this, FKind.Add(name, mmGroupIntro->toPlainText().trimmed(), QString(),
                                     JoinSettingOfIndex(cbJoinSetting->ItemIndex()), Members()),
                     tr("正在创建…"))
        .Then(this, outcome);
}

TfrmAddTeam *AddGroupForm()
{
    return Instance(TTeamDialogKind::Group());
}

TfrmAddTeam *AddRoomForm()
{
    return Instance(TTeamDialogKind::Room());
}

void OpenAddGroupForm(const QString &AMembers)
{
    OpenAddTeamForm(TTeamDialogKind::Group(), AMembers);
}

void CloseAddGroupForm()
{
    CloseAddTeamForm(TTeamDialogKind::Group());
}

void OpenAddRoomForm(const QString &AMembers)
{
    OpenAddTeamForm(TTeamDialogKind::Room(), AMembers);
}

void CloseAddRoomForm()
{
    CloseAddTeamForm(TTeamDialogKind::Room());
}

void RegisterAddTeamForms(TDialogWizard &AWizard)
{
    AWizard.Routines.OpenAddGroupForm = OpenAddGroupForm;
    AWizard.Routines.CloseAddGroupForm = CloseAddGroupForm;
    AWizard.Routines.OpenAddRoomForm = OpenAddRoomForm;
    AWizard.Routines.CloseAddRoomForm = CloseAddRoomForm;
}
