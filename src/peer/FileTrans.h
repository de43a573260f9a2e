// File transfers between the user and one other user: the sessions (offer, link set-up on
// the LAN, across the Internet or through the server's relay, then the blocks) and the
// manager that owns them, routes the server's pushes to them and keeps the history of
// completed transfers in "FileTransMng.xml".
#pragma once

#include "core/Common.h"
#include "core/ManagerLock.h"
#include "core/Types.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class TBindingEvent;
class TBitDocument;
class TFileTransManager;
class TP2PFileClient;
class TP2PFileReceiver;
class TP2PFileSender;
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
    bool FSessionError = false;
    TDateTime FCompleteTime = 0;
    QString FCompleteTimeString;
    // The first block the sender was told to start from in the last answer (resume).
    std::atomic<qint64> FLastStartBlockId{0};

    // The other party of the transfer.
    qint32 PeerUserId() const { return FSenderIsMe ? FReceiver_UserId : FSender_UserId; }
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

private:
    void TransmitComplete(bool ASender);
    // Signs the endpoint in, trying until it answers or the thread is told to stop.
    bool LoginByThread(TWorker &AThread, int AWait);
    void OnProgress(qint64 APosition, qint64 ASize, double ARate);
    // Copies, taken on the UI thread, of what the connect threads need of the session.
    void TakeServerAddress();
    // The path a received item is written to; empty when its name is refused.
    QString LocalPathOf(const QString &AFileName);

    std::unique_ptr<TWorker> FFileSenderP2PConnectThread;
    std::unique_ptr<TWorker> FFileReceiverP2PConnectThread;
    std::unique_ptr<TP2PFileClient> FP2PFileClient;
    std::unique_ptr<TP2PFileSender> FP2PFileSender;
    std::unique_ptr<TP2PFileReceiver> FP2PFileReceiver;
    bool FTargetChecked = false;
    QString FServerHost;
    int FServerPort = 0;
    QString FNickName;
};

class TFileTransManager : public TManagerLock {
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

    // Offers a file or folder to a user; false (nothing sent) when not signed in, for an
    // empty path, a file in use or an unknown receiver.
    bool SendFile(qint32 AReceiverId, const QString &APath, QString &ANewSID,
                  const QString &AFileCode);
    // The same for a file of the chat input box, whose offer travels in the chat message.
    bool SendInputBoxFile(qint32 AReceiverId, const QString &APath, QString &ANewSID,
                          const QString &AFileCode, const QString &AMsgId,
                          const QString &AMsgText, const QString &AFontString);
    // Moving a session to the offline road (the offline transfers are not part of this
    // client yet: the session stays where it is).
    void SendFileByOffline(const QString &ASID);
    void SendInputBoxFileByOffline(const QString &ASID);
    void AcceptFile(const QString &ASID, bool AAccepted, const QString &ATargetPath);
    void AcceptInputBoxFile(const QString &ASID, bool AAccepted, const QString &ATargetPath,
                            const QString &AFileCode);
    void PrepareAcceptFile(const QString &ASID);
    void CancelFile(const QString &ASID);
    void RefuseBySafeLevel(const QString &ASID, qint32 ASenderId);
    void RemoveCompletedSession(const QString &ASID, bool ALock);
    void ClearCompletedSessions(bool ALock);
    void GetOfflineFiles();
    // A received chat message that names a transfer: the session takes the message's id
    // when the message comes from the session's peer.
    void TieReceivedMessage(const QString &ASID, const QString &AMsgId, qint32 ASenderId);

    void RefreshSession(TFileTransSession *ASession);
    void RemoveSession(TFileTransSession *ASession);
    void OnRefreshSessionTimer();

    // A free path for a received file: the GUID tail of a stored name is dropped, and a
    // taken name gets "(1)", "(2)", ... before its extension.
    static QString GetLocalFileName(const QString &APath);
    static QStringList split(const QString &AText, const QString &ASeparator);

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

    std::vector<std::unique_ptr<TFileTransSession>> FSessions;
    std::vector<std::unique_ptr<TBindingEvent>> FBindingEvents;
    QTimer FRefreshSessionTimer;
    std::mutex FRefreshSessionListLock;
    std::vector<TFileTransSession *> FRefreshSessionList;
    TFileTransTimings FTimings;
};
