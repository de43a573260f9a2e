// The data module's actions and menus: built from the tables below, so that an action is one
// row and a menu is the list of its items.
#include "shell/MainDM.h"

#include "UI/PopupMenu.h"
#include "UI/Resource.h"
#include "chatwindows/InvitationFrm.h"
#include "core/BindingEvents.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "listviews/ListCommands.h"
#include "shell/MainFrm.h"
#include "shell/ProgramStart.h"

#include <QAction>
#include <QFileDialog>
#include <QMenu>

#include <iterator>
#include <memory>

TdmMain *dmMain = nullptr;

namespace {

#define CAPTION(text) QT_TRANSLATE_NOOP("TdmMain", text)
#define ACTION(member) &TdmMain::member, #member
#define HANDLER(name) &TdmMain::name, #name
#define MENU(member) &TdmMain::member, #member

// The menu families, as the actions' categories name them.
const char *const S = CAPTION("系统菜单");
const char *const U = CAPTION("用户菜单");
const char *const T = CAPTION("托盘菜单");
const char *const CG = CAPTION("联系人分组菜单");
const char *const C = CAPTION("联系人菜单");
const char *const G = CAPTION("群组菜单");
const char *const R = CAPTION("讨论组菜单");
const char *const RI = CAPTION("最近联系");
const char *const D = CAPTION("组织机构分组菜单");
const char *const DU = CAPTION("组织机构人员菜单");
const char *const A = CAPTION("通讯录菜单");
const char *const W = CAPTION("应用中心菜单");
const char *const V = CAPTION("在线客服");

struct TActionSpec {
    QAction *TdmMain::*Member;
    const char *Name;
    const char *Category;
    const char *Caption;
    int ImageIndex; // into the status images; -1 for none
    bool Checkable; // shows a check mark when its list says so
    void (TdmMain::*Handler)();
    const char *HandlerName;
};

const TActionSpec ActionSpecs[] = {
    {ACTION(acHomePage), S, CAPTION("官方网站"), -1, false, HANDLER(OnActionExecute_HomePage)},
    {ACTION(acBBS), S, CAPTION("官网论坛"), -1, false, HANDLER(OnActionExecute_BBS)},
    {ACTION(acBugReport), S, CAPTION("反馈问题"), -1, false, HANDLER(OnActionExecute_BugReport)},
    {ACTION(acSoftUpdate), S, CAPTION("升级更新"), -1, false, HANDLER(OnActionExecute_SoftUpdate)},
    {ACTION(acAbout), S, CAPTION("关于软件"), -1, false, HANDLER(OnActionExecute_About)},
    {ACTION(acNetWork), S, CAPTION("网络设置"), -1, false, HANDLER(OnActionExcute_NetWork)},
    {ACTION(acStatusOnline), U, CAPTION("我在线上"), 1, false,
     HANDLER(OnActionExecute_StatusOnline)},
    {ACTION(acStatusLeave), U, CAPTION("离开"), 2, false, HANDLER(OnActionExecute_StatusLeave)},
    {ACTION(acStatusBusy), U, CAPTION("忙碌"), 3, false, HANDLER(OnActionExecute_StatusBusy)},
    {ACTION(acStatusQuiet), U, CAPTION("请勿打扰"), 4, false,
     HANDLER(OnActionExecute_StatusQuiet)},
    {ACTION(acStatusHide), U, CAPTION("隐身"), 5, false, HANDLER(OnActionExecute_StatusHide)},
    {ACTION(acStatusOffline), U, CAPTION("离线"), 0, false,
     HANDLER(OnActionExecute_StatusOffline)},
    {ACTION(acClosingVolume), T, CAPTION("关闭所有声音"), -1, true,
     HANDLER(OnActionExecute_ClosingVolume)},
    {ACTION(acUserProfile), U, CAPTION("我的资料"), -1, false,
     HANDLER(OnActionExecute_UserProfile)},
    {ACTION(acConfig), U, CAPTION("系统设置"), -1, false, HANDLER(OnActionExecute_Config)},
    {ACTION(acChangePassword), U, CAPTION("更改密码"), -1, false,
     HANDLER(OnActionExecute_ChangePassword)},
    {ACTION(acUserRoot), U, CAPTION("个人文件夹"), -1, false, HANDLER(OnActionExecute_UserRoot)},
    {ACTION(acLogout), U, CAPTION("注销"), -1, false, HANDLER(OnActionExecute_Logout)},
    {ACTION(acExitApp), U, CAPTION("退出"), -1, false, HANDLER(OnActionExecute_ExitApp)},
    {ACTION(acOpenMainForm), T, CAPTION("打开主面板"), -1, false,
     HANDLER(OnActionExecute_OpenMainForm)},
    {ACTION(acAddContactGroup), CG, CAPTION("添加分组"), -1, false,
     HANDLER(OnActionExecute_AddContactGroup)},
    {ACTION(acRemoveContactGroup), CG, CAPTION("删除该组"), -1, false,
     HANDLER(OnActionExecute_RemoveContactGroup)},
    {ACTION(acChangeContactGroupName), CG, CAPTION("重命名"), -1, false,
     HANDLER(OnActionExecute_ChangeContactGroupName)},
    {ACTION(acShowStrangerGroup), CG, CAPTION("显示未分组"), -1, true,
     HANDLER(OnActionExecute_ShowStrangerGroup)},
    {ACTION(acShowBlackListGroup), CG, CAPTION("显示已屏蔽"), -1, true,
     HANDLER(OnActionExecute_ShowBlackListGroup)},
    {ACTION(acHideWhenOnline_ContactGroup), CG, CAPTION("在线对该组隐身"), -1, true,
     HANDLER(OnActionExecute_HideWhenOnline_ContactGroup)},
    {ACTION(acOnlineWhenHide_ContactGroup), CG, CAPTION("隐藏对该组可见"), -1, true,
     HANDLER(OnActionExecute_OnlineWhenHide_ContactGroup)},
    {ACTION(acNoMessage_ContactGroup), CG, CAPTION("屏蔽该组消息"), -1, true,
     HANDLER(OnActionExecute_NoMessage_ContactGroup)},
    {ACTION(acRemindMeWhenLogin_ContactGroup), CG, CAPTION("该组上线提醒"), -1, true,
     HANDLER(OnActionExecute_RemindMeWhenLogin_ContactGroup)},
    {ACTION(acAddContact), CG, CAPTION("添加联系人"), -1, false,
     HANDLER(OnActionExecute_AddConatct)},
    {ACTION(acShowLargeFace), CG, CAPTION("大头像"), -1, true,
     HANDLER(OnActionExecute_ShowLargeFace)},
    {ACTION(acShowSmallFace), CG, CAPTION("小头像"), -1, true,
     HANDLER(OnActionExecute_ShowSmallFace)},
    {ACTION(acNameShow_ShowUserId), CG, CAPTION("显示帐号"), -1, true,
     HANDLER(OnActionExecute_NameShow_ShowUserId)},
    {ACTION(acSortByUserId), CG, CAPTION("按账号排序"), -1, true,
     HANDLER(OnActionExecute_SortByUserId)},
    {ACTION(acSortByShowName), CG, CAPTION("按名称排序"), -1, true,
     HANDLER(OnActionExecute_SortByShowName)},
    {ACTION(acMultiSendMessage), CG, CAPTION("群发即时消息"), -1, false,
     HANDLER(OnActionExecute_MultiSendMessage)},
    {ACTION(acSendMessage), C, CAPTION("发送即时消息"), -1, false,
     HANDLER(OnActionExecute_SendMessage)},
    {ACTION(acSendSMS), C, CAPTION("发送短信"), -1, false, HANDLER(OnActionExecute_SendSMS)},
    {ACTION(acSendFile), C, CAPTION("发送文件"), -1, false, HANDLER(OnActionExecute_SendFile)},
    {ACTION(acSendDirectory), C, CAPTION("发送文件夹"), -1, false,
     HANDLER(OnActionExecute_SendDirectory)},
    {ACTION(acMoveContactTo), C, CAPTION("移动联系人到"), -1, false, nullptr, nullptr},
    {ACTION(acMoveToBlackList), C, CAPTION("移到已屏蔽"), -1, false,
     HANDLER(OnActionExecute_MoveToBlackList)},
    {ACTION(acChangeRemarkName), C, CAPTION("修改备注名"), -1, false,
     HANDLER(OnActionExecute_ChangeRemarkName)},
    {ACTION(acRemoveContact), C, CAPTION("删除联系人"), -1, false,
     HANDLER(OnActionExecute_RemoveContact)},
    {ACTION(acViewContactInfo), C, CAPTION("查看资料"), -1, false,
     HANDLER(OnActionExecute_ViewContactInfo)},
    {ACTION(acViewChatLogs), C, CAPTION("查看聊天记录"), -1, false,
     HANDLER(OnActionExecute_ViewChatLogs)},
    {ACTION(acHideWhenOnline), C, CAPTION("在线对其隐身"), -1, true,
     HANDLER(OnActionExecute_HideWhenOnline)},
    {ACTION(acOnlineWhenHide), C, CAPTION("隐身对其可见"), -1, true,
     HANDLER(OnActionExecute_OnlineWhenHide)},
    {ACTION(acNoMessage), C, CAPTION("屏蔽消息"), -1, true, HANDLER(OnActionExecute_NoMessage)},
    {ACTION(acRemindMeWhenLogin), C, CAPTION("上线提醒"), -1, true,
     HANDLER(OnActionExecute_RemindMeWhenLogin)},
    {ACTION(acAddGroup), G, CAPTION("创建群组"), -1, false, HANDLER(OnActionExecute_AddGroup)},
    {ACTION(acSearchGroups), G, CAPTION("查找添加群组"), -1, false,
     HANDLER(OnActionExecute_SearchGroups)},
    {ACTION(acSendGroupMessage), G, CAPTION("发送即时消息"), -1, false,
     HANDLER(OnActionExecute_SendGroupMessage)},
    {ACTION(acViewGroupInfo), G, CAPTION("查看群资料"), -1, false,
     HANDLER(OnActionExecute_ViewGroupInfo)},
    {ACTION(acGroupSettings), G, CAPTION("修改群设置"), -1, false,
     HANDLER(OnActionExecute_GroupSettings)},
    {ACTION(acViewGroupChatLogs), G, CAPTION("查看聊天记录"), -1, false,
     HANDLER(OnActionExecute_ViewGroupChatLogs)},
    {ACTION(acGroupMsgHintSetting_AutoOpen), G, CAPTION("自动弹出消息"), -1, true,
     HANDLER(OnActionExecute_GroupMsgHintSetting_AutoOpen)},
    {ACTION(acGroupMsgHintSetting_PointOut), G, CAPTION("提示消息并显示数目"), -1, true,
     HANDLER(OnActionExecute_GroupMsgHintSetting_PointOut)},
    {ACTION(acGroupMsgHintSetting_NoHint), G, CAPTION("不提示只显示消息数目"), -1, true,
     HANDLER(OnActionExecute_GroupMsgHintSetting_NoHint)},
    {ACTION(acChangeGroupOwner), G, CAPTION("转让群组"), -1, false,
     HANDLER(OnActionExecute_ChangeGroupOwner)},
    {ACTION(acRemoveGroup), G, CAPTION("解散群组"), -1, false,
     HANDLER(OnActionExecute_RemoveGroup)},
    {ACTION(acExitGroup), G, CAPTION("退出该群"), -1, false, HANDLER(OnActionExecute_ExitGroup)},
    {ACTION(acShowLargeGroupImage), G, CAPTION("大图标"), -1, true,
     HANDLER(OnActionExecute_ShowLargeGroupImage)},
    {ACTION(acShowSmallGroupImage), G, CAPTION("小图标"), -1, true,
     HANDLER(OnActionExecute_ShowSmallGroupImage)},
    {ACTION(acSortByGroupName), G, CAPTION("按名称排序"), -1, true,
     HANDLER(OnActionExecute_SortByGroupName)},
    {ACTION(acSortByGroupId), G, CAPTION("按ID排序"), -1, true,
     HANDLER(OnActionExecute_SortByGroupId)},
    {ACTION(acAddRoom), R, CAPTION("创建讨论组"), -1, false, HANDLER(OnActionExecute_AddRoom)},
    {ACTION(acSendRoomMessage), R, CAPTION("发送即时消息"), -1, false,
     HANDLER(OnActionExecute_SendRoomMessage)},
    {ACTION(acViewRoomInfo), R, CAPTION("查看讨论组资料"), -1, false,
     HANDLER(OnActionExecute_ViewRoomInfo)},
    {ACTION(acRoomSettings), R, CAPTION("修改讨论组设置"), -1, false,
     HANDLER(OnActionExecute_RoomSettings)},
    {ACTION(acViewRoomChatLogs), R, CAPTION("查看聊天记录"), -1, false,
     HANDLER(OnActionExecute_ViewRoomChatLogs)},
    {ACTION(acRoomMsgHintSetting_AutoOpen), R, CAPTION("自动弹出消息"), -1, true,
     HANDLER(OnActionExecute_RoomMsgHintSetting_AutoOpen)},
    {ACTION(acRoomMsgHintSetting_PointOut), R, CAPTION("提示消息并显示数目"), -1, true,
     HANDLER(OnActionExecute_RoomMsgHintSetting_PointOut)},
    {ACTION(acRoomMsgHintSetting_NoHint), R, CAPTION("不提示只显示消息数目"), -1, true,
     HANDLER(OnActionExecute_RoomMsgHintSetting_NoHint)},
    {ACTION(acChangeRoomOwner), R, CAPTION("转让讨论组"), -1, false,
     HANDLER(OnActionExecute_ChangeRoomOwner)},
    {ACTION(acRemoveRoom), R, CAPTION("解散讨论组"), -1, false,
     HANDLER(OnActionExecute_RemoveRoom)},
    {ACTION(acExitRoom), R, CAPTION("退出讨论组"), -1, false, HANDLER(OnActionExecute_ExitRoom)},
    {ACTION(acRemoveRecentItem), RI, CAPTION("从最近联系中移除"), -1, false,
     HANDLER(OnActionExecute_RemoveRecentItem)},
    {ACTION(acMultiSendMessage_DepartName), D, CAPTION("群发即时消息"), -1, false,
     HANDLER(OnActionExecute_MultiSendMessage_DepartName)},
    {ACTION(acMultiSendSMS_DepartName), D, CAPTION("群发短信"), -1, false,
     HANDLER(OnActionExecute_MultiSendSMS_DepartName)},
    {ACTION(acMultiSendFiles_DepartName), D, CAPTION("群发文件"), -1, false,
     HANDLER(OnActionExecute_MultiSendFiles_DepartName)},
    {ACTION(acMultiSendDirectory_DepartName), D, CAPTION("群发文件夹"), -1, false,
     HANDLER(OnActionExecute_MultiSendDirectory_DepartName)},
    {ACTION(acCreateRoom), D, CAPTION("创建讨论组"), -1, false,
     HANDLER(OnActionExecute_CreateRoom)},
    {ACTION(acChangeLinkDepart), D, CAPTION("在“我的部门”中显示"), -1, false,
     HANDLER(OnActionExecute_ChangeLinkDepart)},
    {ACTION(acSendMessage_DepartUser), DU, CAPTION("发送即时消息"), -1, false,
     HANDLER(OnActionExecute_SendMessage_DepartUser)},
    {ACTION(acSendSMS_DepartUser), DU, CAPTION("发送短信"), -1, false,
     HANDLER(OnActionExecute_SendSMS_DepartUser)},
    {ACTION(acSendFile_DepartUser), DU, CAPTION("发送文件"), -1, false,
     HANDLER(OnActionExecute_SendFile_DepartUser)},
    {ACTION(acSendDirectory_DepartUser), DU, CAPTION("发送文件夹"), -1, false,
     HANDLER(OnActionExecute_SendDirectory_DepartUser)},
    {ACTION(acViewChatLogs_DepartUser), DU, CAPTION("查看聊天记录"), -1, false,
     HANDLER(OnActionExecute_ViewChatLogs_DepartUser)},
    {ACTION(acViewContactInfo_DepartUser), DU, CAPTION("查看资料"), -1, false,
     HANDLER(OnActionExecute_ViewContactInfo_DepartUser)},
    {ACTION(acOpenUserProfile_DepartUser), DU, CAPTION("打开我的资料"), -1, false,
     HANDLER(OnActionExecute_OpenUserProfile_DepartUser)},
    {ACTION(acAddToContacts_DepartUser), DU, CAPTION("添加为联系人"), -1, false,
     HANDLER(OnActionExecute_AddToContacts_DepartUser)},
    {ACTION(acAddToAddressList_DepartUser), DU, CAPTION("添加到通讯录"), -1, false,
     HANDLER(OnActionExecute_AddToAddressList_DepartUser)},
    {ACTION(acAddressList_AddCategory), A, CAPTION("添加分组"), -1, false,
     HANDLER(OnActionExecute_AddrLst_AddCategory)},
    {ACTION(acAddressList_AddSubCategory), A, CAPTION("添加子分组"), -1, false,
     HANDLER(OnActionExecute_AddrLst_AddSubCategory)},
    {ACTION(acAddressList_ModifyCategory), A, CAPTION("重命名分组"), -1, false,
     HANDLER(OnActionExecute_AddrLst_ModifyCategory)},
    {ACTION(acAddressList_RemoveCategory), A, CAPTION("删除分组"), -1, false,
     HANDLER(OnActionExecute_AddrLst_RemoveCategory)},
    {ACTION(acAddressList_AddItem), A, CAPTION("添加人员"), -1, false,
     HANDLER(OnActionExecute_AddrLst_AddItem)},
    {ACTION(acAddressList_ModifyItem), A, CAPTION("查看/修改资料"), -1, false,
     HANDLER(OnActionExecute_AddrLst_ModifyItem)},
    {ACTION(acAddressList_RemoveItem), A, CAPTION("删除该项"), -1, false,
     HANDLER(OnActionExecute_AddrLst_RemoveItem)},
    {ACTION(acAddressList_MoveToCategory), A, CAPTION("移动到分组..."), -1, false,
     HANDLER(OnActionExecute_AddrLst_MoveToCategory)},
    {ACTION(acAddressList_SendSMS), A, CAPTION("发送短信"), -1, false,
     HANDLER(OnActionExecute_AddrLst_SendSMS)},
    {ACTION(acAddressList_ViewChatLogs), A, CAPTION("查看聊天记录"), -1, false,
     HANDLER(OnActionExecute_AddrLst_ViewChatLogs)},
    {ACTION(acLargeWebAppImage), W, CAPTION("大图标"), -1, true,
     HANDLER(OnActionExecute_LargeWebAppImage)},
    {ACTION(acSmallWebAppImage), W, CAPTION("小图标"), -1, true,
     HANDLER(OnActionExecute_SmallWebAppImage)},
    {ACTION(acShowWebAppURL), W, CAPTION("显示应用地址"), -1, true,
     HANDLER(OnActionExecute_ShowWebAppURL)},
    {ACTION(acOpenWebApp), W, CAPTION("打开应用"), -1, false, HANDLER(OnActionExecute_OpenWebApp)},
    {ACTION(acViewWebApp), W, CAPTION("查看应用信息"), -1, false,
     HANDLER(OnActionExecute_ViewWebApp)},
    {ACTION(acWebAppSetting), W, CAPTION("设置登录参数"), -1, false,
     HANDLER(OnActionExecute_WebAppSetting)},
    {ACTION(acModifyWebApp), W, CAPTION("查看/修改应用"), -1, false,
     HANDLER(OnActionExecute_ModifyWebApp)},
    {ACTION(acRemoveWebApp), W, CAPTION("删除应用"), -1, false,
     HANDLER(OnActionExecute_RemoveWebApp)},
    {ACTION(acAddWebApp), W, CAPTION("添加应用"), -1, false, HANDLER(OnActionExecute_AddWebApp)},
    {ACTION(acSendWebVisitorMessage), V, CAPTION("发送即时消息"), -1, false,
     HANDLER(OnActionExecute_SendWebVisitorMessage)},
    {ACTION(acRemoveWebVisitor), V, CAPTION("删除该访客"), -1, false,
     HANDLER(OnActionExecute_RemoveWebVisitor)},
    {ACTION(acChangeWebVisitorRemarkName), V, CAPTION("备注姓名"), -1, false,
     HANDLER(OnActionExecute_ChangeWebVisitorRemarkName)},
    {ACTION(acCopyWebVisitorIPAddr), V, CAPTION("复制IP地址"), -1, false,
     HANDLER(OnActionExecute_CopyWebVisitorIPAddr)},
};

// One menu item: bound to an action, or a separator ("-") or submenu header with its own
// caption. Hidden items stay hidden whatever their action's visibility; Child items hang on
// the last submenu header above them.
struct TItemSpec {
    const char *Name;
    QAction *TdmMain::*Action;
    const char *Caption;
    bool Hidden;
    int Child;
    bool Submenu;
};

const TItemSpec ppmTrayIconItems[] = {
    {"miOnline", &TdmMain::acStatusOnline, nullptr, false, 0, false},
    {"miLeave", &TdmMain::acStatusLeave, nullptr, false, 0, false},
    {"miBusy", &TdmMain::acStatusBusy, nullptr, false, 0, false},
    {"miQuiet", &TdmMain::acStatusQuiet, nullptr, false, 0, false},
    {"miHide", &TdmMain::acStatusHide, nullptr, false, 0, false},
    {"miOffline", &TdmMain::acStatusOffline, nullptr, false, 0, false},
    {"miTrayIcon_Line1", nullptr, "-", false, 0, false},
    {"miClosingVolume", &TdmMain::acClosingVolume, nullptr, false, 0, false},
    {"miOpenMainForm", &TdmMain::acOpenMainForm, nullptr, false, 0, false},
    {"miTrayIcon_Line2", nullptr, "-", false, 0, false},
    {"miLogout", &TdmMain::acLogout, nullptr, false, 0, false},
    {"miExitApp", &TdmMain::acExitApp, nullptr, false, 0, false},
};
const TItemSpec ppmSystemItems[] = {
    {"miHomePage", &TdmMain::acHomePage, nullptr, false, 0, false},
    {"miBBS", &TdmMain::acBBS, nullptr, false, 0, false},
    {"miBugReport", &TdmMain::acBugReport, nullptr, false, 0, false},
    {"miSoftUpdate", &TdmMain::acSoftUpdate, nullptr, true, 0, false},
    {"miNetWork", &TdmMain::acNetWork, nullptr, false, 0, false},
    {"miAbout", &TdmMain::acAbout, nullptr, false, 0, false},
};
const TItemSpec ppmUserItems[] = {
    {"N26", &TdmMain::acStatusOnline, nullptr, false, 0, false},
    {"N27", &TdmMain::acStatusLeave, nullptr, false, 0, false},
    {"N28", &TdmMain::acStatusBusy, nullptr, false, 0, false},
    {"N30", &TdmMain::acStatusQuiet, nullptr, false, 0, false},
    {"N31", &TdmMain::acStatusHide, nullptr, false, 0, false},
    {"N32", &TdmMain::acStatusOffline, nullptr, false, 0, false},
    {"N33", nullptr, "-", false, 0, false},
    {"N34", &TdmMain::acUserProfile, nullptr, false, 0, false},
    {"N18", &TdmMain::acChangePassword, nullptr, false, 0, false},
    {"N4", &TdmMain::acUserRoot, nullptr, false, 0, false},
    {"N37", nullptr, "-", false, 0, false},
    {"N35", &TdmMain::acLogout, nullptr, false, 0, false},
    {"N36", &TdmMain::acExitApp, nullptr, false, 0, false},
};
const TItemSpec ppmContacts_ClientItems[] = {
    {"N19", &TdmMain::acMultiSendMessage, nullptr, false, 0, false},
    {"N12", nullptr, "-", false, 0, false},
    {"N74", nullptr, CAPTION("头像显示"), false, 0, true},
    {"N75", &TdmMain::acShowLargeFace, nullptr, false, 1, false},
    {"N76", &TdmMain::acShowSmallFace, nullptr, false, 1, false},
    {"N77", nullptr, CAPTION("列表排序"), false, 0, true},
    {"N79", &TdmMain::acSortByUserId, nullptr, false, 1, false},
    {"N78", &TdmMain::acSortByShowName, nullptr, false, 1, false},
    {"N73", &TdmMain::acNameShow_ShowUserId, nullptr, false, 0, false},
    {"N67", nullptr, "-", false, 0, false},
    {"N42", &TdmMain::acAddContactGroup, nullptr, false, 0, false},
    {"N43", nullptr, "-", false, 0, false},
    {"miShowStrangerGroup2", &TdmMain::acShowStrangerGroup, nullptr, false, 0, false},
    {"miShowBlackListGroup2", &TdmMain::acShowBlackListGroup, nullptr, false, 0, false},
    {"N47", nullptr, "-", false, 0, false},
};
const TItemSpec ppmContacts_Level0Items[] = {
    {"miMultiSendMessage", &TdmMain::acMultiSendMessage, nullptr, false, 0, false},
    {"N2", nullptr, "-", false, 0, false},
    {"N55", nullptr, CAPTION("头像显示"), false, 0, true},
    {"N56", &TdmMain::acShowLargeFace, nullptr, false, 1, false},
    {"N57", &TdmMain::acShowSmallFace, nullptr, false, 1, false},
    {"N58", nullptr, CAPTION("列表排序"), false, 0, true},
    {"N60", &TdmMain::acSortByUserId, nullptr, false, 1, false},
    {"N59", &TdmMain::acSortByShowName, nullptr, false, 1, false},
    {"N66", &TdmMain::acNameShow_ShowUserId, nullptr, false, 0, false},
    {"N54", nullptr, "-", false, 0, false},
    {"miAddContactGroup", &TdmMain::acAddContactGroup, nullptr, false, 0, false},
    {"miRemoveContactgroup", &TdmMain::acRemoveContactGroup, nullptr, false, 0, false},
    {"miChangeContactGroupName", &TdmMain::acChangeContactGroupName, nullptr, false, 0, false},
    {"miContacts_Level0_Line1", nullptr, "-", false, 0, false},
    {"miShowStrangerGroup", &TdmMain::acShowStrangerGroup, nullptr, false, 0, false},
    {"miShowBlackListGroup", &TdmMain::acShowBlackListGroup, nullptr, false, 0, false},
    {"miContacts_Level0_Line2", nullptr, "-", false, 0, false},
    {"miHideWhenOnline_ContactGroup", &TdmMain::acHideWhenOnline_ContactGroup, nullptr, false, 0,
     false},
    {"miOnlineWhenHide_ContactGroup", &TdmMain::acOnlineWhenHide_ContactGroup, nullptr, false, 0,
     false},
    {"miNoMessage_ContactGroup", &TdmMain::acNoMessage_ContactGroup, nullptr, false, 0, false},
    {"miRemindMeWhenLogin_ContactGroup", &TdmMain::acRemindMeWhenLogin_ContactGroup, nullptr,
     false, 0, false},
};
const TItemSpec ppmContacts_Level1Items[] = {
    {"miSendMessage", &TdmMain::acSendMessage, nullptr, false, 0, false},
    {"N86", &TdmMain::acSendSMS, nullptr, false, 0, false},
    {"miSendFile", &TdmMain::acSendFile, nullptr, false, 0, false},
    {"miSendDirectory", &TdmMain::acSendDirectory, nullptr, false, 0, false},
    {"miContacts_Level1_Line0", nullptr, "-", false, 0, false},
    {"miMoveContactTo", &TdmMain::acMoveContactTo, nullptr, false, 0, true},
    {"miMoveToBlackList", &TdmMain::acMoveToBlackList, nullptr, false, 0, false},
    {"miRemoveContact", &TdmMain::acRemoveContact, nullptr, false, 0, false},
    {"miChangeRemarkName", &TdmMain::acChangeRemarkName, nullptr, false, 0, false},
    {"miContacts_Level1_Line1", nullptr, "-", false, 0, false},
    {"miHideWhenOnline", &TdmMain::acHideWhenOnline, nullptr, false, 0, false},
    {"miOnlineWhenHide", &TdmMain::acOnlineWhenHide, nullptr, false, 0, false},
    {"miNoMessage", &TdmMain::acNoMessage, nullptr, false, 0, false},
    {"miRemindMeWhenLogin", &TdmMain::acRemindMeWhenLogin, nullptr, false, 0, false},
    {"miContacts_Level1_Line2", nullptr, "-", false, 0, false},
    {"miViewChatLogs", &TdmMain::acViewChatLogs, nullptr, false, 0, false},
    {"miViewContactInfo", &TdmMain::acViewContactInfo, nullptr, false, 0, false},
};
const TItemSpec ppmGroups_Level0Items[] = {
    {"N81", nullptr, CAPTION("图标显示"), false, 0, true},
    {"miShowLargeGroupImage", &TdmMain::acShowLargeGroupImage, nullptr, false, 1, false},
    {"miShowSmallGroupImage", &TdmMain::acShowSmallGroupImage, nullptr, false, 1, false},
    {"N82", nullptr, CAPTION("列表排序"), false, 0, true},
    {"miSortByGroupId", &TdmMain::acSortByGroupId, nullptr, false, 1, false},
    {"miSortByGroupName", &TdmMain::acSortByGroupName, nullptr, false, 1, false},
    {"N83", nullptr, "-", false, 0, false},
    {"N89", &TdmMain::acSearchGroups, nullptr, false, 0, false},
    {"N84", &TdmMain::acAddGroup, nullptr, false, 0, false},
};
const TItemSpec ppmGroups_Level1Items[] = {
    {"N90", &TdmMain::acSendGroupMessage, nullptr, false, 0, false},
    {"miGroups_Level1_Line0", nullptr, "-", false, 0, false},
    {"miViewOrModifyGroupInfo", &TdmMain::acViewGroupInfo, nullptr, false, 0, false},
    {"miGroupSettings", &TdmMain::acGroupSettings, nullptr, false, 0, false},
    {"miGroups_Level1_Line1", nullptr, "-", false, 0, false},
    {"miGroupMsgHintSetting_AutoOpen", &TdmMain::acGroupMsgHintSetting_AutoOpen, nullptr, false, 0,
     false},
    {"miGroupMsgHintSetting_PointOut", &TdmMain::acGroupMsgHintSetting_PointOut, nullptr, false, 0,
     false},
    {"miGroupMsgHintSetting_NoHint", &TdmMain::acGroupMsgHintSetting_NoHint, nullptr, false, 0,
     false},
    {"miGroups_Level1_Line2", nullptr, "-", false, 0, false},
    {"miChangeGroupOnwer", &TdmMain::acChangeGroupOwner, nullptr, false, 0, false},
    {"miRemoveGroup", &TdmMain::acRemoveGroup, nullptr, false, 0, false},
    {"miExitGroup", &TdmMain::acExitGroup, nullptr, false, 0, false},
    {"N94", &TdmMain::acViewGroupChatLogs, nullptr, false, 0, false},
};
const TItemSpec ppmGroups_Rooms_Level1Items[] = {
    {"MenuItem15", &TdmMain::acSendRoomMessage, nullptr, false, 0, false},
    {"MenuItem16", nullptr, "-", false, 0, false},
    {"miViewOrModifyRoomInfo", &TdmMain::acViewRoomInfo, nullptr, false, 0, false},
    {"MenuItem18", &TdmMain::acRoomSettings, nullptr, false, 0, false},
    {"MenuItem19", nullptr, "-", false, 0, false},
    {"miRoomMsgHintSetting_AutoOpen", &TdmMain::acRoomMsgHintSetting_AutoOpen, nullptr, false, 0,
     false},
    {"miRoomMsgHintSetting_PointOut", &TdmMain::acRoomMsgHintSetting_PointOut, nullptr, false, 0,
     false},
    {"miRoomMsgHintSetting_NoHint", &TdmMain::acRoomMsgHintSetting_NoHint, nullptr, false, 0,
     false},
    {"MenuItem23", nullptr, "-", false, 0, false},
    {"miChangeRoomOwner", &TdmMain::acChangeRoomOwner, nullptr, false, 0, false},
    {"N88", &TdmMain::acRemoveRoom, nullptr, false, 0, false},
    {"miExitRoom", &TdmMain::acExitRoom, nullptr, false, 0, false},
    {"MenuItem27", &TdmMain::acViewRoomChatLogs, nullptr, false, 0, false},
};
const TItemSpec ppmDepartNameItems[] = {
    {"N150", &TdmMain::acMultiSendMessage_DepartName, nullptr, false, 0, false},
    {"N53", &TdmMain::acMultiSendSMS_DepartName, nullptr, false, 0, false},
    {"miDepart_Level0_Line1", nullptr, "-", false, 0, false},
    {"N91", &TdmMain::acCreateRoom, nullptr, true, 0, false},
};
const TItemSpec ppmDepartUserItems[] = {
    {"N154", &TdmMain::acSendMessage_DepartUser, nullptr, false, 0, false},
    {"N85", &TdmMain::acSendSMS_DepartUser, nullptr, false, 0, false},
    {"N153", &TdmMain::acSendFile_DepartUser, nullptr, false, 0, false},
    {"N152", &TdmMain::acSendDirectory_DepartUser, nullptr, true, 0, false},
    {"N157", nullptr, "-", false, 0, false},
    {"N3", &TdmMain::acAddToContacts_DepartUser, nullptr, false, 0, false},
    {"N50", &TdmMain::acAddToAddressList_DepartUser, nullptr, false, 0, false},
    {"N48", nullptr, "-", false, 0, false},
    {"N155", &TdmMain::acViewChatLogs_DepartUser, nullptr, false, 0, false},
    {"N156", &TdmMain::acViewContactInfo_DepartUser, nullptr, false, 0, false},
};
const TItemSpec ppmDepartUserIsMeItems[] = {
    {"N158", &TdmMain::acOpenUserProfile_DepartUser, nullptr, false, 0, false},
};
const TItemSpec ppmWebApps_Level0Items[] = {
    {"N9", nullptr, CAPTION("图标显示"), false, 0, true},
    {"N11", &TdmMain::acLargeWebAppImage, nullptr, false, 1, false},
    {"N10", &TdmMain::acSmallWebAppImage, nullptr, false, 1, false},
    {"N13", &TdmMain::acShowWebAppURL, nullptr, false, 0, false},
    {"miWebApps_Level0_Line0", nullptr, "-", false, 0, false},
    {"N65", &TdmMain::acAddWebApp, nullptr, false, 0, false},
};
const TItemSpec ppmWebApps_Level1Items[] = {
    {"N14", nullptr, CAPTION("图标显示"), false, 0, true},
    {"N15", &TdmMain::acLargeWebAppImage, nullptr, false, 1, false},
    {"N16", &TdmMain::acSmallWebAppImage, nullptr, false, 1, false},
    {"N17", &TdmMain::acShowWebAppURL, nullptr, false, 0, false},
    {"N20", nullptr, "-", false, 0, false},
    {"N21", &TdmMain::acOpenWebApp, nullptr, false, 0, false},
    {"N64", &TdmMain::acRemoveWebApp, nullptr, false, 0, false},
    {"N61", &TdmMain::acWebAppSetting, nullptr, false, 0, false},
    {"N80", &TdmMain::acModifyWebApp, nullptr, false, 0, false},
    {"N22", &TdmMain::acViewWebApp, nullptr, false, 0, false},
};
const TItemSpec ppmWebApps_ClientItems[] = {
    {"N5", nullptr, CAPTION("图标显示"), false, 0, true},
    {"N7", &TdmMain::acLargeWebAppImage, nullptr, false, 1, false},
    {"N8", &TdmMain::acSmallWebAppImage, nullptr, false, 1, false},
    {"N6", &TdmMain::acShowWebAppURL, nullptr, false, 0, false},
    {"miWebApps_Client_Line0", nullptr, "-", false, 0, false},
    {"N62", &TdmMain::acAddWebApp, nullptr, false, 0, false},
};
const TItemSpec ppmWebVisitors_Level0Items[] = {
    {"N23", &TdmMain::acSendWebVisitorMessage, nullptr, false, 0, false},
    {"N38", &TdmMain::acRemoveWebVisitor, nullptr, false, 0, false},
    {"N24", nullptr, "-", false, 0, false},
    {"N25", &TdmMain::acChangeWebVisitorRemarkName, nullptr, false, 0, false},
    {"IP1", &TdmMain::acCopyWebVisitorIPAddr, nullptr, false, 0, false},
};
const TItemSpec ppmRecentItems_ContactItems[] = {
    {"miSendMessage_RecentItems", &TdmMain::acSendMessage, nullptr, false, 0, false},
    {"N87", &TdmMain::acSendSMS, nullptr, false, 0, false},
    {"miSendFile_RecentItems", &TdmMain::acSendFile, nullptr, false, 0, false},
    {"miSendDirectory_RecentItems", &TdmMain::acSendDirectory, nullptr, false, 0, false},
    {"miRecentItems_Contact_Line0", nullptr, "-", false, 0, false},
    {"miRemoveRecentItem", &TdmMain::acRemoveRecentItem, nullptr, false, 0, false},
    {"miMoveToBlackList_RecentItems", &TdmMain::acMoveToBlackList, nullptr, false, 0, false},
    {"miChangeRemarkName_RecentItems", &TdmMain::acChangeRemarkName, nullptr, false, 0, false},
    {"miRecentItems_Contact_Line1", nullptr, "-", false, 0, false},
    {"miHideWhenOnline_RecentItems", &TdmMain::acHideWhenOnline, nullptr, false, 0, false},
    {"miOnlineWhenHide_RecentItems", &TdmMain::acOnlineWhenHide, nullptr, false, 0, false},
    {"miNoMessage_RecentItems", &TdmMain::acNoMessage, nullptr, false, 0, false},
    {"miRemindMeWhenLogin_RecentItems", &TdmMain::acRemindMeWhenLogin, nullptr, false, 0, false},
    {"miRecentItems_Contact_Line2", nullptr, "-", false, 0, false},
    {"miViewChatLogs_RecentItems", &TdmMain::acViewChatLogs, nullptr, false, 0, false},
    {"miViewContactInfo_RecentItems", &TdmMain::acViewContactInfo, nullptr, false, 0, false},
};
const TItemSpec ppmRecentItems_GroupItems[] = {
    {"N125", &TdmMain::acSendGroupMessage, nullptr, false, 0, false},
    {"N128", nullptr, "-", false, 0, false},
    {"N144", &TdmMain::acRemoveRecentItem, nullptr, false, 0, false},
    {"miViewOrModifyGroupInfo2", &TdmMain::acViewGroupInfo, nullptr, false, 0, false},
    {"N120", &TdmMain::acGroupSettings, nullptr, false, 0, false},
    {"N129", nullptr, "-", false, 0, false},
    {"N121", &TdmMain::acGroupMsgHintSetting_AutoOpen, nullptr, false, 0, false},
    {"N123", &TdmMain::acGroupMsgHintSetting_PointOut, nullptr, false, 0, false},
    {"N1", &TdmMain::acGroupMsgHintSetting_NoHint, nullptr, false, 0, false},
    {"N130", nullptr, "-", false, 0, false},
    {"N116", &TdmMain::acChangeGroupOwner, nullptr, false, 0, false},
    {"N124", &TdmMain::acRemoveGroup, nullptr, false, 0, false},
    {"N117", &TdmMain::acExitGroup, nullptr, false, 0, false},
    {"N127", &TdmMain::acViewGroupChatLogs, nullptr, false, 0, false},
};
const TItemSpec ppmRecentItems_RoomItems[] = {
    {"MenuItem1", &TdmMain::acSendRoomMessage, nullptr, false, 0, false},
    {"MenuItem2", nullptr, "-", false, 0, false},
    {"MenuItem3", &TdmMain::acRemoveRecentItem, nullptr, false, 0, false},
    {"miViewOrModifyRoomInfo2", &TdmMain::acViewRoomInfo, nullptr, false, 0, false},
    {"MenuItem5", &TdmMain::acRoomSettings, nullptr, false, 0, false},
    {"MenuItem6", nullptr, "-", false, 0, false},
    {"MenuItem7", &TdmMain::acRoomMsgHintSetting_AutoOpen, nullptr, false, 0, false},
    {"MenuItem8", &TdmMain::acRoomMsgHintSetting_PointOut, nullptr, false, 0, false},
    {"MenuItem9", &TdmMain::acRoomMsgHintSetting_NoHint, nullptr, false, 0, false},
    {"MenuItem10", nullptr, "-", false, 0, false},
    {"MenuItem11", &TdmMain::acChangeRoomOwner, nullptr, false, 0, false},
    {"MenuItem12", &TdmMain::acRemoveRoom, nullptr, false, 0, false},
    {"MenuItem13", &TdmMain::acExitRoom, nullptr, false, 0, false},
    {"MenuItem14", &TdmMain::acViewRoomChatLogs, nullptr, false, 0, false},
};
const TItemSpec ppmAddressList_ClientItems[] = {
    {"N39", &TdmMain::acAddressList_AddCategory, nullptr, false, 0, false},
    {"N69", &TdmMain::acAddressList_AddItem, nullptr, false, 0, false},
};
const TItemSpec ppmAddressList_CategoryItems[] = {
    {"N41", &TdmMain::acAddressList_AddCategory, nullptr, false, 0, false},
    {"N63", &TdmMain::acAddressList_AddSubCategory, nullptr, false, 0, false},
    {"N46", &TdmMain::acAddressList_AddItem, nullptr, false, 0, false},
    {"miAddressList_Category_Line0", nullptr, "-", false, 0, false},
    {"N29", &TdmMain::acAddressList_ModifyCategory, nullptr, false, 0, false},
    {"N40", &TdmMain::acAddressList_RemoveCategory, nullptr, false, 0, false},
};
const TItemSpec ppmAddressList_ItemItems[] = {
    {"N72", &TdmMain::acAddressList_SendSMS, nullptr, false, 0, false},
    {"N71", nullptr, "-", false, 0, false},
    {"N68", &TdmMain::acAddressList_MoveToCategory, nullptr, false, 0, false},
    {"N49", &TdmMain::acAddressList_RemoveItem, nullptr, false, 0, false},
    {"N70", nullptr, "-", false, 0, false},
    {"N44", &TdmMain::acAddressList_ViewChatLogs, nullptr, false, 0, false},
    {"N45", &TdmMain::acAddressList_ModifyItem, nullptr, false, 0, false},
};

struct TMenuSpec {
    TRyPopupMenu *TdmMain::*Member;
    const char *Name;
    const TItemSpec *Items;
    std::size_t Count;
};

const TMenuSpec MenuSpecs[] = {
    {MENU(ppmTrayIcon), ppmTrayIconItems, std::size(ppmTrayIconItems)},
    {MENU(ppmSystem), ppmSystemItems, std::size(ppmSystemItems)},
    {MENU(ppmUser), ppmUserItems, std::size(ppmUserItems)},
    {MENU(ppmContacts_Client), ppmContacts_ClientItems, std::size(ppmContacts_ClientItems)},
    {MENU(ppmContacts_Level0), ppmContacts_Level0Items, std::size(ppmContacts_Level0Items)},
    {MENU(ppmContacts_Level1), ppmContacts_Level1Items, std::size(ppmContacts_Level1Items)},
    {MENU(ppmGroups_Level0), ppmGroups_Level0Items, std::size(ppmGroups_Level0Items)},
    {MENU(ppmGroups_Level1), ppmGroups_Level1Items, std::size(ppmGroups_Level1Items)},
    {MENU(ppmGroups_Rooms_Level1), ppmGroups_Rooms_Level1Items,
     std::size(ppmGroups_Rooms_Level1Items)},
    {MENU(ppmDepartName), ppmDepartNameItems, std::size(ppmDepartNameItems)},
    {MENU(ppmDepartUser), ppmDepartUserItems, std::size(ppmDepartUserItems)},
    {MENU(ppmDepartUserIsMe), ppmDepartUserIsMeItems, std::size(ppmDepartUserIsMeItems)},
    {MENU(ppmWebApps_Level0), ppmWebApps_Level0Items, std::size(ppmWebApps_Level0Items)},
    {MENU(ppmWebApps_Level1), ppmWebApps_Level1Items, std::size(ppmWebApps_Level1Items)},
    {MENU(ppmWebApps_Client), ppmWebApps_ClientItems, std::size(ppmWebApps_ClientItems)},
    {MENU(ppmWebVisitors_Level0), ppmWebVisitors_Level0Items,
     std::size(ppmWebVisitors_Level0Items)},
    {MENU(ppmRecentItems_Contact), ppmRecentItems_ContactItems,
     std::size(ppmRecentItems_ContactItems)},
    {MENU(ppmRecentItems_Group), ppmRecentItems_GroupItems, std::size(ppmRecentItems_GroupItems)},
    {MENU(ppmRecentItems_Room), ppmRecentItems_RoomItems, std::size(ppmRecentItems_RoomItems)},
    {MENU(ppmAddressList_Client), ppmAddressList_ClientItems,
     std::size(ppmAddressList_ClientItems)},
    {MENU(ppmAddressList_Category), ppmAddressList_CategoryItems,
     std::size(ppmAddressList_CategoryItems)},
    {MENU(ppmAddressList_Item), ppmAddressList_ItemItems, std::size(ppmAddressList_ItemItems)},
};

// The status images, in the order of the login statuses.
const char *const UserMenuIcons[] = {
    "LoginStatus\\ico\\Offline.ico", "LoginStatus\\ico\\Online.ico", "LoginStatus\\ico\\Leave.ico",
    "LoginStatus\\ico\\Busy.ico",    "LoginStatus\\ico\\Quiet.ico",  "LoginStatus\\ico\\Hide.ico",
};

// Runs a handler; a failure is logged under the data module's names and reaches no one.
template <typename Body> void Guarded(const char *AMethod, Body ABody)
{
    try {
        ABody();
    } catch (const std::exception &e) {
        LogException(QString::fromUtf8(e.what()), QStringLiteral("Main.bpl"),
                     QStringLiteral("MainDM"),
                     QStringLiteral("TdmMain.") + QLatin1String(AMethod));
    } catch (...) {
        LogException(QStringLiteral("unknown exception"), QStringLiteral("Main.bpl"),
                     QStringLiteral("MainDM"),
                     QStringLiteral("TdmMain.") + QLatin1String(AMethod));
    }
}

// An item shows its action: caption, image, check and (unless the item was made hidden)
// visibility; whatever of these the action changes later reaches the item, while what the
// action leaves alone keeps the value the item was given directly. A click runs the action.
void BindItem(TdmMain *AOwner, QAction *AItem, QAction *AAction, bool AVisibleLinked)
{
    struct TSeen {
        QString Text;
        bool Visible, Checked;
    };
    auto seen = std::make_shared<TSeen>(
        TSeen{AAction->text(), AAction->isVisible(), AAction->isChecked()});
    AItem->setText(AAction->text());
    AItem->setIcon(AAction->icon());
    AItem->setCheckable(AAction->isCheckable());
    AItem->setChecked(AAction->isChecked());
    AItem->setVisible(AVisibleLinked && AAction->isVisible());
    QObject::connect(AAction, &QAction::changed, AItem, [=] {
        if (AAction->text() != seen->Text)
            AItem->setText(seen->Text = AAction->text());
        if (AAction->isVisible() != seen->Visible) {
            seen->Visible = AAction->isVisible();
            if (AVisibleLinked)
                AItem->setVisible(seen->Visible);
        }
        if (AAction->isChecked() != seen->Checked)
            AItem->setChecked(seen->Checked = AAction->isChecked());
        AItem->setIcon(AAction->icon());
    });
    QObject::connect(AItem, &QAction::triggered, AAction, [AOwner, AItem, AAction] {
        // A click never flips a check: the lists set the checks before each popup.
        if (AItem->isCheckable())
            AItem->setChecked(!AItem->isChecked());
        AOwner->Execute(AAction);
    });
}

} // namespace

