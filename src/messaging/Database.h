// The signed-in user's local history: six encrypted SQLite files (one-to-one, group, room and
// SMS messages, system messages, the department-user cache) and every operation on them.
#pragma once

#include "core/Common.h"
#include "core/ManagerLock.h"
#include "directory/DirectoryStore.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class SqlConnection;
class TBitDocument;

// Where a stored message stands in its conversation's order (see TDatabaseManager): its
// place (SEQ), then the order it was stored in.
struct TMessagePlace {
    qint64 Seq = 0;
    qint64 Row = 0;
    auto operator<=>(const TMessagePlace &) const = default;
};

// Where a message the user sent stands. A sent message is written as awaiting before it
// leaves, so that one the server may never have taken is sent again after a restart or a
// reconnect; one that could not be sent stays in the history as unsent, for a resend. A file
// shared from a group or room conversation is announced only once it is up: when its upload
// fails the message is never sent, and its row says so.
enum TSendState : qint16 { ssSettled = 0, ssAwaiting = 1, ssUnsent = 2, ssUploadFailed = 3 };

// Where a stored message came from. One this device wrote (what it sent, its records of
// transfers) is dated when stored; one the server handed out is dated with its send time,
// whichever road brought it, so that a catch-up cut short dates all of its messages alike. A
// message of the user's own that another device of the account sent is kept as such: in the
// conversation with the own devices only that tells the two sides apart.
enum class TStoredFrom { ThisDevice, Server, OtherDevice };

// Row objects that the windows make lists of, hand to the manager to fill, and own.
struct TDB_Message {
    QString MsgId;
    TMsgType MsgType = mtChatMsg;
    TMsgLevel MsgLevel = mlNormal;
    QString Content;
    QString Font;
    int Sender_UserId = 0;
    QString Sender_NickName;
    QString Sender_ActualName;
    int Receiver_UserId = 0;
    QString Receiver_NickName;
    QString Receiver_ActualName;
    TDateTime Sendtime = 0;
    TSendState SendState = ssSettled;
    // The user's own message, sent from another device of the account.
    bool FromOtherDevice = false;

    // Whether the row stands on the user's own side of its conversation: what the user sent,
    // except, in the conversation with the own devices, what another device sent. Told by
    // ids and origin, never by names, which may be empty.
    bool OnOwnSide(int AMe) const
    {
        return Sender_UserId == AMe && !(Receiver_UserId == AMe && FromOtherDevice);
    }
};

struct TDB_GroupMessage {
    QString MsgId;
    int GroupId = 0;
    TMsgLevel MsgLevel = mlNormal;
    QString Content;
    QString Font;
    int Sender_UserId = 0;
    QString Sender_NickName;
    QString Sender_ActualName;
    TDateTime SendTime = 0;
    TSendState SendState = ssSettled;
};

struct TDB_RoomMessage {
    QString MsgId;
    int RoomId = 0;
    TMsgLevel MsgLevel = mlNormal;
    QString Content;
    QString Font;
    int Sender_UserId = 0;
    QString Sender_NickName;
    QString Sender_ActualName;
    TDateTime SendTime = 0;
    TSendState SendState = ssSettled;
};

struct TDB_SMSChatMsg {
    QString MsgId;
    int ItemId = 0;
    qint16 Flag = 0;
    QString Sender;
    QString Mobile;
    QString Content;
    TDateTime SendTime = 0;
};

struct TDB_SysMsg {
    qint64 SysMsgId = 0;
    QString Title;
    QString Category;
    QString Content;
    QString Link;
    QString Attachfile;
    qint16 NeedReaded = 0;
    qint16 NeedFeedback = 0;
    qint16 Readed = 0;
    qint16 Feedback = 0;
    QString FeedbackText;
    TDateTime SendTime = 0;
};

struct TDB_DepartUser {
    int userid = 0;
    QString username;
    qint16 usertype = 0;
    QString nickname;
    QString signature;
    QString actualname;
    TUserSex sex = usNone;
    QString telephone;
    QString telephone_short;
    QString telephone2;
    QString telephone2_short;
    QString mobile;
    QString mobile_short;
    QString mobile2;
    QString mobile2_short;
    qint64 departid = 0;
    QString departname;
    QString facefile;
    QString photofile;
    TLoginStatus loginstatus = lsOffline;
    int userposition = 0;
    TDateTime modifytime = 0;
};

