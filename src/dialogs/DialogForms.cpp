#include "dialogs/DialogForms.h"

#include "shell/DialogWizard.h"

// One include and one call a window unit, in the order the units were written.

void RegisterDialogForms(TDialogWizard &AWizard)
{
    (void)AWizard;
}
