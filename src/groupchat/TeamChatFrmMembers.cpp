// The members page of the group and room windows: the member list in its order with the
// count, the mention lookup list, the member and page menus with the member and team actions,
// and what the lists change when the server reports a change of the team or its members.
#include "groupchat/TeamChatFrm.h"

#include "groupchat/TeamChatCommands.h"

#include "UI/Button.h"
#include "UI/Edit.h"
#include "UI/ImageBox.h"
#include "UI/Label.h"
#include "UI/MessageBox.h"
#include "UI/Palette.h"
#include "UI/Panel.h"
#include "UI/PopupMenu.h"
#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "UI/ZoneModel.h"
#include "UI/ZoneView.h"
#include "chatview/ChatBox.h"
#include "chatview/ChatLinkActions.h"
#include "chatwindows/ChatWindowCommands.h"
#include "chatwindows/ConversationCommon.h"
#include "core/CurrentUser.h"
#include "core/DisplayText.h"
#include "core/GlobalClient.h"
#include "core/OtherUser.h"
#include "directory/Contacts.h"
#include "directory/SpellCode.h"

#include <QAction>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>

#include <algorithm>

namespace {

qint32 MyId()
{
    return GlobalClient ? GlobalClient->CurrentUser()->UserId() : 0;
}

void Refuse(const QString &AText)
{
    RyMessageBox(AText, mbtOK, mbiWarning);
}

bool Ask(const QString &AText)
{
    return RyMessageBox(AText, mbtYesNo, mbiWarning) == mrYes;
}

} // namespace

TTeamChatCommands &TeamChatCommands()
{
    static TTeamChatCommands commands;
    return commands;
}

bool TfrmTeamChat::IsOnline(const TOtherUser *AUser)
{
    const TLoginStatus status = AUser->LoginStatus();
    return status != lsOffline && status != lsHide;
}

const TTeamMemberRow *TfrmTeamChat::RowOf(TZone *AZone)
{
    return AZone ? static_cast<const TTeamMemberRow *>(AZone->Data) : nullptr;
}

// ---- members ------------------------------------------------------------------------------

void TfrmTeamChat::FillMembers(std::vector<TTeamMemberRow> AMembers)
{
    // The rows are made afresh; the member each list highlights stays highlighted while
    // the member is still listed.
    const auto selectedUser = [](TRyZoneView *AView) {
        const TTeamMemberRow *row = RowOf(AView->GetSelected());
        return row ? row->User->UserId() : 0;
    };
    const qint32 selectedMember = selectedUser(zvMembers);
    const qint32 selectedMention = selectedUser(zv_LookUpGroupMember);
    FMembers = std::move(AMembers);
    const qint32 me = MyId();
    for (TRyZoneView *view : {zvMembers, zv_LookUpGroupMember}) {
        const qint32 selected = view == zvMembers ? selectedMember : selectedMention;
        view->BeginUpdate();
        {
            TZoneList *list = view->LockZoneList();
            list->Clear();
            for (const TTeamMemberRow &row : FMembers) {
                // The mention lookup never offers the user himself.
                if (view == zv_LookUpGroupMember && row.User->UserId() == me)
                    continue;
                TZone *zone = list->Add();
                zone->SetHeight(30);
                zone->Data = const_cast<TTeamMemberRow *>(&row);
                if (selected != 0 && row.User->UserId() == selected)
                    zone->SetSelected(true);
            }
            view->UnLockZoneList();
        }
        view->EndUpdate();
    }
    SortMemberList();
    UpdateMemberNum();
    // A search in force keeps its members only, in the member list and in the open mention
    // lookup alike ("@ly" still shows its one member, highlighted, for Enter to take).
    if (!edtLookup->text().trimmed().isEmpty())
        edtLookupChange();
    if (MentionLookupShown())
        FilterMentionLookup(edt_LookUpGroupMember->text());
}

int TfrmTeamChat::FilterMemberView(TRyZoneView *AView, const QString &AText)
{
    const QString key = AText.trimmed();
    int shown = 0;
    AView->BeginUpdate();
    {
        TZoneList *list = AView->LockZoneList();
        for (int i = 0; i < list->Count(); ++i) {
            const TOtherUser *user = RowOf(list->Items(i))->User.get();
            const bool match = key.isEmpty() || QString::number(user->UserId()).contains(key)
                               || MatchSpellCode(key, user->NickName())
                               || MatchSpellCode(key, user->ActualName())
                               || MatchSpellCode(key, MemberCardName(user));
            list->Items(i)->SetVisible(match);
            shown += match ? 1 : 0;
        }
        AView->UnLockZoneList();
    }
    AView->EndUpdate();
    return shown;
}

