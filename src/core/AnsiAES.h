// Encryption-only AES-128 for ANSI (code page 936) texts with PKCS #7 padding, used for the
// personal columns the local database stores. Nothing decrypts what it produces.
#pragma once

#include <QByteArray>
#include <QString>

// The text in code page 936, PKCS #7-padded, encrypted in ECB mode, as upper-case hex text.
// The key is the first sixteen bytes of ansiKey, the rest zero.
QString AESEncryptAnsiString(const QString &text, const QByteArray &ansiKey);
