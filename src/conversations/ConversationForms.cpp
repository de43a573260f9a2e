/*
 * Hands the dialog wizard the functions that open and close the conversation windows, and the page
 * chooser, by storing them in its table of routines. Code that holds the wizard can then call them
 * through the table without including the headers of the windows. Nothing is opened here, and an
 * entry leads to its window only once this has run.
 */
#include "conversations/ConversationForms.h"

#include "conversations/GotoPageFrm.h"
#include "conversations/MsgMngFrm.h"
#include "conversations/MultiSendFrm.h"
#include "conversations/MyDevicesFrm.h"
#include "conversations/SMSChatFrm.h"
#include "conversations/WebVisitorChatFrm.h"
#include "dialogwizard/DialogWizard.h"

// One call a window unit, in the order the units were written.

void RegisterConversationForms(TDialogWizard &AWizard)
{
    AWizard.Routines.ChooseGotoPage = TfrmGotoPage::Choose;
    AWizard.Routines.OpenMyDeviceForm = OpenMyDeviceForm;
    AWizard.Routines.CloseMyDeviceForm = CloseMyDeviceForm;
    AWizard.Routines.OpenMsgMngForm = OpenMsgMngForm;
    AWizard.Routines.CloseMsgMngForm = CloseMsgMngForm;
    AWizard.Routines.OpenWebVisitorChatForm = OpenWebVisitorChatForm;
    AWizard.Routines.CloseWebVisitorChatForm = CloseWebVisitorChatForm;
    AWizard.Routines.CloseAllWebVisitorChatForms = CloseAllWebVisitorChatForms;
    AWizard.Routines.OpenSMSChatForm = OpenSMSChatForm;
    AWizard.Routines.CloseAllSMSChatForms = CloseAllSMSChatForms;
    AWizard.Routines.OpenMultiSendForm = OpenMultiSendForm;
    AWizard.Routines.CloseAllMultiSendForms = CloseAllMultiSendForms;
}