// The secrets of the local history, a setting each. The defaults are the values every
// existing history was written with, so changing one makes older files unreadable. They
// never appear in a log line or an error text.
struct TDatabaseSecretSettings {
    QByteArray DatabasePassword; // key of the whole-file encryption (8 ASCII letters)
    QString ContentKey;          // key of every CONTENT column (12 characters)
    QByteArray DepartUserKey;    // key of the department cache's personal columns (15 bytes)

    static TDatabaseSecretSettings Defaults();
};

class TDatabaseManager : public TManagerLock, public TDirectoryStore {
public:
    // The six files, in the order they are created, opened and closed.
    enum TDBFile {
        dbMessages,
        dbGroupMessages,
        dbRoomMessages,
        dbSMSChatMsgs,
        dbSysMsgs,
        dbDepartUsers,
        dbFileCount
    };

    TDatabaseManager();
    ~TDatabaseManager();
    TDatabaseManager(const TDatabaseManager &) = delete;
    TDatabaseManager &operator=(const TDatabaseManager &) = delete;

    // Session life cycle: the history keeps nothing of the sign-in reply or of the session.
    void InitWhenLoginSuccess(TBitDocument *loginReply) { (void)loginReply; }
    void UpdateDataWhenLogout() {}

    const QString &DBPath() const { return FDBPath; }
    void SetDBPath(const QString &path);
    QString DBFileName(TDBFile file) const;

    // Creates missing files with their tables and opens the six connections. Returns false
    // (and logs which) when a file could not be created or opened; such a file is left as
    // it is and every operation on it fails and is logged.
    bool OpenDatabase();
    // The same on a thread of its own, so that a sign-in does not wait for the key derivation
    // of six files; an operation on a file not yet open opens it itself, under the file's
    // lock. Failures are logged as above.
    void OpenDatabaseInBackground();
    // Waits for the opening thread first.
    void CloseDatabase();
    // Opens the last user's files again while signed out: a conversation opened during a
    // broken connection shows its history, a message written then is kept as unsent. Every
    // operation asks first; false when there is no such user. The next sign-in of another
    // user closes them first.
    bool ReopenForLastUser();
    // Waits for the opening thread first.
    bool IsOpen(TDBFile file) const;

    void SetSecretSettings(const TDatabaseSecretSettings &settings);
    // The local clock that stamps SENDTIME and MODIFYTIME; tests make it step.
    void SetClock(std::function<TDateTime()> clock);

    // A conversation reads in one order, whichever road each of its messages came by: by the
    // server's sequence id where the message has one; a message without one (what this device
    // sent or recorded) follows the newest sequenced message the conversation held when it was
    // stored; messages of one place keep the order they were stored in. Every page, count and
    // look-up by place below follows that order. SMS conversations have no sequence: they read
    // in the order stored.

    // One-to-one messages. The add operations answer whether the row was written: a message
    // that could not be stored (a full disk) must not be confirmed to its sender, and one the
    // user sent that could not be kept must not leave.
    [[nodiscard]] bool AddMessage(const QString &msgid, TMsgType msgtype, TMsgLevel msglevel,
                                  const QString &content, const QString &font, int sender_userid,
                                  const QString &sender_nickname, const QString &sender_actualname,
                                  int receiver_userid, const QString &receiver_nickname,
                                  const QString &receiver_actualname, TDateTime sendtime,
                                  int lastmsgid, const QString &localFileName,
                                  TSendState sendstate = ssSettled,
                                  TStoredFrom from = TStoredFrom::ThisDevice);
    bool VerificationMessage(const QString &msgid);
    // The newest sequence id of the one-to-one history, the messages cleared from it included.
    int GetLastMsgSid();
    void GetMessages(int userid1, int userid2, int pagesize, int pageindex,
                     QList<TDB_Message> &AMessages, int &maxpageindex);
    void GetOriginalMessages(int userid1, int userid2, QList<TDB_Message> &AMessages,
                             const QStringList &MsgBoxUnReadList, int nextPage, int pagesize);
    // The pagesize messages stored before ABeforeMsgId (by send time, then by arrival),
    // newest first, less MsgBoxUnReadList; none when that message is not stored. Paging from
    // the oldest message shown, not by a count from the newest, neither repeats nor skips a
    // message when new ones arrive between two pages.
    void GetOriginalMessagesBefore(int userid1, int userid2, QList<TDB_Message> &AMessages,
                                   const QStringList &MsgBoxUnReadList,
                                   const QString &ABeforeMsgId, int pagesize);
    int getMessageAroundByMsgid(const QString &msgid, int pageSize);
    void FindMessageInfo(const QString &msgid, int &messfrom, int &messto);
    QString getOffLineMessageInfo(const QString &sid, int sender_userid, int receiver_userid);
    [[nodiscard]] bool CancelUploadMessage(const QString &msgid, const QString &superObjectCode,
                             int sender_userid, int receiver_userid);
    [[nodiscard]] bool SaveLocalFileNameMessage(const QString &msgid, const QString &localFileName);
    [[nodiscard]] bool SaveLocalFilePathMessage(const QString &msgid, const QString &localFilePath);
    QString getMessageLocalFileNameByMsgId(const QString &msgid);
    QString getMessageLocalFilePathByMsgId(const QString &msgid);
    // Clearing a conversation (one-to-one, group or room) keeps the ids of what it cleared.
    [[nodiscard]] bool ClearMessages(int userid1, int userid2);

