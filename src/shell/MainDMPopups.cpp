// The data module's side of the lists' context menus: before a menu pops up, its checks and
// visibility are set for the zone that was right-clicked; the handlers later find their
// target in that list's popup zone.
#include "shell/MainDM.h"

#include "UI/DesktopBrowser.h"
#include "UI/PageControl.h"
#include "UI/PopupMenu.h"
#include "UI/ZoneView.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "directory/AddressList.h"
#include "directory/Contacts.h"
#include "directory/Departments.h"
#include "directory/Groups.h"
#include "directory/Recents.h"
#include "directory/Rooms.h"
#include "directory/WebApps.h"
#include "directory/WebVisitors.h"
#include "listviews/ListCommands.h"
#include "listviews/ZVS_AddressList.h"
#include "listviews/ZVS_Contacts.h"
#include "listviews/ZVS_Departs.h"
#include "listviews/ZVS_Groups.h"
#include "listviews/ZVS_MyDeparts.h"
#include "listviews/ZVS_MyWebApps.h"
#include "listviews/ZVS_Recents.h"
#include "listviews/ZVS_Rooms.h"
#include "listviews/ZVS_WebApps.h"
#include "listviews/ZVS_WebVisitors.h"
#include "dialogwizard/DialogWizard.h"
#include "shell/MainFrm.h"
#include "shell/ProgramStart.h"

#include <QAction>
#include <QMenu>

namespace {

// Visibility of menu items by a contact group's id: the columns are groups 0 (my contacts),
// 1 (strangers), 2 (blacklist) and any other.
struct TVisibilityRow {
    // Names as Item() looks them up. Each name in a row shares the row's four flags, so an item
    // whose visibility differs in one column needs a row of its own.
    std::vector<const char *> Items;
    // Indexed by the result of GroupColumn, which stays within 0 to 3.
    bool Columns[4];
};

// Turns a group id into an index for Columns. Ids from MyContactsGroupId to BlackListGroupId are
// their own column, so those constants have to stay 0 to 2; everything else shares the last one.
// For example, 2 gives 2, while 7 and -1 both give 3.
int GroupColumn(qint32 AGroupId)
{
    return AGroupId >= MyContactsGroupId && AGroupId <= BlackListGroupId ? AGroupId : 3;
}

// Menu of a group row. The three built-in groups cannot be renamed or removed, so those items
// appear in the last column alone. For group 1 (strangers), miAddContactGroup shows while
// miRemoveContactgroup and miMultiSendMessage are hidden.
const TVisibilityRow ContactGroupRows[] = {
    {{"miAddContactGroup", "miContacts_Level0_Line1", "miShowStrangerGroup",
      "miShowBlackListGroup"},
     {true, true, true, true}},
    {{"miRemoveContactgroup", "miChangeContactGroupName", "miContacts_Level0_Line2",
      "miHideWhenOnline_ContactGroup", "miOnlineWhenHide_ContactGroup",
      "miNoMessage_ContactGroup"},
     {false, false, false, true}},
    {{"miRemindMeWhenLogin_ContactGroup"}, {false, false, false, false}},
    {{"miMultiSendMessage"}, {true, false, false, true}},
};

// Menu of a contact row, by the group the contact sits in. A blacklisted contact loses sending,
// the four flag items and miMoveToBlackList, but can still be moved, removed and viewed. A
// stranger keeps miSendMessage but not miSendFile.
const TVisibilityRow ContactRows[] = {
    {{"miSendMessage", "miContacts_Level1_Line0", "miMoveToBlackList"}, {true, true, false, true}},
    {{"miSendFile", "miContacts_Level1_Line1", "miHideWhenOnline", "miOnlineWhenHide",
      "miRemindMeWhenLogin", "miNoMessage"},
     {true, false, false, true}},
    {{"miMoveContactTo", "miRemoveContact", "miContacts_Level1_Line2", "miViewChatLogs",
      "miViewContactInfo"},
     {true, true, true, true}},
    {{"miSendDirectory", "miChangeRemarkName"}, {false, false, false, false}},
};

// The recent items' contact menu knows no column of its own for group 0: it is "other".
const TVisibilityRow RecentContactRows[] = {
    {{"miSendMessage_RecentItems", "miRecentItems_Contact_Line0", "miMoveToBlackList_RecentItems"},
     {true, true, false, true}},
    {{"miSendFile_RecentItems", "miRecentItems_Contact_Line1", "miHideWhenOnline_RecentItems",
      "miOnlineWhenHide_RecentItems", "miRemindMeWhenLogin_RecentItems",
      "miNoMessage_RecentItems"},
     {true, false, false, true}},
    {{"miRecentItems_Contact_Line2", "miViewChatLogs_RecentItems",
      "miViewContactInfo_RecentItems"},
     {true, true, true, true}},
    {{"miSendDirectory_RecentItems", "miChangeRemarkName_RecentItems"},
     {false, false, false, false}},
};

// The four flags of a contact's menu items, in the order of the item names' suffixes.
const char *const ContactFlagItems[] = {"miHideWhenOnline", "miOnlineWhenHide", "miNoMessage",
                                        "miRemindMeWhenLogin"};

// Used to tell the user's own teams and department entry from those of others.
qint32 SignedInUserId()
{
    // Without a client or a current user the result is 0, so callers compare against 0 and need no
    // null check of their own.
    return GlobalClient && GlobalClient->CurrentUser() ? GlobalClient->CurrentUser()->UserId() : 0;
}

// The zone a list remembers from its last right-click; none without the list.
template <typename List> TZone *PopupZoneOf(List *AList)
{
    // A template because the list classes differ; each one passed in has to offer
    // CurrentPopupZone(). The result may be null even when the list exists, if the list holds no
    // popup zone.
    return AList ? AList->CurrentPopupZone() : nullptr;
}

// The group of the zone's contact: the group zone above it.
qint32 ContactGroupIdOf(TZone *AContactZone)
{
    // Relies on the tree's shape: a contact's zone hangs directly under its group's zone, whose
    // Data is a TContactGroup. Passing a group zone here would look one level too high.
    const TZone *group = AContactZone ? AContactZone->ParentZone() : nullptr;
    // A missing zone, a missing parent or a parent without Data falls back to "my contacts", so
    // the caller still gets a usable column.
    return group && group->Data ? static_cast<TContactGroup *>(group->Data)->ContactGroupId()
                                : MyContactsGroupId;
}

} // namespace

