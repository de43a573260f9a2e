// The shared files of a group or a room: the catalogue the server last listed, and the
// uploads and downloads, each queue served by a worker of its own that moves one item at a
// time, newest queued first, over a sub-command connection in blocks of 256 KiB.
#pragma once

#include "core/Common.h"
#include "core/Request.h"
#include "core/SubCmdExchange.h"
#include "directory/ShareFileNotices.h"
#include "platform/Worker.h"

#include <QString>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class TBindingEvent;
class TBitDocument;
class TTeamManager;
struct TTeamKind;

// One shared file or folder of the catalogue.
class TShareFileItem : public std::enable_shared_from_this<TShareFileItem> {
public:
    QString SID;
    qint32 MemberId = 0;
    QString Member_NickName;
    QString Member_ActualName;
    qint32 TeamId = 0; // the group or the room
    QString FileNameOrDir;
    bool IsDir = false;
    qint32 AllFileCount = 0;
    qint64 AllFileSize = 0;
    TDateTime CreateTime = 0; // local time

    qint32 GroupId() const { return TeamId; }
    qint32 RoomId() const { return TeamId; }
};

// What uploads and downloads share: their state flags, their progress and the rate figure.
// Flags and progress are written by the worker and read by the notice handlers (the worker
// waits for them) and by the UI thread.
class TShareTransferItem {
public:
    // The item's own number, unique in the program's run: rows act on their item by it,
    // never by the share it moves (two downloads of one share are two items).
    const qint64 Id = NextId();
    std::atomic<bool> TransmitStarted = false;
    std::atomic<bool> TransmitCanceled = false;
    std::atomic<bool> TransmitCompleted = false;
    std::atomic<bool> TransmitError = false;
    // Why it failed, in the user's words; written before TransmitError is set.
    QString ErrorText;
    qint32 TeamId = 0;
    qint32 MemberId = 0;
    QString SID;
    QString FileNameOrDir;
    bool IsDir = false;
    TFileItems AllFiles;
    std::atomic<qint32> AllFileCount = 0;
    std::atomic<qint64> AllFileSize = 0;
    std::atomic<qint32> CurFileIndex = 0;
    std::atomic<qint32> Percentage = 0;
    std::atomic<double> Rate = 0; // KiB per second
    QString SuperObjectCode;
    QString MsgId;

    qint32 GroupId() const { return TeamId; }
    qint32 RoomId() const { return TeamId; }
    // Counts bytes just moved into the rate: a sample every 600 ms, the mean of the last
    // five non-zero samples.
    void UpdateRate(qint64 ABytes);

private:
    static qint64 NextId();

    std::array<double, 5> FLastRates{};
    qint64 FTempReadBytes = 0;
    quint32 FLastTickCount = 0;
};

class TShareUploadItem : public TShareTransferItem,
                         public std::enable_shared_from_this<TShareUploadItem> {
public:
    // Set with TransmitCanceled: a running upload stops after the block in flight.
    std::atomic<bool> CancelSending = false;
    QString FontString;
    // The message that announces the share once it is up; empty for a panel folder.
    QString SuperObjectText;
    // Where the user's own copy of the file is written as its blocks go up; empty for none.
    QString LocalCopy;
};

class TShareDownloadItem : public TShareTransferItem,
                           public std::enable_shared_from_this<TShareDownloadItem> {
public:
    // The server listed nothing: the share is gone.
    std::atomic<bool> HasDelete = false;
    // A folder download: the folder that receives the share. A file download: the file,
    // the path actually written once its data begins.
    QString TargetPath;
    bool IsHintInChatBox = false;
    // The person chose the target and agreed to replace a file there (a save dialog): that
    // file gives way once the download is whole; any other file there stays and the download
    // takes a free name.
    bool ReplaceTarget = false;
    // It failed writing here for a cause the person can remove (a full disk): a new download
    // of the share may be tried. Written before TransmitError is set.
    bool Retryable = false;

    // The downloaded file or folder, for the desktop's file manager to show.
    QString TargetShownPath() const;
};

// A list of items with its own lock: the catalogue, in the server's order (newest first),
// and the two queues, where new items go in front.
template <class Item> class TShareList {
public:
    std::mutex &Lock() { return FLock; }
    // The items, taken under the lock.
    std::vector<std::shared_ptr<Item>> Items()
    {
        std::lock_guard guard(FLock);
        return FItems;
    }
    int Count()
    {
        std::lock_guard guard(FLock);
        return int(FItems.size());
    }

private:
    friend class TTeamShareFiles;
    std::mutex FLock;
    std::vector<std::shared_ptr<Item>> FItems;
};

using TShareFileList = TShareList<TShareFileItem>;
using TShareUploadList = TShareList<TShareUploadItem>;
using TShareDownloadList = TShareList<TShareDownloadItem>;

// The names each kind uses for the same classes.
using TGroupShareFileItem = TShareFileItem;
using TRoomShareFileItem = TShareFileItem;
using TGroupShareFileList = TShareFileList;
using TRoomShareFileList = TShareFileList;
using TGroupShareFilesUploadItem = TShareUploadItem;
using TRoomShareFilesUploadItem = TShareUploadItem;
using TGroupShareFilesDownloadItem = TShareDownloadItem;
using TRoomShareFilesDownloadItem = TShareDownloadItem;
using TGroupShareFilesUploadList = TShareUploadList;
using TRoomShareFilesUploadList = TShareUploadList;
using TGroupShareFilesDownloadList = TShareDownloadList;
using TRoomShareFilesDownloadList = TShareDownloadList;

