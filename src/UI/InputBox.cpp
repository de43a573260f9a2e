#include "UI/InputBox.h"

bool RyInputBox(const QString &, const QString &, const QString &ADefault, int, QString &AValue)
{
    AValue = ADefault;
    return false;
}
