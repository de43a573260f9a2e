// The chat manager: markup of message content, sending with stored messages that wait for
// their receipt, and the handling of every message push of the server.
#include "messaging/Chat.h"

#include "core/BindingEvents.h"
#include "core/BitDocument.h"
#include "core/Config.h"
#include "core/CurrentUser.h"
#include "core/Exception.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "core/MD5.h"
#include "core/SafePath.h"
#include "directory/AddressList.h"
#include "directory/Contacts.h"
#include "directory/Groups.h"
#include "directory/Recents.h"
#include "directory/Rooms.h"
#include "messaging/Database.h"
#include "messaging/MsgBox.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

#include <cmath>

namespace {

const QString kModule = QStringLiteral("Client");
const QString kUnit = QStringLiteral("Client.Chat");

void LogFailure(const std::exception &e, const char *method)
{
    const auto *known = dynamic_cast<const Exception *>(&e);
    LogException(known ? known->Message() : QString::fromUtf8(e.what()), kModule, kUnit,
                 QStringLiteral("TChatManager.") + QLatin1String(method));
}

// A message push is applied only when it says whose message it is, what it says and when it
// was sent: one that lacks any of these is logged and dropped, never stored with empty
// fields. Its look (type, level, font, names) and sequence id take their defaults.
void RequireNodes(const TBitDocument *doc, std::initializer_list<const char16_t *> names)
{
    if (!doc)
        throw Exception(QStringLiteral("A push without its document"));
    QStringList missing;
    for (const char16_t *name : names) {
        if (!doc->FindNode(QStringView(name)))
            missing << QString::fromUtf16(name);
    }
    if (!missing.isEmpty())
        throw Exception(QStringLiteral("%1 lacks %2").arg(doc->Name(), missing.join(u", ")));
}

QString NewGuidText()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

bool SignedIn()
{
    return GlobalClient && GlobalClient->Logined();
}

qint32 CurrentUserId()
{
    return GlobalClient ? GlobalClient->CurrentUser()->UserId() : 0;
}

TDatabaseManager *Db()
{
    return GlobalClient->DatabaseManager();
}

// Folder and name. Names in received content come from other users: a name that would
// leave its folder gives no path at all.
QString JoinPath(const QString &folder, const QString &name)
{
    if (folder.isEmpty())
        return QString();
    return ResolveSafePath(folder, name);
}

void Send(const TBitDocument &document)
{
    GlobalClient->SendMainCmdData(document);
}

template <typename Node, typename Value>
void AddNode(TBitDocument &document, const char *name, Value value)
{
    TBitDocument::CreateNode<Node>(document.Root(), QString::fromLatin1(name))->SetValue(value);
}

bool AskOpen(const QString &query)
{
    return FireEvent(query) != 0;
}

void Notify(const QString &name, qint32 id)
{
    FireEvent(name, reinterpret_cast<void *>(std::intptr_t(id)));
}

// A copy of a picture or file into the user's folder under the name its code gives it.
// A copy that fails leaves that file out of the message's transfers, as a missing file is;
// the message itself still goes.
bool CopyInto(const QString &path, const QString &folder, const QString &name,
              const char *method)
{
    const QString target = ResolveSafePath(folder, name);
    bool copied = false;
    if (!target.isEmpty() && !name.contains(u'/') && !name.contains(u'\\')) {
        QDir().mkpath(folder);
        QFile::remove(target);
        copied = QFile::copy(path, target);
    }
    if (!copied)
        LogException(QStringLiteral("cannot copy ") + path + QStringLiteral(" as ") + name,
                     kModule, kUnit, QStringLiteral("TChatManager.") + QLatin1String(method));
    return copied;
}

// Live pushes may carry a sender's wrong clock: over an hour off, the local clock wins.
TDateTime FixSendTime(TDateTime utc, bool correct)
{
    TDateTime local = UTCToLocalTime(utc);
    const TDateTime now = Now();
    if (correct && std::trunc(std::fabs(now - local) * 24) > 1)
        local = now;
    return local;
}

// The team names of groups and rooms, one table for the shared code.
struct TeamNames {
    const char *idNode;
    const char *sendRequest;
    const char *offlineRequest;
    const char *syncRequest;
    const char *queryForm;
    const char *deliver;
    const char *openForm;
    const char *startBlink;
    const char *updateUnRead;
    TSuperObjectClass category;
};

const TeamNames kGroupNames{"groupid", "GroupChat.SendGroupMessage",
                            "GroupChat.GetGroupOfflineMessages",
                            "GroupChat.GetGroupSynchronizeMessages",
                            "Client:OnQueryGroupChatForm_", "Client:OnDeliverGroupChatMsg_",
                            "Client:OnOpenGroupChatForm", "Client:OnStartBlinkGroup",
                            "Client:OnUpdateGroupUnReadMsgNum", socGroupChat};
const TeamNames kRoomNames{"roomid", "RoomChat.SendRoomMessage",
                           "RoomChat.GetRoomOfflineMessages",
                           "RoomChat.GetRoomSynchronizeMessages",
                           "Client:OnQueryRoomChatForm_", "Client:OnDeliverRoomChatMsg_",
                           "Client:OnOpenRoomChatForm", "Client:OnStartBlinkRoom",
                           "Client:OnUpdateRoomUnReadMsgNum", socRoomChat};

// What the conversations read of a group or room, taken under its manager's lock.
struct TeamInfo {
    bool found = false;
    QString name;
    int hint = 0; // 0 auto open, 1 point out, 2 no hint (the same order for both kinds)
};

TeamInfo FindTeam(bool room, qint32 id)
{
    TeamInfo info;
    if (room) {
        TRoomManager *rooms = GlobalClient->RoomManager();
        auto guard = rooms->Guard();
        if (TRoom *r = rooms->FindRoom(id, false))
            info = {true, r->RoomName(), int(r->Me_MsgHintSetting())};
    } else {
        TGroupManager *groups = GlobalClient->GroupManager();
        auto guard = groups->Guard();
        if (TGroup *g = groups->FindGroup(id, false))
            info = {true, g->GroupName(), int(g->Me_MsgHintSetting())};
    }
    return info;
}

// One more unread message of the team; the team tells the views of the new count itself.
// False when the team is gone meanwhile.
bool IncreaseUnRead(bool room, qint32 id)
{
    // The count is set outside the manager's lock, since setting it tells the views.
    const auto increase = [](auto *team) {
        if (!team)
            return false;
        team->ResetUnReadMsgNum(team->UnReadMsgNum() + 1);
        return true;
    };
    if (room) {
        TRoomManager *rooms = GlobalClient->RoomManager();
        std::shared_ptr<TRoom> team;
        {
            auto guard = rooms->Guard();
            if (TRoom *r = rooms->FindRoom(id, false))
                team = r->Shared();
        }
        return increase(team.get());
    }
    TGroupManager *groups = GlobalClient->GroupManager();
    std::shared_ptr<TGroup> team;
    {
        auto guard = groups->Guard();
        if (TGroup *g = groups->FindGroup(id, false))
            team = g->Shared();
    }
    return increase(team.get());
}

// The address-list entry of a mobile number, 0 for a number of no entry.
qint32 FindAddressListItem(const QString &number)
{
    const TAddrLstNode_Item *item =
        GlobalClient->AddressListManager()->FindItemByMobile(number, 0);
    return item ? item->ItemId() : 0;
}

// The lines of a super-object list, each split at its first "|".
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
        const qsizetype bar = line.indexOf(u'|');
        lines.push_back(bar < 0 ? SuperObjectLine{line, QString()}
                                : SuperObjectLine{line.left(bar), line.mid(bar + 1)});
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

} // namespace

