// Sending one-to-one, group and room messages, the state each of them stands in, and the sent
// one-to-one messages that wait for the server's receipt.
#include "messaging/Chat.h"

#include "core/AppPaths.h"
#include "core/BindingEvents.h"
#include "core/Config.h"
#include "core/ContentLimits.h"
#include "core/ContentText.h"
#include "core/CurrentUser.h"
#include "core/DisplayText.h"
#include "core/Exception.h"
#include "core/LoginParams.h"
#include "core/Nodes.h"
#include "core/RefusalTexts.h"
#include "core/SafePath.h"
#include "core/SaveCopy.h"
#include "directory/Recents.h"
#include "directory/ShareFiles.h"
#include "messaging/ChatFileTransfers.h"
#include "messaging/ChatShared.h"
#include "messaging/Database.h"
#include "messaging/MessagingNotices.h"
#include "messaging/SuperObjectNotices.h"
#include "messaging/SuperObjectTransfers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <optional>

using namespace ChatShared;

namespace {

QString Translated(const char *AText)
{
    return QCoreApplication::translate("TChatManager", AText);
}

} // namespace

QString ChatShared::NotSentText(const TRequestResult &AResult)
{
    // Lost: it left, and may have reached the server; refused: it never will.
    const char *text =
        AResult.Outcome == TRequestOutcome::Lost ? "消息可能没有送达：%1" : "消息没有发出：%1";
    return Translated(text).arg(AResult.Reason);
}

QString ChatShared::PictureNotSentText(const TRequestResult &AResult)
{
    // A lost upload may have reached the server; the text has not gone either way.
    if (AResult.Outcome == TRequestOutcome::Lost)
        return Translated("消息中的图片可能没有送达，消息尚未发出：%1").arg(AResult.Reason);
    return Translated("消息中的图片没有发出，消息没有发出：%1").arg(AResult.Reason);
}

QString ChatShared::NoLongerMemberText()
{
    return Translated("消息没有发出：你已不是这里的成员！");
}

QString ChatShared::WaitingText()
{
    return Translated("等待连接，连接恢复后自动发出");
}

void ChatShared::SetSendState(TDatabaseManager &history, TSuperObjectClass kind,
                              const QString &msgId, TSendState state, const char *method)
{
    if (!history.SetSendState(kind, msgId, state))
        ChatLog.LogText(QStringLiteral("message %1 keeps its send state").arg(msgId), method);
}

// A message of the user on its way: its parts made the program's own, its pictures going up
// first, and its text and files sent once the server holds every picture, so that no
// receiver ever gets a message whose picture is missing.
struct TOutgoingMessage {
    const TTeamKind *Team = nullptr; // null: one-to-one
    qint32 Id = 0;                   // the receiver, group or room
    QString MsgId;
    TMsgType MsgType = mtChatMsg;
    TMsgLevel MsgLevel = mlNormal;
    QString Content;
    QString FontString;
    QString SuperObjects;
    TDateTime SendTime = 0;
    qint32 SinceSid = 0;
    // Each picture's code and the program's own copy of it.
    std::vector<std::pair<QString, QString>> Pictures{};
    // Each file's code and the file its transfer or share reads.
    std::vector<std::pair<QString, QString>> Files{};
    // The mention codes of a group or room message.
    QStringList Mentions{};
    // The pictures whose upload the server has yet to confirm.
    int PicturesLeft = 0;
    // Told not sent or waiting before all of it went: later answers change nothing.
    bool Ended = false;
    // Every picture is up: it goes as soon as the messages written before it went.
    bool Ready = false;

    TSendKind Kind() const
    {
        if (!Team)
            return TSendKind::Chat;
        return Team == &TTeamKind::Room() ? TSendKind::Room : TSendKind::Group;
    }
    TSuperObjectClass Category() const { return Team ? Team->ChatCategory : socChat; }
    TStoredMessage Stored() const
    {
        return {Id,         MsgId,        MsgType,  MsgLevel, Content,
                FontString, SuperObjects, SendTime, 0,        SinceSid};
    }
};

