#include "conversations/ConversationForms.h"

#include "conversations/GotoPageFrm.h"
#include "conversations/MsgMngFrm.h"
#include "conversations/MyDevicesFrm.h"
#include "shell/DialogWizard.h"

// One call a window unit, in the order the units were written.

void RegisterConversationForms(TDialogWizard &AWizard)
{
    AWizard.Routines.ChooseGotoPage = TfrmGotoPage::Choose;
    AWizard.Routines.OpenMyDeviceForm = OpenMyDeviceForm;
    AWizard.Routines.CloseMyDeviceForm = CloseMyDeviceForm;
    AWizard.Routines.OpenMsgMngForm = OpenMsgMngForm;
    AWizard.Routines.CloseMsgMngForm = CloseMsgMngForm;
}
