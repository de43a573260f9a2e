// The offline road of a file-transfer session: the sender uploads the file or folder to the
// server in a chain of requests on one sub-command connection, and the receiver downloads it
// the same way once the user accepts it, then tells the sender with a chat message.
#include "peer/FileTrans.h"

#include "core/BitDocument.h"
#include "core/Config.h"
#include "core/CurrentUser.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "core/OtherUser.h"
#include "core/SafePath.h"
#include "core/SubCmdObjects.h"
#include "core/UserPrompt.h"
#include "directory/Contacts.h"
#include "messaging/Chat.h"
#include "messaging/Database.h"
#include "peer/FileTransNotices.h"
#include "platform/TickCount.h"
#include "platform/UIDispatcher.h"
#include "platform/Worker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <chrono>
#include <thread>

namespace {

const TLogScope OfflineLog{"Client.FileTrans", "TFileTransSession"};
const TLogScope OfflineManagerLog{"Client.FileTrans", "TFileTransManager"};

// Data moves in blocks of at most this many bytes, one request each.
constexpr qint64 OfflineBlockSize = 262144;
// Folders and empty files wait for the next request until this many items were counted.
constexpr int OfflineBatchItems = 100;
const QString RenamedSuffix = QStringLiteral(".重命名");

template <typename Node, typename Value>
Node *SetNode(TBitNode *AParent, const char *AName, Value AValue)
{
    const QString name = QString::fromLatin1(AName);
    auto *node = static_cast<Node *>(AParent->ChildNodes()->FindNode(name));
    if (!node)
        node = TBitDocument::CreateNode<Node>(AParent, name);
    node->SetValue(AValue);
    return node;
}

// One transfer's chain of requests on one sub-command connection: each request is answered
// before the next goes. The connection is tried without limit and a request without reply
// is sent again; both stop only when the worker is told to stop.
class TOfflineChain {
public:
    TOfflineChain(TWorker &AThread, const TFileTransTimings &ATimings)
        : FThread(AThread), FTimings(ATimings)
    {
        FSubCmd.SetWakeEvent(&FThread.WakeEvent());
    }

    TBitDocument &Request() { return FSubCmd.Request(); }

    // The reply to the request when it succeeded; nullptr when the worker was told to stop
    // or the reply carries a nonzero "errorcode", which is handed to AFail. Valid until the
    // next call.
    const TBitDocument *Step(const std::function<void(const QString &)> &AFail)
    {
        const TBitDocument *reply = Call();
        if (!reply)
            return nullptr;
        const qint32 code = reply->GetInt32(u"errorcode", -1);
        if (code == 0)
            return reply;
        AFail(QStringLiteral("%1 refused with %2").arg(Request().Name()).arg(code));
        return nullptr;
    }

private:
    const TBitDocument *Call()
    {
        if (!Connect())
            return nullptr;
        FSubCmd.SendRequest();
        const std::chrono::milliseconds resend(FTimings.OfflineResendAfter);
        const auto stopped = [this] { return FThread.Terminated(); };
        while (!FSubCmd.WaitForResponse(std::chrono::steady_clock::now() + resend, stopped)) {
            if (FThread.Terminated())
                return nullptr;
            // The connection may have gone meanwhile: the request goes on a new one.
            if (!Connect())
                return nullptr;
            FSubCmd.SendRequest();
        }
        return &FSubCmd.Response();
    }

    bool Connect()
    {
        while (!FSubCmd.Connected()) {
            if (FThread.Terminated())
                return false;
            const auto started = std::chrono::steady_clock::now();
            if (FSubCmd.Connect(FTimings.OfflineConnectWait))
                break;
            // A refusal comes at once (or the session is signing out): no busy loop.
            if (std::chrono::steady_clock::now() - started < std::chrono::milliseconds(100))
                FThread.WakeEvent().WaitFor(std::chrono::milliseconds(100));
        }
        return !FThread.Terminated();
    }

    TWorker &FThread;
    TFileTransTimings FTimings;
    TSubCmdObject FSubCmd;
};

// Runs the call on the UI thread unless the worker has been told to stop: a session being
// removed waits for its worker while serving the UI thread, and must not be handed to the
// windows again from there.
bool OnUIThread(TWorker &AThread, const std::function<void()> &ACall)
{
    bool ran = false;
    UIDispatcher::RunOnUIThread([&] {
        if (AThread.Terminated())
            return;
        ACall();
        ran = true;
    });
    return ran;
}

} // namespace

