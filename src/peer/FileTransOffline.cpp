// The offline road of a file-transfer session: the sender uploads the file or folder to the
// server in a chain of requests on one sub-command connection, and the receiver downloads it
// the same way once the user accepts it, then tells the sender with a chat message.
#include "peer/FileTrans.h"

#include "core/BitDocument.h"
#include "core/Config.h"
#include "core/ContentText.h"
#include "core/CurrentUser.h"
#include "core/DisplayText.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "core/OtherUser.h"
#include "core/SafePath.h"
#include "core/SubCmdTransfer.h"
#include "core/UserPrompt.h"
#include "core/WriteFailure.h"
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

namespace {

const TLogScope OfflineManagerLog{"Client.FileTrans", "TFileTransManager"};

// Data moves in blocks of at most this many bytes, one request each.
constexpr qint64 OfflineBlockSize = 262144;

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
    // The server keeps names as plain text: the code's form of the name stays in the code. A
    // file's name is its last part here, "\" a character of it, as the online road sends it.
    return name.isEmpty() ? OfferedName() : FileNameFromCode(name);
}

void TFileTransSession::UpdateRate(qint64 ABytes)
{
    FOfflineRate.Update(ABytes, GetTickCount());
    FRate = FOfflineRate.CurRate();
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
    TBitNode *root = ARequest.Root();
    SetNode<TBitNode_String>(root, "sid", ASession.FSID);
    SetNode<TBitNode_Int32>(root, "sender_userid", ASession.FSender_UserId);
    SetNode<TBitNode_Int32>(root, "receiver_userid", ASession.FReceiver_UserId);
    if (AWithName) {
        SetNode<TBitNode_String>(root, "filenameordir", AFileNameOrDir);
        SetNode<TBitNode_Bool32>(root, "isdir", ASession.FIsDir);
    }
}

// The offline road's waits: a server that cannot be reached is tried until the worker is told
// to stop (a restarted server takes the transfer up again), but one that takes a request and
// does not answer it, sent once more, ends the transfer: its card would say for ever that it
// is under way.
TSubCmdTimings OfflineTimings(const TFileTransTimings &ATimings)
{
    TSubCmdTimings timings;
    timings.ConnectTimeOut = ATimings.OfflineConnectWait;
    timings.ResendAfter = std::chrono::milliseconds(ATimings.OfflineResendAfter);
    timings.MaxSends = 2;
    return timings;
}

// What both directions share: the session's worker, its progress and its failure.
template <class Chain> class TOfflineChain : public Chain {
public:
    TOfflineChain(TFileTransSession &ASession, TWorker &AThread)
        : Chain(
            OfflineTimings(ASession.FFileTransManager->Timings()),
            [&AThread] { return AThread.Terminated(); }, OfflineBlockSize),
          FSession(ASession), FThread(AThread)
    {
    }

protected:
    void Progress(qint64 ABytes, int APercent) override
    {
        if (APercent >= 0) {
            FSession.FPercentage = APercent;
            FSession.UpdateRate(ABytes);
        }
        FSession.FFileTransManager->RefreshSession(&FSession);
    }
    void Entering(int AIndex) override { FSession.FCurFileIndex = AIndex; }

    TFileTransSession &FSession;
    TWorker &FThread;
};

// The sender's upload: the session's file or folder under its offline name.
class TOfflineUpload : public TOfflineChain<TSubCmdUpload> {
public:
    TOfflineUpload(TFileTransSession &ASession, TWorker &AThread)
        : TOfflineChain(ASession, AThread), FName(ASession.OfflineName()),
          FFolder(QDir::cleanPath(ASession.FFileNameOrDir))
    {
    }

protected:
    void Start(TBitDocument &ARequest) override
    {
        StartOrFinish(ARequest, "FileTrans.UploadOfflineFilesStart");
    }
    void Block(TBitDocument &ARequest) override
    {
        FillHead(ARequest, "FileTrans.UploadOfflineFilesData", FSession, FName, true);
    }
    void Finish(TBitDocument &ARequest) override
    {
        StartOrFinish(ARequest, "FileTrans.UploadOfflineFilesComplete");
    }
    // A folder's items go by their paths below it, so the server can tell them apart.
    QString EntryName(const TFileItem &AEntry) const override
    {
        if (!FSession.FIsDir)
            return FName;
        return FName + QLatin1Char('\\')
               + AEntry.FileName.mid(FFolder.size() + 1).replace(u'/', u'\\');
    }

private:
    void StartOrFinish(TBitDocument &ARequest, const char *AName)
    {
        FillHead(ARequest, AName, FSession, FName, true);
        SetNode<TBitNode_Int32>(ARequest.Root(), "allfilecount", FSession.FAllFileCount);
        SetNode<TBitNode_Int64>(ARequest.Root(), "allfilesize", FSession.FAllFileSize);
    }

