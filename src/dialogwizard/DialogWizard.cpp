#include "dialogwizard/DialogWizard.h"

#include "UI/ImageViewer.h"
#include "core/ExceptionLogger.h"

TDialogWizard *DialogWizard = nullptr;

namespace {

// The wizard logs under the module of the program's windows.
void Log(const QString &AMessage, const QString &AMethod)
{
    LogException(AMessage, QStringLiteral("Main.bpl"), QStringLiteral("DialogWizard"), AMethod,
                 AMethod);
}

} // namespace

template <typename R, typename... P, typename... A>
R TDialogWizard::Forward(const char *AName, const std::function<R(P...)> &ARoutine, A &&...AArgs)
{
    if (!ARoutine) {
        LogMissing(AName);
        return R();
    }
    return ARoutine(std::forward<A>(AArgs)...);
}

void TDialogWizard::LogMissing(const char *AName)
{
    const QString Name = QString::fromLatin1(AName);
    if (FMissingLogged.contains(Name))
        return;
    FMissingLogged.insert(Name);
    Log(QStringLiteral("no window for %1 in this program").arg(Name),
        QStringLiteral("TDialogWizard.") + Name);
}

void TDialogWizard::OpenAboutForm()
{
    Forward("OpenAboutForm", Routines.OpenAboutForm);
}

void TDialogWizard::CloseAboutForm()
{
    Forward("CloseAboutForm", Routines.CloseAboutForm);
}

void TDialogWizard::OpenLoginErrorForm(const QString &AText)
{
    Forward("OpenLoginErrorForm", Routines.OpenLoginErrorForm, AText);
}

void TDialogWizard::CloseLoginErrorForm()
{
    Forward("CloseLoginErrorForm", Routines.CloseLoginErrorForm);
}

void TDialogWizard::OpenRegisterForm()
{
    Forward("OpenRegisterForm", Routines.OpenRegisterForm);
}

void TDialogWizard::OpenForgetPWDForm()
{
    Forward("OpenForgetPWDForm", Routines.OpenForgetPWDForm);
}

void TDialogWizard::OpenUserProfileForm(const QString &AActivePageName)
{
    Forward("OpenUserProfileForm", Routines.OpenUserProfileForm, AActivePageName);
}

void TDialogWizard::CloseUserProfileForm()
{
    Forward("CloseUserProfileForm", Routines.CloseUserProfileForm);
}

void TDialogWizard::OpenChangePasswordForm()
{
    Forward("OpenChangePasswordForm", Routines.OpenChangePasswordForm);
}

void TDialogWizard::CloseChangePasswordForm()
{
    Forward("CloseChangePasswordForm", Routines.CloseChangePasswordForm);
}

void TDialogWizard::CloseChangePwdProtectForm()
{
    Forward("CloseChangePwdProtectForm", Routines.CloseChangePwdProtectForm);
}

void TDialogWizard::CloseChangeFaceForm()
{
    Forward("CloseChangeFaceForm", Routines.CloseChangeFaceForm);
}

void TDialogWizard::CloseChangePhotoForm()
{
    Forward("CloseChangePhotoForm", Routines.CloseChangePhotoForm);
}

void TDialogWizard::OpenConfigForm(const QString &AActivePageName)
{
    Forward("OpenConfigForm", Routines.OpenConfigForm, AActivePageName);
}

void TDialogWizard::CloseConfigForm()
{
    Forward("CloseConfigForm", Routines.CloseConfigForm);
}

void TDialogWizard::OpenDeviceForm(int APageIndex)
{
    Forward("OpenDeviceForm", Routines.OpenDeviceForm, APageIndex);
}

void TDialogWizard::CloseDeviceForm()
{
    Forward("CloseDeviceForm", Routines.CloseDeviceForm);
}

void TDialogWizard::OpenNetworkForm()
{
    Forward("OpenNetworkForm", Routines.OpenNetworkForm);
}

void TDialogWizard::CloseNetworkForm()
{
    Forward("CloseNetworkForm", Routines.CloseNetworkForm);
}

void TDialogWizard::OpenChangeSkinForm()
{
    Forward("OpenChangeSkinForm", Routines.OpenChangeSkinForm);
}

void TDialogWizard::CloseChangeSkinForm()
{
    Forward("CloseChangeSkinForm", Routines.CloseChangeSkinForm);
}