// The waits of the transfers. A server that does not answer, or cannot be reached, fails the
// item after these bounds (about two minutes), so the items behind it go on.
struct TShareFileTimings : TSubCmdTimings {
    TShareFileTimings()
    {
        MaxConnectAttempts = 5;
        MaxSends = 4;
    }
};

// The shared files of one team kind, owned by its manager.
class TTeamShareFiles {
public:
    // The size of a block, and of the one buffer of a running transfer.
    static constexpr int BlockSize = 262144;

    explicit TTeamShareFiles(TTeamManager &AManager);
    // Unsubscribes, then stops the workers (abandoning a running transfer).
    ~TTeamShareFiles();
    TTeamShareFiles(const TTeamShareFiles &) = delete;
    TTeamShareFiles &operator=(const TTeamShareFiles &) = delete;

    TShareFileList *ShareFilesList() { return &FShareFilesList; }
    TShareUploadList *ShareFilesUploadList() { return &FUploadList; }
    TShareDownloadList *ShareFilesDownloadList() { return &FDownloadList; }
    TShareFileTimings &Timings() { return FTimings; }

    // The catalogue requests; each sends only while signed in and for a team the manager
    // holds. The catalogue changes only by their replies.
    void GetShareFiles(qint32 AId);
    TRequest RemoveShareFile(qint32 AId, const QString &ASID);

    // ALocalCopy: the user's own copy of a file, written from the blocks as they go up (a
    // copy made first held the upload back by the time it took). False when nothing was
    // queued.
    bool UploadShareFile(qint32 AId, const QString &AFileNameOrDir, const QString &SuperObjectCode,
                         const QString &fontString, const QString &SuperObjectText,
                         const QString &MsgId, const QString &ALocalCopy = QString());
    void CancelUploadShareFile(qint32 AId, const QString &ASID);
    void CancelUploadShareFileByCode(const QString &SuperObjectCode);

    void DownloadShareFile(qint32 AId, const QString &ASID, const QString &AFileNameOrDir,
                           bool AIsDir, const QString &ATargetPath, const QString &SuperObjectCode,
                           bool AIsHintInChatBox, const QString &AMsgId);
    // A download to a place the person chose in a save dialog, which asked before it offered
    // an existing file: a new download of its own, beside any other of the share, replacing
    // that file once whole. False when nothing was queued (signed out).
    bool SaveShareFileAs(qint32 AId, const QString &ASID, const QString &AFileNameOrDir,
                         bool AIsDir, const QString &ATargetPath);
    // A download into the user's ShareFiles folder under the name the server lists; a name
    // that would leave that folder is refused (false, nothing queued).
    bool DownloadShareFileToShareFolder(qint32 AId, const QString &ASID,
                                        const QString &AFileNameOrDir, bool AIsDir,
                                        const QString &SuperObjectCode, bool AIsHintInChatBox,
                                        const QString &AMsgId);
    // Marks the download AItemId (the item's Id) cancelled; a queued one is dropped before the
    // next is taken, a running one stops after the block in flight and its partial file is
    // removed. Other downloads of the same share go on.
    void CancelDownloadShareFile(qint32 AId, qint64 AItemId);

    // A full path for a download that names no existing file: the GUID tail of a stored
    // name is dropped, and "(n)" goes before the extension while the name is taken.
    static QString GetLocalFileName(const QString &targetPath);
    static bool ExtIsImageFiles(const QString &ext);
    // The share id of a new upload: 32 lower-case hexadecimal characters.
    static QString NewShareId();

private:
    // The two transfers of a share, each one chain of requests (ShareFiles.cpp).
    template <class Chain, class Item> friend class TShareChain;
    friend class TShareUpload;
    friend class TShareDownload;

    template <class Item>
    void WorkerLoop(TWorker &AWorker, TShareList<Item> &AQueue,
                    void (TTeamShareFiles::*ATransfer)(Item &));
    // Marks the first item that matches cancelled and wakes the worker.
    template <class Item, typename Match>
    void Cancel(TShareList<Item> &AQueue, TWorker &AWorker, Match AMatch);
    void UploadLoop();
    void DownloadLoop();
    // Puts the download first in its queue, tells the windows and wakes the worker.
    void Queue(const std::shared_ptr<TShareDownloadItem> &AItem);
    void UploadShareFilesByThread(TShareUploadItem &AItem);
    void DownloadShareFilesByThread(TShareDownloadItem &AItem);
    // Ends the item as failed: AWhy for the log, AReason for the user.
    void Fail(TShareUploadItem &AItem, const QString &AWhy, const QString &AReason);
    void Fail(TShareDownloadItem &AItem, const QString &AWhy, const QString &AReason);
    void AddIdNodes(TBitDocument &ADoc, const TShareTransferItem &AItem) const;
    // Signed in, and the team is held.
    bool SignedInFor(qint32 AId) const;
    void OnGetShareFilesAck(const TBitDocument &ADoc);
    void OnRemoveShareFileAck(const TBitDocument &ADoc);
    void SaveLocalFileName(const QString &AMsgId, const QString &ALocalFileName) const;

    TTeamManager &FManager;
    const TTeamKind &FKind;
    const TShareFileNotices &FNotices;
    TShareFileTimings FTimings;
    TShareFileList FShareFilesList;
    TShareUploadList FUploadList;
    TShareDownloadList FDownloadList;
    TWorker FUploadWorker;
    TWorker FDownloadWorker;
    std::vector<std::unique_ptr<TBindingEvent>> FSubscriptions;
};
