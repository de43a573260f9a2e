#include "directory/ShareFiles.h"

#include "core/BitDocument.h"
#include "core/Config.h"
#include "core/ContentText.h"
#include "core/CurrentUser.h"
#include "core/Exception.h"
#include "core/GlobalClient.h"
#include "core/MD5.h"
#include "core/RefusalTexts.h"
#include "core/SafePath.h"
#include "core/SaveCopy.h"
#include "core/SubCmdTransfer.h"
#include "core/UserPrompt.h"
#include "core/WriteFailure.h"
#include "directory/DirectoryStore.h"
#include "directory/Groups.h"
#include "directory/RequestDocument.h"
#include "directory/Teams.h"
#include "platform/TickCount.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <thread>

namespace {

// Where a download lands: a folder's path ends in its separator and the folder is made first.
QString DownloadTarget(const QString &APath, bool AIsDir)
{
    QString target = APath;
    if (!AIsDir)
        return target;
    if (!target.endsWith(u'/') && !target.endsWith(u'\\'))
        target += u'/';
    if (!QDir().mkpath(target))
        throw Exception(QStringLiteral("cannot make the folder ") + target);
    return target;
}

const QString FileOpen = QStringLiteral("[Msg_File]");
const QString FileClose = QStringLiteral("[/Msg_File]");

template <class Node, typename Value>
void Put(TBitNode *AParent, const QString &AName, Value AValue)
{
    TBitDocument::CreateNode<Node>(AParent, AName)->SetValue(AValue);
}

// The stored name inside a file's markup, in its code form.
QString WithoutFileMarkers(QString ACode)
{
    return ACode.remove(FileOpen, Qt::CaseInsensitive).remove(FileClose, Qt::CaseInsensitive);
}

QString TrimSeparators(QString APath)
{
    while (APath.size() > 1 && (APath.endsWith(u'/') || APath.endsWith(u'\\')))
        APath.chop(1);
    return APath;
}

const TShareFileNotices &NoticesOf(const TTeamKind &AKind)
{
    return &AKind == &TTeamKind::Room() ? Notices::RoomShareFiles : Notices::GroupShareFiles;
}

// The entry's name as the server will list it: the share's name, and below a folder share
// the entry's path inside the folder, "/" between the parts.
QString EntryName(const QString &AShareName, const QString &AFolder, const TFileItem &AEntry)
{
    if (AFolder.isEmpty())
        return AShareName;
    return AShareName + u'/' + QDir(AFolder).relativeFilePath(AEntry.FileName);
}

} // namespace

// ---------------------------------------------------------------- items

qint64 TShareTransferItem::NextId()
{
    static std::atomic<qint64> last{0};
    return ++last;
}

void TShareTransferItem::UpdateRate(qint64 ABytes)
{
    const quint32 now = GetTickCount();
    if (FLastTickCount == 0) {
        FLastTickCount = now;
        Rate = 0;
        FTempReadBytes += ABytes;
        return;
    }
    FTempReadBytes += ABytes;
    if (now - FLastTickCount < 600)
        return;
    std::rotate(FLastRates.rbegin(), FLastRates.rbegin() + 1, FLastRates.rend());
    FLastRates[0] = double(FTempReadBytes) * 1000 / 600 / 1024;
    double sum = 0;
    int samples = 0;
    for (const double sample : FLastRates) {
        if (sample != 0) {
            sum += sample;
            ++samples;
        }
    }
    Rate = samples ? sum / samples : 0;
    FTempReadBytes = 0;
    FLastTickCount = now;
}

QString TShareDownloadItem::TargetShownPath() const
{
    return IsDir ? QDir(TargetPath).filePath(FileNameOrDir) : TargetPath;
}

// ---------------------------------------------------------------- life cycle

TTeamShareFiles::TTeamShareFiles(TTeamManager &AManager)
    : FManager(AManager), FKind(AManager.Kind()), FNotices(NoticesOf(FKind)),
      FUploadWorker("TShareFilesUploadThread"), FDownloadWorker("TShareFilesDownloadThread")
{
    FUploadWorker.Start([this] { UploadLoop(); });
    FDownloadWorker.Start([this] { DownloadLoop(); });
    const TLogScope &log = FKind.ManagerLog;
    FSubscriptions.push_back(log.Bind(this, FKind.Of("%1ShareFiles.Get%1ShareFiles[ACK]"),
                                      &TTeamShareFiles::OnGetShareFilesAck));
    FSubscriptions.push_back(log.Bind(this, FKind.Of("%1ShareFiles.Remove%1ShareFile[ACK]"),
                                      &TTeamShareFiles::OnRemoveShareFileAck));
}