void TDialogWizard::OpenSearchForm(int AActivePageIndex, int ADestConntctOrGroupId)
{
    Forward("OpenSearchForm", Routines.OpenSearchForm, AActivePageIndex, ADestConntctOrGroupId);
}

void TDialogWizard::CloseSearchForm()
{
    Forward("CloseSearchForm", Routines.CloseSearchForm);
}

void TDialogWizard::OpenFileTransMngForm()
{
    Forward("OpenFileTransMngForm", Routines.OpenFileTransMngForm);
}

void TDialogWizard::CloseFileTransMngForm()
{
    Forward("CloseFileTransMngForm", Routines.CloseFileTransMngForm);
}

void TDialogWizard::OpenKeepFileTransForm()
{
    Forward("OpenKeepFileTransForm", Routines.OpenKeepFileTransForm);
}

void TDialogWizard::CloseKeepFileTransForm()
{
    Forward("CloseKeepFileTransForm", Routines.CloseKeepFileTransForm);
}

void TDialogWizard::OpenFileTransCompletedForm(TFileTransSession *ASession)
{
    Forward("OpenFileTransCompletedForm", Routines.OpenFileTransCompletedForm, ASession);
}

void TDialogWizard::OpenGroupUploadShareFilesCompletedForm(TShareUploadItem *objUploadItem)
{
    Forward("OpenGroupUploadShareFilesCompletedForm",
            Routines.OpenGroupUploadShareFilesCompletedForm, objUploadItem);
}

void TDialogWizard::OpenRoomUploadShareFilesCompletedForm(TShareUploadItem *objUploadItem)
{
    Forward("OpenRoomUploadShareFilesCompletedForm",
            Routines.OpenRoomUploadShareFilesCompletedForm, objUploadItem);
}

void TDialogWizard::OpenGroupDownloadShareFilesCompletedForm(TShareDownloadItem *objDownloadItem)
{
    Forward("OpenGroupDownloadShareFilesCompletedForm",
            Routines.OpenGroupDownloadShareFilesCompletedForm, objDownloadItem);
}

void TDialogWizard::OpenRoomDownloadShareFilesCompletedForm(TShareDownloadItem *objDownloadItem)
{
    Forward("OpenRoomDownloadShareFilesCompletedForm",
            Routines.OpenRoomDownloadShareFilesCompletedForm, objDownloadItem);
}

void TDialogWizard::CloseAllFileTransCompletedForms()
{
    Forward("CloseAllFileTransCompletedForms", Routines.CloseAllFileTransCompletedForms);
}

void TDialogWizard::OpenFileTransCancelOrRefuseForm(TFileTransSession *ASession, bool AIsRefuse)
{
    Forward("OpenFileTransCancelOrRefuseForm", Routines.OpenFileTransCancelOrRefuseForm, ASession,
            AIsRefuse);
}

void TDialogWizard::CloseAllFileTransCancelOrRefuseForms()
{
    Forward("CloseAllFileTransCancelOrRefuseForms", Routines.CloseAllFileTransCancelOrRefuseForms);
}

void TDialogWizard::OpenViewContactForm(int AUserId, const QString &AActivePageName)
{
    Forward("OpenViewContactForm", Routines.OpenViewContactForm, AUserId, AActivePageName);
}

void TDialogWizard::CloseAllViewContactForms()
{
    Forward("CloseAllViewContactForms", Routines.CloseAllViewContactForms);
}

void TDialogWizard::OpenAddContactForm(int AUserId)
{
    Forward("OpenAddContactForm", Routines.OpenAddContactForm, AUserId);
}

void TDialogWizard::CloseAllAddContactForms()
{
    Forward("CloseAllAddContactForms", Routines.CloseAllAddContactForms);
}

void TDialogWizard::OpenJoinRequestForm(int AUserId, const QString &AContent)
{
    Forward("OpenJoinRequestForm", Routines.OpenJoinRequestForm, AUserId, AContent);
}

void TDialogWizard::CloseAllJoinRequestForms()
{
    Forward("CloseAllJoinRequestForms", Routines.CloseAllJoinRequestForms);
}

void TDialogWizard::OpenJoinResponseForm(int AUserId, const QString &AContent, bool AAgree)
{
    Forward("OpenJoinResponseForm", Routines.OpenJoinResponseForm, AUserId, AContent, AAgree);
}

void TDialogWizard::CloseAllJoinResponseForms()
{
    Forward("CloseAllJoinResponseForms", Routines.CloseAllJoinResponseForms);
}

