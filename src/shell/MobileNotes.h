// The notes shown when the signed-in account signs in or out on a mobile device, and what
// they change of the own entry in the contact list.
#pragma once

#include <QString>

class TBitDocument;

// Doubles every backslash.
QString EscapeBackslashes(const QString &AText);
// Replaces every character above 255 by its URL encoding.
QString EncodeNonAnsiChars(const QString &AText);

// The whole reaction to a "Server:MobileLogin" (ALogin) or "Server:MobileLogout" push: the
// toast, the own contact entry, the notices. Does nothing while nobody is signed in.
void HandleMobileNote(const TBitDocument &ADocument, bool ALogin);