// Applies one visibility table for a group. The rows come as an untyped pointer because
// TVisibilityRow is local to this source file and the class declaration cannot name it. The
// compiler therefore cannot check the call: ARows must point to an array of TVisibilityRow and
// ACount must be its length, which callers take from std::size.
void TdmMain::SetVisibility(const void *ARows, int ACount, qint32 AGroupId)
{
    const auto *rows = static_cast<const TVisibilityRow *>(ARows);
    const int column = GroupColumn(AGroupId);
    // Hidden items are written as well as shown ones, so nothing carries over from the previous
    // popup. The menus are reused: after a blacklisted contact, miSendMessage has to be switched
    // back on for the next one. Item's result is used directly, so a name in a table must match an
    // existing item.
    for (int r = 0; r < ACount; ++r)
        for (const char *name : rows[r].Items)
            Item(QLatin1String(name))->setVisible(rows[r].Columns[column]);
}

// Prepares and opens one of three menus: the list's background, a group row or a contact row.
// AZone is not read for cpkClient. For cpkGroup its Data must be a TContactGroup, and for any
// other kind a TContact; neither the zone nor its Data is tested before use.
void TdmMain::PopupContactsMenu(int AKind, TZone *AZone, const QPoint &APos)
{
    // Recorded even if no menu follows. Showing() falls back on this value when there is no main
    // window.
    FLastSource = psContacts;
    TZVS_Contacts *list = gZVS_Contacts;
    if (!list)
        return;
    // A special group's zone may be absent altogether; that counts as not shown and leaves the
    // item unchecked.
    const auto zoneShown = [](TZone *AListZone) { return AListZone && AListZone->Visible(); };
    if (AKind == cpkClient) {
        Item(QStringLiteral("miShowStrangerGroup2"))
            ->setChecked(zoneShown(list->StrangerGroupZone()));
        Item(QStringLiteral("miShowBlackListGroup2"))
            ->setChecked(zoneShown(list->BlackListGroupZone()));
        ppmContacts_Client->Popup(APos);
        return;
    }
    if (AKind == cpkGroup) {
        const auto *group = static_cast<TContactGroup *>(AZone->Data);
        // Large and small faces are one setting seen from two sides, so exactly one of the two is
        // checked.
        acShowLargeFace->setChecked(list->LargeShow());
        acShowSmallFace->setChecked(!list->LargeShow());
        acNameShow_ShowUserId->setChecked(list->ShowUserId());
        acSortByUserId->setChecked(list->SortType() == cstUserId);
        acSortByShowName->setChecked(list->SortType() == cstShowName);
        // The flags are numbers, not booleans: only the value 1 checks the item, any other value
        // leaves it clear.
        acHideWhenOnline_ContactGroup->setChecked(group->HideWhenOnline() == 1);
        acOnlineWhenHide_ContactGroup->setChecked(group->OnlineWhenHide() == 1);
        acNoMessage_ContactGroup->setChecked(group->NoMessage() == 1);
        acRemindMeWhenLogin_ContactGroup->setChecked(group->RemindMeWhenLogin() == 1);
        Item(QStringLiteral("miShowStrangerGroup"))
            ->setChecked(zoneShown(list->StrangerGroupZone()));
        Item(QStringLiteral("miShowBlackListGroup"))
            ->setChecked(zoneShown(list->BlackListGroupZone()));
        // Runs before Popup, since the menu must have its final set of items when it opens.
        SetVisibility(ContactGroupRows, int(std::size(ContactGroupRows)), group->ContactGroupId());
        ppmContacts_Level0->Popup(APos);
        return;
    }
    const auto *contact = static_cast<TContact *>(AZone->Data);
    // The order must match ContactFlagItems, because the loop pairs the two arrays by index:
    // position 2 is NoMessage and position 3 is RemindMeWhenLogin. A new flag needs an entry in
    // both arrays and a higher loop limit.
    const qint16 flags[] = {qint16(contact->HideWhenOnline()), qint16(contact->OnlineWhenHide()),
                            qint16(contact->NoMessage()), qint16(contact->RemindMeWhenLogin())};
    for (int i = 0; i < 4; ++i)
        Item(QLatin1String(ContactFlagItems[i]))->setChecked(flags[i] == 1);
    // The group comes from the zone tree rather than from the contact, so the items fit the place
    // where the contact was clicked.
    SetVisibility(ContactRows, int(std::size(ContactRows)), ContactGroupIdOf(AZone));
    // The groups the contact may move to, each a click away.
    QMenu *targets = miMoveContactTo->menu();
    // The submenu is rebuilt for each popup. QMenu::clear also deletes the actions the menu owns,
    // so the old entries go together with their connections and do not pile up.
    targets->clear();
    if (miMoveContactTo->isVisible()) {
        for (TContactGroup *group : list->MoveTargets(AZone)) {
            QAction *entry = targets->addAction(group->ContactGroupName());
            // The id is copied out so that the click handler holds a number and not the group
            // pointer, which need not live as long as the menu entry.
            const qint32 id = group->ContactGroupId();
            entry->setData(id);
            // The list is looked up again at the time of the click and not captured, so an entry
            // chosen after the list has gone does nothing. Which contact moves is not passed on
            // here, just the destination.
            connect(entry, &QAction::triggered, this, [id] {
                if (gZVS_Contacts)
                    gZVS_Contacts->OnMoveContactTo_SubMenuClick(id);
            });
        }
    }
    // No group to move to: the item shows, greyed, and opens nothing.
    miMoveContactTo->setEnabled(!targets->isEmpty());
    ppmContacts_Level1->Popup(APos);
}

