// MD5 over OpenSSL's EVP interface, and the text and file digests built on it.
#include "core/MD5.h"

#include "core/Exception.h"

#include <QFile>

#include <openssl/evp.h>

#include <algorithm>

namespace {

// Fetched once: message ids and content codes take a digest each.
const EVP_MD *Md5()
{
    static EVP_MD *const md = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return md;
}

} // namespace

void TMD5Context::TFree::operator()(EVP_MD_CTX *AContext) const
{
    EVP_MD_CTX_free(AContext);
}

void MD5Init(TMD5Context &context)
{
    context.Digest.reset(EVP_MD_CTX_new());
    if (!context.Digest || !Md5() || EVP_DigestInit_ex(context.Digest.get(), Md5(), nullptr) != 1)
        throw Exception(QStringLiteral("The MD5 digest cannot be set up"));
}

void MD5Update(TMD5Context &context, const void *data, size_t length)
{
    if (!context.Digest || EVP_DigestUpdate(context.Digest.get(), data, length) != 1)
        throw Exception(QStringLiteral("The MD5 digest failed"));
}

TMD5Digest MD5Final(TMD5Context &context)
{
    TMD5Digest digest{};
    unsigned int size = 0;
    if (!context.Digest || EVP_DigestFinal_ex(context.Digest.get(), digest.data(), &size) != 1
        || size != digest.size())
        throw Exception(QStringLiteral("The MD5 digest failed"));
    context.Digest.reset();
    return digest;
}

TMD5Digest MD5String(const QString &text)
{
    TMD5Context context;
    MD5Init(context);
    uint8_t piece[256];
    qsizetype i = 0;
    while (i < text.size()) {
        size_t filled = 0;
        for (; filled < sizeof piece && i < text.size(); ++filled, ++i)
            piece[filled] = uint8_t(text.at(i).unicode() & 0xFF);
        MD5Update(context, piece, filled);
    }
    return MD5Final(context);
}

TMD5Digest MD5File(const QString &fileName)
{
    // Opened for reading only: other processes may go on reading and writing the file.
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(
            QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    TMD5Context context;
    MD5Init(context);
    // The size is taken once: bytes appended while the digest runs are not part of it.
    qint64 left = file.size();
    char piece[8192];
    while (left > 0) {
        const qint64 got = file.read(piece, std::min<qint64>(left, sizeof piece));
        if (got <= 0)
            throw Exception(
                QStringLiteral("Cannot read file \"%1\". %2").arg(fileName, file.errorString()));
        MD5Update(context, piece, size_t(got));
        left -= got;
    }
    return MD5Final(context);
}

QString MD5DigestToHex(const TMD5Digest &digest, bool lowerCase)
{
    const char *digits = lowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
    QString text(32, Qt::Uninitialized);
    for (int i = 0; i < 16; ++i) {
        text[2 * i] = QLatin1Char(digits[digest[size_t(i)] >> 4]);
        text[2 * i + 1] = QLatin1Char(digits[digest[size_t(i)] & 0x0F]);
    }
    return text;
}

QString MD5StringHex(const QString &text, bool lowerCase)
{
    return MD5DigestToHex(MD5String(text), lowerCase);
}
