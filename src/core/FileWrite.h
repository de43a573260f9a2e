// Writing a whole file: the new content goes beside the old file, is flushed and synced, and
// takes the old file's place only once all of it is on the disk. A write that fails anywhere
// (a full disk at the last flush included) leaves the old file as it was and says why.
#pragma once

#include <QString>

#include <functional>

class QByteArray;
class QIODevice;

// What became of a write of a whole file. The caller must look at it: a write that failed is
// told or logged, never taken as done.
class [[nodiscard]] TFileWrite {
public:
    static TFileWrite Done() { return TFileWrite(); }
    // AErrno: the system's error number where it is known (0 otherwise).
    static TFileWrite Failed(const QString &AFileName, const QString &AReason, int AErrno = 0);

    bool Ok() const { return FOk; }
    explicit operator bool() const { return FOk; }
    // The disk (or the user's quota) had no room for it.
    bool DiskFull() const { return FDiskFull; }
    // The system's error number where it is known, 0 otherwise.
    int Errno() const { return FErrno; }
    const QString &FileName() const { return FFileName; }
    // The system's words, for the log.
    const QString &Reason() const { return FReason; }
    // The person's words: why it could not be written.
    QString Cause() const;
    // The person's sentence followed by the cause: "文件保存失败！（磁盘空间已满）".
    QString Explained(const QString &ASentence) const;
    // One line for the log: the file and the reason.
    QString LogText() const;

private:
    bool FOk = true;
    bool FDiskFull = false;
    bool FDenied = false;
    int FErrno = 0;
    QString FFileName;
    QString FReason;
};

// Who may read the file written.
enum class TFileAccess {
    OwnerOnly, // 0600, its folder created 0700 where missing: settings, caches, the user's files
    Kept,      // the rights the replaced file had (a new one takes the usual ones)
};

// Writes all of the bytes, again after a short write, so that a full disk or a file-size limit
// ends in the device's error rather than in a count that says nothing; false when it could not.
bool WriteAll(QIODevice &ADevice, const char *AData, qint64 ASize);

// Replaces the file with what AWrite writes into the device given to it (false when it could
// not make the content, such as a source that cannot be read). The old file stays whole until
// the new one is complete and synced.
TFileWrite WriteWholeFile(const QString &AFileName,
                          const std::function<bool(QIODevice &)> &AWrite, TFileAccess AAccess);
TFileWrite WriteWholeFile(const QString &AFileName, const QByteArray &ABytes,
                          TFileAccess AAccess);
