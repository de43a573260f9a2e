#include "UI/PastedPictures.h"

#include "core/AppPaths.h"
#include "core/SafePath.h"
#include "core/SaveCopy.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QUuid>

#include <cerrno>
#include <csignal>

namespace {

QString NewName(const QString &ASuffix)
{
    return QDir(PastedPictures::Folder())
        .filePath(QUuid::createUuid().toString(QUuid::WithBraces).toUpper() + ASuffix);
}

// A run whose folder it is still runs: its process answers.
bool Running(qint64 AProcessId)
{
    return AProcessId > 0 && (::kill(pid_t(AProcessId), 0) == 0 || errno == EPERM);
}

} // namespace

QString PastedPictures::Folder()
{
    return QDir(AppPaths::Temp_Pasted())
        .filePath(QString::number(QCoreApplication::applicationPid()));
}

bool PastedPictures::IsPasted(const QString &AFile)
{
    const QString root = QDir::cleanPath(AppPaths::Temp_Pasted()) + u'/';
    return QDir::cleanPath(QFileInfo(AFile).absoluteFilePath()).startsWith(root);
}

TFileWrite PastedPictures::Write(const QImage &AImage, const char *AFormat, QString &APath)
{
    const QString suffix = QLatin1String(AFormat) == QLatin1String("BMP") ? QStringLiteral(".bmp")
                                                                          : QStringLiteral(".jpg");
    const QString file = NewName(suffix);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const QImage picture =
        suffix == QLatin1String(".jpg") ? AImage.convertToFormat(QImage::Format_RGB32) : AImage;
    if (AImage.isNull()
        || !picture.save(&buffer, AFormat, suffix == QLatin1String(".jpg") ? 85 : -1))
        return TFileWrite::Failed(file, QStringLiteral("the picture cannot be encoded"));
    const TFileWrite written = WritePrivateFile(file, bytes);
    if (written)
        APath = file;
    return written;
}

QString PastedPictures::Copy(const QString &AFile)
{
    const QString file = NewName(u'.' + QFileInfo(AFile).suffix());
    return ForcePrivateDirectories(Folder()) && CopyFileReplacing(AFile, file) ? file : QString();
}

void PastedPictures::RemoveLeftOvers()
{
    const QDir root(AppPaths::Temp_Pasted());
    const qint64 own = QCoreApplication::applicationPid();
    for (const QString &name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = name.toLongLong(&number);
        // A folder under this program's own number is one an ended run left: the number was
        // free for this run to take.
        if (!number || pid == own || !Running(pid))
            QDir(root.filePath(name)).removeRecursively();
    }
}
