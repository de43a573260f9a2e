// Sending one-to-one, group and room messages, and the sent one-to-one messages that wait
// for the server's receipt.
#include "messaging/Chat.h"

#include "core/BindingEvents.h"
#include "core/Config.h"
#include "core/ContentLimits.h"
#include "core/ContentText.h"
#include "core/CurrentUser.h"
#include "core/DisplayText.h"
#include "core/Exception.h"
#include "core/LoginParams.h"
#include "core/Nodes.h"
#include "core/SafePath.h"
#include "core/SaveCopy.h"
#include "directory/Recents.h"
#include "directory/ShareFiles.h"
#include "messaging/ChatFileTransfers.h"
#include "messaging/ChatShared.h"
#include "messaging/Database.h"
#include "messaging/MessagingNotices.h"
#include "messaging/SuperObjectTransfers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <optional>

using namespace ChatShared;

QString ChatShared::NotSentText(const TRequestResult &AResult)
{
    const char *text = AResult.Outcome == TRequestOutcome::Lost ? "上面的消息可能没有发出：%1"
                                                                : "上面的消息没有发出：%1";
    return QCoreApplication::translate("TChatManager", text).arg(AResult.Reason);
}

QString TChatManager::SignedOutText()
{
    return NotSentText(TRequest::NotSent(QString()).Result());
}

QString ChatShared::PictureNotSentText(const TRequestResult &AResult)
{
    return QCoreApplication::translate("TChatManager", "上面的消息中的图片没有发出：%1")
        .arg(AResult.Reason);
}

QString ChatShared::NoLongerMemberText()
{
    return QCoreApplication::translate("TChatManager", "上面的消息没有发出：你已不是这里的成员！");
}

void ChatShared::SetSendState(TDatabaseManager &history, TSuperObjectClass kind,
                              const QString &msgId, TSendState state, const char *method)
{
    if (!history.SetSendState(kind, msgId, state))
        ChatLog.LogText(QStringLiteral("message %1 keeps its send state").arg(msgId), method);
}

namespace {

// A copy of a picture or file into the user's folder under the name its code gives it: the
// copy's path, empty when none could be made. A copy that fails leaves that file out of the
// message's transfers, as a missing file is; the message itself still goes. A picture goes
// up from its copy, so that the file it was sent from (a pasted picture, a snapshot) may go
// as soon as the message left.
QString CopyInto(const QString &path, const QString &folder, const QString &name,
                 const char *method)
{
    const QString target = ResolveReceivedPath(folder, name);
    // A message sent again takes its pictures from where the first sending put them.
    if (!target.isEmpty()
        && QFileInfo(path).canonicalFilePath() == QFileInfo(target).canonicalFilePath())
        return target;
    // A copy that fails leaves a file of that name as it was.
    if (target.isEmpty() || name.contains(u'/') || name.contains(u'\\')) {
        ChatLog.LogText(QStringLiteral("cannot copy ") + path + QStringLiteral(" as ") + name,
                        method);
        return QString();
    }
    QDir().mkpath(folder);
    const TFileWrite copied = CopyFileReplacing(path, target);
    if (!copied) {
        ChatLog.LogText(copied.LogText(), method);
        return QString();
    }
    return target;
}

// The lines of a super-object list: each line's code and local file.
struct SuperObjectLine {
    QString code;
    QString path;
};

std::vector<SuperObjectLine> ParseSuperObjects(const QString &list)
{
    std::vector<SuperObjectLine> lines;
    const QString trimmed = list.trimmed();
    if (trimmed.isEmpty())
        return lines;
    for (const QString &line : trimmed.split(QStringLiteral("\r\n"))) {
        TElementLine element;
        if (ReadElementLine(line, element))
            lines.push_back({element.Code, element.File});
        else
            lines.push_back({line.section(u'|', 0, 0), QString()});
    }
    return lines;
}

// The text that goes with one file: the content up to and including its closing tag; the
// rest stays in `rest`, and is appended when no further file follows.
QString CutFileText(QString &rest)
{
    static const QString closing = QStringLiteral("[/Msg_File]");
    const qsizetype end = rest.indexOf(closing);
    QString text;
    if (end < 0) {
        text = rest;
        rest.clear();
    } else {
        text = rest.left(end + closing.size());
        rest = rest.mid(end + closing.size());
    }
    return text;
}

// A one-to-one message of the user into the history; one to the own devices carries their
// names. False when it could not be written.
bool AddOwnMessage(TDatabaseManager &history, qint32 to, const QString &msgId, TMsgType type,
                   TMsgLevel level, const QString &content, const QString &font, TDateTime time,
                   TSendState state)
{
    const qint32 me = GlobalClient->CurrentUser()->UserId();
    const bool toMyDevices = to == me;
    return history.AddMessage(msgId, type, level, content, font, me,
                              toMyDevices ? QStringLiteral("我的电脑") : QString(), QString(), to,
                              toMyDevices ? QStringLiteral("我的设备") : QString(), QString(),
                              time, 0, QString(), state);
}

} // namespace

