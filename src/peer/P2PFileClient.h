// The file channel: the bytes of one file at a time between two peers over a reliable
// peer-to-peer channel. The sender reads the file in blocks of 65536 bytes; the receiver
// writes them into "<name>.data.tmp" beside a resume record "<name>.info.tmp", so that a
// broken transfer of the same file goes on at the block where it stopped, and the finished
// data file takes the file's own name.
#pragma once

#include "core/Exception.h"
#include "core/P2PBase.h"

#include <QByteArray>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

constexpr qint64 P2PFileBlockSize = 65536;

// The number of blocks of a file of that size: ceil(size / 65536).
qint64 P2PFileBlockCount(qint64 AFileSize);

// One block read or received: its number (from 1) and its bytes.
struct TP2PFileBlock {
    qint64 BlockId = 0;
    QByteArray Buffer;
};

// The resume record, also the head of the ".info.tmp" file (24 bytes, little-endian),
// followed there by one bit per block (block b in byte (b - 1) / 8 under 0x80 >> ((b - 1) % 8))
// and, when the file is known, "TFID" and the 32 bytes of its identity.
struct TP2PRecvFileInfo {
    qint64 lFileSize = 0;
    qint64 lRecvBytes = 0;
    qint64 lBlocks = 0;
};

// What a received file is known again by: a digest of its sender, the name it was offered
// under, its size and the sender's mark of its content. Unfinished data goes on only with
// the same file from the same sender. Unknown when the sender gave no mark (a program that
// does not send one): the data of such a file is never gone on with.
class TP2PFileIdentity {
public:
    TP2PFileIdentity() = default;
    // AContentMark as it came from the peer: anything but a mark of the form ContentMark
    // makes gives an unknown identity.
    static TP2PFileIdentity Of(qint32 ASenderId, const QString &AOfferedName, qint64 AFileSize,
                               const QString &AContentMark);
    // The 32 bytes of a record; anything else is unknown.
    static TP2PFileIdentity FromDigest(const QByteArray &ADigest);

    bool Known() const { return !FDigest.isEmpty(); }
    const QByteArray &Digest() const { return FDigest; }
    bool operator==(const TP2PFileIdentity &) const = default;

private:
    QByteArray FDigest;
};

// A channel's file could not be read or written. The message is the detail for the log;
// Reason is what the user is told; Resumable says whether the bytes received so far stay
// for a later transfer of the file to go on from (a full disk keeps nothing: what was kept
// would keep the disk full). Errno is the system's error of a failed write here (0 for any
// other failure): what decides whether the receive may be tried again.
class EP2PFileError : public Exception {
public:
    EP2PFileError(const QString &ADetail, const QString &AReason, bool AResumable, int AErrno = 0)
        : Exception(ADetail), Reason(AReason), Resumable(AResumable), Errno(AErrno)
    {
    }
    QString Reason;
    bool Resumable;
    int Errno;
};

// The user's words for a read or write that failed with AErrno: the common causes by name,
// anything else as AWhat followed by the system's text.
QString P2PFileErrorReason(int AErrno, const QString &AWhat);

// The temporary file beside a received file: its name with ASuffix (".data.tmp",
// ".info.tmp") appended, or, when that is longer than a file name may be, a shortened name
// that is the same for every transfer of that file, so that a resume finds it.
QString P2PFileTempName(const QString &AFileName, const QString &ASuffix);

// Deletes the unfinished data file and resume record beside a received file's final path.
void RemoveP2PFileTemporaries(const QString &AFileName);
// Whether a received file's unfinished data file is there.
bool HasP2PFileTemporaries(const QString &AFileName);
// Whether the unfinished data beside the final path is that of the file: a sound record of
// its size and of its known identity.
bool P2PFileTemporariesAreOf(const QString &AFileName, qint64 AFileSize,
                             const TP2PFileIdentity &AIdentity);

class TP2PFileChannel;
// Progress of a channel: the bytes done, the file's size and the channel's rate in KiB/s.
// Runs on the channel's own threads.
using TP2PFileDataEvent = std::function<void(TP2PFileChannel *Sender, qint64 APosition,
                                             qint64 AFileSize, double dblRate)>;
using TP2PFileNotifyEvent = std::function<void(TP2PFileChannel *Sender)>;
// A channel gave up its file (it could not be read or written): why, once per file.
using TP2PFileErrorEvent =
    std::function<void(TP2PFileChannel *Sender, const EP2PFileError &AError)>;
// Writes bytes at an offset of an open file; false (errno set) on failure. Tests put in a
// writer that fails to show what a full disk does.
using TP2PFileBlockWriter =
    std::function<bool(int AHandle, const char *ABuffer, qint64 ACount, qint64 AOffset)>;

// What both sides share: a small buffer of recently handled blocks, dropped oldest first.
class TP2PFileChannel : public TP2PNoLossChannel {
public:
    int FileBufferSize() const;
    // Values below one block keep one block.
    void SetFileBufferSize(int AValue);
    int FileBufferBytes() const;
    void ClearFileBuffer();
    void SetOnError(TP2PFileErrorEvent AValue);

protected:
    // Tells the error handler, or the debugger output when there is none.
    void ReportError(const EP2PFileError &AError);
    // Keeps a copy of the bytes as block AId, dropping the oldest blocks first while the
    // buffer would grow beyond its size.
    TP2PFileBlock AddFileDataToBuffer(const QByteArray &AData, qint64 AId);

private:
    mutable std::mutex FBlockListLock;
    std::deque<TP2PFileBlock> FFileBlockList;
    int FFileBufferSize = 655360;
    int FFileBufferBytes = 0;
    std::mutex FErrorLock;
    TP2PFileErrorEvent FOnError;
};

