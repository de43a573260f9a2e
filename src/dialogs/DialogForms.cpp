#include "dialogs/DialogForms.h"

#include "dialogs/AboutFrm.h"
#include "dialogs/AddContactFrm.h"
#include "dialogs/AddTeamFrm.h"
#include "dialogs/AddWebAppFrm.h"
#include "dialogs/ChangeFaceFrm.h"
#include "dialogs/ChangePasswordFrm.h"
#include "dialogs/ChangePhotoFrm.h"
#include "dialogs/ChangeSkinFrm.h"
#include "dialogs/ChangeTeamOwnerFrm.h"
#include "dialogs/ConfigFrm.h"
#include "dialogs/DeviceFrm.h"
#include "dialogs/FileTransMngFrm.h"
#include "dialogs/FileTransToasts.h"
#include "dialogs/ForgetPWDFrm.h"
#include "dialogs/JoinGroupFrm.h"
#include "dialogs/JoinGroupRequestFrm.h"
#include "dialogs/JoinGroupResponseFrm.h"
#include "dialogs/JoinRequestFrm.h"
#include "dialogs/JoinResponseFrm.h"
#include "dialogs/KeepFileTransFrm.h"
#include "dialogs/ModifyWebAppFrm.h"
#include "dialogs/NetworkFrm.h"
#include "dialogs/RegisterFrm.h"
#include "dialogs/SearchFrm.h"
#include "dialogs/SelContactsFrm.h"
#include "dialogs/TeamMngFrm.h"
#include "dialogs/UserPictureFrm.h"
#include "dialogs/UserProfileFrm.h"
#include "dialogs/ViewAddrLstItemFrm.h"
#include "dialogs/ViewContactFrm.h"
#include "dialogs/ViewGroupFrm.h"
#include "dialogs/ViewWebAppFrm.h"
#include "dialogs/WebAppBrowserFrm.h"
#include "dialogs/WebAppSettingFrm.h"
#include "dialogwizard/DialogWizard.h"

// One include and one call a window unit, in the order the units were written.

void RegisterDialogForms(TDialogWizard &AWizard)
{
    RegisterViewWebAppForm(AWizard);
    RegisterWebAppSettingForm(AWizard);
    RegisterWebAppBrowserForm(AWizard);
    RegisterAddWebAppForm(AWizard);
    RegisterModifyWebAppForm(AWizard);
    RegisterNetworkForm(AWizard);
    RegisterSearchForm(AWizard);
    RegisterViewContactForm(AWizard);
    RegisterAddContactForm(AWizard);
    RegisterJoinRequestForm(AWizard);
    RegisterJoinResponseForm(AWizard);
    RegisterKeepFileTransForm(AWizard);
    RegisterFileTransMngForm(AWizard);
    RegisterFileTransToasts(AWizard);
    RegisterUserProfileForm(AWizard);
    RegisterChangeFaceForm(AWizard);
    RegisterChangePhotoForm(AWizard);
    RegisterChangePasswordForm(AWizard);
    RegisterRegisterForm(AWizard);
    RegisterForgetPWDForm(AWizard);
    RegisterAboutForm(AWizard);
    RegisterDeviceForm(AWizard);
    RegisterChangeSkinForm(AWizard);
    RegisterConfigForm(AWizard);
    RegisterAddTeamForms(AWizard);
    RegisterTeamMngForms(AWizard);
    RegisterChangeTeamOwnerForms(AWizard);
    RegisterViewGroupForm(AWizard);
    RegisterJoinGroupForm(AWizard);
    RegisterJoinGroupRequestForm(AWizard);
    RegisterJoinGroupResponseForm(AWizard);
    RegisterAddrLstItemForms(AWizard);
    AWizard.Routines.ChooseContacts = TfrmSelContacts::Choose;
}
