// What a telephone number is, wherever one is typed, kept, searched for or sent a text
// message to: the text as typed without the blanks at its ends, digits with at most one "+"
// before them and single "-" or blanks between them ("138-0013-8000", "+86 10 6200 0003"), at
// least MinTelephoneDigits digits ("110" is a number, "0" none) and at most the mobile field's
// characters. It is a text, never read as an integer: its leading zero is part of it
// ("010-62000003").
#pragma once

#include <QString>

constexpr int MinTelephoneDigits = 3;

bool IsTelephoneNumber(const QString &AText);
// The "+" and the digits of a telephone number: what tells two numbers apart, so that
// "138-0013-8000" and "13800138000" are one number. Empty for a text that is no number.
QString TelephoneDigits(const QString &AText);
// Whether both texts are telephone numbers and the same one.
bool SameTelephoneNumber(const QString &A, const QString &B);
