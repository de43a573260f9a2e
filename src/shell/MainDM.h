// The data module: the actions users give from the roster lists' menus, the tray icon, the
// main window's user and system menus and the start menu, and the menus that show them.
// Each action has a caption, a category and a handler; a menu item bound to an action shows
// the action's caption, check, visibility and image and runs its handler.
#pragma once

#include "shell/ProgramStart.h"

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class TBindingEvent;
class TFileTransSession;
class TShareUploadItem;
class TShareDownloadItem;
struct TRequestResult;
class TRyPopupMenu;
class TZone;
class TContact;
class TContactGroup;
class TDepartNode;
class TGroup;
class TRecentItem;
class TRoom;
class TAddrLstNode;
class TWebAppItem;
class TWebVisitor;

class TdmMain : public QObject {
    Q_OBJECT

public:
    explicit TdmMain(QObject *AOwner = nullptr);
    ~TdmMain() override;

    // The reactions to the notices, live from the data module's creation to its end.
    std::unique_ptr<class TdmMainEvents> Events;

    // ---- Actions, by menu family.
    // 系统菜单
    QAction *acHomePage = nullptr;
    QAction *acBBS = nullptr;
    QAction *acBugReport = nullptr;
    QAction *acSoftUpdate = nullptr;
    QAction *acAbout = nullptr;
    QAction *acNetWork = nullptr;
    // 用户菜单
    QAction *acStatusOnline = nullptr;
    QAction *acStatusLeave = nullptr;
    QAction *acStatusBusy = nullptr;
    QAction *acStatusQuiet = nullptr;
    QAction *acStatusHide = nullptr;
    QAction *acStatusOffline = nullptr;
    // 托盘菜单
    QAction *acClosingVolume = nullptr;
    // 用户菜单
    QAction *acUserProfile = nullptr;
    QAction *acConfig = nullptr;
    QAction *acChangePassword = nullptr;
    QAction *acUserRoot = nullptr;
    QAction *acLogout = nullptr;
    QAction *acExitApp = nullptr;
    // 托盘菜单
    QAction *acOpenMainForm = nullptr;
    // 联系人分组菜单
    QAction *acAddContactGroup = nullptr;
    QAction *acRemoveContactGroup = nullptr;
    QAction *acChangeContactGroupName = nullptr;
    QAction *acShowStrangerGroup = nullptr;
    QAction *acShowBlackListGroup = nullptr;
    QAction *acHideWhenOnline_ContactGroup = nullptr;
    QAction *acOnlineWhenHide_ContactGroup = nullptr;
    QAction *acNoMessage_ContactGroup = nullptr;
    QAction *acRemindMeWhenLogin_ContactGroup = nullptr;
    QAction *acAddContact = nullptr;
    QAction *acShowLargeFace = nullptr;
    QAction *acShowSmallFace = nullptr;
    QAction *acNameShow_ShowUserId = nullptr;
    QAction *acSortByUserId = nullptr;
    QAction *acSortByShowName = nullptr;
    QAction *acMultiSendMessage = nullptr;
    // 联系人菜单
    QAction *acSendMessage = nullptr;
    QAction *acSendSMS = nullptr;
    QAction *acSendFile = nullptr;
    QAction *acSendDirectory = nullptr;
    QAction *acMoveContactTo = nullptr;
    QAction *acMoveToBlackList = nullptr;
    QAction *acChangeRemarkName = nullptr;
    QAction *acRemoveContact = nullptr;
    QAction *acViewContactInfo = nullptr;
    QAction *acViewChatLogs = nullptr;
    QAction *acHideWhenOnline = nullptr;
    QAction *acOnlineWhenHide = nullptr;
    QAction *acNoMessage = nullptr;
    QAction *acRemindMeWhenLogin = nullptr;
    // 群组菜单
    QAction *acAddGroup = nullptr;
    QAction *acSearchGroups = nullptr;
    QAction *acSendGroupMessage = nullptr;
    QAction *acViewGroupInfo = nullptr;
    QAction *acGroupSettings = nullptr;
    QAction *acViewGroupChatLogs = nullptr;
    QAction *acGroupMsgHintSetting_AutoOpen = nullptr;
    QAction *acGroupMsgHintSetting_PointOut = nullptr;
    QAction *acGroupMsgHintSetting_NoHint = nullptr;
    QAction *acChangeGroupOwner = nullptr;
    QAction *acRemoveGroup = nullptr;
    QAction *acExitGroup = nullptr;
    QAction *acShowLargeGroupImage = nullptr;
    QAction *acShowSmallGroupImage = nullptr;
    QAction *acSortByGroupName = nullptr;
    QAction *acSortByGroupId = nullptr;
    // 讨论组菜单
    QAction *acAddRoom = nullptr;
    QAction *acSendRoomMessage = nullptr;
    QAction *acViewRoomInfo = nullptr;
    QAction *acRoomSettings = nullptr;
    QAction *acViewRoomChatLogs = nullptr;
    QAction *acRoomMsgHintSetting_AutoOpen = nullptr;
    QAction *acRoomMsgHintSetting_PointOut = nullptr;
    QAction *acRoomMsgHintSetting_NoHint = nullptr;
    QAction *acChangeRoomOwner = nullptr;
    QAction *acRemoveRoom = nullptr;
    QAction *acExitRoom = nullptr;
    // 最近联系
    QAction *acRemoveRecentItem = nullptr;
    // 组织机构分组菜单
    QAction *acMultiSendMessage_DepartName = nullptr;
    QAction *acMultiSendSMS_DepartName = nullptr;
    QAction *acMultiSendFiles_DepartName = nullptr;
    QAction *acMultiSendDirectory_DepartName = nullptr;
    QAction *acCreateRoom = nullptr;
    QAction *acChangeLinkDepart = nullptr;
    // 组织机构人员菜单
    QAction *acSendMessage_DepartUser = nullptr;
    QAction *acSendSMS_DepartUser = nullptr;
    QAction *acSendFile_DepartUser = nullptr;
    QAction *acSendDirectory_DepartUser = nullptr;
    QAction *acViewChatLogs_DepartUser = nullptr;
    QAction *acViewContactInfo_DepartUser = nullptr;
    QAction *acOpenUserProfile_DepartUser = nullptr;
    QAction *acAddToContacts_DepartUser = nullptr;
    QAction *acAddToAddressList_DepartUser = nullptr;
    // 通讯录菜单
    QAction *acAddressList_AddCategory = nullptr;
    QAction *acAddressList_AddSubCategory = nullptr;
    QAction *acAddressList_ModifyCategory = nullptr;
    QAction *acAddressList_RemoveCategory = nullptr;
    QAction *acAddressList_AddItem = nullptr;
    QAction *acAddressList_ModifyItem = nullptr;
    QAction *acAddressList_RemoveItem = nullptr;
    QAction *acAddressList_MoveToCategory = nullptr;
    QAction *acAddressList_SendSMS = nullptr;
    QAction *acAddressList_ViewChatLogs = nullptr;
    // 应用中心菜单
    QAction *acLargeWebAppImage = nullptr;
    QAction *acSmallWebAppImage = nullptr;
    QAction *acShowWebAppURL = nullptr;
    QAction *acOpenWebApp = nullptr;
    QAction *acViewWebApp = nullptr;
    QAction *acWebAppSetting = nullptr;
    QAction *acModifyWebApp = nullptr;
    QAction *acRemoveWebApp = nullptr;
    QAction *acAddWebApp = nullptr;
    // 在线客服
    QAction *acSendWebVisitorMessage = nullptr;
    QAction *acRemoveWebVisitor = nullptr;
    QAction *acChangeWebVisitorRemarkName = nullptr;
    QAction *acCopyWebVisitorIPAddr = nullptr;

