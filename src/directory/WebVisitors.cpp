#include "directory/WebVisitors.h"

#include "core/BindingEvents.h"
#include "core/BitDocument.h"
#include "core/Config.h"
#include "core/Exception.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "core/RefusalTexts.h"
#include "core/Request.h"
#include "directory/RowReader.h"

#include <QCoreApplication>

#include <cmath>
#include <utility>

namespace {

const TLogScope VisitorsLog{"Client.WebVisitors", "TWebVisitorManager", "TNotifyFromServer"};

// The server's codes for a visitor it no longer lists, and for one still visiting: the same
// refusals are made here for what the list already shows.
constexpr qint32 ErrorNoSuchVisitor = 4;
constexpr qint32 ErrorVisitorStillActive = 8;

TDateTime LocalTime(const TRowReader &reader, QStringView name)
{
    const double utc = reader.Float64(name);
    return std::isfinite(utc) ? UTCToLocalTime(utc) : 0;
}

// The particulars of a begin-session push and of a sign-in row, all read before any is
// applied.
TWebVisitor ReadVisitor(const TRowReader &reader)
{
    TWebVisitor v;
    v.VisitorID = reader.Int32(u"visitorid");
    v.SrcURL = reader.Text(u"srcurl");
    v.ClientIPAddr = reader.Text(u"clientipaddr");
    v.ClientLocation = reader.Text(u"clientlocation");
    v.ClientOS = reader.Text(u"clientos");
    v.WebBrowser = reader.Text(u"webbrowser");
    v.RemarkName = reader.Text(u"remarkname");
    v.RemarkText = reader.Text(u"remarktext");
    v.Flag = reader.Int16(u"flag");
    v.IsActive = reader.Int16(u"isactive");
    v.LoginTimes = reader.Int32(u"logintimes");
    v.LastLoginTime = LocalTime(reader, u"lastlogintime");
    v.SendMsgs = reader.Int32(u"sendmsgs");
    v.RecvMsgs = reader.Int32(u"recvmsgs");
    v.LeaveMsgs = reader.Int32(u"leavemsgs");
    v.CreateTime = LocalTime(reader, u"createtime");
    return v;
}

TWebVisitorMessage ReadMessage(const TRowReader &reader)
{
    TWebVisitorMessage m;
    m.VisitorID = reader.Int32(u"visitorid");
    if (reader.Has(u"messageid"))
        m.MessageID = reader.Int64(u"messageid");
    m.SenderIsVisitor = reader.Int16(u"senderisvisitor");
    m.Content = reader.Text(u"content");
    m.CreateTime = LocalTime(reader, u"createtime");
    return m;
}

bool Succeeded(const TBitDocument &doc)
{
    return TRowReader(doc.Root()).Int32(u"errorcode") == 0;
}

} // namespace

QString TWebVisitor::GetShowName() const
{
    return RemarkName.isEmpty() ? QStringLiteral("访客%1").arg(VisitorID)
                                : QStringLiteral("访客%1(%2)").arg(VisitorID).arg(RemarkName);
}

TWebVisitorManager::TWebVisitorManager()
{
    InstallBindingEvents();
}

TWebVisitorManager::~TWebVisitorManager()
{
    *FAlive = false;
    UnInstallBindingEvents();
}

void TWebVisitorManager::InstallBindingEvents()
{
    using THandler = void (TWebVisitorManager::*)(TBindingEvent *);
    const struct {
        std::unique_ptr<TBindingEvent> &field;
        const char *name;
        THandler handler;
    } table[] = {
        {FOnServer_BeginWebVisitorSession, "Server:BeginWebVisitorSession",
         &TWebVisitorManager::OnServer_BeginWebVisitorSessionExecute},
        {FOnServer_EndWebVisitorSession, "Server:EndWebVisitorSession",
         &TWebVisitorManager::OnServer_EndWebVisitorSessionExecute},
        {FOnServer_MessageFromWebVisitor, "Server:MessageFromWebVisitor",
         &TWebVisitorManager::OnServer_MessageFromWebVisitorExecute},
        {FOnGetRecentWebVisitorMessagesAck, "WebVisitors.GetRecentWebVisitorMessages[ACK]",
         &TWebVisitorManager::OnGetRecentWebVisitorMessagesAckExecute},
        {FOnGetWebVisitorMessagesAck, "WebVisitors.GetWebVisitorMessages[ACK]",
         &TWebVisitorManager::OnGetWebVisitorMessagesAckExecute},
        {FOnChangeWebVisitorRemarkNameAck, "WebVisitors.ChangeWebVisitorRemarkName[ACK]",
         &TWebVisitorManager::OnChangeWebVisitorRemarkNameAckExecute},
        {FOnChangeWebVisitorRemarkTextAck, "WebVisitors.ChangeWebVisitorRemarkText[ACK]",
         &TWebVisitorManager::OnChangeWebVisitorRemarkTextAckExecute},
        {FOnRemoveWebVisitorAck, "WebVisitors.RemoveWebVisitor[ACK]",
         &TWebVisitorManager::OnRemoveWebVisitorAckExecute},
    };
    for (const auto &entry : table) {
        const THandler handler = entry.handler;
        entry.field = VisitorsLog.Bind(this, QLatin1String(entry.name), handler);
    }
}