// Shared by the team list menus and the recent items menus, for groups and rooms alike. The owner,
// exit and hint actions are the same in both places, but each menu has its own info item, hence
// AInfoItem, which must not be null. AHintSetting is a plain int because rooms and groups have
// separate enumerations; ARoom says which one applies.
void TdmMain::SetTeamMenuChecks(bool ARoom, qint32 AOwnerId, qint16 AIsManager, int AHintSetting,
                                QAction *AInfoItem)
{
    // Ownership decides between two sets of actions. If the owner's id is 5 and user 5 is signed
    // in, changing the owner and removing the team show and exiting is hidden; for user 6 it is
    // the reverse.
    const bool owner = AOwnerId == SignedInUserId();
    if (ARoom) {
        // The wording depends on being a manager, not on being the owner. It is set on every popup
        // because the same item serves one team after another.
        AInfoItem->setText(AIsManager == 1 ? tr("查看/修改讨论组资料") : tr("查看讨论组资料"));
        acChangeRoomOwner->setVisible(owner);
        acRemoveRoom->setVisible(owner);
        acExitRoom->setVisible(!owner);
        // The value is compared with each setting in turn, so at most one of the three is checked
        // and an unknown value leaves them all clear.
        acRoomMsgHintSetting_AutoOpen->setChecked(AHintSetting == rmhsAutoOpen);
        acRoomMsgHintSetting_PointOut->setChecked(AHintSetting == rmhsPointOut);
        acRoomMsgHintSetting_NoHint->setChecked(AHintSetting == rmhsNoHint);
    } else {
        AInfoItem->setText(AIsManager == 1 ? tr("查看/修改群资料") : tr("查看群资料"));
        acChangeGroupOwner->setVisible(owner);
        acRemoveGroup->setVisible(owner);
        acExitGroup->setVisible(!owner);
        acGroupMsgHintSetting_AutoOpen->setChecked(AHintSetting == gmhsAutoOpen);
        acGroupMsgHintSetting_PointOut->setChecked(AHintSetting == gmhsPointOut);
        acGroupMsgHintSetting_NoHint->setChecked(AHintSetting == gmhsNoHint);
    }
}