    // Group messages.
    [[nodiscard]] bool AddGroupMessage(const QString &msgid, int groupid, TMsgLevel msglevel,
                                       const QString &content, const QString &font,
                                       int sender_userid, const QString &sender_nickname,
                                       const QString &sender_actualname, TDateTime sendtime,
                                       int lastmsgid, const QString &localFileName) override;
    bool VerificationGroupMessage(const QString &msgid) override;
    // As GetLastMsgSid, for one group (and room).
    int GetLastGroupMsgSid(int groupid) override;
    void GetGroupMessages(int groupid, int pagesize, int pageindex,
                          QList<TDB_GroupMessage> &AGroupMessages, int &maxpageindex);
    void GetGroupOriginalMessages(int groupid, QList<TDB_GroupMessage> &AGroupMessages,
                                  const QStringList &MsgBoxUnReadList, int nextPage, int pagesize);
    void GetGroupOriginalMessagesBefore(int groupid, QList<TDB_GroupMessage> &AGroupMessages,
                                        const QStringList &MsgBoxUnReadList,
                                        const QString &ABeforeMsgId, int pagesize);
    int getGroupMessageAroundByMsgid(const QString &msgid, int pageSize) override;
    [[nodiscard]] bool CancelUploadGroupMessage(const QString &msgid, const QString &superObjectCode,
                                  int groupid);
    QString GetGroupSuperObjectCodeBySid(int groupid, const QString &sid);
    [[nodiscard]] bool SaveLocalFileNameGroupMessage(const QString &msgid,
                                       const QString &localFileName) override;
    [[nodiscard]] bool SaveLocalFilePathGroupMessage(const QString &msgid, const QString &localFilePath);
    QString getGroupMessageLocalFileNameByMsgId(const QString &msgid);
    QString getGroupMessageLocalFilePathByMsgId(const QString &msgid);
    [[nodiscard]] bool ClearGroupMessages(int groupid);

    // Room messages.
    [[nodiscard]] bool AddRoomMessage(const QString &msgid, int roomid, TMsgLevel msglevel,
                                      const QString &content, const QString &font,
                                      int sender_userid, const QString &sender_nickname,
                                      const QString &sender_actualname, TDateTime sendtime,
                                      int lastmsgid, const QString &localFileName) override;
    bool VerificationRoomMessage(const QString &msgid) override;
    int GetLastRoomMsgSid(int roomid) override;
    void GetRoomMessages(int roomid, int pagesize, int pageindex,
                         QList<TDB_RoomMessage> &ARoomMessages, int &maxpageindex);
    void GetRoomOriginalMessages(int roomid, QList<TDB_RoomMessage> &ARoomMessages,
                                 const QStringList &MsgBoxUnReadList, int nextPage, int pagesize);
    void GetRoomOriginalMessagesBefore(int roomid, QList<TDB_RoomMessage> &ARoomMessages,
                                       const QStringList &MsgBoxUnReadList,
                                       const QString &ABeforeMsgId, int pagesize);
    int getRoomMessageAroundByMsgid(const QString &msgid, int pageSize) override;
    [[nodiscard]] bool CancelUploadRoomMessage(const QString &msgid, const QString &superObjectCode, int roomid);
    QString GetRoomSuperObjectCodeBySid(int roomid, const QString &sid);
    [[nodiscard]] bool SaveLocalFileNameRoomMessage(const QString &msgid, const QString &localFileName) override;
    [[nodiscard]] bool SaveLocalFilePathRoomMessage(const QString &msgid, const QString &localFilePath);
    QString getRoomMessageLocalFileNameByMsgId(const QString &msgid);
    QString getRoomMessageLocalFilePathByMsgId(const QString &msgid);
    [[nodiscard]] bool ClearRoomMessages(int roomid);