void TfrmTeamChat::edtLookupChange()
{
    const QString text = edtLookup->text();
    const int shown = FilterMemberView(zvMembers, text);
    pnlLookupResult->setVisible(!text.trimmed().isEmpty() && shown == 0);
}

void TfrmTeamChat::edtLookupExit()
{
    if (pnlLookupResult->isVisible())
        edtLookup->clear();
    edtLookup->update();
}

QList<qint32> TfrmTeamChat::ShownMemberIds() const
{
    QList<qint32> ids;
    TZoneList *list = zvMembers->LockZoneList();
    for (int i = 0; i < list->Count(); ++i) {
        if (list->Items(i)->Visible())
            ids << RowOf(list->Items(i))->User->UserId();
    }
    zvMembers->UnLockZoneList();
    return ids;
}

void TfrmTeamChat::SortMemberList()
{
    // The owner, the managers, the members online, those offline (hidden counts as offline),
    // each part by user id.
    const qint32 owner = FOwnerId;
    const auto rank = [owner](const TTeamMemberRow &ARow) {
        if (ARow.User->UserId() == owner)
            return 0;
        if (ARow.IsManager == 1)
            return 1;
        return IsOnline(ARow.User.get()) ? 2 : 3;
    };
    for (TRyZoneView *view : {zvMembers, zv_LookUpGroupMember}) {
        view->BeginUpdate();
        TZoneList *list = view->LockZoneList();
        list->SortList([&](TZone *A, TZone *B) {
            const TTeamMemberRow &a = *RowOf(A);
            const TTeamMemberRow &b = *RowOf(B);
            const int ra = rank(a), rb = rank(b);
            if (ra != rb)
                return ra - rb;
            const qint32 ia = a.User->UserId(), ib = b.User->UserId();
            return ia < ib ? -1 : ia > ib ? 1 : 0;
        });
        view->UnLockZoneList();
        view->EndUpdate();
    }
}

void TfrmTeamChat::UpdateMemberNum()
{
    const int online =
        int(std::count_if(FMembers.begin(), FMembers.end(),
                          [](const TTeamMemberRow &R) { return IsOnline(R.User.get()); }));
    lblMemberNum->SetCaption(tr(FKind.MembersCaption)
                             + QStringLiteral("(%1/%2)").arg(online).arg(FMembers.size()));
    lblMemberNum->adjustSize();
}

QList<qint32> TfrmTeamChat::MemberIds() const
{
    QList<qint32> ids;
    TZoneList *list = zvMembers->LockZoneList();
    for (int i = 0; i < list->Count(); ++i)
        ids << RowOf(list->Items(i))->User->UserId();
    zvMembers->UnLockZoneList();
    return ids;
}

QList<qint32> TfrmTeamChat::LookUpMemberIds() const
{
    QList<qint32> ids;
    TZoneList *list = zv_LookUpGroupMember->LockZoneList();
    for (int i = 0; i < list->Count(); ++i)
        ids << RowOf(list->Items(i))->User->UserId();
    zv_LookUpGroupMember->UnLockZoneList();
    return ids;
}