    const QString FName;
    const QString FFolder;
};

// The receiver's download into the session's target path.
class TOfflineDownload : public TOfflineChain<TSubCmdDownload> {
public:
    using TOfflineChain::TOfflineChain;

    // The server listed nothing: it holds the files no longer.
    bool ServerDeleted() const { return FServerDeleted; }

protected:
    void Start(TBitDocument &ARequest) override
    {
        FillHead(ARequest, "FileTrans.DownloadOfflineFilesStart", FSession,
                 FSession.FFileNameOrDir, true);
    }
    bool Listed(const TBitDocument &AReply, std::vector<TEntry> &AEntries) override
    {
        TFileItems items;
        qint64 total = 0;
        if (const TBitNode *list = AReply.FindNode(u"offlinefiles")) {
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
            FServerDeleted = true;
            return Fail(QStringLiteral("the server holds no file for ") + FSession.FSID);
        }
        // Every name is checked before anything is written.
        for (const TFileItem &item : items) {
            const QString local =
                FSession.FIsDir ? FSession.LocalPathOf(item.FileName) : FSession.FTargetPath;
            if (local.isEmpty())
                return Fail(QStringLiteral("refused the offered name ") + item.FileName);
            AEntries.push_back({item, local});
        }
        TFileTransManager *manager = FSession.FFileTransManager;
        if (!OnUIThread(FThread, [&] {
                auto guard = manager->Guard();
                FSession.FAllFiles = items;
                FSession.FAllFileCount = qint32(items.size());
                FSession.FAllFileSize = total;
            }))
            return EndAs(TTransferEnd::Abandoned);
        manager->RefreshSession(&FSession);
        return true;
    }
    void Block(TBitDocument &ARequest) override
    {
        FillHead(ARequest, "FileTrans.DownloadOfflineFilesData", FSession, QString(), false);
    }
    void Finish(TBitDocument &ARequest) override
    {
        FillHead(ARequest, "FileTrans.DownloadOfflineFilesComplete", FSession,
                 FSession.FFileNameOrDir, true);
    }
    QString FilePath(const TFileItem &, const QString &APath) override
    {
        QString local = APath;
        if (GlobalClient->Config()->FileTransOptions()->RenameExecuteFile()
            && IsExecutableFileExt(local))
            local += RenamedProgramSuffix;
        // A file that is there is never replaced (the new one takes a free name), but for the
        // one the person chose to replace: the new one is written beside it and takes its
        // place once whole.
        QString written;
        if (FSession.FReplaceTarget && !FSession.FIsDir && local == FSession.FTargetPath
            && QFileInfo(local).isFile()) {
            FReplaced = local;
            written = TFileTransManager::GetLocalFileName(local + QStringLiteral(".download.tmp"));
        } else {
            local = TFileTransManager::GetLocalFileName(local);
            written = local;
        }
        if (!FSession.FIsDir) {
            OnUIThread(FThread, [&] {
                auto guard = FSession.FFileTransManager->Guard();
                FSession.SetTargetPath(local);
            });
        }
        if (!FSession.FMsgId.isEmpty() && GlobalClient->DatabaseManager()
            && !GlobalClient->DatabaseManager()->SaveLocalFileNameMessage(
                FSession.FMsgId, QFileInfo(local).fileName()))
            OfflineManagerLog.LogText(QStringLiteral("the history keeps no file name for ")
                                          + FSession.FMsgId,
                                      "DownloadOfflineFiles");
        return written;
    }
    QString Replaces(const QString &AWritten) const override
    {
        Q_UNUSED(AWritten);
        return FReplaced;
    }

private:
    bool FServerDeleted = false;
    QString FReplaced;
};

} // namespace

void TFileTransSession::UploadOfflineFilesByThread(TWorker &AThread)
{
    TFileTransManager *manager = FFileTransManager;
    GetAllFiles();
    FAllFileCount = qint32(FAllFiles.size());
    manager->RefreshSession(this);
    const TFileItems items = FAllFiles;
    FCurFileIndex = 0;
    TOfflineUpload upload(*this, AThread);
    upload.SetWakeEvent(&AThread.WakeEvent());
    switch (upload.Run(items)) {
    case TTransferEnd::Completed:
        break;
    case TTransferEnd::Failed:
        OfflineFailed(upload.Failure(), upload.FailureReason(), true);
        return;
    case TTransferEnd::Cancelled:
    case TTransferEnd::Abandoned:
        return;
    }
    OnUIThread(AThread, [&] {
        FSessionState = ftssCompleted;
        FTransmitCompleted = true;
        FPercentage = 100;
        FCompleteTime = Now();
        FCompleteTimeString = DateTimeToStdStr(FCompleteTime);
        manager->AnnounceInputBoxFile(*this);
        RecordCompletion();
        Notices::OnCompleteFileTransSession.Fire(this);
        manager->SaveHistorySessions(true);
    });
}

