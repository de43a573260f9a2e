#include "sql/SqlKeyRing.h"

#include "sql/SqlConnection.h"

#include <QFile>

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

// How the SQLCipher release the program is built with derives a file's key from its
// password: PBKDF2 with HMAC-SHA1, 64,000 rounds, over the 16-byte salt that opens the file.
constexpr int KdfRounds = 64000;
constexpr int KeyBytes = 32;
constexpr int SaltBytes = 16;

// The salt a database file starts with; empty for a file too short to hold one (a new file).
QByteArray FileSalt(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray salt = file.read(SaltBytes);
    return salt.size() == SaltBytes ? salt : QByteArray();
}

} // namespace

void SqlKeyRing::Reset(const QByteArray &password)
{
    std::lock_guard guard(FLock);
    FPassword = password;
    FNewFileSalt.clear();
    FKeys.clear();
    FDerivations = 0;
}

QByteArray SqlKeyRing::KeyForFile(const QString &path)
{
    QByteArray salt = FileSalt(path);
    std::lock_guard guard(FLock);
    if (salt.isEmpty()) {
        // A new file shares the salt of the files keyed before it, or makes the first one.
        if (FNewFileSalt.isEmpty() && !FKeys.isEmpty()) {
            FNewFileSalt = FKeys.constBegin().key();
        } else if (FNewFileSalt.isEmpty()) {
            FNewFileSalt = QByteArray(SaltBytes, Qt::Uninitialized);
            if (RAND_bytes(reinterpret_cast<unsigned char *>(FNewFileSalt.data()), SaltBytes)
                != 1) {
                FNewFileSalt.clear();
                throw ESqlError(QStringLiteral("No random salt for a new database"));
            }
        }
        salt = FNewFileSalt;
    }
    auto found = FKeys.constFind(salt);
    if (found == FKeys.constEnd()) {
        QByteArray key(KeyBytes, Qt::Uninitialized);
        if (PKCS5_PBKDF2_HMAC_SHA1(FPassword.constData(), int(FPassword.size()),
                                   reinterpret_cast<const unsigned char *>(salt.constData()),
                                   SaltBytes, KdfRounds, KeyBytes,
                                   reinterpret_cast<unsigned char *>(key.data()))
            != 1)
            throw ESqlError(QStringLiteral("Cannot derive a database key"));
        ++FDerivations;
        found = FKeys.insert(salt, key);
    }
    return "x'" + found.value().toHex() + salt.toHex() + "'";
}

int SqlKeyRing::Derivations()
{
    std::lock_guard guard(FLock);
    return FDerivations;
}