// ---------------------------------------------------------------- unit routines

bool IsImageFileExt(const QString &AExt)
{
    static const QStringList exts{".bmp", ".jpg", ".jpeg", ".png", ".gif"};
    return exts.contains(AExt, Qt::CaseInsensitive);
}

bool IsDocumentFileExt(const QString &AExt)
{
    static const QStringList exts{".txt", ".rtf", ".pdf",  ".doc", ".docx",
                                  ".xls", ".xlsx", ".ppt", ".pptx"};
    return exts.contains(AExt, Qt::CaseInsensitive);
}

bool IsAudioFileExt(const QString &AExt)
{
    return AExt.compare(QStringLiteral(".mp3"), Qt::CaseInsensitive) == 0;
}

QString GetClipboardFiles()
{
    // The clipboard exists only in a graphical application.
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!application)
        return QString();
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasUrls())
        return QString();
    QStringList items;
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        QString name = QDir::toNativeSeparators(url.toLocalFile());
        // A comma text: names holding a blank, a comma or a quote are quoted.
        if (name.contains(u' ') || name.contains(u',') || name.contains(u'"'))
            name = QLatin1Char('"') + name.replace(QStringLiteral("\""), QStringLiteral("\"\""))
                   + QLatin1Char('"');
        items << name;
    }
    return items.join(QLatin1Char(','));
}

// ---------------------------------------------------------------- life cycle

TChatManager::TChatManager()
{
    FStoredMessageTimer.setInterval(int(FTimings.StoredMessageInterval.count()));
    QObject::connect(&FStoredMessageTimer, &QTimer::timeout, [this] { OnStoredMessageTimer(); });
    InstallBindingEvents();
}

TChatManager::~TChatManager()
{
    UnInstallBindingEvents();
    FStoredMessageTimer.stop();
}

void TChatManager::InstallBindingEvents()
{
    const auto bind = [this](const char *name, void (TChatManager::*handler)(TBindingEvent *)) {
        FBindingEvents.push_back(std::make_unique<TBindingEvent>(
            QString::fromLatin1(name),
            [this, handler](TBindingEvent *e) { (this->*handler)(e); }));
    };
    bind("Server:ReceivedMessage", &TChatManager::OnServer_ReceivedMessageExecute);
    bind("Server:ReceivedMessageReport", &TChatManager::OnServer_ReceivedMessageReportExecute);
    bind("Server:CanDownloadSuperObject", &TChatManager::OnServer_CanDownloadSuperObjectExecute);
    bind("Server:ReceivedShakeWindow", &TChatManager::OnServer_ReceivedShakeWindowExecute);
    bind("Server:ReceivedWritingStatus", &TChatManager::OnServer_ReceivedWritingStatusExecute);
    bind("Server:ReceivedGroupMessage", &TChatManager::OnServer_ReceivedGroupMessageExecute);
    bind("Server:CanDownloadGroupSuperObject",
         &TChatManager::OnServer_CanDownloadGroupSuperObjectExecute);
    bind("Server:ReceivedRoomMessage", &TChatManager::OnServer_ReceivedRoomMessageExecute);
    bind("Server:CanDownloadRoomSuperObject",
         &TChatManager::OnServer_CanDownloadRoomSuperObjectExecute);
    bind("Server:ReceivedSMS", &TChatManager::OnServer_ReceivedSMSExecute);
    bind("Server:ReceivedSynchronizeMessage",
         &TChatManager::OnServer_GetSynchronizeMessagesBySIDExecute);
    bind("Server:ReceivedSynchronizeGroupMessage",
         &TChatManager::OnServer_GetGroupSynchronizeMessagesBySIDExecute);
    bind("Server:ReceivedSynchronizeRoomMessage",
         &TChatManager::OnServer_GetRoomSynchronizeMessagesBySIDExecute);
    bind("Chat.UploadSuperObject[ACK]", &TChatManager::OnServer_ReceivedSuperObjectSuccessExecute);
}

void TChatManager::UnInstallBindingEvents()
{
    FBindingEvents.clear();
}

void TChatManager::InitWhenLoginSuccess(TBitDocument *)
{
    FStoredMessageTimer.setInterval(int(FTimings.StoredMessageInterval.count()));
    FStoredMessageTimer.start();
}

void TChatManager::UpdateDataWhenLogout()
{
    FStoredMessageTimer.stop();
}

// ---------------------------------------------------------------- markup

QString TChatManager::GetNewMsgId()
{
    return MD5StringHex(NewGuidText(), true);
}

qint32 TChatManager::GetNewSuperObjectId()
{
    if (FCurrentSuperObjectId == 2147483647)
        FCurrentSuperObjectId = 10000;
    else
        ++FCurrentSuperObjectId;
    return FCurrentSuperObjectId;
}

QStringList TChatManager::split(const QString &src, const QString &dec)
{
    if (dec.isEmpty())
        return src.isEmpty() ? QStringList() : QStringList{src};
    return src.split(dec, Qt::SkipEmptyParts);
}

QString TChatManager::GetSuperObjectCode(const QString &AFileName)
{
    try {
        const QString name = AFileName.trimmed();
        if (name.isEmpty())
            return QString();
        const QFileInfo info(name);
        if (!info.exists() || !info.isFile())
            return QString();
        const QString fileName = info.fileName();
        const qsizetype dot = fileName.lastIndexOf(u'.');
        if (dot <= 0 || dot == fileName.size() - 1)
            return QString();
        const QString ext = fileName.mid(dot);
        QString base = fileName.left(dot);
        const QString guid = NewGuidText();
        if (IsImageFileExt(ext))
            return QStringLiteral("[Msg_Image]") + guid + ext + QStringLiteral("[/Msg_Image]");
        if (!IsDocumentFileExt(ext))
            return QString();
        const QStringList pieces = split(base, QStringLiteral("-{"));
        if (!pieces.isEmpty()) {
            const QString last = pieces.last().left(pieces.last().size() - 1);
            static const QRegularExpression pattern(QStringLiteral(
                "^[A-Za-z0-9]{8}-[A-Za-z0-9]{4}-[A-Za-z0-9]{4}-[A-Za-z0-9]{4}-[A-Za-z0-9]{12}$"));
            const QString old = QLatin1Char('{') + last + QLatin1Char('}');
            // Only a GUID that really stands in braces in the name is replaced; a name that
            // merely ends in GUID-shaped text gets its own GUID like any other.
            if (pattern.match(last).hasMatch() && base.contains(old, Qt::CaseInsensitive)) {
                base.replace(old, guid, Qt::CaseInsensitive);
                return QStringLiteral("[Msg_File]") + base + ext + QStringLiteral("[/Msg_File]");
            }
        }
        return QStringLiteral("[Msg_File]") + base + QLatin1Char('-') + guid + ext
               + QStringLiteral("[/Msg_File]");
    } catch (const std::exception &e) {
        LogFailure(e, "GetSuperObjectCode");
        return QString();
    }
}