    // ---- Menus.
    TRyPopupMenu *ppmTrayIcon = nullptr;
    TRyPopupMenu *ppmSystem = nullptr;
    TRyPopupMenu *ppmUser = nullptr;
    TRyPopupMenu *ppmContacts_Client = nullptr;
    TRyPopupMenu *ppmContacts_Level0 = nullptr;
    TRyPopupMenu *ppmContacts_Level1 = nullptr;
    TRyPopupMenu *ppmGroups_Level0 = nullptr;
    TRyPopupMenu *ppmGroups_Level1 = nullptr;
    TRyPopupMenu *ppmGroups_Rooms_Level1 = nullptr;
    TRyPopupMenu *ppmDepartName = nullptr;
    TRyPopupMenu *ppmDepartUser = nullptr;
    TRyPopupMenu *ppmDepartUserIsMe = nullptr;
    TRyPopupMenu *ppmWebApps_Level0 = nullptr;
    TRyPopupMenu *ppmWebApps_Level1 = nullptr;
    TRyPopupMenu *ppmWebApps_Client = nullptr;
    TRyPopupMenu *ppmWebVisitors_Level0 = nullptr;
    TRyPopupMenu *ppmRecentItems_Contact = nullptr;
    TRyPopupMenu *ppmRecentItems_Group = nullptr;
    TRyPopupMenu *ppmRecentItems_Room = nullptr;
    TRyPopupMenu *ppmAddressList_Client = nullptr;
    TRyPopupMenu *ppmAddressList_Category = nullptr;
    TRyPopupMenu *ppmAddressList_Item = nullptr;
    // Items the main window sets before it shows the tray menu.
    QAction *miOnline = nullptr;
    QAction *miLeave = nullptr;
    QAction *miBusy = nullptr;
    QAction *miQuiet = nullptr;
    QAction *miHide = nullptr;
    QAction *miOffline = nullptr;
    QAction *miTrayIcon_Line1 = nullptr;
    QAction *miClosingVolume = nullptr;
    QAction *miLogout = nullptr;
    // The parent item of the contact groups a contact may be moved to.
    QAction *miMoveContactTo = nullptr;
    // Runs the action's handler, as a click on one of its items does, visible or not.
    void Execute(QAction *AAction);
    // Any named menu item ("miSoftUpdate", "N91"); null for an unknown name.
    QAction *Item(const QString &AName) const;
    // The actions in creation order.
    const std::vector<QAction *> &Actions() const { return FActions; }
    // The menus by name ("ppmUser").
    TRyPopupMenu *Menu(const QString &AName) const;