// ---------------------------------------------------------------- sending

namespace {

// Content beyond the server's limit is never sent: the server would refuse it, and the
// message would only look lost later.
bool RefuseTooLong(const QString &AContent, const char *AMethod)
{
    if (!ContentTooLong(TContentKind::Chat, AContent))
        return false;
    ChatLog.Log(Exception(ContentTooLongText(TContentKind::Chat, AContent)), AMethod);
    return true;
}

} // namespace

TSendResult TChatManager::KeepUnsent(qint32 AUserId, const QString &AMsgId, TMsgType AMsgType,
                                     TMsgLevel AMsgLevel, const QString &AContent,
                                     const QString &AFontString, TDateTime ASendTime)
{
    // The window offers the resend, and the history keeps the text, as unsent, even when the
    // window is closed; it never goes by itself. A keep that fails (a full disk) is said at
    // once: the window is then all that holds it.
    TDatabaseManager *history = HistoryForUnsent();
    if (!history)
        return TSendResult::NotKept;
    if (history->VerificationMessage(AMsgId))
        return AddOwnMessage(*history, AUserId, AMsgId, AMsgType, AMsgLevel, AContent, AFontString,
                             ASendTime, ssUnsent)
                   ? TSendResult::Refused
                   : TSendResult::NotKept;
    // Held already: should the state stay awaiting, the next sign-in tries it once more.
    SetSendState(*history, socChat, AMsgId, ssUnsent, "KeepUnsent");
    return TSendResult::Refused;
}