QString TChatManager::GetSuperObjectNameCode(qint32 AUserId, const QString &AUserName)
{
    return QStringLiteral("[Msg_UserId]@") + AUserName + QLatin1Char('-')
           + QString::number(AUserId) + QStringLiteral("[/Msg_UserId]");
}

QString TChatManager::GetFileNameFromSuperObjectCode(const QString &ASuperObjectCode)
{
    const auto inner = [&](int open, int total) {
        const qsizetype length = ASuperObjectCode.size() - total;
        return length > 0 ? ASuperObjectCode.mid(open, length) : QString();
    };
    if (ASuperObjectCode.contains(QStringLiteral("[Msg_Image]")))
        return inner(11, 23);
    if (ASuperObjectCode.contains(QStringLiteral("[Msg_File]")))
        return inner(10, 21);
    if (ASuperObjectCode.contains(QStringLiteral("[Msg_Audio]")))
        return inner(11, 23);
    return QString();
}

QString TChatManager::GetSuperObjectsFromContent(const QString &AContent,
                                                 const QString &ASuperObjectsPath,
                                                 qint32 ChatType, const QString &AMsgId)
{
    Q_UNUSED(ASuperObjectsPath);
    QString result;
    try {
        if (AContent.isEmpty())
            return result;
        TCurrentUser *user = GlobalClient ? GlobalClient->CurrentUser() : nullptr;
        const auto folder = [&](QString (TCurrentUser::*path)() const) {
            return user ? (user->*path)() : QString();
        };
        const auto storedName = [&](int chatType) {
            if (AMsgId.isEmpty() || !GlobalClient)
                return QString();
            TDatabaseManager *db = GlobalClient->DatabaseManager();
            switch (chatType) {
            case 1:
                return db->getGroupMessageLocalFileNameByMsgId(AMsgId);
            case 2:
                return db->getRoomMessageLocalFileNameByMsgId(AMsgId);
            default:
                return db->getMessageLocalFileNameByMsgId(AMsgId);
            }
        };
        const auto fileFolder = [&] {
            return ChatType == 0 ? folder(&TCurrentUser::GetUserPath_ReceivedFiles)
                                 : folder(&TCurrentUser::GetUserPath_ShareFiles);
        };
        const auto storedOr = [&](int chatType, const QString &fallback) {
            const QString stored = storedName(chatType);
            return stored.isEmpty() ? fallback : stored;
        };
        const QStringList kinds{"Msg_Image",       "Msg_File",   "Msg_CancelFile",
                                "Msg_ShareFile",   "Msg_ReceiveFile", "Msg_UserId",
                                "Msg_Audio"};
        for (const QString &kind : kinds) {
            const QString open = QLatin1Char('[') + kind + QLatin1Char(']');
            const QString close = QStringLiteral("[/") + kind + QLatin1Char(']');
            qsizetype from = 0;
            while (true) {
                const qsizetype start = AContent.indexOf(open, from);
                const qsizetype end = AContent.indexOf(close, from);
                if (start < 0 || end < 0 || end < start)
                    break;
                const qsizetype stop = end + close.size();
                const QString element = AContent.mid(start, stop - start);
                const QString inner = AContent.mid(start + open.size(), end - start - open.size());
                QString path;
                if (kind == u"Msg_Image" || kind == u"Msg_Audio") {
                    path = JoinPath(folder(&TCurrentUser::GetUserPath_ChatFiles), inner);
                } else if (kind == u"Msg_File") {
                    if (element.contains(QStringLiteral(".mp4")))
                        path = JoinPath(folder(&TCurrentUser::GetUserPath_ChatFiles), inner);
                    else
                        path = JoinPath(fileFolder(), storedOr(ChatType, inner));
                } else if (kind == u"Msg_CancelFile") {
                    path = JoinPath(fileFolder(), storedOr(ChatType, inner));
                } else if (kind == u"Msg_ShareFile") {
                    const QString name = inner.section(u'|', 3, 3);
                    // One-to-one content never carries shares; its name is taken as it is.
                    path = JoinPath(folder(&TCurrentUser::GetUserPath_ShareFiles),
                                    ChatType == 0 ? name : storedOr(ChatType, name));
                } else if (kind == u"Msg_ReceiveFile") {
                    const QString name = inner.section(u'|', 1, 1);
                    path = JoinPath(folder(&TCurrentUser::GetUserPath_ReceivedFiles),
                                    storedOr(0, name));
                }
                result += element + QLatin1Char('|') + path + QStringLiteral("\r\n");
                from = stop;
            }
        }
    } catch (const std::exception &e) {
        LogFailure(e, "GetSuperObjectsFromContent");
    }
    return result;
}

// ---------------------------------------------------------------- picture and voice queues

void TChatManager::AddSuperObjectUploadItem(TSuperObjectClass ACategory, qint32 AId,
                                            const QString &AMsgId, const QString &ACode,
                                            const QString &AFilePath)
{
    std::lock_guard guard(FSuperObjectUploadListLock);
    FSuperObjectUploadList.push_back({ACategory, AId, AMsgId, ACode, AFilePath, QString()});
}

void TChatManager::AddSuperObjectDownloadItem(TSuperObjectClass ACategory, qint32 AId,
                                              const QString &AMsgId, const QString &ACode)
{
    std::lock_guard guard(FSuperObjectDownloadListLock);
    FSuperObjectDownloadList.push_back({ACategory, AId, AMsgId, ACode, QString(), QString()});
}

std::vector<TSuperObjectItem> TChatManager::SuperObjectUploads()
{
    std::lock_guard guard(FSuperObjectUploadListLock);
    return FSuperObjectUploadList;
}

std::vector<TSuperObjectItem> TChatManager::SuperObjectDownloads()
{
    std::lock_guard guard(FSuperObjectDownloadListLock);
    return FSuperObjectDownloadList;
}

// ---------------------------------------------------------------- sending

QString TChatManager::ContentTooLongText()
{
    return QStringLiteral("消息内容过长（最多 %1 个字符），请分成几条发送。").arg(MaxContentLength);
}

namespace {

// Content beyond the server's limit is never sent: the server would drop it, and the
// message would only look lost later.
bool RefuseTooLong(const QString &AContent, const char *AMethod)
{
    if (!TChatManager::ContentTooLong(AContent))
        return false;
    LogFailure(Exception(TChatManager::ContentTooLongText()), AMethod);
    return true;
}

} // namespace