    // The user menu's status images, by login status (0 offline to 5 hidden).
    QIcon UserStatusIcon(int AStatus) const;
    void LoadUserMenuIcon(const QString &AResourceName);

    // The dialogs the handlers run, replaceable by tests: the file-open dialog (the chosen
    // files, none when cancelled) and the folder browser (empty when cancelled).
    std::function<QStringList()> ChooseFiles;
    std::function<QString()> ChooseFolder;

    // What the lists ask before they show a menu: the checks and visibility are set for the
    // zone that was right-clicked, then the menu pops up at APos (screen coordinates).
    void PopupContactsMenu(int AKind, TZone *AZone, const QPoint &APos);
    void PopupRecentItemsMenu(int AKind, TZone *AZone, const QPoint &APos);
    void PopupDepartMenu(int AKind, TZone *AZone, const QPoint &APos);
    void PopupTeamsMenu(bool ARoom, int AKind, TZone *AZone, const QPoint &APos);
    void PopupAddressListMenu(int AKind, TZone *AZone, const QPoint &APos);
    void PopupWebVisitorsMenu(TZone *AZone, const QPoint &APos);
    void PopupWebAppsMenu(bool AMine, int AKind, TZone *AZone, const QPoint &APos);

    // The port of the server's version text for "升级更新" (a test names its own server's).
    int UpdateHttpPort = ProductWebPort;