class TP2PFileSender : public TP2PFileChannel {
public:
    ~TP2PFileSender() override;

    // False while active, for an empty name, or for a file that cannot be opened.
    bool AssignFile(const QString &AFileName);
    // A mark of the assigned file's content, for the receiver to know the file again when a
    // broken transfer is offered anew: a digest of its size, its modification time and blocks
    // spread over it (64 hexadecimal digits). Empty when no file is assigned or it cannot be
    // read.
    QString ContentMark() const;
    void SetStartBlockId(qint64 AValue) { FStartBlockId = AValue; }
    qint64 StartBlockId() const { return FStartBlockId.load(); }
    // Blocks AStart to AEnd (cut at the file's end), kept in the buffer; the first of them,
    // or nothing when AStart lies past the end or no file is open. Raises EP2PFileError when
    // the file cannot be read (or has become shorter than it was).
    std::optional<TP2PFileBlock> ReadFileBlock(qint64 AStart, qint64 AEnd);
    void Stop() override;

    QString FileName() const;
    qint64 FileSize() const { return FFileSize.load(); }
    qint64 FileBlocks() const { return FFileBlocks.load(); }
    bool IsAssignFile() const { return FIsAssignFile.load(); }
    void SetOnSendFileData(TP2PFileDataEvent AValue);

protected:
    // One block per call, each block once. A block that cannot be read ends the sending:
    // the error is reported once and nothing more is queued.
    void FillSendQueue() override;

private:
    mutable std::mutex FFileLock; // the descriptor and the name
    int FFileHandle = -1;
    QString FFileName;
    std::atomic<qint64> FFileSize{0};
    std::atomic<qint64> FFileBlocks{0};
    std::atomic<qint64> FStartBlockId{1};
    std::atomic<bool> FIsAssignFile{false};
    mutable std::mutex FHandlerLock;
    TP2PFileDataEvent FOnSendFileData;
};

class TP2PFileReceiver : public TP2PFileChannel {
public:
    ~TP2PFileReceiver() override;

    // Opens the data file and the resume record beside the final path: unfinished data of
    // the same file (P2PFileTemporariesAreOf) is gone on with; with none there the file
    // starts afresh. False while active, for an empty name or a size of 0. Raises
    // EP2PFileError when a file of the final name exists (a received file never replaces one,
    // unless AReplace: the person chose that file and agreed to replace it, and it is replaced
    // only once the whole file has come), when any other unfinished data lies there (it is
    // left as it is: it may be what another transfer kept), or when the files cannot be made;
    // nothing made here is left, and the channel then names no file.
    bool AssignFile(const QString &AFileName, qint64 AFileSize,
                    const TP2PFileIdentity &AIdentity = {}, bool AReplace = false);
    void Stop() override;
    // Closes the file and deletes its data file and resume record: the transfer that wrote
    // them cannot go on.
    void DiscardTemporaryFiles();

    QString FileName() const;
    TP2PFileIdentity Identity() const;
    qint64 FileSize() const;
    qint64 RecvBytes() const;
    TP2PRecvFileInfo RecvFileInfo() const;
    QByteArray BlockBitmap() const;
    // The number the next delivered block is written as.
    qint64 LastRecvedBlockID() const;
    bool IsAssignFile() const { return FIsAssignFile.load(); }
    void SetOnRecvFileData(TP2PFileDataEvent AValue);
    // Once, after the last byte is written and the data file has its own name.
    void SetOnComplete(TP2PFileNotifyEvent AValue);
    // An empty writer restores the plain one.
    void SetBlockWriter(TP2PFileBlockWriter AValue);

protected:
    // Writes the next block. A block that cannot be written ends the receiving (the error is
    // reported once) and leaves the record at the last block written, so that a later
    // transfer resumes at the lost block, unless the disk is full.
    void RecvData(const char *ABuffer, qint64 ACount) override;
    // While blocks of the assigned file are still to come: a sender silent for the time-out
    // is given up.
    bool AwaitsPeer() const override { return FAwaitingData.load(); }

private:
    void SaveRecvFileInfo();
    // Returns whether the file is complete afterwards.
    bool ProcessFileBlock(const char *AData, qint64 ACount, qint64 AId);
    void CloseFiles();

    mutable std::mutex FFileLock; // both descriptors, the record and the bitmap
    int FDataHandle = -1;
    int FInfoHandle = -1;
    QString FFileName;
    TP2PFileIdentity FIdentity;
    TP2PRecvFileInfo FInfo;
    QByteArray FBitmap;
    qint64 FLastRecvedBlockID = 1;
    std::atomic<bool> FIsAssignFile{false};
    std::atomic<bool> FAwaitingData{false};
    bool FReplace = false;
    mutable std::mutex FHandlerLock;
    TP2PFileDataEvent FOnRecvFileData;
    TP2PFileNotifyEvent FOnComplete;
    TP2PFileBlockWriter FBlockWriter;
};

// The endpoint of one file-transfer session: the base endpoint as it is.
class TP2PFileClient : public TP2PClient {
public:
    ~TP2PFileClient() override { Logout(); }
};