TTeamShareFiles::~TTeamShareFiles()
{
    FSubscriptions.clear();
    FUploadWorker.Stop();
    FDownloadWorker.Stop();
}

bool TTeamShareFiles::SignedInFor(qint32 AId) const
{
    TTeamManager::TTeamInfo info;
    return GlobalClient && GlobalClient->Logined() && FManager.TeamInfo(AId, info);
}

// ---------------------------------------------------------------- the catalogue

void TTeamShareFiles::GetShareFiles(qint32 AId)
{
    FKind.ManagerLog.Guard("GetShareFiles", [&] {
        if (!SignedInFor(AId))
            return;
        const QByteArray name = FKind.Of("%1ShareFiles.Get%1ShareFiles").toLatin1();
        TRequestDocument(name.constData()).Int32(FKind.IdNode, AId).Send();
    });
}

TRequest TTeamShareFiles::RemoveShareFile(qint32 AId, const QString &ASID)
{
    const QByteArray name = FKind.Of("%1ShareFiles.Remove%1ShareFile").toLatin1();
    const QString request = QLatin1String(name);
    if (!GlobalClient || !GlobalClient->Logined())
        return TRequest::NotSent(request);
    TTeamManager::TTeamInfo info;
    if (!FManager.TeamInfo(AId, info))
        return TRequest::Refused(request, TeamCheckText(FKind, TTeamCheck::NotMember));
    return FKind.ManagerLog.Guard("RemoveShareFile",
                                  TRequest::NotSent(request, RequestTexts::NotBuilt()), [&] {
                                      return TRequestDocument(name.constData())
                                          .Int32(FKind.IdNode, AId)
                                          .String(u"sid", ASID)
                                          .Request();
                                  });
}

void TTeamShareFiles::OnGetShareFilesAck(const TBitDocument &ADoc)
{
    if (ADoc.GetInt32(u"errorcode", -1) != 0)
        return;
    const qint32 id = ADoc.GetInt32(FKind.IdNode);
    const TBitNode *list = ADoc.FindNode(FKind.Word.toLower() + QStringLiteral("sharefiles"));
    if (!list || list->ChildNodes()->Count() == 0)
        return;
    FNotices.OnBeforeGet.Fire(id);
    {
        std::lock_guard guard(FShareFilesList.FLock);
        FShareFilesList.FItems.clear();
        const TBitNodeList &rows = *list->ChildNodes();
        for (int i = 0; i < rows.Count(); ++i) {
            const TBitNode *row = rows.Items(i);
            const auto value = [row](const char *name) -> const TBitNode & {
                const TBitNode *node = row->ChildNodes()->FindNode(QString::fromLatin1(name));
                if (!node)
                    throw Exception(QStringLiteral("Missing node ") + QLatin1String(name));
                return *node;
            };
            auto item = std::make_shared<TShareFileItem>();
            item->SID = value("sid").ReadString();
            item->MemberId = value("memberid").ReadInt32();
            item->Member_NickName = value("member_nickname").ReadString();
            item->Member_ActualName = value("member_actualname").ReadString();
            item->TeamId = value(FKind.IdNode.toLatin1().constData()).ReadInt32();
            item->FileNameOrDir = value("filenameordir").ReadString();
            item->IsDir = value("isdir").ReadInt16() == 1;
            item->AllFileCount = value("allfilecount").ReadInt32();
            item->AllFileSize = value("allfilesize").ReadInt64();
            const double created = value("createtime").ReadFloat64();
            item->CreateTime = std::isfinite(created) ? UTCToLocalTime(created) : 0;
            FShareFilesList.FItems.push_back(std::move(item));
        }
    }
    FNotices.OnAfterGet.Fire(id);
}

void TTeamShareFiles::OnRemoveShareFileAck(const TBitDocument &ADoc)
{
    if (ADoc.GetInt32(u"errorcode", -1) != 0)
        return;
    const qint32 id = ADoc.GetInt32(FKind.IdNode);
    const QString sid = ADoc.GetString(u"sid");
    std::lock_guard guard(FShareFilesList.FLock);
    auto &items = FShareFilesList.FItems;
    const auto found = std::find_if(items.begin(), items.end(), [&](const auto &item) {
        return item->TeamId == id && item->SID.compare(sid, Qt::CaseInsensitive) == 0;
    });
    if (found == items.end())
        return;
    const std::shared_ptr<TShareFileItem> keep = *found;
    FNotices.OnRemove.Fire(keep.get());
    items.erase(found);
}

// ---------------------------------------------------------------- names

