#include "Passwords.h"

#include "core/MD5.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace tolvaserver {

namespace {

constexpr int SaltSize = 16;
constexpr int HashSize = 32;

QByteArray derive(const QString &digest, const QByteArray &salt, int iterations)
{
    const QByteArray secret = digest.toUtf8();
    QByteArray out(HashSize, '\0');
    if (PKCS5_PBKDF2_HMAC(secret.constData(), int(secret.size()),
                          reinterpret_cast<const unsigned char *>(salt.constData()),
                          int(salt.size()), iterations, EVP_sha256(), HashSize,
                          reinterpret_cast<unsigned char *>(out.data()))
        != 1)
        throw std::runtime_error("PBKDF2 failed");
    return out;
}

} // namespace

QString PasswordDigest(const QString &password)
{
    return MD5StringHex(password, false);
}

QByteArray RandomBytes(int count)
{
    QByteArray bytes(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), count) != 1)
        throw std::runtime_error("the system's random generator failed");
    return bytes;
}

PasswordHash HashPasswordDigest(const QString &digest, int iterations)
{
    PasswordHash result;
    result.salt = RandomBytes(SaltSize);
    result.iterations = iterations;
    result.hash = derive(digest.toUpper(), result.salt, iterations);
    return result;
}

PasswordHash HashPassword(const QString &password, int iterations)
{
    return HashPasswordDigest(PasswordDigest(password), iterations);
}

bool VerifyPasswordDigest(const QString &digest, const PasswordHash &stored)
{
    if (stored.iterations <= 0 || stored.salt.isEmpty() || stored.hash.size() != HashSize)
        return false;
    const QByteArray candidate = derive(digest.toUpper(), stored.salt, stored.iterations);
    return CRYPTO_memcmp(candidate.constData(), stored.hash.constData(), HashSize) == 0;
}

const PasswordHash &DecoyPasswordHash()
{
    static const PasswordHash decoy =
        HashPasswordDigest(QString::fromLatin1(RandomBytes(16).toHex()));
    return decoy;
}

bool VerifyPassword(const QString &password, const PasswordHash &stored)
{
    return VerifyPasswordDigest(PasswordDigest(password), stored);
}

} // namespace tolvaserver