void TChatManager::SendMessage(qint32 AUserId, const QString &AMsgId, TMsgType AMsgType,
                               TMsgLevel AMsgLevel, const QString &AContent,
                               const QString &AFontString, const QString &ASuperObjects,
                               TDateTime ASendTime)
{
    try {
        if (!SignedIn() || RefuseTooLong(AContent, "SendMessage"))
            return;
        const auto makeStored = [&] {
            auto stored = std::make_unique<TStoredMessage>();
            *stored = {AUserId, AMsgId, AMsgType, AMsgLevel, AContent, AFontString,
                       ASuperObjects, ASendTime, 0};
            return stored;
        };
        // A receiver who black-listed the user never gets it: say so at once rather than
        // letting the message look sent.
        if (GlobalClient->WhoMoveMeToBlackList().contains(QString::number(AUserId))) {
            ReportLoss(makeStored());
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
                    if (!CopyInto(line.path, user->GetUserPath_ChatFiles(), name,
                                  "SendMessage"))
                        continue;
                    FSuperObjectUploadList.push_back({socChat, AUserId, AMsgId, line.code,
                                                      line.path, QString()});
                    continue;
                }
                // Every further file travels as a message of its own, with an id of its own.
                if (index > 0)
                    fileMsgId = GetNewMsgId();
                if (!CopyInto(line.path, user->GetUserPath_ReceivedFiles(), name,
                              "SendMessage"))
                    continue;
                QString text = CutFileText(rest);
                if (!rest.contains(QStringLiteral("[Msg_File]"))) {
                    text += rest;
                    rest.clear();
                }
                // The offline file transfer of the file is not built yet; the file and its
                // text wait in the upload queue under the file's own message id.
                FSuperObjectUploadList.push_back({socChat, AUserId, fileMsgId, line.code,
                                                  line.path, text});
            }
        }

        if (!endsWithFile) {
            // One message keeps one id: the document, the stored copy and the history all
            // use AMsgId, so the receipt finds what it confirms.
            {
                std::lock_guard guard(FStoredMessageListLock);
                FStoredMessageList.push_back(makeStored());
            }
            TBitDocument request;
            request.SetName(QStringLiteral("Chat.SendMessage"));
            AddNode<TBitNode_Int32>(request, "userid", AUserId);
            AddNode<TBitNode_String>(request, "msgid", AMsgId);
            AddNode<TBitNode_Int16>(request, "msgtype", qint16(AMsgType));
            AddNode<TBitNode_Int16>(request, "msglevel", qint16(AMsgLevel));
            AddNode<TBitNode_String>(request, "content", AContent);
            AddNode<TBitNode_String>(request, "fontstring", AFontString);
            AddNode<TBitNode_Float64>(request, "sendtime", LocalTimeToUTC(ASendTime));
            Send(request);
        }

        if (AMsgType != mtAutoWriteBack) {
            const bool toMyDevices = AUserId == user->UserId();
            Db()->AddMessage(AMsgId, AMsgType, AMsgLevel, AContent, AFontString, user->UserId(),
                             toMyDevices ? QStringLiteral("我的电脑") : QString(), QString(),
                             AUserId, toMyDevices ? QStringLiteral("我的设备") : QString(),
                             QString(), GlobalClient->ServerInfo()->GetCurrentServerTime(), 0,
                             QString());
        }
    } catch (const std::exception &e) {
        LogFailure(e, "SendMessage");
    }
}

void TChatManager::SendGroupMessage(qint32 AGroupId, const QString &AMsgId, TMsgLevel AMsgLevel,
                                    const QString &AContent, const QString &AFontString,
                                    const QString &ASuperObjects, TDateTime)
{
    SendTeamMessage(false, AGroupId, AMsgId, AMsgLevel, AContent, AFontString, ASuperObjects);
}

void TChatManager::SendRoomMessage(qint32 ARoomId, const QString &AMsgId, TMsgLevel AMsgLevel,
                                   const QString &AContent, const QString &AFontString,
                                   const QString &ASuperObjects, TDateTime)
{
    SendTeamMessage(true, ARoomId, AMsgId, AMsgLevel, AContent, AFontString, ASuperObjects);
}

void TChatManager::SendTeamMessage(bool ARoom, qint32 AId, const QString &AMsgId,
                                   TMsgLevel AMsgLevel, const QString &AContent,
                                   const QString &AFontString, const QString &ASuperObjects)
{
    const TeamNames &names = ARoom ? kRoomNames : kGroupNames;
    try {
        if (!SignedIn() || RefuseTooLong(AContent, ARoom ? "SendRoomMessage" : "SendGroupMessage"))
            return;
        if (ARoom)
            GlobalClient->RecentItemManager()->AddRoom(AId);
        else
            GlobalClient->RecentItemManager()->AddGroup(AId);
        TCurrentUser *user = GlobalClient->CurrentUser();
        const std::vector<SuperObjectLine> lines = ParseSuperObjects(ASuperObjects);
        QString rest = AContent;
        // Mentions: the "@" and the name as typed become the member's code.
        const auto applyMention = [](QString &text, const QString &code) {
            const qsizetype dash = code.indexOf(u'-');
            if (dash <= 12)
                return;
            const QString shown = code.mid(12, dash - 12);
            if (!shown.isEmpty())
                text.replace(shown, code, Qt::CaseInsensitive);
        };
        {
            std::lock_guard uploads(FSuperObjectUploadListLock);
            for (std::size_t index = 0; index < lines.size(); ++index) {
                const SuperObjectLine &line = lines[index];
                if (!line.code.isEmpty() && line.path.isEmpty()
                    && line.code.contains(QStringLiteral("[Msg_UserId]"))) {
                    applyMention(rest, line.code);
                    continue;
                }
                if (line.code.isEmpty() || !AContent.contains(line.code) || line.path.isEmpty()
                    || !QFileInfo(line.path).isFile())
                    continue;
                const QString name = GetFileNameFromSuperObjectCode(line.code);
                const bool isFile = line.code.contains(QStringLiteral("[Msg_File]"));
                if (!CopyInto(line.path,
                              isFile ? user->GetUserPath_ShareFiles()
                                     : user->GetUserPath_ChatFiles(),
                              name, ARoom ? "SendRoomMessage" : "SendGroupMessage"))
                    continue;
                if (line.code.contains(QStringLiteral("[Msg_Image]")))
                    FSuperObjectUploadList.push_back({names.category, AId, AMsgId, line.code,
                                                      line.path, QString()});
                if (!isFile)
                    continue;
                // Shared files are not built yet: the share waits in the upload queue with
                // its text.
                QString text = CutFileText(rest);
                if (!rest.contains(QStringLiteral("[Msg_File]"))) {
                    for (std::size_t later = index + 1; later < lines.size(); ++later) {
                        if (lines[later].code.contains(QStringLiteral("[Msg_UserId]")))
                            applyMention(rest, lines[later].code);
                    }
                    text += rest;
                    rest.clear();
                }
                // Every further file is shared as a message of its own.
                FSuperObjectUploadList.push_back({names.category, AId,
                                                  index > 0 ? GetNewMsgId() : AMsgId, line.code,
                                                  line.path, text});
            }
        }
        if (!AContent.contains(QStringLiteral("[Msg_File]"))) {
            TBitDocument request;
            request.SetName(QString::fromLatin1(names.sendRequest));
            AddNode<TBitNode_Int32>(request, names.idNode, AId);
            AddNode<TBitNode_String>(request, "msgid", AMsgId);
            AddNode<TBitNode_Int16>(request, "msglevel", qint16(AMsgLevel));
            AddNode<TBitNode_String>(request, "content", rest);
            AddNode<TBitNode_String>(request, "fontstring", AFontString);
            AddNode<TBitNode_Float64>(request, "sendtime",
                                      LocalTimeToUTC(GlobalClient->ServerInfo()
                                                         ->GetCurrentServerTime()));
            Send(request);
        }
        const TDateTime now = GlobalClient->ServerInfo()->GetCurrentServerTime();
        if (ARoom)
            Db()->AddRoomMessage(AMsgId, AId, AMsgLevel, AContent, AFontString, user->UserId(),
                                 QString(), QString(), now, 0, QString());
        else
            Db()->AddGroupMessage(AMsgId, AId, AMsgLevel, AContent, AFontString, user->UserId(),
                                  QString(), QString(), now, 0, QString());
    } catch (const std::exception &e) {
        LogFailure(e, ARoom ? "SendRoomMessage" : "SendGroupMessage");
    }
}

