// Sending and receiving one-to-one, group and room messages, the markup of their content,
// and the sent messages that wait for the server's receipt.
#pragma once

#include "core/Common.h"
#include "core/ManagerLock.h"
#include "core/SendResult.h"
#include "directory/Teams.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class TBitDocument;
class TBindingEvent;
class TContact;
class TDatabaseManager;
struct TDB_GroupMessage;
class TMsgBoxItem;
class TSuperObjectUploadThread;
class TSuperObjectDownloadThread;
class TShareUploadItem;
struct TTeamKind;
struct TOutgoingMessage;
enum TSendState : qint16;
struct TRequestResult;
namespace RequestDetail {
struct TState;
}

// The full names of the files on the clipboard as a comma text; empty when there are none.
QString GetClipboardFiles();

// A sent one-to-one message waiting for the server's receipt.
struct TStoredMessage {
    qint32 UserId = 0; // the receiver
    QString MsgId;
    TMsgType MsgType = mtChatMsg;
    TMsgLevel MsgLevel = mlNormal;
    QString Content;
    QString FontString;
    QString SuperObjects;
    TDateTime SendTime = 0; // local time, as the caller gave it
    qint32 TimeOut = 0;     // milliseconds waited so far
    // The newest sequence id known when it was sent (the server's list of the user's messages
    // after it holds this one), and whether the server was asked whether it holds it.
    qint32 SinceSid = 0;
    bool Checked = false;
    // Why it did not go, when its request's outcome says (a refusal, no answer): the window
    // tells it beside the resend link.
    QString Reason{};
};

// A received SMS, handed to the SMS window.
struct TSMSMessage {
    qint32 AddrLstItemId = 0;
    QString Number;
    QString Content;
    TDateTime SendTime = 0; // local
    bool Kept = true;       // the SMS log took it
};

// One queued picture, voice or file transfer: what a message asked to send or fetch.
struct TSuperObjectItem {
    TSuperObjectClass Category = socChat;
    qint32 Id = 0; // the peer, group or room
    QString MsgId;
    QString SuperObjectCode;
    QString FilePath; // uploads only
    QString Text;     // files: the part of the message that travels with the file
    // An upload's request, which the worker settles with the server's answer.
    std::shared_ptr<RequestDetail::TState> Request{};
    // A download this side could not write: the system's error number (a full disk, no
    // right); 0 when it is gone for any other reason (the server has it no longer).
    int WriteErrno = 0;
};

// An SMS the person sends: to a user, to an address-list entry or to a typed number. Once
// the server took it, the log of its recipient keeps it (an entry's SMS log, or the one-to-one
// history of a user).
struct TOutgoingSMS {
    QString MsgId;
    qint32 UserId = 0;
    qint32 ItemId = 0;
    QString Number;
    QString Content;
    QString FontString;
};

// The waits of the stored messages; tests shorten them, production keeps these values.
struct TChatTimings {
    std::chrono::milliseconds StoredMessageInterval{500};
    // Without a receipt after this wait, the server is asked whether it holds the message.
    std::chrono::milliseconds LossTimeOut{60000};
    // The server answers that question: only a server that never answers it (one that merely
    // lists the user's newest messages) leaves a message lost after this further wait.
    std::chrono::milliseconds CheckAnswerTimeOut{300000};
    // While received messages wait for room in the history, how often it is checked whether
    // room came back; they are fetched again as soon as it has.
    std::chrono::milliseconds StoreRetryInterval{10000};
    // A received picture the server has not announced after this wait is asked for: it
    // arrives, or the views learn that it never will.
    std::chrono::milliseconds PictureWait{60000};
};

class TChatManager : public TManagerLock {
public:
    TChatManager();
    ~TChatManager();
    TChatManager(const TChatManager &) = delete;
    TChatManager &operator=(const TChatManager &) = delete;

