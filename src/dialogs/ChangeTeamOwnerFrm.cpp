#include "dialogs/ChangeTeamOwnerFrm.h"

#include "UI/Button.h"
#include "UI/Label.h"
#include "UI/LayoutTable.h"
#include "UI/MessageBox.h"
#include "UI/Palette.h"
#include "UI/Panel.h"
#include "UI/RequestFailureBox.h"
#include "UI/SkinManager.h"
#include "UI/ZoneView.h"
#include "core/BindingEvents.h"
#include "core/DisplayText.h"
#include "core/Notices.h"
#include "core/OtherUser.h"
#include "dialogwizard/DialogWizard.h"
#include "directory/DirectoryNotices.h"
#include "listviews/ZVS_Base.h"

#include <QApplication>
#include <QPainter>
#include <QTimer>

namespace {

constexpr int RowHeight = 30;

TFormList<TfrmChangeTeamOwner> &Forms(const TTeamDialogKind &AKind)
{
    static TFormList<TfrmChangeTeamOwner> groups;
    static TFormList<TfrmChangeTeamOwner> rooms;
    return AKind.IsRoom ? rooms : groups;
}

TLogScope UnitLog(const TTeamDialogKind &AKind)
{
    return DialogLog(AKind.OwnerUnit, AKind.OwnerClass);
}

TfrmChangeTeamOwner::TRow *RowOf(const TZone *AZone)
{
    return static_cast<TfrmChangeTeamOwner::TRow *>(AZone->Data);
}

bool Online(const TOtherUser &AUser)
{
    return AUser.LoginStatus() != lsOffline && AUser.LoginStatus() != lsHide;
}

void OpenChangeTeamOwnerForm(const TTeamDialogKind &AKind, qint32 AId)
{
    UnitLog(AKind).Guard(AKind.IsRoom ? "OpenChangeRoomOwnerForm" : "OpenChangeGroupOwnerForm",
                         [&] {
                             std::lock_guard lock(FormListLock());
                             if (TfrmChangeTeamOwner *form = Forms(AKind).Find(AId)) {
                                 ShowAndRaise(form);
                                 return;
                             }
                             // Only the owner hands the team over.
                             TTeamRecord team;
                             if (!AKind.Read(AId, team) || team.OwnerId != SignedInUserId())
                                 return;
                             auto *form = new TfrmChangeTeamOwner(AKind);
                             form->LoadData(team);
                             ShowAndRaise(form);
                         });
}

void CloseChangeTeamOwnerForm(const TTeamDialogKind &AKind, qint32 AId)
{
    UnitLog(AKind).Guard(AKind.IsRoom ? "CloseChangeRoomOwnerForm" : "CloseChangeGroupOwnerForm",
                         [&] {
                             std::lock_guard lock(FormListLock());
                             if (TfrmChangeTeamOwner *form = Forms(AKind).Find(AId)) {
                                 form->hide();
                                 delete form;
                             }
                         });
}

void CloseAllChangeTeamOwnerForms(const TTeamDialogKind &AKind)
{
    std::lock_guard lock(FormListLock());
    Forms(AKind).CloseAll(UnitLog(AKind));
}

} // namespace

// The dialog's member list: draws the rows, selects the clicked one and follows the other
// users' notices. The rows' member objects belong to the dialog (TRow in each zone's Data).
class TOwnerCandidates : public TZVS_Base {
public:
    TOwnerCandidates(TfrmChangeTeamOwner *AForm, TRyZoneView *AView, const TTeamDialogKind &AKind)
        : TZVS_Base(AView), FForm(AForm)
    {
        SetLogNames(AKind.OwnerUnit, AKind.OwnerClass);
        SetZoneView(AView);
    }
    ~TOwnerCandidates() override
    {
        UnInstallBindingEvents();
        Change([](TZoneList &AList) { Clear(AList); });
    }

    void Change(const std::function<void(TZoneList &)> &AChange) { ChangeZones(AChange); }

    static void Clear(TZoneList &AList)
    {
        while (AList.Count() > 0) {
            delete RowOf(AList.Items(0));
            AList.Delete(0);
        }
    }
    static void AddRow(TZoneList &AList, const TfrmChangeTeamOwner::TRow &ARow)
    {
        TZone *zone = AList.Add();
        zone->SetHeight(RowHeight);
        zone->Data = new TfrmChangeTeamOwner::TRow(ARow);
    }

