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
#include "directory/DirectoryNotices.h"
#include "directory/Groups.h"
#include "directory/Recents.h"
#include "directory/Rooms.h"
#include "directory/ShareFiles.h"
#include "messaging/Database.h"
#include "messaging/MessagingNotices.h"
#include "messaging/MsgBox.h"
#include "messaging/SuperObjectTransfers.h"
#include "peer/FileTrans.h"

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

const TLogScope ChatLog{"Client.Chat", "TChatManager"};

// A message push is applied only when it says whose message it is, what it says and when it
// was sent: one that lacks any of these is logged and dropped, never stored with empty
// fields. Its look (type, level, font, names) and sequence id take their defaults.
void RequireNodes(const TBitDocument *doc, std::initializer_list<QStringView> names)
{
    if (!doc)
        throw Exception(QStringLiteral("A push without its document"));
    QStringList missing;
    for (QStringView name : names) {
        if (!doc->FindNode(name))
            missing << name.toString();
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
        ChatLog.LogText(QStringLiteral("cannot copy ") + path + QStringLiteral(" as ") + name,
                        method);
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
    FSuperObjectUploadThread = std::make_unique<TSuperObjectUploadThread>(
        this, FSuperObjectUploadListLock, FSuperObjectUploadList);
    FSuperObjectUploadThread->Start();
    FSuperObjectDownloadThread = std::make_unique<TSuperObjectDownloadThread>(
        this, FSuperObjectDownloadListLock, FSuperObjectDownloadList);
    FSuperObjectDownloadThread->Start();
    InstallBindingEvents();
}

TChatManager::~TChatManager()
{
    UnInstallBindingEvents();
    FStoredMessageTimer.stop();
    FSuperObjectUploadThread.reset();
    FSuperObjectDownloadThread.reset();
}

void TChatManager::InstallBindingEvents()
{
    const auto bind = [this](const char *name, auto handler, const char *handlerName = "") {
        FBindingEvents.push_back(ChatLog.Bind(this, QString::fromLatin1(name), handler,
                                              QString::fromLatin1(handlerName)));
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
         &TChatManager::OnServer_GetSynchronizeMessagesBySIDExecute,
         "OnServer_GetSynchronizeMessagesBySIDExecute");
    bind("Server:ReceivedSynchronizeGroupMessage",
         &TChatManager::OnServer_GetGroupSynchronizeMessagesBySIDExecute,
         "OnServer_GetGroupSynchronizeMessagesBySIDExecute");
    bind("Server:ReceivedSynchronizeRoomMessage",
         &TChatManager::OnServer_GetRoomSynchronizeMessagesBySIDExecute,
         "OnServer_GetRoomSynchronizeMessagesBySIDExecute");
    bind("Chat.UploadSuperObject[ACK]", &TChatManager::OnServer_ReceivedSuperObjectSuccessExecute,
         "OnServer_ReceivedSuperObjectSuccessExecute");
    // A file shared from a conversation: its message goes out once the file is up.
    for (const TTeamKind *kind : {&TTeamKind::Group(), &TTeamKind::Room()}) {
        const TShareFileNotices &notices = kind == &TTeamKind::Room() ? Notices::RoomShareFiles
                                                                      : Notices::GroupShareFiles;
        FBindingEvents.push_back(notices.OnUploadFinish.Subscribe(
            [this, kind](TShareUploadItem *item) {
                ChatLog.Guard("SendShareFileMessage",
                              [&] { SendShareFileMessage(*kind, *item); });
            }));
    }
}

void TChatManager::UnInstallBindingEvents()
{
    FBindingEvents.clear();
}

void TChatManager::InitWhenLoginSuccess(TBitDocument *)
{
    FStoredMessageTimer.setInterval(int(FTimings.StoredMessageInterval.count()));
    FStoredMessageTimer.start();
    // What a sign-out interrupted goes now.
    FSuperObjectUploadThread->SetEvent();
    FSuperObjectDownloadThread->SetEvent();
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
        ChatLog.Log(e, "GetSuperObjectCode");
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
        ChatLog.Log(e, "GetSuperObjectsFromContent");
    }
    return result;
}

// ---------------------------------------------------------------- picture and voice queues