TSendResult TChatManager::SendMessage(qint32 AUserId, const QString &AMsgId, TMsgType AMsgType,
                                      TMsgLevel AMsgLevel, const QString &AContent,
                                      const QString &AFontString, const QString &ASuperObjects,
                                      TDateTime ASendTime)
{
    TSendResult result = TSendResult::Refused;
    // Sent again, its pictures go again too.
    FPictureNotStored.remove(AMsgId);
    ChatLog.Guard("SendMessage", [&] {
        if (RefuseTooLong(AContent, "SendMessage"))
            return;
        // Typed while the connection is down, or to a receiver who black-listed the user and
        // would never get it: refused at once, rather than looking sent.
        if (!SignedIn()
            || GlobalClient->WhoMoveMeToBlackList().contains(QString::number(AUserId))) {
            if (AMsgType != mtAutoWriteBack)
                result = KeepUnsent(AUserId, AMsgId, AMsgType, AMsgLevel, AContent, AFontString,
                                    ASendTime);
            return;
        }
        // A message sent again may hold an earlier sequence id at the server: the check of
        // whether the server has it then asks for all of the user's newest messages.
        const bool newInHistory = Db()->VerificationMessage(AMsgId);
        const qint32 since = newInHistory ? FNewestSid : 0;
        const std::vector<SuperObjectLine> lines = ParseSuperObjects(ASuperObjects);
        const bool endsWithFile =
            !lines.empty() && lines.back().code.contains(QStringLiteral("[Msg_File]"));

        // One message keeps one id: the document, the stored copy and the history all use
        // AMsgId, so the receipt finds what it confirms; a resend keeps its one row. The
        // history holds it before anything leaves: as awaiting its receipt, so that should
        // the program end before the receipt the next sign-in sends it again; a message
        // ending in a file as settled, since the file's transfer carries the text and tells
        // of its own failure. One the history cannot hold does not leave.
        const bool keep = AMsgType != mtAutoWriteBack;
        const TSendState state = endsWithFile ? ssSettled : ssAwaiting;
        if (keep && newInHistory
            && !AddOwnMessage(*Db(), AUserId, AMsgId, AMsgType, AMsgLevel, AContent, AFontString,
                              GlobalClient->ServerInfo()->GetCurrentServerTime(), state)) {
            result = TSendResult::NotKept;
            return;
        }
        if (keep && !newInHistory && !endsWithFile
            && !Db()->SetSendState(socChat, AMsgId, ssAwaiting))
            return; // the history still holds it as unsent, with its resend link
        result = TSendResult::Sent;
        GlobalClient->RecentItemManager()->AddContact(AUserId);

        TCurrentUser *user = GlobalClient->CurrentUser();
        QString rest = AContent;
        const TStoredMessage sent{AUserId,     AMsgId,        AMsgType,  AMsgLevel, AContent,
                                  AFontString, ASuperObjects, ASendTime, 0,         since};
        {
            std::lock_guard uploads(FSuperObjectUploadListLock);
            QString fileMsgId = AMsgId;
            for (std::size_t index = 0; index < lines.size(); ++index) {
                const SuperObjectLine &line = lines[index];
                const bool isFile = line.code.contains(QStringLiteral("[Msg_File]"));
                if (line.code.isEmpty() || !AContent.contains(line.code) || line.path.isEmpty()
                    || !QFileInfo(line.path).isFile())
                    continue;
                const QString name = GetFileNameFromSuperObjectCode(line.code);
                if (!isFile) {
                    const QString copy =
                        CopyInto(line.path, user->GetUserPath_ChatFiles(), name, "SendMessage");
                    if (copy.isEmpty())
                        continue;
                    FSuperObjectUploadList.push_back(
                        {socChat, AUserId, AMsgId, line.code, copy, QString()});
                    continue;
                }
                // Every further file travels as a message of its own, with an id of its own.
                if (index > 0)
                    fileMsgId = GetNewMsgId();
                if (CopyInto(line.path, user->GetUserPath_ReceivedFiles(), name, "SendMessage")
                        .isEmpty())
                    continue;
                QString text = CutFileText(rest);
                if (!rest.contains(QStringLiteral("[Msg_File]"))) {
                    text += rest;
                    rest.clear();
                }
                // The file leaves through file transfer, its text with it.
                TChatFileTransfers *files = GlobalClient->ChatFileTransfers();
                QString sid;
                if (!files->SendInputBoxFile(AUserId, line.path, sid, line.code, fileMsgId, text,
                                             AFontString)) {
                    // The file could not be offered: its message is kept as unsent, with
                    // its resend link, rather than shown as gone.
                    ChatLog.LogText(QStringLiteral("a file of the message was not offered"),
                                    "SendMessage");
                    SetSendState(*Db(), socChat, fileMsgId, ssUnsent, "SendMessage");
                    if (fileMsgId == AMsgId)
                        result = TSendResult::Refused;
                    continue;
                }
                files->SendInputBoxFileByOffline(sid);
            }
            // A picture the server does not store leaves the message not sent, with its
            // resend link and the reason, as a refused message.
            WatchUploads(AMsgId, [this, alive = FAlive, sent](const TRequestResult &AResult) {
                if (!*alive || AResult.Done())
                    return;
                FPictureNotStored.insert(sent.MsgId);
                auto lost = std::make_unique<TStoredMessage>(sent);
                lost->Reason = PictureNotSentText(AResult);
                MessageLost(std::move(lost));
            });
        }
        FSuperObjectUploadThread->SetEvent();
        if (endsWithFile)
            return;
        {
            std::lock_guard guard(FStoredMessageListLock);
            FStoredMessageList.push_back(std::make_unique<TStoredMessage>(sent));
        }
        FSentSinceSignIn.insert(AMsgId);
        TBitDocument request;
        request.SetName(QStringLiteral("Chat.SendMessage"));
        Nodes::Int32(request.Root(), QStringLiteral("userid"), AUserId);
        Nodes::String(request.Root(), QStringLiteral("msgid"), AMsgId);
        Nodes::Int16(request.Root(), QStringLiteral("msgtype"), qint16(AMsgType));
        Nodes::Int16(request.Root(), QStringLiteral("msglevel"), qint16(AMsgLevel));
        Nodes::String(request.Root(), QStringLiteral("content"), AContent);
        Nodes::String(request.Root(), QStringLiteral("fontstring"), AFontString);
        Nodes::Float64(request.Root(), QStringLiteral("sendtime"), LocalTimeToUTC(ASendTime));
        GlobalClient->SendMainCmdData(request).Then(
            [this, alive = FAlive, AMsgId](const TRequestResult &AResult) {
                if (*alive)
                    MessageAnswered(AMsgId, AResult);
            });
    });
    return result;
}

void TChatManager::SendAutoReply(qint32 AUserId, const QString &AContent,
                                 const QString &AFontString)
{
    if (SendMessage(AUserId, GetNewMsgId(), mtAutoWriteBack, mlNormal, AContent, AFontString,
                    QString(), GlobalClient->ServerInfo()->GetCurrentServerTime())
        != TSendResult::Sent)
        ChatLog.LogText(QStringLiteral("no automatic reply to %1").arg(AUserId), "SendAutoReply");
}

TDatabaseManager *TChatManager::HistoryForUnsent()
{
    TDatabaseManager *history = GlobalClient ? GlobalClient->DatabaseManager() : nullptr;
    return history && history->ReopenForLastUser() ? history : nullptr;
}

TSendResult TChatManager::KeepUnsentTeamMessage(const TTeamKind &AKind, qint32 AId,
                                                const QString &AMsgId, TMsgLevel AMsgLevel,
                                                const QString &AContent,
                                                const QString &AFontString)
{
    // As KeepUnsent: a keep that fails (a full disk) is said at once, the window then holds
    // the text.
    TDatabaseManager *history = HistoryForUnsent();
    if (!history)
        return TSendResult::NotKept;
    if ((history->*AKind.IsNewMessage)(AMsgId))
        return history->AddSentTeamMessage(AKind.ChatCategory, AMsgId, AId, AMsgLevel, AContent,
                                           AFontString, CurrentUserId(), ssUnsent)
                   ? TSendResult::Refused
                   : TSendResult::NotKept;
    SetSendState(*history, AKind.ChatCategory, AMsgId, ssUnsent, "KeepUnsentTeamMessage");
    return TSendResult::Refused;
}