    // ---- markup of message content ----
    QString GetNewMsgId();
    qint32 GetNewSuperObjectId();
    QString GetSuperObjectCode(const QString &AFileName);
    QString GetSuperObjectNameCode(qint32 AUserId, const QString &AUserName);
    // A mention code read back: the name and the user id (the id follows the last dash, as a
    // name may hold dashes of its own). False for any other text.
    static bool ReadMentionCode(const QString &ACode, QString &AName, qint32 &AUserId);
    // The users a content mentions, by the ids of its mention codes, in order.
    static QList<qint32> MentionedUserIds(const QString &AContent);
    // AContent with the typed mentions of ACodes (mention codes) coded: where "@" and one of
    // those names, as the input box shows it, stand in the typed text (never inside an
    // element), the longest such name takes the place, one written in the same letter case
    // before one that differs only in case. A member the content already mentions by the
    // code (the input box writes each where the person chose the member) keeps only that:
    // where the name stands as text it stays text.
    static QString CodeTypedMentions(const QString &AContent, const QStringList &ACodes);
    QString GetFileNameFromSuperObjectCode(const QString &ASuperObjectCode);
    QString GetSuperObjectsFromContent(const QString &AContent, const QString &ASuperObjectsPath,
                                       qint32 ChatType, const QString &AMsgId);
    // The non-empty pieces of src between occurrences of dec.
    static QStringList split(const QString &src, const QString &dec);
    qint32 CurrentSuperObjectId() const { return FCurrentSuperObjectId; }
    void SetCurrentSuperObjectId(qint32 AValue) { FCurrentSuperObjectId = AValue; }

    // ---- sending ----
    // Content beyond the server's limit (ContentLimits.h) is refused before anything is
    // stored or sent. A message goes only once the history holds it (as awaiting the server),
    // so that one the server may never have taken goes again after a restart; one it cannot
    // hold (a full disk) does not go, and the window holds it (NotKept). Its pictures and
    // files are made the program's own first (copied into the user's folders); one that
    // cannot be leaves the whole message not sent (Refused). Typed while signed out it waits
    // for the next sign-in (Waiting). A message to a receiver who black-listed the user is
    // refused at once and kept as not sent. Sent again under its id (a resend), it keeps its
    // one history row. Every later change of its state is told by Notices::OnSendOutcome.
    TSendResult SendMessage(qint32 AUserId, const QString &AMsgId, TMsgType AMsgType,
                            TMsgLevel AMsgLevel, const QString &AContent,
                            const QString &AFontString, const QString &ASuperObjects,
                            TDateTime ASendTime);
    // An automatic answer (away, busy or quiet, a file's receipt): one that cannot go (signed
    // out, black-listed) is dropped, since nobody typed it and no history keeps it.
    void SendAutoReply(qint32 AUserId, const QString &AContent, const QString &AFontString);
    TSendResult SendGroupMessage(qint32 AGroupId, const QString &AMsgId, TMsgLevel AMsgLevel,
                                 const QString &AContent, const QString &AFontString,
                                 const QString &ASuperObjects, TDateTime ASendTime);
    TSendResult SendRoomMessage(qint32 ARoomId, const QString &AMsgId, TMsgLevel AMsgLevel,
                                const QString &AContent, const QString &AFontString,
                                const QString &ASuperObjects, TDateTime ASendTime);
    // Sends again a group or room message of the history, under its own id (the resend link
    // of a message kept as not sent), as SendMessage does: Sent, Waiting (signed out: it goes
    // by itself at the next sign-in) or Refused (not there, or refused again).
    [[nodiscard]] TSendResult ResendTeamMessage(const TTeamKind &AKind, qint32 AId,
                                                const QString &AMsgId,
                                                TDB_GroupMessage *AMessage = nullptr);
    // Where a message of the user stands, for a window that draws it from the history: what
    // this run last told of it, else what the history holds (a message awaiting the server
    // is on its way while signed in, and waits for the connection otherwise). AReason
    // receives the sentence told with it, when there is one.
    TMessageState MessageState(TSuperObjectClass AKind, const QString &AMsgId, TSendState AStored,
                               QString *AReason = nullptr) const;
    // Refused while signed out. The server's answer settles it: taken, it goes into its
    // recipient's log; refused, or unanswered when the connection ends, it is told by
    // Notices::OnSendOutcome.
    TSendResult SendSMS(const TOutgoingSMS &ASMS);
    int PendingSMSCount() const { return int(FPendingSMS.size()); }
    void SendWritingStatus(qint32 AUserId, bool AWriting);
    // False when no shake left: not signed in, or the peer black-listed the user.
    bool ShakeWindow(qint32 AUserId);
    // Shakes from one sender closer together than this are dropped on receipt.
    static constexpr qint64 ShakeReceiveInterval = 5000;
    void ReportMessage(qint32 AUserId, const QString &AMsgId);
    void DeleteStoredMessage(qint32 AUserId, const QString &AMsgId);
    // One tick of the stored-message timer: ages every stored message and reports the lost.
    void OnStoredMessageTimer();
    int StoredMessageCount();
    bool StoredMessageTimerActive() const { return FStoredMessageTimer.isActive(); }
    TChatTimings &Timings() { return FTimings; }

