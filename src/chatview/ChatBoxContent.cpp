// The attachments of a message as parts of the page.
#include "chatview/ChatBoxContent.h"

#include "chatview/ChatBoxText.h"
#include "chatview/LocalScheme.h"
#include "core/Common.h"
#include "core/ContentText.h"
#include "core/DisplayText.h"
#include "core/GlobalClient.h"
#include "core/SafePath.h"
#include "directory/Groups.h"
#include "directory/Rooms.h"
#include "directory/ShareFiles.h"
#include "messaging/Database.h"
#include "peer/FileTrans.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonObject>
#include <QRegularExpression>

#include <exception>
#include <span>

namespace {

using Kind = TChatAttachmentKind;

QString Tr(const char *AText)
{
    return QCoreApplication::translate("TRyDcefChatBox", AText);
}

struct TMarker {
    const char *Tag;
    Kind AttachmentKind;
    // Which "|"-separated field of the element holds the file's name (shared and offline
    // files carry ids before it).
    int NameField;
};
// The order in which the kinds are recognised, live and in history.
const TMarker LiveMarkers[] = {{"[Msg_Image]", Kind::Image, 0},
                               {"[Msg_File]", Kind::File, 0},
                               {"[Msg_ReceiveFile]", Kind::ReceiveFile, 1},
                               {"[Msg_ShareFile]", Kind::ShareFile, 3},
                               {"[Msg_Audio]", Kind::Audio, 0},
                               {"[Msg_FileTrans]", Kind::FileTrans, 0}};
const TMarker HistoryMarkers[] = {
    {"[Msg_Image]", Kind::Image, 0},         {"[Msg_CancelFile]", Kind::CancelFile, 0},
    {"[Msg_File]", Kind::File, 0},           {"[Msg_RefuseFile]", Kind::RefuseFile, 0},
    {"[Msg_Audio]", Kind::Audio, 0},         {"[Msg_FileTrans]", Kind::FileTrans, 0},
    {"[Msg_ShareFile]", Kind::ShareFile, 3}, {"[Msg_ReceiveFile]", Kind::ReceiveFile, 1}};

const TMarker *FindMarker(const QString &ACode, std::span<const TMarker> AMarkers)
{
    for (const TMarker &m : AMarkers) {
        if (ACode.contains(QLatin1String(m.Tag), Qt::CaseInsensitive))
            return &m;
    }
    return nullptr;
}

// The user's folders, as the page's "local" scheme serves them.
const char *const UserRoots[] = {"chatfiles", "received", "shares"};

QString Url(const QString &AFile)
{
    return TLocalScheme::Instance().FileToUrl(AFile);
}

// The text between an element's tags ("[Msg_File]a.txt[/Msg_File]" gives "a.txt").
QString Inner(const QString &ACode)
{
    static const QRegularExpression element(QStringLiteral("^\\[([A-Za-z_]+)\\](.*)\\[/\\1\\]$"),
                                            QRegularExpression::CaseInsensitiveOption
                                                | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = element.match(ACode);
    return match.hasMatch() ? match.captured(2) : QString();
}

// The file name an element carries, as it was: its field of the element, out of its code form.
QString CodeFileName(const QString &ACode, const TMarker &AMarker)
{
    return FileNameFromCode(Inner(ACode).section(u'|', AMarker.NameField, AMarker.NameField));
}

// The databases' stored path and name of a message's file, by the message's kind.
void StoredFile(const QString &AMsgId, QString &APath, QString &AName)
{
    TDatabaseManager *db = GlobalClient ? GlobalClient->DatabaseManager() : nullptr;
    if (!db || AMsgId.isEmpty())
        return;
    try {
        int id = 0;
        QString groupOrRoom;
        db->FindGroupOrRoomMessageInfo(AMsgId, id, groupOrRoom);
        if (groupOrRoom == QLatin1String("group")) {
            APath = db->getGroupMessageLocalFilePathByMsgId(AMsgId);
            AName = db->getGroupMessageLocalFileNameByMsgId(AMsgId);
        } else if (groupOrRoom == QLatin1String("room")) {
            APath = db->getRoomMessageLocalFilePathByMsgId(AMsgId);
            AName = db->getRoomMessageLocalFileNameByMsgId(AMsgId);
        } else {
            APath = db->getMessageLocalFilePathByMsgId(AMsgId);
            AName = db->getMessageLocalFileNameByMsgId(AMsgId);
        }
    } catch (const std::exception &) {
        // No databases open (nobody signed in): the attachment's own name is all there is.
        APath.clear();
        AName.clear();
    }
}

// Whether the message shares a file of a group or a room whose upload failed: it was never
// sent.
bool UploadFailed(const QString &AMsgId)
{
    TDatabaseManager *db = GlobalClient ? GlobalClient->DatabaseManager() : nullptr;
    if (!db || AMsgId.isEmpty())
        return false;
    try {
        int id = 0;
        QString groupOrRoom;
        db->FindGroupOrRoomMessageInfo(AMsgId, id, groupOrRoom);
        if (groupOrRoom.isEmpty())
            return false;
        const TSuperObjectClass kind =
            groupOrRoom == QLatin1String("group") ? socGroupChat : socRoomChat;
        return db->GetSendState(kind, AMsgId) == ssUploadFailed;
    } catch (const std::exception &) {
        return false; // no databases open (nobody signed in)
    }
}

// ---- the parts ----

// What every builder knows of the message.
struct TPartContext {
    QString MsgId;
    QString Content;
    bool Received = false;
    bool History = false;
    const TChatBoxPictures *Pictures = nullptr;
};

QJsonObject Link(const QString &AId, const QString &AText, const char *AAction)
{
    return QJsonObject{{QStringLiteral("id"), AId},
                       {QStringLiteral("text"), AText},
                       {QStringLiteral("action"), QLatin1String(AAction)}};
}

// Open, open the folder, save as.
QJsonArray OpenSet()
{
    return QJsonArray{Link({}, Tr("打开"), "openfile"), Link({}, Tr("打开文件夹"), "openfiledir"),
                      Link({}, Tr("另存为"), "openfilesave")};
}

// The first link downloads; the two after it stay empty until the download completes.
QJsonArray DownloadSet(const QString &AId, const QString &AText, const char *AAction)
{
    return QJsonArray{Link(QStringLiteral("a1_") + AId, AText, AAction),
                      Link(QStringLiteral("a2_") + AId, {}, "openfiledir"),
                      Link(QStringLiteral("a3_") + AId, {}, "openfilesave")};
}

// Cancel the upload; the open links stay empty until it completes.
QJsonArray UploadSet(const QString &AId)
{
    return QJsonArray{Link(QStringLiteral("a_cancel_") + AId, Tr("取消上传"), "cancelupload"),
                      Link(QStringLiteral("a1_") + AId, {}, "openfile"),
                      Link(QStringLiteral("a2_") + AId, {}, "openfiledir"),
                      Link(QStringLiteral("a3_") + AId, {}, "openfilesave")};
}

// How a card looks: its icon ("type", "waiting" or "warning") and which of its elements
// carry ids for the status updates.
struct TCardLook {
    QString Icon;
    bool IconId = false;
    bool CardId = false;
    QString Status;
    bool StatusId = false;
    QJsonArray Links;
};

// The shown name: the file's own name when it is there, or the name the record gives, or else
// the name the file is stored under once it arrives (the code's name without the sender's id,
// as a received file is stored). A stored name is shown by the one rule (ShownStoredName), so
// that a file reads the same live and from the history. One's own file reads as it was sent:
// the copy kept of it may be numbered apart from an earlier one of the same name.
QString ShownName(const TChatAttachment &AItem, bool AReceived)
{
    const TMarker *marker = FindMarker(AItem.Code, HistoryMarkers);
    const QString codeName =
        marker ? ShownStoredName(ReceivedFileName(CodeFileName(AItem.Code, *marker), true))
               : QString();
    if (!AReceived && AItem.RecordedName.isEmpty() && !codeName.isEmpty())
        return codeName;
    if (AItem.Present)
        return ShownStoredName(AItem.File);
    if (!AItem.RecordedName.isEmpty())
        return AItem.RecordedName;
    return codeName;
}

QJsonObject Card(const TChatAttachment &AItem, const TPartContext &AContext,
                 const TCardLook &ALook)
{
    const QString name = ShownName(AItem, AContext.Received);
    const TChatBoxPictures &pictures = *AContext.Pictures;
    const QString iconUrl = ALook.Icon == QLatin1String("type") && pictures.ExtIconUrl
                                ? pictures.ExtIconUrl(AItem.File.isEmpty() ? name : AItem.File)
                                : QString();
    return QJsonObject{{QStringLiteral("kind"), QStringLiteral("card")},
                       {QStringLiteral("msg"), AContext.MsgId},
                       {QStringLiteral("code"), AItem.Code},
                       {QStringLiteral("id"), AItem.Id},
                       {QStringLiteral("iconUrl"), iconUrl},
                       {QStringLiteral("name"), DisplayText(GetCardFileName(name))},
                       {QStringLiteral("title"), DisplayText(name)},
                       {QStringLiteral("ext"), QFileInfo(name).suffix().left(4).toUpper()},
                       {QStringLiteral("icon"), ALook.Icon},
                       {QStringLiteral("iconId"), ALook.IconId},
                       {QStringLiteral("cardId"), ALook.CardId},
                       {QStringLiteral("status"), ALook.Status},
                       {QStringLiteral("statusId"), ALook.StatusId},
                       {QStringLiteral("links"), ALook.Links}};
}

QJsonObject ImagePart(const TChatAttachment &AItem, const TPartContext &AContext)
{
    int w = 0, h = 0;
    const bool sized = AItem.Present && GetBestImgShowSize(AItem.File, w, h);
    const QString src = AItem.Present ? Url(AItem.File) : QString();
    return QJsonObject{
        {QStringLiteral("kind"), QStringLiteral("image")},
        {QStringLiteral("msg"), AContext.MsgId},
        {QStringLiteral("code"), AItem.Code},
        {QStringLiteral("id"), AItem.Id},
        {QStringLiteral("src"), src.isEmpty() ? Url(AContext.Pictures->Waiting_Image) : src},
        {QStringLiteral("waiting"), src.isEmpty()},
        {QStringLiteral("width"), w},
        {QStringLiteral("height"), h},
        {QStringLiteral("menu"), sized || !AItem.Present}};
}

QJsonObject AudioPart(const TChatAttachment &AItem, const TPartContext &AContext)
{
    // The clip plays from its wave form, written beside the received file.
    QString clip = AItem.File;
    clip.replace(QStringLiteral(".mp3"), QStringLiteral(".wav"), Qt::CaseInsensitive);
    return QJsonObject{{QStringLiteral("kind"), QStringLiteral("audio")},
                       {QStringLiteral("msg"), AContext.MsgId},
                       {QStringLiteral("code"), AItem.Code},
                       {QStringLiteral("id"), AItem.Id},
                       {QStringLiteral("src"), Url(UserFolderFile(clip))},
                       {QStringLiteral("icon"), Url(AContext.Pictures->Sound_Static)}};
}

// Whether one's own file is known to have no copy here: its row (one-to-one, group or room) is
// found and names none (the file was too big for one, or the copy could not be made).
bool NoCopyKept(const QString &AMsgId)
{
    TDatabaseManager *db = GlobalClient ? GlobalClient->DatabaseManager() : nullptr;
    if (!db || AMsgId.isEmpty())
        return false;
    try {
        int from = 0, to = 0;
        db->FindMessageInfo(AMsgId, from, to);
        int team = 0;
        QString groupOrRoom;
        if (from == 0)
            db->FindGroupOrRoomMessageInfo(AMsgId, team, groupOrRoom);
        QString path, name;
        StoredFile(AMsgId, path, name);
        return (from != 0 || !groupOrRoom.isEmpty()) && path.isEmpty() && name.isEmpty();
    } catch (const std::exception &) {
        return false;
    }
}

QString KeptOnServer(const TPartContext &AContext)
{
    return AContext.Received ? Tr("服务器保存7天...") : Tr("发送成功...");
}

QJsonObject FilePart(const TChatAttachment &AItem, const TPartContext &AContext)
{
    const QString id = AItem.Id;
    if (AContext.History && !AContext.Received && UploadFailed(AContext.MsgId))
        return Card(AItem, AContext,
                    {AItem.Present ? QStringLiteral("type") : QStringLiteral("waiting"), false,
                     false, Tr("文件上传失败..."), false,
                     AItem.Present ? OpenSet() : QJsonArray()});
    if (AContext.History && AItem.Present) {
        // A folder sent or received online opens and shows, but has no single file to save.
        QJsonArray links = OpenSet();
        if (QFileInfo(AItem.File).isDir())
            links.removeLast();
        return Card(AItem, AContext,
                    {QStringLiteral("type"), false, false,
                     !AItem.Status.isEmpty() ? AItem.Status
                     : AContext.Received     ? Tr("文件已接收...")
                                             : Tr("文件已发送..."),
                     false, links});
    }
    if (AContext.History && !AContext.Received && AItem.RecordedName.isEmpty()
        && NoCopyKept(AContext.MsgId))
        // Too big for a copy of one's own (or the copy could not be made): nothing here was
        // lost or renamed.
        return Card(
            AItem, AContext,
            {QStringLiteral("type"), false, false, Tr("文件已发送..."), false, QJsonArray()});
    if (AContext.History)
        return Card(
            AItem, AContext,
            {QStringLiteral("waiting"), true, false,
             AContext.Received ? KeptOnServer(AContext) : Tr("本地文件不存在或文件名被修改"), true,
             DownloadSet(id, AContext.Received ? Tr("下载") : QString(), "downloadfile")});
    if (AItem.Present && AContext.Received)
        return Card(AItem, AContext,
                    {QStringLiteral("type"), false, false, Tr("接收成功..."), true, OpenSet()});
    // One's own card appears once the file is on its way, from wherever it lies.
    if (!AContext.Received)
        return Card(
            AItem, AContext,
            {QStringLiteral("type"), false, false, Tr("正在上传（0%）..."), true, UploadSet(id)});
    return Card(AItem, AContext,
                {QStringLiteral("waiting"), true, false, KeptOnServer(AContext), true,
                 DownloadSet(id, Tr("下载"), "downloadfile")});
}

// Offline and shared files: a download link until the file is here.
QJsonObject OfferedFilePart(const TChatAttachment &AItem, const TPartContext &AContext)
{
    const char *action =
        AItem.Kind == Kind::ShareFile ? "downloadsharefile" : "downloadreceivefile";
    if (AContext.History && AItem.Present)
        return Card(AItem, AContext,
                    {QStringLiteral("type"), false, false, Tr("文件已接收..."), false, OpenSet()});
    return Card(AItem, AContext,
                {QStringLiteral("waiting"), true, true,
                 AContext.History ? Tr("服务器保存7天...") : KeptOnServer(AContext), true,
                 DownloadSet(AItem.Id, Tr("下载"), action)});
}

QJsonObject CancelledFilePart(const TChatAttachment &AItem, const TPartContext &AContext)
{
    return Card(AItem, AContext,
                {AItem.Present ? QStringLiteral("type") : QStringLiteral("waiting"), false, false,
                 AItem.Present ? Tr("文件已取消发送!") : Tr("您取消的文件本地被删除！"), false,
                 AItem.Present ? OpenSet() : QJsonArray()});
}

QJsonObject RefusedFilePart(const TChatAttachment &AItem, const TPartContext &AContext)
{
    if (AItem.RefusedHere)
        return QJsonObject{{QStringLiteral("kind"), QStringLiteral("note")},
                           {QStringLiteral("code"), AItem.Code},
                           {QStringLiteral("icon"), Url(AContext.Pictures->State_Warning)},
                           {QStringLiteral("text"), Tr("您已拒绝接收在线文件！")}};
    if (AItem.Present)
        return Card(AItem, AContext,
                    {QStringLiteral("type"), false, false, AItem.Status, false, OpenSet()});
    return Card(AItem, AContext,
                {QStringLiteral("warning"), true, false, Tr("对方拒绝接收在线文件！"), true, {}});
}

// A transfer record's values: its id text and whether it completed. Its file holds them as
// lines (1: id, 2: flag, 3: total, 5: done, 7: state); without the file, the same positions
// of the comma-separated values after the element's end in the message text.
QJsonObject TransferPart(const TChatAttachment &AItem, const TPartContext &AContext)
{
    QStringList values;
    QFile file(AItem.File);
    if (AItem.Present && file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        values = QString::fromUtf8(file.read(4096)).split(u'\n');
    } else {
        const QLatin1String end("[/Msg_FileTrans]");
        const qsizetype at = AContext.Content.indexOf(end, 0, Qt::CaseInsensitive);
        if (at >= 0)
            values = AContext.Content.mid(at + end.size()).split(u',');
    }
    const QString id =
        values.value(0).trimmed().isEmpty() ? QStringLiteral("0") : values.value(0).trimmed();
    const qint64 total = values.value(2).trimmed().toLongLong();
    const qint64 done = values.value(4).trimmed().toLongLong();
    const int state = values.value(6).trimmed().toInt();
    return QJsonObject{{QStringLiteral("kind"), QStringLiteral("transfer")},
                       {QStringLiteral("msg"), AContext.MsgId},
                       {QStringLiteral("code"), AItem.Code},
                       {QStringLiteral("transferId"), id},
                       {QStringLiteral("complete"), state > 0 && done == total}};
}

using TPartBuilder = QJsonObject (*)(const TChatAttachment &, const TPartContext &);
struct TBuilderEntry {
    Kind AttachmentKind;
    TPartBuilder Builder;
};
const TBuilderEntry Builders[] = {{Kind::Image, ImagePart},
                                  {Kind::Audio, AudioPart},
                                  {Kind::File, FilePart},
                                  {Kind::ReceiveFile, OfferedFilePart},
                                  {Kind::ShareFile, OfferedFilePart},
                                  {Kind::CancelFile, CancelledFilePart},
                                  {Kind::RefuseFile, RefusedFilePart},
                                  {Kind::FileTrans, TransferPart}};

} // namespace

bool ChatAttachmentKind(const QString &ACode, TChatAttachmentKind &AKind)
{
    const TMarker *marker = FindMarker(ACode, HistoryMarkers);
    if (marker)
        AKind = marker->AttachmentKind;
    return marker != nullptr;
}

std::vector<TChatAttachment> ParseChatAttachments(const QString &ASuperObjects, bool AHistory)
{
    std::vector<TChatAttachment> result;
    const std::span<const TMarker> markers = AHistory ? std::span<const TMarker>(HistoryMarkers)
                                                      : std::span<const TMarker>(LiveMarkers);
    const QStringList lines =
        ASuperObjects.split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        TElementLine element;
        if (!ReadElementLine(line, element) || line.mid(element.Code.size(), 1) != u"|")
            continue;
        const TMarker *marker = FindMarker(element.Code, markers);
        if (!marker)
            continue;
        TChatAttachment item;
        item.Kind = marker->AttachmentKind;
        item.Code = element.Code;
        item.Id = GetSuperObjectMD5(item.Code);
        const QString named = element.File;
        item.RefusedHere = item.Kind == Kind::RefuseFile && named == QLatin1String("none");
        item.File = UserFolderFile(named);
        item.Present = !item.File.isEmpty() && QFileInfo(item.File).isFile();
        item.Status = element.Rest;
        // A stored transfer record ("code|path|status") names its file by the path it
        // recorded; the path itself is never used.
        const bool record = item.Kind == Kind::File || item.Kind == Kind::RefuseFile;
        if (record && element.HasRest && !item.RefusedHere)
            item.RecordedName = ShownStoredName(named);
        result.push_back(item);
    }
    return result;
}