// Opens the menu that fits what the recent item stands for. The kind picks the branch, and the
// item must then supply the matching object; if the zone, its Data or that object is null, no menu
// opens.
void TdmMain::PopupRecentItemsMenu(int AKind, TZone *AZone, const QPoint &APos)
{
    FLastSource = psRecents;
    const auto *item = AZone ? static_cast<TRecentItem *>(AZone->Data) : nullptr;
    if (!item)
        return;
    if (AKind == rpkContact) {
        TContact *contact = item->Contact();
        if (!contact)
            return;
        const qint16 flags[] = {qint16(contact->HideWhenOnline()),
                                qint16(contact->OnlineWhenHide()), qint16(contact->NoMessage()),
                                qint16(contact->RemindMeWhenLogin())};
        // The names are built from the contact list's ones: "miHideWhenOnline" becomes
        // "miHideWhenOnline_RecentItems". The flags above follow the order of ContactFlagItems
        // here too.
        for (int i = 0; i < 4; ++i)
            Item(QLatin1String(ContactFlagItems[i]) + QStringLiteral("_RecentItems"))
                ->setChecked(flags[i] == 1);
        // A user who is no contact counts as in "my contacts"; the stranger and blacklist
        // groups decide otherwise.
        qint32 groupId = MyContactsGroupId;
        TContactManager *manager = GlobalClient ? GlobalClient->ContactManager() : nullptr;
        if (manager) {
            TContactGroup *group = nullptr;
            // The call is made for its group output, not its result. If group is still null
            // afterwards, groupId keeps its default.
            manager->FindContact(QString::number(contact->UserId()), group, true);
            if (group)
                groupId = group->ContactGroupId();
        }
        // For a blacklisted user (column 2) this leaves the chat logs and contact info items and
        // hides sending and the flag items.
        SetVisibility(RecentContactRows, int(std::size(RecentContactRows)), groupId);
        ppmRecentItems_Contact->Popup(APos);
    } else if (AKind == rpkGroup) {
        TGroup *group = item->Group();
        if (!group)
            return;
        // False selects the group branch of SetTeamMenuChecks. The info item ending in 2 is the
        // one of this menu; the group list's own menu passes the one without the 2.
        SetTeamMenuChecks(false, group->OwnerId(), group->Me_IsManager(),
                          int(group->Me_MsgHintSetting()),
                          Item(QStringLiteral("miViewOrModifyGroupInfo2")));
        ppmRecentItems_Group->Popup(APos);
    } else {
        // Every kind other than contact and group ends up here and is taken as a room.
        TRoom *room = item->Room();
        if (!room)
            return;
        SetTeamMenuChecks(true, room->OwnerId(), room->Me_IsManager(),
                          int(room->Me_MsgHintSetting()),
                          Item(QStringLiteral("miViewOrModifyRoomInfo2")));
        ppmRecentItems_Room->Popup(APos);
    }
}

// Serves both department lists with the same three menus; the kind chooses between a department,
// the user's own entry and another user.
void TdmMain::PopupDepartMenu(int AKind, TZone *AZone, const QPoint &APos)
{
    // The call does not say which list it came from, so the zone is matched against the one
    // MyDeparts remembers. That list must therefore have set its popup zone before it asks for the
    // menu. A null zone or no match counts as the full department list.
    FLastSource = gZVS_MyDeparts && AZone && gZVS_MyDeparts->CurrentPopupZone() == AZone
                      ? psMyDeparts
                      : psDepartments;
    if (AKind == dpkDepartment) {
        Item(QStringLiteral("miDepart_Level0_Line1"))->setVisible(true);
        acChangeLinkDepart->setVisible(false);
        ppmDepartName->Popup(APos);
    } else if (AKind == dpkMe) {
        ppmDepartUserIsMe->Popup(APos);
    } else {
        ppmDepartUser->Popup(APos);
    }
}

