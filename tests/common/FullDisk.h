// A disk of its own for one test: a small tmpfs mounted on a folder, which the test fills to
// the last byte whenever it wants writes there to meet a full disk (ENOSPC, as a real full
// disk gives them), and frees again. Mounting needs the right to mount (the test runs as
// root); where it is missing the test says so and is skipped.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

class FullDisk {
public:
    // A new folder with a disk of ABytes mounted on it; AFolder: an existing empty folder to
    // mount it on instead (it is the test's own, the fresh home of a session say).
    explicit FullDisk(qint64 ABytes = 8 << 20, const QString &AFolder = QString())
        : FPath(AFolder.isEmpty() ? FDir.path() : AFolder)
    {
        const QByteArray options = "size=" + QByteArray::number(ABytes) + ",mode=0700";
        if (::mount("tmpfs", QFile::encodeName(FPath).constData(), "tmpfs", 0, options.constData())
            == 0)
            FMounted = true;
        else
            FError = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~FullDisk()
    {
        if (FMounted)
            ::umount2(QFile::encodeName(FPath).constData(), MNT_DETACH);
    }
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    bool Mounted() const { return FMounted; }
    // Why the disk could not be mounted.
    const QString &Error() const { return FError; }
    const QString &Path() const { return FPath; }
    QString FilePath(const QString &AName) const { return QDir(FPath).filePath(AName); }

    // Takes every byte left: the next write that needs room fails.
    void Fill()
    {
        const int filler =
            ::open(QFile::encodeName(FilePath(QStringLiteral(".filler"))).constData(),
                   O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (filler < 0)
            return;
        const QByteArray bytes(1 << 20, 'x');
        for (qsizetype piece = bytes.size(); piece > 0; piece /= 2) {
            while (::write(filler, bytes.constData(), size_t(piece)) == piece) {
            }
        }
        ::close(filler);
    }
    // Gives the room back.
    void Free() { QFile::remove(FilePath(QStringLiteral(".filler"))); }

private:
    QTemporaryDir FDir;
    QString FPath;
    bool FMounted = false;
    QString FError;
};
