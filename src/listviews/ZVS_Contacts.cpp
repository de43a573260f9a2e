#include "listviews/ZVS_Contacts.h"

#include "UI/MessageBox.h"
#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "UI/ZoneView.h"
#include "core/BindingEvents.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "core/Notices.h"
#include "directory/Contacts.h"
#include "directory/DirectoryNotices.h"
#include "listviews/ListCommands.h"
#include "messaging/MessagingNotices.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <numeric>

TZVS_Contacts *gZVS_Contacts = nullptr;

namespace {

const QColor UserIdColour(255, 0, 0);

TContact *ContactOf(const TZone *AZone)
{
    return AZone && AZone->Level() == 1 ? static_cast<TContact *>(AZone->Data) : nullptr;
}

TContactGroup *GroupOf(const TZone *AZone)
{
    return AZone && AZone->Level() == 0 ? static_cast<TContactGroup *>(AZone->Data) : nullptr;
}

// The group whose zone holds a contact zone.
qint32 ParentGroupId(const TZone *AContactZone)
{
    const TContactGroup *group = GroupOf(AContactZone->ParentZone());
    return group ? group->ContactGroupId() : -1;
}

TContactManager *Manager()
{
    return GlobalClient ? GlobalClient->ContactManager() : nullptr;
}

} // namespace

// ---- Creation ------------------------------------------------------------------------------

TZVS_Contacts::TZVS_Contacts(QObject *AOwner) : TZVS_Base(AOwner)
{
    SetLogNames("ZVS_Contacts", "TZVS_Contacts");
    InstallBindingEvents();
}

TZVS_Contacts::~TZVS_Contacts()
{
    UnInstallBindingEvents();
    if (gZVS_Contacts == this)
        gZVS_Contacts = nullptr;
}

void InitZVS_Contacts(TRyZonePage *APage)
{
    InitListSource(gZVS_Contacts, APage);
    // Drags and the keys of group rows come from the view itself.
    if (APage)
        APage->ZoneView()->installEventFilter(gZVS_Contacts);
}

void TZVS_Contacts::InstallBindingEvents()
{
    const auto resort = [this](qint32 AUserId) { ResortContactGroup(AUserId); };
    const auto repaint = [this](qint32) { Repaint(); };
    Subscribe(Notices::OnAfterLogout, "OnClient_AfterLogoutExecute",
              [this] { SortAllContactList(); });
    SubscribeOtherUsers(resort, [this](qint32 AUserId) {
        RenameContactZone(AUserId);
        ResortContactGroup(AUserId);
    });
    Subscribe(Notices::OnAddContactGroup, "OnClient_AddContactGroupExecute",
              [this](qint32 AGroupId) { AddContactGroupZone(AGroupId); });
    Subscribe(Notices::OnRemoveContactGroup, "OnClient_RemoveContactGroupExecute",
              [this](qint32 AGroupId) { RemoveContactGroupZone(AGroupId); });
    Subscribe(Notices::OnChangeContactGroupName, "OnClient_ChangeContactGroupNameExecute",
              [this](qint32 AGroupId) {
                  // The zone's name is what assistive technology reads.
                  ChangeZones([&](TZoneList &AList) {
                      if (TZone *zone = GetContactGroupZone(AList, AGroupId))
                          zone->SetZoneName(GroupOf(zone)->ContactGroupName());
                  });
              });
    Subscribe(Notices::OnChangeContactGroupSetting, "OnClient_ChangeContactGroupSettingExecute",
              repaint);
    Subscribe(Notices::OnAddContact, "OnClient_AddContactExecute",
              [this](qint32 AGroupId, qint32 AUserId) { AddContactZone(AGroupId, AUserId); });
    Subscribe(Notices::OnRemoveContact, "OnClient_RemoveContactExecute",
              [this](qint32 AUserId) { RemoveContactZone(AUserId); });
    Subscribe(Notices::OnChangeContactRemarkName, "OnClient_ChangeContactRemarkNameExecute",
              [this](qint32 AUserId) { RenameContactZone(AUserId); });
    Subscribe(Notices::OnMoveContact, "OnClient_MoveContactExecute",
              [this](qint32 AUserId, qint32 AGroupId) {
                  RemoveContactZone(AUserId);
                  AddContactZone(AGroupId, AUserId);
              });
    Subscribe(Notices::OnMoveToBlackList, "OnClient_MoveToBlackListExecute",
              [this](qint32 AUserId) {
                  RemoveContactZone(AUserId);
                  AddContactZone(BlackListGroupId, AUserId);
              });
    Subscribe(Notices::OnChangeContactSetting, "OnClient_ChangeContactSettingExecute", repaint);
    Subscribe(Notices::OnStartBlinkUserFace, "OnClient_StartBlinkUserFaceExecute",
              [this](qint32 AUserId) { SetBlinking(AUserId, true); });
    Subscribe(Notices::OnStopBlinkUserFace, "OnClient_StopBlinkUserFaceExecute",
              [this](qint32 AUserId) { SetBlinking(AUserId, false); });
    Subscribe(Notices::OnStopAllBlink, "OnClient_StopAllBlinkExecute", [this] { StopAllBlink(); });
}