    // ---- receiving and the session ----
    void InstallBindingEvents();
    void UnInstallBindingEvents();
    void InitWhenLoginSuccess(TBitDocument *ADoc);
    void UpdateDataWhenLogout();
    void GetOfflineMessages();
    void GetAllGroupOfflineMessages();
    void GetGroupOfflineMessages(qint32 AGroupId, qint64 ALastReadSid);
    void GetGroupSynchronizeMessages(qint32 AGroupId, qint32 ALastMsgId);
    void GetAllRoomOfflineMessages();
    void GetRoomOfflineMessages(qint32 ARoomId, qint64 ALastReadSid);
    void GetRoomSynchronizeMessages(qint32 ARoomId, qint32 ALastMsgId);
    void AfterLoginSuccess();
    // Sent messages the history still shows as awaiting the server (from an earlier run or
    // a broken connection) go again under their own ids; the server drops repeated ids. Runs
    // after every sign-in, before the offline and synchronisation requests.
    void ResendAwaitingMessages();
    void GetMessageAroundByMsgId(const QString &AMsgId);
    qint32 LastMsgSid() const { return FLastMsgSid; }
    qint32 GetChatLogs_PageSize() const { return FGetChatLogs_PageSize; }
    void SetGetChatLogs_PageSize(qint32 AValue) { FGetChatLogs_PageSize = AValue; }

    // A received message of any kind, as the receiving steps pass it on.
    struct TReceivedMessage {
        const TTeamKind *Team = nullptr; // null for one-to-one
        qint32 Id = 0;                   // the group or room; one-to-one the receiver
        QString MsgId;
        TMsgType MsgType = mtChatMsg;
        TMsgLevel MsgLevel = mlNormal;
        QString Content;
        QString FontString;
        qint32 SenderId = 0;
        QString SenderNickName;
        QString SenderActualName;
        qint32 Sid = 0;
        TDateTime SendTime = 0;
        bool Synchronized = false;
        // New to the user: it goes unread where no window shows it. Every live or offline
        // message; a synchronised one only where this device's catch-up had not reached it.
        bool New = false;
        qint32 Me = 0;
        // Found while storing: the sender's contact and the conversation's peer (one-to-one),
        // or the team's record.
        TContact *Contact = nullptr;
        qint32 Peer = 0;
        TTeamManager::TTeamInfo TeamInfo;

        bool IsAutoReply() const { return MsgType == mtAutoWriteBack; }
    };

