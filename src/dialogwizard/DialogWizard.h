// The one door through which the program opens, raises, finds and closes its windows
// (all but the main window, the login window and the hidden main form). Each operation hands
// its arguments unchanged to the routine its window unit registered in `Routines` at program
// start; an operation whose window unit registered nothing does nothing and logs that once.
#pragma once

#include "core/BindingEvents.h"
#include "core/Types.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TFileTransSession;
class TShareUploadItem;
class TShareDownloadItem;
class TGroup;
class TRoom;
class TfrmChat;
class QWidget;

// The routines of the window units, one per operation, set by each unit when the program
// starts. An empty routine means the unit's window is not part of this program.
struct TDialogRoutines {
    // AboutFrm
    std::function<void()> OpenAboutForm;
    std::function<void()> CloseAboutForm;
    // LoginErrorFrm
    std::function<void(const QString &)> OpenLoginErrorForm;
    std::function<void()> CloseLoginErrorForm;
    // RegisterFrm
    std::function<void()> OpenRegisterForm;
    // ForgetPWDFrm
    std::function<void()> OpenForgetPWDForm;
    // UserProfileFrm
    std::function<void(const QString &)> OpenUserProfileForm;
    std::function<void()> CloseUserProfileForm;
    // ChangePasswordFrm
    std::function<void()> OpenChangePasswordForm;
    std::function<void()> CloseChangePasswordForm;
    // ChangePwdProtectFrm
    std::function<void()> CloseChangePwdProtectForm;
    // ChangeFaceFrm
    std::function<void()> CloseChangeFaceForm;
    // ChangePhotoFrm
    std::function<void()> CloseChangePhotoForm;
    // ConfigFrm
    std::function<void(const QString &)> OpenConfigForm;
    std::function<void()> CloseConfigForm;
    // DeviceFrm
    std::function<void(int)> OpenDeviceForm;
    std::function<void()> CloseDeviceForm;
    // NetworkFrm
    std::function<void()> OpenNetworkForm;
    std::function<void()> CloseNetworkForm;
    // ChangeSkinFrm
    std::function<void()> OpenChangeSkinForm;
    std::function<void()> CloseChangeSkinForm;
    // SearchFrm
    std::function<void(int, int)> OpenSearchForm;
    std::function<void()> CloseSearchForm;
    // FileTransMngFrm
    std::function<void()> OpenFileTransMngForm;
    std::function<void()> CloseFileTransMngForm;
    // KeepFileTransFrm
    std::function<void()> OpenKeepFileTransForm;
    std::function<void()> CloseKeepFileTransForm;
    // FileTransCompletedFrm
    std::function<void(TFileTransSession *)> OpenFileTransCompletedForm;
    std::function<void(TShareUploadItem *)> OpenGroupUploadShareFilesCompletedForm;
    std::function<void(TShareUploadItem *)> OpenRoomUploadShareFilesCompletedForm;
    std::function<void(TShareDownloadItem *)> OpenGroupDownloadShareFilesCompletedForm;
    std::function<void(TShareDownloadItem *)> OpenRoomDownloadShareFilesCompletedForm;
    std::function<void()> CloseAllFileTransCompletedForms;
    // FileTransCancelOrRefuseFrm
    std::function<void(TFileTransSession *, bool)> OpenFileTransCancelOrRefuseForm;
    std::function<void()> CloseAllFileTransCancelOrRefuseForms;
    // ViewContactFrm
    std::function<void(int, const QString &)> OpenViewContactForm;
    std::function<void()> CloseAllViewContactForms;
    // AddContactFrm
    std::function<void(int)> OpenAddContactForm;
    std::function<void()> CloseAllAddContactForms;
    // JoinRequestFrm
    std::function<void(int, const QString &)> OpenJoinRequestForm;
    std::function<void()> CloseAllJoinRequestForms;
    // JoinResponseFrm
    std::function<void(int, const QString &, bool)> OpenJoinResponseForm;
    std::function<void()> CloseAllJoinResponseForms;
    // ViewAddrLstItemFrm
    std::function<void(int)> OpenViewAddrLstItemForm;
    std::function<void()> CloseAllViewAddrLstItemForms;
    // AddGroupFrm
    std::function<void(const QString &)> OpenAddGroupForm;
    std::function<void()> CloseAddGroupForm;
    // GroupMngFrm
    std::function<void(int, const QString &)> OpenGroupMngForm;
    std::function<void(int)> CloseGroupMngForm;
    std::function<void()> CloseAllGroupMngForms;
    // ChangeGroupOwnerFrm
    std::function<void(int)> OpenChangeGroupOwnerForm;
    std::function<void(int)> CloseChangeGroupOwnerForm;
    std::function<void()> CloseAllChangeGroupOwnerForms;
    // ViewGroupFrm
    std::function<void(int)> OpenViewGroupForm;
    std::function<void()> CloseAllViewGroupForms;
    // JoinGroupFrm
    std::function<void(int, const QString &, TGroupJoinSetting)> OpenJoinGroupForm;
    std::function<void()> CloseAllJoinGroupForms;
    // JoinGroupRequestFrm
    std::function<void(int, int, const QString &)> OpenJoinGroupRequestForm;
    std::function<void()> CloseAllJoinGroupRequestForms;
    // JoinGroupResponseFrm
    std::function<void(int, int, const QString &, bool)> OpenJoinGroupResponseForm;
    std::function<void()> CloseAllJoinGroupResponseForms;
    // AddRoomFrm
    std::function<void(const QString &)> OpenAddRoomForm;
    std::function<void()> CloseAddRoomForm;
    // RoomMngFrm
    std::function<void(int, const QString &)> OpenRoomMngForm;
    std::function<void(int)> CloseRoomMngForm;
    std::function<void()> CloseAllRoomMngForms;
    // ChangeRoomOwnerFrm
    std::function<void(int)> OpenChangeRoomOwnerForm;
    std::function<void(int)> CloseChangeRoomOwnerForm;
    std::function<void()> CloseAllChangeRoomOwnerForms;
    // ViewRoomFrm
    std::function<void()> CloseAllViewRoomForms;
    // AddWebAppFrm
    std::function<void()> OpenAddWebAppForm;
    // ModifyWebAppFrm
    std::function<void(int)> OpenModifyWebAppForm;
    std::function<void()> CloseAllModifyWebAppForms;
    // ViewWebAppFrm
    std::function<void(int)> OpenViewWebAppForm;
    std::function<void()> CloseAllViewWebAppForms;
    // WebAppSettingFrm
    std::function<void(int)> OpenWebAppSettingForm;
    std::function<void()> CloseAllWebAppSettingForms;
    // WebAppBrowserFrm
    std::function<void(int)> OpenWebAppBrowserForm;
    std::function<void()> CloseAllWebAppBrowserForms;
    // MsgMngFrm
    std::function<void(int, int, int)> OpenMsgMngForm;
    std::function<void()> CloseMsgMngForm;
    // MyDevicesFrm
    std::function<void()> OpenMyDeviceForm;
    std::function<void()> CloseMyDeviceForm;
    // WebVisitorChatFrm
    std::function<void(int)> OpenWebVisitorChatForm;
    std::function<void(int)> CloseWebVisitorChatForm;
    std::function<void()> CloseAllWebVisitorChatForms;
    // SMSChatFrm
    std::function<void(int)> OpenSMSChatForm;
    std::function<void()> CloseAllSMSChatForms;
    // MultiSendFrm
    std::function<void(const QString &, const QString &, const QString &, const QString &,
                       const QString &)>
        OpenMultiSendForm;
    std::function<void()> CloseAllMultiSendForms;
    // GroupChatFrm
    std::function<void(int)> OpenGroupChatForm;
    std::function<void(int)> CloseGroupChatForm;
    std::function<void()> CloseAllGroupChatForms;
    // RoomChatFrm
    std::function<void(int)> OpenRoomChatForm;
    std::function<void(int)> CloseRoomChatForm;
    std::function<void()> CloseAllRoomChatForms;
    // ChatFrm
    std::function<void(int, bool)> OpenChatForm;
    std::function<TfrmChat *(int)> FindChatForm;
    std::function<void()> CloseAllChatForms;
    std::function<void(const QString &, int)> SendOffLineFile;
    // ChatFrmPageControl
    std::function<void()> ClosePageControlForms;
    // HintFrm
    std::function<void(const QString &, const QString &, bool, int)> OpenHintForm;
    std::function<void(const QString &, const QString &, const std::function<QString(int)> &)>
        OpenKeyedHintForm;
    std::function<QString(const QString &, const QString &)> MakeHintFormHtml_State_OK;
    std::function<QString(const QString &, const QString &)> MakeHintFormHtml_State_Warning;
    std::function<void()> CloseAllHintForms;
    // GroupHintFrm
    std::function<void(TGroup *, const QString &, bool, bool, int)> OpenGroupHintForm;
    std::function<void()> CloseAllGroupHintForms;
    // RoomHintFrm
    std::function<void(TRoom *, const QString &, bool, bool, int)> OpenRoomHintForm;
    std::function<void()> CloseAllRoomHintForms;
    // MobileHintFrm
    std::function<void(const QString &, const QString &, bool, int)> OpenMobileHintForm;
    // RemindMeWhenLoginFrm
    std::function<void()> CloseAllRemindMeWhenLoginForms;
    // SysMsgMngFrm
    std::function<void()> OpenSysMsgMngForm;
    std::function<void()> CloseSysMsgMngForm;
    // GotoPageFrm: over the owner, the page shown and the page count; true and the chosen
    // page after OK.
    std::function<bool(QWidget *, int &, int)> ChooseGotoPage;
    // SelContactsFrm: the contact picker over the owner with the users and address-list
    // entries preset (entries offered only when allowed); true and the chosen ids after OK.
    std::function<bool(QWidget *, const QStringList &, const QStringList &, bool, QStringList &,
                       QStringList &)>
        ChooseContacts;
};