void TChatManager::SendSMS(qint32 AUserId, const QString &ANumber, const QString &AContent)
{
    try {
        if (!SignedIn())
            return;
        TBitDocument request;
        request.SetName(QStringLiteral("Chat.SendSMS"));
        AddNode<TBitNode_Int32>(request, "userid", AUserId);
        AddNode<TBitNode_String>(request, "number", ANumber);
        AddNode<TBitNode_String>(request, "content", AContent);
        Send(request);
    } catch (const std::exception &e) {
        LogFailure(e, "SendSMS");
    }
}

void TChatManager::SendWritingStatus(qint32 AUserId, bool AWriting)
{
    try {
        if (!SignedIn())
            return;
        TBitDocument request;
        request.SetName(QStringLiteral("Chat.SendWritingStatus"));
        AddNode<TBitNode_Int32>(request, "userid", AUserId);
        AddNode<TBitNode_Bool32>(request, "writing", AWriting);
        Send(request);
    } catch (const std::exception &e) {
        LogFailure(e, "SendWritingStatus");
    }
}

void TChatManager::ShakeWindow(qint32 AUserId)
{
    try {
        if (!SignedIn()
            || GlobalClient->WhoMoveMeToBlackList().contains(QString::number(AUserId)))
            return;
        GlobalClient->RecentItemManager()->AddContact(AUserId);
        TBitDocument request;
        request.SetName(QStringLiteral("Chat.ShakeWindow"));
        AddNode<TBitNode_Int32>(request, "userid", AUserId);
        Send(request);
        GlobalClient->Config()->SoundOptions()->PlaySound_ShakeWindow();
    } catch (const std::exception &e) {
        LogFailure(e, "ShakeWindow");
    }
}

void TChatManager::ReportMessage(qint32 AUserId, const QString &AMsgId)
{
    try {
        if (!SignedIn())
            return;
        TBitDocument request;
        request.SetName(QStringLiteral("Chat.ReportMessage"));
        AddNode<TBitNode_Int32>(request, "userid", AUserId);
        AddNode<TBitNode_String>(request, "msgid", AMsgId);
        Send(request);
    } catch (const std::exception &e) {
        LogFailure(e, "ReportMessage");
    }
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
    FireEvent(QStringLiteral("Client:OnLossMessage"), AMessage.get());
}

void TChatManager::OnStoredMessageTimer()
{
    try {
        std::lock_guard guard(FStoredMessageListLock);
        const qint32 interval = qint32(FTimings.StoredMessageInterval.count());
        for (auto index = FStoredMessageList.size(); index-- > 0;) {
            if (index >= FStoredMessageList.size())
                continue; // a loss handler removed entries meanwhile
            TStoredMessage &m = *FStoredMessageList[index];
            m.TimeOut += interval;
            if (m.TimeOut <= qint32(FTimings.LossTimeOut.count()))
                continue;
            std::unique_ptr<TStoredMessage> lost = std::move(FStoredMessageList[index]);
            FStoredMessageList.erase(FStoredMessageList.begin() + qsizetype(index));
            ReportLoss(std::move(lost));
        }
    } catch (const std::exception &e) {
        LogFailure(e, "OnStoredMessageTimer");
    }
}

// ---------------------------------------------------------------- requests after sign-in

void TChatManager::GetOfflineMessages()
{
    try {
        if (!SignedIn())
            return;
        FLastMsgSid = Db()->GetLastMsgSid();
        TBitDocument request;
        request.SetName(QStringLiteral("Chat.GetOfflineMessages"));
        Send(request);
    } catch (const std::exception &e) {
        LogFailure(e, "GetOfflineMessages");
    }
}

void TChatManager::SendTeamRequest(const char *AName, bool ARoom, qint32 AId, qint64 ASid)
{
    if (!SignedIn())
        return;
    TBitDocument request;
    request.SetName(QString::fromLatin1(AName));
    AddNode<TBitNode_Int32>(request, ARoom ? "roomid" : "groupid", AId);
    AddNode<TBitNode_Int64>(request, "lastread_sid", ASid);
    Send(request);
}

void TChatManager::GetGroupOfflineMessages(qint32 AGroupId, qint64 ALastReadSid)
{
    SendTeamRequest(kGroupNames.offlineRequest, false, AGroupId, ALastReadSid);
}

void TChatManager::GetGroupSynchronizeMessages(qint32 AGroupId, qint32 ALastMsgId)
{
    SendTeamRequest(kGroupNames.syncRequest, false, AGroupId, qint64(ALastMsgId));
}

void TChatManager::GetRoomOfflineMessages(qint32 ARoomId, qint64 ALastReadSid)
{
    SendTeamRequest(kRoomNames.offlineRequest, true, ARoomId, ALastReadSid);
}

void TChatManager::GetRoomSynchronizeMessages(qint32 ARoomId, qint32 ALastMsgId)
{
    SendTeamRequest(kRoomNames.syncRequest, true, ARoomId, qint64(ALastMsgId));
}

void TChatManager::GetAllTeamOfflineMessages(bool ARoom)
{
    try {
        if (!SignedIn())
            return;
        // Take the ids and read marks under the lock, send after it.
        std::vector<std::pair<qint32, qint64>> teams;
        if (ARoom) {
            auto guard = GlobalClient->RoomManager()->Guard();
            TRoomList *list = GlobalClient->RoomManager()->Rooms();
            for (int i = 0; i < list->Count(); ++i)
                teams.emplace_back(list->Items(i)->RoomId(), list->Items(i)->Me_LastRecvMsgSID());
        } else {
            auto guard = GlobalClient->GroupManager()->Guard();
            TGroupList *list = GlobalClient->GroupManager()->Groups();
            for (int i = 0; i < list->Count(); ++i)
                teams.emplace_back(list->Items(i)->GroupId(),
                                   list->Items(i)->Me_LastRecvMsgSID());
        }
        for (const auto &[id, lastRead] : teams) {
            if (ARoom) {
                GetRoomOfflineMessages(id, lastRead);
                GetRoomSynchronizeMessages(id, Db()->GetLastRoomMsgSid(id));
            } else {
                GetGroupOfflineMessages(id, lastRead);
                GetGroupSynchronizeMessages(id, Db()->GetLastGroupMsgSid(id));
            }
        }
    } catch (const std::exception &e) {
        LogFailure(e, ARoom ? "GetAllRoomOfflineMessages" : "GetAllGroupOfflineMessages");
    }
}