    // Sets groupIdOrRoomId and groupOrRoom ("group" or "room") of the message; 0 and the
    // text unchanged when neither table holds it.
    void FindGroupOrRoomMessageInfo(const QString &msgid, int &groupIdOrRoomId,
                                    QString &groupOrRoom);

    // The state of messages the user sent, by the kind of their conversation (socChat one-to-one,
    // socGroupChat, socRoomChat). Each answers whether the history took it.
    [[nodiscard]] bool AddSentTeamMessage(TSuperObjectClass kind, const QString &msgid, int id,
                                          TMsgLevel msglevel, const QString &content,
                                          const QString &font, int sender_userid,
                                          TSendState sendstate);
    // A group or room message the server handed out, dated when sent.
    [[nodiscard]] bool AddReceivedTeamMessage(TSuperObjectClass kind, const QString &msgid, int id,
                                              TMsgLevel msglevel, const QString &content,
                                              const QString &font, int sender_userid,
                                              const QString &sender_nickname,
                                              const QString &sender_actualname, TDateTime sendtime,
                                              int lastmsgid);
    // Whether the message was in a conversation that the person cleared.
    bool ClearedMessage(TSuperObjectClass kind, const QString &msgid);
    // The places of those of the messages the history holds, by message id in lower case
    // (socChat one-to-one, socGroupChat, socRoomChat): a window draws each at its place
    // whichever road and order it arrived in.
    QHash<QString, TMessagePlace> MessagePlaces(TSuperObjectClass kind,
                                                const QStringList &msgids);

    [[nodiscard]] bool SetSendState(TSuperObjectClass kind, const QString &msgid,
                                    TSendState sendstate);
    // ssSettled for a message that is not there.
    TSendState GetSendState(TSuperObjectClass kind, const QString &msgid);
    // The user's messages still awaiting the server, oldest first; rooms come as group rows
    // whose GroupId is the room.
    QList<TDB_Message> AwaitingMessages(int sender_userid);
    QList<TDB_GroupMessage> AwaitingTeamMessages(TSuperObjectClass kind, int sender_userid);
    // Where a group's or room's synchronisation starts while a received message of it may be
    // missing from the history (one that could not be stored, with later ones stored): the
    // sequence id to ask from, by group or room id (the one-to-one history keeps the start
    // of a synchronisation not yet answered under id 0). KeepResyncSid only ever lowers a kept
    // start (or adds one), MoveResyncSid moves a kept one to the sequence id given; both
    // answer whether the history took it.
    QHash<int, int> ResyncSids(TSuperObjectClass kind);
    [[nodiscard]] bool KeepResyncSid(TSuperObjectClass kind, int id, int sid);
    [[nodiscard]] bool MoveResyncSid(TSuperObjectClass kind, int id, int sid);
    [[nodiscard]] bool ClearResyncSid(TSuperObjectClass kind, int id);

    // When the newest message the history holds of a conversation was sent (one-to-one: the
    // two users; a group or room: its id twice); 0 when it holds none.
    TDateTime NewestMessageTime(TSuperObjectClass kind, int id1, int id2);

    // The messages the message box holds unread, kept in their history file so that a restart
    // shows them as before. AId: the conversation (the sender one-to-one, the group, the room);
    // sender: who sent the message, which the counts read.
    [[nodiscard]] bool KeepUnread(TSuperObjectClass kind, const QString &msgid, int id,
                                  int sender);
    // Forgets a conversation's unread messages, or all of the kind without an id.
    [[nodiscard]] bool ForgetUnread(TSuperObjectClass kind, std::optional<int> id);
    // The unread messages still in the history, oldest first.
    QList<TDB_Message> UnreadMessages();
    QList<TDB_GroupMessage> UnreadTeamMessages(TSuperObjectClass kind);
    // How many of a conversation's messages the history keeps unread, leaving out those that
    // AExceptSender sent (the user's own from another device, which are never counted).
    int CountUnread(TSuperObjectClass kind, int id, int AExceptSender);

