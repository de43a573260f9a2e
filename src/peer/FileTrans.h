// File transfers between the user and one other user: the sessions (offer, link set-up on
// the LAN, across the Internet or through the server's relay, then the blocks) and the
// manager that owns them, routes the server's pushes to them and keeps the history of
// completed transfers in "FileTransMng.xml".
#pragma once

#include "core/Common.h"
#include "core/ManagerLock.h"
#include "core/Types.h"
#include "messaging/ChatFileTransfers.h"
#include "peer/P2PFileClient.h"

#include <QElapsedTimer>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TBindingEvent;
class TBitDocument;
class TBitNode;
class TFileTransManager;
class TWorker;

enum TFileTransSessionState : std::uint8_t {
    ftssWaiting,     // offered, not yet accepted
    ftssP2PBuilding, // accepted, link being built
    ftssTransmiting, // data moving
    ftssCompleted,
};

// The waits of the online road; production keeps these, tests shorten the punching to 0
// to force the relay.
struct TFileTransTimings {
    int SenderLoginWait = 5000;
    int ReceiverLoginWait = 3000;
    int LanPunchWait = 2000;
    int NetPunchWait = 3000;
    // The offline road: each connection attempt, and the wait before a request without a
    // reply is sent again.
    int OfflineConnectWait = 3500;
    int OfflineResendAfter = 30000;
    // How long the online road's channel waits for a peer that has stopped answering.
    int PeerTimeout = 30000;
    // How long an accepted online transfer may take to set up its link before it ends as
    // failed: the receiver no longer says "正在建立连接..." for a peer that never answers.
    int ConnectWait = 30000;
};

// One transfer of one file or folder. Windows read the fields under the manager's lock.
class TFileTransSession {
public:
    explicit TFileTransSession(TFileTransManager *AManager);
    ~TFileTransSession();
    TFileTransSession(const TFileTransSession &) = delete;
    TFileTransSession &operator=(const TFileTransSession &) = delete;

    TFileTransManager *FFileTransManager;
    TFileTransSessionState FSessionState = ftssWaiting;
    qint32 FSender_UserId = 0;
    QString FSender_ActualName;
    QString FSender_NickName;
    bool FSenderIsMe = false;
    qint32 FReceiver_UserId = 0;
    QString FReceiver_ActualName;
    QString FReceiver_NickName;
    QString FSID;
    // Sender: the full local path (a folder with a trailing "/"). Receiver: the offered name.
    QString FFileNameOrDir;
    QString FFileShowName;
    bool FIsDir = false;
    QImage FFileIcon;
    TFileItems FAllFiles;
    qint64 FAllFileSize = 0;
    qint32 FAllFileCount = 0;
    qint32 FCurFileIndex = 0;
    std::atomic<qint32> FPercentage{0};
    std::atomic<double> FRate{0};
    QString FSuperObjectCode;
    bool FTransmitCompleted = false;
    QString FMsgId;
    QString FSuperObjectText;
    QString FFontString;
    bool FOnlineFlag = false;
    bool FIsOfflineFiles = false;
    bool FPrepareAccept = false;
    // Receiver: the chosen path of the file, or the parent folder (trailing "/") of a folder.
    QString FTargetPath;
    // The person chose FTargetPath itself in a save dialog that asked before replacing a file
    // there: the received file takes its place (never another transfer's kept data).
    bool FReplaceTarget = false;
    // The transfer failed: an offline worker's request was refused, or a file of the online
    // road could not be read or written, here or at the peer. A failed session has ended:
    // it stays listed, with FErrorText saying why, until it is removed. An offer the peer's
    // safety level refused carries that reason too, for the windows told of the refusal.
    std::atomic<bool> FSessionError{false};
    QString FErrorText;
    // A failure of this side's own step (the offer, the acceptance, an offline upload or
    // download) that the server refused for now or whose answer was lost: the offer stands,
    // and the row offers to try the step again.
    bool FRetryable = false;
    // The transfer ended because its peer left (signed out, or the link to it dropped): a
    // file of the user's own may still go to the server as an offline file.
    bool FPeerGone = false;
    // Sender: the peer ended the transfer for a failure on its side (its disk was full): its
    // 重试 accepts the offer again, and the transfer starts over.
    bool FPeerMayRetry = false;
    // When the link began to be set up (ftssP2PBuilding).
    QElapsedTimer FConnecting;
    // Receiver: the file whose unfinished data a failed transfer kept for a later transfer
    // of it to go on from; it goes with the session's removal. Empty when none was kept.
    QString FPartialFile;
    TDateTime FCompleteTime = 0;
    QString FCompleteTimeString;
    // The first block the sender was told to start from in the last answer (resume), on
    // either side.
    std::atomic<qint64> FLastStartBlockId{0};
    // The rate of the offline road, measured as the online roads measure theirs: over windows
    // of their true length.
    TP2PRateMeter FOfflineRate;