class TDialogWizard {
public:
    TDialogRoutines Routines;

    // AboutFrm
    void OpenAboutForm();
    void CloseAboutForm();
    // LoginErrorFrm
    void OpenLoginErrorForm(const QString &AText);
    void CloseLoginErrorForm();
    // RegisterFrm
    void OpenRegisterForm();
    // ForgetPWDFrm
    void OpenForgetPWDForm();
    // UserProfileFrm
    void OpenUserProfileForm(const QString &AActivePageName);
    void CloseUserProfileForm();
    // ChangePasswordFrm
    void OpenChangePasswordForm();
    void CloseChangePasswordForm();
    // ChangePwdProtectFrm
    void CloseChangePwdProtectForm();
    // ChangeFaceFrm
    void CloseChangeFaceForm();
    // ChangePhotoFrm
    void CloseChangePhotoForm();
    // ConfigFrm
    void OpenConfigForm(const QString &AActivePageName);
    void CloseConfigForm();
    // DeviceFrm
    void OpenDeviceForm(int APageIndex);
    void CloseDeviceForm();
    // NetworkFrm
    void OpenNetworkForm();
    void CloseNetworkForm();
    // ChangeSkinFrm
    void OpenChangeSkinForm();
    void CloseChangeSkinForm();
    // SearchFrm
    void OpenSearchForm(int AActivePageIndex, int ADestConntctOrGroupId);
    void CloseSearchForm();
    // FileTransMngFrm
    void OpenFileTransMngForm();
    void CloseFileTransMngForm();
    // KeepFileTransFrm
    void OpenKeepFileTransForm();
    void CloseKeepFileTransForm();
    // FileTransCompletedFrm
    void OpenFileTransCompletedForm(TFileTransSession *ASession);
    void OpenGroupUploadShareFilesCompletedForm(TShareUploadItem *objUploadItem);
    void OpenRoomUploadShareFilesCompletedForm(TShareUploadItem *objUploadItem);
    void OpenGroupDownloadShareFilesCompletedForm(TShareDownloadItem *objDownloadItem);
    void OpenRoomDownloadShareFilesCompletedForm(TShareDownloadItem *objDownloadItem);
    void CloseAllFileTransCompletedForms();
    // FileTransCancelOrRefuseFrm
    void OpenFileTransCancelOrRefuseForm(TFileTransSession *ASession, bool AIsRefuse);
    void CloseAllFileTransCancelOrRefuseForms();
    // ViewContactFrm
    void OpenViewContactForm(int AUserId, const QString &AActivePageName);
    void CloseAllViewContactForms();
    // AddContactFrm
    void OpenAddContactForm(int AUserId);
    void CloseAllAddContactForms();
    // JoinRequestFrm
    void OpenJoinRequestForm(int AUserId, const QString &AContent);
    void CloseAllJoinRequestForms();
    // JoinResponseFrm
    void OpenJoinResponseForm(int AUserId, const QString &AContent, bool AAgree);
    void CloseAllJoinResponseForms();
    // ViewAddrLstItemFrm
    void OpenViewAddrLstItemForm(int AItemId);
    void CloseAllViewAddrLstItemForms();
    // AddGroupFrm
    void OpenAddGroupForm(const QString &AMembers);
    void CloseAddGroupForm();
    // GroupMngFrm
    void OpenGroupMngForm(int AGroupId, const QString &ADefaultPage);
    void CloseGroupMngForm(int AGroupId);
    void CloseAllGroupMngForms();
    // ChangeGroupOwnerFrm
    void OpenChangeGroupOwnerForm(int AGroupId);
    void CloseChangeGroupOwnerForm(int AGroupId);
    void CloseAllChangeGroupOwnerForms();
    // ViewGroupFrm
    void OpenViewGroupForm(int AGroupId);
    void CloseAllViewGroupForms();
    // JoinGroupFrm
    void OpenJoinGroupForm(int AGroupId, const QString &AGroupName,
                           TGroupJoinSetting AJoinSetting);
    void CloseAllJoinGroupForms();
    // JoinGroupRequestFrm
    void OpenJoinGroupRequestForm(int AGroupId, int AUserId, const QString &AContent);
    void CloseAllJoinGroupRequestForms();
    // JoinGroupResponseFrm
    void OpenJoinGroupResponseForm(int AGroupId, int AUserId, const QString &AContent,
                                   bool AAgree);
    void CloseAllJoinGroupResponseForms();
    // AddRoomFrm
    void OpenAddRoomForm(const QString &AMembers);
    void CloseAddRoomForm();
    // RoomMngFrm
    void OpenRoomMngForm(int ARoomId, const QString &ADefaultPage);
    void CloseRoomMngForm(int ARoomId);
    void CloseAllRoomMngForms();
    // ChangeRoomOwnerFrm
    void OpenChangeRoomOwnerForm(int ARoomId);
    void CloseChangeRoomOwnerForm(int ARoomId);
    void CloseAllChangeRoomOwnerForms();
    // ViewRoomFrm
    void CloseAllViewRoomForms();
    // room join requests and answers: no window, they do nothing
    void OpenJoinRoomRequestForm(int ARoomId, int AUserId, const QString &AContent);
    void OpenJoinRoomResponseForm(int ARoomId, int AUserId, const QString &AContent, bool AAgree);
    void CloseAllJoinRoomForms();
    void CloseAllJoinRoomRequestForms();
    void CloseAllJoinRoomResponseForms();
    // AddWebAppFrm
    void OpenAddWebAppForm();
    // ModifyWebAppFrm
    void OpenModifyWebAppForm(int AAppid);
    void CloseAllModifyWebAppForms();
    // ViewWebAppFrm
    void OpenViewWebAppForm(int AAppId);
    void CloseAllViewWebAppForms();
    // WebAppSettingFrm
    void OpenWebAppSettingForm(int AAppId);
    void CloseAllWebAppSettingForms();
    // WebAppBrowserFrm
    void OpenWebAppBrowserForm(int AAppId);
    void CloseAllWebAppBrowserForms();
    // MsgMngFrm
    void OpenMsgMngForm(int AUserId, int AGroupId, int ARoomId);
    void CloseMsgMngForm();
    // MyDevicesFrm
    void OpenMyDeviceForm();
    void CloseMyDeviceForm();
    // WebVisitorChatFrm
    void OpenWebVisitorChatForm(int AVisitorID);
    void CloseWebVisitorChatForm(int AVisitorID);
    void CloseAllWebVisitorChatForms();
    // SMSChatFrm
    void OpenSMSChatForm(int AItemId);
    void CloseAllSMSChatForms();
    // MultiSendFrm
    void OpenMultiSendForm(const QString &ACaption, const QString &APrompt,
                           const QString &AUserIds, const QString &AAddrLstItemIds,
                           const QString &AMode);
    void CloseAllMultiSendForms();
    // GroupChatFrm
    void OpenGroupChatForm(int AGroupId);
    void CloseGroupChatForm(int AGroupId);
    void CloseAllGroupChatForms();
    // RoomChatFrm
    void OpenRoomChatForm(int ARoomId);
    void CloseRoomChatForm(int ARoomId);
    void CloseAllRoomChatForms();
    // ChatFrm
    void OpenChatForm(int AUserId, bool AReceivedShakeWindow);
    TfrmChat *FindChatForm(int AUserId);
    void CloseAllChatForms();
    void SendOffLineFile(const QString &FileName, int userid);
    // ChatFrmPageControl
    void ClosePageControlForms();
    // HintFrm
    void OpenHintForm(const QString &ACaption, const QString &AHtml, bool AAutoClose,
                      int ACloseWait);
    // One toast per key, kept until the user closes it: a further notice of the same key
    // shows in the open toast the page AHtml makes for the number of notices told in it.
    void OpenKeyedHintForm(const QString &AKey, const QString &ACaption,
                           const std::function<QString(int)> &AHtml);
    QString MakeHintFormHtml_State_OK(const QString &ATitle, const QString &AText);
    QString MakeHintFormHtml_State_Warning(const QString &ATitle, const QString &AText);
    void CloseAllHintForms();
    // GroupHintFrm
    void OpenGroupHintForm(TGroup *AGroup, const QString &AText, bool ACanOpen, bool AAutoClose,
                           int ACloseWait);
    void CloseAllGroupHintForms();
    // RoomHintFrm
    void OpenRoomHintForm(TRoom *ARoom, const QString &AText, bool ACanOpen, bool AAutoClose,
                          int ACloseWait);
    void CloseAllRoomHintForms();
    // MobileHintFrm
    void OpenMobileHintForm(const QString &ACaption, const QString &AHtml, bool AAutoClose,
                            int ACloseWait);
    // RemindMeWhenLoginFrm
    void CloseAllRemindMeWhenLoginForms();
    // SysMsgMngFrm
    void OpenSysMsgMngForm();
    void CloseSysMsgMngForm();
    // GotoPageFrm
    bool ChooseGotoPage(QWidget *AOwner, int &APage, int AMaxPage);
    bool ChooseContacts(QWidget *AOwner, const QStringList &APresetUsers,
                        const QStringList &APresetEntries, bool AAllowEntries,
                        QStringList &AUserIds, QStringList &AEntryIds);

    // Closes every window in a fixed order: notices and dialogs first, conversations after,
    // image viewers and the address-list and one-to-many windows last.
    void CloseAllForms();

    // The window units' subscriptions to results that no open window waits for (an upload
    // the server refused after its dialog closed); they live as long as the wizard.
    std::vector<std::unique_ptr<TBindingEvent>> UnitBindings;

private:
    template <typename R, typename... P, typename... A>
    R Forward(const char *AName, const std::function<R(P...)> &ARoutine, A &&...AArgs);
    void LogMissing(const char *AName);

    QSet<QString> FMissingLogged;
};

// The program's one wizard; created after the session object, freed after the main window.
extern TDialogWizard *DialogWizard;