void TChatManager::GetAllGroupOfflineMessages()
{
    GetAllTeamOfflineMessages(false);
}

void TChatManager::GetAllRoomOfflineMessages()
{
    GetAllTeamOfflineMessages(true);
}

void TChatManager::AfterLoginSuccess()
{
    try {
        if (!GlobalClient)
            return;
        TBitDocument request;
        request.SetName(QStringLiteral("Chat.GetSynchronizeMessagesBySID"));
        AddNode<TBitNode_Int32>(request, "lastmsgid", FLastMsgSid);
        Send(request);
    } catch (const std::exception &e) {
        LogFailure(e, "AfterLoginSuccess");
    }
}

void TChatManager::GetMessageAroundByMsgId(const QString &AMsgId)
{
    try {
        const int page = Db()->getMessageAroundByMsgid(AMsgId, FGetChatLogs_PageSize);
        QString id = AMsgId;
        FireEvent(QStringLiteral("Client:OnGetMessageAround"),
                  reinterpret_cast<void *>(std::intptr_t(page)), std::intptr_t(&id));
        FireEvent(QStringLiteral("Client:OnGetMessageManagementAround"),
                  reinterpret_cast<void *>(std::intptr_t(page)), std::intptr_t(&id));
    } catch (const std::exception &e) {
        LogFailure(e, "GetMessageAroundByMsgId");
    }
}

// ---------------------------------------------------------------- receiving

void TChatManager::OnServer_ReceivedMessageExecute(TBindingEvent *Sender)
{
    try {
        HandleChatMessage(Sender->Param1As<TBitDocument>(), false);
    } catch (const std::exception &e) {
        LogFailure(e, "OnServer_ReceivedMessageExecute");
    }
}

void TChatManager::OnServer_GetSynchronizeMessagesBySIDExecute(TBindingEvent *Sender)
{
    try {
        HandleChatMessage(Sender->Param1As<TBitDocument>(), true);
    } catch (const std::exception &e) {
        LogFailure(e, "OnServer_GetSynchronizeMessagesBySIDExecute");
    }
}

void TChatManager::HandleChatMessage(TBitDocument *ADoc, bool ASynchronized)
{
    RequireNodes(ADoc, {u"userid", u"msgid", u"content", u"sender_userid", u"sendtime"});
    const qint32 userId = ADoc->GetInt32(u"userid");
    const QString msgId = ADoc->GetString(u"msgid");
    const auto msgType = TMsgType(quint8(ADoc->GetInt32(u"msgtype")) == 1 ? 1 : 0);
    const auto msgLevel = TMsgLevel(quint8(ADoc->GetInt32(u"msglevel")) == 1 ? 1 : 0);
    const QString content = ADoc->GetString(u"content");
    const QString fontString = ADoc->GetString(u"fontstring");
    const qint32 senderId = ADoc->GetInt32(u"sender_userid");
    const QString senderNick = ADoc->GetString(u"sender_nickname");
    const QString senderActual = ADoc->GetString(u"sender_actualname");
    const qint32 sid = ADoc->GetInt32(ASynchronized ? u"sid" : u"lastmsgid");
    const TDateTime sendTime = FixSendTime(ADoc->GetFloat64(u"sendtime"), !ASynchronized);
    const qint32 me = CurrentUserId();

    if (!ASynchronized)
        ReportMessage(senderId, msgId);
    if (senderId == 0)
        return;

    // The user's own id never becomes a stranger; messages from the user's other devices
    // need no contact of their own.
    TContactManager *contacts = GlobalClient->ContactManager();
    TContact *contact = nullptr;
    if (senderId != me) {
        contacts->StrangerNeeded(senderId, QString(), senderNick, senderActual, true);
        contact = contacts->FindContact(QString::number(senderId), true);
        if (!contact)
            return;
    }
    if (!Db()->VerificationMessage(msgId))
        return;

    if (!ASynchronized && content.contains(QStringLiteral("[Msg_ReceiveFile]"))) {
        // The file transfers are not built yet; the transfer session would take msgId here.
    }

    const qint32 peer = userId != me ? userId : senderId;
    const bool autoReply = msgType == mtAutoWriteBack;
    if (!autoReply) {
        if (senderId == me) {
            TContact *peerContact = contacts->FindContact(QString::number(peer), true);
            Db()->AddMessage(msgId, msgType, msgLevel, content, fontString, me, QString(),
                             QString(), peer,
                             peerContact ? peerContact->GetShowName(false) : QString(),
                             senderActual, sendTime, sid, QString());
        } else {
            Db()->AddMessage(msgId, msgType, msgLevel, content, fontString, senderId,
                             contact->GetShowName(false), senderActual, me, QString(), QString(),
                             sendTime, sid, QString());
        }
    }

    const auto makeItem = [&] {
        auto item = std::make_unique<TMsgBoxItem_ChatMsg>();
        item->FMsgId = msgId;
        item->FMsgType = msgType;
        item->FMsgLevel = msgLevel;
        item->FContent = content;
        item->FFontString = fontString;
        item->FSuperObjects = GetSuperObjectsFromContent(content, QString(), 0, QString());
        item->FSender_UserId = senderId;
        item->FSender_NickName = senderNick;
        item->FSender_ActualName = senderActual;
        item->FSendTime = sendTime;
        if (TOtherUser *other = GlobalClient->FindOtherUser(QString::number(senderId))) {
            item->FSender_ChatImageName = other->FaceFile();
            item->FSender_Sex = other->Sex();
        } else {
            item->FSender_Sex = usMan;
        }
        return item;
    };
    const auto deviceItem = [&] {
        auto item = makeItem();
        item->FSender_ChatImageName = TGlobalClient::GetAppPath_Images_WebBrowser()
                                      + QStringLiteral("/myDevice.png");
        item->FSender_Sex = usNone;
        return item;
    };
    TMsgBoxManager *box = GlobalClient->MsgBoxManager();
    const QString peerText = QString::number(peer);

    if (ASynchronized) {
        if (autoReply)
            return;
        GlobalClient->RecentItemManager()->AddContact(peer);
        if (AskOpen(QStringLiteral("Client:OnQueryChatForm_") + peerText)) {
            TMsgBoxManager::InsertFront(box->StoredItems(), makeItem());
            FireEvent(QStringLiteral("Client:OnDeliverChatMsg_") + peerText);
        }
        if (AskOpen(QStringLiteral("Client:OnQueryDeviceForm"))) {
            TMsgBoxManager::InsertFront(box->StoredItems(), deviceItem());
            FireEvent(QStringLiteral("Client:OnDeliverDeviceMsg"));
        }
        return;
    }

    if (contact && contact->NoMessage() == 1)
        return;
    GlobalClient->RecentItemManager()->AddContact(senderId);

    const auto unread = [&](std::unique_ptr<TMsgBoxItem_ChatMsg> item, TOtherUser *face) {
        if (face)
            item->FBlinkIcon = face->CreateFaceIcon();
        box->DoBeforeChange();
        TMsgBoxManager::InsertFront(box->Items(), std::move(item));
        box->DoAfterChange();
        Notify(QStringLiteral("Client:OnStartBlinkUserFace"), senderId);
    };
    if (AskOpen(QStringLiteral("Client:OnQueryChatForm_") + peerText)) {
        TMsgBoxManager::InsertFront(box->StoredItems(), makeItem());
        FireEvent(QStringLiteral("Client:OnDeliverChatMsg_") + peerText);
    } else if (senderId != me) {
        unread(makeItem(), contact);
    } else if (userId == me) {
        if (AskOpen(QStringLiteral("Client:OnQueryDeviceForm"))) {
            TMsgBoxManager::InsertFront(box->StoredItems(), deviceItem());
            FireEvent(QStringLiteral("Client:OnDeliverDeviceMsg"));
        } else if (autoReply) {
            return;
        } else {
            unread(deviceItem(), nullptr);
        }
    }

    // Automatic replies never answer automatic replies, and never the user's own devices.
    if (!autoReply && senderId != me) {
        TChatOptions *options = GlobalClient->Config()->ChatOptions();
        QString reply;
        switch (GlobalClient->CurrentUser()->LoginStatus()) {
        case lsLeave:
            if (options->LeaveRelay())
                reply = options->LeaveText();
            break;
        case lsBusy:
            if (options->BusyRelay())
                reply = options->BusyText();
            break;
        case lsQuiet:
            if (options->QuietRelay())
                reply = options->QuietText();
            break;
        default:
            break;
        }
        if (!reply.isEmpty())
            SendMessage(senderId, GetNewMsgId(), mtAutoWriteBack, mlNormal, reply,
                        options->FontString(), QString(),
                        GlobalClient->ServerInfo()->GetCurrentServerTime());
    }
    GlobalClient->Config()->SoundOptions()->PlaySound_Message();
}