    // ---- picture and voice transfers ----
    void AddSuperObjectUploadItem(TSuperObjectClass ACategory, qint32 AId, const QString &AMsgId,
                                  const QString &ACode, const QString &AFilePath);
    void AddSuperObjectDownloadItem(TSuperObjectClass ACategory, qint32 AId, const QString &AMsgId,
                                    const QString &ACode);
    std::vector<TSuperObjectItem> SuperObjectUploads();
    std::vector<TSuperObjectItem> SuperObjectDownloads();
    // Where a picture or voice clip of the code is stored: a plain name inside the chat folder,
    // as the code comes from another user; empty when it can be none (or nobody signed in).
    QString SuperObjectFile(const QString &ACode);
    // Every picture a view shows as not here yet ends, shown or failed. The server announces
    // each as it arrives; one it has not announced PictureWait after its message came (a
    // forged or broken code among them) is asked for, and the answer reaches the views as the
    // "stored" or "gone" notice. A stored message's picture shown by a view and not awaited
    // (the history, a conversation opened after the wait) is asked for at once.
    void AwaitPicture(const QString &AMsgId, const QString &ACode);
    TSuperObjectUploadThread *SuperObjectUploadThread() const
    {
        return FSuperObjectUploadThread.get();
    }
    TSuperObjectDownloadThread *SuperObjectDownloadThread() const
    {
        return FSuperObjectDownloadThread.get();
    }

private:
    void OnServer_ReceivedMessageExecute(const TBitDocument &ADoc);
    void OnServer_ReceivedMessageReportExecute(TBindingEvent *Sender);
    void OnServer_CanDownloadSuperObjectExecute(TBindingEvent *Sender);
    // The three "can download" pushes differ only by their kind and the node of their id.
    void OnCanDownloadSuperObject(TBindingEvent *Sender, TSuperObjectClass ACategory,
                                  const char16_t *AIdNode);
    void OnServer_ReceivedShakeWindowExecute(TBindingEvent *Sender);
    void OnServer_ReceivedWritingStatusExecute(TBindingEvent *Sender);
    void OnServer_ReceivedGroupMessageExecute(const TBitDocument &ADoc);
    void OnServer_CanDownloadGroupSuperObjectExecute(TBindingEvent *Sender);
    void OnServer_ReceivedRoomMessageExecute(const TBitDocument &ADoc);
    void OnServer_CanDownloadRoomSuperObjectExecute(TBindingEvent *Sender);
    void OnServer_ReceivedSMSExecute(TBindingEvent *Sender);
    void OnServer_GetSynchronizeMessagesBySIDExecute(const TBitDocument &ADoc);
    void OnServer_GetGroupSynchronizeMessagesBySIDExecute(const TBitDocument &ADoc);
    void OnServer_GetRoomSynchronizeMessagesBySIDExecute(const TBitDocument &ADoc);
    void OnServer_ReceivedSuperObjectSuccessExecute(TBindingEvent *Sender);
    // The server's answer which of the checked messages it holds.
    void OnGetSynchronizeMessagesBySIDAckExecute(TBindingEvent *Sender);
    // The server's answers to a sent message: taken (it holds it, the receiver gets it when
    // signed in), refused (not sent, with the reason), or lost: with the connection it waits
    // for the next sign-in, without an answer in time it may not have reached the server.
    void MessageAnswered(const QString &AMsgId, const TRequestResult &AResult);
    void TeamMessageAnswered(const TTeamKind &AKind, qint32 AId, const QString &AMsgId,
                             const TRequestResult &AResult);
    // The one routine every road moves a sent message's state through: the history keeps it
    // (one-to-one, group and room messages), and the message's conversation hears of each
    // change once (Notices::OnSendOutcome; a one-to-one message not sent is also reported by
    // Notices::OnLossMessage, with AMessage when known).
    void TellState(TSendKind AKind, qint32 AId, const QString &AMsgId, TMessageState AState,
                   const QString &AReason = QString(), const TStoredMessage *AMessage = nullptr);
    // A message kept in the history before anything of it leaves: not sent when a part of
    // it could not be made the program's own (AFailure says why), else on its way (Dispatch)
    // or waiting for the sign-in.
    TSendResult SendKept(const std::shared_ptr<TOutgoingMessage> &AMessage,
                         const QString &AFailure);
    // Makes every picture and file of the message the program's own; the reason the first
    // one that cannot be fails the message with (empty when all are in place).
    QString PrepareParts(TOutgoingMessage &AMessage, const QString &ASuperObjects);
    // Its pictures go up first; once the server holds every one, Deliver sends the rest.
    void Dispatch(const std::shared_ptr<TOutgoingMessage> &AMessage);
    // Takes the pictures of a message that were not taken up yet out of the upload queue.
    void DropUploads(const QString &AMsgId);
    // A message whose pictures are up goes once every earlier message of its conversation
    // went or ended: one whose pictures go up first is never overtaken by a later text.
    void DeliverInOrder(const std::shared_ptr<TOutgoingMessage> &AMessage);
    // Sends the messages at the head of a conversation's line that are ready, and drops
    // those that ended.
    void GoOnInOrder(const std::shared_ptr<TOutgoingMessage> &AMessage);
    // The messages dispatched and not yet sent or ended, per conversation (kind and id), in
    // the order they were written.
    std::map<std::pair<int, qint32>, std::deque<std::shared_ptr<TOutgoingMessage>>> FInOrder;
    void Deliver(const std::shared_ptr<TOutgoingMessage> &AMessage);
    void DeliverChat(const std::shared_ptr<TOutgoingMessage> &AMessage);
    void DeliverTeam(const std::shared_ptr<TOutgoingMessage> &AMessage);
    void SMSAnswered(const QString &AMsgId, const TRequestResult &AResult);
    // Asks the server which of the messages it holds, in requests of at most CheckBatch ids.
    void CheckHeldMessages(const QStringList &AMsgIds, qint32 ASinceSid);

