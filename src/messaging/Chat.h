// Sending and receiving one-to-one, group and room messages, the markup of their content,
// and the sent messages that wait for the server's receipt.
#pragma once

#include "core/Common.h"
#include "core/ManagerLock.h"

#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

class TBitDocument;
class TBindingEvent;

// File-kind tests of an extension that includes its dot, letter case ignored.
bool IsImageFileExt(const QString &AExt);
bool IsDocumentFileExt(const QString &AExt);
bool IsAudioFileExt(const QString &AExt);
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
};

// A received SMS, handed to the SMS window.
struct TSMSMessage {
    qint32 AddrLstItemId = 0;
    QString Number;
    QString Content;
    TDateTime SendTime = 0; // local
};

// One queued picture or voice transfer. The transfers themselves are not built yet: the
// queues only keep what the messages asked for.
struct TSuperObjectItem {
    TSuperObjectClass Category = socChat;
    qint32 Id = 0; // the peer, group or room
    QString MsgId;
    QString SuperObjectCode;
    QString FilePath; // uploads only
    QString Text;     // files: the part of the message that travels with the file
};

// The waits of the stored messages; tests shorten them, production keeps these values.
struct TChatTimings {
    std::chrono::milliseconds StoredMessageInterval{500};
    std::chrono::milliseconds LossTimeOut{60000};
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
    QString GetFileNameFromSuperObjectCode(const QString &ASuperObjectCode);
    QString GetSuperObjectsFromContent(const QString &AContent, const QString &ASuperObjectsPath,
                                       qint32 ChatType, const QString &AMsgId);
    // The non-empty pieces of src between occurrences of dec.
    static QStringList split(const QString &src, const QString &dec);
    qint32 CurrentSuperObjectId() const { return FCurrentSuperObjectId; }
    void SetCurrentSuperObjectId(qint32 AValue) { FCurrentSuperObjectId = AValue; }

    // ---- sending ----
    // The server takes at most this many characters of content per message; longer content
    // is refused here, before anything is stored or sent, and the window that sends says
    // ContentTooLongText to the user instead.
    static constexpr qsizetype MaxContentLength = 256 * 1024;
    static bool ContentTooLong(const QString &AContent)
    {
        return AContent.size() > MaxContentLength;
    }
    static QString ContentTooLongText();
    void SendMessage(qint32 AUserId, const QString &AMsgId, TMsgType AMsgType,
                     TMsgLevel AMsgLevel, const QString &AContent, const QString &AFontString,
                     const QString &ASuperObjects, TDateTime ASendTime);
    void SendGroupMessage(qint32 AGroupId, const QString &AMsgId, TMsgLevel AMsgLevel,
                          const QString &AContent, const QString &AFontString,
                          const QString &ASuperObjects, TDateTime ASendTime);
    void SendRoomMessage(qint32 ARoomId, const QString &AMsgId, TMsgLevel AMsgLevel,
                         const QString &AContent, const QString &AFontString,
                         const QString &ASuperObjects, TDateTime ASendTime);
    void SendSMS(qint32 AUserId, const QString &ANumber, const QString &AContent);
    void SendWritingStatus(qint32 AUserId, bool AWriting);
    void ShakeWindow(qint32 AUserId);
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
    void GetMessageAroundByMsgId(const QString &AMsgId);
    qint32 LastMsgSid() const { return FLastMsgSid; }
    qint32 GetChatLogs_PageSize() const { return FGetChatLogs_PageSize; }
    void SetGetChatLogs_PageSize(qint32 AValue) { FGetChatLogs_PageSize = AValue; }

    // ---- picture and voice transfers (queues only) ----
    void AddSuperObjectUploadItem(TSuperObjectClass ACategory, qint32 AId,
                                  const QString &AMsgId, const QString &ACode,
                                  const QString &AFilePath);
    void AddSuperObjectDownloadItem(TSuperObjectClass ACategory, qint32 AId,
                                    const QString &AMsgId, const QString &ACode);
    std::vector<TSuperObjectItem> SuperObjectUploads();
    std::vector<TSuperObjectItem> SuperObjectDownloads();

private:
    void OnServer_ReceivedMessageExecute(TBindingEvent *Sender);
    void OnServer_ReceivedMessageReportExecute(TBindingEvent *Sender);
    void OnServer_CanDownloadSuperObjectExecute(TBindingEvent *Sender);
    // The three "can download" pushes differ only by their kind and the node of their id.
    void OnCanDownloadSuperObject(TBindingEvent *Sender, TSuperObjectClass ACategory,
                                  const char16_t *AIdNode, const char *AHandler);
    void OnServer_ReceivedShakeWindowExecute(TBindingEvent *Sender);
    void OnServer_ReceivedWritingStatusExecute(TBindingEvent *Sender);
    void OnServer_ReceivedGroupMessageExecute(TBindingEvent *Sender);
    void OnServer_CanDownloadGroupSuperObjectExecute(TBindingEvent *Sender);
    void OnServer_ReceivedRoomMessageExecute(TBindingEvent *Sender);
    void OnServer_CanDownloadRoomSuperObjectExecute(TBindingEvent *Sender);
    void OnServer_ReceivedSMSExecute(TBindingEvent *Sender);
    void OnServer_GetSynchronizeMessagesBySIDExecute(TBindingEvent *Sender);
    void OnServer_GetGroupSynchronizeMessagesBySIDExecute(TBindingEvent *Sender);
    void OnServer_GetRoomSynchronizeMessagesBySIDExecute(TBindingEvent *Sender);
    void OnServer_ReceivedSuperObjectSuccessExecute(TBindingEvent *Sender);

    // The one-to-one push, live (ASynchronized false) or handed out by synchronisation.
    void HandleChatMessage(TBitDocument *ADoc, bool ASynchronized);
    // Group and room pushes share one piece of code; ARoom picks the room names.
    void HandleTeamMessage(TBitDocument *ADoc, bool ARoom, bool ASynchronized);
    void SendTeamMessage(bool ARoom, qint32 AId, const QString &AMsgId, TMsgLevel AMsgLevel,
                         const QString &AContent, const QString &AFontString,
                         const QString &ASuperObjects);
    void GetAllTeamOfflineMessages(bool ARoom);
    void SendTeamRequest(const char *AName, bool ARoom, qint32 AId, qint64 ASid);
    void ReportLoss(std::unique_ptr<TStoredMessage> AMessage);

    qint32 FCurrentSuperObjectId = 10000;
    qint32 FLastMsgSid = 0;
    qint32 FGetChatLogs_PageSize = 0;
    QTimer FStoredMessageTimer;
    std::recursive_mutex FStoredMessageListLock;
    std::vector<std::unique_ptr<TStoredMessage>> FStoredMessageList;
    std::mutex FSuperObjectUploadListLock;
    std::vector<TSuperObjectItem> FSuperObjectUploadList;
    std::mutex FSuperObjectDownloadListLock;
    std::vector<TSuperObjectItem> FSuperObjectDownloadList;
    TChatTimings FTimings;
    std::vector<std::unique_ptr<TBindingEvent>> FBindingEvents;
};
