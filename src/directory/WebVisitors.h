// Visitors of the organisation's web site who chat with its staff: their particulars and
// counters, whether their visit goes on, and the messages both ways. Everything here runs on
// the UI thread, so the manager needs no lock of its own.
#pragma once

#include "core/Common.h"
#include "core/FieldLimits.h"
#include "core/Notice.h"
#include "core/SendResult.h"

#include <QString>

#include <memory>
#include <vector>

class TBindingEvent;
class TBitDocument;
class TBitNode;

class TWebVisitor {
public:
    qint32 VisitorID = 0;
    QString SrcURL;
    QString ClientIPAddr;
    QString ClientLocation;
    QString ClientOS;
    QString WebBrowser;
    QString RemarkName;
    QString RemarkText;
    qint16 Flag = 0;
    qint16 IsActive = 0;
    qint32 LoginTimes = 0;
    TDateTime LastLoginTime = 0; // local time
    qint32 SendMsgs = 0;
    qint32 RecvMsgs = 0;
    qint32 LeaveMsgs = 0;
    TDateTime CreateTime = 0; // local time

    // "访客12(name)" with a remark name, "访客12" without.
    QString GetShowName() const;
};

// One message, alive only while its notice runs.
class TWebVisitorMessage {
public:
    qint32 VisitorID = 0;
    // The server's number of the message, 0 from a server that names none.
    qint64 MessageID = 0;
    qint16 SenderIsVisitor = 0;
    QString Content;
    TDateTime CreateTime = 0; // local time
};

inline constexpr TNotice<> OnClearWebVisitorSessions{"Client:OnClearWebVisitorSessions"};
inline constexpr TNotice<TWebVisitor *> OnBeginWebVisitorSession{
    "Client:OnBeginWebVisitorSession"};
inline constexpr TNotice<TWebVisitor *> OnEndWebVisitorSession{"Client:OnEndWebVisitorSession"};
inline constexpr TNotice<TWebVisitorMessage *> OnMessageFormWebVisitor{
    "Client:OnMessageFormWebVisitor"};
// The visitor, before it is freed.
inline constexpr TNotice<TWebVisitor *> OnRemoveWebVisitor{"Client:OnRemoveWebVisitor"};
// The visitor id.
inline constexpr TNotice<qint32> OnChangeWebVisitorRemarkName{
    "Client:OnChangeWebVisitorRemarkName"};
inline constexpr TNotice<qint32> OnChangeWebVisitorRemarkText{
    "Client:OnChangeWebVisitorRemarkText"};
inline constexpr TNotice<TWebVisitorMessage *> OnGetRecentWebVisitorMessage{
    "Client:OnGetRecentWebVisitorMessage"};
// The visitor id of the last message, 0 when there was none.
inline constexpr TNotice<qint32> OnAfterGetRecentWebVisitorMessages{
    "Client:OnAfterGetRecentWebVisitorMessages"};
// The message and the reply's highest page index.
inline constexpr TNotice<TWebVisitorMessage *, qint32> OnGetWebVisitorMessage{
    "Client:OnGetWebVisitorMessage"};
// The visitor id of the last message (0 when none) and the number of messages.
inline constexpr TNotice<qint32, qint32> OnAfterGetWebVisitorMessages{
    "Client:OnAfterGetWebVisitorMessages"};

class TWebVisitorManager {
public:
    TWebVisitorManager();
    ~TWebVisitorManager();
    TWebVisitorManager(const TWebVisitorManager &) = delete;
    TWebVisitorManager &operator=(const TWebVisitorManager &) = delete;

    // Most recently announced first.
    const std::vector<std::unique_ptr<TWebVisitor>> &WebVisitors() const { return FWebVisitors; }

    // Rebuilds the list from the sign-in reply's "webvisitorsessions".
    void InitWhenLoginSuccess(TBitDocument *ADoc);
    // The list stays through sign-out; replies the server never answered are told as not
    // confirmed.
    void UpdateDataWhenLogout();

    TWebVisitor *FindWebVisitor(qint32 AVisitorID) const;