// ---- The tree ------------------------------------------------------------------------------

void TZVS_Contacts::InitWhenLoginSuccess()
{
    Guard("InitWhenLoginSuccess", [&] {
        TContactManager *manager = Manager();
        if (!manager)
            return;
        if (TGeneralOptions *options = GlobalClient->Config()->GeneralOptions()) {
            FLargeShow = options->ZVS_Contacts_LargeShow();
            FShowUserId = options->ZVS_Contacts_ShowUserId();
            FSortType = options->ZVS_Contacts_SortType();
        }
        DragCancel();
        ChangeZones([&](TZoneList &AList) {
            AList.Clear();
            FMyContactsGroupZone = FStrangerGroupZone = FBlackListGroupZone = nullptr;
            FCurrentPopupZone = nullptr;
            FHeldContacts.clear();
            FHeldGroups.clear();
            TContactGroupList *groups = manager->Groups();
            for (int g = 0; g < groups->Count(); ++g) {
                TContactGroup *group = groups->Items(g);
                FHeldGroups.push_back(groups->Shared(g));
                TZone *groupZone = AList.Add();
                groupZone->SetHeight(GetLevel0Height());
                groupZone->SetZoneName(group->ContactGroupName());
                groupZone->Data = group;
                RememberGroupZone(groupZone);
                TContactList *contacts = group->ContactList();
                for (int c = 0; c < contacts->Count(); ++c) {
                    FHeldContacts.push_back(contacts->Shared(c));
                    AddContactChild(groupZone, contacts->Items(c));
                }
                SortConatctList(groupZone);
                if (groupZone == FMyContactsGroupZone)
                    groupZone->SetExpanded(true);
            }
            SortConatctGroupList(AList);
        });
    });
}

void TZVS_Contacts::RememberGroupZone(TZone *AZone)
{
    switch (GroupOf(AZone)->ContactGroupId()) {
    case MyContactsGroupId:
        FMyContactsGroupZone = AZone;
        break;
    case StrangerGroupId:
        FStrangerGroupZone = AZone;
        break;
    case BlackListGroupId:
        FBlackListGroupZone = AZone;
        break;
    default:
        break;
    }
}

TZone *TZVS_Contacts::AddContactChild(TZone *AGroupZone, TContact *AContact)
{
    TZone *zone = AGroupZone->ChildZones().Add();
    zone->SetZoneName(AContact->GetShowTrueName(false));
    zone->Data = AContact;
    zone->SetHeight(GetLevel1Height());
    return zone;
}

TZone *TZVS_Contacts::GetContactZone(TZoneList &AList, qint32 AUserId)
{
    for (int g = 0; g < AList.Count(); ++g) {
        TZoneList &children = AList.Items(g)->ChildZones();
        for (int c = 0; c < children.Count(); ++c) {
            TZone *zone = children.Items(c);
            if (ContactOf(zone)->UserId() == AUserId)
                return zone;
        }
    }
    return nullptr;
}

TZone *TZVS_Contacts::GetContactGroupZone(TZoneList &AList, qint32 AGroupId)
{
    for (int g = 0; g < AList.Count(); ++g)
        if (GroupOf(AList.Items(g))->ContactGroupId() == AGroupId)
            return AList.Items(g);
    return nullptr;
}

void TZVS_Contacts::AddContactZone(qint32 AGroupId, qint32 AUserId)
{
    Guard("AddContactZone", [&] {
        TContactManager *manager = Manager();
        if (!manager)
            return;
        TContactGroup *group = nullptr;
        TContact *contact = manager->FindContact(QString::number(AUserId), group, true);
        if (!contact)
            return;
        ChangeZones([&](TZoneList &AList) {
            TZone *groupZone = GetContactGroupZone(AList, AGroupId);
            if (!groupZone)
                return;
            FHeldContacts.push_back(contact->shared_from_this());
            AddContactChild(groupZone, contact);
            SortConatctList(groupZone);
        });
    });
}

