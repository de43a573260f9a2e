// The notes shown when the signed-in account signs in or out on a mobile device, and what
// they change of the own entry in the contact list.
#pragma once

#include <QString>

class TBitDocument;

// Doubles every backslash, for a text inside a script's string.
QString EscapeBackslashes(const QString &AText);
// The address under which a toast's page shows a picture of the program's folders: the one the
// page's "local" scheme serves it at, with nothing left in it that could end a quoted attribute
// or a script's string. Empty when the file lies outside the served folders.
QString PictureAddress(const QString &AFile);

// The toast's title and the script that fills its page, for a device kind (the first byte
// of "ClientType") signing in (ALogin) or out, and the account's display name.
struct TMobileNote {
    QString Title;
    QString Script;
};
TMobileNote MakeMobileNote(quint8 AClientType, bool ALogin, const QString &ADisplayName);

// The whole reaction to a "Server:MobileLogin" (ALogin) or "Server:MobileLogout" push: the
// toast, the own contact entry, the notices. Does nothing while nobody is signed in.
void HandleMobileNote(const TBitDocument &ADocument, bool ALogin);