void TWebVisitorManager::UnInstallBindingEvents()
{
    FOnServer_BeginWebVisitorSession.reset();
    FOnServer_EndWebVisitorSession.reset();
    FOnServer_MessageFromWebVisitor.reset();
    FOnGetRecentWebVisitorMessagesAck.reset();
    FOnGetWebVisitorMessagesAck.reset();
    FOnChangeWebVisitorRemarkNameAck.reset();
    FOnChangeWebVisitorRemarkTextAck.reset();
    FOnRemoveWebVisitorAck.reset();
}

void TWebVisitorManager::InitWhenLoginSuccess(TBitDocument *ADoc)
{
    VisitorsLog.Guard("InitWhenLoginSuccess", [&] {
        OnClearWebVisitorSessions.Fire();
        FWebVisitors.clear();
        const TBitNode *rows = FindChild(ADoc->Root(), u"webvisitorsessions");
        if (!rows)
            return;
        for (const TBitNode *row : *rows->ChildNodes())
            FWebVisitors.push_back(std::make_unique<TWebVisitor>(ReadVisitor(TRowReader(row))));
    });
}

TWebVisitor *TWebVisitorManager::FindWebVisitor(qint32 AVisitorID) const
{
    for (const auto &visitor : FWebVisitors) {
        if (visitor->VisitorID == AVisitorID)
            return visitor.get();
    }
    return nullptr;
}

TBitDocument *TWebVisitorManager::NewRequest(TBitDocument &ARequest, const char *AName,
                                             qint32 AVisitorID)
{
    if (!GlobalClient || !GlobalClient->Logined() || !FindWebVisitor(AVisitorID))
        return nullptr;
    ARequest.SetName(QLatin1String(AName));
    TBitDocument::CreateNode<TBitNode_Int32>(ARequest.Root(), QStringLiteral("visitorid"))
        ->SetValue(AVisitorID);
    return &ARequest;
}

TRequest TWebVisitorManager::SendAbout(const char *AName, qint32 AVisitorID,
                                       const std::function<void(TBitDocument &)> &AFill)
{
    const QString name = QLatin1String(AName);
    return VisitorsLog.Guard(AName, TRequest::NotSent(name, RequestTexts::NotBuilt()), [&] {
        if (!FindWebVisitor(AVisitorID))
            return TRequest::Refused(name, RefusalText(name, ErrorNoSuchVisitor));
        TBitDocument request;
        request.SetName(name);
        TBitDocument::CreateNode<TBitNode_Int32>(request.Root(), QStringLiteral("visitorid"))
            ->SetValue(AVisitorID);
        AFill(request);
        return GlobalClient->SendMainCmdData(request);
    });
}

TRequest TWebVisitorManager::ChangeWebVisitorRemarkName(qint32 AVisitorID,
                                                        const QString &ARemarkName)
{
    return ChangeRemark(AVisitorID, "WebVisitors.ChangeWebVisitorRemarkName", u"remarkname",
                        TTextField::VisitorRemarkName, ARemarkName);
}

TRequest TWebVisitorManager::ChangeWebVisitorRemarkText(qint32 AVisitorID,
                                                        const QString &ARemarkText)
{
    return ChangeRemark(AVisitorID, "WebVisitors.ChangeWebVisitorRemarkText", u"remarktext",
                        TTextField::VisitorRemarkText, ARemarkText);
}

TRequest TWebVisitorManager::ChangeRemark(qint32 AVisitorID, const char *ARequest,
                                          const char16_t *ANode, TTextField AField,
                                          const QString &AText)
{
    // The remark goes whole or not at all: one longer than its field is never cut.
    if (FieldTooLong(AField, AText)) {
        VisitorsLog.LogText(QStringLiteral("not sent: a remark longer than its field"), ARequest);
        return TRequest::Refused(QLatin1String(ARequest), FieldTooLongText(AField, AText));
    }
    return SendAbout(ARequest, AVisitorID, [&](TBitDocument &ADoc) {
        (void)AddFieldText(ADoc.Root(), QString::fromUtf16(ANode), AField, AText);
    });
}

void TWebVisitorManager::GetRecentWebVisitorMessages(qint32 AVisitorID)
{
    VisitorsLog.Guard("GetRecentWebVisitorMessages", [&] {
        TBitDocument request;
        if (NewRequest(request, "WebVisitors.GetRecentWebVisitorMessages", AVisitorID))
            GlobalClient->SendMainCmdData(request).Background();
    });
}