    // ---- Handlers.
    void OnActionExecute_HomePage();
    void OnActionExecute_BBS();
    void OnActionExecute_BugReport();
    void OnActionExecute_SoftUpdate();
    void OnActionExecute_About();
    void OnActionExcute_NetWork();
    void OnActionExecute_StatusOnline();
    void OnActionExecute_StatusLeave();
    void OnActionExecute_StatusBusy();
    void OnActionExecute_StatusQuiet();
    void OnActionExecute_StatusHide();
    void OnActionExecute_StatusOffline();
    void OnActionExecute_ClosingVolume();
    void OnActionExecute_UserProfile();
    void OnActionExecute_Config();
    void OnActionExecute_ChangePassword();
    void OnActionExecute_UserRoot();
    void OnActionExecute_Logout();
    void OnActionExecute_ExitApp();
    void OnActionExecute_OpenMainForm();
    void OnActionExecute_AddContactGroup();
    void OnActionExecute_RemoveContactGroup();
    void OnActionExecute_ChangeContactGroupName();
    void OnActionExecute_ShowStrangerGroup();
    void OnActionExecute_ShowBlackListGroup();
    void OnActionExecute_HideWhenOnline_ContactGroup();
    void OnActionExecute_OnlineWhenHide_ContactGroup();
    void OnActionExecute_NoMessage_ContactGroup();
    void OnActionExecute_RemindMeWhenLogin_ContactGroup();
    void OnActionExecute_AddConatct();
    void OnActionExecute_ShowLargeFace();
    void OnActionExecute_ShowSmallFace();
    void OnActionExecute_NameShow_ShowUserId();
    void OnActionExecute_SortByUserId();
    void OnActionExecute_SortByShowName();
    void OnActionExecute_MultiSendMessage();
    void OnActionExecute_SendMessage();
    void OnActionExecute_SendSMS();
    void OnActionExecute_SendFile();
    void OnActionExecute_SendDirectory();
    void OnActionExecute_MoveToBlackList();
    void OnActionExecute_ChangeRemarkName();
    void OnActionExecute_RemoveContact();
    void OnActionExecute_ViewContactInfo();
    void OnActionExecute_ViewChatLogs();
    void OnActionExecute_HideWhenOnline();
    void OnActionExecute_OnlineWhenHide();
    void OnActionExecute_NoMessage();
    void OnActionExecute_RemindMeWhenLogin();
    void OnActionExecute_AddGroup();
    void OnActionExecute_SearchGroups();
    void OnActionExecute_SendGroupMessage();
    void OnActionExecute_ViewGroupInfo();
    void OnActionExecute_GroupSettings();
    void OnActionExecute_ViewGroupChatLogs();
    void OnActionExecute_GroupMsgHintSetting_AutoOpen();
    void OnActionExecute_GroupMsgHintSetting_PointOut();
    void OnActionExecute_GroupMsgHintSetting_NoHint();
    void OnActionExecute_ChangeGroupOwner();
    void OnActionExecute_RemoveGroup();
    void OnActionExecute_ExitGroup();
    void OnActionExecute_ShowLargeGroupImage();
    void OnActionExecute_ShowSmallGroupImage();
    void OnActionExecute_SortByGroupName();
    void OnActionExecute_SortByGroupId();
    void OnActionExecute_AddRoom();
    void OnActionExecute_SendRoomMessage();
    void OnActionExecute_ViewRoomInfo();
    void OnActionExecute_RoomSettings();
    void OnActionExecute_ViewRoomChatLogs();
    void OnActionExecute_RoomMsgHintSetting_AutoOpen();
    void OnActionExecute_RoomMsgHintSetting_PointOut();
    void OnActionExecute_RoomMsgHintSetting_NoHint();
    void OnActionExecute_ChangeRoomOwner();
    void OnActionExecute_RemoveRoom();
    void OnActionExecute_ExitRoom();
    void OnActionExecute_RemoveRecentItem();
    void OnActionExecute_MultiSendMessage_DepartName();
    void OnActionExecute_MultiSendSMS_DepartName();
    void OnActionExecute_MultiSendFiles_DepartName();
    void OnActionExecute_MultiSendDirectory_DepartName();
    void OnActionExecute_CreateRoom();
    void OnActionExecute_ChangeLinkDepart();
    void OnActionExecute_SendMessage_DepartUser();
    void OnActionExecute_SendSMS_DepartUser();
    void OnActionExecute_SendFile_DepartUser();
    void OnActionExecute_SendDirectory_DepartUser();
    void OnActionExecute_ViewChatLogs_DepartUser();
    void OnActionExecute_ViewContactInfo_DepartUser();
    void OnActionExecute_OpenUserProfile_DepartUser();
    void OnActionExecute_AddToContacts_DepartUser();
    void OnActionExecute_AddToAddressList_DepartUser();
    void OnActionExecute_AddrLst_AddCategory();
    void OnActionExecute_AddrLst_AddSubCategory();
    void OnActionExecute_AddrLst_ModifyCategory();
    void OnActionExecute_AddrLst_RemoveCategory();
    void OnActionExecute_AddrLst_AddItem();
    void OnActionExecute_AddrLst_ModifyItem();
    void OnActionExecute_AddrLst_RemoveItem();
    void OnActionExecute_AddrLst_MoveToCategory();
    void OnActionExecute_AddrLst_SendSMS();
    void OnActionExecute_AddrLst_ViewChatLogs();
    void OnActionExecute_LargeWebAppImage();
    void OnActionExecute_SmallWebAppImage();
    void OnActionExecute_ShowWebAppURL();
    void OnActionExecute_OpenWebApp();
    void OnActionExecute_ViewWebApp();
    void OnActionExecute_WebAppSetting();
    void OnActionExecute_ModifyWebApp();
    void OnActionExecute_RemoveWebApp();
    void OnActionExecute_AddWebApp();
    void OnActionExecute_SendWebVisitorMessage();
    void OnActionExecute_RemoveWebVisitor();
    void OnActionExecute_ChangeWebVisitorRemarkName();
    void OnActionExecute_CopyWebVisitorIPAddr();

private:
    void CreateActions();
    void CreateMenus();
    // Calls and requests for assistance from users without a chat window: the popups.
    std::vector<std::unique_ptr<TBindingEvent>> FInvitationEvents;
    // Binds the list hooks and the dialog wizard's routines that the lists call.
    void FillListCommands();