void TChatManager::AddSuperObjectUploadItem(TSuperObjectClass ACategory, qint32 AId,
                                            const QString &AMsgId, const QString &ACode,
                                            const QString &AFilePath)
{
    {
        std::lock_guard guard(FSuperObjectUploadListLock);
        FSuperObjectUploadList.push_back({ACategory, AId, AMsgId, ACode, AFilePath, QString()});
    }
    FSuperObjectUploadThread->SetEvent();
}

void TChatManager::AddSuperObjectDownloadItem(TSuperObjectClass ACategory, qint32 AId,
                                              const QString &AMsgId, const QString &ACode)
{
    {
        std::lock_guard guard(FSuperObjectDownloadListLock);
        FSuperObjectDownloadList.push_back({ACategory, AId, AMsgId, ACode, QString(), QString()});
    }
    FSuperObjectDownloadThread->SetEvent();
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
    ChatLog.Log(Exception(TChatManager::ContentTooLongText()), AMethod);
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
                // The file leaves through file transfer, its text with it.
                TFileTransManager *files = GlobalClient->FileTransManager();
                QString sid;
                files->SendInputBoxFile(AUserId, line.path, sid, line.code, fileMsgId, text,
                                        AFontString);
                files->SendInputBoxFileByOffline(sid);
            }
        }
        FSuperObjectUploadThread->SetEvent();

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
        ChatLog.Log(e, "SendMessage");
    }
}

void TChatManager::SendGroupMessage(qint32 AGroupId, const QString &AMsgId, TMsgLevel AMsgLevel,
                                    const QString &AContent, const QString &AFontString,
                                    const QString &ASuperObjects, TDateTime)
{
    SendTeamMessage(TTeamKind::Group(), AGroupId, AMsgId, AMsgLevel, AContent, AFontString,
                    ASuperObjects);
}

void TChatManager::SendRoomMessage(qint32 ARoomId, const QString &AMsgId, TMsgLevel AMsgLevel,
                                   const QString &AContent, const QString &AFontString,
                                   const QString &ASuperObjects, TDateTime)
{
    SendTeamMessage(TTeamKind::Room(), ARoomId, AMsgId, AMsgLevel, AContent, AFontString,
                    ASuperObjects);
}

void TChatManager::SendTeamMessage(const TTeamKind &AKind, qint32 AId, const QString &AMsgId,
                                   TMsgLevel AMsgLevel, const QString &AContent,
                                   const QString &AFontString, const QString &ASuperObjects)
{
    const QByteArray method = AKind.Of("Send%1Message").toLatin1();
    try {
        if (!SignedIn() || RefuseTooLong(AContent, method.constData()))
            return;
        GlobalClient->RecentItemManager()->AddTeam(AKind, AId);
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
                              name, method.constData()))
                    continue;
                if (line.code.contains(QStringLiteral("[Msg_Image]")))
                    FSuperObjectUploadList.push_back({AKind.ChatCategory, AId, AMsgId, line.code,
                                                      line.path, QString()});
                if (!isFile)
                    continue;
                // The share waits in the upload queue with its text.
                QString text = CutFileText(rest);
                if (!rest.contains(QStringLiteral("[Msg_File]"))) {
                    for (std::size_t later = index + 1; later < lines.size(); ++later) {
                        if (lines[later].code.contains(QStringLiteral("[Msg_UserId]")))
                            applyMention(rest, lines[later].code);
                    }
                    text += rest;
                    rest.clear();
                }
                // Every further file is shared as a message of its own. The share's text
                // goes out as the message once the file is up (SendShareFileMessage).
                TeamManager(AKind)->UploadShareFile(AId, line.path, line.code, AFontString,
                                                    text, index > 0 ? GetNewMsgId() : AMsgId);
            }
        }
        FSuperObjectUploadThread->SetEvent();
        if (!AContent.contains(QStringLiteral("[Msg_File]")))
            SendTeamDocument(AKind, AId, AMsgId, AMsgLevel, rest, AFontString);
        const TDateTime now = GlobalClient->ServerInfo()->GetCurrentServerTime();
        (Db()->*AKind.AddMessage)(AMsgId, AId, AMsgLevel, AContent, AFontString,
                                  user->UserId(), QString(), QString(), now, 0, QString());
    } catch (const std::exception &e) {
        ChatLog.Log(e, method.constData());
    }
}

