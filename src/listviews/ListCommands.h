// What the roster lists ask of the windows above them. The lists never link the shell: the
// program start fills these routines from the dialog wizard and the data module
// (OpenChatForm with DialogWizard->OpenChatForm(id, false), and so on). An empty routine
// does nothing.
#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>

class TZone;

// Which of the contacts list's menus a right-click asks for.
enum TContactsPopupKind { cpkClient, cpkGroup, cpkContact };
// Which of the recent items' menus, by the item's kind.
enum TRecentPopupKind { rpkContact, rpkGroup, rpkRoom };
// Which of the department lists' menus: a department, the signed-in user, another user.
enum TDepartPopupKind { dpkDepartment, dpkMe, dpkUser };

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
};

// The one set of routines of the process.
TListCommands &ListCommands();