void TDialogWizard::OpenViewAddrLstItemForm(int AItemId)
{
    Forward("OpenViewAddrLstItemForm", Routines.OpenViewAddrLstItemForm, AItemId);
}

void TDialogWizard::CloseAllViewAddrLstItemForms()
{
    Forward("CloseAllViewAddrLstItemForms", Routines.CloseAllViewAddrLstItemForms);
}

void TDialogWizard::OpenAddGroupForm(const QString &AMembers)
{
    Forward("OpenAddGroupForm", Routines.OpenAddGroupForm, AMembers);
}

void TDialogWizard::CloseAddGroupForm()
{
    Forward("CloseAddGroupForm", Routines.CloseAddGroupForm);
}

void TDialogWizard::OpenGroupMngForm(int AGroupId, const QString &ADefaultPage)
{
    Forward("OpenGroupMngForm", Routines.OpenGroupMngForm, AGroupId, ADefaultPage);
}

void TDialogWizard::CloseGroupMngForm(int AGroupId)
{
    Forward("CloseGroupMngForm", Routines.CloseGroupMngForm, AGroupId);
}

void TDialogWizard::CloseAllGroupMngForms()
{
    Forward("CloseAllGroupMngForms", Routines.CloseAllGroupMngForms);
}

void TDialogWizard::OpenChangeGroupOwnerForm(int AGroupId)
{
    Forward("OpenChangeGroupOwnerForm", Routines.OpenChangeGroupOwnerForm, AGroupId);
}

void TDialogWizard::CloseChangeGroupOwnerForm(int AGroupId)
{
    Forward("CloseChangeGroupOwnerForm", Routines.CloseChangeGroupOwnerForm, AGroupId);
}

void TDialogWizard::CloseAllChangeGroupOwnerForms()
{
    Forward("CloseAllChangeGroupOwnerForms", Routines.CloseAllChangeGroupOwnerForms);
}

void TDialogWizard::OpenViewGroupForm(int AGroupId)
{
    Forward("OpenViewGroupForm", Routines.OpenViewGroupForm, AGroupId);
}

void TDialogWizard::CloseAllViewGroupForms()
{
    Forward("CloseAllViewGroupForms", Routines.CloseAllViewGroupForms);
}

void TDialogWizard::OpenJoinGroupForm(int AGroupId, const QString &AGroupName,
                                      TGroupJoinSetting AJoinSetting)
{
    Forward("OpenJoinGroupForm", Routines.OpenJoinGroupForm, AGroupId, AGroupName, AJoinSetting);
}

void TDialogWizard::CloseAllJoinGroupForms()
{
    Forward("CloseAllJoinGroupForms", Routines.CloseAllJoinGroupForms);
}

void TDialogWizard::OpenJoinGroupRequestForm(int AGroupId, int AUserId, const QString &AContent)
{
    Forward("OpenJoinGroupRequestForm", Routines.OpenJoinGroupRequestForm, AGroupId, AUserId,
            AContent);
}

void TDialogWizard::CloseAllJoinGroupRequestForms()
{
    Forward("CloseAllJoinGroupRequestForms", Routines.CloseAllJoinGroupRequestForms);
}

void TDialogWizard::OpenJoinGroupResponseForm(int AGroupId, int AUserId, const QString &AContent,
                                              bool AAgree)
{
    Forward("OpenJoinGroupResponseForm", Routines.OpenJoinGroupResponseForm, AGroupId, AUserId,
            AContent, AAgree);
}

void TDialogWizard::CloseAllJoinGroupResponseForms()
{
    Forward("CloseAllJoinGroupResponseForms", Routines.CloseAllJoinGroupResponseForms);
}

void TDialogWizard::OpenAddRoomForm(const QString &AMembers)
{
    Forward("OpenAddRoomForm", Routines.OpenAddRoomForm, AMembers);
}

void TDialogWizard::CloseAddRoomForm()
{
    Forward("CloseAddRoomForm", Routines.CloseAddRoomForm);
}

void TDialogWizard::OpenRoomMngForm(int ARoomId, const QString &ADefaultPage)
{
    Forward("OpenRoomMngForm", Routines.OpenRoomMngForm, ARoomId, ADefaultPage);
}

void TDialogWizard::CloseRoomMngForm(int ARoomId)
{
    Forward("CloseRoomMngForm", Routines.CloseRoomMngForm, ARoomId);
}