void TfrmTeamChat::DrawMember(QPainter &APainter, TZone *AZone, const QRect &ARect)
{
    const TTeamMemberRow *row = RowOf(AZone);
    if (!row || !ResourceManager)
        return;
    const TPalette &palette = CurrentPalette();
    // The row's plate: the selection, else the press or the mouse over it; the mention
    // lookup shows its highlight with it.
    if (AZone->Selected() || AZone->MouseDown() || AZone->MouseOver()) {
        APainter.save();
        APainter.setRenderHint(QPainter::Antialiasing);
        APainter.setPen(Qt::NoPen);
        APainter.setBrush(AZone->Selected() ? palette.AccentTint : palette.RowHover);
        APainter.drawRoundedRect(QRectF(ARect).adjusted(2.5, 0.5, -2.5, -0.5), 4, 4);
        APainter.restore();
    }
    TOtherUser *user = row->User.get();
    const bool online = IsOnline(user);
    QImage face;
    if (user->FaceIamgeGetted())
        face.load(user->GetLocalFaceFile());
    if (face.isNull())
        face =
            user->Sex() == usWomen
                ? (online ? ResourceManager->Women_Small() : ResourceManager->Women_Small_Gray())
                : (online ? ResourceManager->Man_Small() : ResourceManager->Man_Small_Gray());
    else if (!online)
        face = face.convertToFormat(QImage::Format_Grayscale8);
    const QRect faceRect(ARect.left() + 4, ARect.top() + 3, 24, 24);
    APainter.setRenderHint(QPainter::SmoothPixmapTransform);
    APainter.drawImage(faceRect, face);
    int x = faceRect.right() + 6;
    const QImage *mark = nullptr;
    const QString folder = QLatin1String(FKind.ImageFolder);
    static QImage owner, manager;
    if (owner.isNull()) {
        owner = ResourceManager->GetImageByName(folder + QStringLiteral("\\Manager\\Owner.png"));
        manager =
            ResourceManager->GetImageByName(folder + QStringLiteral("\\Manager\\Manager.png"));
    }
    if (user->UserId() == FOwnerId)
        mark = &owner;
    else if (row->IsManager == 1)
        mark = &manager;
    if (mark && !mark->isNull()) {
        APainter.drawImage(QRect(x, ARect.top() + 7, 16, 16), *mark);
        x += 20;
    }
    // The name in the middle of the row's height, cut short with an ellipsis when too long.
    const QFont font = TSkinHelper::MakeFont(TUIFont{UIFontName, 10, 0, 0});
    const QRect text(x, ARect.top(), ARect.right() - x - 2, ARect.height());
    APainter.setFont(font);
    APainter.setPen(online ? palette.Text : palette.TextSecondary);
    APainter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(font).elidedText(DisplayText(user->GetShowTrueName(false)),
                                                    Qt::ElideRight, text.width()));
}

void TfrmTeamChat::OnOtherUserStatus(qint32 AUserId)
{
    const bool found = std::any_of(FMembers.begin(), FMembers.end(),
                                   [&](const auto &R) { return R.User->UserId() == AUserId; });
    if (found)
        SortMemberList();
    UpdateMemberNum();
    if (found)
        zvMembers->RedrawView();
}

void TfrmTeamChat::OnOtherUserInfo(qint32 AUserId)
{
    if (std::any_of(FMembers.begin(), FMembers.end(),
                    [&](const auto &R) { return R.User->UserId() == AUserId; }))
        zvMembers->RedrawView();
    // A sender's record or face file has come: her entries drawn before it show her face too.
    if (const TOtherUser *sender = GlobalClient->FindOtherUser(QString::number(AUserId)))
        ChatBox->SetSenderFace(AUserId,
                               Conversation::LocalFacePath(sender->FaceFile(), sender->Sex()));
}

void TfrmTeamChat::OnTeamChanged(qint32 ATeamId)
{
    if (ATeamId != FTeamId)
        return;
    TTeamSnapshot team;
    if (FKind.ReadTeam(FTeamId, team)) {
        UpdateData(team);
        FillMembers(team.Members);
    }
}

void TfrmTeamChat::OnMemberAdded(qint32 ATeamId, qint32)
{
    // A member list reply brings its members one notice each: the list is read once after
    // the burst.
    if (ATeamId != FTeamId)
        return;
    QTimer::singleShot(0, this, [this] {
        TTeamSnapshot team;
        if (FKind.ReadTeam(FTeamId, team) && team.Members.size() != FMembers.size())
            FillMembers(team.Members);
    });
}

void TfrmTeamChat::OnMemberRemoved(qint32 ATeamId, qint32 AUserId)
{
    // Told while the member is still in the team's list: the window lets go of it first.
    if (ATeamId != FTeamId)
        return;
    std::vector<TTeamMemberRow> rest;
    for (const TTeamMemberRow &row : FMembers) {
        if (row.User->UserId() != AUserId)
            rest.push_back(row);
    }
    if (FCurrentPopupUserId == AUserId)
        FCurrentPopupUserId = 0;
    FillMembers(std::move(rest));
}

// ---- menus and actions --------------------------------------------------------------------