    void Follow()
    {
        // A sign-in, sign-out or status change moves the member between the online and the
        // offline part; other changes of a listed member only repaint.
        const auto status = [this](qint32 AUserId) {
            if (FForm->Listed(AUserId))
                Change([](TZoneList &AList) { TfrmChangeTeamOwner::SortMemberList(AList); });
        };
        const auto info = [this](qint32 AUserId) {
            if (FForm->Listed(AUserId))
                Repaint();
        };
        SubscribeOtherUsers(status, info);
    }
    template <typename Notice, typename Handler>
    void Follow(const Notice &ANotice, const char *AName, Handler AHandler)
    {
        Subscribe(ANotice, AName, AHandler);
    }

    // The clicked row becomes the one selected row.
    void OnClickZone(QObject *ASender, TZone *AZone, const QRect &ARect,
                     int AHitTestIndex) override
    {
        TZVS_Base::OnClickZone(ASender, AZone, ARect, AHitTestIndex);
        Change([&](TZoneList &AList) {
            UnselectZones(AList);
            AZone->SetSelected(true);
        });
    }

    void OnDrawClient(QObject *ASender, QPainter &APainter, const QRect &ARect) override
    {
        TZVS_Base::OnDrawClient(ASender, APainter, ARect);
        APainter.setPen(WithAlpha(CurrentPalette().Accent, 100));
        APainter.drawRect(ZoneView()->rect().adjusted(0, 0, -1, -1));
    }

    void OnDrawZone(QObject *ASender, QPainter &APainter, TZone *AZone,
                    const QRect &ARect) override
    {
        DrawZoneWith(ASender, APainter, AZone, ARect, [&](const TListPalette &APalette) {
            const TfrmChangeTeamOwner::TRow *row = RowOf(AZone);
            const int side = 2 * FrameCornerSize() + 20;
            const QRect frame(ARect.left() + 4, ARect.top() + 2, side, side);
            DrawFrame(APainter, frame, false, AZone->Selected(), APalette);
            DrawFace(
                APainter, row->User.get(),
                QRect(frame.left() + FrameCornerSize(), frame.top() + FrameCornerSize(), 20, 20),
                false, AZone->Selected());
            const QString name = row->User->GetShowTrueName(true);
            const int left = ARect.left() + 32;
            const QRect text(left, ARect.top(), std::max(0, ARect.right() - 2 - left),
                             ARect.height());
            DrawRowText(APainter, name, 12, APalette.Text, text, Qt::AlignVCenter);
            if (row->IsManager == 1) {
                const int after = left + TextWidth(name, 12);
                DrawRowText(APainter, QObject::tr("已是管理员"), 12, APalette.Muted,
                            QRect(after, ARect.top(), std::max(0, ARect.right() - 2 - after),
                                  ARect.height()),
                            Qt::AlignVCenter);
            }
        });
    }

private:
    TfrmChangeTeamOwner *FForm;
};

TfrmChangeTeamOwner::TfrmChangeTeamOwner(const TTeamDialogKind &AKind, QWidget *AParent)
    : TDialogForm(AParent), FKind(AKind), FLog(DialogLog(AKind.OwnerUnit, AKind.OwnerClass))
{
    using namespace Layout;
    SetToolDialogStyle();
    setWindowTitle(tr(AKind.OwnerCaption));
    TRyPanel *&client = pnlClient;
    auto *layout = NewLayout();
    layout->Build({
        Row(lblText).In(client).At(8, 10).Font({UIFontName, 12, 0, 0}),
        Row(zvMembers).In(client).At(8, 30, 317, 209).Accessible(tr(AKind.OwnerCaption)),
        Row(btnOK).In(client).At(W - 170, H - 34, 75, 26).Caption(tr("确定")),
        Row(btnCancel).In(client).At(W - 87, H - 34, 75, 26).Caption(tr("取消")),
    });
    FList = std::make_unique<TOwnerCandidates>(this, zvMembers, AKind);
    connect(btnOK, &TRyBaseButton::clicked, this,
            [this] { FLog.Guard("btnOKClick", [&] { btnOKClick(); }); });
    connect(btnCancel, &TRyBaseButton::clicked, this, &QWidget::close);
    SetClientSize(333, 279);
    Forms(AKind).Add(this);
}

TfrmChangeTeamOwner::~TfrmChangeTeamOwner()
{
    FList.reset();
    Forms(FKind).Remove(this);
}

bool TfrmChangeTeamOwner::Eligible(const TTeamRecord &ATeam, const TOtherUser &AMember)
{
    if (AMember.UserId() == ATeam.OwnerId)
        return false;
    return ATeam.OwnerUserType != 1 || AMember.UserType() != 0;
}

