#include "core/FileWrite.h"

#include "core/SafePath.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The system's number behind a device's error text: Qt keeps only the words.
int ErrnoOf(const QString &AReason)
{
    for (const int number : {ENOSPC, EDQUOT, EFBIG, EACCES, EPERM, EROFS}) {
        if (AReason == qt_error_string(number))
            return number;
    }
    return 0;
}

TFileWrite FailedWith(QSaveFile &AFile, const QString &AFileName, const QString &AFallback)
{
    const QString reason = AFile.error() != QFileDevice::NoError ? AFile.errorString() : AFallback;
    AFile.cancelWriting();
    // The temporary file goes: a commit after the cancel only removes it.
    if (AFile.isOpen())
        (void)AFile.commit();
    return TFileWrite::Failed(AFileName, reason, ErrnoOf(reason));
}

} // namespace

TFileWrite TFileWrite::Failed(const QString &AFileName, const QString &AReason, int AErrno)
{
    TFileWrite failed;
    failed.FOk = false;
    failed.FFileName = AFileName;
    failed.FReason = AReason;
    failed.FErrno = AErrno;
    failed.FDiskFull = AErrno == ENOSPC || AErrno == EDQUOT || AErrno == EFBIG;
    failed.FDenied = AErrno == EACCES || AErrno == EPERM || AErrno == EROFS;
    return failed;
}

QString TFileWrite::Cause() const
{
    const auto tr = [](const char *AText) {
        return QCoreApplication::translate("TFileWrite", AText);
    };
    if (FOk)
        return QString();
    if (FDiskFull)
        return tr("磁盘空间已满");
    if (FDenied)
        return tr("没有写入权限");
    return tr("无法写入文件");
}

QString TFileWrite::Explained(const QString &ASentence) const
{
    return FOk ? ASentence
               : ASentence + QCoreApplication::translate("TFileWrite", "（%1）").arg(Cause());
}

QString TFileWrite::LogText() const
{
    return FOk ? QString() : QStringLiteral("cannot write %1: %2").arg(FFileName, FReason);
}

bool WriteAll(QIODevice &ADevice, const char *AData, qint64 ASize)
{
    for (qint64 done = 0; done < ASize;) {
        const qint64 written = ADevice.write(AData + done, ASize - done);
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

TFileWrite WriteWholeFile(const QString &AFileName, const std::function<bool(QIODevice &)> &AWrite,
                          TFileAccess AAccess)
{
    if (AFileName.isEmpty())
        return TFileWrite::Failed(AFileName, QStringLiteral("no file name"));
    const QString folder = QFileInfo(AFileName).absolutePath();
    if (AAccess == TFileAccess::OwnerOnly && !ForcePrivateDirectories(folder))
        return TFileWrite::Failed(AFileName, QStringLiteral("cannot create the folder ") + folder,
                                  errno);
    // Written beside the file and put in its place in one step once whole.
    QSaveFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly))
        return TFileWrite::Failed(AFileName, file.errorString(), ErrnoOf(file.errorString()));
    if (AAccess == TFileAccess::OwnerOnly)
        ::fchmod(file.handle(), S_IRUSR | S_IWUSR);
    if (!AWrite(file) || file.error() != QFileDevice::NoError)
        return FailedWith(file, AFileName, QStringLiteral("the content could not be made"));
    // The commit of this Qt closes without looking at its last flush: a full disk there
    // answered true and left an empty file. The bytes are flushed and synced here first.
    if (!file.flush() || file.error() != QFileDevice::NoError)
        return FailedWith(file, AFileName, QStringLiteral("the last bytes could not be written"));
    if (::fsync(file.handle()) != 0) {
        const int number = errno;
        const QString reason = qt_error_string(number);
        file.cancelWriting();
        (void)file.commit();
        return TFileWrite::Failed(AFileName, reason, number);
    }
    if (!file.commit())
        return TFileWrite::Failed(AFileName, file.errorString(), ErrnoOf(file.errorString()));
    return TFileWrite::Done();
}

TFileWrite WriteWholeFile(const QString &AFileName, const QByteArray &ABytes, TFileAccess AAccess)
{
    return WriteWholeFile(
        AFileName,
        [&ABytes](QIODevice &AFile) { return WriteAll(AFile, ABytes.constData(), ABytes.size()); },
        AAccess);
}