TdmMain::TdmMain(QObject *AOwner) : QObject(AOwner)
{
    Events = std::make_unique<TdmMainEvents>();
    for (const char *name : UserMenuIcons)
        LoadUserMenuIcon(QString::fromLatin1(name));
    CreateActions();
    CreateMenus();
    ChooseFiles = [] {
        return QFileDialog::getOpenFileNames(frmMain, QString(), QString(), tr("所有文件(*)"));
    };
    ChooseFolder = [] {
        return QFileDialog::getExistingDirectory(frmMain, tr("请选择一个文件夹:"),
                                                 TGlobalClient::GetDocumentsPath());
    };
    FillListCommands();
    FInvitationEvents = InvitationBindingEvents();
}

TdmMain::~TdmMain()
{
    Events.reset();
    // The lists must not reach a data module that is gone.
    TListCommands &commands = ListCommands();
    commands.PopupContactsMenu = nullptr;
    commands.PopupRecentItemsMenu = nullptr;
    commands.PopupDepartMenu = nullptr;
    commands.ChooseFilesToSend = nullptr;
    FInvitationEvents.clear();
    CloseAllAVChatRequestForms();
    CloseAllRemoteDesktopRequestForms();
    if (dmMain == this)
        dmMain = nullptr;
}

void TdmMain::CreateActions()
{
    for (const TActionSpec &spec : ActionSpecs) {
        auto *action = new QAction(tr(spec.Caption), this);
        action->setObjectName(QLatin1String(spec.Name));
        action->setProperty("Category", tr(spec.Category));
        action->setCheckable(spec.Checkable);
        if (spec.ImageIndex >= 0)
            action->setIcon(UserStatusIcon(spec.ImageIndex));
        if (spec.Handler)
            FHandlers.insert(action, {spec.Handler, spec.HandlerName});
        connect(action, &QAction::triggered, this, [this, action] {
            // Running an action never flips its check: the lists set the checks.
            if (action->isCheckable())
                action->setChecked(!action->isChecked());
            Execute(action);
        });
        this->*spec.Member = action;
        FActions.push_back(action);
    }
    acChangeRemarkName->setVisible(false);
    for (QAction *sms :
         {acSendSMS, acAddressList_SendSMS, acMultiSendSMS_DepartName, acSendSMS_DepartUser})
        sms->setVisible(SMS_Enabled);
}

