// Temporary stand-ins; see the header.
#include "messaging/DatabaseStandIn.h"

#include "core/Common.h"
#include "core/Exception.h"


#include <openssl/evp.h>


namespace {


QByteArray Ecb(const QByteArray &key16, const QByteArray &data, bool encrypt)
{
    QByteArray out(data.size() + 16, '\0');
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int len1 = 0, len2 = 0;
    EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr,
                      reinterpret_cast<const unsigned char *>(key16.constData()), nullptr,
                      encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &len1,
                     reinterpret_cast<const unsigned char *>(data.constData()), int(data.size()));
    EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + len1, &len2);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(len1 + len2);
    return out;
}

QByteArray KeyFromText(const QString &keyText)
{
    QByteArray key(16, '\0');
    for (int i = 0; i < 16 && i < keyText.size(); ++i)
        key[i] = char(keyText.at(i).unicode() & 0xFF);
    return key;
}

} // namespace

QString AESEncryptString(const QString &text, const QString &keyText)
{
    QByteArray data(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    data.append(2, '\0');
    data.append((16 - data.size() % 16) % 16, '\0');
    return QString::fromLatin1(Ecb(KeyFromText(keyText), data, true).toHex().toUpper());
}

QString AESDecryptString(const QString &hexText, const QString &keyText)
{
    const QByteArray bytes = QByteArray::fromHex(hexText.toLatin1());
    if (bytes.size() % 16 != 0)
        throw Exception(QStringLiteral("Invalid buffer size for decryption"));
    const QByteArray plain = Ecb(KeyFromText(keyText), bytes, false);
    const auto *units = reinterpret_cast<const char16_t *>(plain.constData());
    qsizetype n = 0;
    while (n < plain.size() / 2 && units[n] != 0)
        ++n;
    return QString(reinterpret_cast<const QChar *>(units), n);
}

QString AESEncryptAnsiString(const QString &text, const QByteArray &ansiKey)
{
    QByteArray data = ToAnsi(text);
    const int fill = 16 - int(data.size() % 16);
    data.append(fill, char(fill));
    QByteArray key = ansiKey.left(16);
    key.append(16 - key.size(), '\0');
    return QString::fromLatin1(Ecb(key, data, true).toHex().toUpper());
}