void TZVS_Contacts::AddContactGroupZone(qint32 AGroupId)
{
    Guard("AddContactGroupZone", [&] {
        TContactManager *manager = Manager();
        TContactGroup *group = manager ? manager->GetContactGroup(AGroupId, true) : nullptr;
        if (!group)
            return;
        ChangeZones([&](TZoneList &AList) {
            FHeldGroups.push_back(group->shared_from_this());
            // Before the strangers and the blacklist, which stay last.
            TZone *zone = AList.Insert(AList.Count() - 2);
            zone->SetHeight(GetLevel0Height());
            zone->SetZoneName(group->ContactGroupName());
            zone->Data = group;
            SortConatctGroupList(AList);
        });
    });
}

void TZVS_Contacts::RemoveContactZone(qint32 AUserId)
{
    Guard("RemoveContactZone", [&] {
        ChangeZones([&](TZoneList &AList) {
            TZone *zone = GetContactZone(AList, AUserId);
            if (!zone)
                return;
            if (FCurrentPopupZone == zone)
                FCurrentPopupZone = nullptr;
            zone->ParentZone()->ChildZones().Remove(zone);
        });
    });
}

void TZVS_Contacts::RemoveContactGroupZone(qint32 AGroupId)
{
    Guard("RemoveContactGroupZone", [&] {
        ChangeZones([&](TZoneList &AList) {
            TZone *groupZone = GetContactGroupZone(AList, AGroupId);
            if (!groupZone)
                return;
            // Its contacts wait at the end of my contacts, unsorted, until that group sorts.
            TZoneList &children = groupZone->ChildZones();
            if (FMyContactsGroupZone && FMyContactsGroupZone != groupZone) {
                for (int c = 0; c < children.Count(); ++c)
                    FMyContactsGroupZone->ChildZones().Add()->Assign(*children.Items(c));
            }
            if (FCurrentPopupZone == groupZone
                || (FCurrentPopupZone && FCurrentPopupZone->ParentZone() == groupZone))
                FCurrentPopupZone = nullptr;
            for (TZone **special :
                 {&FMyContactsGroupZone, &FStrangerGroupZone, &FBlackListGroupZone})
                if (*special == groupZone)
                    *special = nullptr;
            AList.Remove(groupZone);
        });
    });
}

void TZVS_Contacts::RenameContactZone(qint32 AUserId)
{
    ChangeZones([&](TZoneList &AList) {
        if (TZone *zone = GetContactZone(AList, AUserId))
            zone->SetZoneName(ContactOf(zone)->GetShowTrueName(false));
    });
}

void TZVS_Contacts::ResortContactGroup(qint32 AUserId)
{
    ChangeZones([&](TZoneList &AList) {
        if (TZone *zone = GetContactZone(AList, AUserId))
            SortConatctList(zone->ParentZone());
    });
}

void TZVS_Contacts::SortConatctList(TZone *AGroupZone)
{
    Guard("SortConatctList", [&] {
        TZoneList &list = AGroupZone->ChildZones();
        const int count = list.Count();
        // Each zone's place by the sort key is kept in TagEx while the list sorts, so that
        // the comparison reads no names.
        if (FSortType == cstShowName) {
            std::vector<QString> keys(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i)
                keys[size_t(i)] = ContactOf(list.Items(i))->GetShowTrueName(FShowUserId);
            std::vector<int> order(static_cast<size_t>(count));
            std::iota(order.begin(), order.end(), 0);
            std::stable_sort(order.begin(), order.end(),
                             [&](int A, int B) { return keys[size_t(A)] < keys[size_t(B)]; });
            for (int rank = 0; rank < count; ++rank)
                list.Items(order[size_t(rank)])->TagEx = rank;
        } else {
            for (int i = 0; i < count; ++i)
                list.Items(i)->TagEx = ContactOf(list.Items(i))->UserId();
        }
        // Online contacts first; within each part the key's order (the sort is stable).
        list.SortList([](TZone *A, TZone *B) {
            const bool onlineA = IsOnline(ContactOf(A)), onlineB = IsOnline(ContactOf(B));
            if (onlineA != onlineB)
                return onlineA ? -1 : 1;
            return A->TagEx < B->TagEx ? -1 : A->TagEx > B->TagEx ? 1 : 0;
        });
    });
}

