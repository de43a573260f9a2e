// Texts in the "ANSI" code page, which is 936 (GBK) whatever the locale, through iconv.
#pragma once

#include <QByteArray>
#include <QString>

// The ANSI code page is 936 (GBK) whatever the locale. Characters it lacks become "?";
// bytes that are no GBK character become U+FFFD.
QByteArray ToAnsi(const QString &text);
QString FromAnsi(const QByteArray &bytes);
// The code page 936 code of one UTF-16 unit: one byte below 0x100, else lead byte << 8 |
// trail byte; AnsiNoCode when the code page lacks it.
constexpr quint16 AnsiNoCode = 0xFFFF;
quint16 AnsiCodeOf(char16_t unit);