namespace {

TSuperObjectClass CategoryOf(TSendKind AKind)
{
    switch (AKind) {
    case TSendKind::Group:
        return socGroupChat;
    case TSendKind::Room:
        return socRoomChat;
    default:
        return socChat;
    }
}

TSendState StoredStateOf(TMessageState AState)
{
    switch (AState) {
    case TMessageState::Sent:
        return ssSettled;
    case TMessageState::NotSent:
        return ssUnsent;
    case TMessageState::Sending:
    case TMessageState::Waiting:
        break;
    }
    return ssAwaiting;
}

bool IsElement(const QString &ACode, const char *AKind)
{
    return ACode.contains(QLatin1Char('[') + QLatin1String(AKind) + QLatin1Char(']'));
}

// A file the program made itself for the message's sake (a pasted picture, a snapshot): the
// message may take it over, as the input box drops it once the message left.
bool MadeByTheProgram(const QString &APath)
{
    const QString path = QDir::cleanPath(QFileInfo(APath).absoluteFilePath());
    const auto inside = [&](const QString &AFolder) {
        return !AFolder.isEmpty() && path.startsWith(QDir::cleanPath(AFolder) + u'/');
    };
    const TCurrentUser *user = GlobalClient ? GlobalClient->CurrentUser() : nullptr;
    return inside(AppPaths::Temp())
           || (user && !user->GetUserPath().isEmpty()
               && inside(QDir(user->GetUserPath()).filePath(QStringLiteral("Snapshots"))));
}

// The program's own copy of a picture or file of a message: in its folder under the name its
// code gives it. One there already is the copy an earlier sending made (a name is made for
// each insert), which a resend takes whatever became of the file it came from. A file the
// program made itself moves there, which needs no room on a full disk; any other is copied.
// AFailure receives the person's sentence when no copy can be had.
QString KeepOwnCopy(const QString &ASource, const QString &AFolder, const QString &AName,
                    bool AIsFile, bool AMayMove, QString &AFailure)
{
    const QString target = AName.contains(u'/') || AName.contains(u'\\')
                               ? QString()
                               : ResolveReceivedPath(AFolder, AName);
    const char *lost =
        AIsFile ? "消息中的文件已不存在，消息没有发出！" : "消息中的图片已不存在，消息没有发出！";
    if (target.isEmpty()) {
        ChatLog.LogText(QStringLiteral("no place for ") + AName, "PrepareParts");
        AFailure = Translated(lost);
        return QString();
    }
    if (QFileInfo(target).isFile())
        return target;
    if (ASource.isEmpty() || !QFileInfo(ASource).isFile()) {
        AFailure = Translated(lost);
        return QString();
    }
    if (!QDir().mkpath(AFolder)) {
        AFailure = Translated(AIsFile ? "消息中的文件未能保存到本机，消息没有发出！"
                                      : "消息中的图片未能保存到本机，消息没有发出！");
        return QString();
    }
    // A move within one disk; across disks it is copied as any other file.
    if (AMayMove
        && ::rename(QFile::encodeName(ASource).constData(), QFile::encodeName(target).constData())
               == 0)
        return target;
    const TFileWrite copied = CopyFileReplacing(ASource, target);
    if (!copied) {
        ChatLog.LogText(copied.LogText(), "PrepareParts");
        AFailure =
            copied.Explained(Translated(AIsFile ? "消息中的文件未能保存到本机，消息没有发出！"
                                                : "消息中的图片未能保存到本机，消息没有发出！"));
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
    if (!rest.contains(QStringLiteral("[Msg_File]"))) {
        text += rest;
        rest.clear();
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

// Content beyond the server's limit is never sent: the server would refuse it, and the
// message would only look lost later.
bool RefuseTooLong(const QString &AContent, const char *AMethod)
{
    if (!ContentTooLong(TContentKind::Chat, AContent))
        return false;
    ChatLog.Log(Exception(ContentTooLongText(TContentKind::Chat, AContent)), AMethod);
    return true;
}

// The server's refusal of a request whose session it no longer holds (the connection ended
// on its side first).
constexpr qint32 ErrorSessionGone = -3;

// A request that ended with the session: it waits for the next sign-in rather than being told
// as not sent.
bool LostWithTheConnection(const TRequestResult &AResult)
{
    if (AResult.Outcome == TRequestOutcome::Refused)
        return AResult.Code == ErrorSessionGone;
    return (AResult.Outcome == TRequestOutcome::Lost
            || AResult.Outcome == TRequestOutcome::NotSent)
           && (!SignedIn() || AResult.Reason == RequestTexts::ConnectionEnded()
               || AResult.Reason == RequestTexts::NotSignedIn());
}

} // namespace

// ---------------------------------------------------------------- the state of a message

void TChatManager::TellState(TSendKind AKind, qint32 AId, const QString &AMsgId,
                             TMessageState AState, const QString &AReason,
                             const TStoredMessage *AMessage)
{
    const QString reason =
        AState == TMessageState::Waiting && AReason.isEmpty() ? WaitingText() : AReason;
    if (AKind == TSendKind::Chat || AKind == TSendKind::Group || AKind == TSendKind::Room) {
        if (TDatabaseManager *history = HistoryForUnsent())
            SetSendState(*history, CategoryOf(AKind), AMsgId, StoredStateOf(AState), "TellState");
    }
    // Once per change: a message is told not sent once, however many roads report it. A sent
    // one is forgotten: the history says so, and nothing moves it on.
    const auto told = FToldStates.constFind(AMsgId);
    if (told != FToldStates.cend() && told->State == AState && told->Reason == reason)
        return;
    if (AState == TMessageState::Sent)
        FToldStates.remove(AMsgId);
    else
        FToldStates.insert(AMsgId, {AState, reason});
    TSendOutcome outcome;
    outcome.Kind = AKind;
    outcome.Id = AId;
    outcome.MsgId = AMsgId;
    outcome.State = AState;
    outcome.Reason = reason;
    if (AMessage) {
        outcome.Content = AMessage->Content;
        outcome.FontString = AMessage->FontString;
    }
    Notices::OnSendOutcome.Fire(&outcome);
    if (AKind != TSendKind::Chat || AState != TMessageState::NotSent || outcome.Shown)
        return;
    // The program's own report of a message not sent that no window shows: it reaches the
    // main window, which tells it in a toast for its conversation.
    TStoredMessage lost;
    if (AMessage)
        lost = *AMessage;
    lost.UserId = AId;
    lost.MsgId = AMsgId;
    lost.Reason = reason;
    Notices::OnLossMessage.Fire(&lost);
}

TMessageState TChatManager::MessageState(TSuperObjectClass, const QString &AMsgId,
                                         TSendState AStored, QString *AReason) const
{
    const auto told = FToldStates.constFind(AMsgId);
    TMessageState state = TMessageState::Sent;
    QString reason;
    switch (AStored) {
    case ssSettled:
        state = TMessageState::Sent;
        break;
    case ssUnsent:
    case ssUploadFailed:
        state = TMessageState::NotSent;
        break;
    case ssAwaiting:
        state = SignedIn() ? TMessageState::Sending : TMessageState::Waiting;
        if (state == TMessageState::Waiting)
            reason = WaitingText();
        break;
    }
    // What this run told holds while it agrees with the history (a message settled meanwhile
    // by another road is what the history says).
    if (told != FToldStates.cend() && StoredStateOf(told->State) == StoredStateOf(state)) {
        state = told->State;
        reason = told->Reason;
    }
    if (AReason)
        *AReason = reason;
    return state;
}

void TChatManager::SettleHeld(TSuperObjectClass AKind, const QString &AMsgId, const char *AWhere)
{
    // Held by the server: its pictures went up before it did, so all of it is there.
    TDatabaseManager *history = Db();
    if (history->GetSendState(AKind, AMsgId) != ssAwaiting)
        return;
    qint32 id = 0;
    TSendKind kind = TSendKind::Chat;
    if (AKind == socChat) {
        int from = 0;
        history->FindMessageInfo(AMsgId, from, id);
    } else {
        QString which;
        history->FindGroupOrRoomMessageInfo(AMsgId, id, which);
        kind = AKind == socRoomChat ? TSendKind::Room : TSendKind::Group;
    }
    ChatLog.LogText(QStringLiteral("message %1 is held by the server").arg(AMsgId), AWhere);
    TellState(kind, id, AMsgId, TMessageState::Sent);
}

// ---------------------------------------------------------------- sending

TSendResult TChatManager::SendMessage(qint32 AUserId, const QString &AMsgId, TMsgType AMsgType,
                                      TMsgLevel AMsgLevel, const QString &AContent,
                                      const QString &AFontString, const QString &ASuperObjects,
                                      TDateTime ASendTime)
{
    TSendResult result = TSendResult::Refused;
    // A new attempt: whatever it comes to is told anew (its resend link comes back).
    FToldStates.remove(AMsgId);
    ChatLog.Guard("SendMessage", [&] {
        if (RefuseTooLong(AContent, "SendMessage"))
            return;
        const bool blocked =
            GlobalClient->WhoMoveMeToBlackList().contains(QString::number(AUserId));
        // An automatic answer (away, busy, a file's receipt) is kept nowhere: it goes now, or
        // not at all.
        if (AMsgType == mtAutoWriteBack) {
            if (!SignedIn() || blocked)
                return;
            auto message = std::make_shared<TOutgoingMessage>();
            *message = {nullptr,  AUserId,     AMsgId,    AMsgType, AMsgLevel,
                        AContent, AFontString, QString(), ASendTime};
            DeliverChat(message);
            result = TSendResult::Sent;
            return;
        }
        TDatabaseManager *history = SignedIn() ? Db() : HistoryForUnsent();
        if (!history) {
            result = TSendResult::NotKept;
            return;
        }
        // One message keeps one id: the document, the stored copy and the history all use
        // AMsgId, so the receipt finds what it confirms; a resend keeps its one row. Its parts
        // are made the program's own first (a message the history cannot keep is held by its
        // window, whose resend finds them there); then the history holds it, as awaiting the
        // server, before anything of it leaves, so that should the program end first the
        // next sign-in sends it again. One the history cannot hold does not leave.
        const bool isNew = history->VerificationMessage(AMsgId);
        auto message = std::make_shared<TOutgoingMessage>();
        *message = {nullptr,  AUserId,     AMsgId,        AMsgType,  AMsgLevel,
                    AContent, AFontString, ASuperObjects, ASendTime, isNew ? FNewestSid : 0};
        const QString failure = PrepareParts(*message, ASuperObjects);
        const TDateTime stamp =
            SignedIn() ? GlobalClient->ServerInfo()->GetCurrentServerTime() : ASendTime;
        if (isNew
            && !AddOwnMessage(*history, AUserId, AMsgId, AMsgType, AMsgLevel, AContent,
                              AFontString, stamp, ssAwaiting)) {
            result = TSendResult::NotKept;
            return;
        }
        // To a receiver who black-listed the user: refused at once, rather than looking sent.
        if (SignedIn() && blocked) {
            const TStoredMessage stored = message->Stored();
            TellState(TSendKind::Chat, AUserId, AMsgId, TMessageState::NotSent,
                      Translated("消息没有发出：%1").arg(RefusalText(u"Chat.SendMessage", 5)),
                      &stored);
            return;
        }
        result = SendKept(message, failure);
    });
    return result;
}

TSendResult TChatManager::SendKept(const std::shared_ptr<TOutgoingMessage> &AMessage,
                                   const QString &AFailure)
{
    const TStoredMessage stored = AMessage->Stored();
    const QString &failure = AFailure;
    if (!failure.isEmpty()) {
        TellState(AMessage->Kind(), AMessage->Id, AMessage->MsgId, TMessageState::NotSent, failure,
                  &stored);
        return TSendResult::Refused;
    }
    if (!SignedIn()) {
        TellState(AMessage->Kind(), AMessage->Id, AMessage->MsgId, TMessageState::Waiting,
                  QString(), &stored);
        return TSendResult::Waiting;
    }
    if (AMessage->Team)
        GlobalClient->RecentItemManager()->AddTeam(*AMessage->Team, AMessage->Id);
    else
        GlobalClient->RecentItemManager()->AddContact(AMessage->Id);
    Dispatch(AMessage);
    return TSendResult::Sent;
}

QString TChatManager::PrepareParts(TOutgoingMessage &AMessage, const QString &ASuperObjects)
{
    TCurrentUser *user = GlobalClient->CurrentUser();
    std::vector<SuperObjectLine> lines = ParseSuperObjects(ASuperObjects);
    // Every picture of the text is a part of the message, whatever lines the caller gave:
    // one without a line is taken from the program's own copy (a resend from what a window
    // or the history kept of the text).
    for (const SuperObjectLine &own : ParseSuperObjects(GetSuperObjectsFromContent(
             AMessage.Content, QString(), AMessage.Team ? AMessage.Team->ChatType : 0,
             AMessage.MsgId))) {
        const bool listed =
            std::any_of(lines.begin(), lines.end(),
                        [&](const SuperObjectLine &ALine) { return ALine.code == own.code; });
        if (!listed && IsElement(own.code, "Msg_Image"))
            lines.push_back(own);
    }
    QHash<QString, QString> sources = FPartSources.value(AMessage.MsgId);
    QString failure;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const SuperObjectLine &line = lines[index];
        // A mention travels as its code wherever its name was typed (CodeTypedMentions).
        if (AMessage.Team && line.path.isEmpty() && IsElement(line.code, "Msg_UserId")) {
            AMessage.Mentions << line.code;
            continue;
        }
        // A picture taken out of the text again is no part of the message.
        if (line.code.isEmpty() || !AMessage.Content.contains(line.code) || line.path.isEmpty())
            continue;
        const bool isFile = IsElement(line.code, "Msg_File");
        const QString folder = !isFile         ? user->GetUserPath_ChatFiles()
                               : AMessage.Team ? user->GetUserPath_ShareFiles()
                                               : user->GetUserPath_ReceivedFiles();
        // The file the line names, or where this message's part came from at its first
        // sending (a resend from the history names the program's own copy).
        QString source = line.path;
        if (!QFileInfo(source).isFile() && sources.contains(line.code))
            source = sources.value(line.code);
        // A file the program made for this message moves into its copy, unless another line
        // of the message still reads it.
        const bool readLater =
            std::any_of(lines.begin() + qsizetype(index) + 1, lines.end(),
                        [&](const SuperObjectLine &ALater) { return ALater.path == source; });
        const QString own =
            KeepOwnCopy(source, folder, GetFileNameFromSuperObjectCode(line.code), isFile,
                        !isFile && !readLater && MadeByTheProgram(source), failure);
        if (own.isEmpty()) {
            // Kept for the resend: where every part came from.
            for (const SuperObjectLine &each : lines) {
                if (!each.path.isEmpty() && QFileInfo(each.path).isFile())
                    sources.insert(each.code, each.path);
            }
            FPartSources.insert(AMessage.MsgId, sources);
            return failure;
        }
        if (isFile)
            AMessage.Files.emplace_back(line.code, QFileInfo(source).isFile() ? source : own);
        else if (!AMessage.Team || IsElement(line.code, "Msg_Image"))
            AMessage.Pictures.emplace_back(line.code, own);
    }
    FPartSources.remove(AMessage.MsgId);
    return QString();
}

void TChatManager::Dispatch(const std::shared_ptr<TOutgoingMessage> &AMessage)
{
    const TStoredMessage stored = AMessage->Stored();
    TellState(AMessage->Kind(), AMessage->Id, AMessage->MsgId, TMessageState::Sending, QString(),
              &stored);
    FSentSinceSignIn.insert(AMessage->MsgId);
    FInOrder[{int(AMessage->Kind()), AMessage->Id}].push_back(AMessage);
    if (AMessage->Pictures.empty()) {
        DeliverInOrder(AMessage);
        return;
    }
    AMessage->PicturesLeft = int(AMessage->Pictures.size());
    {
        std::lock_guard uploads(FSuperObjectUploadListLock);
        for (const auto &[code, file] : AMessage->Pictures) {
            TRequest request = TRequest::Waiting(SuperObjectUploadName(AMessage->Category()));
            FSuperObjectUploadList.push_back({AMessage->Category(), AMessage->Id, AMessage->MsgId,
                                              code, file, QString(), request.State()});
            request.Then([this, alive = FAlive, AMessage, code = code,
                          file = file](const TRequestResult &AResult) {
                if (!*alive || AMessage->Ended)
                    return;
                if (AResult.Done()) {
                    // The sender's own bubble shows the picture from the program's copy now:
                    // one drawn while signed out could not show the user's folders then.
                    TSuperObjectItem stored;
                    stored.Category = AMessage->Category();
                    stored.Id = AMessage->Id;
                    stored.MsgId = AMessage->MsgId;
                    stored.SuperObjectCode = code;
                    stored.FilePath = file;
                    Notices::SuperObjectNotices(AMessage->Category()).Stored.Fire(&stored);
                    if (--AMessage->PicturesLeft == 0)
                        DeliverInOrder(AMessage);
                    return;
                }
                // A picture the server did not store leaves the whole message not sent; one
                // left with the sign-out goes again with it at the next sign-in.
                AMessage->Ended = true;
                const TStoredMessage lost = AMessage->Stored();
                if (LostWithTheConnection(AResult))
                    TellState(AMessage->Kind(), AMessage->Id, AMessage->MsgId,
                              TMessageState::Waiting, QString(), &lost);
                else
                    TellState(AMessage->Kind(), AMessage->Id, AMessage->MsgId,
                              TMessageState::NotSent, PictureNotSentText(AResult), &lost);
                GoOnInOrder(AMessage);
            });
        }
    }
    FSuperObjectUploadThread->SetEvent();
    // Pictures the server has not answered in the time any request is given may not have
    // reached it, as such a request: the message says so, and its resend sends it whole.
    QTimer::singleShot(GlobalClient->Timings().RequestAnswerWait,
                       [this, alive = FAlive, AMessage] {
                           if (!*alive || AMessage->Ended || AMessage->PicturesLeft == 0)
                               return;
                           AMessage->Ended = true;
                           DropUploads(AMessage->MsgId);
                           TRequestResult lost;
                           lost.Outcome = TRequestOutcome::Lost;
                           lost.Reason = RequestTexts::NoAnswer();
                           const TStoredMessage stored = AMessage->Stored();
                           TellState(AMessage->Kind(), AMessage->Id, AMessage->MsgId,
                                     TMessageState::NotSent, PictureNotSentText(lost), &stored);
                           GoOnInOrder(AMessage);
                       });
}

void TChatManager::DeliverInOrder(const std::shared_ptr<TOutgoingMessage> &AMessage)
{
    AMessage->Ready = true;
    GoOnInOrder(AMessage);
}

void TChatManager::GoOnInOrder(const std::shared_ptr<TOutgoingMessage> &AMessage)
{
    const std::pair<int, qint32> conversation{int(AMessage->Kind()), AMessage->Id};
    for (;;) {
        // Looked up each time: a message sent may start another line.
        const auto line = FInOrder.find(conversation);
        if (line == FInOrder.end())
            return;
        if (line->second.empty()) {
            FInOrder.erase(line);
            return;
        }
        const std::shared_ptr<TOutgoingMessage> next = line->second.front();
        if (!next->Ready && !next->Ended)
            return;
        line->second.pop_front();
        if (!next->Ended)
            Deliver(next);
    }
}

void TChatManager::DropUploads(const QString &AMsgId)
{
    std::lock_guard uploads(FSuperObjectUploadListLock);
    std::erase_if(FSuperObjectUploadList, [&](const TSuperObjectItem &AItem) {
        return AItem.MsgId == AMsgId && AItem.Request;
    });
}

void TChatManager::Deliver(const std::shared_ptr<TOutgoingMessage> &AMessage)
{
    // Signed out while its pictures went up: the rest goes at the next sign-in.
    if (!SignedIn()) {
        AMessage->Ended = true;
        const TStoredMessage stored = AMessage->Stored();
        TellState(AMessage->Kind(), AMessage->Id, AMessage->MsgId, TMessageState::Waiting,
                  QString(), &stored);
        return;
    }
    if (AMessage->Team)
        DeliverTeam(AMessage);
    else
        DeliverChat(AMessage);
}

void TChatManager::DeliverChat(const std::shared_ptr<TOutgoingMessage> &AMessage)
{
    const TOutgoingMessage &m = *AMessage;
    // Each file leaves through file transfer, the text before it with it; every further file
    // as a message of its own, with an id of its own.
    // A file that cannot be offered (gone, or in use) leaves the whole message not sent: the
    // text after it and the files after it do not go without it.
    QString rest = m.Content;
    for (std::size_t index = 0; index < m.Files.size(); ++index) {
        const auto &[code, file] = m.Files[index];
        const QString fileMsgId = index > 0 ? GetNewMsgId() : m.MsgId;
        const QString text = CutFileText(rest);
        TChatFileTransfers *files = GlobalClient->ChatFileTransfers();
        QString sid;
        if (!files->SendInputBoxFile(m.Id, file, sid, code, fileMsgId, text, m.FontString)) {
            ChatLog.LogText(QStringLiteral("a file of the message was not offered"),
                            "SendMessage");
            const TStoredMessage stored = m.Stored();
            TellState(TSendKind::Chat, m.Id, m.MsgId, TMessageState::NotSent,
                      Translated("消息中的文件未能发出，消息没有发出！"), &stored);
            return;
        }
        files->SendInputBoxFileByOffline(sid);
    }
    const bool endsWithFile =
        !m.Files.empty() && IsElement(ParseSuperObjects(m.SuperObjects).back().code, "Msg_File");
    if (endsWithFile) {
        // The files' transfers carry the text and tell of their own ends.
        const TStoredMessage stored = m.Stored();
        TellState(TSendKind::Chat, m.Id, m.MsgId, TMessageState::Sent, QString(), &stored);
        return;
    }
    {
        std::lock_guard guard(FStoredMessageListLock);
        DeleteStoredMessage(m.Id, m.MsgId);
        FStoredMessageList.push_back(std::make_unique<TStoredMessage>(m.Stored()));
    }
    WatchStoredMessages();
    TBitDocument request;
    request.SetName(QStringLiteral("Chat.SendMessage"));
    Nodes::Int32(request.Root(), QStringLiteral("userid"), m.Id);
    Nodes::String(request.Root(), QStringLiteral("msgid"), m.MsgId);
    Nodes::Int16(request.Root(), QStringLiteral("msgtype"), qint16(m.MsgType));
    Nodes::Int16(request.Root(), QStringLiteral("msglevel"), qint16(m.MsgLevel));
    Nodes::String(request.Root(), QStringLiteral("content"), m.Content);
    Nodes::String(request.Root(), QStringLiteral("fontstring"), m.FontString);
    Nodes::Float64(request.Root(), QStringLiteral("sendtime"), LocalTimeToUTC(m.SendTime));
    GlobalClient->SendMainCmdData(request).Then(
        [this, alive = FAlive, msgId = m.MsgId](const TRequestResult &AResult) {
            if (*alive)
                MessageAnswered(msgId, AResult);
        });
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
    FToldStates.remove(AMsgId);
    ChatLog.Guard(method.constData(), [&] {
        if (RefuseTooLong(AContent, method.constData()))
            return;
        TDatabaseManager *history = SignedIn() ? Db() : HistoryForUnsent();
        if (!history) {
            result = TSendResult::NotKept;
            return;
        }
        // Its parts made the program's own, then the history holds it before anything
        // leaves, as with one-to-one messages.
        auto message = std::make_shared<TOutgoingMessage>();
        *message = {&AKind,   AId,         AMsgId,        mtChatMsg, AMsgLevel,
                    AContent, AFontString, ASuperObjects, ASendTime, 0};
        const QString failure = PrepareParts(*message, ASuperObjects);
        if ((history->*AKind.IsNewMessage)(AMsgId)
            && !history->AddSentTeamMessage(AKind.ChatCategory, AMsgId, AId, AMsgLevel, AContent,
                                            AFontString, CurrentUserId(), ssAwaiting)) {
            result = TSendResult::NotKept;
            return;
        }
        // The server takes a team's messages from its members only: to a team the user has
        // left or was removed from, a message would be refused at every try.
        TTeamManager::TTeamInfo team;
        if (SignedIn() && (!TeamManager(AKind) || !TeamManager(AKind)->TeamInfo(AId, team))) {
            const TStoredMessage stored = message->Stored();
            TellState(message->Kind(), AId, AMsgId, TMessageState::NotSent, NoLongerMemberText(),
                      &stored);
            return;
        }
        result = SendKept(message, failure);
    });
    return result;
}

void TChatManager::DeliverTeam(const std::shared_ptr<TOutgoingMessage> &AMessage)
{
    const TOutgoingMessage &m = *AMessage;
    // Mentions travel as their codes ("[Msg_UserId]@" + name + "-" + id); the input box
    // writes each where the person chose the member, and one a caller left as typed text is
    // coded here.
    QString rest = CodeTypedMentions(m.Content, m.Mentions);
    // Each file is shared with the text before it; every further file as a message of its
    // own. The share's text goes out as the message once the file is up
    // (SendShareFileMessage), and the share's row tells of its end.
    for (std::size_t index = 0; index < m.Files.size(); ++index) {
        const auto &[code, file] = m.Files[index];
        const QString text = CutFileText(rest);
        TeamManager(*m.Team)->UploadShareFile(m.Id, file, code, m.FontString, text,
                                              index > 0 ? GetNewMsgId() : m.MsgId);
    }
    if (!m.Files.empty()) {
        const TStoredMessage stored = m.Stored();
        TellState(m.Kind(), m.Id, m.MsgId, TMessageState::Sent, QString(), &stored);
        return;
    }
    // It stays awaiting until the server answers that it took it, and goes again at the
    // next sign-in until then (the server drops a repeated id).
    SendTeamDocument(*m.Team, m.Id, m.MsgId, m.MsgLevel, rest, m.FontString, m.SendTime);
}

TSendResult TChatManager::ResendTeamMessage(const TTeamKind &AKind, qint32 AId,
                                            const QString &AMsgId, TDB_GroupMessage *AMessage)
{
    TSendResult result = TSendResult::Refused;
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
            result = SendTeamMessage(
                AKind, AId, m.MsgId, m.MsgLevel, m.Content, m.Font,
                GetSuperObjectsFromContent(m.Content, QString(), AKind.ChatType, m.MsgId),
                m.SendTime);
        }
        if (result == TSendResult::Refused
            && history->GetSendState(AKind.ChatCategory, AMsgId) == ssAwaiting)
            SetSendState(*history, AKind.ChatCategory, AMsgId, ssUnsent, "ResendTeamMessage");
    });
    return result;
}