    // The other party of the transfer.
    qint32 PeerUserId() const { return FSenderIsMe ? FReceiver_UserId : FSender_UserId; }
    // Whether the transfer has ended, done or failed: nothing more happens to it, and no
    // window counts it among the transfers still running.
    bool Finished() const { return FSessionState == ftssCompleted || FSessionError; }
    // A failed receive that the person may try again (its row and its card offer 重试).
    bool RetryableReceive() const { return FSessionError && FRetryable && !FSenderIsMe; }
    // A send of the user's own whose peer left before it ended: it can go offline instead.
    bool CanSendOffline() const
    {
        return FSenderIsMe && FSessionError && FPeerGone && !FIsOfflineFiles;
    }
    // Enters ftssP2PBuilding, from when the link's set-up is timed.
    void StartConnecting();
    TP2PFileClient *P2PFileClient() const { return FP2PFileClient.get(); }
    TP2PFileSender *P2PFileSender() const { return FP2PFileSender.get(); }
    TP2PFileReceiver *P2PFileReceiver() const { return FP2PFileReceiver.get(); }

    // The icon of the name's kind of file (empty while no icon source is set).
    void CreateExtIcon();
    void GetAllFiles();
    // Stops every thread and channel of the session and waits for them.
    void ClearSession();

    // The online road, step by step (UI thread unless said otherwise).
    void Sender_P2PRequest();
    void Receiver_OnP2PRequest(const TBitDocument &ADoc);
    void Sender_OnP2PResponse(const TBitDocument &ADoc);
    void Sender_TransmitFilesRequest();
    void Receiver_OnTransmitFilesRequest(const TBitDocument &ADoc);
    // Also from the receiving channel's thread when a file is complete.
    void Receiver_TransmitFilesResponse(bool ANeedTransmit, qint64 AHasRecvBytes);
    void Sender_OnTransmitFilesResponse(bool ANeedTransmit, qint64 AHasRecvBytes);
    void Sender_TransmitComplete();
    void Receiver_TransmitComplete();
    void Receiver_P2PResponse(const QString &AIP, int APort, bool ASuccess);
    void CheckExistsTargetPath();

    // The worker bodies of the two connect threads.
    void WorkByThread_Sender_P2PRequest(TWorker &AThread);
    void WorkByThread_Receiver_OnP2PRequest(TWorker &AThread, const TBitDocument &ADoc);

