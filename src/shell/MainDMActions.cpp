// The data module's handlers: each finds its target, asks where a command needs a yes or a
// text, and hands the command to a manager, a list or the dialog wizard.
#include "shell/MainDM.h"

#include "UI/DesktopBrowser.h"
#include "UI/InputBox.h"
#include "UI/MessageBox.h"
#include "UI/ModalResult.h"
#include "UI/PopupMenu.h"
#include "UI/ZoneView.h"
#include "chatview/ChatLinkActions.h"
#include "core/Common.h"
#include "core/Config.h"
#include "core/CurrentUser.h"
#include "core/DisplayText.h"
#include "core/EditedCopy.h"
#include "core/GlobalClient.h"
#include "core/IMHTTPServer.h"
#include "core/LoginParams.h"
#include "dialogs/ConfigFrm.h"
#include "dialogwizard/DialogWizard.h"
#include "directory/AddressList.h"
#include "directory/Contacts.h"
#include "directory/Departments.h"
#include "directory/Groups.h"
#include "directory/Recents.h"
#include "directory/Rooms.h"
#include "directory/WebApps.h"
#include "directory/WebVisitors.h"
#include "listviews/FileTransRows.h"
#include "listviews/ListCommands.h"
#include "listviews/ZVS_AddressList.h"
#include "listviews/ZVS_Contacts.h"
#include "listviews/ZVS_Groups.h"
#include "listviews/ZVS_MyWebApps.h"
#include "listviews/ZVS_Rooms.h"
#include "listviews/ZVS_WebApps.h"
#include "peer/FileTrans.h"
#include "shell/LoginFrm.h"
#include "shell/MainFrm.h"
#include "shell/ProgramStart.h"

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>

namespace {

// Yes/No with the warning image; true only for Yes.
bool Confirm(const QString &AText)
{
    return RyMessageBox(AText, mbtYesNo, mbiWarning) == mrYes;
}

// The input box under the application's title for a text of the field; false when cancelled.
bool Ask(const QString &APrompt, const QString &ADefault, TTextField AField, QString &AText)
{
    return RyInputBox(ApplicationTitle, APrompt, ADefault, AField, AText);
}

// The text between the quotes of a question ("…"%s"…"): a name others gave, as one line in
// its stored order.
QString Quoted(const QString &APattern, const QString &AName)
{
    return APattern.arg(DisplayText(AName));
}

void OpenWebPage(const QString &AUrl)
{
    OpenInDesktopBrowser(QUrl(ServerWebPage(AUrl)));
}

template <typename F> void Wizard(F AOpen)
{
    if (DialogWizard)
        AOpen(*DialogWizard);
}

TCurrentUser *Me()
{
    return GlobalClient ? GlobalClient->CurrentUser() : nullptr;
}
qint32 MyId()
{
    return Me() ? Me()->UserId() : 0;
}
TContactManager *Contacts()
{
    return GlobalClient ? GlobalClient->ContactManager() : nullptr;
}
TGroupManager *Groups()
{
    return GlobalClient ? GlobalClient->GroupManager() : nullptr;
}
TRoomManager *Rooms()
{
    return GlobalClient ? GlobalClient->RoomManager() : nullptr;
}
TDepartmentManager *Departments()
{
    return GlobalClient ? GlobalClient->DepartmentManager() : nullptr;
}
TAddressListManager *AddressList()
{
    return GlobalClient ? GlobalClient->AddressListManager() : nullptr;
}

// The user ids below a department, in the manager's order, as comma text; with ADistinct
// each once.
QStringList DepartmentUserIds(qint64 ANodeId, bool ADistinct)
{
    QStringList ids;
    TDepartmentManager *manager = Departments();
    if (!manager)
        return ids;
    auto guard = manager->Guard();
    std::vector<TDepartNode *> users;
    manager->GetDepartUserList(ANodeId, users);
    for (const TDepartNode *user : users) {
        const QString id = QString::number(user->UserId());
        if (!ADistinct || !ids.contains(id))
            ids << id;
    }
    return ids;
}

// The four flags of a contact or contact group, in the order the requests take them.
enum { HideWhenOnline, OnlineWhenHide, RemindMeWhenLogin, NoMessage };

} // namespace

// ---- System menu ---------------------------------------------------------------------------

void TdmMain::OnActionExecute_HomePage()
{
    OpenWebPage(URL_HomePage);
}
void TdmMain::OnActionExecute_BBS()
{
    OpenWebPage(URL_BBS);
}
void TdmMain::OnActionExecute_BugReport()
{
    OpenWebPage(URL_BugReport);
}

void TdmMain::OnActionExecute_SoftUpdate()
{
    // This platform has no updater to start: a newer version is left to the package
    // manager; the user is told which of the three answers the check had.
    const TUpdateCheck check = CheckForUpdate(UpdateHttpPort);
    ShowUpdateCheckAnswer(check.Failed, check.Newer, check.ServerVersion, check.OwnVersion);
}

void TdmMain::OnActionExecute_About()
{
    Wizard([](TDialogWizard &w) { w.OpenAboutForm(); });
}

void TdmMain::OnActionExcute_NetWork()
{
    Wizard([](TDialogWizard &w) { w.OpenNetworkForm(); });
}

// ---- User and tray menus -------------------------------------------------------------------