void TChatManager::ResendAwaitingMessages()
{
    ChatLog.Guard("ResendAwaitingMessages", [&] {
        if (!SignedIn())
            return;
        const qint32 me = CurrentUserId();
        FNewestSid = std::max(FNewestSid, Db()->GetLastMsgSid());
        // Each goes once a sign-in, with all its parts, from the program's own copies; the
        // server drops an id it holds already. One refused now is told as not sent.
        for (const TDB_Message &m : Db()->AwaitingMessages(me)) {
            if (FSentSinceSignIn.contains(m.MsgId))
                continue;
            // A copy waiting from before the break is replaced by the one sent now.
            DeleteStoredMessage(m.Receiver_UserId, m.MsgId);
            (void)SendMessage(m.Receiver_UserId, m.MsgId, m.MsgType, m.MsgLevel, m.Content, m.Font,
                              GetSuperObjectsFromContent(m.Content, QString(), 0, m.MsgId),
                              m.Sendtime);
        }
        for (const TTeamKind *kind : {&TTeamKind::Group(), &TTeamKind::Room()}) {
            for (const TDB_GroupMessage &m : Db()->AwaitingTeamMessages(kind->ChatCategory, me)) {
                if (FSentSinceSignIn.contains(m.MsgId))
                    continue;
                (void)SendTeamMessage(
                    *kind, m.GroupId, m.MsgId, m.MsgLevel, m.Content, m.Font,
                    GetSuperObjectsFromContent(m.Content, QString(), kind->ChatType, m.MsgId),
                    m.SendTime);
            }
        }
    });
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
            if (*alive)
                TeamMessageAnswered(*kind, AId, AMsgId, AResult);
        });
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
        // The server's answer names it, so that the log keeps only what the server took; a
        // resend keeps the id, and the server sends an id it took once only once.
        Nodes::String(request.Root(), QStringLiteral("msgid"), ASMS.MsgId);
        FPendingSMS.push_back(ASMS);
        TellState(TSendKind::SMS, ASMS.ItemId, ASMS.MsgId, TMessageState::Sending);
        GlobalClient->SendMainCmdData(request).Then(
            [this, alive = FAlive, msgId = ASMS.MsgId](const TRequestResult &AResult) {
                if (*alive)
                    SMSAnswered(msgId, AResult);
            });
        result = TSendResult::Sent;
    });
    return result;
}