// Groups and rooms share the header menu but have separate row menus. The zone is read for rows,
// not for tpkHeader.
void TdmMain::PopupTeamsMenu(bool ARoom, int AKind, TZone *AZone, const QPoint &APos)
{
    FLastSource = ARoom ? psRooms : psGroups;
    if (AKind == tpkHeader) {
        // The display and sort checks come from the list shown.
        const bool large = ARoom ? gZVS_Rooms && gZVS_Rooms->LargeShow()
                                 : gZVS_Groups && gZVS_Groups->LargeShow();
        // Without a list the sort falls back to 1, while large above falls back to false, which
        // checks the small image item.
        const int sort = ARoom ? (gZVS_Rooms ? gZVS_Rooms->SortType() : 1)
                               : (gZVS_Groups ? gZVS_Groups->SortType() : 1);
        Item(QStringLiteral("miShowLargeGroupImage"))->setChecked(large);
        Item(QStringLiteral("miShowSmallGroupImage"))->setChecked(!large);
        Item(QStringLiteral("miSortByGroupName"))->setChecked(sort == gstGroupName);
        Item(QStringLiteral("miSortByGroupId"))->setChecked(sort == gstGroupId);
        ppmGroups_Level0->Popup(APos);
        return;
    }
    if (ARoom) {
        // A zone that yields no team opens no menu, although FLastSource has already been changed.
        const TRoom *room = TZVS_Rooms::TeamOf(AZone);
        if (!room)
            return;
        SetTeamMenuChecks(true, room->OwnerId(), room->Me_IsManager(),
                          int(room->Me_MsgHintSetting()),
                          Item(QStringLiteral("miViewOrModifyRoomInfo")));
        ppmGroups_Rooms_Level1->Popup(APos);
    } else {
        const TGroup *group = TZVS_Groups::TeamOf(AZone);
        if (!group)
            return;
        SetTeamMenuChecks(false, group->OwnerId(), group->Me_IsManager(),
                          int(group->Me_MsgHintSetting()),
                          Item(QStringLiteral("miViewOrModifyGroupInfo")));
        ppmGroups_Level1->Popup(APos);
    }
}

// The zone is left unnamed because nothing in these menus depends on the row's content; handlers
// find the row later through TargetAddrLstNode.
void TdmMain::PopupAddressListMenu(int AKind, TZone *, const QPoint &APos)
{
    FLastSource = psAddressList;
    if (AKind == apkClient) {
        ppmAddressList_Client->Popup(APos);
        return;
    }
    if (AKind == apkItem) {
        ppmAddressList_Item->Popup(APos);
        return;
    }
    // The default category can be neither nested into, renamed nor removed.
    const bool other = AKind == apkCategory;
    // Set on each popup in both directions, since ordinary categories and the default one share
    // this menu.
    acAddressList_AddSubCategory->setVisible(other);
    Item(QStringLiteral("miAddressList_Category_Line0"))->setVisible(other);
    acAddressList_ModifyCategory->setVisible(other);
    acAddressList_RemoveCategory->setVisible(other);
    ppmAddressList_Category->Popup(APos);
}

void TdmMain::PopupWebVisitorsMenu(TZone *, const QPoint &APos)
{
    FLastSource = psWebVisitors;
    ppmWebVisitors_Level0->Popup(APos);
}

// The user's own list and the general one share these menus and actions, so everything that
// differs between them has to be set again on each popup.
void TdmMain::PopupWebAppsMenu(bool AMine, int AKind, TZone *AZone, const QPoint &APos)
{
    FLastSource = AMine ? psMyWebApps : psWebApps;
    const TZVS_WebApps *list = AMine ? gZVS_MyWebApps : gZVS_WebApps;
    // With no list, the small image item is checked and the address item is clear.
    acLargeWebAppImage->setChecked(list && list->LargeShow());
    acSmallWebAppImage->setChecked(!list || !list->LargeShow());
    acShowWebAppURL->setChecked(list && list->ShowAppURL());
    // Only the user's own list adds applications.
    acAddWebApp->setVisible(AMine);
    if (AKind == wpkClient) {
        Item(QStringLiteral("miWebApps_Client_Line0"))->setVisible(AMine);
        ppmWebApps_Client->Popup(APos);
        return;
    }
    if (AKind == wpkCategory) {
        Item(QStringLiteral("miWebApps_Level0_Line0"))->setVisible(AMine);
        ppmWebApps_Level0->Popup(APos);
        return;
    }
    const TWebAppItem *app = TZVS_WebApps::AppOf(AZone);
    if (!app)
        return;
    // The login settings matter only where both the account and the password go.
    const auto both = [](const QString &AText) {
        // Upper-casing makes the match ignore case, so "[%UserName%]" counts. Both markers must be
        // in the same text; one alone gives false.
        const QString upper = AText.toUpper();
        return upper.contains(QStringLiteral("[%USERNAME%]"))
               && upper.contains(QStringLiteral("[%PASSWORD%]"));
    };
    // The address and the posted data are tested separately, so a user name marker in one and a
    // password marker in the other does not show the item. Posted data counts only when Method()
    // is 1.
    acWebAppSetting->setVisible(both(app->AppURL())
                                || (app->Method() == 1 && both(app->PostData())));
    // Modify and view are alternatives: an application in the user's own list can be changed or
    // removed, one in the general list just viewed.
    acModifyWebApp->setVisible(AMine);
    acRemoveWebApp->setVisible(AMine);
    acViewWebApp->setVisible(!AMine);
    ppmWebApps_Level1->Popup(APos);
}

