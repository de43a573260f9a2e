// The notes shown when the signed-in account signs in or out on a mobile device, and what
// they change of the own entry in the contact list.
#pragma once

#include <QString>

class TBitDocument;

// Doubles every backslash, for a text inside a script's string.
QString EscapeBackslashes(const QString &AText);
// Replaces every character above 255 by the URL encoding of its bytes in the ANSI code page
// (936, GBK), as the browser's "local:" addresses expect.
QString EncodeNonAnsiChars(const QString &AText);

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