void TfrmTeamChat::CreateMemberMenus()
{
    const auto action = [this](const QString &ACaption, void (TfrmTeamChat::*AExecute)()) {
        auto *item = new QAction(ACaption, this);
        connect(item, &QAction::triggered, this, AExecute);
        return item;
    };
    acSendMessage = action(tr("发送即时消息"), &TfrmTeamChat::acSendMessageExecute);
    acAddMember = action(tr(FKind.AddMemberCaption), &TfrmTeamChat::acAddMemberExecute);
    acRemoveMember = action(tr(FKind.RemoveMemberCaption), &TfrmTeamChat::acRemoveMemberExecute);
    acSetManager = action(tr("设置管理员"), &TfrmTeamChat::acSetManagerExecute);
    acAddToContacts = action(tr("添加为联系人"), &TfrmTeamChat::acAddToContactsExecute);
    acViewMemberInfo = action(tr("查看资料"), &TfrmTeamChat::acViewMemberInfoExecute);
    acViewTeamInfo = action(tr(FKind.ViewInfoCaption), &TfrmTeamChat::acViewTeamInfoExecute);
    acTeamSetting = action(tr(FKind.SettingCaption), &TfrmTeamChat::acTeamSettingExecute);
    acExit = action(tr(FKind.ExitHint), &TfrmTeamChat::acExitExecute);

    pmMembers = new TRyPopupMenu(this);
    QMenu *items = pmMembers->Items();
    items->addAction(acSendMessage);
    items->addSeparator();
    items->addAction(acAddMember);
    items->addAction(acRemoveMember);
    // The room's member menu never offers the manager change.
    if (!FKind.IsRoom)
        items->addAction(acSetManager);
    miMember_Line2 = items->addSeparator();
    items->addAction(acAddToContacts);
    items->addAction(acViewMemberInfo);
    pmMembersClient = new TRyPopupMenu(this);
    pmMembersClient->Items()->addAction(acViewTeamInfo);
    pmMembersClient->Items()->addAction(acAddMember);
    pmMembersClient->Items()->addAction(acTeamSetting);

    zvMembers->Events().OnDblClickZone = [this](QObject *, TZone *AZone, const QRect &, int) {
        if (const TTeamMemberRow *row = RowOf(AZone))
            OpenChatWith(row->User->UserId());
    };
    zvMembers->Events().OnZonePopup = [this](QObject *, TZone *AZone, const QRect &, int AX,
                                             int AY) {
        if (const TTeamMemberRow *row = RowOf(AZone))
            PopupMembers(row->User->UserId(), zvMembers->mapToGlobal(QPoint(AX, AY)));
    };
    zvMembers->Events().OnClientPopup = [this](QObject *, int AX, int AY) {
        pmMembersClient->Popup(zvMembers->mapToGlobal(QPoint(AX, AY)));
    };
    connect(btnAddMember, &TRySpeedButton::clicked, this, &TfrmTeamChat::btnAddMemberClick);
    connect(btnExit, &TRySpeedButton::clicked, this, &TfrmTeamChat::acExitExecute);
    // The team's picture and name open its information.
    connect(lblShowName, &TRyLabel::Clicked, this, &TfrmTeamChat::acViewTeamInfoExecute);
    imgboxFace->installEventFilter(this);
}

void TfrmTeamChat::PrepareMemberMenu(qint32 AUserId)
{
    FCurrentPopupUserId = AUserId;
    // What the user may do is decided now, from the rights he has now.
    const bool manager = FMe_IsManager == 1;
    for (QAction *item : {acAddMember, acRemoveMember, acSetManager, miMember_Line2})
        item->setVisible(manager);
    const TTeamMemberRow *row = CurrentMember();
    acSetManager->setText(row && row->IsManager == 1 ? tr("取消管理员") : tr("设置管理员"));
}

void TfrmTeamChat::PopupMembers(qint32 AUserId, const QPoint &AGlobal)
{
    PrepareMemberMenu(AUserId);
    pmMembers->Popup(AGlobal);
}

const TTeamMemberRow *TfrmTeamChat::CurrentMember() const
{
    const auto found = std::find_if(FMembers.begin(), FMembers.end(), [&](const auto &R) {
        return R.User->UserId() == FCurrentPopupUserId;
    });
    return found == FMembers.end() ? nullptr : &*found;
}

void TfrmTeamChat::OpenChatWith(qint32 AUserId)
{
    if (AUserId == MyId()) {
        Refuse(tr("不能与自己对话！"));
        return;
    }
    if (ChatDesktop().OpenChatForm)
        ChatDesktop().OpenChatForm(AUserId);
}

void TfrmTeamChat::acSendMessageExecute()
{
    if (const TTeamMemberRow *row = CurrentMember())
        OpenChatWith(row->User->UserId());
}

void TfrmTeamChat::btnAddMemberClick()
{
    if (FMe_IsManager != 1) {
        Refuse(tr(FKind.NotManager));
        return;
    }
    acAddMemberExecute();
}