void TdmMain::TellOtherCopies(int ALoginStatus, bool ASendSelf)
{
    TIMHTTPServer *copies = GlobalClient ? GlobalClient->IMHTTPSERVER() : nullptr;
    if (!copies || !Me())
        return;
    copies->GetPIDByProgramName(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    copies->CheckPortAndClientPort();
    copies->SendLoginUrl(Me()->UserName(), ALoginStatus, copies->LocalPIDs(), ASendSelf);
}

void TdmMain::ChangeStatus(int AStatus, bool ALocalNotice)
{
    if (!Me())
        return;
    if (ALocalNotice)
        TellOtherCopies(AStatus == lsOnline ? 0 : 1, true);
    Me()->ChangeLoginStatus(TLoginStatus(AStatus)).TellOnFailure(QString());
}

void TdmMain::OnActionExecute_StatusOnline()
{
    ChangeStatus(lsOnline, true);
}
void TdmMain::OnActionExecute_StatusLeave()
{
    ChangeStatus(lsLeave, false);
}
void TdmMain::OnActionExecute_StatusBusy()
{
    ChangeStatus(lsBusy, false);
}
void TdmMain::OnActionExecute_StatusQuiet()
{
    ChangeStatus(lsQuiet, false);
}
void TdmMain::OnActionExecute_StatusHide()
{
    ChangeStatus(lsHide, false);
}
void TdmMain::OnActionExecute_StatusOffline()
{
    ChangeStatus(lsOffline, true);
}

void TdmMain::OnActionExecute_ClosingVolume()
{
    TConfigManager *config = GlobalClient ? GlobalClient->Config() : nullptr;
    if (!config || !config->SoundOptions())
        return;
    config->SoundOptions()->SetEnable(!config->SoundOptions()->Enable());
    CheckSettingsWritten(config->SaveData());
    if (frmMain)
        frmMain->MakeTrayIconHint();
}

void TdmMain::OnActionExecute_UserProfile()
{
    Wizard([](TDialogWizard &w) { w.OpenUserProfileForm(QString()); });
}

void TdmMain::OnActionExecute_Config()
{
    Wizard([](TDialogWizard &w) { w.OpenConfigForm(QString()); });
}

void TdmMain::OnActionExecute_ChangePassword()
{
    if (Use_WebPasswordChange)
        OpenWebPage(URL_ProductHome);
    else
        Wizard([](TDialogWizard &w) { w.OpenChangePasswordForm(); });
}

void TdmMain::OnActionExecute_UserRoot()
{
    if (Me())
        OpenOnDesktop(Me()->GetUserPath());
}

void TdmMain::OnActionExecute_Logout()
{
    TellOtherCopies(1, true);
    ClearLoginData(false);
    ppmTrayIcon->SetUseCustomColor(true);
    if (frmMain)
        frmMain->SetHasFirstAlignControls(false);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    OpenLoginForm((screen.width() - 410) / 2, (screen.height() - 325) / 2, 410, 325, false);
}

void TdmMain::OnActionExecute_ExitApp()
{
    TellOtherCopies(1, false);
    ExitApplication();
}

void TdmMain::OnActionExecute_OpenMainForm()
{
    if (frmMain && frmMain->HasLoggedin())
        ShowMainForm();
    else
        OpenLoginForm(0, 0, 0, 0, false);
}

// ---- Contact groups ------------------------------------------------------------------------

void TdmMain::OnActionExecute_AddContactGroup()
{
    QString name;
    if (!Ask(tr("请输入分组名称"), QString(), TTextField::ContactGroupName, name))
        return;
    name = name.trimmed();
    if (!name.isEmpty() && Contacts())
        Contacts()->AddContactGroup(name).TellOnFailure(name);
}

void TdmMain::OnActionExecute_RemoveContactGroup()
{
    if (TContactGroup *group = TargetContactGroup(); group && Contacts())
        Contacts()
            ->RemoveContactGroup(group->ContactGroupId())
            .TellOnFailure(group->ContactGroupName());
}

void TdmMain::OnActionExecute_ChangeContactGroupName()
{
    TContactGroup *group = TargetContactGroup();
    if (!group)
        return;
    const qint32 id = group->ContactGroupId();
    const QString old = group->ContactGroupName();
    QString name;
    if (!Ask(tr("请输入分组名称"), old, TTextField::ContactGroupName, name))
        return;
    name = name.trimmed();
    if (!name.isEmpty() && name != old && Contacts())
        Contacts()->ChangeContactGroupName(id, name).TellOnFailure(old);
}

void TdmMain::OnActionExecute_ShowStrangerGroup()
{
    if (TZone *zone = gZVS_Contacts ? gZVS_Contacts->StrangerGroupZone() : nullptr)
        zone->SetVisible(!zone->Visible());
}

void TdmMain::OnActionExecute_ShowBlackListGroup()
{
    if (TZone *zone = gZVS_Contacts ? gZVS_Contacts->BlackListGroupZone() : nullptr)
        zone->SetVisible(!zone->Visible());
}

void TdmMain::SwitchContactSetting(int AFlag, bool AGroup)
{
    TContactManager *manager = Contacts();
    if (!manager)
        return;
    qint16 flags[4];
    qint32 id;
    QString about;
    if (AGroup) {
        const TContactGroup *group = TargetContactGroup();
        if (!group)
            return;
        id = group->ContactGroupId();
        about = group->ContactGroupName();
        flags[HideWhenOnline] = group->HideWhenOnline();
        flags[OnlineWhenHide] = group->OnlineWhenHide();
        flags[RemindMeWhenLogin] = group->RemindMeWhenLogin();
        flags[NoMessage] = group->NoMessage();
    } else {
        const TContact *contact = TargetContact();
        if (!contact)
            return;
        id = contact->UserId();
        about = GlobalClient->ShownNameOf(id);
        flags[HideWhenOnline] = qint16(contact->HideWhenOnline());
        flags[OnlineWhenHide] = qint16(contact->OnlineWhenHide());
        flags[RemindMeWhenLogin] = qint16(contact->RemindMeWhenLogin());
        flags[NoMessage] = qint16(contact->NoMessage());
    }
    // Hiding while on line and showing while hidden exclude each other.
    if (flags[AFlag] == 0) {
        flags[AFlag] = 1;
        if (AFlag == HideWhenOnline)
            flags[OnlineWhenHide] = 0;
        else if (AFlag == OnlineWhenHide)
            flags[HideWhenOnline] = 0;
    } else {
        flags[AFlag] = 0;
    }
    if (AGroup)
        manager
            ->ChangeContactGroupSetting(id, flags[HideWhenOnline], flags[OnlineWhenHide],
                                        flags[RemindMeWhenLogin], flags[NoMessage])
            .TellOnFailure(about);
    else
        manager
            ->ChangeContactSetting(id, flags[HideWhenOnline], flags[OnlineWhenHide],
                                   flags[RemindMeWhenLogin], flags[NoMessage])
            .TellOnFailure(about);
}

void TdmMain::OnActionExecute_HideWhenOnline_ContactGroup()
{
    SwitchContactSetting(HideWhenOnline, true);
}
void TdmMain::OnActionExecute_OnlineWhenHide_ContactGroup()
{
    SwitchContactSetting(OnlineWhenHide, true);
}
void TdmMain::OnActionExecute_NoMessage_ContactGroup()
{
    SwitchContactSetting(NoMessage, true);
}
void TdmMain::OnActionExecute_RemindMeWhenLogin_ContactGroup()
{
    SwitchContactSetting(RemindMeWhenLogin, true);
}

void TdmMain::OnActionExecute_AddConatct()
{
    Wizard([](TDialogWizard &w) { w.OpenSearchForm(0, 0); });
}

void TdmMain::OnActionExecute_ShowLargeFace()
{
    if (gZVS_Contacts)
        gZVS_Contacts->SetLargeShow(true);
}

void TdmMain::OnActionExecute_ShowSmallFace()
{
    if (gZVS_Contacts)
        gZVS_Contacts->SetLargeShow(false);
}

void TdmMain::OnActionExecute_NameShow_ShowUserId()
{
    if (gZVS_Contacts)
        gZVS_Contacts->SetShowUserId(!gZVS_Contacts->ShowUserId());
}

void TdmMain::OnActionExecute_SortByUserId()
{
    if (gZVS_Contacts)
        gZVS_Contacts->SetSortType(cstUserId);
}

void TdmMain::OnActionExecute_SortByShowName()
{
    if (gZVS_Contacts)
        gZVS_Contacts->SetSortType(cstShowName);
}

void TdmMain::OnActionExecute_MultiSendMessage()
{
    TContactGroup *group = TargetContactGroup();
    TContactManager *manager = Contacts();
    if (!group || !manager)
        return;
    QStringList ids;
    {
        auto guard = manager->Guard();
        const TContactList *contacts = group->ContactList();
        for (int i = 0; i < contacts->Count(); ++i)
            if (contacts->Items(i)->UserId() != MyId())
                ids << QString::number(contacts->Items(i)->UserId());
    }
    Wizard([&](TDialogWizard &w) {
        w.OpenMultiSendForm(tr("群发即时消息"), tr("请输入即时消息内容:"), ids.join(u','),
                            QString(), QStringLiteral("SendMessage"));
    });
}

// ---- Contacts ------------------------------------------------------------------------------

namespace {
// The target user unless it is the signed-in user; 0 for none.
qint32 OtherUserId(const TOtherUser *AUser)
{
    return AUser && AUser->UserId() != MyId() ? AUser->UserId() : 0;
}

void OpenChat(qint32 AUserId)
{
    if (AUserId)
        Wizard([&](TDialogWizard &w) { w.OpenChatForm(AUserId, false); });
}

void OpenSMS(qint32 AUserId)
{
    if (AUserId)
        Wizard([&](TDialogWizard &w) {
            w.OpenMultiSendForm(QObject::tr("群发短信"),
                                QObject::tr("没有手机号码的用户，将不会被添加"),
                                QString::number(AUserId), QString(), QStringLiteral("SendSMS"));
        });
}

void OpenChatLogs(qint32 AUserId)
{
    if (AUserId)
        Wizard([&](TDialogWizard &w) { w.OpenMsgMngForm(AUserId, 0, 0); });
}

void OpenProfile(qint32 AUserId)
{
    if (AUserId)
        Wizard([&](TDialogWizard &w) { w.OpenViewContactForm(AUserId, QString()); });
}
} // namespace

void TdmMain::SendFilesTo(int AUserId, bool AOnlyExisting)
{
    if (!AUserId || !ChooseFiles)
        return;
    const QStringList files = ChooseFiles();
    if (files.isEmpty())
        return;
    OpenChat(AUserId);
    for (const QString &file : files)
        if (!AOnlyExisting || QFileInfo::exists(file))
            Wizard([&](TDialogWizard &w) { w.SendOffLineFile(file, AUserId); });
}

void TdmMain::SendFolderTo(int AUserId)
{
    if (!AUserId || !ChooseFolder)
        return;
    const QString folder = ChooseFolder();
    if (folder.isEmpty() || !QDir(folder).exists())
        return;
    if (TFileTransManager *transfers = GlobalClient ? GlobalClient->FileTransManager() : nullptr) {
        QString sid;
        if (!transfers->SendFile(AUserId, folder, sid, QString()))
            FileTransRows::TellNotOffered(folder);
    }
    OpenChat(AUserId);
}

void TdmMain::OnActionExecute_SendMessage()
{
    OpenChat(OtherUserId(TargetContact()));
}
void TdmMain::OnActionExecute_SendSMS()
{
    OpenSMS(OtherUserId(TargetContact()));
}
void TdmMain::OnActionExecute_SendFile()
{
    SendFilesTo(OtherUserId(TargetContact()), false);
}
void TdmMain::OnActionExecute_SendDirectory()
{
    SendFolderTo(OtherUserId(TargetContact()));
}

void TdmMain::OnActionExecute_MoveToBlackList()
{
    if (TContact *contact = TargetContact(); contact && Contacts())
        Contacts()
            ->MoveToBlackList(contact->UserId())
            .TellOnFailure(GlobalClient->ShownNameOf(contact->UserId()));
}

void TdmMain::OnActionExecute_ChangeRemarkName()
{
    TContact *contact = TargetContact();
    if (!contact)
        return;
    const qint32 id = contact->UserId();
    const QString old = contact->RemarkName();
    QString remark;
    if (!Ask(tr("请输入备注名"), old, TTextField::RemarkName, remark))
        return;
    remark = remark.trimmed();
    // An empty remark clears it; the same one sends nothing.
    if (remark != old && Contacts())
        Contacts()
            ->ChangeContactRemarkName(id, remark)
            .TellOnFailure(GlobalClient->ShownNameOf(id));
}

void TdmMain::OnActionExecute_RemoveContact()
{
    TContact *contact = TargetContact();
    if (!contact)
        return;
    const qint32 id = contact->UserId();
    if (Confirm(Quoted(tr("您是否要删除联系人\"%1\"？"), contact->GetShowName(false)))
        && Contacts())
        Contacts()->RemoveContact(id, false).TellOnFailure(GlobalClient->ShownNameOf(id));
}

void TdmMain::OnActionExecute_ViewContactInfo()
{
    if (TContact *contact = TargetContact())
        OpenProfile(contact->UserId());
}

void TdmMain::OnActionExecute_ViewChatLogs()
{
    if (TContact *contact = TargetContact())
        OpenChatLogs(contact->UserId());
}

void TdmMain::OnActionExecute_HideWhenOnline()
{
    SwitchContactSetting(HideWhenOnline, false);
}
void TdmMain::OnActionExecute_OnlineWhenHide()
{
    SwitchContactSetting(OnlineWhenHide, false);
}
void TdmMain::OnActionExecute_NoMessage()
{
    SwitchContactSetting(NoMessage, false);
}
void TdmMain::OnActionExecute_RemindMeWhenLogin()
{
    SwitchContactSetting(RemindMeWhenLogin, false);
}

// ---- Groups --------------------------------------------------------------------------------

void TdmMain::OnActionExecute_AddGroup()
{
    Wizard([](TDialogWizard &w) { w.OpenAddGroupForm(QString()); });
}

void TdmMain::OnActionExecute_SearchGroups()
{
    Wizard([](TDialogWizard &w) { w.OpenSearchForm(1, 0); });
}

void TdmMain::OnActionExecute_SendGroupMessage()
{
    if (TGroup *group = TargetGroup())
        Wizard([&](TDialogWizard &w) { w.OpenGroupChatForm(group->GroupId()); });
}

void TdmMain::OnActionExecute_ViewGroupInfo()
{
    if (TGroup *group = TargetGroup())
        Wizard([&](TDialogWizard &w) {
            w.OpenGroupMngForm(group->GroupId(), QStringLiteral("GroupInfo"));
        });
}

void TdmMain::OnActionExecute_GroupSettings()
{
    if (TGroup *group = TargetGroup())
        Wizard([&](TDialogWizard &w) {
            w.OpenGroupMngForm(group->GroupId(), QStringLiteral("GroupSetting"));
        });
}

void TdmMain::OnActionExecute_ViewGroupChatLogs()
{
    if (TGroup *group = TargetGroup())
        Wizard([&](TDialogWizard &w) { w.OpenMsgMngForm(0, group->GroupId(), 0); });
}

void TdmMain::ChangeMsgHint(bool ARoom, int ASetting)
{
    // Only the hint changes: the member's card goes along as it is, not emptied.
    if (ARoom) {
        if (TRoom *room = TargetRoom(); room && Rooms())
            Rooms()
                ->ModifyRoomMsgHint(room->RoomId(), TRoomMsgHintSetting(ASetting))
                .TellOnFailure(room->RoomName());
    } else if (TGroup *group = TargetGroup(); group && Groups()) {
        Groups()
            ->ModifyGroupMsgHint(group->GroupId(), TGroupMsgHintSetting(ASetting))
            .TellOnFailure(group->GroupName());
    }
}

void TdmMain::OnActionExecute_GroupMsgHintSetting_AutoOpen()
{
    ChangeMsgHint(false, 0);
}
void TdmMain::OnActionExecute_GroupMsgHintSetting_PointOut()
{
    ChangeMsgHint(false, 1);
}
void TdmMain::OnActionExecute_GroupMsgHintSetting_NoHint()
{
    ChangeMsgHint(false, 2);
}

void TdmMain::OnActionExecute_ChangeGroupOwner()
{
    if (TGroup *group = TargetGroup(); group && group->OwnerId() == MyId())
        Wizard([&](TDialogWizard &w) { w.OpenChangeGroupOwnerForm(group->GroupId()); });
}

void TdmMain::OnActionExecute_RemoveGroup()
{
    TGroup *group = TargetGroup();
    if (!group)
        return;
    const qint32 id = group->GroupId();
    if (Confirm(Quoted(tr("您是否要解散群组\"%1\"？"), group->GroupName())) && Groups())
        Groups()->RemoveGroup(id).TellOnFailure(group->GroupName());
}

void TdmMain::OnActionExecute_ExitGroup()
{
    TGroup *group = TargetGroup();
    if (!group)
        return;
    const qint32 id = group->GroupId();
    if (Confirm(Quoted(tr("您是否要退出群组\"%1\"？"), group->GroupName())) && Groups())
        Groups()->ExitGroup(id).TellOnFailure(group->GroupName());
}

// The group view's display and sort: the rooms list follows the groups list, whose options
// it reads at sign-in.
void TdmMain::OnActionExecute_ShowLargeGroupImage()
{
    if (gZVS_Groups)
        gZVS_Groups->SetLargeShow(true);
    if (gZVS_Rooms)
        gZVS_Rooms->SetLargeShow(true);
}
void TdmMain::OnActionExecute_ShowSmallGroupImage()
{
    if (gZVS_Groups)
        gZVS_Groups->SetLargeShow(false);
    if (gZVS_Rooms)
        gZVS_Rooms->SetLargeShow(false);
}
void TdmMain::OnActionExecute_SortByGroupName()
{
    if (gZVS_Groups)
        gZVS_Groups->SetSortType(gstGroupName);
    if (gZVS_Rooms)
        gZVS_Rooms->SetSortType(rstRoomName);
}
void TdmMain::OnActionExecute_SortByGroupId()
{
    if (gZVS_Groups)
        gZVS_Groups->SetSortType(gstGroupId);
    if (gZVS_Rooms)
        gZVS_Rooms->SetSortType(rstRoomId);
}

// ---- Rooms ---------------------------------------------------------------------------------

void TdmMain::OnActionExecute_AddRoom()
{
    Wizard([](TDialogWizard &w) { w.OpenAddRoomForm(QString()); });
}

void TdmMain::OnActionExecute_SendRoomMessage()
{
    if (TRoom *room = TargetRoom())
        Wizard([&](TDialogWizard &w) { w.OpenRoomChatForm(room->RoomId()); });
}

void TdmMain::OnActionExecute_ViewRoomInfo()
{
    if (TRoom *room = TargetRoom())
        Wizard([&](TDialogWizard &w) {
            w.OpenRoomMngForm(room->RoomId(), QStringLiteral("RoomInfo"));
        });
}

void TdmMain::OnActionExecute_RoomSettings()
{
    if (TRoom *room = TargetRoom())
        Wizard([&](TDialogWizard &w) {
            w.OpenRoomMngForm(room->RoomId(), QStringLiteral("RoomSetting"));
        });
}

void TdmMain::OnActionExecute_ViewRoomChatLogs()
{
    if (TRoom *room = TargetRoom())
        Wizard([&](TDialogWizard &w) { w.OpenMsgMngForm(0, 0, room->RoomId()); });
}

void TdmMain::OnActionExecute_RoomMsgHintSetting_AutoOpen()
{
    ChangeMsgHint(true, 0);
}
void TdmMain::OnActionExecute_RoomMsgHintSetting_PointOut()
{
    ChangeMsgHint(true, 1);
}
void TdmMain::OnActionExecute_RoomMsgHintSetting_NoHint()
{
    ChangeMsgHint(true, 2);
}

void TdmMain::OnActionExecute_ChangeRoomOwner()
{
    if (TRoom *room = TargetRoom(); room && room->OwnerId() == MyId())
        Wizard([&](TDialogWizard &w) { w.OpenChangeRoomOwnerForm(room->RoomId()); });
}

void TdmMain::OnActionExecute_RemoveRoom()
{
    TRoom *room = TargetRoom();
    if (!room)
        return;
    const qint32 id = room->RoomId();
    if (Confirm(Quoted(tr("您是否要解散讨论组\"%1\"？"), room->RoomName())) && Rooms())
        Rooms()->RemoveRoom(id).TellOnFailure(room->RoomName());
}

void TdmMain::OnActionExecute_ExitRoom()
{
    TRoom *room = TargetRoom();
    if (!room)
        return;
    const qint32 id = room->RoomId();
    // The owner cannot leave: the choice is to dissolve the room.
    if (room->OwnerId() == MyId()) {
        if (Confirm(
                Quoted(tr("您当前是讨论组\"%1\"的拥有者，是否要解散该讨论组？"), room->RoomName()))
            && Rooms())
            Rooms()->RemoveRoom(id).TellOnFailure(room->RoomName());
    } else if (Confirm(Quoted(tr("您是否要退出讨论组\"%1\"？"), room->RoomName())) && Rooms()) {
        Rooms()->ExitRoom(id).TellOnFailure(room->RoomName());
    }
}

// ---- Recent items --------------------------------------------------------------------------

void TdmMain::OnActionExecute_RemoveRecentItem()
{
    TRecentItem *item = TargetRecentItem();
    if (item && GlobalClient && GlobalClient->RecentItemManager())
        GlobalClient->RecentItemManager()
            ->RemoveItem(item->ItemType(), item->ItemValue())
            .TellOnFailure(item->Group()  ? item->Group()->GroupName()
                           : item->Room() ? item->Room()->RoomName()
                                          : GlobalClient->ShownNameOf(item->ItemValue().toInt()));
}

// ---- Departments ---------------------------------------------------------------------------

void TdmMain::MultiSendToDepartment(const QString &ACaption, const QString &APrompt,
                                    const QString &AMode)
{
    TDepartNode *node = TargetDepartNode();
    if (!node)
        return;
    const QString ids = DepartmentUserIds(node->NodeId(), false).join(u',');
    Wizard(
        [&](TDialogWizard &w) { w.OpenMultiSendForm(ACaption, APrompt, ids, QString(), AMode); });
}

void TdmMain::OnActionExecute_MultiSendMessage_DepartName()
{
    MultiSendToDepartment(tr("群发即时消息"), tr("请输入即时消息内容:"),
                          QStringLiteral("SendMessage"));
}

void TdmMain::OnActionExecute_MultiSendSMS_DepartName()
{
    MultiSendToDepartment(tr("群发短信"), tr("没有手机号码的用户，将不会被添加"),
                          QStringLiteral("SendSMS"));
}

void TdmMain::OnActionExecute_MultiSendFiles_DepartName()
{
    MultiSendToDepartment(tr("群发文件"), tr("请添加需要发送的文件:"),
                          QStringLiteral("SendFiles"));
}

void TdmMain::OnActionExecute_MultiSendDirectory_DepartName()
{
    MultiSendToDepartment(tr("群发文件夹"), tr("请添加需要发送的文件夹:"),
                          QStringLiteral("SendDirs"));
}

void TdmMain::OnActionExecute_CreateRoom()
{
    TDepartNode *node = TargetDepartNode();
    TRoomManager *rooms = Rooms();
    if (!node || !rooms || !Me())
        return;
    const QString name = node->NodeName();
    qint32 existing = 0;
    {
        auto guard = rooms->Guard();
        TRoomList *list = rooms->Rooms();
        for (int i = 0; i < list->Count() && !existing; ++i)
            if (list->Items(i)->RoomName() == name)
                existing = list->Items(i)->RoomId();
    }
    if (existing) {
        Wizard([&](TDialogWizard &w) { w.OpenRoomChatForm(existing); });
        return;
    }
    const QString now = GlobalClient->ServerInfo()
                            ? DateTimeToQDateTime(GlobalClient->ServerInfo()->ServerTime())
                                  .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                            : QString();
    const QString introduction =
        tr("创建者: ") + Me()->GetShowTrueName(false) + tr(" 创建时间: ") + now;
    QStringList members = DepartmentUserIds(node->NodeId(), true);
    if (!members.contains(QString::number(MyId())))
        members << QString::number(MyId());
    rooms->AddRoom(name, introduction, QString(), 0, members.join(u',')).TellOnFailure(name);
}

void TdmMain::OnActionExecute_ChangeLinkDepart()
{
    TDepartNode *node = TargetDepartNode();
    if (!node || !Me())
        return;
    Me()->ChangeLinkDepart(qint32(node->NodeId())).TellOnFailure(node->NodeName());
    if (frmMain && frmMain->zvDepartments)
        frmMain->zvDepartments->SetActivePageIndex(1);
}

// ---- Department users ----------------------------------------------------------------------

void TdmMain::OnActionExecute_SendMessage_DepartUser()
{
    OpenChat(OtherUserId(TargetOtherDepartUser()));
}
void TdmMain::OnActionExecute_SendSMS_DepartUser()
{
    OpenSMS(OtherUserId(TargetOtherDepartUser()));
}
void TdmMain::OnActionExecute_SendFile_DepartUser()
{
    SendFilesTo(OtherUserId(TargetOtherDepartUser()), true);
}
void TdmMain::OnActionExecute_SendDirectory_DepartUser()
{
    SendFolderTo(OtherUserId(TargetOtherDepartUser()));
}
void TdmMain::OnActionExecute_ViewChatLogs_DepartUser()
{
    OpenChatLogs(OtherUserId(TargetOtherDepartUser()));
}
void TdmMain::OnActionExecute_ViewContactInfo_DepartUser()
{
    OpenProfile(OtherUserId(TargetOtherDepartUser()));
}

void TdmMain::OnActionExecute_OpenUserProfile_DepartUser()
{
    TDepartNode *node = TargetDepartNode();
    if (node && node->IsUser() && node->UserId() == MyId())
        Wizard([](TDialogWizard &w) { w.OpenUserProfileForm(QString()); });
}

void TdmMain::OnActionExecute_AddToContacts_DepartUser()
{
    TDepartNode *user = TargetOtherDepartUser();
    if (!user || !Contacts())
        return;
    const qint32 id = user->UserId();
    if (Contacts()->FindContact(QString::number(id), true))
        RyMessageBox(DisplayText(user->GetShowTrueName(false)) + tr("已经是您的联系人！"), mbtOK,
                     mbiWarning);
    else
        Wizard([&](TDialogWizard &w) { w.OpenAddContactForm(id); });
}

void TdmMain::OnActionExecute_AddToAddressList_DepartUser()
{
    TDepartNode *user = TargetOtherDepartUser();
    TAddressListManager *book = AddressList();
    if (!user || !book)
        return;
    const QString name = user->GetShowTrueName(false);
    QString mobile = user->Mobile().trimmed();
    if (mobile.isEmpty())
        mobile = user->Mobile2().trimmed();
    TAddrLstNode_Item::TParticulars fields;
    fields.ActualName = name;
    fields.Sex = user->Sex();
    fields.Age = user->Age();
    fields.Address = user->Address();
    fields.Telephone = user->Telephone();
    fields.Telephone_Short = user->Telephone_Short();
    fields.Telephone2 = user->Telephone2();
    fields.Telephone2_Short = user->Telephone2_Short();
    fields.Mobile = user->Mobile();
    fields.Mobile_Short = user->Mobile_Short();
    fields.Mobile2 = user->Mobile2();
    fields.Mobile2_Short = user->Mobile2_Short();
    fields.Fax = user->Fax();
    fields.QQ = user->QQ();
    fields.Weixin = user->Weixin();
    fields.Weibo = user->Weibo();
    fields.Email = user->Email();
    fields.RoomName = user->RoomName();
    fields.RoomNumber = user->RoomNumber();
    fields.IdNumber = user->IdNumber();
    fields.CarNumber = user->CarNumber();

    qint32 sameName = 0;
    QString zip, description;
    bool sameMobile = false;
    {
        auto guard = book->Guard();
        if (const TAddrLstNode_Item *item = book->FindItemByActualName(name, 0)) {
            sameName = item->ItemId();
            zip = item->Particulars().ZipCode;
            description = item->Description();
        } else {
            sameMobile = !mobile.isEmpty() && book->FindItemByMobile(mobile, 0);
        }
    }
    if (sameName) {
        if (RyMessageBox(Quoted(tr("姓名“%1”已存在，是否更新到通讯录？"), name), mbtYesNo, mbiNone)
            != mrYes)
            return;
        fields.ZipCode = zip;
        fields.Description = description;
        book->ModifyAddrLstItem(sameName, fields).TellOnFailure(name);
        return;
    }
    if (sameMobile) {
        RyMessageBox(tr("通讯录中已存在相同的手机号！"), mbtOK, mbiWarning);
        return;
    }
    // A new entry: into the category the user chooses (not the default one) when there is a
    // choice, through the entry dialog filled from the user's profile.
    const TListCommands &commands = ListCommands();
    qint32 category = 0;
    if (book->ChildNodes()->Count() >= 2
        && (!commands.SelectAddrLstCategory || !commands.SelectAddrLstCategory(category)))
        return;
    if (commands.AddAddrLstItem)
        commands.AddAddrLstItem(category, &fields);
}

// ---- Address list --------------------------------------------------------------------------

void TdmMain::OnActionExecute_AddrLst_AddCategory()
{
    QString name;
    if (!Ask(tr("请输入分组名称"), QString(), TTextField::AddrLstCategoryName, name))
        return;
    name = name.trimmed();
    if (!name.isEmpty() && AddressList())
        AddressList()->AddAddrLstCategory(name, 0).TellOnFailure(name);
}

// The address list's own commands act on its right-clicked row.
namespace {

TAddrLstNode_Category *AsCategory(TAddrLstNode *ANode)
{
    return ANode && ANode->NodeType() == alntCategory ? static_cast<TAddrLstNode_Category *>(ANode)
                                                      : nullptr;
}

TAddrLstNode_Item *AsItem(TAddrLstNode *ANode)
{
    return ANode && ANode->NodeType() == alntItem ? static_cast<TAddrLstNode_Item *>(ANode)
                                                  : nullptr;
}

} // namespace

void TdmMain::OnActionExecute_AddrLst_AddSubCategory()
{
    TAddrLstNode *node = TargetAddrLstNode();
    if (!node)
        return;
    const TAddrLstNode_Category *parent = AsCategory(node);
    const qint32 parentId = parent ? parent->CategoryId() : 0;
    QString name;
    if (!Ask(tr("请输入分组名称"), QString(), TTextField::AddrLstCategoryName, name))
        return;
    name = name.trimmed();
    if (!name.isEmpty() && AddressList())
        AddressList()->AddAddrLstCategory(name, parentId).TellOnFailure(name);
}

void TdmMain::OnActionExecute_AddrLst_ModifyCategory()
{
    const TAddrLstNode_Category *category = AsCategory(TargetAddrLstNode());
    if (!category)
        return;
    const qint32 id = category->CategoryId();
    const QString shown = category->CategoryName();
    QString name;
    // The name as shown goes nowhere: a rename made elsewhere while the box was open stays.
    if (Ask(tr("重命名分组"), shown, TTextField::AddrLstCategoryName, name)
        && EditedCopy::Changed(name, shown) && AddressList())
        AddressList()->ModifyAddrLstCategory(id, name).TellOnFailure(shown);
}

void TdmMain::OnActionExecute_AddrLst_RemoveCategory()
{
    const TAddrLstNode_Category *category = AsCategory(TargetAddrLstNode());
    if (!category)
        return;
    const qint32 id = category->CategoryId();
    if (Confirm(Quoted(tr("您是否要删除通讯录分组\"%1\"？"), category->CategoryName()))
        && AddressList())
        AddressList()->RemoveAddrLstCategory(id).TellOnFailure(category->CategoryName());
}

void TdmMain::OnActionExecute_AddrLst_AddItem()
{
    const TAddrLstNode_Category *category = AsCategory(TargetAddrLstNode());
    if (ListCommands().AddAddrLstItem)
        ListCommands().AddAddrLstItem(category ? category->CategoryId() : 0, nullptr);
}

void TdmMain::OnActionExecute_AddrLst_ModifyItem()
{
    if (const TAddrLstNode_Item *item = AsItem(TargetAddrLstNode()))
        Wizard([&](TDialogWizard &w) { w.OpenViewAddrLstItemForm(item->ItemId()); });
}

void TdmMain::OnActionExecute_AddrLst_RemoveItem()
{
    const TAddrLstNode_Item *item = AsItem(TargetAddrLstNode());
    if (!item)
        return;
    const qint32 id = item->ItemId();
    if (Confirm(Quoted(tr("您是否要删除联系人\"%1\"？"), item->ActualName())) && AddressList())
        AddressList()->RemoveAddrLstItem(id).TellOnFailure(item->ActualName());
}

void TdmMain::OnActionExecute_AddrLst_MoveToCategory()
{
    const TAddrLstNode_Item *item = AsItem(TargetAddrLstNode());
    if (!item || !ListCommands().SelectAddrLstCategory)
        return;
    const qint32 id = item->ItemId(), from = item->CategoryId();
    qint32 to = from;
    if (ListCommands().SelectAddrLstCategory(to) && AddressList())
        AddressList()->ChangeAddrLstItemCategory(id, from, to).TellOnFailure(item->ActualName());
}

// The SMS window holds the entry's SMS history too.
void TdmMain::OnActionExecute_AddrLst_SendSMS()
{
    if (const TAddrLstNode_Item *item = AsItem(TargetAddrLstNode()))
        Wizard([&](TDialogWizard &w) { w.OpenSMSChatForm(item->ItemId()); });
}
void TdmMain::OnActionExecute_AddrLst_ViewChatLogs()
{
    OnActionExecute_AddrLst_SendSMS();
}

// ---- Web applications and visitors ---------------------------------------------------------

// The display settings go to both application lists.
void TdmMain::OnActionExecute_LargeWebAppImage()
{
    for (TZVS_WebApps *list :
         {static_cast<TZVS_WebApps *>(gZVS_WebApps), static_cast<TZVS_WebApps *>(gZVS_MyWebApps)})
        if (list)
            list->SetLargeShow(true);
}
void TdmMain::OnActionExecute_SmallWebAppImage()
{
    for (TZVS_WebApps *list :
         {static_cast<TZVS_WebApps *>(gZVS_WebApps), static_cast<TZVS_WebApps *>(gZVS_MyWebApps)})
        if (list)
            list->SetLargeShow(false);
}
void TdmMain::OnActionExecute_ShowWebAppURL()
{
    for (TZVS_WebApps *list :
         {static_cast<TZVS_WebApps *>(gZVS_WebApps), static_cast<TZVS_WebApps *>(gZVS_MyWebApps)})
        if (list)
            list->SetShowAppURL(!list->ShowAppURL());
}

// Opened the public list's way, for an application of either list.
void TdmMain::OnActionExecute_OpenWebApp()
{
    if (TWebAppItem *app = TargetWebApp(); app && gZVS_WebApps)
        gZVS_WebApps->OpenWebApp(app);
}
void TdmMain::OnActionExecute_ViewWebApp()
{
    if (const TWebAppItem *app = TargetWebApp())
        Wizard([&](TDialogWizard &w) { w.OpenViewWebAppForm(app->AppId()); });
}
void TdmMain::OnActionExecute_WebAppSetting()
{
    if (const TWebAppItem *app = TargetWebApp())
        Wizard([&](TDialogWizard &w) { w.OpenWebAppSettingForm(app->AppId()); });
}
void TdmMain::OnActionExecute_ModifyWebApp()
{
    if (const TWebAppItem *app = TargetWebApp())
        Wizard([&](TDialogWizard &w) { w.OpenModifyWebAppForm(app->AppId()); });
}
void TdmMain::OnActionExecute_RemoveWebApp()
{
    const TWebAppItem *app = TargetWebApp();
    TWebAppManager *manager = GlobalClient ? GlobalClient->WebAppManager() : nullptr;
    if (!app || !manager)
        return;
    const qint32 id = app->AppId();
    if (Confirm(Quoted(tr("是否删除应用\"%1\"？"), app->AppName())))
        manager->RemoveWebApp(id).TellOnFailure(app->AppName());
}

void TdmMain::OnActionExecute_AddWebApp()
{
    Wizard([](TDialogWizard &w) { w.OpenAddWebAppForm(); });
}

void TdmMain::OnActionExecute_SendWebVisitorMessage()
{
    if (const TWebVisitor *visitor = TargetWebVisitor())
        Wizard([&](TDialogWizard &w) { w.OpenWebVisitorChatForm(visitor->VisitorID); });
}

void TdmMain::OnActionExecute_RemoveWebVisitor()
{
    const TWebVisitor *visitor = TargetWebVisitor();
    TWebVisitorManager *manager = GlobalClient ? GlobalClient->WebVisitorManager() : nullptr;
    if (!visitor || !manager)
        return;
    if (visitor->IsActive == 1) {
        RyMessageBox(tr("不能删除当前在线的访客！"), mbtOK, mbiWarning);
        return;
    }
    const qint32 id = visitor->VisitorID;
    if (Confirm(Quoted(tr("是否删除访客\"%1\"？"), visitor->GetShowName())))
        manager->RemoveWebVisitor(id).TellOnFailure(visitor->GetShowName());
}

void TdmMain::OnActionExecute_ChangeWebVisitorRemarkName()
{
    const TWebVisitor *visitor = TargetWebVisitor();
    TWebVisitorManager *manager = GlobalClient ? GlobalClient->WebVisitorManager() : nullptr;
    if (!visitor || !manager)
        return;
    const qint32 id = visitor->VisitorID;
    const QString shown = visitor->RemarkName;
    QString name;
    if (Ask(tr("请输入访客备注姓名:"), shown, TTextField::VisitorRemarkName, name)
        && EditedCopy::Changed(name, shown))
        manager->ChangeWebVisitorRemarkName(id, name).TellOnFailure(visitor->GetShowName());
}

void TdmMain::OnActionExecute_CopyWebVisitorIPAddr()
{
    if (const TWebVisitor *visitor = TargetWebVisitor())
        QGuiApplication::clipboard()->setText(DisplayText(visitor->ClientIPAddr));
}