void TFileTransSession::DownloadOfflineFilesByThread(TWorker &AThread)
{
    TFileTransManager *manager = FFileTransManager;
    FCurFileIndex = 0;
    TOfflineDownload download(*this, AThread);
    download.SetWakeEvent(&AThread.WakeEvent());
    switch (download.Run()) {
    case TTransferEnd::Completed:
        break;
    case TTransferEnd::Failed: {
        // A file the server no longer holds cannot be fetched again, nor one this side cannot
        // write whatever the person does (its name too long here); anything else can.
        const bool local = download.LocalErrno() != 0;
        OfflineFailed(
            download.Failure(),
            download.ServerDeleted()
                ? QCoreApplication::translate("TFileTransManager", "服务器上的文件已删除")
                : download.FailureReason(),
            local ? RetryableWriteFailure(download.LocalErrno()) : !download.ServerDeleted());
        if (download.ServerDeleted())
            OnUIThread(AThread, [&] { Notices::OnServerDeleteFileTransSession.Fire(this); });
        return;
    }
    case TTransferEnd::Cancelled:
    case TTransferEnd::Abandoned:
        return;
    }
    OnUIThread(AThread, [&] {
        FSessionState = ftssCompleted;
        FPercentage = 100;
        FCompleteTime = Now();
        FCompleteTimeString = DateTimeToStdStr(FCompleteTime);
        FTransmitCompleted = true;
        Notices::OnCompleteFileTransSession.Fire(this);
        if (TChatManager *chat = GlobalClient->ChatManager()) {
            chat->SendAutoReply(FSender_UserId, TFileTransManager::ReceiptText(FFileNameOrDir),
                                QStringLiteral("[微软雅黑], 9, [], [000000]"));
        }
        manager->SaveHistorySessions(true);
    });
}

void TFileTransSession::OfflineFailed(const QString &AWhy, const QString &AReason, bool ARetryable)
{
    FFileTransManager->FailOfflineSession(FSID, EP2PFileError(AWhy, AReason, false), ARetryable);
}

// ---- the manager's part ----------------------------------------------------------------

QString TFileTransManager::ReceiptText(const QString &AFileName)
{
    // The sender's name for the file, made safe to show as one line that cannot reorder the
    // rest of the receipt, in the content form of typed text.
    return QStringLiteral(" 对方已接收了文件 ")
           + EscapeTypedText(
               DisplayText(TDatabaseManager::StripGuidTail(LocalFileName(AFileName))));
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
    // The offered name becomes a name in one of the user's folders, by the rule the online
    // road reads it by.
    if (sid.isEmpty() || senderId == 0 || !OfferedNameStorable(name, isDir)) {
        OfflineManagerLog.LogText(QStringLiteral("refused the offline file ") + name,
                                  "AnnounceOfflineFile");
        return false;
    }
    auto guard = Guard();
    if (TFileTransSession *known = FindSessionBySID(sid, false)) {
        // Announced twice (the push and the sign-in reply), or offered online before the
        // sender moved it to the server, whether the online offer still waits or ended here
        // when one side left: the offline one takes the online one's place.
        if (known->FIsOfflineFiles || known->FSenderIsMe || known->FSender_UserId != senderId
            || (known->FSessionState != ftssWaiting && !known->FSessionError))
            return false;
        RemoveP2PFileTemporaries(known->FPartialFile);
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
    session->FFileShowName = TFileTransSession::OfferedShowName(name, true);
    InsertSession(std::move(session));
    return true;
}

TFileTransSession *TFileTransManager::AddOfflineFileSession(const QString &ASID,
                                                            const QString &AFileName,
                                                            const QString &AMsgId,
                                                            qint32 ASenderId, qint32 AReceiverId)
{
    auto guard = Guard();
    if (TFileTransSession *known = FindSessionBySID(ASID, false))
        return known;
    auto session = std::make_unique<TFileTransSession>(this);
    session->FMsgId = AMsgId;
    session->FSender_UserId = ASenderId;
    session->FReceiver_UserId = AReceiverId;
    session->FSenderIsMe = false;
    session->FSID = ASID;
    session->FFileNameOrDir = AFileName;
    session->FFileShowName = TFileTransSession::OfferedShowName(AFileName, true);
    session->FIsDir = false;
    session->FIsOfflineFiles = true;
    session->CreateExtIcon();
    TFileTransSession *added = session.get();
    InsertSession(std::move(session));
    return added;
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