    // The offline road through the server (UI thread): the sender's upload and the
    // receiver's download, each on a worker of its own. A completed download whose file has
    // gone asks the user and, on yes, starts again as a new session (this one is freed).
    void UploadOfflineFiles();
    void DownloadOfflineFiles();
    void StartDownloadOfflineFilesThread();
    // The worker bodies.
    void UploadOfflineFilesByThread(TWorker &AThread);
    void DownloadOfflineFilesByThread(TWorker &AThread);
    // Counts bytes moved into the rate of the offline road.
    void UpdateRate(qint64 ABytes);
    // The name the offline road gives the upload: the file code without its markup, or the
    // file's or folder's own name when it came with no code.
    QString OfflineName() const;
    // The path a received item is written to; empty when its name is refused.
    QString LocalPathOf(const QString &AFileName);
    // Where a received file or folder goes; a file's shown name follows it, so that rows and
    // notices name the file as it is stored (numbered, renamed, without the sender's id).
    void SetTargetPath(const QString &APath);
    // The name shown for an offered item before it has a place here: its last component, an
    // offline file's without the sender's id.
    static QString OfferedShowName(const QString &AFileNameOrDir, bool AOffline);
    // Sender: the name the item is offered under, the file's or folder's own name.
    QString OfferedName() const;

    // Where the session's item lies: the sent file or folder, or the received one (a
    // received program found under its renamed name when only that is there); empty for a
    // received folder whose name would lead out of its target.
    QString ItemPath() const;

    // The desktop's two ways to a file or folder: opened with its default handler, or shown
    // selected in the file manager. The desktop's own unless a caller gives others.
    struct TDesktop {
        std::function<bool(const QString &APath)> Open;
        std::function<bool(const QString &APath)> ShowInFolder;
    };
    // For the windows: the received item (receiver) or the sent one (sender) shown selected
    // in the file manager, or opened with its default handler; nothing when it is not there.
    // A program or script, and a received one renamed with ".重命名", is never opened: it is
    // shown in its folder.
    void OpenTargetDirectory(const TDesktop &ADesktop = {}) const;
    void OpenTargetFile(const TDesktop &ADesktop = {}) const;
    void OpenSendDirectory(const TDesktop &ADesktop = {}) const;
    void OpenSendFile(const TDesktop &ADesktop = {}) const;
    // The item of this side of the session (sent or received), opened or shown.
    void OpenItem(const TDesktop &ADesktop = {}) const;
    void ShowItemInFolder(const TDesktop &ADesktop = {}) const;

private:
    // Where the received file or folder lies.
    QString ReceivedPath() const;
    // Starts a worker of the session; an exception in its body is logged under AWork.
    void StartWorker(std::unique_ptr<TWorker> &AWorker, const char *AName, const char *AWork,
                     std::function<void(TWorker &)> ABody);
    void TransmitComplete(bool ASender);
    // Signs the endpoint in, trying until it answers or the thread is told to stop.
    bool LoginByThread(TWorker &AThread, int AWait);
    void OnProgress(qint64 APosition, qint64 ASize, double ARate);
    // The channel events that end the transfer, from the channel's thread.
    void BindChannelError(TP2PFileChannel *AChannel);
    // Writes what the completed transfer leaves in the conversation's history.
    void RecordCompletion() const;
    // Copies, taken on the UI thread, of what the connect threads need of the session.
    void TakeServerAddress();
    // An offline worker's failure: the detail for the log, the reason for the user, and
    // whether the row may try the transfer again.
    void OfflineFailed(const QString &AWhy, const QString &AReason, bool ARetryable);

    std::unique_ptr<TWorker> FFileSenderP2PConnectThread;
    std::unique_ptr<TWorker> FFileReceiverP2PConnectThread;
    std::unique_ptr<TWorker> FUploadOfflineFilesThread;
    std::unique_ptr<TWorker> FDownloadOfflineFilesThread;
    std::unique_ptr<TP2PFileClient> FP2PFileClient;
    std::unique_ptr<TP2PFileSender> FP2PFileSender;
    std::unique_ptr<TP2PFileReceiver> FP2PFileReceiver;
    bool FTargetChecked = false;
    QString FServerHost;
    int FServerPort = 0;
    QString FNickName;
};

class TFileTransManager : public TManagerLock, public TChatFileTransfers {
public:
    TFileTransManager();
    ~TFileTransManager();

    // Takes this manager's part of the sign-in reply: the history of transfers.
    void InitWhenLoginSuccess(TBitDocument *ADoc);
    // The list lives on until the next sign-in reloads it.
    void UpdateDataWhenLogout();
    void InstallBindingEvents();
    void UnInstallBindingEvents();