void TChatManager::SendTeamDocument(const TTeamKind &AKind, qint32 AId, const QString &AMsgId,
                                    TMsgLevel AMsgLevel, const QString &AContent,
                                    const QString &AFontString)
{
    TBitDocument request;
    request.SetName(AKind.Of("%1Chat.Send%1Message"));
    TBitDocument::CreateNode<TBitNode_Int32>(request.Root(), AKind.IdNode)->SetValue(AId);
    AddNode<TBitNode_String>(request, "msgid", AMsgId);
    AddNode<TBitNode_Int16>(request, "msglevel", qint16(AMsgLevel));
    AddNode<TBitNode_String>(request, "content", AContent);
    AddNode<TBitNode_String>(request, "fontstring", AFontString);
    AddNode<TBitNode_Float64>(request, "sendtime",
                              LocalTimeToUTC(GlobalClient->ServerInfo()->GetCurrentServerTime()));
    Send(request);
}

void TChatManager::SendShareFileMessage(const TTeamKind &AKind, const TShareUploadItem &AItem)
{
    // A folder shared from the panel announces nothing; a failed or cancelled share never
    // gets here, so its message is never reported sent.
    if (!SignedIn() || AItem.MsgId.isEmpty() || AItem.SuperObjectText.isEmpty())
        return;
    SendTeamDocument(AKind, AItem.TeamId, AItem.MsgId, mlNormal, AItem.SuperObjectText,
                     AItem.FontString);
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
        ChatLog.Log(e, "SendSMS");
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
        ChatLog.Log(e, "SendWritingStatus");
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
        ChatLog.Log(e, "ShakeWindow");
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
        ChatLog.Log(e, "ReportMessage");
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
    Notices::OnLossMessage.Fire(AMessage.get());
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
        ChatLog.Log(e, "OnStoredMessageTimer");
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
        ChatLog.Log(e, "GetOfflineMessages");
    }
}

void TChatManager::SendTeamRequest(const TTeamKind &AKind, const char *AName, qint32 AId,
                                   qint64 ASid)
{
    if (!SignedIn())
        return;
    TBitDocument request;
    request.SetName(AKind.Of(AName));
    TBitDocument::CreateNode<TBitNode_Int32>(request.Root(), AKind.IdNode)->SetValue(AId);
    AddNode<TBitNode_Int64>(request, "lastread_sid", ASid);
    Send(request);
}

void TChatManager::GetGroupOfflineMessages(qint32 AGroupId, qint64 ALastReadSid)
{
    SendTeamRequest(TTeamKind::Group(), "%1Chat.Get%1OfflineMessages", AGroupId, ALastReadSid);
}

void TChatManager::GetGroupSynchronizeMessages(qint32 AGroupId, qint32 ALastMsgId)
{
    SendTeamRequest(TTeamKind::Group(), "%1Chat.Get%1SynchronizeMessages", AGroupId,
                    qint64(ALastMsgId));
}

void TChatManager::GetRoomOfflineMessages(qint32 ARoomId, qint64 ALastReadSid)
{
    SendTeamRequest(TTeamKind::Room(), "%1Chat.Get%1OfflineMessages", ARoomId, ALastReadSid);
}

void TChatManager::GetRoomSynchronizeMessages(qint32 ARoomId, qint32 ALastMsgId)
{
    SendTeamRequest(TTeamKind::Room(), "%1Chat.Get%1SynchronizeMessages", ARoomId,
                    qint64(ALastMsgId));
}

void TChatManager::GetAllTeamOfflineMessages(const TTeamKind &AKind)
{
    try {
        TTeamManager *teams = TeamManager(AKind);
        if (!SignedIn() || !teams)
            return;
        // The ids and read marks are taken under the team manager's lock, sent after it.
        for (const TTeamManager::TTeamInfo &team : teams->TeamInfos()) {
            SendTeamRequest(AKind, "%1Chat.Get%1OfflineMessages", team.Id,
                            team.LastRecvMsgSID);
            SendTeamRequest(AKind, "%1Chat.Get%1SynchronizeMessages", team.Id,
                            qint64((Db()->*AKind.LastMsgSid)(team.Id)));
        }
    } catch (const std::exception &e) {
        ChatLog.Log(e, AKind.Of("GetAll%1OfflineMessages"));
    }
}

void TChatManager::GetAllGroupOfflineMessages()
{
    GetAllTeamOfflineMessages(TTeamKind::Group());
}