void TDialogWizard::CloseAllRoomMngForms()
{
    Forward("CloseAllRoomMngForms", Routines.CloseAllRoomMngForms);
}

void TDialogWizard::OpenChangeRoomOwnerForm(int ARoomId)
{
    Forward("OpenChangeRoomOwnerForm", Routines.OpenChangeRoomOwnerForm, ARoomId);
}

void TDialogWizard::CloseChangeRoomOwnerForm(int ARoomId)
{
    Forward("CloseChangeRoomOwnerForm", Routines.CloseChangeRoomOwnerForm, ARoomId);
}

void TDialogWizard::CloseAllChangeRoomOwnerForms()
{
    Forward("CloseAllChangeRoomOwnerForms", Routines.CloseAllChangeRoomOwnerForms);
}

void TDialogWizard::CloseAllViewRoomForms()
{
    Forward("CloseAllViewRoomForms", Routines.CloseAllViewRoomForms);
}

void TDialogWizard::OpenJoinRoomRequestForm(int ARoomId, int AUserId, const QString &AContent)
{
    Q_UNUSED(ARoomId);
    Q_UNUSED(AUserId);
    Q_UNUSED(AContent);
}

void TDialogWizard::OpenJoinRoomResponseForm(int ARoomId, int AUserId, const QString &AContent,
                                             bool AAgree)
{
    Q_UNUSED(ARoomId);
    Q_UNUSED(AUserId);
    Q_UNUSED(AContent);
    Q_UNUSED(AAgree);
}

void TDialogWizard::CloseAllJoinRoomForms() {}

void TDialogWizard::CloseAllJoinRoomRequestForms() {}

void TDialogWizard::CloseAllJoinRoomResponseForms() {}

void TDialogWizard::OpenAddWebAppForm()
{
    Forward("OpenAddWebAppForm", Routines.OpenAddWebAppForm);
}

void TDialogWizard::OpenModifyWebAppForm(int AAppid)
{
    Forward("OpenModifyWebAppForm", Routines.OpenModifyWebAppForm, AAppid);
}

void TDialogWizard::CloseAllModifyWebAppForms()
{
    Forward("CloseAllModifyWebAppForms", Routines.CloseAllModifyWebAppForms);
}

void TDialogWizard::OpenViewWebAppForm(int AAppId)
{
    Forward("OpenViewWebAppForm", Routines.OpenViewWebAppForm, AAppId);
}

void TDialogWizard::CloseAllViewWebAppForms()
{
    Forward("CloseAllViewWebAppForms", Routines.CloseAllViewWebAppForms);
}

void TDialogWizard::OpenWebAppSettingForm(int AAppId)
{
    Forward("OpenWebAppSettingForm", Routines.OpenWebAppSettingForm, AAppId);
}

void TDialogWizard::CloseAllWebAppSettingForms()
{
    Forward("CloseAllWebAppSettingForms", Routines.CloseAllWebAppSettingForms);
}

void TDialogWizard::OpenWebAppBrowserForm(int AAppId)
{
    Forward("OpenWebAppBrowserForm", Routines.OpenWebAppBrowserForm, AAppId);
}

void TDialogWizard::CloseAllWebAppBrowserForms()
{
    Forward("CloseAllWebAppBrowserForms", Routines.CloseAllWebAppBrowserForms);
}

void TDialogWizard::OpenMsgMngForm(int AUserId, int AGroupId, int ARoomId)
{
    Forward("OpenMsgMngForm", Routines.OpenMsgMngForm, AUserId, AGroupId, ARoomId);
}

void TDialogWizard::CloseMsgMngForm()
{
    Forward("CloseMsgMngForm", Routines.CloseMsgMngForm);
}

void TDialogWizard::OpenMyDeviceForm()
{
    Forward("OpenMyDeviceForm", Routines.OpenMyDeviceForm);
}

void TDialogWizard::CloseMyDeviceForm()
{
    Forward("CloseMyDeviceForm", Routines.CloseMyDeviceForm);
}

void TDialogWizard::OpenWebVisitorChatForm(int AVisitorID)
{
    Forward("OpenWebVisitorChatForm", Routines.OpenWebVisitorChatForm, AVisitorID);
}

void TDialogWizard::CloseWebVisitorChatForm(int AVisitorID)
{
    Forward("CloseWebVisitorChatForm", Routines.CloseWebVisitorChatForm, AVisitorID);
}

void TDialogWizard::CloseAllWebVisitorChatForms()
{
    Forward("CloseAllWebVisitorChatForms", Routines.CloseAllWebVisitorChatForms);
}