    // The sessions, newest first; walk them under Lock.
    const std::vector<std::unique_ptr<TFileTransSession>> &Sessions() const { return FSessions; }
    TFileTransSession *FindSessionBySID(const QString &ASID, bool ALock);
    TFileTransSession *FindSessionBySuperObjectCode(const QString &ACode);
    // Whether a session (with that peer, or any when APeerId is 0) is not completed.
    bool HasUnfinishedSession(qint32 APeerId);

    // Offers a file or folder to a user; false (nothing sent) when not signed in, for an
    // empty path, a file in use or an unknown receiver.
    [[nodiscard]] bool SendFile(qint32 AReceiverId, const QString &APath, QString &ANewSID,
                                const QString &AFileCode);
    // The same for a file of the chat input box, whose offer travels in the chat message.
    [[nodiscard]] bool SendInputBoxFile(qint32 AReceiverId, const QString &APath, QString &ANewSID,
                                        const QString &AFileCode, const QString &AMsgId,
                                        const QString &AMsgText,
                                        const QString &AFontString) override;
    // Moves a session the user sends to the offline road and starts its upload.
    void SendFileByOffline(const QString &ASID);
    void SendInputBoxFileByOffline(const QString &ASID) override;
    void AcceptFile(const QString &ASID, bool AAccepted, const QString &ATargetPath);
    void AcceptInputBoxFile(const QString &ASID, bool AAccepted, const QString &ATargetPath,
                            const QString &AFileCode);
    // Accepts a file into the file the person chose (and agreed to replace) in a save dialog.
    void AcceptFileAs(const QString &ASID, const QString &AChosenFile);
    void PrepareAcceptFile(const QString &ASID);
    // A person's cancel: the session goes, and a cancel that does not reach the peer (which
    // may then still wait for the transfer) is told in the toast of failed requests.
    void CancelFile(const QString &ASID);
    // Tries the step of a retryable failed session again (FRetryable): the offer, the
    // acceptance, or the offline upload or download, as the person asked it the first time.
    void RetrySession(const QString &ASID);
    void RefuseBySafeLevel(const QString &ASID, qint32 ASenderId);
    // A failed receive's removal takes the data it kept for a later transfer with it.
    void RemoveCompletedSession(const QString &ASID, bool ALock);
    // Every finished session but a failed receive that kept data (its row says so and
    // removes it itself).
    void ClearCompletedSessions(bool ALock);
    void GetOfflineFiles();
    // The offline re-download of a completed session whose file has gone: the session is
    // announced removed and freed, and a new one with its file takes the first place.
    void DownloadOfflineFilesAgain(TFileTransSession *ASession);
    // A received chat message that names a transfer: the session takes the message's id
    // when the message comes from the session's peer.
    void TieReceivedMessage(const QString &ASID, const QString &AMsgId, qint32 ASenderId) override;
    // A record for an offline file the user accepts from a message when the transfer list
    // lacks it (its history was cleared): put first in the list, waiting, with the message's
    // id and users. A record the list holds already is returned as it is.
    TFileTransSession *AddOfflineFileSession(const QString &ASID, const QString &AFileName,
                                             const QString &AMsgId, qint32 ASenderId,
                                             qint32 AReceiverId);

    // The chat message that tells the receiver an offline file of the input box is on the
    // server, sent once its upload is complete: the file's code becomes a received-file code.
    void AnnounceInputBoxFile(const TFileTransSession &ASession);
    static QString ReceivedFileContent(const QString &AText, const QString &ACode,
                                       const QString &ASID);

