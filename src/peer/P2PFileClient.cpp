#include "peer/P2PFileClient.h"

#include "core/Exception.h"
#include "core/WriteFailure.h"
#include "platform/DebugOutput.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {

constexpr int RecordSize = 24;

// Whole reads and writes at an offset. A read returns the bytes read, fewer at the file's
// end, or -1 (errno set); a write is false on any failure or short transfer.
qint64 ReadAt(int AHandle, char *ABuffer, qint64 ACount, qint64 AOffset)
{
    qint64 done = 0;
    while (done < ACount) {
        const ssize_t got =
            ::pread(AHandle, ABuffer + done, size_t(ACount - done), off_t(AOffset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

bool WriteAt(int AHandle, const char *ABuffer, qint64 ACount, qint64 AOffset)
{
    qint64 done = 0;
    while (done < ACount) {
        const ssize_t put =
            ::pwrite(AHandle, ABuffer + done, size_t(ACount - done), off_t(AOffset + done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += put;
    }
    return true;
}

void CloseHandle(int &AHandle)
{
    if (AHandle >= 0)
        ::close(AHandle);
    AHandle = -1;
}

QString ErrorText(int AErrno = errno)
{
    return QString::fromLocal8Bit(std::strerror(AErrno));
}

QString Tr(const char *AText)
{
    return QCoreApplication::translate("TP2PFileChannel", AText);
}

// Failures that a resume would only repeat while they hold, and whose kept bytes hold them.
bool DiskFull(int AErrno)
{
    return AErrno == ENOSPC || AErrno == EDQUOT || AErrno == EFBIG;
}

const QString DataSuffix = QStringLiteral(".data.tmp");
const QString InfoSuffix = QStringLiteral(".info.tmp");

QByteArray TempPath(const QString &AFileName, const QString &ASuffix)
{
    return QFile::encodeName(P2PFileTempName(AFileName, ASuffix));
}

// What follows the bitmap of a record whose file is known: the tag and the identity's digest.
const QByteArray IdentityTag = QByteArrayLiteral("TFID");
constexpr int DigestSize = 32;
// The blocks a content mark reads, spread from the first to the last.
constexpr qint64 MarkSamples = 8;

bool IsContentMark(const QString &AText)
{
    return AText.size() == 2 * DigestSize && std::all_of(AText.begin(), AText.end(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
           });
}

// A resume record as its file holds it; Sound when it describes a file of the size asked for.
struct TRecord {
    TP2PRecvFileInfo Info;
    QByteArray Bitmap;
    TP2PFileIdentity Identity;
    bool Sound = false;
};

TRecord ReadRecord(int AHandle, qint64 AFileSize)
{
    TRecord record;
    char head[RecordSize];
    if (ReadAt(AHandle, head, RecordSize, 0) != RecordSize)
        return record;
    TP2PRecvFileInfo info;
    info.lFileSize = qFromLittleEndian<qint64>(head);
    info.lRecvBytes = qFromLittleEndian<qint64>(head + 8);
    info.lBlocks = qFromLittleEndian<qint64>(head + 16);
    if (info.lFileSize != AFileSize || info.lBlocks != P2PFileBlockCount(AFileSize)
        || info.lRecvBytes < 0 || info.lRecvBytes > info.lFileSize)
        return record;
    QByteArray bitmap((info.lBlocks + 7) / 8, '\0');
    if (ReadAt(AHandle, bitmap.data(), bitmap.size(), RecordSize) != bitmap.size())
        return record;
    QByteArray tail(IdentityTag.size() + DigestSize, '\0');
    if (ReadAt(AHandle, tail.data(), tail.size(), RecordSize + bitmap.size()) == tail.size()
        && tail.startsWith(IdentityTag))
        record.Identity = TP2PFileIdentity::FromDigest(tail.mid(IdentityTag.size()));
    record.Info = info;
    record.Bitmap = bitmap;
    record.Sound = true;
    return record;
}

} // namespace

TP2PFileIdentity TP2PFileIdentity::Of(qint32 ASenderId, const QString &AOfferedName,
                                      qint64 AFileSize, const QString &AContentMark)
{
    if (ASenderId == 0 || AFileSize <= 0 || !IsContentMark(AContentMark))
        return {};
    // The fields of fixed form first, the name last: no two identities read alike.
    const QByteArray text = QByteArray::number(ASenderId) + '\n' + QByteArray::number(AFileSize)
                            + '\n' + AContentMark.toLatin1() + '\n' + AOfferedName.toUtf8();
    return FromDigest(QCryptographicHash::hash(text, QCryptographicHash::Sha256));
}

TP2PFileIdentity TP2PFileIdentity::FromDigest(const QByteArray &ADigest)
{
    TP2PFileIdentity identity;
    if (ADigest.size() == DigestSize)
        identity.FDigest = ADigest;
    return identity;
}

QString P2PFileErrorReason(int AErrno, const QString &AWhat)
{
    return FileErrorReason(AErrno, AWhat);
}

QString P2PFileTempName(const QString &AFileName, const QString &ASuffix)
{
    // A path of this system: "\" is a character of the name.
    const qsizetype cut = AFileName.lastIndexOf(QLatin1Char('/'));
    const QString folder = AFileName.left(cut + 1);
    QString name = AFileName.mid(cut + 1);
    if (QFile::encodeName(name + ASuffix).size() <= NAME_MAX)
        return AFileName + ASuffix;
    // A digest of the whole name keeps two long names that begin alike apart.
    const QString tag =
        QLatin1Char('~')
        + QString::fromLatin1(
            QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Md5).toHex().left(8));
    while (!name.isEmpty() && QFile::encodeName(name + tag + ASuffix).size() > NAME_MAX) {
        name.chop(1);
        if (!name.isEmpty() && name.back().isHighSurrogate())
            name.chop(1);
    }
    return folder + name + tag + ASuffix;
}

qint64 P2PFileBlockCount(qint64 AFileSize)
{
    return AFileSize <= 0 ? 0 : (AFileSize + P2PFileBlockSize - 1) / P2PFileBlockSize;
}

// ---- the buffer of both sides ------------------------------------------------------------

int TP2PFileChannel::FileBufferSize() const
{
    std::lock_guard guard(FBlockListLock);
    return FFileBufferSize;
}

void TP2PFileChannel::SetFileBufferSize(int AValue)
{
    std::lock_guard guard(FBlockListLock);
    FFileBufferSize = AValue < int(P2PFileBlockSize) ? int(P2PFileBlockSize) : AValue;
}

int TP2PFileChannel::FileBufferBytes() const
{
    std::lock_guard guard(FBlockListLock);
    return FFileBufferBytes;
}

void TP2PFileChannel::SetOnError(TP2PFileErrorEvent AValue)
{
    std::lock_guard guard(FErrorLock);
    FOnError = std::move(AValue);
}

void TP2PFileChannel::ReportError(const EP2PFileError &AError)
{
    TP2PFileErrorEvent handler;
    {
        std::lock_guard guard(FErrorLock);
        handler = FOnError;
    }
    if (!handler) {
        OutputDebugString(AError.Message());
        return;
    }
    try {
        handler(this, AError);
    } catch (const std::exception &error) {
        OutputDebugString(
            QStringLiteral("file channel error event: %1").arg(QString::fromUtf8(error.what())));
    }
}

void TP2PFileChannel::ClearFileBuffer()
{
    std::lock_guard guard(FBlockListLock);
    FFileBlockList.clear();
    FFileBufferBytes = 0;
}

TP2PFileBlock TP2PFileChannel::AddFileDataToBuffer(const QByteArray &AData, qint64 AId)
{
    std::lock_guard guard(FBlockListLock);
    while (!FFileBlockList.empty() && FFileBufferSize < AData.size() + FFileBufferBytes) {
        FFileBufferBytes -= int(FFileBlockList.front().Buffer.size());
        FFileBlockList.pop_front();
    }
    FFileBlockList.push_back({AId, AData});
    FFileBufferBytes += int(AData.size());
    return FFileBlockList.back();
}

// ---- the sender --------------------------------------------------------------------------

TP2PFileSender::~TP2PFileSender()
{
    Stop();
}

bool TP2PFileSender::AssignFile(const QString &AFileName)
{
    const QString name = AFileName.trimmed();
    if (Active() || name.isEmpty())
        return false;
    const int handle = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC);
    if (handle < 0)
        return false;
    struct stat info {};
    if (::fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(handle);
        return false;
    }
    std::lock_guard guard(FFileLock);
    CloseHandle(FFileHandle);
    FFileHandle = handle;
    FFileName = name;
    FFileSize = qint64(info.st_size);
    FFileBlocks = P2PFileBlockCount(qint64(info.st_size));
    FIsAssignFile = true;
    return true;
}

QString TP2PFileSender::ContentMark() const
{
    std::lock_guard guard(FFileLock);
    struct stat info {};
    if (FFileHandle < 0 || ::fstat(FFileHandle, &info) != 0)
        return QString();
    // The time says whether the file was written since; the blocks tell apart files of one
    // name and size that were made at the same moment.
    QByteArray head(24, '\0');
    qToLittleEndian<qint64>(qint64(info.st_size), head.data());
    qToLittleEndian<qint64>(qint64(info.st_mtim.tv_sec), head.data() + 8);
    qToLittleEndian<qint64>(qint64(info.st_mtim.tv_nsec), head.data() + 16);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(head);
    const qint64 blocks = P2PFileBlockCount(qint64(info.st_size));
    const qint64 samples = std::min(blocks, MarkSamples);
    QByteArray buffer(P2PFileBlockSize, '\0');
    for (qint64 i = 0; i < samples; ++i) {
        const qint64 block = samples == 1 ? 0 : i * (blocks - 1) / (samples - 1);
        const qint64 got =
            ReadAt(FFileHandle, buffer.data(), P2PFileBlockSize, block * P2PFileBlockSize);
        if (got < 0)
            return QString();
        hash.addData(QByteArrayView(buffer.constData(), got));
    }
    return QString::fromLatin1(hash.result().toHex());
}

std::optional<TP2PFileBlock> TP2PFileSender::ReadFileBlock(qint64 AStart, qint64 AEnd)
{
    QByteArray bytes;
    {
        std::lock_guard guard(FFileLock);
        const qint64 size = FFileSize.load();
        const qint64 offset = (AStart - 1) * P2PFileBlockSize;
        if (FFileHandle < 0 || AStart < 1 || AEnd < AStart || offset >= size)
            return std::nullopt;
        const qint64 length = std::min((AEnd - AStart + 1) * P2PFileBlockSize, size - offset);
        bytes.resize(length);
        const qint64 got = ReadAt(FFileHandle, bytes.data(), length, offset);
        if (got < 0) {
            const int code = errno;
            throw EP2PFileError(
                QStringLiteral("cannot read %1: %2").arg(FFileName, ErrorText(code)),
                P2PFileErrorReason(code, Tr("无法读取文件")), false);
        }
        // errno says nothing here: the file ended early.
        if (got < length)
            throw EP2PFileError(QStringLiteral("cannot read %1: it has become shorter (%2 of %3 "
                                               "bytes) while it was sent")
                                    .arg(FFileName)
                                    .arg(offset + got)
                                    .arg(size),
                                Tr("文件在发送过程中被修改"), false);
    }
    std::optional<TP2PFileBlock> first;
    for (qint64 at = 0, id = AStart; at < bytes.size(); at += P2PFileBlockSize, ++id) {
        TP2PFileBlock block = AddFileDataToBuffer(bytes.mid(at, P2PFileBlockSize), id);
        if (!first)
            first = block;
    }
    return first;
}

void TP2PFileSender::FillSendQueue()
{
    const qint64 id = FStartBlockId.load();
    if (id < 1 || id > FFileBlocks.load())
        return;
    std::optional<TP2PFileBlock> block;
    try {
        block = ReadFileBlock(id, id);
    } catch (const EP2PFileError &error) {
        // Block 0 is never sent: the send thread comes back here each tick and stays idle.
        FStartBlockId = 0;
        ReportError(error);
        return;
    }
    if (!block)
        return;
    FStartBlockId = id + 1;
    SendData(block->Buffer.constData(), block->Buffer.size());
    TP2PFileDataEvent handler;
    {
        std::lock_guard guard(FHandlerLock);
        handler = FOnSendFileData;
    }
    if (!handler)
        return;
    // The bytes queued so far.
    const qint64 size = FFileSize.load();
    try {
        handler(this, std::min(id * P2PFileBlockSize, size), size, SendRate());
    } catch (const std::exception &error) {
        OutputDebugString(
            QStringLiteral("file sender progress: %1").arg(QString::fromUtf8(error.what())));
    }
}

void TP2PFileSender::Stop()
{
    TP2PNoLossChannel::Stop();
    ClearFileBuffer();
    std::lock_guard guard(FFileLock);
    CloseHandle(FFileHandle);
    FFileName.clear();
    FFileSize = 0;
    FFileBlocks = 0;
    FStartBlockId = 1;
    FIsAssignFile = false;
}

QString TP2PFileSender::FileName() const
{
    std::lock_guard guard(FFileLock);
    return FFileName;
}

void TP2PFileSender::SetOnSendFileData(TP2PFileDataEvent AValue)
{
    std::lock_guard guard(FHandlerLock);
    FOnSendFileData = std::move(AValue);
}

// ---- the receiver ------------------------------------------------------------------------

TP2PFileReceiver::~TP2PFileReceiver()
{
    Stop();
}

bool TP2PFileReceiver::AssignFile(const QString &AFileName, qint64 AFileSize,
                                  const TP2PFileIdentity &AIdentity, bool AReplace)
{
    const QString name = AFileName.trimmed();
    if (Active() || name.isEmpty() || AFileSize <= 0)
        return false;
    QDir().mkpath(QFileInfo(name).absolutePath());
    // A received file takes a free name; an existing file of this name is someone's, unless
    // the person chose to replace it.
    const QFileInfo there(name);
    if (there.exists() && !(AReplace && there.isFile())) {
        const QString exists = Tr("目标文件已存在，无法删除");
        throw EP2PFileError(exists, exists, false);
    }

    std::lock_guard guard(FFileLock);
    CloseFiles();
    FFileName.clear();
    FIdentity = {};
    const QByteArray dataName = TempPath(name, DataSuffix);
    const QByteArray infoName = TempPath(name, InfoSuffix);
    const bool resuming = ::access(dataName.constData(), F_OK) == 0;
    bool made = false;
    // Whatever fails leaves the files as they were: unfinished data found here stays whole,
    // and a data file made here and never written is no use to anyone. The channel then
    // names no file, so that nothing done about the failure touches the files of that name.
    const auto failed = [&](const QString &ADetail, const QString &AReason, int AErrno = 0) {
        CloseFiles();
        if (made) {
            ::unlink(dataName.constData());
            ::unlink(infoName.constData());
        }
        FFileName.clear();
        FIdentity = {};
        return EP2PFileError(ADetail, AReason, false, AErrno);
    };
    const auto cannotMake = [&](const QByteArray &AFile) {
        const int code = errno;
        return failed(
            QStringLiteral("cannot make %1: %2").arg(QFile::decodeName(AFile), ErrorText(code)),
            P2PFileErrorReason(code, Tr("无法创建文件")), code);
    };
    const auto otherFile = [&] {
        return failed(QStringLiteral("unfinished data of another file lies at ")
                          + QFile::decodeName(dataName),
                      P2PFileErrorReason(EEXIST, Tr("无法创建文件")));
    };
    if (resuming && !P2PFileTemporariesAreOf(name, AFileSize, AIdentity))
        throw otherFile();
    // O_EXCL: data that appears meanwhile is another transfer's, never taken over.
    FDataHandle =
        ::open(dataName.constData(), O_RDWR | O_CLOEXEC | (resuming ? 0 : O_CREAT | O_EXCL), 0644);
    if (FDataHandle < 0)
        throw cannotMake(dataName);
    made = !resuming;
    if (::ftruncate(FDataHandle, off_t(AFileSize)) != 0)
        throw cannotMake(dataName);
    FFileName = name;
    FIdentity = AIdentity;
    FReplace = AReplace;
    if (resuming) {
        FInfoHandle = ::open(infoName.constData(), O_RDWR | O_CLOEXEC);
        const TRecord record = FInfoHandle >= 0 ? ReadRecord(FInfoHandle, AFileSize) : TRecord{};
        // Changed since it was looked at: another transfer's now.
        if (!record.Sound || record.Identity != AIdentity)
            throw otherFile();
        FInfo = record.Info;
        FBitmap = record.Bitmap;
        FLastRecvedBlockID = FInfo.lRecvBytes / P2PFileBlockSize + 1;
    } else {
        FInfo = {AFileSize, 0, P2PFileBlockCount(AFileSize)};
        FBitmap = QByteArray((FInfo.lBlocks + 7) / 8, '\0');
        FLastRecvedBlockID = 1;
        FInfoHandle = ::open(infoName.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (FInfoHandle < 0)
            throw cannotMake(infoName);
        try {
            SaveRecvFileInfo();
        } catch (const EP2PFileError &error) {
            throw failed(error.Message(), error.Reason, error.Errno);
        }
    }
    FIsAssignFile = true;
    FAwaitingData = FInfo.lRecvBytes < FInfo.lFileSize;
    return true;
}

void TP2PFileReceiver::DiscardTemporaryFiles()
{
    std::lock_guard guard(FFileLock);
    CloseFiles();
    FIsAssignFile = false;
    FAwaitingData = false;
    RemoveP2PFileTemporaries(FFileName);
}

void RemoveP2PFileTemporaries(const QString &AFileName)
{
    if (AFileName.isEmpty())
        return;
    ::unlink(TempPath(AFileName, DataSuffix).constData());
    ::unlink(TempPath(AFileName, InfoSuffix).constData());
}

bool HasP2PFileTemporaries(const QString &AFileName)
{
    return !AFileName.isEmpty()
           && ::access(TempPath(AFileName, DataSuffix).constData(), F_OK) == 0;
}

bool P2PFileTemporariesAreOf(const QString &AFileName, qint64 AFileSize,
                             const TP2PFileIdentity &AIdentity)
{
    if (!AIdentity.Known() || AFileName.isEmpty())
        return false;
    struct stat data {};
    if (::stat(TempPath(AFileName, DataSuffix).constData(), &data) != 0
        || qint64(data.st_size) != AFileSize)
        return false;
    const int handle = ::open(TempPath(AFileName, InfoSuffix).constData(), O_RDONLY | O_CLOEXEC);
    if (handle < 0)
        return false;
    const TRecord record = ReadRecord(handle, AFileSize);
    ::close(handle);
    return record.Sound && record.Identity == AIdentity;
}

void TP2PFileReceiver::SaveRecvFileInfo()
{
    QByteArray bytes(RecordSize, '\0');
    qToLittleEndian<qint64>(FInfo.lFileSize, bytes.data());
    qToLittleEndian<qint64>(FInfo.lRecvBytes, bytes.data() + 8);
    qToLittleEndian<qint64>(FInfo.lBlocks, bytes.data() + 16);
    bytes += FBitmap;
    if (FIdentity.Known())
        bytes += IdentityTag + FIdentity.Digest();
    if (FInfoHandle < 0 || !WriteAt(FInfoHandle, bytes.constData(), bytes.size(), 0)) {
        const int code = errno;
        throw EP2PFileError(QStringLiteral("cannot write %1: %2")
                                .arg(P2PFileTempName(FFileName, InfoSuffix), ErrorText(code)),
                            P2PFileErrorReason(code, Tr("无法写入文件")), !DiskFull(code), code);
    }
}

void TP2PFileReceiver::RecvData(const char *ABuffer, qint64 ACount)
{
    TP2PNoLossChannel::RecvData(ABuffer, ACount);
    bool complete = false;
    TP2PRecvFileInfo info;
    std::optional<EP2PFileError> failure;
    {
        std::lock_guard guard(FFileLock);
        if (!Active() || !FIsAssignFile.load())
            return;
        const qint64 id = FLastRecvedBlockID;
        try {
            complete = ProcessFileBlock(ABuffer, ACount, id);
            // Only a written block moves the count on.
            FLastRecvedBlockID = id + 1;
        } catch (const EP2PFileError &error) {
            // Later blocks would land after a hole: take none of them.
            failure = error;
            CloseFiles();
            FIsAssignFile = false;
            FAwaitingData = false;
        }
        info = FInfo;
    }
    if (failure) {
        ReportError(*failure);
        return;
    }
    TP2PFileDataEvent onData;
    TP2PFileNotifyEvent onComplete;
    {
        std::lock_guard guard(FHandlerLock);
        onData = FOnRecvFileData;
        onComplete = complete ? FOnComplete : nullptr;
    }
    try {
        if (onData)
            onData(this, info.lRecvBytes, info.lFileSize, RecvRate());
        if (onComplete)
            onComplete(this);
    } catch (const std::exception &error) {
        OutputDebugString(
            QStringLiteral("file receiver event: %1").arg(QString::fromUtf8(error.what())));
    }
}

bool TP2PFileReceiver::ProcessFileBlock(const char *AData, qint64 ACount, qint64 AId)
{
    if (AId < 1 || AId > FInfo.lBlocks || FInfo.lRecvBytes >= FInfo.lFileSize)
        return false;
    const qint64 offset = (AId - 1) * P2PFileBlockSize;
    // A block is exactly what its place in the file holds; a longer one is cut there.
    const qint64 expected = std::min(P2PFileBlockSize, FInfo.lFileSize - offset);
    const qint64 count = std::min(ACount, expected);
    if (count != ACount)
        OutputDebugString(QStringLiteral("file block %1 of %2 held %3 bytes, %4 taken")
                              .arg(AId)
                              .arg(FFileName)
                              .arg(ACount)
                              .arg(count));
    const bool written = FBlockWriter ? FBlockWriter(FDataHandle, AData, count, offset)
                                      : WriteAt(FDataHandle, AData, count, offset);
    if (!written) {
        const int code = errno;
        throw EP2PFileError(QStringLiteral("cannot write %1: %2")
                                .arg(P2PFileTempName(FFileName, DataSuffix), ErrorText(code)),
                            P2PFileErrorReason(code, Tr("无法写入文件")), !DiskFull(code), code);
    }
    FInfo.lRecvBytes += count;
    FBitmap[int((AId - 1) / 8)] =
        char(quint8(FBitmap[int((AId - 1) / 8)]) | quint8(0x80 >> ((AId - 1) % 8)));
    SaveRecvFileInfo();
    if (FInfo.lRecvBytes != FInfo.lFileSize)
        return false;

    FAwaitingData = false;
    CloseFiles();
    ::unlink(TempPath(FFileName, InfoSuffix).constData());
    const QByteArray dataName = TempPath(FFileName, DataSuffix);
    const QByteArray finalName = QFile::encodeName(FFileName);
    // Never over a file that appeared meanwhile, but over the one the person chose to
    // replace. A name that cannot be made is a failure with its cause, never a success: the
    // bytes stay whole in the data file.
    bool named = false;
    if (FReplace)
        named = ::rename(dataName.constData(), finalName.constData()) == 0;
    else if ((named = ::link(dataName.constData(), finalName.constData()) == 0))
        ::unlink(dataName.constData());
    if (!named) {
        const int code = errno;
        throw EP2PFileError(
            QStringLiteral("cannot name the received file %1: %2").arg(FFileName, ErrorText(code)),
            P2PFileErrorReason(code, Tr("无法写入文件")), false, code);
    }
    return true;
}

void TP2PFileReceiver::CloseFiles()
{
    CloseHandle(FDataHandle);
    CloseHandle(FInfoHandle);
}

void TP2PFileReceiver::Stop()
{
    TP2PNoLossChannel::Stop();
    ClearFileBuffer();
    std::lock_guard guard(FFileLock);
    CloseFiles();
    FFileName.clear();
    FIdentity = {};
    FReplace = false;
    FInfo = {};
    FBitmap.clear();
    FLastRecvedBlockID = 1;
    FIsAssignFile = false;
    FAwaitingData = false;
}

QString TP2PFileReceiver::FileName() const
{
    std::lock_guard guard(FFileLock);
    return FFileName;
}

TP2PFileIdentity TP2PFileReceiver::Identity() const
{
    std::lock_guard guard(FFileLock);
    return FIdentity;
}

qint64 TP2PFileReceiver::FileSize() const
{
    std::lock_guard guard(FFileLock);
    return FInfo.lFileSize;
}

qint64 TP2PFileReceiver::RecvBytes() const
{
    std::lock_guard guard(FFileLock);
    return FInfo.lRecvBytes;
}

TP2PRecvFileInfo TP2PFileReceiver::RecvFileInfo() const
{
    std::lock_guard guard(FFileLock);
    return FInfo;
}

QByteArray TP2PFileReceiver::BlockBitmap() const
{
    std::lock_guard guard(FFileLock);
    return FBitmap;
}

qint64 TP2PFileReceiver::LastRecvedBlockID() const
{
    std::lock_guard guard(FFileLock);
    return FLastRecvedBlockID;
}

void TP2PFileReceiver::SetOnRecvFileData(TP2PFileDataEvent AValue)
{
    std::lock_guard guard(FHandlerLock);
    FOnRecvFileData = std::move(AValue);
}

void TP2PFileReceiver::SetOnComplete(TP2PFileNotifyEvent AValue)
{
    std::lock_guard guard(FHandlerLock);
    FOnComplete = std::move(AValue);
}

void TP2PFileReceiver::SetBlockWriter(TP2PFileBlockWriter AValue)
{
    std::lock_guard guard(FFileLock);
    FBlockWriter = std::move(AValue);
}