void TWebVisitorManager::GetWebVisitorMessages(qint32 AVisitorID, qint32 APageSize,
                                               qint32 APageIndex)
{
    VisitorsLog.Guard("GetWebVisitorMessages", [&] {
        TBitDocument request;
        if (!NewRequest(request, "WebVisitors.GetWebVisitorMessages", AVisitorID))
            return;
        TBitDocument::CreateNode<TBitNode_Int32>(request.Root(), QStringLiteral("pagesize"))
            ->SetValue(APageSize);
        TBitDocument::CreateNode<TBitNode_Int32>(request.Root(), QStringLiteral("pageindex"))
            ->SetValue(APageIndex);
        GlobalClient->SendMainCmdData(request).Background();
    });
}

TSendResult TWebVisitorManager::MessageToWebVisitor(qint32 AVisitorID, const QString &AMsgId,
                                                    const QString &AContent, TDateTime ACreateTime)
{
    TSendResult result = TSendResult::Refused;
    VisitorsLog.Guard("MessageToWebVisitor", [&] {
        TBitDocument request;
        if (!NewRequest(request, "WebVisitors.MessageToWebVisitor", AVisitorID))
            return;
        TBitDocument::CreateNode<TBitNode_String>(request.Root(), QStringLiteral("content"))
            ->SetValue(AContent);
        TBitDocument::CreateNode<TBitNode_Float64>(request.Root(), QStringLiteral("createtime"))
            ->SetValue(LocalTimeToUTC(ACreateTime));
        // The server's answer names the reply it settles.
        TBitDocument::CreateNode<TBitNode_String>(request.Root(), QStringLiteral("msgid"))
            ->SetValue(AMsgId);
        TRequest sent = GlobalClient->SendMainCmdData(request);
        if (sent.Resolved()) {
            sent.Background();
            return;
        }
        ++FindWebVisitor(AVisitorID)->RecvMsgs;
        const TPendingReply reply{AMsgId, AVisitorID, AContent};
        TellReply(reply, TMessageState::Sending, QString());
        // The reply's bubble in the conversation shows what became of it.
        sent.Then([this, alive = FAlive, reply](const TRequestResult &AResult) {
            if (!*alive)
                return;
            if (AResult.Done()) {
                TellReply(reply, TMessageState::Sent, QString());
                return;
            }
            const auto tr = [](const char *AText) {
                return QCoreApplication::translate("TWebVisitorManager", AText);
            };
            // As a lost SMS is told: the reply may not have reached the server.
            QString note;
            if (AResult.Outcome == TRequestOutcome::Refused)
                note = tr("服务器没有接受这条回复，访客没有收到它：") + AResult.Reason;
            else if (AResult.Reason == RequestTexts::ConnectionEnded())
                note = tr("连接已断开，回复可能没有送达，请重发！");
            else
                note = tr("回复可能没有送达，请重发：%1").arg(AResult.Reason);
            ReplyFailed(reply, note);
        });
        result = TSendResult::Sent;
    });
    return result;
}

void TWebVisitorManager::UpdateDataWhenLogout()
{
    // Replies the server never answered are settled as lost by the request layer.
}

void TWebVisitorManager::ReplyFailed(const TPendingReply &AReply, const QString &AReason)
{
    TWebVisitor *visitor = FindWebVisitor(AReply.VisitorID);
    if (visitor && visitor->RecvMsgs > 0)
        --visitor->RecvMsgs;
    TellReply(AReply, TMessageState::NotSent, AReason);
}

void TWebVisitorManager::TellReply(const TPendingReply &AReply, TMessageState AState,
                                   const QString &AReason)
{
    TSendOutcome outcome;
    outcome.Kind = TSendKind::WebVisitor;
    outcome.Id = AReply.VisitorID;
    outcome.MsgId = AReply.MsgId;
    outcome.State = AState;
    outcome.Reason = AReason;
    outcome.Content = AReply.Content;
    Notices::OnSendOutcome.Fire(&outcome);
}

TRequest TWebVisitorManager::RemoveWebVisitor(qint32 AVisitorID)
{
    const TWebVisitor *visitor = FindWebVisitor(AVisitorID);
    if (visitor && visitor->IsActive == 1) {
        const QString name = QStringLiteral("WebVisitors.RemoveWebVisitor");
        return TRequest::Refused(name, RefusalText(name, ErrorVisitorStillActive));
    }
    return SendAbout("WebVisitors.RemoveWebVisitor", AVisitorID, [](TBitDocument &) {});
}