    // Queues the session's notice for the next refresh tick, from any thread.
    void RefreshSession(TFileTransSession *ASession);
    // Whether a refresh tick is due: only while a session waits for its notice.
    bool RefreshSessionTimerActive() const { return FRefreshSessionTimer.isActive(); }
    void RemoveSession(TFileTransSession *ASession);
    // Ends a transfer that cannot go on (its file cannot be read or written, or no file can
    // be made for it), from any thread: later, on the UI thread, the detail is logged once,
    // the peer is told with a cancel that carries the reason, a received file's temporary
    // files go unless they can be resumed from, the session stops its work and stays listed
    // as failed, and "Client:OnFailFileTransSession" tells the windows.
    void FailSession(const QString &ASID, const EP2PFileError &AFailure);
    // An offline worker's failure: as FailSession, and ARetryable says the row may try the
    // transfer again (the server still holds, or may take, the file).
    void FailOfflineSession(const QString &ASID, const EP2PFileError &AFailure, bool ARetryable);
    // Ends a transfer whose peer is gone (signed out, or silent on the channel), from any
    // thread: later, on the UI thread, the session stops its work and stays listed as failed
    // for AReason; a received file's unfinished data stays for a later transfer to go on
    // from, and the row says so. Nothing is sent to the peer.
    void LosePeer(const QString &ASID, const QString &AReason);
    // A row of the conversation's history with a transfer's peer, at the server's time.
    static void AddHistoryRow(const QString &AContent, qint32 ASenderId,
                              const QString &ASenderActual, const QString &ASenderNick,
                              qint32 AReceiverId, const QString &AReceiverActual,
                              const QString &AReceiverNick);
    // A receiving session takes up the unfinished data of AFileName: a failed session that
    // kept it no longer holds it.
    void TakeOverPartialFile(const TFileTransSession *ASession, const QString &AFileName);
    // Whether a running transfer writes AFileName's unfinished data now.
    bool IsReceivingInto(const QString &AFileName);
    // What receiving channels write blocks with (tests make it fail).
    void SetBlockWriter(TP2PFileBlockWriter AValue) { FBlockWriter = std::move(AValue); }
    const TP2PFileBlockWriter &BlockWriter() const { return FBlockWriter; }
    void OnRefreshSessionTimer();

    // A free path for a received file: the GUID tail of a stored name is dropped, the rest
    // made a name the file system takes (StoredFileName), and a taken name gets "(1)",
    // "(2)", ... before its extension.
    static QString GetLocalFileName(const QString &APath);
    // Where an offered file is saved in AFolder: under the last component of its offered name
    // (an offer of "../x" lands inside the folder as "x"; "\" is a character of a name here,
    // kept unless the name would lead out of the folder where it separates, as "..\x" would:
    // that one lands as "x"), stored as StoredFileName makes it (ResolveReceivedName),
    // numbered "(1)", "(2)", ... while the name is taken, so no file is ever replaced; empty
    // when no plain name is left. AIdTail: the name carries the sender's id (an offline
    // file's), which the stored name leaves out.
    static QString ReceiveTarget(const QString &AFolder, const QString &AOfferedName,
                                 bool AIdTail = false);
    static QStringList split(const QString &AText, const QString &ASeparator);
    // Whether an offered name (online or offline alike) can be stored in one of the user's
    // folders: a file's name as one name, "\" a character of it; a folder's name as one plain
    // name without "\", which separates the names of its items on the wire.
    static bool OfferedNameStorable(const QString &AName, bool AIsDir);
    // The receipt the receiver of an offline file sends back: the file named without its
    // GUID tail, as one line that shows in its stored order (DisplayText), in content form.
    static QString ReceiptText(const QString &AFileName);

    void LoadHistorySessions();
    void SaveHistorySessions(bool ALock);
    // The history file itself; the two above use the signed-in user's file.
    void LoadHistoryFile(const QString &AFileName);
    void SaveHistoryFile(const QString &AFileName);