    // The targets of the handlers, from the zone last right-clicked in the list the user is
    // on; null when there is none.
    TContact *TargetContact() const;
    TContactGroup *TargetContactGroup() const;
    TGroup *TargetGroup() const;
    TRoom *TargetRoom() const;
    TDepartNode *TargetDepartNode() const;
    TRecentItem *TargetRecentItem() const;
    TAddrLstNode *TargetAddrLstNode() const;
    TWebAppItem *TargetWebApp() const;
    TWebVisitor *TargetWebVisitor() const;
    // A department node of a user other than the signed-in one.
    TDepartNode *TargetOtherDepartUser() const;

    // Shared bodies of the actions that differ only by their values.
    void ChangeStatus(int AStatus, bool ALocalNotice);
    void SwitchContactSetting(int AFlag, bool AGroup);
    void ChangeMsgHint(bool ARoom, int ASetting);
    void MultiSendToDepartment(const QString &ACaption, const QString &APrompt,
                               const QString &AMode);
    void SendFilesTo(int AUserId, bool AOnlyExisting);
    void SendFolderTo(int AUserId);
    void TellOtherCopies(int ALoginStatus, bool ASendSelf);
    // The items of a visibility table (by contact group id) shown or hidden.
    void SetVisibility(const void *ARows, int ACount, qint32 AGroupId);
    // The owner's actions, the info item's caption and the hint checks of a group or room.
    void SetTeamMenuChecks(bool ARoom, qint32 AOwnerId, qint16 AIsManager, int AHintSetting,
                           QAction *AInfoItem);
    // The list a handler takes its target from: the main window's visible tab (or the
    // department view's page); without a main window, the list that showed a menu last.
    bool Showing(int ASource) const;

    struct THandler {
        void (TdmMain::*Method)();
        const char *Name;
    };
    QHash<QAction *, THandler> FHandlers;
    std::vector<QAction *> FActions;
    QHash<QString, QAction *> FItems;
    QHash<QString, TRyPopupMenu *> FMenus;
    std::vector<QIcon> FUserMenuIcons;
    // Which list showed a menu last: decides the target while there is no main window.
    enum TPopupSource {
        psNone,
        psContacts,
        psRecents,
        psGroups,
        psDepartments,
        psMyDeparts,
        psRooms,
        psAddressList,
        psWebApps,
        psMyWebApps,
        psWebVisitors
    };
    TPopupSource FLastSource = psNone;
};

// What the data module does on the notices of peers, transfers, system messages and
// reminders: it opens the conversation, popup or toast of each through the dialog wizard,
// usually only while no conversation window of the peer shows the event itself.
class TdmMainEvents {
public:
    TdmMainEvents();
    ~TdmMainEvents();

    void OnClient_RemindMeWhenLoginExecute(qint32 AUserId);
    void OnClient_ReceivedSysMsgExecute();
    void OnClient_ReceivedShakeWindowExecute(qint32 AUserId);
    void OnClient_OpenGroupChatFormExecute(qint32 AGroupId);
    void OnClient_OpenRoomChatFormExecute(qint32 ARoomId);
    void OnClient_OpenSMSChatFormExecute(qint32 AItemId);
    void OnClient_NewFileTransSessionExecute(TFileTransSession *ASession);
    void OnClient_CompleteFileTransSessionExecute(TFileTransSession *ASession);
    void OnClient_RefuseFileTransSessionExecute(TFileTransSession *ASession);
    void OnClient_CancelFileTransSessionExecute(TFileTransSession *ASession);
    void OnClient_CompleteUploadShareFilesSessionExecute(bool ARoom, TShareUploadItem *AItem);
    void OnClient_CompleteDownloadShareFilesSessionExecute(bool ARoom, TShareDownloadItem *AItem);
    void OnClient_FileInuseExecute(const QString *APath);
    void OnClient_RequestFailedExecute(const TRequestResult *AResult);
    void OnClient_ChangeWebVisitorRemarkTextExecute(qint32 AVisitorId);

    // The message that announces shared files uploaded while their window was closed.
    static void sendTeamMessage(bool ARoom, TShareUploadItem *AItem);
    // The script of a system message's toast.
    static QString SysMsgHintHtml(const QString &ATitle, const QString &AContent,
                                  const QString &ALink);

private:
    void InstallBindingEvents();
    void UnInstallBindingEvents();
    std::vector<std::unique_ptr<TBindingEvent>> FBindingEvents;
};

// The one data module of the process (none before the program start creates it).
extern TdmMain *dmMain;