void TChatManager::GetAllRoomOfflineMessages()
{
    GetAllTeamOfflineMessages(TTeamKind::Room());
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
        ChatLog.Log(e, "AfterLoginSuccess");
    }
}

void TChatManager::GetMessageAroundByMsgId(const QString &AMsgId)
{
    try {
        const int page = Db()->getMessageAroundByMsgid(AMsgId, FGetChatLogs_PageSize);
        Notices::OnGetMessageAround.Fire(page, &AMsgId);
        Notices::OnGetMessageManagementAround.Fire(page, &AMsgId);
    } catch (const std::exception &e) {
        ChatLog.Log(e, "GetMessageAroundByMsgId");
    }
}

// ---------------------------------------------------------------- receiving

// A message push of any of the three kinds goes through four steps: it is decoded into one
// record, stored, routed to an open window or to the message box, and answered
// automatically where the user's status asks for it.

TChatManager::TReceivedMessage TChatManager::DecodeMessage(const TBitDocument &ADoc,
                                                           const TTeamKind *ATeam,
                                                           bool ASynchronized) const
{
    const QStringView idNode = ATeam ? QStringView(ATeam->IdNode) : QStringView(u"userid");
    RequireNodes(&ADoc, {idNode, u"msgid", u"content", u"sender_userid", u"sendtime"});
    TReceivedMessage m;
    m.Team = ATeam;
    m.Synchronized = ASynchronized;
    m.Id = ADoc.GetInt32(ATeam ? QStringView(ATeam->IdNode) : QStringView(u"userid"));
    m.MsgId = ADoc.GetString(u"msgid");
    if (!ATeam)
        m.MsgType = TMsgType(quint8(ADoc.GetInt32(u"msgtype")) == 1 ? 1 : 0);
    m.MsgLevel = TMsgLevel(quint8(ADoc.GetInt32(u"msglevel")) == 1 ? 1 : 0);
    m.Content = ADoc.GetString(u"content");
    m.FontString = ADoc.GetString(u"fontstring");
    m.SenderId = ADoc.GetInt32(u"sender_userid");
    m.SenderNickName = ADoc.GetString(u"sender_nickname");
    m.SenderActualName = ADoc.GetString(u"sender_actualname");
    if (!ASynchronized)
        m.Sid = ADoc.GetInt32(u"lastmsgid");
    else
        m.Sid = ATeam ? qint32(ADoc.GetInt64(u"sid")) : ADoc.GetInt32(u"sid");
    // Synchronised one-to-one messages keep their own time, whatever the sender's clock.
    m.SendTime = FixSendTime(ADoc.GetFloat64(u"sendtime"), ATeam || !ASynchronized);
    m.Me = CurrentUserId();
    return m;
}

bool TChatManager::StoreMessage(TReceivedMessage &AMessage)
{
    TReceivedMessage &m = AMessage;
    if (m.Team) {
        TTeamManager *teams = TeamManager(*m.Team);
        if (m.Id == 0 || !teams || !teams->TeamInfo(m.Id, m.TeamInfo))
            return false;
        if (!(Db()->*m.Team->IsNewMessage)(m.MsgId))
            return false;
        (Db()->*m.Team->AddMessage)(m.MsgId, m.Id, m.MsgLevel, m.Content, m.FontString,
                                    m.SenderId, m.SenderNickName, m.SenderActualName,
                                    m.SendTime, m.Sid, QString());
        GlobalClient->RecentItemManager()->AddTeam(*m.Team, m.Id);
        return true;
    }

    if (!m.Synchronized)
        ReportMessage(m.SenderId, m.MsgId);
    if (m.SenderId == 0)
        return false;
    // The user's own id never becomes a stranger; messages from the user's other devices
    // need no contact of their own.
    if (m.SenderId != m.Me) {
        TContactManager *contacts = GlobalClient->ContactManager();
        contacts->StrangerNeeded(m.SenderId, QString(), m.SenderNickName, m.SenderActualName,
                                 true);
        m.Contact = contacts->FindContact(QString::number(m.SenderId), true);
        if (!m.Contact)
            return false;
    }
    if (!Db()->VerificationMessage(m.MsgId))
        return false;
    // A message about a received file names its transfer: the transfer takes its id.
    static const QString receiveFile = QStringLiteral("[Msg_ReceiveFile]");
    if (!m.Synchronized && m.Content.contains(receiveFile)) {
        const QString element = m.Content.section(receiveFile, 1, 1);
        GlobalClient->FileTransManager()->TieReceivedMessage(
            element.section(QStringLiteral("[/Msg_ReceiveFile]"), 0, 0).section(u'|', 0, 0),
            m.MsgId, m.SenderId);
    }
    m.Peer = m.Id != m.Me ? m.Id : m.SenderId;
    if (m.IsAutoReply())
        return true;
    if (m.SenderId == m.Me) {
        TContact *peer = GlobalClient->ContactManager()->FindContact(QString::number(m.Peer),
                                                                     true);
        Db()->AddMessage(m.MsgId, m.MsgType, m.MsgLevel, m.Content, m.FontString, m.Me,
                         QString(), QString(), m.Peer,
                         peer ? peer->GetShowName(false) : QString(), m.SenderActualName,
                         m.SendTime, m.Sid, QString());
    } else {
        Db()->AddMessage(m.MsgId, m.MsgType, m.MsgLevel, m.Content, m.FontString, m.SenderId,
                         m.Contact->GetShowName(false), m.SenderActualName, m.Me, QString(),
                         QString(), m.SendTime, m.Sid, QString());
    }
    return true;
}