    TFileTransTimings &Timings() { return FTimings; }

private:
    // Sessions a push may change: the one of its "sid" whose peer sent the push.
    TFileTransSession *SessionOfPush(const TBitDocument &ADoc);
    void InsertSession(std::unique_ptr<TFileTransSession> ASession);
    // A session of a file the peer sends to this user, its icon made.
    std::unique_ptr<TFileTransSession> NewIncoming(qint32 ASenderId, const QString &ANickName,
                                                   const QString &AActualName, const QString &ASID,
                                                   const QString &AFileNameOrDir, bool AIsDir);
    bool CreateOutgoing(qint32 AReceiverId, const QString &APath, QString &ANewSID,
                        const QString &AFileCode, bool AInputBox, TFileTransSession **ASession);
    void SendAccept(qint32 ASenderId, const QString &ASID, bool AAccepted, bool AOffline,
                    bool ASafeLevel);

    void OnServer_SendFileExecute(const TBitDocument &ADoc);
    void OnServer_PrepareAcceptFileExecute(const TBitDocument &ADoc);
    void OnServer_AcceptFileExecute(const TBitDocument &ADoc);
    void OnServer_CancelFileExecute(const TBitDocument &ADoc);
    void OnServer_FileTransP2PRequestExecute(const TBitDocument &ADoc);
    void OnServer_FileTransP2PResponseExecute(const TBitDocument &ADoc);
    void OnServer_TransmitFilesRequestExecute(const TBitDocument &ADoc);
    void OnServer_TransmitFilesResponseExecute(const TBitDocument &ADoc);
    void OnServer_FileTransSessionCompleteExecute(const TBitDocument &ADoc);
    void OnGetOfflineFilesAckExecute(const TBitDocument &ADoc);
    void OnServer_UploadOfflineFilesCompleteExecute(const TBitDocument &ADoc);
    // An offline file the server holds for the user becomes a waiting session; false when
    // it is refused or known already.
    bool AnnounceOfflineFile(const TBitNode *AItem);
    // Tells the peer the transfer is over. A person's cancel (AAskedFor) is told when it
    // does not reach the peer; the program's own goes quietly.
    void SendCancel(const TFileTransSession *ASession, const QString &AFailReason = QString(),
                    bool AAskedFor = false);
    void SendCancelTo(qint32 APeerId, const QString &ASID, const QString &AFailReason,
                      const QString &AAbout);
    void EndFailedSession(const QString &ASID, const EP2PFileError &AFailure, bool ATellPeer,
                          bool ARetryable = false, bool APeerGone = false);
    // Sends a step a person asked for (the offer, the acceptance); one that fails ends the
    // transfer ASID, which the row can try again while the offer stands.
    void SendStep(TBitDocument &ARequest, const QString &ASID);
    void SendOffer(const TFileTransSession &ASession);
    // An accepted transfer whose link was not set up in time ends as failed. Answers whether
    // a link is still being set up within its time.
    bool EndSlowConnects();
    // A push about a transfer this side no longer holds (it was cancelled here, and the
    // cancel did not reach the peer): the peer learns it is over.
    void AnswerGoneTransfer(const TBitDocument &ADoc);
    // The session a retryable failure left is taken up again by a push of its peer: the step
    // reached it after all.
    static void ResumeAfterPush(TFileTransSession *ASession);
    // Every online transfer with a user who left (signed out, or shown offline) ends as
    // failed: whatever state it was in, nothing more can come of it.
    void OnOtherUserLogout(qint32 AUserId);
    // A cancel by a person: a receive drops what arrived of its file.
    void DiscardCancelledReceive(TFileTransSession *ASession);
    // Marks the session failed for the reason shown, stops its work and tells the windows.
    void MarkFailed(TFileTransSession *ASession, const QString &AReason);

    std::vector<std::unique_ptr<TFileTransSession>> FSessions;
    std::vector<std::unique_ptr<TBindingEvent>> FBindingEvents;
    QTimer FRefreshSessionTimer;
    std::mutex FRefreshSessionListLock;
    std::vector<TFileTransSession *> FRefreshSessionList;
    TFileTransTimings FTimings;
    TP2PFileBlockWriter FBlockWriter;
    std::shared_ptr<std::atomic<bool>> FAlive = std::make_shared<std::atomic<bool>>(true);
};