void TDialogWizard::OpenSMSChatForm(int AItemId)
{
    Forward("OpenSMSChatForm", Routines.OpenSMSChatForm, AItemId);
}

void TDialogWizard::CloseAllSMSChatForms()
{
    Forward("CloseAllSMSChatForms", Routines.CloseAllSMSChatForms);
}

void TDialogWizard::OpenMultiSendForm(const QString &ACaption, const QString &APrompt,
                                      const QString &AUserIds, const QString &AAddrLstItemIds,
                                      const QString &AMode)
{
    Forward("OpenMultiSendForm", Routines.OpenMultiSendForm, ACaption, APrompt, AUserIds,
            AAddrLstItemIds, AMode);
}

void TDialogWizard::CloseAllMultiSendForms()
{
    Forward("CloseAllMultiSendForms", Routines.CloseAllMultiSendForms);
}

void TDialogWizard::OpenGroupChatForm(int AGroupId)
{
    Forward("OpenGroupChatForm", Routines.OpenGroupChatForm, AGroupId);
}

void TDialogWizard::CloseGroupChatForm(int AGroupId)
{
    Forward("CloseGroupChatForm", Routines.CloseGroupChatForm, AGroupId);
}

void TDialogWizard::CloseAllGroupChatForms()
{
    Forward("CloseAllGroupChatForms", Routines.CloseAllGroupChatForms);
}

void TDialogWizard::OpenRoomChatForm(int ARoomId)
{
    Forward("OpenRoomChatForm", Routines.OpenRoomChatForm, ARoomId);
}

void TDialogWizard::CloseRoomChatForm(int ARoomId)
{
    Forward("CloseRoomChatForm", Routines.CloseRoomChatForm, ARoomId);
}

void TDialogWizard::CloseAllRoomChatForms()
{
    Forward("CloseAllRoomChatForms", Routines.CloseAllRoomChatForms);
}

void TDialogWizard::OpenChatForm(int AUserId, bool AReceivedShakeWindow)
{
    Forward("OpenChatForm", Routines.OpenChatForm, AUserId, AReceivedShakeWindow);
}

TfrmChat *TDialogWizard::FindChatForm(int AUserId)
{
    return Forward("FindChatForm", Routines.FindChatForm, AUserId);
}

void TDialogWizard::CloseAllChatForms()
{
    Forward("CloseAllChatForms", Routines.CloseAllChatForms);
}

void TDialogWizard::SendOffLineFile(const QString &FileName, int userid)
{
    Forward("SendOffLineFile", Routines.SendOffLineFile, FileName, userid);
}

void TDialogWizard::ClosePageControlForms()
{
    Forward("ClosePageControlForms", Routines.ClosePageControlForms);
}

void TDialogWizard::OpenHintForm(const QString &ACaption, const QString &AHtml, bool AAutoClose,
                                 int ACloseWait)
{
    Forward("OpenHintForm", Routines.OpenHintForm, ACaption, AHtml, AAutoClose, ACloseWait);
}

void TDialogWizard::OpenKeyedHintForm(const QString &AKey, const QString &ACaption,
                                      const std::function<QString(int)> &AHtml)
{
    Forward("OpenKeyedHintForm", Routines.OpenKeyedHintForm, AKey, ACaption, AHtml);
}

QString TDialogWizard::MakeHintFormHtml_State_OK(const QString &ATitle, const QString &AText)
{
    return Forward("MakeHintFormHtml_State_OK", Routines.MakeHintFormHtml_State_OK, ATitle, AText);
}

QString TDialogWizard::MakeHintFormHtml_State_Warning(const QString &ATitle, const QString &AText)
{
    return Forward("MakeHintFormHtml_State_Warning", Routines.MakeHintFormHtml_State_Warning,
                   ATitle, AText);
}

void TDialogWizard::CloseAllHintForms()
{
    Forward("CloseAllHintForms", Routines.CloseAllHintForms);
}

void TDialogWizard::OpenGroupHintForm(TGroup *AGroup, const QString &AText, bool ACanOpen,
                                      bool AAutoClose, int ACloseWait)
{
    Forward("OpenGroupHintForm", Routines.OpenGroupHintForm, AGroup, AText, ACanOpen, AAutoClose,
            ACloseWait);
}

void TDialogWizard::CloseAllGroupHintForms()
{
    Forward("CloseAllGroupHintForms", Routines.CloseAllGroupHintForms);
}

