// What the roster lists ask of the windows above them. The lists never link the shell: the
// program start fills these routines from the dialog wizard and the data module
// (OpenChatForm with DialogWizard->OpenChatForm(id, false), and so on). An empty routine
// does nothing.
#pragma once

#include "directory/AddressList.h"

#include <QPoint>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class TZone;

// Which of the contacts list's menus a right-click asks for.
enum TContactsPopupKind { cpkClient, cpkGroup, cpkContact };
// Which of the recent items' menus, by the item's kind.
enum TRecentPopupKind { rpkContact, rpkGroup, rpkRoom };
// Which of the department lists' menus: a department, the signed-in user, another user.
enum TDepartPopupKind { dpkDepartment, dpkMe, dpkUser };
// Which of the group view's menus: the header or the empty area, or a group's (room's) row.
enum TTeamsPopupKind { tpkHeader, tpkTeam };
// Which of the address list's menus.
enum TAddressListPopupKind { apkClient, apkCategory, apkDefaultCategory, apkItem };
// Which of the web-application lists' menus.
enum TWebAppsPopupKind { wpkClient, wpkCategory, wpkApp };

struct TListCommands {
    // The program's SMS switch, as the program start set it (off by default).
    bool SMSEnabled = false;

    // The conversation with a user, without shaking it.
    std::function<void(int AUserId)> OpenChatForm;
    // A user's profile (the first page).
    std::function<void(int AUserId)> OpenViewContactForm;
    std::function<void()> OpenMyDeviceForm;
    // The multi-send window in SMS mode for the users (ids in decimal, comma separated).
    std::function<void(const QString &ACaption, const QString &APrompt, const QString &AUserIds)>
        OpenMultiSendSMSForm;
    // The data module's file-open dialog over the main window; empty when cancelled.
    std::function<QStringList()> ChooseFilesToSend;
    std::function<void(const QString &AFileName, int AUserId)> SendOffLineFile;
    // The data module's menus (the actions set their checks from the list); AZone is the
    // zone right-clicked, null outside every zone; APos is in screen coordinates.
    std::function<void(TContactsPopupKind AKind, TZone *AZone, const QPoint &APos)>
        PopupContactsMenu;

    // The own profile (the first page).
    std::function<void()> OpenUserProfileForm;
    std::function<void(int AGroupId)> OpenGroupChatForm;
    std::function<void(int ARoomId)> OpenRoomChatForm;
    // The recent items' menus (ppmRecentItems_Contact, _Group, _Room) for the right-clicked
    // zone; the actions set their checks and visibility from the zone's item.
    std::function<void(TRecentPopupKind AKind, TZone *AZone, const QPoint &APos)>
        PopupRecentItemsMenu;
    // The department lists' menus (ppmDepartName, ppmDepartUserIsMe, ppmDepartUser).
    std::function<void(TDepartPopupKind AKind, TZone *AZone, const QPoint &APos)> PopupDepartMenu;

    // ---- Groups and rooms; ARoom picks the kind ----
    // The create window, with no members chosen.
    std::function<void(bool ARoom)> OpenAddTeamForm;
    // The team's change-owner, management and chat windows close.
    std::function<void(bool ARoom, int AId)> CloseTeamForms;
    // The team's notice popup: an HTML text, closed after 10 seconds of no use.
    std::function<void(bool ARoom, int AId, const QString &AText, bool ACanOpen)> OpenTeamHintForm;
    // ppmGroups_Level0 ppmGroups_Level1 or
    // ppmGroups_Rooms_Level1.
    std::function<void(bool ARoom, TTeamsPopupKind AKind, TZone *AZone, const QPoint &APos)>
        PopupTeamsMenu;

    // ---- The address list ----
    std::function<void(int AItemId)> OpenSMSChatForm;
    std::function<void(int AItemId)> OpenViewAddrLstItemForm;
    // The category picker ("选择通讯录分组"): ACategoryId names the category that may not be
    // chosen (-1: none) and receives the choice; false when not confirmed.
    std::function<bool(qint32 &ACategoryId)> SelectAddrLstCategory;
    // The new-entry dialog ("添加通讯录人员"), filled from AFrom when given: adds the entry to
    // the category when confirmed.
    std::function<void(qint32 ACategoryId, const TAddrLstNode_Item::TParticulars *AFrom)>
        AddAddrLstItem;
    std::function<void(TAddressListPopupKind AKind, TZone *AZone, const QPoint &APos)>
        PopupAddressListMenu;

    // ---- Web visitors ----
    std::function<void(int AVisitorId)> OpenWebVisitorChatForm;
    std::function<void(int AVisitorId)> CloseWebVisitorChatForm;
    // ppmWebVisitors_Level0 for the right-clicked visitor.
    std::function<void(TZone *AZone, const QPoint &APos)> PopupWebVisitorsMenu;

    // ---- Web applications; AMine for the user's own list ----
    std::function<void()> OpenAddWebAppForm;
    // The client's browser window of the application.
    std::function<void(int AAppId)> OpenWebAppBrowserForm;
    std::function<void(bool AMine, TWebAppsPopupKind AKind, TZone *AZone, const QPoint &APos)>
        PopupWebAppsMenu;
    // An address in the system's browser.
    std::function<void(const QUrl &AUrl)> OpenURL;
};

// The one set of routines of the process.
TListCommands &ListCommands();