QString UserFolderFile(const QString &APath)
{
    if (APath.isEmpty() || APath.contains(QChar(0)))
        return QString();
    const QString path = QDir::cleanPath(QFileInfo(APath).absoluteFilePath());
    for (const char *root : UserRoots) {
        const QString folder = TLocalScheme::Instance().Folder(QLatin1String(root));
        if (folder.isEmpty() || !path.startsWith(folder + u'/'))
            continue;
        // The name below the folder is read as it was stored ("\" a character of a name)
        // and checked as any outside name is: no link leads out.
        const QString file = ResolveStoredPath(folder, path.mid(folder.size() + 1));
        if (!file.isEmpty())
            return file;
    }
    return QString();
}

namespace {

// Where a file named by another user is stored in the folder (ResolveReceivedFile).
QString ReceivedFileIn(const QString &AFolder, const QString &AName)
{
    return AFolder.isEmpty() ? QString() : ResolveReceivedFile(AFolder, AName);
}

} // namespace

QString ChatAttachmentFile(const QString &AMsgId, const QString &ACode)
{
    const TMarker *marker = FindMarker(ACode, HistoryMarkers);
    if (!marker)
        return QString();
    const Kind kind = marker->AttachmentKind;
    const QString name = CodeFileName(ACode, *marker);
    const TLocalScheme &scheme = TLocalScheme::Instance();
    QStringList folders;
    switch (kind) {
    case Kind::Image:
    case Kind::Audio:
        folders = {scheme.Folder(QStringLiteral("chatfiles"))};
        break;
    case Kind::ReceiveFile:
        folders = {scheme.Folder(QStringLiteral("received"))};
        break;
    case Kind::ShareFile:
        folders = {scheme.Folder(QStringLiteral("shares"))};
        break;
    case Kind::File:
    case Kind::CancelFile:
    case Kind::RefuseFile:
        folders = {scheme.Folder(QStringLiteral("received")),
                   scheme.Folder(QStringLiteral("shares")),
                   scheme.Folder(QStringLiteral("chatfiles"))};
        break;
    case Kind::FileTrans:
        return QString();
    }
    if (kind == Kind::File) {
        const QString transferred = TransferRecordFile(AMsgId, ACode);
        if (!transferred.isEmpty())
            return transferred;
    }
    // A share downloaded (from its card or from the shared-file list) is where its download
    // wrote it, which may be a numbered name: found by the share, not by its name.
    if (kind == Kind::ShareFile) {
        const QString downloaded = ShareDownloadFile(ACode);
        if (!downloaded.isEmpty())
            return downloaded;
    }
    QStringList candidates;
    if (kind != Kind::Image && kind != Kind::Audio) {
        // A file's message may have stored where the file went and under which name.
        QString storedPath, storedName;
        StoredFile(AMsgId, storedPath, storedName);
        candidates.append(UserFolderFile(storedPath));
        // Older rows recorded the sender's own copy with its whole path.
        if (QDir::isAbsolutePath(storedName))
            candidates.append(UserFolderFile(storedName));
        if (!storedName.isEmpty()) {
            for (const QString &folder : folders)
                candidates.append(ReceivedFileIn(folder, storedName));
        }
    }
    // A received file is stored under its name without direction and control characters.
    for (const QString &folder : folders)
        candidates.append(ReceivedFileIn(folder, name));
    for (const QString &candidate : candidates) {
        if (!candidate.isEmpty() && QFileInfo(candidate).isFile())
            return candidate;
    }
    return QString();
}