TSendResult TChatManager::SendGroupMessage(qint32 AGroupId, const QString &AMsgId,
                                           TMsgLevel AMsgLevel, const QString &AContent,
                                           const QString &AFontString,
                                           const QString &ASuperObjects, TDateTime ASendTime)
{
    return SendTeamMessage(TTeamKind::Group(), AGroupId, AMsgId, AMsgLevel, AContent, AFontString,
                           ASuperObjects, ASendTime);
}

TSendResult TChatManager::SendRoomMessage(qint32 ARoomId, const QString &AMsgId,
                                          TMsgLevel AMsgLevel, const QString &AContent,
                                          const QString &AFontString, const QString &ASuperObjects,
                                          TDateTime ASendTime)
{
    return SendTeamMessage(TTeamKind::Room(), ARoomId, AMsgId, AMsgLevel, AContent, AFontString,
                           ASuperObjects, ASendTime);
}

TSendResult TChatManager::SendTeamMessage(const TTeamKind &AKind, qint32 AId,
                                          const QString &AMsgId, TMsgLevel AMsgLevel,
                                          const QString &AContent, const QString &AFontString,
                                          const QString &ASuperObjects, TDateTime ASendTime)
{
    const QByteArray method = AKind.Of("Send%1Message").toLatin1();
    TSendResult result = TSendResult::Refused;
    // Sent again, its pictures go again too.
    FPictureNotStored.remove(AMsgId);
    ChatLog.Guard(method.constData(), [&] {
        if (RefuseTooLong(AContent, method.constData()))
            return;
        // The server takes a team's messages from its members only: to a team the user has
        // left or was removed from, a message would be refused at every try. Such a message,
        // as one typed while signed out, is kept as unsent with its resend link and never
        // goes by itself.
        TTeamManager::TTeamInfo team;
        if (!SignedIn() || !TeamManager(AKind) || !TeamManager(AKind)->TeamInfo(AId, team)) {
            result = KeepUnsentTeamMessage(AKind, AId, AMsgId, AMsgLevel, AContent, AFontString);
            return;
        }
        // The history holds it before anything leaves, as with one-to-one messages: awaiting
        // until the server takes it, so that it goes again at the next sign-in should the
        // connection end first. A message of files leaves with its shares.
        TCurrentUser *user = GlobalClient->CurrentUser();
        const bool document = !AContent.contains(QStringLiteral("[Msg_File]"));
        const TSendState state = document ? ssAwaiting : ssSettled;
        if ((Db()->*AKind.IsNewMessage)(AMsgId)) {
            if (!Db()->AddSentTeamMessage(AKind.ChatCategory, AMsgId, AId, AMsgLevel, AContent,
                                          AFontString, user->UserId(), state)) {
                result = TSendResult::NotKept;
                return;
            }
        } else if (!Db()->SetSendState(AKind.ChatCategory, AMsgId, state)) {
            return; // the history still holds it as unsent, with its resend link
        }
        result = TSendResult::Sent;
        GlobalClient->RecentItemManager()->AddTeam(AKind, AId);
        const std::vector<SuperObjectLine> lines = ParseSuperObjects(ASuperObjects);
        // Mentions travel as their codes ("[Msg_UserId]@" + name + "-" + id); the input box
        // writes each where the person chose the member, and one a caller left as typed text
        // is coded here.
        const auto isMention = [](const SuperObjectLine &ALine) {
            return !ALine.code.isEmpty() && ALine.path.isEmpty()
                   && ALine.code.contains(QStringLiteral("[Msg_UserId]"));
        };
        QStringList mentions;
        for (const SuperObjectLine &line : lines) {
            if (isMention(line))
                mentions << line.code;
        }
        QString rest = CodeTypedMentions(AContent, mentions);
        {
            std::lock_guard uploads(FSuperObjectUploadListLock);
            for (std::size_t index = 0; index < lines.size(); ++index) {
                const SuperObjectLine &line = lines[index];
                if (isMention(line))
                    continue;
                if (line.code.isEmpty() || !AContent.contains(line.code) || line.path.isEmpty()
                    || !QFileInfo(line.path).isFile())
                    continue;
                const QString name = GetFileNameFromSuperObjectCode(line.code);
                const bool isFile = line.code.contains(QStringLiteral("[Msg_File]"));
                const QString copy = CopyInto(line.path,
                                              isFile ? user->GetUserPath_ShareFiles()
                                                     : user->GetUserPath_ChatFiles(),
                                              name, method.constData());
                if (copy.isEmpty())
                    continue;
                if (line.code.contains(QStringLiteral("[Msg_Image]")))
                    FSuperObjectUploadList.push_back(
                        {AKind.ChatCategory, AId, AMsgId, line.code, copy, QString()});
                if (!isFile)
                    continue;
                // The share waits in the upload queue with its text.
                QString text = CutFileText(rest);
                if (!rest.contains(QStringLiteral("[Msg_File]"))) {
                    text += rest;
                    rest.clear();
                }
                // Every further file is shared as a message of its own. The share's text
                // goes out as the message once the file is up (SendShareFileMessage).
                TeamManager(AKind)->UploadShareFile(AId, line.path, line.code, AFontString, text,
                                                    index > 0 ? GetNewMsgId() : AMsgId);
            }
            // A picture the server does not store leaves the message not sent, with its
            // resend link and the reason, whatever its text's answer says.
            WatchUploads(AMsgId, [this, alive = FAlive, kind = &AKind, AId,
                                  AMsgId](const TRequestResult &AResult) {
                if (!*alive || AResult.Done())
                    return;
                FPictureNotStored.insert(AMsgId);
                TRequestResult picture = AResult;
                picture.Reason = PictureNotSentText(AResult);
                TeamMessageAnswered(*kind, AId, AMsgId, picture);
            });
        }
        FSuperObjectUploadThread->SetEvent();
        // It stays awaiting until the server answers that it took it (a server that does not
        // answer lists it back instead), and goes again at the next sign-in until then (the
        // server drops a repeated id).
        if (document)
            SendTeamDocument(AKind, AId, AMsgId, AMsgLevel, rest, AFontString, ASendTime);
        FSentSinceSignIn.insert(AMsgId);
    });
    return result;
}