void TdmMain::CreateMenus()
{
    for (const TMenuSpec &spec : MenuSpecs) {
        auto *menu = new TRyPopupMenu(this);
        menu->setObjectName(QLatin1String(spec.Name));
        this->*spec.Member = menu;
        FMenus.insert(QLatin1String(spec.Name), menu);
        QMenu *sub = nullptr;
        for (std::size_t i = 0; i < spec.Count; ++i) {
            const TItemSpec &item = spec.Items[i];
            QMenu *parent = item.Child && sub ? sub : menu->Items();
            QAction *made;
            if (item.Submenu) {
                sub = parent->addMenu(item.Caption ? tr(item.Caption) : QString());
                made = sub->menuAction();
            } else if (item.Action) {
                made = parent->addAction(QString());
            } else {
                made = parent->addSeparator();
                made->setText(QStringLiteral("-"));
            }
            made->setObjectName(QLatin1String(item.Name));
            if (item.Action)
                BindItem(this, made, this->*item.Action, !item.Hidden);
            else if (item.Hidden)
                made->setVisible(false);
            FItems.insert(QLatin1String(item.Name), made);
        }
    }
    ppmTrayIcon->SetUseCustomColor(true);
    ppmSystem->SetAdjustX(false);
    ppmSystem->SetMinWidth(150);
    ppmUser->SetAdjustX(false);
    ppmUser->SetAdjustY(false);

    // The edition switches decide the system menu's items.
    const std::pair<const char *, bool> systemItems[] = {
        {"miHomePage", Show_HomePage},   {"miBBS", Show_BBS},
        {"miBugReport", Show_BugReport}, {"miSoftUpdate", Show_SoftUpdate},
        {"miAbout", Show_About},         {"miNetWork", Show_NetWork},
    };
    for (const auto &[name, shown] : systemItems)
        Item(QLatin1String(name))->setVisible(shown);

    miOnline = Item(QStringLiteral("miOnline"));
    miLeave = Item(QStringLiteral("miLeave"));
    miBusy = Item(QStringLiteral("miBusy"));
    miQuiet = Item(QStringLiteral("miQuiet"));
    miHide = Item(QStringLiteral("miHide"));
    miOffline = Item(QStringLiteral("miOffline"));
    miTrayIcon_Line1 = Item(QStringLiteral("miTrayIcon_Line1"));
    miClosingVolume = Item(QStringLiteral("miClosingVolume"));
    miLogout = Item(QStringLiteral("miLogout"));
    miMoveContactTo = Item(QStringLiteral("miMoveContactTo"));
}

void TdmMain::Execute(QAction *AAction)
{
    const auto found = FHandlers.constFind(AAction);
    if (found == FHandlers.constEnd())
        return;
    const THandler handler = *found;
    Guarded(handler.Name, [&] { (this->*handler.Method)(); });
}

QAction *TdmMain::Item(const QString &AName) const
{
    return FItems.value(AName);
}

TRyPopupMenu *TdmMain::Menu(const QString &AName) const
{
    return FMenus.value(AName);
}

void TdmMain::LoadUserMenuIcon(const QString &AResourceName)
{
    Guarded("LoadUserMenuIcon", [&] {
        const QImage image = ResourceManager->GetImageByName(AResourceName);
        if (image.isNull())
            throw std::runtime_error("no image " + AResourceName.toStdString());
        FUserMenuIcons.push_back(QIcon(QPixmap::fromImage(image)));
    });
}

QIcon TdmMain::UserStatusIcon(int AStatus) const
{
    return AStatus >= 0 && AStatus < int(FUserMenuIcons.size()) ? FUserMenuIcons[size_t(AStatus)]
                                                                : QIcon();
}