    // Receiving a message of any kind (ATeam null for one-to-one), live or handed out by
    // synchronisation: decode, store, route, reply automatically. Store and route answer
    // whether the message goes on to the next step.
    void ReceiveMessage(const TBitDocument &ADoc, const TTeamKind *ATeam, bool ASynchronized);
    TReceivedMessage DecodeMessage(const TBitDocument &ADoc, const TTeamKind *ATeam,
                                   bool ASynchronized) const;
    bool StoreMessage(TReceivedMessage &AMessage);
    bool RouteMessage(const TReceivedMessage &AMessage);
    bool RouteChatMessage(const TReceivedMessage &AMessage);
    bool RouteTeamMessage(const TReceivedMessage &AMessage);
    void AutoReply(const TReceivedMessage &AMessage);
    std::unique_ptr<TMsgBoxItem> NewMsgBoxItem(const TReceivedMessage &AMessage);
    std::unique_ptr<TMsgBoxItem> NewDeviceItem(const TReceivedMessage &AMessage);
    // The message goes to the message box unread (and is kept unread in the history): a
    // one-to-one one blinks its sender, a team's points itself out as its hint setting says
    // and counts; ALive plays the team's sound as it comes.
    // ARecount false leaves the team's count to the caller (many messages at once).
    void AddUnreadChat(const TReceivedMessage &AMessage);
    void AddUnreadTeam(const TReceivedMessage &AMessage, bool ALive, bool ARecount = true);
    // What the history keeps unread comes back to the message box at the sign-in, as it was
    // before the program ended.
    void RestoreUnread();

    // A message the user sent that the server lists back: the server has it.
    void NoteOwnMessageListed(const TReceivedMessage &AMessage);
    // A received message that could not be stored: told once; fetched again (below the
    // failed sequence id) once a message is stored again, or once its history's file has
    // room again (checked while such messages wait).
    void NoteStoreFailed(const TReceivedMessage &AMessage);
    void NoteStoreWorks();
    void OnStoreRetryTimer();
    // Asks the server again for what could not be stored, of the conversations whose history
    // AMayStore answers for (by failure key).
    void AskAgainForFailed(const std::function<bool(qint64)> &AMayStore);
    // A group or room message about to be stored above one that could not be: the history
    // first keeps where the team's synchronisation must start, so that a restart asks for
    // the gap again. False when that could not be written (the message is then not stored).
    bool KeepResyncPoint(const TReceivedMessage &AMessage);
    bool KeepResyncFrom(const TReceivedMessage &AMessage, qint32 AFrom);
    // A group or room message that the history holds now (stored or held already): the
    // failures it mends are forgotten, and the kept start moves up to it while the
    // synchronisation passes in order without a gap.
    void NoteTeamMessageHeld(const TReceivedMessage &AMessage);
    // The history's file, opened again while signed out when needed; null when it cannot.
    TDatabaseManager *HistoryForUnsent();

    TSendResult SendTeamMessage(const TTeamKind &AKind, qint32 AId, const QString &AMsgId,
                                TMsgLevel AMsgLevel, const QString &AContent,
                                const QString &AFontString, const QString &ASuperObjects,
                                TDateTime ASendTime);
    // ASendTime is local time; the document carries it in UTC.
    void SendTeamDocument(const TTeamKind &AKind, qint32 AId, const QString &AMsgId,
                          TMsgLevel AMsgLevel, const QString &AContent, const QString &AFontString,
                          TDateTime ASendTime);
    void SendShareFileMessage(const TTeamKind &AKind, const TShareUploadItem &AItem);
    void GetAllTeamOfflineMessages(const TTeamKind &AKind);
    // Takes and keeps where this sign-in's one-to-one synchronisation starts (FSyncFromSid).
    void KeepSyncStart();
    // A team request by name pattern ("%1Chat.Get%1OfflineMessages") with its read mark;
    // AAnswered, when given, hears its outcome.
    void SendTeamRequest(const TTeamKind &AKind, const char *AName, qint32 AId, qint64 ASid,
                         std::function<void(const TRequestResult &)> AAnswered = {});
    // One of the two answers a team's catch-up waits for: once both came, the catch-up is
    // over and its start is forgotten.
    void CatchUpAnswered(qint64 AKey, quint32 ASignIn, const TRequestResult &AResult);
    // A stored message that did not arrive: the history keeps it as not sent (its resend link
    // shows whenever the conversation opens), and it is reported.
    void MessageLost(std::unique_ptr<TStoredMessage> AMessage);