void TZVS_Contacts::SortConatctGroupList(TZoneList &AList)
{
    Guard("SortConatctGroupList", [&] {
        // The devices and my contacts stay first; the strangers and the blacklist are fixed
        // groups too and stay last, the strangers before the blacklist, wherever the roster
        // listed them. Only the user's own groups between them sort by name.
        if (AList.Count() <= 4)
            return;
        for (int i = 0; i < AList.Count() - 2; ++i)
            if (GroupOf(AList.Items(i))->ContactGroupId() == StrangerGroupId) {
                AList.Move(i, AList.Count() - 2);
                break;
            }
        const bool strangersLast =
            GroupOf(AList.Items(AList.Count() - 2))->ContactGroupId() == StrangerGroupId;
        AList.SortListEx(
            [](TZone *A, TZone *B) {
                const int order =
                    GroupOf(A)->ContactGroupName().compare(GroupOf(B)->ContactGroupName());
                return order < 0 ? -1 : order > 0 ? 1 : 0;
            },
            2, AList.Count() - (strangersLast ? 3 : 2));
    });
}

void TZVS_Contacts::SortAllContactList()
{
    Guard("SortAllContactList", [&] {
        ChangeZones([&](TZoneList &AList) {
            for (int g = 0; g < AList.Count(); ++g)
                SortConatctList(AList.Items(g));
        });
    });
}

void TZVS_Contacts::RebuildZoneHeight()
{
    ChangeZones([&](TZoneList &AList) {
        for (int g = 0; g < AList.Count(); ++g) {
            TZoneList &children = AList.Items(g)->ChildZones();
            for (int c = 0; c < children.Count(); ++c) {
                TZone *zone = children.Items(c);
                zone->SetHeight(ShowsLarge(zone) ? 56 : 30);
            }
        }
    });
}

// ---- View options --------------------------------------------------------------------------

void TZVS_Contacts::SetLargeShow(bool AValue)
{
    if (FLargeShow == AValue)
        return;
    FLargeShow = AValue;
    RebuildZoneHeight();
    SaveViewStyle();
}

void TZVS_Contacts::SetShowUserId(bool AValue)
{
    if (FShowUserId == AValue)
        return;
    FShowUserId = AValue;
    Repaint();
    SaveViewStyle();
}

void TZVS_Contacts::SetSortType(TContactSortType AValue)
{
    if (FSortType == AValue)
        return;
    FSortType = AValue;
    SortAllContactList();
    SaveViewStyle();
}

void TZVS_Contacts::SaveViewStyle()
{
    Guard("SaveViewStyle", [&] {
        if (!GlobalClient)
            return;
        TGeneralOptions *options = GlobalClient->Config()->GeneralOptions();
        options->SetZVS_Contacts_LargeShow(FLargeShow);
        options->SetZVS_Contacts_ShowUserId(FShowUserId);
        options->SetZVS_Contacts_SortType(FSortType);
        CheckSettingsWritten(GlobalClient->Config()->SaveData());
    });
}

// ---- Blinking ------------------------------------------------------------------------------

void TZVS_Contacts::SetBlinking(qint32 AUserId, bool AValue)
{
    ChangeZones([&](TZoneList &AList) {
        if (TZone *zone = GetContactZone(AList, AUserId))
            zone->SetBlinking(AValue);
    });
}

void TZVS_Contacts::StopAllBlink()
{
    ChangeZones([&](TZoneList &AList) {
        for (int g = 0; g < AList.Count(); ++g) {
            TZone *group = AList.Items(g);
            group->SetBlinking(false);
            for (int c = 0; c < group->ChildZones().Count(); ++c)
                group->ChildZones().Items(c)->SetBlinking(false);
        }
    });
}

void TZVS_Contacts::OnBlinkZone(QObject *ASender, TZone *AZone, const QRect &ARect)
{
    TZVS_Base::OnBlinkZone(ASender, AZone, ARect);
    Guard("OnBlinkZone", [&] {
        if (AZone->Level() != 1)
            return;
        TZone *group = AZone->ParentZone();
        bool any = AZone->Blinking();
        for (int c = 0; !any && c < group->ChildZones().Count(); ++c)
            any = group->ChildZones().Items(c)->Blinking();
        group->SetBlinking(any);
    });
}

// ---- Mouse ---------------------------------------------------------------------------------

bool TZVS_Contacts::IsOwnUser(const TContact *AContact) const
{
    return GlobalClient && GlobalClient->CurrentUser()
           && AContact->UserId() == GlobalClient->CurrentUser()->UserId();
}