void TChatManager::SMSAnswered(const QString &AMsgId, const TRequestResult &AResult)
{
    const auto found =
        std::find_if(FPendingSMS.begin(), FPendingSMS.end(),
                     [&](const TOutgoingSMS &ASMS) { return ASMS.MsgId == AMsgId; });
    if (found == FPendingSMS.end())
        return;
    const std::optional<TOutgoingSMS> sms = *found;
    FPendingSMS.erase(found);
    TStoredMessage told;
    told.MsgId = sms->MsgId;
    told.Content = sms->Content;
    told.FontString = sms->FontString;
    const auto tell = [&](TMessageState AState, const QString &AReason) {
        TellState(TSendKind::SMS, sms->ItemId, sms->MsgId, AState, AReason, &told);
    };
    // Not answered: it may not have reached the server, and none is kept in a log. Refused:
    // the server's reason in words.
    if (AResult.Outcome == TRequestOutcome::Lost) {
        tell(TMessageState::NotSent,
             AResult.Reason == RequestTexts::ConnectionEnded()
                 ? Translated("连接已断开，短信可能没有送达，请重发！")
                 : Translated("短信可能没有送达，请重发：%1").arg(AResult.Reason));
        return;
    }
    if (!AResult.Done()) {
        tell(TMessageState::NotSent,
             Translated("短信没有发出，对方没有收到：%1").arg(AResult.Reason));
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
    if (kept) {
        tell(TMessageState::Sent, QString());
        return;
    }
    FToldStates.remove(sms->MsgId);
    TSendOutcome outcome;
    outcome.Kind = TSendKind::SMS;
    outcome.Id = sms->ItemId;
    outcome.MsgId = sms->MsgId;
    outcome.State = TMessageState::Sent;
    outcome.Taken = true;
    outcome.Reason = Translated("短信已发出，但未能保存到本机，磁盘空间可能已满！");
    outcome.Content = sms->Content;
    outcome.FontString = sms->FontString;
    Notices::OnSendOutcome.Fire(&outcome);
}

void TChatManager::MessageAnswered(const QString &AMsgId, const TRequestResult &AResult)
{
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
    // An automatic answer is kept nowhere: its fate is only logged.
    if (answered->MsgType == mtAutoWriteBack) {
        if (!AResult.Done())
            ChatLog.LogText(QStringLiteral("automatic reply %1 not taken").arg(AMsgId),
                            "MessageAnswered");
        return;
    }
    // Taken: the server holds it (its pictures went before it) and hands it to the receiver
    // whenever that one signs in.
    if (AResult.Done()) {
        TellState(TSendKind::Chat, answered->UserId, AMsgId, TMessageState::Sent, QString(),
                  answered.get());
        return;
    }
    // Lost with the connection: it may have reached the server; it waits, and goes again at
    // the next sign-in (the server drops a repeated id). The bubble says so at once.
    if (LostWithTheConnection(AResult)) {
        TellState(TSendKind::Chat, answered->UserId, AMsgId, TMessageState::Waiting, QString(),
                  answered.get());
        return;
    }
    // Refused, or no answer in time while connected: told now with the reason (a lost one
    // in its own words), its resend link there; a repeat is dropped.
    answered->Reason = NotSentText(AResult);
    MessageLost(std::move(answered));
}

void TChatManager::TeamMessageAnswered(const TTeamKind &AKind, qint32 AId, const QString &AMsgId,
                                       const TRequestResult &AResult)
{
    ChatLog.Guard("TeamMessageAnswered", [&] {
        const TSendKind kind = &AKind == &TTeamKind::Room() ? TSendKind::Room : TSendKind::Group;
        if (AResult.Done()) {
            // Taken: it no longer goes again at the next sign-in. A history that cannot say
            // so sends it once more, and the server drops the repeat.
            TellState(kind, AId, AMsgId, TMessageState::Sent);
            return;
        }
        // Lost with the connection: it goes again at the next sign-in. Refused, or no answer
        // in time: no member may have it, and it is told with its resend link.
        if (LostWithTheConnection(AResult))
            TellState(kind, AId, AMsgId, TMessageState::Waiting);
        else
            TellState(kind, AId, AMsgId, TMessageState::NotSent, NotSentText(AResult));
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

void TChatManager::MessageLost(std::unique_ptr<TStoredMessage> AMessage)
{
    // An automatic answer is kept and shown nowhere: its loss is only logged.
    if (AMessage->MsgType == mtAutoWriteBack) {
        ChatLog.LogText(QStringLiteral("automatic reply %1 lost").arg(AMessage->MsgId),
                        "MessageLost");
        return;
    }
    const QString reason = AMessage->Reason.isEmpty()
                               ? Translated("消息可能没有送达：服务器没有确认收到它！")
                               : AMessage->Reason;
    TellState(TSendKind::Chat, AMessage->UserId, AMessage->MsgId, TMessageState::NotSent, reason,
              AMessage.get());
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
        // Messages settled since the last tick leave nothing to age: the timer sleeps until
        // the next one is stored.
        if (FStoredMessageList.empty())
            FStoredMessageTimer.stop();
    });
}

void TChatManager::WatchStoredMessages()
{
    if (QThread::currentThread() != FStoredMessageTimer.thread()) {
        // The timer belongs to the UI thread; bound to it, the call is dropped with the
        // manager.
        QMetaObject::invokeMethod(
            &FStoredMessageTimer, [this] { WatchStoredMessages(); }, Qt::QueuedConnection);
        return;
    }
    std::lock_guard guard(FStoredMessageListLock);
    if (!FStoredMessageWatch || FStoredMessageList.empty() || FStoredMessageTimer.isActive())
        return;
    FStoredMessageTimer.setInterval(int(FTimings.StoredMessageInterval.count()));
    FStoredMessageTimer.start();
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
            SettleHeld(socChat, answered->MsgId, "OnGetSynchronizeMessagesBySIDAckExecute");
        else
            lost.insert(lost.begin(), std::move(answered));
    }
    for (std::unique_ptr<TStoredMessage> &m : lost)
        MessageLost(std::move(m));
}