    // Where a group's or room's catch-up began: the read mark the server gave at the sign-in
    // that started it. Kept from before the offline messages are asked for until all of them
    // are in, so that a catch-up cut short (the program killed part way) still knows what
    // was new to this device when the synchronisation brings the rest. Keeping one lowers a
    // kept mark or adds one; each answers whether the history took it.
    QHash<int, int> CatchUpSids(TSuperObjectClass kind);
    [[nodiscard]] bool KeepCatchUpSid(TSuperObjectClass kind, int id, int sid);
    [[nodiscard]] bool ClearCatchUpSid(TSuperObjectClass kind, int id);
    // Whether a file has room again for received messages: the disk it lies on has a margin
    // free and the file may grow by as much. A check, not a proof: the next write tells.
    bool HasRoomToStore(TDBFile file);
    static constexpr qint64 RoomToStore = 1024 * 1024;
    // For tests: caps a file at its present size plus AExtraPages pages, as a full disk would
    // (SQLite then fails every write that needs more room); a negative value lifts the cap.
    void LimitFileGrowthForTest(TDBFile file, int AExtraPages);
    // Moves what the journal holds into the file and empties the journal: the next change of
    // the file then needs new room on its disk.
    void EmptyJournalForTest(TDBFile file);

    // SMS conversations. AddSMSChatMsg answers whether the row was written.
    [[nodiscard]] bool AddSMSChatMsg(const QString &msgid, int itemid, qint16 flag,
                                     const QString &sender, const QString &mobile,
                                     const QString &content, TDateTime sendtime);
    void GetSMSChatMsgs(int itemid, int pagesize, int pageindex,
                        QList<TDB_SMSChatMsg> &ASMSChatMsgs, int &maxpageindex);

    // System messages. AddSysMsg answers whether the row was stored.
    [[nodiscard]] bool AddSysMsg(qint64 sysmsgid, const QString &title, const QString &category,
                                 const QString &content, const QString &link,
                                 const QString &attachfile, qint16 needreaded, qint16 needfeedback,
                                 TDateTime sendtime);
    int GetSysMsgs(int pagesize, int pageindex, QList<TDB_SysMsg> &ASysMsgs, int &maxpageindex);
    int GetUnReadSysMsgCount();
    [[nodiscard]] bool SysMsgReaded(qint64 sysmsgid);
    [[nodiscard]] bool RemoveSysMsg(qint64 sysmsgid);
    [[nodiscard]] bool ClearSysMsgs();

    // Department-user cache.
    [[nodiscard]] bool AddDepartUser(int userid, const QString &username, qint16 usertype,
                       const QString &nickname, const QString &signature,
                       const QString &actualname, TUserSex sex, const QString &telephone,
                       const QString &telephone_short, const QString &telephone2,
                       const QString &telephone2_short, const QString &mobile,
                       const QString &mobile_short, const QString &mobile2,
                       const QString &mobile2_short, qint64 departid, const QString &departname,
                       const QString &facefile, const QString &photofile, TLoginStatus loginstatus,
                       int userposition, TDateTime modifytime) override;
    [[nodiscard]] bool ModifyDepartUser(int userid, const QString &username, qint16 usertype,
                          const QString &nickname, const QString &signature,
                          const QString &actualname, TUserSex sex, const QString &telephone,
                          const QString &telephone_short, const QString &telephone2,
                          const QString &telephone2_short, const QString &mobile,
                          const QString &mobile_short, const QString &mobile2,
                          const QString &mobile2_short, qint64 departid, const QString &departname,
                          const QString &facefile, const QString &photofile,
                          TLoginStatus loginstatus, int userposition,
                          TDateTime modifytime) override;
    bool DepartUserExists(int userid) override;
    [[nodiscard]] bool ClearDepartUsers() override;

    // History search: paged within one conversation, or over every conversation of a kind.
    void GetSearchMessages(int userid1, int userid2, int pagesize, int pageindex,
                           QList<TDB_Message> &AMessages, int &maxpageindex,
                           const QString &search_content, int &lAllMsgCount);
    void GetSearchGroupMessages(int groupid, int pagesize, int pageindex,
                                QList<TDB_GroupMessage> &AGroupMessages, int &maxpageindex,
                                const QString &search_content, int &lAllMsgCount);
    void GetSearchRoomMessages(int roomid, int pagesize, int pageindex,
                               QList<TDB_RoomMessage> &ARoomMessages, int &maxpageindex,
                               const QString &search_content, int &lAllMsgCount);
    void GetSearchAllMessages(QList<TDB_Message> &AMessages, const QString &search_content,
                              int &lAllMsgCount);
    void GetSearchAllGroupMessages(QList<TDB_GroupMessage> &AGroupMessages,
                                   const QString &search_content, int &lAllMsgCount);
    void GetSearchAllRoomMessages(QList<TDB_RoomMessage> &ARoomMessages,
                                  const QString &search_content, int &lAllMsgCount);

