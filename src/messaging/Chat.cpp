// The chat manager: its life cycle, the server documents it handles and the queues of
// picture and voice transfers. Sending, receiving and the markup of message content live in
// ChatSending.cpp, ChatReceiving.cpp and ChatMarkup.cpp.
#include "messaging/Chat.h"

#include "core/BindingEvents.h"
#include "directory/ShareFiles.h"
#include "messaging/ChatShared.h"
#include "messaging/Database.h"
#include "messaging/SuperObjectTransfers.h"

#include <QCoreApplication>

#include <utility>

using namespace ChatShared;

// ---------------------------------------------------------------- life cycle

TChatManager::TChatManager()
{
    FStoredMessageTimer.setInterval(int(FTimings.StoredMessageInterval.count()));
    FStoredMessageTimer.setObjectName(QStringLiteral("StoredMessage"));
    FStoreRetryTimer.setObjectName(QStringLiteral("StoreRetry"));
    QObject::connect(&FStoredMessageTimer, &QTimer::timeout, [this] { OnStoredMessageTimer(); });
    QObject::connect(&FStoreRetryTimer, &QTimer::timeout, [this] { OnStoreRetryTimer(); });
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
    *FAlive = false;
    UnInstallBindingEvents();
    FStoredMessageTimer.stop();
    FStoreRetryTimer.stop();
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
    bind("Chat.GetSynchronizeMessagesBySID[ACK]",
         &TChatManager::OnGetSynchronizeMessagesBySIDAckExecute,
         "OnGetSynchronizeMessagesBySIDAckExecute");
    // A file shared from a conversation: its message goes out once the file is up.
    for (const TTeamKind *kind : {&TTeamKind::Group(), &TTeamKind::Room()}) {
        const TShareFileNotices &notices =
            kind == &TTeamKind::Room() ? Notices::RoomShareFiles : Notices::GroupShareFiles;
        FBindingEvents.push_back(
            notices.OnUploadFinish.Subscribe([this, kind](TShareUploadItem *item) {
                ChatLog.Guard("SendShareFileMessage", [&] { SendShareFileMessage(*kind, *item); });
            }));
        // A share that failed is never announced: its message says so in the history,
        // whatever window is open.
        FBindingEvents.push_back(
            notices.OnUploadRefresh.Subscribe([this, kind](TShareUploadItem *item) {
                if (!item->TransmitError || item->MsgId.isEmpty())
                    return;
                ChatLog.Guard("OnShareUploadFailed", [&] {
                    if (TDatabaseManager *history = HistoryForUnsent())
                        SetSendState(*history, kind->ChatCategory, item->MsgId, ssUploadFailed,
                                     "OnShareUploadFailed");
                });
            }));
    }
}

void TChatManager::UnInstallBindingEvents()
{
    FBindingEvents.clear();
}

void TChatManager::InitWhenLoginSuccess(TBitDocument *)
{
    KeepSyncStart();
    FStoredMessageTimer.setInterval(int(FTimings.StoredMessageInterval.count()));
    FStoredMessageTimer.start();
    RestoreUnread();
    // What a sign-out interrupted goes now.
    FSuperObjectUploadThread->SetEvent();
    FSuperObjectDownloadThread->SetEvent();
}

void TChatManager::UpdateDataWhenLogout()
{
    FStoredMessageTimer.stop();
    FStoreRetryTimer.stop();
    FSentSinceSignIn.clear();
    // The SMS the server never answered are told as their requests are lost with the
    // connection (SMSAnswered).
    {
        // A question about held messages asked on the connection that ended gets no answer:
        // it is asked again on the next one.
        std::lock_guard guard(FStoredMessageListLock);
        for (const std::unique_ptr<TStoredMessage> &m : FStoredMessageList)
            m->Checked = false;
    }
    // The next sign-in asks for what a failed store missed from the history's own marks:
    // the files may be another user's by then.
    FStoreFailedSids.clear();
    FStoreFailuresAsked.clear();
    FResyncSids.clear();
    FStoreFailureTold = false;
}

// ---------------------------------------------------------------- picture and voice queues

void TChatManager::AddSuperObjectUploadItem(TSuperObjectClass ACategory, qint32 AId,
                                            const QString &AMsgId, const QString &ACode,
                                            const QString &AFilePath)
{
    {
        std::lock_guard guard(FSuperObjectUploadListLock);
        FSuperObjectUploadList.push_back({ACategory, AId, AMsgId, ACode, AFilePath, QString()});
        WatchUploads(AMsgId, [](const TRequestResult &) {});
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