void TWebVisitorManager::OnServer_BeginWebVisitorSessionExecute(TBindingEvent *Sender)
{
    const TBitDocument *doc = Sender->Param1As<TBitDocument>();
    const TWebVisitor values = ReadVisitor(TRowReader(doc->Root()));
    TWebVisitor *visitor = FindWebVisitor(values.VisitorID);
    if (visitor) {
        *visitor = values; // it keeps its place
    } else {
        FWebVisitors.insert(FWebVisitors.begin(), std::make_unique<TWebVisitor>(values));
        visitor = FWebVisitors.front().get();
    }
    OnBeginWebVisitorSession.Fire(visitor);
}

void TWebVisitorManager::OnServer_EndWebVisitorSessionExecute(TBindingEvent *Sender)
{
    const qint32 id = Sender->Param1As<TBitDocument>()->GetInt32(u"visitorid");
    if (TWebVisitor *visitor = FindWebVisitor(id)) {
        visitor->IsActive = 0;
        OnEndWebVisitorSession.Fire(visitor);
    }
}

void TWebVisitorManager::OnServer_MessageFromWebVisitorExecute(TBindingEvent *Sender)
{
    TWebVisitorMessage message = ReadMessage(TRowReader(Sender->Param1As<TBitDocument>()->Root()));
    TWebVisitor *visitor = FindWebVisitor(message.VisitorID);
    if (!visitor)
        return;
    ++visitor->SendMsgs;
    if (GlobalClient && GlobalClient->Config())
        GlobalClient->Config()->SoundOptions()->PlaySound_WebVisitorMessage();
    OnMessageFormWebVisitor.Fire(&message);
    // A window may have removed the visitor meanwhile: announce only one still listed.
    if ((visitor = FindWebVisitor(message.VisitorID)))
        OnBeginWebVisitorSession.Fire(visitor);
}

void TWebVisitorManager::ReadMessageList(const TBitDocument &ADoc, bool ARecent)
{
    const TRowReader reader(ADoc.Root());
    const qint32 maxPageIndex = ARecent ? 0 : reader.Int32(u"maxpageindex");
    qint32 lastVisitor = 0;
    qint32 count = 0;
    for (const TBitNode *row : *reader.Need(u"messages")->ChildNodes()) {
        TWebVisitorMessage message = ReadMessage(TRowReader(row));
        lastVisitor = message.VisitorID;
        ++count;
        if (ARecent)
            OnGetRecentWebVisitorMessage.Fire(&message);
        else
            OnGetWebVisitorMessage.Fire(&message, maxPageIndex);
    }
    if (ARecent)
        OnAfterGetRecentWebVisitorMessages.Fire(lastVisitor);
    else
        OnAfterGetWebVisitorMessages.Fire(lastVisitor, count);
}

void TWebVisitorManager::OnGetRecentWebVisitorMessagesAckExecute(TBindingEvent *Sender)
{
    const TBitDocument &doc = *Sender->Param1As<TBitDocument>();
    if (Succeeded(doc))
        ReadMessageList(doc, true);
}

void TWebVisitorManager::OnGetWebVisitorMessagesAckExecute(TBindingEvent *Sender)
{
    const TBitDocument &doc = *Sender->Param1As<TBitDocument>();
    if (Succeeded(doc))
        ReadMessageList(doc, false);
}

void TWebVisitorManager::OnChangeWebVisitorRemarkNameAckExecute(TBindingEvent *Sender)
{
    ApplyRemark(*Sender->Param1As<TBitDocument>(), true);
}

void TWebVisitorManager::OnChangeWebVisitorRemarkTextAckExecute(TBindingEvent *Sender)
{
    ApplyRemark(*Sender->Param1As<TBitDocument>(), false);
}

void TWebVisitorManager::ApplyRemark(const TBitDocument &ADoc, bool AName)
{
    if (!Succeeded(ADoc))
        return;
    const TRowReader reader(ADoc.Root());
    TWebVisitor *visitor = FindWebVisitor(reader.Int32(u"visitorid"));
    if (!visitor)
        return;
    if (AName) {
        visitor->RemarkName = reader.Text(u"remarkname");
        OnChangeWebVisitorRemarkName.Fire(visitor->VisitorID);
    } else {
        visitor->RemarkText = reader.Text(u"remarktext");
        OnChangeWebVisitorRemarkText.Fire(visitor->VisitorID);
    }
}

void TWebVisitorManager::OnRemoveWebVisitorAckExecute(TBindingEvent *Sender)
{
    const TBitDocument &doc = *Sender->Param1As<TBitDocument>();
    if (!Succeeded(doc))
        return;
    const qint32 id = doc.GetInt32(u"visitorid");
    TWebVisitor *visitor = FindWebVisitor(id);
    if (!visitor)
        return;
    OnRemoveWebVisitor.Fire(visitor);
    std::erase_if(FWebVisitors, [id](const auto &held) { return held->VisitorID == id; });
}