bool TChatManager::ResendTeamMessage(const TTeamKind &AKind, qint32 AId, const QString &AMsgId,
                                     TDB_GroupMessage *AMessage)
{
    bool sent = false;
    ChatLog.Guard("ResendTeamMessage", [&] {
        TDatabaseManager *history = HistoryForUnsent();
        // Found among the awaiting ones: a history that cannot mark it has it still unsent.
        if (!history || !history->SetSendState(AKind.ChatCategory, AMsgId, ssAwaiting))
            return;
        for (const TDB_GroupMessage &m :
             history->AwaitingTeamMessages(AKind.ChatCategory, CurrentUserId())) {
            if (m.MsgId != AMsgId || m.GroupId != AId)
                continue;
            if (AMessage)
                *AMessage = m;
            if (!SignedIn())
                break;
            sent = SendTeamMessage(
                       AKind, AId, m.MsgId, m.MsgLevel, m.Content, m.Font,
                       GetSuperObjectsFromContent(m.Content, QString(), AKind.ChatType, m.MsgId),
                       m.SendTime)
                   == TSendResult::Sent;
        }
        if (!sent)
            SetSendState(*history, AKind.ChatCategory, AMsgId, ssUnsent, "ResendTeamMessage");
    });
    return sent;
}

void TChatManager::SendTeamDocument(const TTeamKind &AKind, qint32 AId, const QString &AMsgId,
                                    TMsgLevel AMsgLevel, const QString &AContent,
                                    const QString &AFontString, TDateTime ASendTime)
{
    TBitDocument request;
    request.SetName(AKind.Of("%1Chat.Send%1Message"));
    Nodes::Int32(request.Root(), AKind.IdNode, AId);
    Nodes::String(request.Root(), QStringLiteral("msgid"), AMsgId);
    Nodes::Int16(request.Root(), QStringLiteral("msglevel"), qint16(AMsgLevel));
    Nodes::String(request.Root(), QStringLiteral("content"), AContent);
    Nodes::String(request.Root(), QStringLiteral("fontstring"), AFontString);
    Nodes::Float64(request.Root(), QStringLiteral("sendtime"), LocalTimeToUTC(ASendTime));
    GlobalClient->SendMainCmdData(request).Then(
        [this, alive = FAlive, kind = &AKind, AId, AMsgId](const TRequestResult &AResult) {
            if (!*alive)
                return;
            TRequestResult told = AResult;
            told.Reason = NotSentText(AResult);
            TeamMessageAnswered(*kind, AId, AMsgId, told);
        });
}

void TChatManager::WatchUploads(const QString &AMsgId,
                                std::function<void(const TRequestResult &)> ANotStored)
{
    for (TSuperObjectItem &item : FSuperObjectUploadList) {
        if (item.MsgId != AMsgId || item.Request)
            continue;
        TRequest request = TRequest::Waiting(SuperObjectUploadName(item.Category));
        item.Request = request.State();
        request.Then(ANotStored);
    }
}