    // The non-empty pieces of src between occurrences of dec, in order.
    static QStringList split(const QString &src, const QString &dec);
    // What a reader sees of a content: markup elements reduced to file names and mentions.
    static QString GetReadableText(const QString &content);
    // A stored file name without its "-{GUID}" tail.
    static QString StripGuidTail(const QString &fileName);

    // A message table and how one conversation is selected in it.
    struct TGroupTable;

private:
    struct TDBFileState;

    SqlConnection &Connection(TDBFile file);
    TDBFileState &File(TDBFile file) { return *FFiles[size_t(file)]; }
    bool CreateDatabaseFile(TDBFile file, QString &error);
    void OpenConnection(TDBFile file);
    void PrepareFolder();
    bool OpenFiles();
    void WaitForOpener() const;
    QString NowText() const;
    // The time a row is dated with: ADateTime, or the moment of storing when it is 0.
    QString DateText(TDateTime ADateTime) const;
    QString EncryptContent(const QString &content) const;
    QString DecryptContent(const QString &stored) const;
    QString EncryptPersonal(const QString &value) const;

    // Runs one operation under its file's lock; a failure is logged and fallback returned.
    template <typename Result, typename Body>
    Result Guard(TDBFile file, const char *method, Result fallback, Body body);
    template <typename Body> void Guard(TDBFile file, const char *method, Body body);

    // The machinery shared by the one-to-one, group, room and SMS tables.
    bool AddGroupOrRoomMessage(const TGroupTable &table, const char *method, const QString &msgid,
                               int id, TMsgLevel msglevel, const QString &content,
                               const QString &font, int sender_userid,
                               const QString &sender_nickname, const QString &sender_actualname,
                               int lastmsgid, const QString &localFileName,
                               TSendState sendstate = ssSettled, TDateTime datedAt = 0);
    bool VerifyId(const TGroupTable &table, const char *method, const QString &msgid);
    int LastSid(const TGroupTable &table, const char *method, int id);
    template <typename Row>
    void PageRows(const TGroupTable &table, const char *method, int id1, int id2, int pagesize,
                  int pageindex, QList<Row> &rows, int &maxpageindex);
    template <typename Row>
    void NewestRows(const TGroupTable &table, const char *method, int id1, int id2,
                    QList<Row> &rows, const QStringList &unread, int nextPage, int pagesize,
                    const QString &beforeMsgId);
    int MessagePage(const TGroupTable &table, const char *method, const QString &msgid,
                    int pageSize);
    bool CancelUpload(const TGroupTable &table, const char *method, const QString &msgid,
                      const QString &code, int id1, int id2);
    QString ShareFileCode(const TGroupTable &table, const char *method, int id,
                          const QString &sid);
    bool SaveLocalFile(const TGroupTable &table, const char *method, const char *column,
                       const QString &msgid, const QString &value);
    QString LocalFile(const TGroupTable &table, const char *method, const char *column,
                      const QString &msgid);
    bool ClearConversation(const TGroupTable &table, const char *method, int id1, int id2);
    template <typename Row>
    void Search(const TGroupTable &table, const char *method, bool paged, int id1, int id2,
                int pagesize, int pageindex, QList<Row> &rows, int &maxpageindex,
                const QString &search_content, int &lAllMsgCount);
    bool WriteDepartUser(bool insert, int userid, const QString &username, qint16 usertype,
                         const QString &nickname, const QString &signature,
                         const QString &actualname, TUserSex sex, const QStringList &phones,
                         qint64 departid, const QString &departname, const QString &facefile,
                         const QString &photofile, TLoginStatus loginstatus, int userposition,
                         const QString &modifytime);

    QString FDBPath;
    std::array<std::unique_ptr<TDBFileState>, dbFileCount> FFiles;
    TDatabaseSecretSettings FSecrets;
    std::function<TDateTime()> FClock;
    std::atomic<bool> FOpened{false};
    std::mutex FReopenLock; // one thread reopens; the others find the files open
    mutable std::thread FOpener;
    mutable std::mutex FOpenerLock;
};