void TChatManager::OnServer_ReceivedGroupMessageExecute(TBindingEvent *Sender)
{
    try {
        HandleTeamMessage(Sender->Param1As<TBitDocument>(), false, false);
    } catch (const std::exception &e) {
        LogFailure(e, "OnServer_ReceivedGroupMessageExecute");
    }
}

void TChatManager::OnServer_ReceivedRoomMessageExecute(TBindingEvent *Sender)
{
    try {
        HandleTeamMessage(Sender->Param1As<TBitDocument>(), true, false);
    } catch (const std::exception &e) {
        LogFailure(e, "OnServer_ReceivedRoomMessageExecute");
    }
}

void TChatManager::OnServer_GetGroupSynchronizeMessagesBySIDExecute(TBindingEvent *Sender)
{
    try {
        HandleTeamMessage(Sender->Param1As<TBitDocument>(), false, true);
    } catch (const std::exception &e) {
        LogFailure(e, "OnServer_GetGroupSynchronizeMessagesBySIDExecute");
    }
}

void TChatManager::OnServer_GetRoomSynchronizeMessagesBySIDExecute(TBindingEvent *Sender)
{
    try {
        HandleTeamMessage(Sender->Param1As<TBitDocument>(), true, true);
    } catch (const std::exception &e) {
        LogFailure(e, "OnServer_GetRoomSynchronizeMessagesBySIDExecute");
    }
}

void TChatManager::HandleTeamMessage(TBitDocument *ADoc, bool ARoom, bool ASynchronized)
{
    const TeamNames &names = ARoom ? kRoomNames : kGroupNames;
    RequireNodes(ADoc, {ARoom ? u"roomid" : u"groupid", u"msgid", u"content", u"sender_userid",
                        u"sendtime"});
    const qint32 id = ADoc->GetInt32(QString::fromLatin1(names.idNode));
    const QString msgId = ADoc->GetString(u"msgid");
    const auto msgLevel = TMsgLevel(quint8(ADoc->GetInt32(u"msglevel")) == 1 ? 1 : 0);
    const QString content = ADoc->GetString(u"content");
    const QString fontString = ADoc->GetString(u"fontstring");
    const qint32 senderId = ADoc->GetInt32(u"sender_userid");
    const QString senderNick = ADoc->GetString(u"sender_nickname");
    const QString senderActual = ADoc->GetString(u"sender_actualname");
    const qint32 sid = ASynchronized ? qint32(ADoc->GetInt64(u"sid"))
                                     : ADoc->GetInt32(u"lastmsgid");
    const TDateTime sendTime = FixSendTime(ADoc->GetFloat64(u"sendtime"), true);
    const qint32 me = CurrentUserId();

    const TeamInfo team = FindTeam(ARoom, id);
    if (!team.found || id == 0)
        return;
    if (ARoom ? !Db()->VerificationRoomMessage(msgId) : !Db()->VerificationGroupMessage(msgId))
        return;
    if (ARoom) {
        Db()->AddRoomMessage(msgId, id, msgLevel, content, fontString, senderId, senderNick,
                             senderActual, sendTime, sid, QString());
        GlobalClient->RecentItemManager()->AddRoom(id);
    } else {
        Db()->AddGroupMessage(msgId, id, msgLevel, content, fontString, senderId, senderNick,
                              senderActual, sendTime, sid, QString());
        GlobalClient->RecentItemManager()->AddGroup(id);
    }

    const auto makeItem = [&]() -> std::unique_ptr<TMsgBoxItem> {
        std::unique_ptr<TMsgBoxItem_TeamChatMsg> item;
        if (ARoom) {
            auto room = std::make_unique<TMsgBoxItem_RoomChatMsg>();
            room->FRoomId = id;
            room->FRoomName = team.name;
            item = std::move(room);
        } else {
            auto group = std::make_unique<TMsgBoxItem_GroupChatMsg>();
            group->FGroupId = id;
            group->FGroupName = team.name;
            item = std::move(group);
        }
        item->FMsgId = msgId;
        item->FMsgLevel = msgLevel;
        item->FContent = content;
        item->FFontString = fontString;
        item->FSuperObjects = GetSuperObjectsFromContent(content, QString(), ARoom ? 2 : 1,
                                                         QString());
        item->FSender_UserId = senderId;
        item->FSender_NickName = senderNick;
        item->FSender_ActualName = senderActual;
        item->FSendTime = sendTime;
        if (TOtherUser *other = GlobalClient->FindOtherUser(QString::number(senderId))) {
            item->FSender_ChatImageName = other->FaceFile();
            item->FSender_Sex = other->Sex();
        } else {
            item->FSender_Sex = usMan;
        }
        return item;
    };
    TMsgBoxManager *box = GlobalClient->MsgBoxManager();
    const QString idText = QString::number(id);
    const bool windowOpen = AskOpen(QString::fromLatin1(names.queryForm) + idText);
    const auto storeAndDeliver = [&] {
        TMsgBoxManager::InsertFront(box->StoredItems(), makeItem());
        FireEvent(QString::fromLatin1(names.deliver) + idText);
    };
    const auto sound = [&] {
        if (senderId == me)
            return;
        if (ARoom)
            GlobalClient->Config()->SoundOptions()->PlaySound_RoomMessage();
        else
            GlobalClient->Config()->SoundOptions()->PlaySound_GroupMessage();
    };

    if (ASynchronized) {
        if (windowOpen)
            storeAndDeliver();
        return;
    }
    switch (team.hint) {
    case 0: // open the window
        TMsgBoxManager::InsertFront(box->StoredItems(), makeItem());
        if (windowOpen)
            FireEvent(QString::fromLatin1(names.deliver) + idText);
        else
            Notify(QString::fromLatin1(names.openForm), id);
        sound();
        break;
    case 1: // point it out
    case 2: { // no hint
        if (windowOpen) {
            storeAndDeliver();
            if (team.hint == 1)
                sound();
            break;
        }
        {
            std::unique_ptr<TMsgBoxItem> item = makeItem();
            item->FNeedBlink = team.hint == 1;
            box->DoBeforeChange();
            TMsgBoxManager::InsertFront(box->Items(), std::move(item));
            box->DoAfterChange();
        }
        // A message the user sent from another device neither counts nor blinks. A new
        // count is announced by the team itself.
        const bool counted = senderId != me && IncreaseUnRead(ARoom, id);
        if (team.hint == 1) {
            if (senderId != me) {
                Notify(QString::fromLatin1(names.startBlink), id);
                sound();
            }
        } else if (!counted) {
            Notify(QString::fromLatin1(names.updateUnRead), id);
        }
        break;
    }
    default:
        break;
    }
}

