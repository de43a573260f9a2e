#include "UI/MessageBox.h"

int RyMessageBox(const QString &AText, TRyMessageBoxType AType, TRyMessageBoxImage AImage)
{
    return RyMessageBox(AText, QColor(), AType, AImage);
}

int RyMessageBox(const QString &, const QColor &, TRyMessageBoxType, TRyMessageBoxImage)
{
    return mrNone;
}
