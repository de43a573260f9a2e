// The attachments of a message as parts of the page.
#include "chatview/ChatBoxContent.h"

#include "chatview/ChatBoxText.h"
#include "chatview/LocalScheme.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonObject>
#include <QRegularExpression>

#include <span>

namespace {

enum TElement {
    eImage,
    eFile,
    eReceiveFile,
    eShareFile,
    eAudio,
    eCancelFile,
    eRefuseFile,
    eFileTrans
};

struct TMarker {
    const char *Text;
    TElement Kind;
};
// The order in which the kinds are recognised, live and in history.
const TMarker LiveMarkers[] = {
    {"[Msg_Image]", eImage},         {"[Msg_File]", eFile},   {"[Msg_ReceiveFile]", eReceiveFile},
    {"[Msg_ShareFile]", eShareFile}, {"[Msg_Audio]", eAudio}, {"[Msg_FileTrans]", eFileTrans}};
const TMarker HistoryMarkers[] = {
    {"[Msg_Image]", eImage},         {"[Msg_CancelFile]", eCancelFile},
    {"[Msg_File]", eFile},           {"[Msg_RefuseFile]", eRefuseFile},
    {"[Msg_Audio]", eAudio},         {"[Msg_FileTrans]", eFileTrans},
    {"[Msg_ShareFile]", eShareFile}, {"[Msg_ReceiveFile]", eReceiveFile}};

QString Url(const QString &AFile)
{
    return TLocalScheme::Instance().FileToUrl(AFile);
}

QJsonObject Link(const QString &AId, const QString &AText, const QString &AAction,
                 const QString &AArgument)
{
    return QJsonObject{{QStringLiteral("id"), AId},
                       {QStringLiteral("text"), AText},
                       {QStringLiteral("action"), AAction},
                       {QStringLiteral("arg"), AArgument}};
}

// Open, open the folder, save as.
QJsonArray OpenSet(const QString &APath)
{
    return QJsonArray{Link({}, QStringLiteral("打开"), QStringLiteral("openfile"), APath),
                      Link({}, QStringLiteral("打开文件夹"), QStringLiteral("openfiledir"), APath),
                      Link({}, QStringLiteral("另存为"), QStringLiteral("openfilesave"), APath)};
}

// The first link downloads; the two after it stay empty until the download completes.
QJsonArray DownloadSet(const QString &AId, const QString &AText, const QString &AAction,
                       const QString &AArgument, const QString &APath)
{
    return QJsonArray{
        Link(QStringLiteral("a1_") + AId, AText, AAction, AArgument),
        Link(QStringLiteral("a2_") + AId, {}, QStringLiteral("openfiledir"), APath),
        Link(QStringLiteral("a3_") + AId, {}, QStringLiteral("openfilesave"), APath)};
}

// Cancel the upload; the open links stay empty until it completes.
QJsonArray UploadSet(const QString &AId, const QString &ACode, const QString &APath)
{
    return QJsonArray{
        Link(QStringLiteral("a_cancel_") + AId, QStringLiteral("取消上传"),
             QStringLiteral("cancelupload"), LinkArgumentForm(ACode)),
        Link(QStringLiteral("a1_") + AId, {}, QStringLiteral("openfile"), APath),
        Link(QStringLiteral("a2_") + AId, {}, QStringLiteral("openfiledir"), APath),
        Link(QStringLiteral("a3_") + AId, {}, QStringLiteral("openfilesave"), APath)};
}

// A transfer record's values: its id text and whether it completed. Its file holds them as
// lines (1: id, 2: flag, 3: total, 5: done, 7: state); without the file, the same positions
// of the comma-separated values after the element's end in the message text.
QJsonObject TransferPart(const QString &ACode, const QString &AFile, const QString &AContent)
{
    QStringList values;
    QFile file(AFile);
    if (!AFile.isEmpty() && file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        values = QString::fromUtf8(file.readAll()).split(u'\n');
        for (QString &value : values)
            value = value.trimmed();
    } else {
        const QLatin1String end("[/Msg_FileTrans]");
        const qsizetype at = AContent.indexOf(end, 0, Qt::CaseInsensitive);
        if (at >= 0)
            values = AContent.mid(at + end.size()).split(u',');
    }
    const QString id =
        values.value(0).trimmed().isEmpty() ? QStringLiteral("0") : values.value(0).trimmed();
    const qint64 total = values.value(2).trimmed().toLongLong();
    const qint64 done = values.value(4).trimmed().toLongLong();
    const int state = values.value(6).trimmed().toInt();
    return QJsonObject{{QStringLiteral("kind"), QStringLiteral("transfer")},
                       {QStringLiteral("code"), ACode},
                       {QStringLiteral("transferId"), id},
                       {QStringLiteral("complete"), state > 0 && done == total}};
}

QJsonObject Card(const QString &ACode, const QString &AId, const QString &AFile,
                 const QString &AIcon, bool AIconId, const QString &ACardPath, bool ACardId,
                 const QString &AStatus, bool AStatusId, const QJsonArray &ALinks,
                 const TChatBoxPictures &APictures)
{
    const QString name = QFileInfo(AFile).fileName();
    const QString iconUrl = AIcon == QLatin1String("type") && APictures.ExtIconUrl
                                ? APictures.ExtIconUrl(AFile)
                                : QString();
    return QJsonObject{{QStringLiteral("kind"), QStringLiteral("card")},
                       {QStringLiteral("iconUrl"), iconUrl},
                       {QStringLiteral("code"), ACode},
                       {QStringLiteral("id"), AId},
                       {QStringLiteral("name"), GetShortFileName(name)},
                       {QStringLiteral("title"), name},
                       {QStringLiteral("ext"), QFileInfo(name).suffix().left(4).toUpper()},
                       {QStringLiteral("icon"), AIcon},
                       {QStringLiteral("iconId"), AIconId},
                       {QStringLiteral("path"), ACardPath},
                       {QStringLiteral("cardId"), ACardId},
                       {QStringLiteral("status"), AStatus},
                       {QStringLiteral("statusId"), AStatusId},
                       {QStringLiteral("links"), ALinks}};
}

} // namespace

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
    QJsonArray parts;
    const auto card = [&APictures](auto &&...AArguments) {
        return Card(AArguments..., APictures);
    };
    const QString waiting = Url(APictures.Waiting_Image);
    const QStringList lines =
        ASuperObjects.split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        TElement kind;
        bool known = false;
        const std::span<const TMarker> markers = AHistory
                                                     ? std::span<const TMarker>(HistoryMarkers)
                                                     : std::span<const TMarker>(LiveMarkers);
        for (const TMarker &m : markers) {
            if (line.contains(QLatin1String(m.Text), Qt::CaseInsensitive)) {
                kind = m.Kind;
                known = true;
                break;
            }
        }
        if (!known || !line.contains(u'|'))
            continue;
        const QStringList fields = line.split(u'|');
        // Where the code ends: shared files carry three "|" of their own, offline files one.
        const int codeFields = kind == eShareFile ? 4 : kind == eReceiveFile ? 2 : 1;
        if (fields.size() <= codeFields)
            continue;
        const QString code = fields.mid(0, codeFields).join(u'|');
        const QString file = fields.at(codeFields);
        const QString status = fields.value(codeFields + 1);
        const QString id = GetSuperObjectMD5(code);
        const bool present = QFileInfo(file).isFile();
        const QString path = file;
        const QString pathWithId = file + QStringLiteral("pointsplit") + AMsgId;
        const QString waitingOrType = present ? QStringLiteral("type") : QStringLiteral("waiting");
        const QString kept =
            AReceived ? QStringLiteral("服务器保存7天...") : QStringLiteral("发送成功...");
        switch (kind) {
        case eImage: {
            int w = 0, h = 0;
            const bool sized = present && GetBestImgShowSize(file, w, h);
            const QString src = present ? Url(file) : QString();
            parts.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("image")},
                                     {QStringLiteral("code"), code},
                                     {QStringLiteral("id"), id},
                                     {QStringLiteral("src"), src.isEmpty() ? waiting : src},
                                     {QStringLiteral("waiting"), src.isEmpty()},
                                     {QStringLiteral("width"), w},
                                     {QStringLiteral("height"), h},
                                     {QStringLiteral("menu"), sized || !present},
                                     {QStringLiteral("path"), path}});
            break;
        }
        case eAudio: {
            QString clip = file;
            clip.replace(QStringLiteral(".mp3"), QStringLiteral(".wav"), Qt::CaseInsensitive);
            parts.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("audio")},
                                     {QStringLiteral("code"), code},
                                     {QStringLiteral("id"), id},
                                     {QStringLiteral("src"), Url(clip)},
                                     {QStringLiteral("icon"), Url(APictures.Sound_Static)}});
            break;
        }
        case eFile:
            if (AHistory && present)
                parts.append(card(code, id, file, QStringLiteral("type"), false, path, false,
                                  !status.isEmpty() ? status
                                  : AReceived       ? QStringLiteral("文件已接收...")
                                                    : QStringLiteral("文件已发送..."),
                                  false, OpenSet(path)));
            else if (AHistory)
                parts.append(
                    card(code, id, file, QStringLiteral("waiting"), true, path, false,
                         AReceived ? kept : QStringLiteral("本地文件不存在或文件名被修改"), true,
                         DownloadSet(id, AReceived ? QStringLiteral("下载") : QString(),
                                     QStringLiteral("downloadfile"),
                                     AMsgId + QStringLiteral("splitchar") + LinkArgumentForm(code),
                                     path)));
            else if (present && AReceived)
                parts.append(card(code, id, file, QStringLiteral("type"), false, path, false,
                                  QStringLiteral("接收成功..."), true, OpenSet(path)));
            else if (present)
                parts.append(card(code, id, file, QStringLiteral("type"), false, path, false,
                                  QStringLiteral("正在上传（0%）..."), true,
                                  UploadSet(id, code, path)));
            else
                parts.append(
                    card(code, id, file, QStringLiteral("waiting"), true, path, false, kept, true,
                         DownloadSet(id, QStringLiteral("下载"), QStringLiteral("downloadfile"),
                                     AMsgId + QStringLiteral("splitchar") + LinkArgumentForm(code),
                                     path)));
            break;
        case eReceiveFile:
        case eShareFile: {
            const bool share = kind == eShareFile;
            const QString action = share ? QStringLiteral("downloadsharefile")
                                         : QStringLiteral("downloadreceivefile");
            const QString argument =
                share      ? LinkArgumentForm(code + u'|' + AMsgId)
                : AHistory ? LinkArgumentForm(code) + QStringLiteral("pointsplit") + AMsgId
                           : LinkArgumentForm(code);
            if (AHistory && present)
                parts.append(card(code, id, file, QStringLiteral("type"), false, pathWithId, false,
                                  QStringLiteral("文件已接收..."), false, OpenSet(pathWithId)));
            else
                parts.append(
                    card(code, id, file, QStringLiteral("waiting"), true, pathWithId, true,
                         AHistory ? QStringLiteral("服务器保存7天...") : kept, true,
                         DownloadSet(id, QStringLiteral("下载"), action, argument, pathWithId)));
            break;
        }
        case eCancelFile:
            parts.append(card(code, id, file, waitingOrType, false, path, false,
                              present ? QStringLiteral("文件已取消发送!")
                                      : QStringLiteral("您取消的文件本地被删除！"),
                              false, present ? OpenSet(path) : QJsonArray()));
            break;
        case eFileTrans:
            parts.append(TransferPart(code, file, AContent));
            break;
        case eRefuseFile:
            if (file == QLatin1String("none"))
                parts.append(QJsonObject{
                    {QStringLiteral("kind"), QStringLiteral("note")},
                    {QStringLiteral("code"), code},
                    {QStringLiteral("icon"), Url(APictures.State_Warning)},
                    {QStringLiteral("text"), QStringLiteral("您已拒绝接收在线文件！")}});
            else if (present)
                parts.append(card(code, id, file, QStringLiteral("type"), false, path, false,
                                  status, false, OpenSet(path)));
            else
                parts.append(card(code, id, file, QStringLiteral("warning"), true, path, false,
                                  QStringLiteral("对方拒绝接收在线文件！"), true, QJsonArray()));
            break;
        }
    }
    return parts;
}