void TDialogWizard::OpenRoomHintForm(TRoom *ARoom, const QString &AText, bool ACanOpen,
                                     bool AAutoClose, int ACloseWait)
{
    Forward("OpenRoomHintForm", Routines.OpenRoomHintForm, ARoom, AText, ACanOpen, AAutoClose,
            ACloseWait);
}

void TDialogWizard::CloseAllRoomHintForms()
{
    Forward("CloseAllRoomHintForms", Routines.CloseAllRoomHintForms);
}

void TDialogWizard::OpenMobileHintForm(const QString &ACaption, const QString &AHtml,
                                       bool AAutoClose, int ACloseWait)
{
    Forward("OpenMobileHintForm", Routines.OpenMobileHintForm, ACaption, AHtml, AAutoClose,
            ACloseWait);
}

void TDialogWizard::CloseAllRemindMeWhenLoginForms()
{
    Forward("CloseAllRemindMeWhenLoginForms", Routines.CloseAllRemindMeWhenLoginForms);
}

void TDialogWizard::OpenSysMsgMngForm()
{
    Forward("OpenSysMsgMngForm", Routines.OpenSysMsgMngForm);
}

void TDialogWizard::CloseSysMsgMngForm()
{
    Forward("CloseSysMsgMngForm", Routines.CloseSysMsgMngForm);
}

bool TDialogWizard::ChooseGotoPage(QWidget *AOwner, int &APage, int AMaxPage)
{
    return Forward("ChooseGotoPage", Routines.ChooseGotoPage, AOwner, APage, AMaxPage);
}

bool TDialogWizard::ChooseContacts(QWidget *AOwner, const QStringList &APresetUsers,
                                   const QStringList &APresetEntries, bool AAllowEntries,
                                   QStringList &AUserIds, QStringList &AEntryIds)
{
    return Forward("ChooseContacts", Routines.ChooseContacts, AOwner, APresetUsers, APresetEntries,
                   AAllowEntries, AUserIds, AEntryIds);
}

void TDialogWizard::CloseAllForms()
{
    // A window unit catches its own failures; anything that still escapes ends the sequence.
    try {
        CloseAboutForm();
        CloseLoginErrorForm();
        CloseAllHintForms();
        CloseAllGroupHintForms();
        CloseAllRoomHintForms();
        CloseAllRemindMeWhenLoginForms();
        CloseAllFileTransCompletedForms();
        CloseAllFileTransCancelOrRefuseForms();
        CloseUserProfileForm();
        CloseChangePasswordForm();
        CloseChangePwdProtectForm();
        CloseChangeFaceForm();
        CloseChangePhotoForm();
        CloseConfigForm();
        CloseDeviceForm();
        CloseNetworkForm();
        CloseChangeSkinForm();
        CloseMsgMngForm();
        CloseSysMsgMngForm();
        CloseFileTransMngForm();
        CloseKeepFileTransForm();
        CloseSearchForm();
        CloseAddGroupForm();
        CloseAllGroupMngForms();
        CloseAllChangeGroupOwnerForms();
        CloseAddRoomForm();
        CloseAllRoomMngForms();
        CloseAllChangeRoomOwnerForms();
        CloseAllViewContactForms();
        CloseAllViewGroupForms();
        CloseAllViewRoomForms();
        CloseAllViewWebAppForms();
        CloseAllWebAppSettingForms();
        CloseAllModifyWebAppForms();
        CloseAllAddContactForms();
        CloseAllJoinRequestForms();
        CloseAllJoinResponseForms();
        CloseAllJoinGroupForms();
        CloseAllJoinGroupRequestForms();
        CloseAllJoinGroupResponseForms();
        CloseAllJoinRoomForms();
        CloseAllJoinRoomRequestForms();
        CloseAllJoinRoomResponseForms();
        CloseAllChatForms();
        CloseAllGroupChatForms();
        CloseAllRoomChatForms();
        ClosePageControlForms();
        CloseMyDeviceForm();
        CloseAllWebVisitorChatForms();
        CloseAllWebAppBrowserForms();
        ::CloseAllImageViewerForms();
        CloseAllViewAddrLstItemForms();
        CloseAllSMSChatForms();
        CloseAllMultiSendForms();
    } catch (const std::exception &e) {
        Log(QString::fromUtf8(e.what()), QStringLiteral("TDialogWizard.CloseAllForms"));
    }
}