    // The sequence ids of received messages that could not be stored, by conversation:
    // one-to-one under key 0, teams under their kind and id; and the conversations whose
    // failures were asked for again since their last failure.
    QHash<qint64, std::set<qint32>> FStoreFailedSids;
    QSet<qint64> FStoreFailuresAsked;
    bool FStoreFailureTold = false;
    // The teams' synchronisation starts kept in the history (ResyncSids), by team key.
    QHash<qint64, qint32> FResyncSids;
    // Where each team's catch-up began (CatchUpSids), and how many of its answers it still
    // waits for, by team key.
    QHash<qint64, qint32> FCatchUpSids;
    QHash<qint64, int> FCatchUpWaits;

    qint32 FCurrentSuperObjectId = 10000;
    // When each sender's last shake was taken (monotonic milliseconds).
    QHash<qint32, qint64> FLastShakeReceived;
    qint32 FLastMsgSid = 0;
    // Where this sign-in's one-to-one synchronisation starts: the history's newest sequence id
    // when the sign-in came, or lower while an earlier synchronisation never finished. A
    // message missed while signed out may lie below one that arrived first, so the start is
    // taken before anything of this sign-in is stored, and kept in the history until the
    // server has handed out everything after it.
    qint32 FSyncFromSid = 0;
    // Counts the sign-ins, so that the answer of an earlier one's synchronisation is ignored.
    quint32 FSignInCount = 0;
    // The newest one-to-one sequence id this session has seen.
    qint32 FNewestSid = 0;
    // The messages sent since the sign-in: they went already, and are not sent again with
    // those that awaited the server from before.
    QSet<QString> FSentSinceSignIn;
    // What this run last told of each message the user sent: its state and the sentence.
    struct TToldState {
        TMessageState State = TMessageState::Sending;
        QString Reason;
    };
    QHash<QString, TToldState> FToldStates;
    // Where the pictures and files of a message came from, by code, while a part of it could
    // not be made the program's own: a resend takes them from there.
    QHash<QString, QHash<QString, QString>> FPartSources;
    // Marks a message the server holds (it listed it, or its receiver confirmed it) as sent.
    void SettleHeld(TSuperObjectClass AKind, const QString &AMsgId, const char *AWhere);
    // The pictures awaited, each with the time it is asked for (UI thread only).
    struct TAwaitedPicture {
        TSuperObjectItem Item;
        std::chrono::steady_clock::time_point Due;
    };
    std::vector<TAwaitedPicture> FAwaitedPictures;
    // Runs when the first of them is due.
    QTimer FPictureTimer;
    // The pictures of a message just stored, awaited from now.
    void AwaitPictures(const TReceivedMessage &AMessage);
    void AwaitPictureItem(TSuperObjectItem AItem, std::chrono::steady_clock::time_point ADue);
    // Asks for the awaited pictures whose time has come and that are still not here.
    void AskForDuePictures();
    qint32 FGetChatLogs_PageSize = 0;
    // How many message ids one question to the server names at most.
    static constexpr qsizetype CheckBatch = 500;
    // Ticks only while stored messages wait for their receipts in a session: an idle program
    // with nothing to age is not woken by it.
    QTimer FStoredMessageTimer;
    QTimer FStoreRetryTimer;
    std::recursive_mutex FStoredMessageListLock;
    std::vector<std::unique_ptr<TStoredMessage>> FStoredMessageList;
    // Between a sign-in and its sign-out (under FStoredMessageListLock).
    bool FStoredMessageWatch = false;
    // Starts the stored-message timer when messages wait and it is not running (any thread).
    void WatchStoredMessages();
    // The SMS sent and not yet answered by the server, oldest first.
    std::vector<TOutgoingSMS> FPendingSMS;
    std::mutex FSuperObjectUploadListLock;
    std::vector<TSuperObjectItem> FSuperObjectUploadList;
    std::mutex FSuperObjectDownloadListLock;
    std::vector<TSuperObjectItem> FSuperObjectDownloadList;
    // After their queues, so that the workers end before the queues go.
    std::unique_ptr<TSuperObjectUploadThread> FSuperObjectUploadThread;
    std::unique_ptr<TSuperObjectDownloadThread> FSuperObjectDownloadThread;
    TChatTimings FTimings;
    std::vector<std::unique_ptr<TBindingEvent>> FBindingEvents;
    // Outcomes that come after the manager's end find it gone.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};