void TChatManager::SendShareFileMessage(const TTeamKind &AKind, const TShareUploadItem &AItem)
{
    // A folder shared from the panel announces nothing; a failed or cancelled share never
    // gets here, so its message is never reported sent.
    if (!SignedIn() || AItem.MsgId.isEmpty() || AItem.SuperObjectText.isEmpty())
        return;
    SendTeamDocument(AKind, AItem.TeamId, AItem.MsgId, mlNormal, AItem.SuperObjectText,
                     AItem.FontString, GlobalClient->ServerInfo()->GetCurrentServerTime());
}

TSendResult TChatManager::SendSMS(const TOutgoingSMS &ASMS)
{
    TSendResult result = TSendResult::Refused;
    ChatLog.Guard("SendSMS", [&] {
        if (!SignedIn())
            return;
        TBitDocument request;
        request.SetName(QStringLiteral("Chat.SendSMS"));
        Nodes::Int32(request.Root(), QStringLiteral("userid"), ASMS.UserId);
        Nodes::String(request.Root(), QStringLiteral("number"), ASMS.Number);
        Nodes::String(request.Root(), QStringLiteral("content"), ASMS.Content);
        // The server's answer names it, so that the log keeps only what the server took.
        Nodes::String(request.Root(), QStringLiteral("msgid"), ASMS.MsgId);
        FPendingSMS.push_back(ASMS);
        GlobalClient->SendMainCmdData(request).Then(
            [this, alive = FAlive, msgId = ASMS.MsgId](const TRequestResult &AResult) {
                if (*alive)
                    SMSAnswered(msgId, AResult);
            });
        result = TSendResult::Sent;
    });
    return result;
}

namespace {

QString Translated(const char *AText)
{
    return QCoreApplication::translate("TChatManager", AText);
}

} // namespace

void TChatManager::SMSAnswered(const QString &AMsgId, const TRequestResult &AResult)
{
    const auto found = std::find_if(FPendingSMS.begin(), FPendingSMS.end(),
                                    [&](const TOutgoingSMS &ASMS) { return ASMS.MsgId == AMsgId; });
    if (found == FPendingSMS.end())
        return;
    const std::optional<TOutgoingSMS> sms = *found;
    FPendingSMS.erase(found);
    TSendOutcome outcome;
    outcome.Kind = TSendKind::SMS;
    outcome.Id = sms->ItemId;
    outcome.MsgId = sms->MsgId;
    outcome.Content = sms->Content;
    outcome.FontString = sms->FontString;
    // Not answered: it may not have reached the server, and none is kept in a log. Refused:
    // the server's reason in words.
    if (AResult.Outcome == TRequestOutcome::Lost) {
        outcome.Reason = AResult.Reason == RequestTexts::ConnectionEnded()
                             ? Translated("连接已断开，服务器没有确认收到上面的短信，请重发！")
                             : Translated("服务器没有确认收到上面的短信，请重发：%1")
                                   .arg(AResult.Reason);
        Notices::OnSendOutcome.Fire(&outcome);
        return;
    }
    if (!AResult.Done()) {
        outcome.Reason =
            Translated("服务器没有发出上面的短信，对方没有收到：%1").arg(AResult.Reason);
        Notices::OnSendOutcome.Fire(&outcome);
        return;
    }
    // Taken: its recipient's log keeps it now. An SMS to a user is kept in the one-to-one
    // history, as important; one to a typed number has no log.
    TCurrentUser *me = GlobalClient->CurrentUser();
    const TDateTime now = GlobalClient->ServerInfo()->GetCurrentServerTime();
    const QString myName = me->GetShowTrueName(false);
    bool kept = true;
    if (sms->UserId != 0)
        kept = Db()->AddMessage(sms->MsgId, mtChatMsg, mlImportant, sms->Content, sms->FontString,
                                me->UserId(), QString(), myName, sms->UserId, QString(), QString(),
                                now, 0, QString());
    else if (sms->ItemId != 0)
        kept = Db()->AddSMSChatMsg(sms->MsgId, sms->ItemId, 0, myName, sms->Number, sms->Content,
                                   now);
    if (kept)
        return;
    outcome.Taken = true;
    outcome.Reason = Translated("上面的短信已发出，但未能保存到本机，磁盘空间可能已满！");
    Notices::OnSendOutcome.Fire(&outcome);
}

