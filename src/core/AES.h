// AES-128 in ECB mode over streams, with text wrappers that carry ciphertext as upper-case
// hexadecimal text (remembered passwords, message contents, the resource pack).
#pragma once

#include "core/Exception.h"

#include <QString>

#include <array>
#include <cstdint>

class QIODevice;

// Raised when the byte count given to decryption is not a whole number of blocks.
class EAESError : public Exception {
public:
    using Exception::Exception;
};

using TAESBuffer = std::array<uint8_t, 16>;
using TAESKey128 = std::array<uint8_t, 16>;

// Encrypts or decrypts length bytes in place, block by block with the same key (ECB, no
// padding); raises EAESError when the length is not a multiple of 16.
void AES128ECB(const TAESKey128 &key, bool encrypt, uint8_t *data, qsizetype length);

// Encrypts count bytes of source (count 0: the whole source from its start) into dest at its
// position; a last partial block is zero-filled to 16 bytes.
void EncryptStreamECB128(QIODevice &source, qint64 count, const TAESKey128 &key, QIODevice &dest);
// Same length rule; raises EAESError when the length is not a multiple of 16.
void DecryptStreamECB128(QIODevice &source, qint64 count, const TAESKey128 &key, QIODevice &dest);

// The key rule of the text routines: byte i is the low byte of code unit i, for the first
// sixteen code units; the rest stays zero.
TAESKey128 AESKeyFromText(const QString &keyText);

// The text's UTF-16LE code units and one NUL code unit, encrypted, as upper-case hex text.
QString AESEncryptString(const QString &text, const QString &keyText);
// The reverse: the decrypted code units up to the first NUL, or all of them when none occurs.
QString AESDecryptString(const QString &hexText, const QString &keyText);
// Decrypts the whole source stream into dest.
void AESDecryptStream(QIODevice &source, QIODevice &dest, const QString &keyText);

// Upper-case hexadecimal text of bytes, two digits per byte, no separators.
QString BytesToHexText(const uint8_t *data, qsizetype length);