// ---- Targets -------------------------------------------------------------------------------

bool TdmMain::Showing(int ASource) const
{
    // With no window to ask, the list that last asked for a popup menu is taken as the one
    // showing.
    if (!frmMain)
        return FLastSource == ASource;
    // A null page makes the page-based cases below false; the two department cases do not look at
    // it.
    TRyTabSheet *page = frmMain->pgctrlClient ? frmMain->pgctrlClient->ActivePage() : nullptr;
    switch (ASource) {
    case psContacts:
        return page && page == frmMain->tbContacts;
    case psRecents:
        return page && page == frmMain->tbRecentItems;
    case psGroups:
    case psRooms:
        // One tab holds both views: inner page 0 is the groups, page 1 the rooms.
        return page && page == frmMain->tbGroups && frmMain->zvGroups
               && frmMain->zvGroups->ActivePageIndex() == (ASource == psRooms ? 1 : 0);
    case psAddressList:
        // The address list is an inner page of the contacts tab, so psContacts is true at the same
        // time. Code that means the contact list itself has to rule this case out, as
        // TargetContact does.
        return page && page == frmMain->tbContacts && frmMain->zvContacts
               && frmMain->zvContacts->ActivePageIndex() == 1;
    case psWebVisitors:
        return page && page == frmMain->tbWebVisitors;
    case psWebApps:
    case psMyWebApps:
        return page && page == frmMain->tbWebApps && frmMain->zvWebApps
               && frmMain->zvWebApps->ActivePageIndex() == (ASource == psMyWebApps ? 1 : 0);
    case psDepartments:
        // Departments have a view of their own outside the tab pages, so this can be true together
        // with one of the other sources.
        return frmMain->zvDepartments && frmMain->zvDepartments->ActivePageIndex() == 0;
    case psMyDeparts:
        return frmMain->zvDepartments && frmMain->zvDepartments->ActivePageIndex() == 1;
    default:
        return false;
    }
}

TRecentItem *TdmMain::TargetRecentItem() const
{
    // Does not check that the recent items are showing, so it can return the row of an earlier
    // right-click. TargetContact, TargetGroup and TargetRoom ask Showing(psRecents) first.
    TZone *zone = PopupZoneOf(gZVS_RecentItems);
    return zone ? static_cast<TRecentItem *>(zone->Data) : nullptr;
}

TContact *TdmMain::TargetContact() const
{
    // The second test is needed because the address list shares the contacts tab; without it, a
    // contact clicked earlier would be returned while the address list is in view.
    if (Showing(psContacts) && !Showing(psAddressList)) {
        TZone *zone = PopupZoneOf(gZVS_Contacts);
        // Data is untyped and the level tells what it holds: level 1 is a TContact, level 0 a
        // TContactGroup. The test must come before the cast.
        return zone && zone->Level() == 1 ? static_cast<TContact *>(zone->Data) : nullptr;
    }
    if (Showing(psRecents)) {
        TRecentItem *item = TargetRecentItem();
        return item ? item->Contact() : nullptr;
    }
    return nullptr;
}

TContactGroup *TdmMain::TargetContactGroup() const
{
    // The counterpart of TargetContact for level 0: after a right-click on a contact it gives
    // null, not the group the contact is in. It does not ask which page is showing.
    TZone *zone = PopupZoneOf(gZVS_Contacts);
    return zone && zone->Level() == 0 ? static_cast<TContactGroup *>(zone->Data) : nullptr;
}

// On the group view, the group (room) of its list's right-clicked row; from the recent items,
// the item's.
TGroup *TdmMain::TargetGroup() const
{
    // While the group view is showing its answer is final; the recent items are not tried when it
    // has no team.
    if (Showing(psGroups))
        return TZVS_Groups::TeamOf(PopupZoneOf(gZVS_Groups));
    TRecentItem *item = Showing(psRecents) ? TargetRecentItem() : nullptr;
    return item ? item->Group() : nullptr;
}

