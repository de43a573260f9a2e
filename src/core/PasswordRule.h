// What a sign-in password is, wherever one is typed, pasted, given on the command line,
// remembered, set or registered: the text without the blanks at its ends, of at most
// MaxPasswordLength characters. A new password takes only characters that its digest can
// tell apart (the digest reads one byte of each character, so "Ａ" would equal "A").
#pragma once

#include <QString>

// The most characters the login window's box takes, and so the most any password may have.
constexpr int MaxPasswordLength = 50;

// The password a text stands for: blanks (of any width) at either end are no part of it.
QString NormalPassword(const QString &AText);

enum class TPasswordFault { pfNone, pfEmpty, pfTooLong, pfWideCharacter };

// Why a normal password cannot be sent to sign in (pfEmpty, pfTooLong), pfNone when it can.
[[nodiscard]] TPasswordFault SignInPasswordFault(const QString &APassword);
// Why a normal password cannot be set as a new one: what cannot sign in, and a character
// outside the single-byte range (full-width letters, Chinese characters) or a control one.
[[nodiscard]] TPasswordFault NewPasswordFault(const QString &APassword);
// The reason told to the person; empty for pfNone and pfEmpty (each field asks for its own).
QString PasswordFaultText(TPasswordFault AFault);