void TfrmChangeTeamOwner::SortMemberList(TZoneList &AList)
{
    AList.Sort([](TZone *A, TZone *B) {
        const qint32 a = RowOf(A)->User->UserId();
        const qint32 b = RowOf(B)->User->UserId();
        return a < b ? -1 : (a > b ? 1 : 0);
    });
    // Online members first, each part in id order; the user himself on top.
    int front = 0;
    const int count = AList.Count();
    for (int i = 0; i < count; ++i) {
        if (Online(*RowOf(AList.Items(i))->User))
            AList.Move(i, front++);
    }
    const qint32 me = SignedInUserId();
    for (int i = 0; i < AList.Count(); ++i) {
        if (RowOf(AList.Items(i))->User->UserId() == me) {
            AList.Move(i, 0);
            break;
        }
    }
}

void TfrmChangeTeamOwner::LoadData(const TTeamRecord &ATeam)
{
    FTeamId = ATeam.Id;
    const QString name = DisplayText(ATeam.Name);
    setWindowTitle(tr(FKind.OwnerCaption) + QStringLiteral(" - ") + name);
    lblText->SetCaption(tr(FKind.OwnerText) + u'"' + name + u'"' + tr("转让给:"));
    LoadRows(ATeam);
    InstallBindingEvents();
    // Members the client does not hold yet arrive as add notices.
    FKind.GetMembers(FTeamId);
}

void TfrmChangeTeamOwner::InstallBindingEvents()
{
    const TTeamNotices &notices = FKind.Notices();
    FList->Follow();
    FList->Follow(
        notices.OnAddMember, "OnClient_AddMemberExecute",
        [this](qint32 AId, qint32 AMemberId) { OnClient_AddMemberExecute(AId, AMemberId); });
    FList->Follow(
        notices.OnRemoveMember, "OnClient_RemoveMemberExecute",
        [this](qint32 AId, qint32 AMemberId) { OnClient_RemoveMemberExecute(AId, AMemberId); });
    FList->Follow(notices.OnModifyMember, "OnClient_ModifyMemberExecute",
                  [this](qint32 AId, qint32) { OnClient_ModifyMemberExecute(AId); });
    FList->Follow(notices.OnSetManager, "OnClient_SetManagerExecute",
                  [this](qint32 AId, qint32) { OnClient_ModifyMemberExecute(AId); });
    FList->Follow(notices.OnChangeOwner, "OnClient_ChangeOwnerExecute",
                  [this](qint32 AId, qint32) {
                      if (AId == FTeamId)
                          FollowOwner();
                  });
    // A sign-in reads the team again: its owner may have changed while the user was away.
    FList->Follow(Notices::OnLoginSuccess, "OnClient_LoginSuccessExecute",
                  [this] { FollowOwner(); });
}

void TfrmChangeTeamOwner::FollowOwner()
{
    TTeamRecord team;
    if (!FKind.Read(FTeamId, team))
        return;
    if (team.OwnerId == SignedInUserId()) {
        // Still the user's to hand over: the rows follow the owner as it is now.
        LoadRows(team);
        return;
    }
    // A closed dialog waiting for its deletion says nothing, nor one whose own hand-over comes
    // back as this very change (it closes on its outcome).
    if (isHidden() || FAsking)
        return;
    // Handed over meanwhile: the dialog can no longer do what it is for. It says why once
    // the notice's handling is over, and goes.
    const QString text = TeamCheckText(FKind.Team, TTeamCheck::NotOwner);
    QTimer::singleShot(0, qApp, [text] { RyMessageBox(text, mbtOK, mbiWarning); });
    hide();
    deleteLater();
}

void TfrmChangeTeamOwner::LoadRows(const TTeamRecord &ATeam)
{
    FList->Change([&](TZoneList &AList) {
        TOwnerCandidates::Clear(AList);
        for (const TTeamRecord::TMember &member : ATeam.Members) {
            if (Eligible(ATeam, *member.User))
                TOwnerCandidates::AddRow(AList, {member.User, member.IsManager});
        }
        SortMemberList(AList);
    });
}

bool TfrmChangeTeamOwner::Listed(qint32 AUserId)
{
    return RowIds().contains(AUserId);
}

QList<qint32> TfrmChangeTeamOwner::RowIds()
{
    QList<qint32> ids;
    TZoneList *list = zvMembers->LockZoneList();
    for (int i = 0; i < list->Count(); ++i)
        ids.append(RowOf(list->Items(i))->User->UserId());
    zvMembers->UnLockZoneList();
    return ids;
}