namespace {

// The message-box item of a received message, with the sender's face as the views show it.
template <class Item>
std::unique_ptr<Item> NewItem(const TChatManager::TReceivedMessage &m, const QString &objects)
{
    auto item = std::make_unique<Item>();
    item->FMsgId = m.MsgId;
    item->FMsgLevel = m.MsgLevel;
    item->FContent = m.Content;
    item->FFontString = m.FontString;
    item->FSuperObjects = objects;
    item->FSender_UserId = m.SenderId;
    item->FSender_NickName = m.SenderNickName;
    item->FSender_ActualName = m.SenderActualName;
    item->FSendTime = m.SendTime;
    if (TOtherUser *other = GlobalClient->FindOtherUser(QString::number(m.SenderId))) {
        item->FSender_ChatImageName = other->FaceFile();
        item->FSender_Sex = other->Sex();
    } else {
        item->FSender_Sex = usMan;
    }
    return item;
}

} // namespace

std::unique_ptr<TMsgBoxItem> TChatManager::NewMsgBoxItem(const TReceivedMessage &AMessage)
{
    const TReceivedMessage &m = AMessage;
    if (!m.Team) {
        auto item = NewItem<TMsgBoxItem_ChatMsg>(
            m, GetSuperObjectsFromContent(m.Content, QString(), 0, QString()));
        item->FMsgType = m.MsgType;
        return item;
    }
    const QString objects =
        GetSuperObjectsFromContent(m.Content, QString(), m.Team->ChatType, QString());
    if (m.Team->ChatCategory == socRoomChat) {
        auto item = NewItem<TMsgBoxItem_RoomChatMsg>(m, objects);
        item->FRoomId = m.Id;
        item->FRoomName = m.TeamInfo.Name;
        return item;
    }
    auto item = NewItem<TMsgBoxItem_GroupChatMsg>(m, objects);
    item->FGroupId = m.Id;
    item->FGroupName = m.TeamInfo.Name;
    return item;
}

bool TChatManager::RouteMessage(const TReceivedMessage &AMessage)
{
    return AMessage.Team ? RouteTeamMessage(AMessage) : RouteChatMessage(AMessage);
}

