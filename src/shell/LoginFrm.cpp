#include "shell/LoginFrm.h"

void OpenLoginForm(int, int, int, int, bool)
{
}

void CloseLoginForm()
{
}

void SetCommandLinePassword(const QString &)
{
}