int TZVS_Contacts::RowButtonCount(const TZone *AZone) const
{
    const TContact *contact = ContactOf(AZone);
    if (!contact || IsOwnUser(contact) || !ShowsLarge(AZone))
        return 0;
    return ListCommands().SMSEnabled ? 2 : 1;
}

QRect TZVS_Contacts::GetIconRect(const QRect &ARect, int AIndex)
{
    return GetLargeIconRect(ARect, AIndex);
}

void TZVS_Contacts::OnZoneHitTest(QObject *ASender, TZone *AZone, const QRect &ARect, int AX,
                                  int AY, int &AHitTestIndex)
{
    TZVS_Base::OnZoneHitTest(ASender, AZone, ARect, AX, AY, AHitTestIndex);
    Guard("OnZoneHitTest", [&] {
        for (int i = 0; i < RowButtonCount(AZone); ++i)
            if (GetIconRect(ARect, i).contains(AX, AY))
                AHitTestIndex = i;
        ShowRowButtonHint(AHitTestIndex,
                          AHitTestIndex >= 0 ? ContactOf(AZone)->Mobile() : QString());
    });
}

void TZVS_Contacts::OnClickZone(QObject *ASender, TZone *AZone, const QRect &ARect,
                                int AHitTestIndex)
{
    if (FSkipClick) {
        FSkipClick = false;
        return;
    }
    TZVS_Base::OnClickZone(ASender, AZone, ARect, AHitTestIndex);
    Guard("OnClickZone", [&] {
        if (AZone->Level() == 0) {
            AZone->SetExpanded(!AZone->Expanded());
            UnselectZones(AZone->ChildZones());
            return;
        }
        TContact *contact = ContactOf(AZone);
        AZone->SetSelected(true);
        if (IsOwnUser(contact) || AHitTestIndex < 0)
            return;
        RunRowButton(AHitTestIndex, contact->UserId());
    });
}

void TZVS_Contacts::OnDblClickZone(QObject *ASender, TZone *AZone, const QRect &ARect,
                                   int AHitTestIndex)
{
    TZVS_Base::OnDblClickZone(ASender, AZone, ARect, AHitTestIndex);
    Guard("OnDblClickZone", [&] {
        TContact *contact = ContactOf(AZone);
        if (!contact)
            return;
        if (AZone->Blinking())
            AZone->SetBlinking(false);
        // A double-click on a row button did what its two clicks did.
        if (AHitTestIndex != -1)
            return;
        const TListCommands &commands = ListCommands();
        switch (ParentGroupId(AZone)) {
        case BlackListGroupId:
            if (commands.OpenViewContactForm)
                commands.OpenViewContactForm(contact->UserId());
            break;
        case MyDevicesGroupId:
            if (commands.OpenMyDeviceForm)
                commands.OpenMyDeviceForm();
            break;
        default:
            if (commands.OpenChatForm)
                commands.OpenChatForm(contact->UserId());
            break;
        }
    });
}

void TZVS_Contacts::OnSelectZone(QObject *ASender, TZone *AZone, const QRect &ARect, bool AValue)
{
    TZVS_Base::OnSelectZone(ASender, AZone, ARect, AValue);
    Guard("OnSelectZone", [&] {
        if (!FLargeShow && AZone->Level() == 1)
            AZone->SetHeight(AValue ? 56 : 30);
    });
}

void TZVS_Contacts::OnPaintTimer(QObject *ASender, TZone *AZone, const QRect &ARect, bool &AHandle,
                                 bool &ARedraw)
{
    TZVS_Base::OnPaintTimer(ASender, AZone, ARect, AHandle, ARedraw);
    Guard("OnPaintTimer", [&] {
        TContact *contact = ContactOf(AZone);
        if (!contact || !AZone->Selected())
            return;
        std::lock_guard lock(UserCacheLock());
        if (!contact->FaceImageIsGif())
            return;
        AHandle = true;
        if (IsOnline(contact))
            ARedraw = contact->NextFaceImageFrame();
    });
}

// ---- Menus ---------------------------------------------------------------------------------

void TZVS_Contacts::OnClientPopup(QObject *ASender, int AX, int AY)
{
    TZVS_Base::OnClientPopup(ASender, AX, AY);
    Guard("OnClientPopup", [&] {
        if (ListCommands().PopupContactsMenu)
            ListCommands().PopupContactsMenu(cpkClient, nullptr,
                                             ZoneView()->mapToGlobal(QPoint(AX, AY)));
    });
}

