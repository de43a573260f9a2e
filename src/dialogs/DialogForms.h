// The dialogs' registration with the dialog wizard: the program start calls it once, after
// the wizard exists, and every window unit of this folder sets its routines.
#pragma once

class TDialogWizard;

void RegisterDialogForms(TDialogWizard &AWizard);