QString TFileTransSession::OfflineName() const
{
    static const QRegularExpression markup(QStringLiteral("\\[/?Msg_File\\]"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString name = FSuperObjectCode;
    name.remove(markup);
    return name.isEmpty() ? ExtractLastPathName(FFileNameOrDir) : name;
}

void TFileTransSession::UpdateRate(qint64 ABytes)
{
    const quint32 now = GetTickCount();
    if (FLastTickCount == 0) {
        FLastTickCount = now;
        FRate = 0;
        FTempReadBytes += ABytes;
        return;
    }
    FTempReadBytes += ABytes;
    if (now - FLastTickCount < 600)
        return;
    for (std::size_t i = FLastRates.size() - 1; i > 0; --i)
        FLastRates[i] = FLastRates[i - 1];
    FLastRates[0] = double(FTempReadBytes) / 1024;
    double sum = 0;
    int counted = 0;
    for (const double rate : FLastRates) {
        if (rate != 0) {
            sum += rate;
            ++counted;
        }
    }
    FRate = counted > 0 ? sum / counted : 0;
    FTempReadBytes = 0;
    FLastTickCount = now;
}

void TFileTransSession::UploadOfflineFiles()
{
    if (FSessionState == ftssTransmiting)
        return;
    FSessionState = ftssTransmiting;
    FIsOfflineFiles = true;
    if (FUploadOfflineFilesThread)
        return;
    StartWorker(FUploadOfflineFilesThread, "offline upload thread", "UploadOfflineFilesByThread",
                [this](TWorker &thread) { UploadOfflineFilesByThread(thread); });
}

void TFileTransSession::DownloadOfflineFiles()
{
    if (FSessionState == ftssTransmiting)
        return;
    if (FSessionState != ftssCompleted) {
        FSessionState = ftssTransmiting;
        StartDownloadOfflineFilesThread();
        return;
    }
    if (QFileInfo::exists(FTargetPath))
        return;
    const QString question =
        QCoreApplication::translate("TFileTransManager", "该文件已下载，是否重新下载？");
    if (ConfirmYesNo(question, TPromptIcon::Warning))
        FFileTransManager->DownloadOfflineFilesAgain(this);
}

void TFileTransSession::StartDownloadOfflineFilesThread()
{
    if (FDownloadOfflineFilesThread)
        return;
    StartWorker(FDownloadOfflineFilesThread, "offline download thread",
                "DownloadOfflineFilesByThread",
                [this](TWorker &thread) { DownloadOfflineFilesByThread(thread); });
}

namespace {

// The fields that open every request of a chain.
void FillHead(TBitDocument &ARequest, const char *AName, const TFileTransSession &ASession,
              const QString &AFileNameOrDir, bool AWithName)
{
    ARequest.SetName(QString::fromLatin1(AName));
    ARequest.Root()->ChildNodes()->Clear();
    TBitNode *root = ARequest.Root();
    SetNode<TBitNode_String>(root, "sid", ASession.FSID);
    SetNode<TBitNode_Int32>(root, "sender_userid", ASession.FSender_UserId);
    SetNode<TBitNode_Int32>(root, "receiver_userid", ASession.FReceiver_UserId);
    if (AWithName) {
        SetNode<TBitNode_String>(root, "filenameordir", AFileNameOrDir);
        SetNode<TBitNode_Bool32>(root, "isdir", ASession.FIsDir);
    }
}

} // namespace

void TFileTransSession::UploadOfflineFilesByThread(TWorker &AThread)
{
    TFileTransManager *manager = FFileTransManager;
    const auto fail = [&](const QString &AWhy) {
        OfflineLog.LogText(AWhy, "UploadOfflineFilesByThread");
        FSessionError = true;
        manager->RefreshSession(this);
    };
    GetAllFiles();
    FAllFileCount = qint32(FAllFiles.size());
    manager->RefreshSession(this);
    const TFileItems items = FAllFiles;
    const QString name = OfflineName();

    TOfflineChain chain(AThread, manager->Timings());
    // Every step succeeds or ends the transfer.
    const auto call = [&] { return chain.Step(fail) != nullptr; };
    const auto fillStartOrComplete = [&](const char *ARequestName) {
        FillHead(chain.Request(), ARequestName, *this, name, true);
        SetNode<TBitNode_Int32>(chain.Request().Root(), "allfilecount", FAllFileCount);
        SetNode<TBitNode_Int64>(chain.Request().Root(), "allfilesize", FAllFileSize);
    };
    fillStartOrComplete("FileTrans.UploadOfflineFilesStart");
    if (!call())
        return;

    FillHead(chain.Request(), "FileTrans.UploadOfflineFilesData", *this, name, true);
    TBitNode *entries = TBitDocument::CreateNode<TBitNode_Directory>(
        chain.Request().Root(), QStringLiteral("transmitfiles"));
    // A folder's items go by their paths below it, so the server can tell them apart.
    const QString folder = QDir::cleanPath(FFileNameOrDir);
    QByteArray buffer;
    FCurFileIndex = 0;
    for (const TFileItem &item : items) {
        ++FCurFileIndex;
        QString itemName = name;
        if (FIsDir) {
            itemName +=
                QLatin1Char('\\') + item.FileName.mid(folder.size() + 1).replace(u'/', u'\\');
        }
        TBitNode *entry =
            TBitDocument::CreateNode<TBitNode_Directory>(entries, QString::number(FCurFileIndex));
        SetNode<TBitNode_Int32>(entry, "fileindex", FCurFileIndex);
        SetNode<TBitNode_String>(entry, "filename", itemName);
        SetNode<TBitNode_Int64>(entry, "filesize", item.FileSize);
        SetNode<TBitNode_Bool32>(entry, "isdir", item.IsDirectory);
        if (item.IsDirectory || item.FileSize <= 0) {
            // Waits for the next request, unless many have gathered.
            if (FCurFileIndex < OfflineBatchItems)
                continue;
            if (!call())
                return;
            manager->RefreshSession(this);
            entries->ChildNodes()->Clear();
            continue;
        }
        QFile file(item.FileName);
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read ") + item.FileName);
        auto *offsetNode = SetNode<TBitNode_Int64>(entry, "blockoffset", qint64(0));
        auto *dataNode =
            TBitDocument::CreateNode<TBitNode_Binary>(entry, QStringLiteral("blockdata"));
        for (qint64 offset = 0; offset < item.FileSize;) {
            const qint64 block = std::min(item.FileSize - offset, OfflineBlockSize);
            buffer.resize(block);
            if (!file.seek(offset) || file.read(buffer.data(), block) != block)
                return fail(QStringLiteral("cannot read ") + item.FileName);
            offsetNode->SetValue(offset);
            dataNode->SetMemory(buffer);
            if (!call())
                return;
            offset += block;
            FPercentage = int(std::min<qint64>(offset * 100 / item.FileSize, 100));
            UpdateRate(block);
            manager->RefreshSession(this);
        }
        entries->ChildNodes()->Clear();
    }
    // Folders and empty files still waiting go before the end, or they would be lost.
    if (entries->ChildNodes()->Count() > 0 && !call())
        return;

    fillStartOrComplete("FileTrans.UploadOfflineFilesComplete");
    if (!call())
        return;
    OnUIThread(AThread, [&] {
        FSessionState = ftssCompleted;
        FTransmitCompleted = true;
        FPercentage = 100;
        FCompleteTime = Now();
        FCompleteTimeString = DateTimeToStdStr(FCompleteTime);
        manager->AnnounceInputBoxFile(*this);
        Notices::OnCompleteFileTransSession.Fire(this);
        manager->SaveHistorySessions(true);
    });
}

void TFileTransSession::DownloadOfflineFilesByThread(TWorker &AThread)
{
    TFileTransManager *manager = FFileTransManager;
    const auto fail = [&](const QString &AWhy) {
        OfflineLog.LogText(AWhy, "DownloadOfflineFilesByThread");
        FSessionError = true;
        manager->RefreshSession(this);
    };
    TOfflineChain chain(AThread, manager->Timings());
    const auto call = [&] { return chain.Step(fail); };

    FillHead(chain.Request(), "FileTrans.DownloadOfflineFilesStart", *this, FFileNameOrDir, true);
    const TBitDocument *reply = call();
    if (!reply)
        return;
    TFileItems items;
    qint64 total = 0;
    if (const TBitNode *list = reply->FindNode(u"offlinefiles")) {
        for (const TBitNode *child : *list->ChildNodes()) {
            const auto read = [child](const char16_t *AName) {
                return child->ChildNodes()->FindNode(QStringView(AName));
            };
            TFileItem item;
            item.FileName = read(u"filename") ? read(u"filename")->ReadString() : QString();
            item.FileSize = read(u"filesize") ? read(u"filesize")->ReadInt64() : 0;
            item.IsDirectory = read(u"isdir") && read(u"isdir")->ReadInt32() != 0;
            total += std::max<qint64>(item.FileSize, 0);
            items.append(item);
        }
    }
    if (items.isEmpty()) {
        // The server holds the files no longer.
        fail(QStringLiteral("the server holds no file for ") + FSID);
        OnUIThread(AThread, [&] { Notices::OnServerDeleteFileTransSession.Fire(this); });
        return;
    }
    if (!OnUIThread(AThread, [&] {
            auto guard = manager->Guard();
            FAllFiles = items;
            FAllFileCount = qint32(items.size());
            FAllFileSize = total;
        }))
        return;
    manager->RefreshSession(this);

    FillHead(chain.Request(), "FileTrans.DownloadOfflineFilesData", *this, QString(), false);
    TBitNode *root = chain.Request().Root();
    const bool renameExecutable = GlobalClient->Config()->FileTransOptions()->RenameExecuteFile();
    FCurFileIndex = 0;
    for (const TFileItem &item : items) {
        ++FCurFileIndex;
        QString local = FIsDir ? LocalPathOf(item.FileName) : FTargetPath;
        if (local.isEmpty())
            return fail(QStringLiteral("refused the offered name ") + item.FileName);
        if (item.IsDirectory) {
            if (!QDir().mkpath(local))
                return fail(QStringLiteral("cannot make ") + local);
            manager->RefreshSession(this);
            continue;
        }
        if (!QDir().mkpath(QFileInfo(local).absolutePath()))
            return fail(QStringLiteral("cannot make the folder of ") + local);
        if (renameExecutable && IsExecutableFileExt(local))
            local += RenamedSuffix;
        // A file that is there is never replaced: the new one takes a free name.
        local = TFileTransManager::GetLocalFileName(local);
        if (!FIsDir) {
            OnUIThread(AThread, [&] {
                auto guard = manager->Guard();
                FTargetPath = local;
            });
        }
        if (!FMsgId.isEmpty() && GlobalClient->DatabaseManager())
            GlobalClient->DatabaseManager()->SaveLocalFileNameMessage(FMsgId,
                                                                      QFileInfo(local).fileName());
        QFile file(local);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return fail(QStringLiteral("cannot make ") + local);
        SetNode<TBitNode_String>(root, "filename", item.FileName);
        for (qint64 offset = 0; offset < item.FileSize;) {
            const qint32 block = qint32(std::min(item.FileSize - offset, OfflineBlockSize));
            SetNode<TBitNode_Int64>(root, "blockoffset", offset);
            SetNode<TBitNode_Int32>(root, "blocksize", block);
            const TBitDocument *data = call();
            if (!data)
                return;
            const TBitNode *bytes = data->FindNode(u"blockdata");
            // Exactly the bytes asked for: anything else would corrupt the file.
            if (!bytes || bytes->NodeType() != bntBinary || bytes->DataSize() != block)
                return fail(QStringLiteral("no block at %1 of ").arg(offset) + item.FileName);
            const QByteArray &memory = static_cast<const TBitNode_Binary *>(bytes)->Memory();
            if (file.write(memory) != memory.size())
                return fail(QStringLiteral("cannot write ") + local);
            offset += block;
            FPercentage = int(std::min<qint64>(offset * 100 / item.FileSize, 100));
            UpdateRate(block);
            manager->RefreshSession(this);
        }
        if (!file.flush())
            return fail(QStringLiteral("cannot write ") + local);
        file.close();
        manager->RefreshSession(this);
    }

    FillHead(chain.Request(), "FileTrans.DownloadOfflineFilesComplete", *this, FFileNameOrDir,
             true);
    if (!call())
        return;
    OnUIThread(AThread, [&] {
        FSessionState = ftssCompleted;
        FPercentage = 100;
        FCompleteTime = Now();
        FCompleteTimeString = DateTimeToStdStr(FCompleteTime);
        FTransmitCompleted = true;
        Notices::OnCompleteFileTransSession.Fire(this);
        if (TChatManager *chat = GlobalClient->ChatManager()) {
            chat->SendMessage(FSender_UserId, chat->GetNewMsgId(), mtAutoWriteBack, mlNormal,
                              TFileTransManager::ReceiptText(FFileNameOrDir),
                              QStringLiteral("[微软雅黑], 9, [], [000000]"), QString(),
                              GlobalClient->ServerInfo()->GetCurrentServerTime());
        }
        manager->SaveHistorySessions(true);
    });
}

// ---- the manager's part ----------------------------------------------------------------

QString TFileTransManager::RemoveGuidTail(const QString &ABaseName)
{
    static const QRegularExpression guid(QStringLiteral(
        "^[A-Za-z0-9]{8}-[A-Za-z0-9]{4}-[A-Za-z0-9]{4}-[A-Za-z0-9]{4}-[A-Za-z0-9]{12}$"));
    const QString separator = QStringLiteral("-{");
    if (!ABaseName.contains(separator))
        return ABaseName;
    const QStringList pieces = split(ABaseName, separator);
    if (pieces.isEmpty()
        || !guid.match(pieces.last().chopped(pieces.last().isEmpty() ? 0 : 1)).hasMatch())
        return ABaseName;
    return ABaseName.left(ABaseName.lastIndexOf(separator));
}

QString TFileTransManager::ReceiptText(const QString &AFileName)
{
    const QString name = ExtractLastPathName(AFileName);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    return QStringLiteral(" 对方已接收了文件 ") + RemoveGuidTail(base) + ext;
}

void TFileTransManager::DownloadOfflineFilesAgain(TFileTransSession *ASession)
{
    auto guard = Guard();
    auto session = std::make_unique<TFileTransSession>(this);
    session->FSender_UserId = ASession->FSender_UserId;
    session->FReceiver_UserId = ASession->FReceiver_UserId;
    session->FSID = ASession->FSID;
    session->FFileNameOrDir = ASession->FFileNameOrDir;
    session->FFileShowName = ASession->FFileShowName;
    session->FTargetPath = ASession->FTargetPath;
    session->FSuperObjectCode = ASession->FSuperObjectCode;
    session->FMsgId = ASession->FMsgId;
    // A folder stays a folder: its items go below the target folder.
    session->FIsDir = ASession->FIsDir;
    session->FIsOfflineFiles = true;
    session->FSessionState = ftssTransmiting;
    session->CreateExtIcon();
    // Windows drop the old session before it is freed and list the new one.
    Notices::OnRemoveFileTransSession.Fire(ASession);
    RemoveSession(ASession);
    TFileTransSession *added = session.get();
    InsertSession(std::move(session));
    Notices::OnNewFileTransSession.Fire(added);
    added->StartDownloadOfflineFilesThread();
    RefreshSession(added);
}

bool TFileTransManager::AnnounceOfflineFile(const TBitNode *AItem)
{
    const auto read = [AItem](const char16_t *AName) {
        return AItem->ChildNodes()->FindNode(QStringView(AName));
    };
    const TBitNode *sidNode = read(u"sid");
    const TBitNode *senderNode = read(u"sender_userid");
    const TBitNode *nameNode = read(u"filenameordir");
    if (!sidNode || !senderNode || !nameNode || !GlobalClient || !GlobalClient->Logined())
        return false;
    const QString sid = sidNode->ReadString();
    const qint32 senderId = senderNode->ReadInt32();
    const QString name = nameNode->ReadString();
    // "isdir" comes as a 16-bit value here and as a 32-bit one in the push.
    const bool isDir = read(u"isdir") && read(u"isdir")->ReadInt16() != 0;
    // The offered name becomes a name in one of the user's folders: only a plain name.
    if (sid.isEmpty() || senderId == 0 || ExtractLastPathName(name) != name
        || ResolveSafePath(QDir::tempPath(), name).isEmpty()) {
        OfflineManagerLog.LogText(QStringLiteral("refused the offline file ") + name,
                                  "AnnounceOfflineFile");
        return false;
    }
    auto guard = Guard();
    if (TFileTransSession *known = FindSessionBySID(sid, false)) {
        // Announced twice (the push and the sign-in reply), or offered online before the
        // sender moved it to the server: the offline one takes the online one's place.
        if (known->FIsOfflineFiles || known->FSenderIsMe || known->FSender_UserId != senderId
            || known->FSessionState != ftssWaiting)
            return false;
        Notices::OnRemoveFileTransSession.Fire(known);
        RemoveSession(known);
    }
    QString nickName;
    QString actualName;
    GlobalClient->ContactManager()->StrangerNeeded(senderId, QString(), QString(), QString(),
                                                   true);
    if (TOtherUser *sender = GlobalClient->FindOtherUser(QString::number(senderId))) {
        nickName = sender->NickName();
        actualName = sender->ActualName();
    }
    auto session = NewIncoming(senderId, nickName, actualName, sid, name, isDir);
    session->FIsOfflineFiles = true;
    InsertSession(std::move(session));
    return true;
}

void TFileTransManager::OnGetOfflineFilesAckExecute(const TBitDocument &ADoc)
{
    if (ADoc.GetInt32(u"errorcode", -1) != 0)
        return;
    if (const TBitNode *list = ADoc.FindNode(u"offlinefiles")) {
        for (const TBitNode *item : *list->ChildNodes())
            AnnounceOfflineFile(item);
    }
}

void TFileTransManager::OnServer_UploadOfflineFilesCompleteExecute(const TBitDocument &ADoc)
{
    if (AnnounceOfflineFile(ADoc.Root()))
        Notices::OnActiveFileTransMng.Fire();
}
