// A file or folder moved to or from the server as one chain of sub-command requests: a start,
// the blocks, a finish, each answered with "errorcode" 0 (a file's blocks go a few ahead of
// their replies; everything else waits for the reply before the next request). Each kind of
// transfer (shared files, offline files) is one small class per direction that names its
// requests and fills their heads; the walk over the entries, the batching of entries without
// data, the reading and writing of blocks and their checks are written here once.
#pragma once

#include "core/Common.h"
#include "core/SubCmdExchange.h"

#include <QString>
#include <QStringList>

#include <functional>

// How a chain ended.
enum class TTransferEnd {
    Completed,
    Cancelled, // by the user
    Failed,    // Failure() says why
    Abandoned, // its worker is ending, or the kind has said all there is to say
};

class TSubCmdTransfer {
public:
    virtual ~TSubCmdTransfer() = default;
    TSubCmdTransfer(const TSubCmdTransfer &) = delete;
    TSubCmdTransfer &operator=(const TSubCmdTransfer &) = delete;

    const QString &Failure() const { return FFailure; }
    // The non-zero "errorcode" the server refused a request with, 0 for any other end.
    qint32 RefusedCode() const { return FRefusedCode; }
    // The failure in the user's words: which side or step failed (a refusal with the
    // server's code), for the rows and notices that show it.
    QString FailureReason() const;
    // The system's error of a file or folder that could not be made or written here; 0 when
    // the chain failed anywhere else (the server, the connection).
    int LocalErrno() const { return FLocalErrno; }
    // The event that ends a wait for a reply besides the reply itself: the owner's worker
    // passes its wake event, which its stop and the cancels set.
    void SetWakeEvent(TWakeEvent *AEvent) { FExchange.SetWakeEvent(AEvent); }

protected:
    // AStopped is asked while waiting: true abandons the request in flight (StopReason says
    // what that means). Blocks are at most ABlockSize bytes.
    TSubCmdTransfer(const TSubCmdTimings &ATimings, std::function<bool()> AStopped,
                    qint64 ABlockSize);

    TBitDocument &Request() { return FExchange.Request(); }
    const TBitDocument &Reply() { return FExchange.Response(); }
    // Sends the request and waits: true for a reply with "errorcode" 0; otherwise the end
    // is set and false returned.
    bool Step();
    // The same in two halves, for the blocks of a file: Post sends the request as it is now
    // and Collect takes the reply to the oldest one posted. Up to BlocksInFlight blocks are
    // on their way at once, so that neither side waits for the other between blocks: the
    // server reads one block ahead of the one it stores, and the rest wait in the socket
    // buffers to cover a moment when the sender is not scheduled.
    static constexpr int BlocksInFlight = 8;
    // A download asks fewer ahead: every block asked is held by the server and by this side
    // at once, and more than a few of them crowd each other out of the processor's caches
    // before they are sent and written (8 ahead moved a third less than 4 on a busy machine).
    static constexpr int BlocksAskedAhead = 4;
    bool Post();
    bool Collect();
    int Posted() const { return FExchange.Posted(); }
    // Ends the chain as failed (or as the kind says) and returns false.
    bool Fail(const QString &AWhy);
    TTransferEnd FailedWith(const QString &AWhy);
    // A failure of this side's own disk: AErrno is kept for the reason and the retry.
    TTransferEnd FailedHere(const QString &AWhy, int AErrno);
    bool EndAs(TTransferEnd AEnd);

    // The user's cancel, asked after each block.
    virtual bool Cancelled() const { return false; }
    // What a stopped wait means: by default the worker's end.
    virtual TTransferEnd StopReason() const { return TTransferEnd::Abandoned; }
    // After each answered data request: the bytes of the block and the file's percentage, or
    // 0 and -1 for entries without data.
    virtual void Progress(qint64 ABytes, int APercent) = 0;

    TTransferEnd FEnd = TTransferEnd::Completed;
    const qint64 FBlockSize;

    // A file's answered block: Progress is told when the file's percentage changes, with
    // the bytes answered since it was last told.
    void Advance(qint64 ABytes, int APercent);
    void FileStarts() { FReportedPercent = -1; }

private:
    // The end of a request's wait: true for a reply with "errorcode" 0.
    bool Answered(TExchangeResult AResult);

    qint64 FUnreported = 0;
    int FReportedPercent = -1;
    qint32 FRefusedCode = 0;
    QString FRefusedName; // the request refused

    TSubCmdExchange FExchange;
    QString FFailure;
    int FLocalErrno = 0;
};

// To the server: the start request, then one data request per block of each file, each
// carrying its file's entry under "transmitfiles" with "blockoffset" and "blockdata";
// folders and empty files wait in "transmitfiles" for the next request (each goes at once
// from the hundredth entry on), then the finish request.
class TSubCmdUpload : public TSubCmdTransfer {
public:
    TTransferEnd Run(const TFileItems &AEntries);

protected:
    using TSubCmdTransfer::TSubCmdTransfer;

    // The head (name and the kind's fields) of each request, on an emptied request.
    virtual void Start(TBitDocument &ARequest) = 0;
    virtual void Block(TBitDocument &ARequest) = 0;
    virtual void Finish(TBitDocument &ARequest) = 0;
    // The entry's name as the server keeps it.
    virtual QString EntryName(const TFileItem &AEntry) const = 0;
    // Before each entry, numbered from 1.
    virtual void Entering(int AIndex) { Q_UNUSED(AIndex); }
};

// From the server: the start request, whose reply lists the entries; one data request per
// block ("filename", "blockoffset", "blocksize" in the head), whose reply holds exactly that
// many bytes in "blockdata"; then the finish request. A file that does not end whole is
// removed, so that no part is taken for the whole.
class TSubCmdDownload : public TSubCmdTransfer {
public:
    TTransferEnd Run();

protected:
    using TSubCmdTransfer::TSubCmdTransfer;

    // One entry of the list and where it is written.
    struct TEntry {
        TFileItem Item;
        QString Path;
    };

    virtual void Start(TBitDocument &ARequest) = 0;
    // The entries of the start's reply with their local paths (checked by the kind); false
    // ends the chain as set by Fail or EndAs.
    virtual bool Listed(const TBitDocument &AReply, std::vector<TEntry> &AEntries) = 0;
    virtual void Block(TBitDocument &ARequest) = 0;
    virtual void Finish(TBitDocument &ARequest) = 0;
    // The path a file is created at, from its planned path (a free name, a renamed
    // program); empty ends the chain as set by Fail.
    virtual QString FilePath(const TFileItem &AItem, const QString &APath) = 0;
    // The file that the one written at AWritten takes the place of once it is whole (a file
    // the person chose to replace); empty when it is the file itself.
    virtual QString Replaces(const QString &AWritten) const
    {
        Q_UNUSED(AWritten);
        return QString();
    }
    // A file written whole, at its final path.
    virtual void FileDone(const QString &APath) { Q_UNUSED(APath); }
    virtual void Entering(int AIndex) { Q_UNUSED(AIndex); }
};