QString TTeamShareFiles::GetLocalFileName(const QString &targetPath)
{
    // A path of this system: "\" is a character of the name.
    const qsizetype cut = targetPath.lastIndexOf(u'/');
    QString name = targetPath.mid(cut + 1);
    const bool renamed = name.endsWith(RenamedProgramSuffix);
    if (renamed)
        name.chop(RenamedProgramSuffix.size());
    qsizetype dot = name.lastIndexOf(u'.');
    QString ext = dot >= 0 ? name.mid(dot) : QString();
    QString base = name.left(name.size() - ext.size());
    const QStringList pieces = TTeamManagerT<TGroupTraits>::split(base, QStringLiteral("-{"));
    if (!pieces.isEmpty()) {
        const QString tested = pieces.last().chopped(pieces.last().isEmpty() ? 0 : 1);
        static const QRegularExpression guid(QStringLiteral(
            "^[A-Za-z0-9]{8}-[A-Za-z0-9]{4}-[A-Za-z0-9]{4}-[A-Za-z0-9]{4}-[A-Za-z0-9]{12}$"));
        if (guid.match(tested).hasMatch() && base.size() >= tested.size() + 3)
            base.chop(tested.size() + 3);
    }
    // The name without the sender's id is the one the file system must take, with the
    // suffix of a renamed program after it.
    if (!name.isEmpty()) {
        name = StoredFileName(base + ext,
                              renamed ? int(QFile::encodeName(RenamedProgramSuffix).size()) : 0);
        dot = name.lastIndexOf(u'.');
        ext = dot >= 0 ? name.mid(dot) : QString();
    }
    const QString suffix = renamed ? RenamedProgramSuffix : QString();
    const QString path = targetPath.left(cut + 1) + name + suffix;
    if (!QFileInfo::exists(path))
        return path;
    const QString stem = path.left(path.size() - ext.size() - suffix.size());
    for (int n = 1;; ++n) {
        const QString candidate = stem + u'(' + QString::number(n) + u')' + ext + suffix;
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

bool TTeamShareFiles::ExtIsImageFiles(const QString &ext)
{
    static const QStringList images{".bmp", ".jpg", ".jpeg", ".png", ".gif"};
    return images.contains(ext, Qt::CaseInsensitive);
}

QString TTeamShareFiles::NewShareId()
{
    return MD5DigestToHex(MD5String(QUuid::createUuid().toString(QUuid::WithBraces).toUpper()),
                          true);
}

void TTeamShareFiles::SaveLocalFileName(const QString &AMsgId, const QString &ALocalFileName) const
{
    if (AMsgId.isEmpty() || !GlobalClient)
        return;
    TDirectoryStore *store = GlobalClient->DirectoryStore();
    if (!store)
        return;
    // Unrecorded, the card finds the file by its share or its name, as far as it can.
    const bool kept = FKind.ChatType == TTeamKind::Room().ChatType
                          ? store->SaveLocalFileNameRoomMessage(AMsgId, ALocalFileName)
                          : store->SaveLocalFileNameGroupMessage(AMsgId, ALocalFileName);
    if (!kept)
        FKind.ManagerLog.LogText(QStringLiteral("the history keeps no file name for ") + AMsgId,
                                 "SaveLocalFileName");
}

// ---------------------------------------------------------------- queuing

bool TTeamShareFiles::UploadShareFile(qint32 AId, const QString &AFileNameOrDir,
                                      const QString &SuperObjectCode, const QString &fontString,
                                      const QString &SuperObjectText, const QString &MsgId,
                                      const QString &ALocalCopy)
{
    return FKind.ManagerLog.Guard("UploadShareFile", false, [&] {
        if (!GlobalClient || !GlobalClient->Logined())
            return false;
        QString path = AFileNameOrDir.trimmed();
        if (path.isEmpty())
            return false;
        if (IsFileInUse(path)
            && !ExtIsImageFiles(QFileInfo(TrimSeparators(path)).suffix().prepend(u'.'))) {
            Notices::OnFileInuse.Fire(&path);
            return false;
        }
        const bool isDir = QFileInfo(path).isDir();
        if (isDir && !path.endsWith(u'/') && !path.endsWith(u'\\'))
            path += u'/';
        auto item = std::make_shared<TShareUploadItem>();
        item->SID = NewShareId();
        item->SuperObjectCode = SuperObjectCode;
        item->FontString = fontString;
        QString text = SuperObjectText;
        const qsizetype open = text.indexOf(FileOpen);
        const qsizetype close = open >= 0 ? text.indexOf(FileClose, open) : -1;
        if (open >= 0 && close >= 0) {
            const QString piece = text.mid(open, close - open + FileClose.size());
            const QString announcement =
                QStringLiteral("[Msg_ShareFile]") + QString::number(FKind.ChatType) + u'|'
                + QString::number(AId) + u'|' + item->SID + u'|' + WithoutFileMarkers(piece)
                + QStringLiteral("[/Msg_ShareFile]");
            text.replace(piece, announcement, Qt::CaseInsensitive);
        }
        item->SuperObjectText = text;
        item->MsgId = MsgId;
        item->TeamId = AId;
        item->MemberId = GlobalClient->CurrentUser()->UserId();
        item->FileNameOrDir = path;
        item->IsDir = isDir;
        item->LocalCopy = isDir ? QString() : ALocalCopy;
        {
            std::lock_guard guard(FUploadList.FLock);
            FUploadList.FItems.insert(FUploadList.FItems.begin(), item);
        }
        FNotices.OnNewUploadItem.Fire(item.get());
        FUploadWorker.WakeEvent().Set();
        return true;
    });
}

template <class Item, typename Match>
void TTeamShareFiles::Cancel(TShareList<Item> &AQueue, TWorker &AWorker, Match AMatch)
{
    {
        std::lock_guard guard(AQueue.FLock);
        const auto found = std::find_if(AQueue.FItems.begin(), AQueue.FItems.end(),
                                        [&](const auto &item) { return AMatch(*item); });
        if (found == AQueue.FItems.end())
            return;
        (*found)->TransmitCanceled = true;
        if constexpr (std::is_same_v<Item, TShareUploadItem>)
            (*found)->CancelSending = true;
    }
    AWorker.WakeEvent().Set();
}

void TTeamShareFiles::CancelUploadShareFile(qint32 AId, const QString &ASID)
{
    Cancel(FUploadList, FUploadWorker, [&](const TShareUploadItem &item) {
        return item.TeamId == AId && item.SID.compare(ASID, Qt::CaseInsensitive) == 0;
    });
}

void TTeamShareFiles::CancelUploadShareFileByCode(const QString &SuperObjectCode)
{
    Cancel(FUploadList, FUploadWorker, [&](const TShareUploadItem &item) {
        return item.SuperObjectCode.toLower() == SuperObjectCode.toLower();
    });
}

void TTeamShareFiles::DownloadShareFile(qint32 AId, const QString &ASID,
                                        const QString &AFileNameOrDir, bool AIsDir,
                                        const QString &ATargetPath, const QString &SuperObjectCode,
                                        bool AIsHintInChatBox, const QString &AMsgId)
{
    FKind.ManagerLog.Guard("DownloadShareFile", [&] {
        if (!GlobalClient || !GlobalClient->Logined())
            return;
        std::shared_ptr<TShareDownloadItem> queued;
        {
            std::lock_guard guard(FDownloadList.FLock);
            // A download that failed is no download of the share: trying again queues a new
            // one beside it, without asking whether to fetch a file that never came.
            for (const auto &item : FDownloadList.FItems) {
                if (item->TeamId == AId && !item->TransmitCanceled && !item->TransmitError
                    && item->SID.compare(ASID, Qt::CaseInsensitive) == 0) {
                    queued = item;
                    break;
                }
            }
        }
        if (queued) {
            if (QFileInfo(ATargetPath).isFile())
                return;
            if (!ConfirmYesNo(QStringLiteral("该文件已下载，是否重新下载？"),
                              TPromptIcon::Question))
                return;
            std::lock_guard guard(FDownloadList.FLock);
            auto &items = FDownloadList.FItems;
            items.erase(std::remove(items.begin(), items.end(), queued), items.end());
        }
        const QString target = DownloadTarget(ATargetPath, AIsDir);
        auto item = std::make_shared<TShareDownloadItem>();
        item->MsgId = AMsgId;
        item->SuperObjectCode = SuperObjectCode;
        item->TeamId = AId;
        item->MemberId = GlobalClient->CurrentUser()->UserId();
        item->SID = ASID;
        item->FileNameOrDir = AFileNameOrDir;
        item->IsDir = AIsDir;
        item->TargetPath = target;
        item->IsHintInChatBox = AIsHintInChatBox;
        Queue(item);
    });
}

bool TTeamShareFiles::DownloadShareFileToShareFolder(qint32 AId, const QString &ASID,
                                                     const QString &AFileNameOrDir, bool AIsDir,
                                                     const QString &SuperObjectCode,
                                                     bool AIsHintInChatBox, const QString &AMsgId)
{
    if (!GlobalClient || !GlobalClient->Logined())
        return false;
    const QString folder = GlobalClient->CurrentUser()->GetUserPath_ShareFiles();
    // The name comes from the server: it becomes a path only as a plain name in the folder.
    // A file is stored under its name without the sender's id, "\" a character of it, as
    // every received file is; a folder keeps the name its entries carry.
    const bool plain = !AFileNameOrDir.contains(u'/') && !AFileNameOrDir.contains(u'\\');
    const QString target = AIsDir
                               ? (plain ? ResolveReceivedPath(folder, AFileNameOrDir) : QString())
                               : ResolveReceivedName(folder, WithoutIdTail(AFileNameOrDir));
    if (target.isEmpty()) {
        FKind.ManagerLog.LogText(QStringLiteral("refused the shared name ") + AFileNameOrDir,
                                 "DownloadShareFile");
        return false;
    }
    // A folder share's entries carry its name: the folder download goes into the folder.
    DownloadShareFile(AId, ASID, AFileNameOrDir, AIsDir, AIsDir ? folder : target, SuperObjectCode,
                      AIsHintInChatBox, AMsgId);
    return true;
}

void TTeamShareFiles::CancelDownloadShareFile(qint32 AId, qint64 AItemId)
{
    Cancel(FDownloadList, FDownloadWorker, [&](const TShareDownloadItem &item) {
        return item.TeamId == AId && item.Id == AItemId;
    });
}

bool TTeamShareFiles::SaveShareFileAs(qint32 AId, const QString &ASID,
                                      const QString &AFileNameOrDir, bool AIsDir,
                                      const QString &ATargetPath)
{
    return FKind.ManagerLog.Guard("SaveShareFileAs", false, [&] {
        if (!GlobalClient || !GlobalClient->Logined() || ATargetPath.isEmpty())
            return false;
        const QString target = DownloadTarget(ATargetPath, AIsDir);
        auto item = std::make_shared<TShareDownloadItem>();
        item->TeamId = AId;
        item->MemberId = GlobalClient->CurrentUser()->UserId();
        item->SID = ASID;
        item->FileNameOrDir = AFileNameOrDir;
        item->IsDir = AIsDir;
        item->TargetPath = target;
        item->ReplaceTarget = !AIsDir;
        Queue(item);
        return true;
    });
}

void TTeamShareFiles::Queue(const std::shared_ptr<TShareDownloadItem> &AItem)
{
    {
        std::lock_guard guard(FDownloadList.FLock);
        FDownloadList.FItems.insert(FDownloadList.FItems.begin(), AItem);
    }
    FNotices.OnNewDownloadItem.Fire(AItem.get());
    FDownloadWorker.WakeEvent().Set();
}

// ---------------------------------------------------------------- the workers

template <class Item>
void TTeamShareFiles::WorkerLoop(TWorker &AWorker, TShareList<Item> &AQueue,
                                 void (TTeamShareFiles::*ATransfer)(Item &))
{
    // Purges the cancelled items and takes the newest that has not started.
    const auto pick = [&AQueue]() -> std::shared_ptr<Item> {
        std::lock_guard guard(AQueue.FLock);
        auto &items = AQueue.FItems;
        items.erase(std::remove_if(items.begin(), items.end(),
                                   [](const auto &item) { return item->TransmitCanceled.load(); }),
                    items.end());
        for (const auto &item : items) {
            if (!item->TransmitStarted)
                return item;
        }
        return nullptr;
    };
    for (;;) {
        AWorker.WakeEvent().WaitFor();
        if (AWorker.Terminated())
            return;
        while (const std::shared_ptr<Item> item = pick()) {
            item->TransmitStarted = true;
            // A failing item is logged and failed; the worker goes on with the next.
            try {
                (this->*ATransfer)(*item);
            } catch (const std::exception &e) {
                FKind.ManagerLog.Log(e, AWorker.Terminated() ? "Execute" : "Transfer");
                if (!AWorker.Terminated())
                    Fail(*item, QString::fromUtf8(e.what()),
                         QCoreApplication::translate("TTeamShareFiles", "传输出错"));
            }
            if (AWorker.Terminated())
                return;
        }
    }
}

void TTeamShareFiles::UploadLoop()
{
    WorkerLoop(FUploadWorker, FUploadList, &TTeamShareFiles::UploadShareFilesByThread);
}

void TTeamShareFiles::DownloadLoop()
{
    WorkerLoop(FDownloadWorker, FDownloadList, &TTeamShareFiles::DownloadShareFilesByThread);
}

void TTeamShareFiles::Fail(TShareUploadItem &AItem, const QString &AWhy, const QString &AReason)
{
    FKind.ManagerLog.LogText(AWhy, "UploadShareFilesByThread");
    AItem.ErrorText = AReason;
    AItem.TransmitError = true;
    FNotices.OnUploadRefresh.Fire(&AItem);
}

void TTeamShareFiles::Fail(TShareDownloadItem &AItem, const QString &AWhy, const QString &AReason)
{
    FKind.ManagerLog.LogText(AWhy, "DownloadShareFilesByThread");
    AItem.ErrorText = AReason;
    AItem.TransmitError = true;
    FNotices.OnDownloadRefresh.Fire(&AItem);
}

void TTeamShareFiles::AddIdNodes(TBitDocument &ADoc, const TShareTransferItem &AItem) const
{
    TBitNode *root = ADoc.Root();
    Put<TBitNode_String>(root, QStringLiteral("sid"), AItem.SID);
    Put<TBitNode_Int32>(root, QStringLiteral("memberid"), AItem.MemberId);
    Put<TBitNode_Int32>(root, FKind.IdNode, AItem.TeamId);
}

// ---------------------------------------------------------------- the transfers

namespace {

// A share transfer's failure in the user's words: the server's refusals of shares by what
// they mean, another refusal of the request ARequest as every refusal is told (never a bare
// code), anything else as the transfer words it.
QString ShareFailureReason(const TSubCmdTransfer &ATransfer, const QString &ARequest)
{
    const auto tr = [](const char *AText) {
        return QCoreApplication::translate("TTeamShareFiles", AText);
    };
    switch (ATransfer.RefusedCode()) {
    case -3:
        return tr("已退出登录");
    case 3:
        return tr("服务器不接受此文件的名称或内容");
    case 6:
        return tr("您已不是成员，不能再传输共享文件");
    case 7:
        return tr("此共享文件已在服务器上");
    case 8:
        return tr("共享空间已满");
    case 9:
        return tr("服务端已删除此共享文件");
    case 0:
        return ATransfer.FailureReason();
    default:
        return RefusalText(ARequest, ATransfer.RefusedCode());
    }
}

} // namespace

// What both directions of a share have in common: the worker, the item's cancel, its
// progress and the ids that lead every request.
template <class Chain, class Item> class TShareChain : public Chain {
public:
    TShareChain(TTeamShareFiles &AOwner, TWorker &AWorker, Item &AItem)
        : Chain(
            AOwner.FTimings,
            [&AWorker, &AItem] {
                return AWorker.Terminated() || AItem.TransmitCanceled || SubCmdStopMark();
            },
            TTeamShareFiles::BlockSize),
          FOwner(AOwner), FWorker(AWorker), FItem(AItem)
    {
    }

protected:
    // The worker's end says nothing; otherwise a cancel, or a sign-out, which fails the item.
    TTransferEnd StopReason() const override
    {
        if (FWorker.Terminated())
            return TTransferEnd::Abandoned;
        return FItem.TransmitCanceled ? TTransferEnd::Cancelled : TTransferEnd::Failed;
    }
    bool Cancelled() const override { return FItem.TransmitCanceled; }
    void Entering(int AIndex) override { FItem.CurFileIndex = AIndex; }
    void Head(TBitDocument &ARequest, const char *APattern) const
    {
        ARequest.SetName(FOwner.FKind.Of(APattern));
        FOwner.AddIdNodes(ARequest, FItem);
    }

    TTeamShareFiles &FOwner;
    TWorker &FWorker;
    Item &FItem;
};

// A file or folder of the user's shared with the team: listed by the server under the
// stored name of a file sent from a conversation, else under its own name.
class TShareUpload : public TShareChain<TSubCmdUpload, TShareUploadItem> {
public:
    TShareUpload(TTeamShareFiles &AOwner, TShareUploadItem &AItem, const QString &ALocal)
        : TShareChain(AOwner, AOwner.FUploadWorker, AItem),
          FShareName(WithoutFileMarkers(AItem.SuperObjectCode).isEmpty()
                         ? QFileInfo(ALocal).fileName()
                         : FileNameFromCode(WithoutFileMarkers(AItem.SuperObjectCode))),
          FFolder(AItem.IsDir ? ALocal : QString())
    {
    }

protected:
    void Start(TBitDocument &ARequest) override
    {
        HeadWithName(ARequest, "%1ShareFiles.Upload%1ShareFileStart", true);
    }
    void Block(TBitDocument &ARequest) override
    {
        HeadWithName(ARequest, "%1ShareFiles.Upload%1ShareFileData", false);
    }
    void Finish(TBitDocument &ARequest) override
    {
        HeadWithName(ARequest, "%1ShareFiles.Upload%1ShareFileComplete", true);
    }
    QString EntryName(const TFileItem &AEntry) const override
    {
        return ::EntryName(FShareName, FFolder, AEntry);
    }
    void Progress(qint64 ABytes, int APercent) override
    {
        if (APercent >= 0) {
            FItem.Percentage = APercent;
            FItem.UpdateRate(ABytes);
        }
        FOwner.FNotices.OnUploadRefresh.Fire(&FItem);
    }
    bool Cancelled() const override { return FItem.CancelSending; }
    TTransferEnd StopReason() const override
    {
        if (FWorker.Terminated())
            return TTransferEnd::Abandoned;
        return FItem.CancelSending ? TTransferEnd::Cancelled : TTransferEnd::Failed;
    }

public:
    ~TShareUpload() override
    {
        if (FCopier.joinable())
            FCopier.join();
    }

    // The user's own copy of a file shared from a conversation is written on a thread of its
    // own while the upload runs: written by the upload's thread between its blocks, it held
    // the upload to the pace of two disks.
    void StartLocalCopy()
    {
        if (FItem.LocalCopy.isEmpty())
            return;
        FCopier = std::thread(
            [this, source = TrimSeparators(FItem.FileNameOrDir), target = FItem.LocalCopy] {
                FCopyWhole = CopyFileReplacing(source, target).Ok();
            });
    }

    // The own copy is whole whatever became of the upload: when the copy failed, it is
    // copied again from the file. One that cannot be made at all leaves no file under its
    // name, and the message records none: the card says the file was sent, not that a copy
    // went missing.
    void FinishLocalCopy()
    {
        if (FItem.LocalCopy.isEmpty())
            return;
        if (FCopier.joinable())
            FCopier.join();
        if (FCopyWhole)
            return;
        const QString source = TrimSeparators(FItem.FileNameOrDir);
        const TFileWrite copied = CopyFileReplacing(source, FItem.LocalCopy);
        if (copied)
            return;
        FOwner.FKind.ManagerLog.LogText(copied.LogText(), "UploadShareFilesByThread");
        QFile::remove(FItem.LocalCopy);
        FOwner.SaveLocalFileName(FItem.MsgId, QString());
    }

private:
    std::thread FCopier;
    bool FCopyWhole = false; // written by the copier, read once it has ended

    void HeadWithName(TBitDocument &ARequest, const char *APattern, bool ATotals)
    {
        Head(ARequest, APattern);
        TBitNode *root = ARequest.Root();
        Put<TBitNode_String>(root, QStringLiteral("filenameordir"), FShareName);
        Put<TBitNode_Bool32>(root, QStringLiteral("isdir"), FItem.IsDir);
        if (ATotals) {
            Put<TBitNode_Int32>(root, QStringLiteral("allfilecount"), FItem.AllFileCount.load());
            Put<TBitNode_Int64>(root, QStringLiteral("allfilesize"), FItem.AllFileSize.load());
        }
    }

    const QString FShareName;
    const QString FFolder;
};

// A share of the team fetched into the item's target: a folder's entries inside it, a
// file as it.
class TShareDownload : public TShareChain<TSubCmdDownload, TShareDownloadItem> {
public:
    TShareDownload(TTeamShareFiles &AOwner, TShareDownloadItem &AItem)
        : TShareChain(AOwner, AOwner.FDownloadWorker, AItem)
    {
    }

protected:
    void Start(TBitDocument &ARequest) override
    {
        HeadWithName(ARequest, "%1ShareFiles.Download%1ShareFileStart");
    }
    bool Listed(const TBitDocument &AReply, std::vector<TEntry> &AEntries) override
    {
        FItem.AllFiles.clear();
        const TBitNode *list = AReply.FindNode(u"sharefiles");
        if (!list || list->ChildNodes()->Count() == 0) {
            // The share is gone: said by the item, not as a failure.
            FItem.HasDelete = true;
            FOwner.FNotices.OnDownloadRefresh.Fire(&FItem);
            return EndAs(TTransferEnd::Abandoned);
        }
        // Every name is checked before anything is written: the server's names become paths
        // only inside the target folder.
        const QString target = FItem.TargetPath;
        for (int i = 0; i < list->ChildNodes()->Count(); ++i) {
            const TBitNode *row = list->ChildNodes()->Items(i);
            const TBitNode *name = row->ChildNodes()->FindNode(u"filename");
            const TBitNode *size = row->ChildNodes()->FindNode(u"filesize");
            const TBitNode *isDir = row->ChildNodes()->FindNode(u"isdir");
            if (!name || !size || !isDir)
                return Fail(QStringLiteral("an entry without its name, size or kind"));
            const TFileItem entry{name->ReadString(), size->ReadInt64(), isDir->ReadInt32() != 0};
            const QString folder = FItem.IsDir ? target : QFileInfo(target).path();
            const QString safe = ResolveReceivedPath(folder, entry.FileName);
            if (safe.isEmpty())
                return Fail(QStringLiteral("refused the shared name ") + entry.FileName);
            AEntries.push_back({entry, FItem.IsDir ? safe : target});
            FItem.AllFiles.append(entry);
        }
        FItem.AllFileCount = qint32(FItem.AllFiles.size());
        FOwner.FNotices.OnDownloadRefresh.Fire(&FItem);
        return true;
    }
    void Block(TBitDocument &ARequest) override
    {
        Head(ARequest, "%1ShareFiles.Download%1ShareFileData");
    }
    void Finish(TBitDocument &ARequest) override
    {
        HeadWithName(ARequest, "%1ShareFiles.Download%1ShareFileComplete");
    }
    QString FilePath(const TFileItem &AItem, const QString &APath) override
    {
        QString path = APath;
        if (AItem.FileSize > 0 && GlobalClient->Config()->FileTransOptions()->RenameExecuteFile()
            && IsExecutableFileExt(path))
            path += RenamedProgramSuffix;
        // A file there is never replaced (the download takes a free name), but for the one the
        // person chose to replace: the new one is written beside it and takes its place once
        // whole.
        if (FItem.ReplaceTarget && path == FItem.TargetPath && QFileInfo(path).isFile()) {
            FReplaced = path;
            return TTeamShareFiles::GetLocalFileName(path + QStringLiteral(".download.tmp"));
        }
        // The numbering picks a free name; the file is created only while it is still free.
        path = TTeamShareFiles::GetLocalFileName(path);
        if (!FItem.IsDir)
            FItem.TargetPath = path;
        return path;
    }
    QString Replaces(const QString &AWritten) const override
    {
        Q_UNUSED(AWritten);
        return FReplaced;
    }
    // Recorded once the file is whole.
    void FileDone(const QString &APath) override
    {
        FOwner.SaveLocalFileName(FItem.MsgId, QFileInfo(APath).fileName());
    }
    void Progress(qint64 ABytes, int APercent) override
    {
        if (APercent >= 0) {
            FItem.Percentage = APercent;
            FItem.UpdateRate(ABytes);
        }
        FOwner.FNotices.OnDownloadRefresh.Fire(&FItem);
    }

private:
    void HeadWithName(TBitDocument &ARequest, const char *APattern)
    {
        Head(ARequest, APattern);
        Put<TBitNode_String>(ARequest.Root(), QStringLiteral("filenameordir"),
                             FItem.FileNameOrDir);
        Put<TBitNode_Bool32>(ARequest.Root(), QStringLiteral("isdir"), FItem.IsDir);
    }

    QString FReplaced; // the file the download takes the place of, once whole
};

void TTeamShareFiles::UploadShareFilesByThread(TShareUploadItem &AItem)
{
    // All entries: a folder's files and sub-folders at any depth, or the one file.
    const QString local = TrimSeparators(AItem.FileNameOrDir);
    AItem.AllFiles.clear();
    qint64 total = 0;
    if (AItem.IsDir) {
        ScanDirectoryFiles(local, AItem.AllFiles, total);
    } else {
        total = GetFileSizeByName(local);
        AItem.AllFiles.append({local, total, false});
    }
    AItem.AllFileSize = total;
    AItem.AllFileCount = qint32(AItem.AllFiles.size());
    AItem.CurFileIndex = 0;
    FNotices.OnUploadRefresh.Fire(&AItem);

    TShareUpload upload(*this, AItem, local);
    upload.SetWakeEvent(&FUploadWorker.WakeEvent());
    upload.StartLocalCopy();
    const TTransferEnd end = upload.Run(AItem.AllFiles);
    upload.FinishLocalCopy();
    switch (end) {
    case TTransferEnd::Completed:
        AItem.TransmitCompleted = true;
        FNotices.OnUploadRefresh.Fire(&AItem);
        FNotices.OnUploadFinish.Fire(&AItem);
        break;
    case TTransferEnd::Cancelled:
        FNotices.OnUploadCancel.Fire(&AItem);
        break;
    case TTransferEnd::Failed:
        Fail(AItem, upload.Failure(),
             ShareFailureReason(upload, FKind.Of("%1ShareFiles.Upload%1ShareFileStart")));
        break;
    case TTransferEnd::Abandoned:
        break;
    }
}

void TTeamShareFiles::DownloadShareFilesByThread(TShareDownloadItem &AItem)
{
    AItem.CurFileIndex = 0;
    TShareDownload download(*this, AItem);
    download.SetWakeEvent(&FDownloadWorker.WakeEvent());
    switch (download.Run()) {
    case TTransferEnd::Completed:
        AItem.TransmitCompleted = true;
        FNotices.OnDownloadFinish.Fire(&AItem);
        FNotices.OnDownloadRefresh.Fire(&AItem);
        break;
    case TTransferEnd::Cancelled:
        FNotices.OnDownloadRefresh.Fire(&AItem);
        break;
    case TTransferEnd::Failed:
        AItem.Retryable = RetryableWriteFailure(download.LocalErrno());
        Fail(AItem, download.Failure(),
             ShareFailureReason(download, FKind.Of("%1ShareFiles.Download%1ShareFileStart")));
        break;
    case TTransferEnd::Abandoned:
        break;
    }
}