void TZVS_Contacts::OnZonePopup(QObject *ASender, TZone *AZone, const QRect &ARect, int AX, int AY)
{
    TZVS_Base::OnZonePopup(ASender, AZone, ARect, AX, AY);
    Guard("OnZonePopup", [&] {
        FCurrentPopupZone = AZone;
        TContactsPopupKind kind = cpkGroup;
        if (AZone->Level() == 1) {
            // The own devices have no menu.
            if (ParentGroupId(AZone) == MyDevicesGroupId)
                return;
            AZone->SetSelected(true);
            kind = cpkContact;
        }
        if (ListCommands().PopupContactsMenu)
            ListCommands().PopupContactsMenu(kind, AZone, ZoneView()->mapToGlobal(QPoint(AX, AY)));
    });
}

std::vector<TContactGroup *> TZVS_Contacts::MoveTargets(TZone *AContactZone) const
{
    std::vector<TContactGroup *> targets;
    TContactManager *manager = Manager();
    if (!manager || !ContactOf(AContactZone))
        return targets;
    const qint32 own = ParentGroupId(AContactZone);
    if (own == MyDevicesGroupId)
        return targets;
    TContactGroupList *groups = manager->Groups();
    for (int g = 0; g < groups->Count(); ++g) {
        const qint32 id = groups->Items(g)->ContactGroupId();
        if (id != own && id != StrangerGroupId && id != BlackListGroupId && id != MyDevicesGroupId)
            targets.push_back(groups->Items(g));
    }
    return targets;
}

void TZVS_Contacts::OnMoveContactTo_SubMenuClick(qint32 AGroupId)
{
    Guard("OnMoveContactTo_SubMenuClick", [&] {
        const TContact *contact = ContactOf(FCurrentPopupZone);
        if (contact && Manager())
            Manager()
                ->MoveContact(contact->UserId(), AGroupId)
                .TellOnFailure(GlobalClient->ShownNameOf(contact->UserId()));
    });
}

// ---- Dragging a contact to another group, and the keys of group rows ---------------------

bool TZVS_Contacts::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    TRyZoneView *view = ZoneView();
    if (AWatched != view || !view || view->ActivePage() != ZonePage())
        return false;
    switch (AEvent->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(AEvent);
        FSkipClick = false;
        DragCancel();
        if (mouse->button() != Qt::LeftButton)
            break;
        const TZone *zone = view->GetZoneFromPoint(mouse->position().toPoint());
        const TContact *contact = ContactOf(zone);
        if (contact && ParentGroupId(zone) != MyDevicesGroupId) {
            FDragUserId = contact->UserId();
            FDragStart = mouse->position().toPoint();
        }
        break;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(AEvent);
        if (FDragUserId != 0 && (mouse->buttons() & Qt::LeftButton))
            DragMove(mouse->position().toPoint());
        break;
    }
    case QEvent::MouseButtonRelease:
        if (FDragging) {
            DragDrop(static_cast<QMouseEvent *>(AEvent)->position().toPoint());
            FSkipClick = true;
        }
        FDragUserId = 0;
        break;
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(AEvent);
        if (key->key() == Qt::Key_Escape && FDragging) {
            DragCancel();
            return true;
        }
        // Enter, Space and the arrows open and close the selected group.
        TZone *selected = view->GetSelected();
        if (!selected || selected->Level() != 0 || key->modifiers() != Qt::NoModifier)
            break;
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            selected->SetExpanded(!selected->Expanded());
            return true;
        case Qt::Key_Left:
            selected->SetExpanded(false);
            return true;
        case Qt::Key_Right:
            selected->SetExpanded(true);
            return true;
        default:
            break;
        }
        break;
    }
    default:
        break;
    }
    return false;
}

TZone *TZVS_Contacts::DropGroupAt(const QPoint &APos)
{
    TZone *zone = ZoneView()->GetZoneFromPoint(APos);
    if (!zone)
        return nullptr;
    TZone *groupZone = zone->Level() == 0 ? zone : zone->ParentZone();
    TZoneList *list = ZoneView()->LockZoneList(ZonePage());
    TZone *dragged = GetContactZone(*list, FDragUserId);
    ZoneView()->UnLockZoneList();
    if (!dragged)
        return nullptr;
    for (TContactGroup *target : MoveTargets(dragged))
        if (target == GroupOf(groupZone))
            return groupZone;
    return nullptr;
}