void TChatManager::MessageAnswered(const QString &AMsgId, const TRequestResult &AResult)
{
    // Lost with the connection: it may have reached the server, and it goes again at the next
    // sign-in (the server drops a repeated id) or is found lost then. No answer in time while
    // connected is told now, as a refusal is: its resend link is there, and a repeat is dropped.
    if (AResult.Outcome == TRequestOutcome::Lost
        && AResult.Reason == RequestTexts::ConnectionEnded())
        return;
    std::unique_ptr<TStoredMessage> answered;
    {
        std::lock_guard guard(FStoredMessageListLock);
        const auto found = std::find_if(
            FStoredMessageList.begin(), FStoredMessageList.end(),
            [&](const std::unique_ptr<TStoredMessage> &m) { return m->MsgId == AMsgId; });
        if (found == FStoredMessageList.end())
            return;
        answered = std::move(*found);
        FStoredMessageList.erase(found);
    }
    // Taken: the server holds it and hands it to the receiver whenever that one signs in.
    // Refused: it never reaches anyone, which is said now, with the reason, rather than after
    // the wait for a receipt.
    if (AResult.Done()) {
        // A picture of it that the server did not store has left it unsent already.
        if (Db()->GetSendState(socChat, AMsgId) == ssAwaiting)
            SetSendState(*Db(), socChat, AMsgId, ssSettled, "MessageAnswered");
        return;
    }
    answered->Reason = NotSentText(AResult);
    MessageLost(std::move(answered));
}

void TChatManager::TeamMessageAnswered(const TTeamKind &AKind, qint32 AId, const QString &AMsgId,
                                       const TRequestResult &AResult)
{
    ChatLog.Guard("TeamMessageAnswered", [&] {
        TDatabaseManager *history = HistoryForUnsent();
        bool awaiting = false;
        if (history) {
            for (const TDB_GroupMessage &m :
                 history->AwaitingTeamMessages(AKind.ChatCategory, CurrentUserId()))
                awaiting = awaiting || m.MsgId == AMsgId;
        }
        if (AResult.Done()) {
            // Taken: it no longer goes again at the next sign-in. A history that cannot say
            // so sends it once more, and the server drops the repeat.
            if (awaiting)
                SetSendState(*history, AKind.ChatCategory, AMsgId, ssSettled,
                             "TeamMessageAnswered");
            return;
        }
        // Refused, or no answer in time: no member may have it. The history keeps it as
        // unsent, with its resend link, and the conversation's window says why now. One lost
        // with the connection stays awaiting and goes again at the next sign-in.
        const bool goesAgain = AResult.Outcome == TRequestOutcome::Lost
                               && AResult.Reason.contains(RequestTexts::ConnectionEnded());
        // A picture not stored comes whatever its text's answer said.
        if (history && !goesAgain)
            SetSendState(*history, AKind.ChatCategory, AMsgId, ssUnsent, "TeamMessageAnswered");
        TSendOutcome outcome;
        outcome.Kind = &AKind == &TTeamKind::Room() ? TSendKind::Room : TSendKind::Group;
        outcome.Id = AId;
        outcome.MsgId = AMsgId;
        outcome.Reason = AResult.Reason;
        Notices::OnSendOutcome.Fire(&outcome);
    });
}

void TChatManager::SendWritingStatus(qint32 AUserId, bool AWriting)
{
    ChatLog.Guard("SendWritingStatus", [&] {
        if (!SignedIn())
            return;
        TBitDocument request;
        request.SetName(QStringLiteral("Chat.SendWritingStatus"));
        Nodes::Int32(request.Root(), QStringLiteral("userid"), AUserId);
        Nodes::Bool32(request.Root(), QStringLiteral("writing"), AWriting);
        Send(request);
    });
}

bool TChatManager::ShakeWindow(qint32 AUserId)
{
    bool sent = false;
    ChatLog.Guard("ShakeWindow", [&] {
        if (!SignedIn() || GlobalClient->WhoMoveMeToBlackList().contains(QString::number(AUserId)))
            return;
        GlobalClient->RecentItemManager()->AddContact(AUserId);
        TBitDocument request;
        request.SetName(QStringLiteral("Chat.ShakeWindow"));
        Nodes::Int32(request.Root(), QStringLiteral("userid"), AUserId);
        Send(request);
        GlobalClient->Config()->SoundOptions()->PlaySound_ShakeWindow();
        sent = true;
    });
    return sent;
}

void TChatManager::ReportMessage(qint32 AUserId, const QString &AMsgId)
{
    ChatLog.Guard("ReportMessage", [&] {
        if (!SignedIn())
            return;
        TBitDocument request;
        request.SetName(QStringLiteral("Chat.ReportMessage"));
        Nodes::Int32(request.Root(), QStringLiteral("userid"), AUserId);
        Nodes::String(request.Root(), QStringLiteral("msgid"), AMsgId);
        Send(request);
    });
}

void TChatManager::DeleteStoredMessage(qint32 AUserId, const QString &AMsgId)
{
    std::lock_guard guard(FStoredMessageListLock);
    for (auto it = FStoredMessageList.size(); it-- > 0;) {
        const TStoredMessage &m = *FStoredMessageList[it];
        if (m.UserId == AUserId && m.MsgId == AMsgId)
            FStoredMessageList.erase(FStoredMessageList.begin() + qsizetype(it));
    }
}

