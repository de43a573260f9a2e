// Sending one-to-one, group and room messages, and the sent one-to-one messages that wait
// for the server's receipt.
#include "messaging/Chat.h"

#include "core/Config.h"
#include "core/ContentText.h"
#include "core/Exception.h"
#include "core/LoginParams.h"
#include "core/Nodes.h"
#include "core/SafePath.h"
#include "directory/Recents.h"
#include "directory/ShareFiles.h"
#include "messaging/ChatFileTransfers.h"
#include "messaging/ChatShared.h"
#include "messaging/Database.h"
#include "messaging/MessagingNotices.h"
#include "messaging/SuperObjectTransfers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace ChatShared;

namespace {

// A copy of a picture or file into the user's folder under the name its code gives it.
// A copy that fails leaves that file out of the message's transfers, as a missing file is;
// the message itself still goes.
bool CopyInto(const QString &path, const QString &folder, const QString &name, const char *method)
{
    const QString target = ResolveReceivedPath(folder, name);
    // A message sent again takes its pictures from where the first sending put them.
    if (!target.isEmpty()
        && QFileInfo(path).canonicalFilePath() == QFileInfo(target).canonicalFilePath())
        return true;
    bool copied = false;
    if (!target.isEmpty() && !name.contains(u'/') && !name.contains(u'\\')) {
        QDir().mkpath(folder);
        QFile::remove(target);
        copied = QFile::copy(path, target);
    }
    if (!copied)
        ChatLog.LogText(QStringLiteral("cannot copy ") + path + QStringLiteral(" as ") + name,
                        method);
    return copied;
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

QString TChatManager::ContentTooLongText()
{
    return QStringLiteral("消息内容过长（最多 %1 个字符），请分成几条发送。")
        .arg(MaxContentLength);
}

namespace {

// Content beyond the server's limit is never sent: the server would drop it, and the
// message would only look lost later.
bool RefuseTooLong(const QString &AContent, const char *AMethod)
{
    if (!TChatManager::ContentTooLong(AContent))
        return false;
    ChatLog.Log(Exception(TChatManager::ContentTooLongText()), AMethod);
    return true;
}

} // namespace

TSendResult TChatManager::SendMessage(qint32 AUserId, const QString &AMsgId, TMsgType AMsgType,
                                      TMsgLevel AMsgLevel, const QString &AContent,
                                      const QString &AFontString, const QString &ASuperObjects,
                                      TDateTime ASendTime)
{
    TSendResult result = TSendResult::Refused;
    ChatLog.Guard("SendMessage", [&] {
        if (RefuseTooLong(AContent, "SendMessage"))
            return;
        if (!SignedIn()) {
            // Typed while the connection is down: the window offers the resend, and the
            // history keeps the text, as unsent, even when the window is closed. A keep that
            // fails (a full disk) is said at once: the window is then all that holds it.
            if (AMsgType == mtAutoWriteBack)
                return;
            TDatabaseManager *history = HistoryForUnsent();
            if (!history
                || (history->VerificationMessage(AMsgId)
                    && !AddOwnMessage(*history, AUserId, AMsgId, AMsgType, AMsgLevel, AContent,
                                      AFontString, ASendTime, ssUnsent)))
                result = TSendResult::NotKept;
            return;
        }
        result = TSendResult::Sent;
        // A message sent again may hold an earlier sequence id at the server: the check of
        // whether the server has it then asks for all of the user's newest messages.
        const bool newInHistory = Db()->VerificationMessage(AMsgId);
        const qint32 since = newInHistory ? FNewestSid : 0;
        const auto makeStored = [&] {
            auto stored = std::make_unique<TStoredMessage>();
            *stored = {AUserId,     AMsgId,        AMsgType,  AMsgLevel, AContent,
                       AFontString, ASuperObjects, ASendTime, 0,         since};
            return stored;
        };
        // A receiver who black-listed the user never gets it: say so at once rather than
        // letting the message look sent. One the history held as awaiting is kept as unsent,
        // so that it neither goes again nor is reported again at every sign-in.
        if (GlobalClient->WhoMoveMeToBlackList().contains(QString::number(AUserId))) {
            result = TSendResult::Refused;
            MessageLost(makeStored());
            return;
        }
        GlobalClient->RecentItemManager()->AddContact(AUserId);

        const std::vector<SuperObjectLine> lines = ParseSuperObjects(ASuperObjects);
        TCurrentUser *user = GlobalClient->CurrentUser();
        QString rest = AContent;
        bool endsWithFile = false;
        {
            std::lock_guard uploads(FSuperObjectUploadListLock);
            QString fileMsgId = AMsgId;
            for (std::size_t index = 0; index < lines.size(); ++index) {
                const SuperObjectLine &line = lines[index];
                const bool isFile = line.code.contains(QStringLiteral("[Msg_File]"));
                if (index + 1 == lines.size())
                    endsWithFile = isFile;
                if (line.code.isEmpty() || !AContent.contains(line.code) || line.path.isEmpty()
                    || !QFileInfo(line.path).isFile())
                    continue;
                const QString name = GetFileNameFromSuperObjectCode(line.code);
                if (!isFile) {
                    if (!CopyInto(line.path, user->GetUserPath_ChatFiles(), name, "SendMessage"))
                        continue;
                    FSuperObjectUploadList.push_back(
                        {socChat, AUserId, AMsgId, line.code, line.path, QString()});
                    continue;
                }
                // Every further file travels as a message of its own, with an id of its own.
                if (index > 0)
                    fileMsgId = GetNewMsgId();
                if (!CopyInto(line.path, user->GetUserPath_ReceivedFiles(), name, "SendMessage"))
                    continue;
                QString text = CutFileText(rest);
                if (!rest.contains(QStringLiteral("[Msg_File]"))) {
                    text += rest;
                    rest.clear();
                }
                // The file leaves through file transfer, its text with it.
                TChatFileTransfers *files = GlobalClient->ChatFileTransfers();
                QString sid;
                files->SendInputBoxFile(AUserId, line.path, sid, line.code, fileMsgId, text,
                                        AFontString);
                files->SendInputBoxFileByOffline(sid);
            }
        }
        FSuperObjectUploadThread->SetEvent();

        // One message keeps one id: the document, the stored copy and the history all use
        // AMsgId, so the receipt finds what it confirms; a resend keeps its one row.
        const bool keep = AMsgType != mtAutoWriteBack;
        const bool isNew = keep && newInHistory;
        const auto store = [&](TSendState state) {
            AddOwnMessage(*Db(), AUserId, AMsgId, AMsgType, AMsgLevel, AContent, AFontString,
                          GlobalClient->ServerInfo()->GetCurrentServerTime(), state);
        };
        if (!endsWithFile) {
            // Written as awaiting its receipt before it leaves: should the program end
            // before the receipt, the next sign-in sends it again.
            if (isNew)
                store(ssAwaiting);
            else if (keep)
                Db()->SetSendState(socChat, AMsgId, ssAwaiting);
            {
                std::lock_guard guard(FStoredMessageListLock);
                FStoredMessageList.push_back(makeStored());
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
            Send(request);
        } else if (isNew) {
            // The file's transfer carries the text and tells of its own failure.
            store(ssSettled);
        }
    });
    return result;
}

TDatabaseManager *TChatManager::HistoryForUnsent()
{
    TDatabaseManager *history = GlobalClient ? GlobalClient->DatabaseManager() : nullptr;
    return history && history->ReopenForWrites() ? history : nullptr;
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
    ChatLog.Guard(method.constData(), [&] {
        if (RefuseTooLong(AContent, method.constData()))
            return;
        // The server takes a team's messages from its members only and answers none: to a
        // team the user has left or was removed from, a message would be refused at every
        // try. Such a message, as one typed while signed out, is kept as unsent with its
        // resend link and never goes by itself. A keep that fails (a full disk) is said at
        // once: the window then holds the text.
        TTeamManager::TTeamInfo team;
        if (!SignedIn() || !TeamManager(AKind) || !TeamManager(AKind)->TeamInfo(AId, team)) {
            TDatabaseManager *history = HistoryForUnsent();
            if (!history) {
                result = TSendResult::NotKept;
            } else if ((history->*AKind.IsNewMessage)(AMsgId)) {
                if (!history->AddSentTeamMessage(AKind.ChatCategory, AMsgId, AId, AMsgLevel,
                                                 AContent, AFontString,
                                                 GlobalClient->CurrentUser()->UserId(), ssUnsent))
                    result = TSendResult::NotKept;
            } else {
                history->SetSendState(AKind.ChatCategory, AMsgId, ssUnsent);
            }
            return;
        }
        result = TSendResult::Sent;
        GlobalClient->RecentItemManager()->AddTeam(AKind, AId);
        TCurrentUser *user = GlobalClient->CurrentUser();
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
                if (!CopyInto(line.path,
                              isFile ? user->GetUserPath_ShareFiles()
                                     : user->GetUserPath_ChatFiles(),
                              name, method.constData()))
                    continue;
                if (line.code.contains(QStringLiteral("[Msg_Image]")))
                    FSuperObjectUploadList.push_back(
                        {AKind.ChatCategory, AId, AMsgId, line.code, line.path, QString()});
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
        }
        FSuperObjectUploadThread->SetEvent();
        // The server sends no receipt for a team message: it stays awaiting until the server
        // lists it back, and goes again at the next sign-in until then (the server drops a
        // repeated id). A message of files leaves with its shares.
        const bool document = !AContent.contains(QStringLiteral("[Msg_File]"));
        const TSendState state = document ? ssAwaiting : ssSettled;
        if ((Db()->*AKind.IsNewMessage)(AMsgId))
            Db()->AddSentTeamMessage(AKind.ChatCategory, AMsgId, AId, AMsgLevel, AContent,
                                     AFontString, user->UserId(), state);
        else
            Db()->SetSendState(AKind.ChatCategory, AMsgId, state);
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
        if (!history)
            return;
        history->SetSendState(AKind.ChatCategory, AMsgId, ssAwaiting);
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
            history->SetSendState(AKind.ChatCategory, AMsgId, ssUnsent);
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
    Send(request);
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

void TChatManager::SendSMS(qint32 AUserId, const QString &ANumber, const QString &AContent)
{
    ChatLog.Guard("SendSMS", [&] {
        if (!SignedIn())
            return;
        TBitDocument request;
        request.SetName(QStringLiteral("Chat.SendSMS"));
        Nodes::Int32(request.Root(), QStringLiteral("userid"), AUserId);
        Nodes::String(request.Root(), QStringLiteral("number"), ANumber);
        Nodes::String(request.Root(), QStringLiteral("content"), AContent);
        Send(request);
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
        Db()->SetSendState(socChat, AMessage->MsgId, ssUnsent);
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
        // Held: it reaches its receiver whenever that one signs in.
        if (held.contains(answered->MsgId))
            Db()->SetSendState(socChat, answered->MsgId, ssSettled);
        else
            lost.insert(lost.begin(), std::move(answered));
    }
    for (std::unique_ptr<TStoredMessage> &m : lost)
        MessageLost(std::move(m));
}