TZone *TZVS_Contacts::DropTargetZone() const
{
    if (!FDragging || FDropGroupId < 0 || !ZoneView())
        return nullptr;
    TZoneList *list = ZoneView()->LockZoneList(ZonePage());
    TZone *zone = GetContactGroupZone(*list, FDropGroupId);
    ZoneView()->UnLockZoneList();
    return zone;
}

void TZVS_Contacts::DragMove(const QPoint &APos)
{
    Guard("DragMove", [&] {
        if (!FDragging) {
            if ((APos - FDragStart).manhattanLength() < QApplication::startDragDistance())
                return;
            FDragging = true;
            ZoneView()->setCursor(Qt::DragMoveCursor);
        }
        const TZone *target = DropGroupAt(APos);
        const qint32 groupId = target ? GroupOf(target)->ContactGroupId() : -1;
        if (groupId != FDropGroupId) {
            FDropGroupId = groupId;
            Repaint();
        }
    });
}

void TZVS_Contacts::DragDrop(const QPoint &APos)
{
    Guard("DragDrop", [&] {
        const TZone *target = DropGroupAt(APos);
        const qint32 userId = FDragUserId;
        DragCancel();
        // The zone moves when the server's answer comes back as the move notice.
        if (target && Manager())
            Manager()
                ->MoveContact(userId, GroupOf(target)->ContactGroupId())
                .TellOnFailure(GlobalClient->ShownNameOf(userId));
    });
}

void TZVS_Contacts::DragCancel()
{
    const bool wasDragging = FDragging;
    FDragUserId = 0;
    FDragging = false;
    FDropGroupId = -1;
    if (wasDragging && ZoneView()) {
        ZoneView()->unsetCursor();
        Repaint();
    }
}

// ---- Drawing -------------------------------------------------------------------------------

void TZVS_Contacts::OnDrawZone(QObject *ASender, QPainter &APainter, TZone *AZone,
                               const QRect &ARect)
{
    DrawZoneWith(ASender, APainter, AZone, ARect, [&](const TListPalette &palette) {
        if (AZone->Level() == 0)
            DrawGroupZone(APainter, AZone, ARect, palette);
        else
            DrawContactZone(APainter, AZone, ARect, palette);
    });
}

void TZVS_Contacts::DrawGroupZone(QPainter &APainter, TZone *AZone, const QRect &ARect,
                                  const TListPalette &APalette)
{
    // The drop target of a drag carries the link colour's outline.
    if (FDragging && GroupOf(AZone)->ContactGroupId() == FDropGroupId) {
        APainter.save();
        APainter.setPen(QPen(APalette.Link, 1.5));
        APainter.setBrush(Qt::NoBrush);
        APainter.drawRoundedRect(QRectF(ARect).adjusted(3, 1, -3, -1), 4, 4);
        APainter.restore();
    }
    if (AZone->Blinking()) {
        if (AZone->BlinkRedraw())
            AZone->BlinkFlag = AZone->BlinkFlag ? 0 : 1;
        if (AZone->BlinkFlag == 1)
            return;
    }
    const TContactGroup *group = GroupOf(AZone);
    const int x = ARect.x(), y = ARect.y();
    DrawArrow(APainter, x, y + 4, AZone->Expanded(), APalette);
    int right = x + ARect.width() - 2;
    if (group->RemindMeWhenLogin() == 1)
        right -= 16;
    if (group->NoMessage() == 1)
        right -= 16;
    const QString name = group->ContactGroupName();
    const QString counter =
        QStringLiteral("[%1/%2]").arg(group->OnlineCount()).arg(group->ContactList()->Count());
    // The name gives way to the counter, which is never cut.
    const int counterWidth = TextWidth(counter, 11);
    const int nameLeft = x + 16;
    const int nameWidth =
        std::min(TextWidth(name, 12), std::max(right - nameLeft - counterWidth - 4, 0));
    DrawRowText(APainter, name, 12, APalette.Text, QRect(nameLeft, y, nameWidth, ARect.height()),
                Qt::AlignVCenter);
    const int counterLeft = nameLeft + nameWidth + 4;
    DrawRowText(APainter, counter, 11, APalette.Muted,
                QRect(counterLeft, y - 1, right - counterLeft, ARect.height()), Qt::AlignVCenter);
    const qint32 id = group->ContactGroupId();
    if (id == MyContactsGroupId || id == StrangerGroupId || id == BlackListGroupId)
        return;
    int iconLeft = counterLeft + counterWidth + 2;
    const std::pair<qint16, const QImage *> icons[] = {
        {group->HideWhenOnline(), &FHideWhenOnlineBitmap},
        {group->OnlineWhenHide(), &FOnlineWhenHideBitmap},
        {group->NoMessage(), &FNoMessageBitmap},
        {group->RemindMeWhenLogin(), &FRemindMeWhenLoginBitmap}};
    for (const auto &[setting, image] : icons) {
        if (setting != 1 || image->isNull())
            continue;
        const QSize size = image->deviceIndependentSize().toSize();
        DrawGlyph(APainter,
                  QRect(QPoint(iconLeft, y + (ARect.height() - size.height()) / 2), size), *image,
                  APalette);
        iconLeft += 16;
    }
}

