// Stored passwords: a salted PBKDF2-HMAC-SHA256 hash per account, never the password.
//
// The hash is taken over the password's upper-case MD5 text, the form in which the client's
// password change carries old and new passwords, so that a later change can be checked
// against the same record; the sign-in carries the plain password, which is brought into
// that form first.
#pragma once

#include <QByteArray>
#include <QString>

namespace tolvaserver {

struct PasswordHash {
    QByteArray salt;
    QByteArray hash;
    int iterations = 0;
};

// Iterations of a hash made now; older records keep the count they were made with.
constexpr int PasswordIterations = 100000;
// Generated benchmark organisations hash their many accounts with this count; a record with
// fewer than PasswordIterations is rehashed at its first successful sign-in.
constexpr int GeneratedPasswordIterations = 1000;

// The form the hash is taken over: MD5 of the low bytes of the text, as upper-case hex.
QString PasswordDigest(const QString &password);

// A new hash of the digest with a fresh random salt of 16 bytes.
PasswordHash HashPasswordDigest(const QString &digest, int iterations = PasswordIterations);
PasswordHash HashPassword(const QString &password, int iterations = PasswordIterations);

// Whether the plain password matches the record (compared in constant time).
bool VerifyPassword(const QString &password, const PasswordHash &stored);
bool VerifyPasswordDigest(const QString &digest, const PasswordHash &stored);

// A hash of no one's password, made once: checking a sign-in for an unknown account against
// it takes as long as checking a real one.
const PasswordHash &DecoyPasswordHash();

// Random bytes from the system's generator, for salts and session tokens.
QByteArray RandomBytes(int count);

} // namespace tolvaserver