void TfrmChangeTeamOwner::OnClient_AddMemberExecute(qint32 ATeamId, qint32 AMemberId)
{
    // A member already listed keeps his one row.
    if (ATeamId != FTeamId || Listed(AMemberId))
        return;
    TTeamRecord team;
    if (!FKind.Read(FTeamId, team))
        return;
    for (const TTeamRecord::TMember &member : team.Members) {
        if (member.User->UserId() != AMemberId)
            continue;
        if (!Eligible(team, *member.User))
            return;
        FList->Change([&](TZoneList &AList) {
            TOwnerCandidates::AddRow(AList, {member.User, member.IsManager});
            SortMemberList(AList);
        });
        return;
    }
}

void TfrmChangeTeamOwner::OnClient_RemoveMemberExecute(qint32 ATeamId, qint32 AMemberId)
{
    if (ATeamId != FTeamId)
        return;
    FList->Change([&](TZoneList &AList) {
        for (int i = 0; i < AList.Count(); ++i) {
            if (RowOf(AList.Items(i))->User->UserId() == AMemberId) {
                delete RowOf(AList.Items(i));
                AList.Delete(i);
                return;
            }
        }
    });
}

void TfrmChangeTeamOwner::OnClient_ModifyMemberExecute(qint32 ATeamId)
{
    if (ATeamId != FTeamId)
        return;
    // The manager flags follow the team's copy.
    TTeamRecord team;
    const bool known = FKind.Read(FTeamId, team);
    FList->Change([&](TZoneList &AList) {
        for (int i = 0; known && i < AList.Count(); ++i) {
            TRow *row = RowOf(AList.Items(i));
            for (const TTeamRecord::TMember &member : team.Members) {
                if (member.User->UserId() == row->User->UserId())
                    row->IsManager = member.IsManager;
            }
        }
        SortMemberList(AList);
    });
}

void TfrmChangeTeamOwner::btnOKClick()
{
    TZone *selected = zvMembers->GetSelected();
    if (!selected) {
        RyMessageBox(tr("请选择一个转让对象！"), mbtOK, mbiWarning);
        return;
    }
    if (FAsking)
        return;
    // The dialog goes when the team is handed over; otherwise it stays with the choice and
    // says why (a team no longer the user's to hand over closes it through FollowOwner).
    FAsking = true;
    btnOK->setEnabled(false);
    HoldWhileWaiting(this, FKind.ChangeOwner(FTeamId, RowOf(selected)->User->UserId()))
        .Then(this, [this](const TRequestResult &AResult) {
            FAsking = false;
            if (AResult.Done()) {
                close();
                return;
            }
            btnOK->setEnabled(true);
            TellRequestFailure(this, AResult);
        });
}

TfrmChangeTeamOwner *FindChangeGroupOwnerForm(qint32 AGroupId)
{
    return Forms(TTeamDialogKind::Group()).Find(AGroupId);
}

TfrmChangeTeamOwner *FindChangeRoomOwnerForm(qint32 ARoomId)
{
    return Forms(TTeamDialogKind::Room()).Find(ARoomId);
}

void OpenChangeGroupOwnerForm(int AGroupId)
{
    OpenChangeTeamOwnerForm(TTeamDialogKind::Group(), AGroupId);
}

void CloseChangeGroupOwnerForm(int AGroupId)
{
    CloseChangeTeamOwnerForm(TTeamDialogKind::Group(), AGroupId);
}

void CloseAllChangeGroupOwnerForms()
{
    CloseAllChangeTeamOwnerForms(TTeamDialogKind::Group());
}

void OpenChangeRoomOwnerForm(int ARoomId)
{
    OpenChangeTeamOwnerForm(TTeamDialogKind::Room(), ARoomId);
}

void CloseChangeRoomOwnerForm(int ARoomId)
{
    CloseChangeTeamOwnerForm(TTeamDialogKind::Room(), ARoomId);
}

void CloseAllChangeRoomOwnerForms()
{
    CloseAllChangeTeamOwnerForms(TTeamDialogKind::Room());
}

void RegisterChangeTeamOwnerForms(TDialogWizard &AWizard)
{
    AWizard.Routines.OpenChangeGroupOwnerForm = OpenChangeGroupOwnerForm;
    AWizard.Routines.CloseChangeGroupOwnerForm = CloseChangeGroupOwnerForm;
    AWizard.Routines.CloseAllChangeGroupOwnerForms = CloseAllChangeGroupOwnerForms;
    AWizard.Routines.OpenChangeRoomOwnerForm = OpenChangeRoomOwnerForm;
    AWizard.Routines.CloseChangeRoomOwnerForm = CloseChangeRoomOwnerForm;
    AWizard.Routines.CloseAllChangeRoomOwnerForms = CloseAllChangeRoomOwnerForms;
}