int TChatManager::StoredMessageCount()
{
    std::lock_guard guard(FStoredMessageListLock);
    return int(FStoredMessageList.size());
}

void TChatManager::ReportLoss(std::unique_ptr<TStoredMessage> AMessage)
{
    Notices::OnLossMessage.Fire(AMessage.get());
}

void TChatManager::MessageLost(std::unique_ptr<TStoredMessage> AMessage)
{
    if (SignedIn())
        SetSendState(*Db(), socChat, AMessage->MsgId, ssUnsent, "MessageLost");
    ReportLoss(std::move(AMessage));
}

void TChatManager::OnStoredMessageTimer()
{
    ChatLog.Guard("OnStoredMessageTimer", [&] {
        std::lock_guard guard(FStoredMessageListLock);
        const qint32 interval = qint32(FTimings.StoredMessageInterval.count());
        qint32 checkFrom = -1;
        QStringList toCheck;
        for (auto index = FStoredMessageList.size(); index-- > 0;) {
            if (index >= FStoredMessageList.size())
                continue; // a loss handler removed entries meanwhile
            TStoredMessage &m = *FStoredMessageList[index];
            m.TimeOut += interval;
            // No receipt in time. A receiver who is away confirms only at the next sign-in
            // while the server keeps the message; so the server is asked whether it holds
            // it, and only one it does not hold is lost.
            if (!m.Checked) {
                if (m.TimeOut <= qint32(FTimings.LossTimeOut.count()))
                    continue;
                if (SignedIn()) {
                    m.Checked = true;
                    m.TimeOut = 0;
                    checkFrom = checkFrom < 0 ? m.SinceSid : std::min(checkFrom, m.SinceSid);
                    toCheck.prepend(m.MsgId);
                    continue;
                }
            } else if (m.TimeOut <= qint32(FTimings.CheckAnswerTimeOut.count())) {
                continue;
            }
            std::unique_ptr<TStoredMessage> lost = std::move(FStoredMessageList[index]);
            FStoredMessageList.erase(FStoredMessageList.begin() + qsizetype(index));
            MessageLost(std::move(lost));
        }
        if (!toCheck.isEmpty())
            CheckHeldMessages(toCheck, checkFrom);
    });
}

void TChatManager::CheckHeldMessages(const QStringList &AMsgIds, qint32 ASinceSid)
{
    // A server that does not know "msgids" lists the user's messages after ASinceSid instead
    // (at most its newest): those settle as they come, the rest wait for CheckAnswerTimeOut.
    for (qsizetype from = 0; from < AMsgIds.size(); from += CheckBatch) {
        TBitDocument request;
        request.SetName(QStringLiteral("Chat.GetSynchronizeMessagesBySID"));
        Nodes::Int32(request.Root(), QStringLiteral("lastmsgid"), ASinceSid);
        Nodes::String(request.Root(), QStringLiteral("msgids"),
                      AMsgIds.mid(from, CheckBatch).join(u','));
        Send(request);
    }
}

void TChatManager::OnGetSynchronizeMessagesBySIDAckExecute(TBindingEvent *Sender)
{
    const TBitDocument *doc = Sender->Param1As<TBitDocument>();
    if (!doc || doc->GetInt32(u"errorcode") != 0 || !doc->FindNode(u"msgids"))
        return;
    const QStringList asked = doc->GetString(u"msgids").split(u',', Qt::SkipEmptyParts);
    const QStringList heldList = doc->GetString(u"heldmsgids").split(u',', Qt::SkipEmptyParts);
    const QSet<QString> askedIds(asked.begin(), asked.end());
    const QSet<QString> held(heldList.begin(), heldList.end());
    std::lock_guard guard(FStoredMessageListLock);
    // Taken out first, reported after, in the order they were sent: a loss handler may
    // send or delete stored messages.
    std::vector<std::unique_ptr<TStoredMessage>> lost;
    for (auto index = FStoredMessageList.size(); index-- > 0;) {
        const TStoredMessage &m = *FStoredMessageList[index];
        if (!m.Checked || !askedIds.contains(m.MsgId))
            continue;
        std::unique_ptr<TStoredMessage> answered = std::move(FStoredMessageList[index]);
        FStoredMessageList.erase(FStoredMessageList.begin() + qsizetype(index));
        // Held: it reaches its receiver whenever that one signs in (a picture of it that the
        // server did not store has left it unsent already, as the answer to it does).
        if (held.contains(answered->MsgId)) {
            if (Db()->GetSendState(socChat, answered->MsgId) == ssAwaiting)
                SetSendState(*Db(), socChat, answered->MsgId, ssSettled,
                             "OnGetSynchronizeMessagesBySIDAckExecute");
        } else
            lost.insert(lost.begin(), std::move(answered));
    }
    for (std::unique_ptr<TStoredMessage> &m : lost)
        MessageLost(std::move(m));
}