TRoom *TdmMain::TargetRoom() const
{
    // Same path as TargetGroup, with the rooms page in place of the groups page.
    if (Showing(psRooms))
        return TZVS_Rooms::TeamOf(PopupZoneOf(gZVS_Rooms));
    TRecentItem *item = Showing(psRecents) ? TargetRecentItem() : nullptr;
    return item ? item->Room() : nullptr;
}

TAddrLstNode *TdmMain::TargetAddrLstNode() const
{
    // The page test keeps a row remembered from an earlier right-click from being used once
    // another page is in view.
    return Showing(psAddressList) ? TZVS_AddressList::NodeOf(PopupZoneOf(gZVS_AddressList))
                                  : nullptr;
}

TWebAppItem *TdmMain::TargetWebApp() const
{
    // Both lists live in one view on different inner pages, so the page decides whose popup zone
    // counts.
    if (Showing(psMyWebApps))
        return TZVS_WebApps::AppOf(PopupZoneOf(gZVS_MyWebApps));
    return Showing(psWebApps) ? TZVS_WebApps::AppOf(PopupZoneOf(gZVS_WebApps)) : nullptr;
}

TWebVisitor *TdmMain::TargetWebVisitor() const
{
    return Showing(psWebVisitors) ? TZVS_WebVisitors::VisitorOf(PopupZoneOf(gZVS_WebVisitors))
                                  : nullptr;
}

TDepartNode *TdmMain::TargetDepartNode() const
{
    // Stays null when neither department page is showing, and the result is then null too.
    TZone *zone = nullptr;
    if (Showing(psDepartments))
        zone = PopupZoneOf(gZVS_Departments);
    else if (Showing(psMyDeparts))
        zone = PopupZoneOf(gZVS_MyDeparts);
    return zone ? static_cast<TDepartNode *>(zone->Data) : nullptr;
}

TDepartNode *TdmMain::TargetOtherDepartUser() const
{
    TDepartNode *node = TargetDepartNode();
    // Filters out departments and the signed-in user's own entry, so a caller gets another person
    // or null. With nobody signed in the id compared is 0, and a user with any other id passes.
    return node && node->IsUser() && node->UserId() != SignedInUserId() ? node : nullptr;
}

// ---- The lists' routines -------------------------------------------------------------------