QString TransferSessionFile(const QString &ATransferId)
{
    TFileTransManager *files = GlobalClient ? GlobalClient->FileTransManager() : nullptr;
    if (!files || ATransferId.isEmpty())
        return QString();
    auto lock = files->Guard();
    const TFileTransSession *session = files->FindSessionBySID(ATransferId, false);
    return session ? session->ItemPath() : QString();
}

QString ShareDownloadFile(const QString &ACode)
{
    if (!GlobalClient || ACode.isEmpty())
        return QString();
    for (TTeamManager *teams : {static_cast<TTeamManager *>(GlobalClient->GroupManager()),
                                static_cast<TTeamManager *>(GlobalClient->RoomManager())}) {
        TTeamShareFiles *shares = teams ? teams->ShareFiles() : nullptr;
        if (!shares)
            continue;
        for (const auto &item : shares->ShareFilesDownloadList()->Items()) {
            if (item->SuperObjectCode == ACode && item->TransmitCompleted && !item->IsDir
                && QFileInfo(item->TargetPath).isFile())
                return item->TargetPath;
        }
    }
    return QString();
}

QString TransferRecordFile(const QString &AMsgId, const QString &ACode)
{
    TChatAttachmentKind kind;
    const QString sid = Inner(ACode);
    TFileTransManager *files = GlobalClient ? GlobalClient->FileTransManager() : nullptr;
    TDatabaseManager *db = GlobalClient ? GlobalClient->DatabaseManager() : nullptr;
    if (!files || !db || AMsgId.isEmpty() || sid.isEmpty() || !ChatAttachmentKind(ACode, kind)
        || kind != Kind::File)
        return QString();
    qint32 sender = 0, receiver = 0;
    {
        auto lock = files->Guard();
        const TFileTransSession *session = files->FindSessionBySID(sid, false);
        if (!session || session->FSessionState != ftssCompleted || session->FSessionError)
            return QString();
        sender = session->FSender_UserId;
        receiver = session->FReceiver_UserId;
    }
    // Only the record between the transfer's own two users leads to its file: a message
    // that merely names a transfer id leads nowhere.
    int from = 0, to = 0;
    try {
        db->FindMessageInfo(AMsgId, from, to);
    } catch (const std::exception &) {
        return QString();
    }
    if (from != sender || to != receiver)
        return QString();
    const QString file = TransferSessionFile(sid);
    return !file.isEmpty() && QFileInfo::exists(file) ? file : QString();
}

bool GetBestImgShowSize(const QString &AFileName, int &AWidth, int &AHeight)
{
    QImageReader reader(AFileName);
    const QSize size = reader.size();
    if (!reader.canRead() || size.width() <= 0 || size.height() <= 0)
        return false;
    AWidth = qMin(size.width(), 250);
    AHeight = int(qint64(AWidth) * size.height() / size.width());
    return true;
}

QJsonArray SuperObjectParts(const QString &AContent, const QString &ASuperObjects,
                            const QString &AMsgId, bool AReceived, bool AHistory,
                            const TChatBoxPictures &APictures)
{
    const TPartContext context{AMsgId, AContent, AReceived, AHistory, &APictures};
    QJsonArray parts;
    for (TChatAttachment item : ParseChatAttachments(ASuperObjects, AHistory)) {
        // The record of an online transfer finds its file through the transfer it names.
        if (AHistory && item.Kind == Kind::File && item.File.isEmpty()) {
            item.File = TransferRecordFile(AMsgId, item.Code);
            item.Present = !item.File.isEmpty();
        }
        for (const TBuilderEntry &entry : Builders) {
            if (entry.AttachmentKind == item.Kind) {
                parts.append(entry.Builder(item, context));
                break;
            }
        }
    }
    return parts;
}
