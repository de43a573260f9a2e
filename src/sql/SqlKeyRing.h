// The keys of a set of encrypted database files sharing one password.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <mutex>

// A file's key is derived from the password and the file's salt, a derivation made slow on
// purpose. The ring derives the key of each salt once, and gives a new file the salt of the
// files keyed before it, so that a folder of files created together costs one derivation
// wherever it is opened. The files stay ordinary files of that password. Thread-safe.
class SqlKeyRing {
public:
    // Forgets every key and takes the password for the keys to come.
    void Reset(const QByteArray &password);
    // The key of the file, in the raw form SqlConnection takes in place of the password
    // (x'<key><salt>' in hexadecimal); a file that does not yet hold a salt gets the ring's.
    // Raises ESqlError when no key can be made.
    QByteArray KeyForFile(const QString &path);
    // Derivations since the last Reset.
    int Derivations();

private:
    std::mutex FLock;
    QByteArray FPassword;
    QByteArray FNewFileSalt;
    QHash<QByteArray, QByteArray> FKeys; // by salt
    int FDerivations = 0;
};
