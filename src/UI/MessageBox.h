// Modal skinned message box: one sentence, an optional icon and one or two buttons.
#pragma once

#include <QColor>
#include <QString>

enum TRyMessageBoxType { mbtOK, mbtOKCancel, mbtYesNo };
enum TRyMessageBoxImage { mbiNone, mbiWarning, mbiOK };

// Modal results, as the callers compare them.
enum TRyModalResult { mrNone = 0, mrOK = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

// Shows the box modally and returns the button that closed it: mrOK for the first button of
// mbtOK and mbtOKCancel, mrYes for that of mbtYesNo, mrCancel / mrNo for the second button;
// 0 when the box could not be built or shown.
int RyMessageBox(const QString &AText, TRyMessageBoxType AType = mbtOK,
                 TRyMessageBoxImage AImage = mbiNone);
// The same with the form's background colour set before it is shown.
int RyMessageBox(const QString &AText, const QColor &AColor, TRyMessageBoxType AType,
                 TRyMessageBoxImage AImage);