bool TChatManager::RouteChatMessage(const TReceivedMessage &m)
{
    TMsgBoxManager *box = GlobalClient->MsgBoxManager();
    // Messages the user sent from another device show that device's face.
    const auto deviceItem = [&] {
        std::unique_ptr<TMsgBoxItem> item = NewMsgBoxItem(m);
        auto &chat = static_cast<TMsgBoxItem_ChatMsg &>(*item);
        chat.FSender_ChatImageName = TGlobalClient::GetAppPath_Images_WebBrowser()
                                     + QStringLiteral("/myDevice.png");
        chat.FSender_Sex = usNone;
        return item;
    };
    const auto toWindow = [&] {
        if (!Notices::OnQueryChatForm.Fire(m.Peer))
            return false;
        TMsgBoxManager::InsertFront(box->StoredItems(), NewMsgBoxItem(m));
        Notices::OnDeliverChatMsg.Fire(m.Peer);
        return true;
    };
    const auto toDeviceWindow = [&] {
        if (!Notices::OnQueryDeviceForm.Fire())
            return false;
        TMsgBoxManager::InsertFront(box->StoredItems(), deviceItem());
        Notices::OnDeliverDeviceMsg.Fire();
        return true;
    };
    const auto unread = [&](std::unique_ptr<TMsgBoxItem> item, TOtherUser *face) {
        if (face)
            item->FBlinkIcon = face->CreateFaceIcon();
        box->DoBeforeChange();
        TMsgBoxManager::InsertFront(box->Items(), std::move(item));
        box->DoAfterChange();
        Notices::OnStartBlinkUserFace.Fire(m.SenderId);
    };

    if (m.Synchronized) {
        if (m.IsAutoReply())
            return false;
        GlobalClient->RecentItemManager()->AddContact(m.Peer);
        toWindow();
        toDeviceWindow();
        return false;
    }
    if (m.Contact && m.Contact->NoMessage() == 1)
        return false;
    GlobalClient->RecentItemManager()->AddContact(m.SenderId);
    if (toWindow())
        return true;
    if (m.SenderId != m.Me) {
        unread(NewMsgBoxItem(m), m.Contact);
    } else if (m.Id == m.Me && !toDeviceWindow()) {
        if (m.IsAutoReply())
            return false;
        unread(deviceItem(), nullptr);
    }
    return true;
}

bool TChatManager::RouteTeamMessage(const TReceivedMessage &m)
{
    const TTeamNotices &notices = m.Team->Notices;
    TMsgBoxManager *box = GlobalClient->MsgBoxManager();
    const bool windowOpen = notices.OnQueryChatForm.Fire(m.Id) != 0;
    const auto storeAndDeliver = [&] {
        TMsgBoxManager::InsertFront(box->StoredItems(), NewMsgBoxItem(m));
        notices.OnDeliverChatMsg.Fire(m.Id);
    };
    const auto sound = [&] {
        if (m.SenderId != m.Me)
            (GlobalClient->Config()->SoundOptions()->*m.Team->PlayMessageSound)();
    };

    if (m.Synchronized) {
        if (windowOpen)
            storeAndDeliver();
        return false;
    }
    switch (m.TeamInfo.MsgHint) {
    case 0: // open the window
        TMsgBoxManager::InsertFront(box->StoredItems(), NewMsgBoxItem(m));
        if (windowOpen)
            notices.OnDeliverChatMsg.Fire(m.Id);
        else
            notices.OnOpenChatForm.Fire(m.Id);
        sound();
        break;
    case 1: // point it out
    case 2: { // no hint
        const bool pointOut = m.TeamInfo.MsgHint == 1;
        if (windowOpen) {
            storeAndDeliver();
            if (pointOut)
                sound();
            break;
        }
        std::unique_ptr<TMsgBoxItem> item = NewMsgBoxItem(m);
        item->FNeedBlink = pointOut;
        box->DoBeforeChange();
        TMsgBoxManager::InsertFront(box->Items(), std::move(item));
        box->DoAfterChange();
        // A message the user sent from another device neither counts nor blinks. A new
        // count is announced by the team itself.
        TTeamManager *teams = TeamManager(*m.Team);
        const bool counted = m.SenderId != m.Me && teams && teams->IncreaseUnRead(m.Id);
        if (pointOut) {
            if (m.SenderId != m.Me) {
                notices.OnStartBlink.Fire(m.Id);
                sound();
            }
        } else if (!counted) {
            notices.OnUpdateUnReadMsgNum.Fire(m.Id);
        }
        break;
    }
    default:
        break;
    }
    return true;
}

void TChatManager::AutoReply(const TReceivedMessage &m)
{
    if (m.Team)
        return;
    // Automatic replies never answer automatic replies, and never the user's own devices.
    if (!m.IsAutoReply() && m.SenderId != m.Me) {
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
            SendMessage(m.SenderId, GetNewMsgId(), mtAutoWriteBack, mlNormal, reply,
                        options->FontString(), QString(),
                        GlobalClient->ServerInfo()->GetCurrentServerTime());
    }
    GlobalClient->Config()->SoundOptions()->PlaySound_Message();
}

void TChatManager::ReceiveMessage(const TBitDocument &ADoc, const TTeamKind *ATeam,
                                  bool ASynchronized)
{
    TReceivedMessage message = DecodeMessage(ADoc, ATeam, ASynchronized);
    if (StoreMessage(message) && RouteMessage(message))
        AutoReply(message);
}

