// Visitors of the organisation's web site who chat with its staff: their particulars and
// counters, whether their visit goes on, and the messages both ways. Everything here runs on
// the UI thread, so the manager needs no lock of its own.
#pragma once

#include "core/Common.h"
#include "core/FieldLimits.h"
#include "core/Notice.h"
#include "core/Request.h"
#include "core/SendResult.h"

#include <QString>

#include <functional>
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
    // The list stays through sign-out (replies the server never answered are settled as lost
    // by the request layer, and told).
    void UpdateDataWhenLogout();

    TWebVisitor *FindWebVisitor(qint32 AVisitorID) const;

    // The requests about a listed visitor; one no longer listed is refused here. A remark
    // goes as it is kept (FieldLimits.h): one longer than its field takes is never cut, nothing
    // is sent and the request is refused here with the field's sentence. The list changes
    // when the server acknowledges, before the request is settled as done.
    TRequest ChangeWebVisitorRemarkName(qint32 AVisitorID, const QString &ARemarkName);
    TRequest ChangeWebVisitorRemarkText(qint32 AVisitorID, const QString &ARemarkText);
    void GetRecentWebVisitorMessages(qint32 AVisitorID);
    void GetWebVisitorMessages(qint32 AVisitorID, qint32 APageSize, qint32 APageIndex);
    // Counts the reply at once; ACreateTime is local time. Refused while signed out or for a
    // visitor no longer listed. The server's answer settles it: a refusal, or no answer in
    // time or before the connection ends, takes the count back and is told by
    // Notices::OnSendOutcome under AMsgId, with the reason in words.
    TSendResult MessageToWebVisitor(qint32 AVisitorID, const QString &AMsgId,
                                    const QString &AContent, TDateTime ACreateTime);
    // Only a visitor whose visit has ended can be removed: one still visiting is refused here.
    TRequest RemoveWebVisitor(qint32 AVisitorID);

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
    // A reply that did not reach the visitor: uncounted and told.
    void ReplyFailed(const TPendingReply &AReply, const QString &AReason);
    // Where a reply stands, told to the visitor's conversation (Notices::OnSendOutcome).
    void TellReply(const TPendingReply &AReply, TMessageState AState, const QString &AReason);
    // The two remark requests differ only in their names and field.
    TRequest ChangeRemark(qint32 AVisitorID, const char *ARequest, const char16_t *ANode,
                          TTextField AField, const QString &AText);
    // The two remark replies differ only in their field and notice.
    void ApplyRemark(const TBitDocument &ADoc, bool AName);
    // The two message lists differ only in their notices.
    void ReadMessageList(const TBitDocument &ADoc, bool ARecent);
    // A request about a listed visitor while signed in; nullptr otherwise.
    TBitDocument *NewRequest(TBitDocument &ARequest, const char *AName, qint32 AVisitorID);
    // Sends the request about a visitor that AFill completes: refused here when the visitor
    // is no longer listed, not sent while signed out.
    TRequest SendAbout(const char *AName, qint32 AVisitorID,
                       const std::function<void(TBitDocument &)> &AFill);

    std::vector<std::unique_ptr<TWebVisitor>> FWebVisitors;
    // False once the manager is gone: a reply's outcome that comes later finds nothing.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
    std::unique_ptr<TBindingEvent> FOnServer_BeginWebVisitorSession;
    std::unique_ptr<TBindingEvent> FOnServer_EndWebVisitorSession;
    std::unique_ptr<TBindingEvent> FOnServer_MessageFromWebVisitor;
    std::unique_ptr<TBindingEvent> FOnGetRecentWebVisitorMessagesAck;
    std::unique_ptr<TBindingEvent> FOnGetWebVisitorMessagesAck;
    std::unique_ptr<TBindingEvent> FOnChangeWebVisitorRemarkNameAck;
    std::unique_ptr<TBindingEvent> FOnChangeWebVisitorRemarkTextAck;
    std::unique_ptr<TBindingEvent> FOnRemoveWebVisitorAck;
};