void TZVS_Contacts::DrawContactZone(QPainter &APainter, TZone *AZone, const QRect &ARect,
                                    const TListPalette &APalette)
{
    TContact *contact = ContactOf(AZone);
    int x0 = ARect.x(), y0 = ARect.y();
    // A blinking row shakes by one pixel.
    if (AZone->Blinking()) {
        if (AZone->BlinkRedraw())
            AZone->BlinkFlag = AZone->BlinkFlag ? 0 : 1;
        if (AZone->BlinkFlag == 0) {
            --x0;
            --y0;
        }
    }
    const int k = FrameCornerSize();
    const bool large = ShowsLarge(AZone);
    const bool selected = AZone->Selected();
    const QRect frame = large ? QRect(x0 + 6, y0 + 4, 2 * k + 40, 2 * k + 40)
                              : QRect(x0 + 6, y0 + 2, 2 * k + 20, 2 * k + 20);
    const QRect face = frame.adjusted(k, k, -k, -k);
    const bool online = IsOnline(contact);

    // The own devices show their face and name: the face grey for this desktop, in colour for
    // a phone, and grey once more while the phone is away or the user offline.
    if (ParentGroupId(AZone) == MyDevicesGroupId) {
        DrawFrame(APainter, frame, large, selected, APalette);
        QImage image;
        {
            std::lock_guard lock(UserCacheLock());
            image = contact->SourceFaceImage();
        }
        const int left = frame.right() + 1 + 8;
        DrawRowText(APainter, MyDevicesName(), 12, APalette.Text,
                    QRect(left, y0, ARect.x() + ARect.width() - 2 - left, ARect.height()),
                    Qt::AlignVCenter);
        if (image.isNull())
            return;
        if (contact->ClientType() == 1 || !online || OwnStatus() == lsOffline)
            TSkinHelper::DrawGrayImage(APainter, image, face);
        else
            APainter.drawImage(face, image);
        return;
    }

    if (large) {
        DrawLargeContact(APainter, AZone, contact, x0, y0, ARect, APalette, RowButtonCount(AZone));
        return;
    }
    DrawFrame(APainter, frame, large, selected, APalette);
    DrawFace(APainter, contact, face, large, selected);
    const int right = ARect.x() + ARect.width() - 2;
    const QImage *status = online ? StatusImage(contact->LoginStatus()) : nullptr;
    const QString name = contact->GetShowTrueName(false);

    // The small row: everything on one line, centred.
    const int height = ARect.height();
    if (status && !status->isNull())
        APainter.drawImage(QRect(x0 + 32, y0 + (height - 16) / 2, 16, 16), *status);
    int textRight = right;
    if (contact->RemindMeWhenLogin() == 1)
        textRight -= 18;
    if (contact->NoMessage() == 1)
        textRight -= 18;
    if (contact->HideWhenOnline() == 1 || contact->OnlineWhenHide() == 1)
        textRight -= 18;
    int left = online ? x0 + 48 : x0 + 32;
    const QRect line(left, y0, textRight - left, height);
    DrawRowText(APainter, name, 12, APalette.Text, line, Qt::AlignVCenter);
    left += std::min(TextWidth(name, 12), line.width()) + 4;
    if (FShowUserId && left < textRight) {
        const QString id = QString::number(contact->UserId());
        DrawRowText(APainter, id, 11, UserIdColour, QRect(left, y0 - 1, textRight - left, height),
                    Qt::AlignVCenter);
        left += TextWidth(id, 11) + 4;
    }
    if (left < textRight)
        DrawRowText(APainter, contact->Signature(), 12, APalette.Muted,
                    QRect(left, y0, textRight - left, height), Qt::AlignVCenter);
    DrawSettingIcons(APainter, contact, x0 + ARect.width(), y0, height, APalette);
}
