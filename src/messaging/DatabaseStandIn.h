// Temporary: the text ciphers the local history needs, until the core's own are merged.
// Same names and behaviour; deleted then.
#pragma once

#include <QByteArray>
#include <QString>

QString AESEncryptString(const QString &text, const QString &keyText);
QString AESDecryptString(const QString &hexText, const QString &keyText);
QString AESEncryptAnsiString(const QString &text, const QByteArray &ansiKey);