void TChatManager::OnServer_ReceivedMessageReportExecute(TBindingEvent *Sender)
{
    try {
        TBitDocument *doc = Sender->Param1As<TBitDocument>();
        RequireNodes(doc, {u"userid", u"msgid"});
        DeleteStoredMessage(doc->GetInt32(u"userid"), doc->GetString(u"msgid"));
    } catch (const std::exception &e) {
        LogFailure(e, "OnServer_ReceivedMessageReportExecute");
    }
}

void TChatManager::OnCanDownloadSuperObject(TBindingEvent *Sender, TSuperObjectClass ACategory,
                                            const char16_t *AIdNode, const char *AHandler)
{
    try {
        TBitDocument *doc = Sender->Param1As<TBitDocument>();
        RequireNodes(doc, {AIdNode, u"msgid", u"superobjectcode"});
        const QString code = doc->GetString(u"superobjectcode");
        // Files travel through file transfer, not through the picture downloads.
        if (!code.contains(QStringLiteral("[Msg_File]")))
            AddSuperObjectDownloadItem(ACategory, doc->GetInt32(QStringView(AIdNode)),
                                       doc->GetString(u"msgid"), code);
    } catch (const std::exception &e) {
        LogFailure(e, AHandler);
    }
}

void TChatManager::OnServer_CanDownloadSuperObjectExecute(TBindingEvent *Sender)
{
    OnCanDownloadSuperObject(Sender, socChat, u"from", "OnServer_CanDownloadSuperObjectExecute");
}

void TChatManager::OnServer_CanDownloadGroupSuperObjectExecute(TBindingEvent *Sender)
{
    OnCanDownloadSuperObject(Sender, socGroupChat, u"groupid",
                             "OnServer_CanDownloadGroupSuperObjectExecute");
}

void TChatManager::OnServer_CanDownloadRoomSuperObjectExecute(TBindingEvent *Sender)
{
    OnCanDownloadSuperObject(Sender, socRoomChat, u"roomid",
                             "OnServer_CanDownloadRoomSuperObjectExecute");
}

void TChatManager::OnServer_ReceivedShakeWindowExecute(TBindingEvent *Sender)
{
    try {
        if (!GlobalClient->Config()->ChatOptions()->EnableShakeWindow())
            return;
        TBitDocument *doc = Sender->Param1As<TBitDocument>();
        RequireNodes(doc, {u"sender_userid", u"sender_nickname", u"sender_actualname"});
        const qint32 senderId = doc->GetInt32(u"sender_userid");
        if (senderId == 0 || senderId == CurrentUserId())
            return;
        TContactManager *contacts = GlobalClient->ContactManager();
        contacts->StrangerNeeded(senderId, QString(), doc->GetString(u"sender_nickname"),
                                 doc->GetString(u"sender_actualname"), true);
        TContact *contact = contacts->FindContact(QString::number(senderId), true);
        if (!contact || contact->NoMessage() == 1)
            return;
        GlobalClient->RecentItemManager()->AddContact(senderId);
        GlobalClient->Config()->SoundOptions()->PlaySound_ShakeWindow();
        Notify(QStringLiteral("Client:OnReceivedShakeWindow"), senderId);
    } catch (const std::exception &e) {
        LogFailure(e, "OnServer_ReceivedShakeWindowExecute");
    }
}

void TChatManager::OnServer_ReceivedWritingStatusExecute(TBindingEvent *Sender)
{
    try {
        TBitDocument *doc = Sender->Param1As<TBitDocument>();
        RequireNodes(doc, {u"sender_userid", u"writing"});
        FireEvent(QStringLiteral("Client:OnReceivedWritingStatus"),
                  reinterpret_cast<void *>(std::intptr_t(doc->GetInt32(u"sender_userid"))),
                  doc->GetBool(u"writing") ? 1 : 0);
    } catch (const std::exception &e) {
        LogFailure(e, "OnServer_ReceivedWritingStatusExecute");
    }
}

void TChatManager::OnServer_ReceivedSMSExecute(TBindingEvent *Sender)
{
    try {
        TBitDocument *doc = Sender->Param1As<TBitDocument>();
        RequireNodes(doc, {u"number", u"content", u"sendtime"});
        const QString number = doc->GetString(u"number");
        const qint32 itemId = FindAddressListItem(number);
        if (itemId == 0)
            return;
        Notify(QStringLiteral("Client:OnOpenSMSChatForm"), itemId);
        TSMSMessage sms{itemId, number, doc->GetString(u"content"),
                        UTCToLocalTime(doc->GetFloat64(u"sendtime"))};
        GlobalClient->Config()->SoundOptions()->PlaySound_Message();
        FireEvent(QStringLiteral("Client:OnReceivedSMS"), &sms);
    } catch (const std::exception &e) {
        LogFailure(e, "OnServer_ReceivedSMSExecute");
    }
}

void TChatManager::OnServer_ReceivedSuperObjectSuccessExecute(TBindingEvent *) {}