void TfrmTeamChat::acAddMemberExecute()
{
    FLog.Guard("acAddMemberExecute", [&] {
        QStringList listed;
        for (const TTeamMemberRow &row : FMembers)
            listed << QString::number(row.User->UserId());
        if (!TeamChatCommands().SelectContacts)
            return;
        const QStringList picked = TeamChatCommands().SelectContacts(this, listed);
        for (const QString &id : picked) {
            bool ok = false;
            const qint32 userId = id.toInt(&ok);
            // A failure is told in the toast of failed requests, which counts the repeats.
            if (ok && !listed.contains(id))
                FKind.AddMember(FTeamId, userId).TellOnFailure(GlobalClient->ShownNameOf(userId));
        }
    });
}

void TfrmTeamChat::acRemoveMemberExecute()
{
    const TTeamMemberRow *row = CurrentMember();
    if (!row)
        return;
    const qint32 userId = row->User->UserId();
    if (userId == FOwnerId) {
        Refuse(tr(FKind.RemoveOwner));
        return;
    }
    if (userId == MyId()) {
        Refuse(tr("不能删除自己！"));
        return;
    }
    if (Ask(tr(FKind.RemoveQuestion).arg(DisplayText(row->User->GetShowTrueName(false)))))
        FKind.RemoveMember(FTeamId, userId).TellOnFailure(row->User->GetShowTrueName(false));
}

void TfrmTeamChat::acSetManagerExecute()
{
    const TTeamMemberRow *row = CurrentMember();
    if (!row)
        return;
    const qint32 userId = row->User->UserId();
    if (userId == FOwnerId) {
        Refuse(tr(FKind.SetOwner));
        return;
    }
    if (userId == MyId()) {
        Refuse(tr("不能对自己进行设置！"));
        return;
    }
    TTeamSnapshot team;
    if (!FKind.ReadTeam(FTeamId, team))
        return;
    // An organisation's team takes no outside user as a manager.
    if (team.OwnerUserType == 1 && row->User->UserType() == 0) {
        Refuse(tr(FKind.OutsideManager));
        return;
    }
    FKind.SetManager(FTeamId, userId, row->IsManager == 0 ? 1 : 0)
        .TellOnFailure(row->User->GetShowTrueName(false));
}

void TfrmTeamChat::acExitExecute()
{
    TTeamSnapshot team;
    if (!FKind.ReadTeam(FTeamId, team)) {
        // The user is no longer in the team: there is nothing to leave, and the window goes.
        close();
        return;
    }
    // The window stays until the server's answer takes the team from the lists.
    if (team.OwnerId == MyId()) {
        if (Ask(tr(FKind.DissolveQuestion).arg(team.Name)))
            FKind.Dissolve(FTeamId).TellOnFailure(team.Name);
    } else if (Ask(tr(FKind.ExitQuestion).arg(team.Name))) {
        FKind.Exit(FTeamId).TellOnFailure(team.Name);
    }
}

void TfrmTeamChat::acAddToContactsExecute()
{
    const TTeamMemberRow *row = CurrentMember();
    if (!row)
        return;
    const qint32 userId = row->User->UserId();
    if (userId == MyId()) {
        Refuse(tr("不能添加自己为联系人！"));
        return;
    }
    if (GlobalClient->ContactManager()->FindContact(QString::number(userId), true)) {
        Refuse(DisplayText(row->User->GetShowTrueName(false)) + tr("已经是您的联系人！"));
        return;
    }
    if (TeamChatCommands().OpenAddContactForm)
        TeamChatCommands().OpenAddContactForm(userId);
}

void TfrmTeamChat::acViewMemberInfoExecute()
{
    const TTeamMemberRow *row = CurrentMember();
    if (!row)
        return;
    if (row->User->UserId() == MyId()) {
        if (TeamChatCommands().OpenUserProfileForm)
            TeamChatCommands().OpenUserProfileForm();
    } else if (ChatWindowCommands().OpenViewContactForm) {
        ChatWindowCommands().OpenViewContactForm(row->User->UserId(), QString());
    }
}

void TfrmTeamChat::acViewTeamInfoExecute()
{
    if (TeamChatCommands().OpenTeamMngForm)
        TeamChatCommands().OpenTeamMngForm(FKind.IsRoom, FTeamId, QLatin1String(FKind.InfoPage));
}

void TfrmTeamChat::acTeamSettingExecute()
{
    if (TeamChatCommands().OpenTeamMngForm)
        TeamChatCommands().OpenTeamMngForm(FKind.IsRoom, FTeamId,
                                           QLatin1String(FKind.SettingPage));
}