void TChatManager::OnServer_ReceivedMessageExecute(const TBitDocument &ADoc)
{
    ReceiveMessage(ADoc, nullptr, false);
}

void TChatManager::OnServer_GetSynchronizeMessagesBySIDExecute(const TBitDocument &ADoc)
{
    ReceiveMessage(ADoc, nullptr, true);
}

void TChatManager::OnServer_ReceivedGroupMessageExecute(const TBitDocument &ADoc)
{
    ReceiveMessage(ADoc, &TTeamKind::Group(), false);
}

void TChatManager::OnServer_ReceivedRoomMessageExecute(const TBitDocument &ADoc)
{
    ReceiveMessage(ADoc, &TTeamKind::Room(), false);
}

void TChatManager::OnServer_GetGroupSynchronizeMessagesBySIDExecute(const TBitDocument &ADoc)
{
    ReceiveMessage(ADoc, &TTeamKind::Group(), true);
}

void TChatManager::OnServer_GetRoomSynchronizeMessagesBySIDExecute(const TBitDocument &ADoc)
{
    ReceiveMessage(ADoc, &TTeamKind::Room(), true);
}

void TChatManager::OnServer_ReceivedMessageReportExecute(TBindingEvent *Sender)
{
    TBitDocument *doc = Sender->Param1As<TBitDocument>();
    RequireNodes(doc, {u"userid", u"msgid"});
    DeleteStoredMessage(doc->GetInt32(u"userid"), doc->GetString(u"msgid"));
}

void TChatManager::OnCanDownloadSuperObject(TBindingEvent *Sender, TSuperObjectClass ACategory,
                                            const char16_t *AIdNode)
{
    TBitDocument *doc = Sender->Param1As<TBitDocument>();
    RequireNodes(doc, {AIdNode, u"msgid", u"superobjectcode"});
    const QString code = doc->GetString(u"superobjectcode");
    // Files travel through file transfer, not through the picture downloads.
    if (!code.contains(QStringLiteral("[Msg_File]")))
        AddSuperObjectDownloadItem(ACategory, doc->GetInt32(QStringView(AIdNode)),
                                   doc->GetString(u"msgid"), code);
}

void TChatManager::OnServer_CanDownloadSuperObjectExecute(TBindingEvent *Sender)
{
    OnCanDownloadSuperObject(Sender, socChat, u"from");
}

void TChatManager::OnServer_CanDownloadGroupSuperObjectExecute(TBindingEvent *Sender)
{
    OnCanDownloadSuperObject(Sender, socGroupChat, u"groupid");
}

void TChatManager::OnServer_CanDownloadRoomSuperObjectExecute(TBindingEvent *Sender)
{
    OnCanDownloadSuperObject(Sender, socRoomChat, u"roomid");
}

void TChatManager::OnServer_ReceivedShakeWindowExecute(TBindingEvent *Sender)
{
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
    Notices::OnReceivedShakeWindow.Fire(senderId);
}

void TChatManager::OnServer_ReceivedWritingStatusExecute(TBindingEvent *Sender)
{
    TBitDocument *doc = Sender->Param1As<TBitDocument>();
    RequireNodes(doc, {u"sender_userid", u"writing"});
    Notices::OnReceivedWritingStatus.Fire(doc->GetInt32(u"sender_userid"),
                                          doc->GetBool(u"writing") ? 1 : 0);
}

void TChatManager::OnServer_ReceivedSMSExecute(TBindingEvent *Sender)
{
    TBitDocument *doc = Sender->Param1As<TBitDocument>();
    RequireNodes(doc, {u"number", u"content", u"sendtime"});
    const QString number = doc->GetString(u"number");
    const qint32 itemId = FindAddressListItem(number);
    if (itemId == 0)
        return;
    Notices::OnOpenSMSChatForm.Fire(itemId);
    TSMSMessage sms{itemId, number, doc->GetString(u"content"),
                    UTCToLocalTime(doc->GetFloat64(u"sendtime"))};
    GlobalClient->Config()->SoundOptions()->PlaySound_Message();
    Notices::OnReceivedSMS.Fire(&sms);
}

void TChatManager::OnServer_ReceivedSuperObjectSuccessExecute(TBindingEvent *) {}