    // The requests; each is sent only while signed in and for a listed visitor.
    // A remark goes as it is kept (FieldLimits.h); false when nothing was sent: signed out,
    // or a remark longer than its field takes, which is never cut.
    bool ChangeWebVisitorRemarkName(qint32 AVisitorID, const QString &ARemarkName);
    bool ChangeWebVisitorRemarkText(qint32 AVisitorID, const QString &ARemarkText);
    void GetRecentWebVisitorMessages(qint32 AVisitorID);
    void GetWebVisitorMessages(qint32 AVisitorID, qint32 APageSize, qint32 APageIndex);
    // Counts the reply at once; ACreateTime is local time. Refused while signed out or for a
    // visitor no longer listed. The server's answer settles it: a refusal, or no answer before
    // the connection ends, takes the count back and is told by Notices::OnSendOutcome under
    // AMsgId.
    TSendResult MessageToWebVisitor(qint32 AVisitorID, const QString &AMsgId,
                                    const QString &AContent, TDateTime ACreateTime);
    int PendingReplyCount() const { return int(FPendingReplies.size()); }
    // Only a visitor whose visit has ended can be removed.
    void RemoveWebVisitor(qint32 AVisitorID);

    void InstallBindingEvents();
    void UnInstallBindingEvents();

private:
    struct TPendingReply {
        QString MsgId;
        qint32 VisitorID = 0;
        QString Content;
    };

    void OnServer_BeginWebVisitorSessionExecute(TBindingEvent *Sender);
    void OnServer_EndWebVisitorSessionExecute(TBindingEvent *Sender);
    void OnServer_MessageFromWebVisitorExecute(TBindingEvent *Sender);
    void OnGetRecentWebVisitorMessagesAckExecute(TBindingEvent *Sender);
    void OnGetWebVisitorMessagesAckExecute(TBindingEvent *Sender);
    void OnChangeWebVisitorRemarkNameAckExecute(TBindingEvent *Sender);
    void OnChangeWebVisitorRemarkTextAckExecute(TBindingEvent *Sender);
    void OnRemoveWebVisitorAckExecute(TBindingEvent *Sender);
    void OnMessageToWebVisitorAckExecute(TBindingEvent *Sender);
    // A reply that did not reach the visitor: uncounted and told.
    void ReplyFailed(const TPendingReply &AReply, const QString &AReason);
    // The two remark requests differ only in their names and field.
    bool ChangeRemark(qint32 AVisitorID, const char *ARequest, const char16_t *ANode,
                      TTextField AField, const QString &AText);
    // The two remark replies differ only in their field and notice.
    void ApplyRemark(const TBitDocument &ADoc, bool AName);
    // The two message lists differ only in their notices.
    void ReadMessageList(const TBitDocument &ADoc, bool ARecent);
    // A request about a listed visitor while signed in; nullptr otherwise.
    TBitDocument *NewRequest(TBitDocument &ARequest, const char *AName, qint32 AVisitorID);

    std::vector<std::unique_ptr<TWebVisitor>> FWebVisitors;
    // The replies sent and not yet answered by the server, oldest first.
    std::vector<TPendingReply> FPendingReplies;
    std::unique_ptr<TBindingEvent> FOnServer_BeginWebVisitorSession;
    std::unique_ptr<TBindingEvent> FOnServer_EndWebVisitorSession;
    std::unique_ptr<TBindingEvent> FOnServer_MessageFromWebVisitor;
    std::unique_ptr<TBindingEvent> FOnGetRecentWebVisitorMessagesAck;
    std::unique_ptr<TBindingEvent> FOnGetWebVisitorMessagesAck;
    std::unique_ptr<TBindingEvent> FOnChangeWebVisitorRemarkNameAck;
    std::unique_ptr<TBindingEvent> FOnChangeWebVisitorRemarkTextAck;
    std::unique_ptr<TBindingEvent> FOnRemoveWebVisitorAck;
    std::unique_ptr<TBindingEvent> FOnMessageToWebVisitorAck;
};