void TdmMain::FillListCommands()
{
    // A reference, so the assignments below fill the table the lists call through. The functions
    // that capture this keep a bare pointer: they must not be called once this data module is
    // destroyed.
    TListCommands &commands = ListCommands();
    commands.SMSEnabled = SMS_Enabled;
    commands.PopupContactsMenu = [this](TContactsPopupKind AKind, TZone *AZone,
                                        const QPoint &APos) {
        PopupContactsMenu(AKind, AZone, APos);
    };
    commands.PopupRecentItemsMenu = [this](TRecentPopupKind AKind, TZone *AZone,
                                           const QPoint &APos) {
        PopupRecentItemsMenu(AKind, AZone, APos);
    };
    commands.PopupDepartMenu = [this](TDepartPopupKind AKind, TZone *AZone, const QPoint &APos) {
        PopupDepartMenu(AKind, AZone, APos);
    };
    // ChooseFiles is tested at each call, so it may be set after this function has run. Until then
    // the caller receives an empty list, the same as for no files chosen.
    commands.ChooseFilesToSend = [this] { return ChooseFiles ? ChooseFiles() : QStringList(); };
    // DialogWizard is read when the command is called, not when it is stored. The table can thus
    // be filled before the wizard exists, and a command called without one does nothing. The other
    // wizard commands follow the same pattern.
    commands.OpenChatForm = [](int AUserId) {
        if (DialogWizard)
            DialogWizard->OpenChatForm(AUserId, false);
    };
    commands.OpenViewContactForm = [](int AUserId) {
        if (DialogWizard)
            DialogWizard->OpenViewContactForm(AUserId, QString());
    };
    commands.OpenMyDeviceForm = [] {
        if (DialogWizard)
            DialogWizard->OpenMyDeviceForm();
    };
    commands.OpenMultiSendSMSForm = [](const QString &ACaption, const QString &APrompt,
                                       const QString &AUserIds) {
        // There is no separate form for text messages: the general multi-send form is used, and
        // the last argument tells it what to send.
        if (DialogWizard)
            DialogWizard->OpenMultiSendForm(ACaption, APrompt, AUserIds, QString(),
                                            QStringLiteral("SendSMS"));
    };
    commands.SendOffLineFile = [](const QString &AFileName, int AUserId) {
        if (DialogWizard)
            DialogWizard->SendOffLineFile(AFileName, AUserId);
    };
    commands.OpenUserProfileForm = [] {
        if (DialogWizard)
            DialogWizard->OpenUserProfileForm(QString());
    };
    commands.OpenGroupChatForm = [](int AGroupId) {
        if (DialogWizard)
            DialogWizard->OpenGroupChatForm(AGroupId);
    };
    commands.OpenRoomChatForm = [](int ARoomId) {
        if (DialogWizard)
            DialogWizard->OpenRoomChatForm(ARoomId);
    };

    // The wizard is tested in both branches because a failed first test can mean either a group or
    // no wizard.
    commands.OpenAddTeamForm = [](bool ARoom) {
        if (DialogWizard && ARoom)
            DialogWizard->OpenAddRoomForm(QString());
        else if (DialogWizard)
            DialogWizard->OpenAddGroupForm(QString());
    };
    commands.CloseTeamForms = [](bool ARoom, int AId) {
        if (!DialogWizard)
            return;
        // An id alone does not tell a group from a room, so ARoom picks the set of forms. For
        // either kind the owner, management and chat forms are closed together, so none stays open
        // for that team.
        if (ARoom) {
            DialogWizard->CloseChangeRoomOwnerForm(AId);
            DialogWizard->CloseRoomMngForm(AId);
            DialogWizard->CloseRoomChatForm(AId);
        } else {
            DialogWizard->CloseChangeGroupOwnerForm(AId);
            DialogWizard->CloseGroupMngForm(AId);
            DialogWizard->CloseGroupChatForm(AId);
        }
    };
    commands.OpenTeamHintForm = [](bool ARoom, int AId, const QString &AText, bool ACanOpen) {
        if (!DialogWizard || !GlobalClient)
            return;
        // The popup takes the team itself, found without holding the manager's lock open.
        if (ARoom) {
            // Looked up by id when the hint is due; if the team is no longer found, no popup
            // opens. GlobalClient is tested above because both managers are reached through it.
            if (TRoom *room = GlobalClient->RoomManager()->FindRoom(AId, true))
                DialogWizard->OpenRoomHintForm(room, AText, ACanOpen, false, 10);
        } else if (TGroup *group = GlobalClient->GroupManager()->FindGroup(AId, true)) {
            DialogWizard->OpenGroupHintForm(group, AText, ACanOpen, false, 10);
        }
    };
    commands.PopupTeamsMenu = [this](bool ARoom, TTeamsPopupKind AKind, TZone *AZone,
                                     const QPoint &APos) {
        PopupTeamsMenu(ARoom, AKind, AZone, APos);
    };
    commands.OpenSMSChatForm = [](int AItemId) {
        if (DialogWizard)
            DialogWizard->OpenSMSChatForm(AItemId);
    };
    commands.OpenViewAddrLstItemForm = [](int AItemId) {
        if (DialogWizard)
            DialogWizard->OpenViewAddrLstItemForm(AItemId);
    };
    commands.PopupAddressListMenu = [this](TAddressListPopupKind AKind, TZone *AZone,
                                           const QPoint &APos) {
        PopupAddressListMenu(AKind, AZone, APos);
    };
    commands.OpenWebVisitorChatForm = [](int AVisitorId) {
        if (DialogWizard)
            DialogWizard->OpenWebVisitorChatForm(AVisitorId);
    };
    commands.CloseWebVisitorChatForm = [](int AVisitorId) {
        if (DialogWizard)
            DialogWizard->CloseWebVisitorChatForm(AVisitorId);
    };
    commands.PopupWebVisitorsMenu = [this](TZone *AZone, const QPoint &APos) {
        PopupWebVisitorsMenu(AZone, APos);
    };
    commands.OpenAddWebAppForm = [] {
        if (DialogWizard)
            DialogWizard->OpenAddWebAppForm();
    };
    commands.OpenWebAppBrowserForm = [](int AAppId) {
        if (DialogWizard)
            DialogWizard->OpenWebAppBrowserForm(AAppId);
    };
    commands.PopupWebAppsMenu = [this](bool AMine, TWebAppsPopupKind AKind, TZone *AZone,
                                       const QPoint &APos) {
        PopupWebAppsMenu(AMine, AKind, AZone, APos);
    };
    // Goes straight to the desktop's browser, so it works without DialogWizard.
    commands.OpenURL = [](const QUrl &AUrl) { OpenInDesktopBrowser(AUrl); };
}
