// The device, visitor and SMS conversation windows register their open and close routines with the
// dialog wizard at program start.
#pragma once

class TDialogWizard;

void RegisterConversationForms(TDialogWizard &AWizard);
