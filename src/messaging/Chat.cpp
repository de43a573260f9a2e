// The chat manager: its life cycle, the server documents it handles and the queues of
// picture and voice transfers. Sending, receiving and the markup of message content live in
// ChatSending.cpp, ChatReceiving.cpp and ChatMarkup.cpp.
#include "messaging/Chat.h"

#include "core/BindingEvents.h"
#include "core/ContentText.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "core/SafePath.h"
#include "directory/ShareFiles.h"
#include "messaging/ChatShared.h"
#include "messaging/Database.h"
#include "messaging/SuperObjectTransfers.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <exception>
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
    FPictureTimer.setSingleShot(true);
    QObject::connect(&FPictureTimer, &QTimer::timeout,
                     [this] { ChatLog.Guard("AskForDuePictures", [&] { AskForDuePictures(); }); });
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
    FPictureTimer.stop();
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
    {
        std::lock_guard guard(FStoredMessageListLock);
        FStoredMessageWatch = true;
    }
    WatchStoredMessages();
    RestoreUnread();
    // What a sign-out interrupted goes now.
    FSuperObjectUploadThread->SetEvent();
    FSuperObjectDownloadThread->SetEvent();
}

void TChatManager::UpdateDataWhenLogout()
{
    {
        std::lock_guard guard(FStoredMessageListLock);
        FStoredMessageWatch = false;
    }
    FStoredMessageTimer.stop();
    FStoreRetryTimer.stop();
    FSentSinceSignIn.clear();
    // The pictures of messages still going up wait with their messages: each message is told
    // waiting now, and goes again whole, once, at the next sign-in.
    std::vector<std::shared_ptr<RequestDetail::TState>> waiting;
    {
        std::lock_guard guard(FSuperObjectUploadListLock);
        for (auto it = FSuperObjectUploadList.begin(); it != FSuperObjectUploadList.end();) {
            if (!it->Request) {
                ++it;
                continue;
            }
            waiting.push_back(it->Request);
            it = FSuperObjectUploadList.erase(it);
        }
    }
    for (const std::shared_ptr<RequestDetail::TState> &request : waiting) {
        TRequestResult lost;
        lost.Outcome = TRequestOutcome::Lost;
        lost.Reason = RequestTexts::ConnectionEnded();
        TRequest::Resolve(request, std::move(lost));
    }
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
    }
    FSuperObjectUploadThread->SetEvent();
}

void TChatManager::AddSuperObjectDownloadItem(TSuperObjectClass ACategory, qint32 AId,
                                              const QString &AMsgId, const QString &ACode)
{
    {
        std::lock_guard guard(FSuperObjectDownloadListLock);
        // Asked twice before the first answer (announced while awaited), it is fetched once.
        const bool queued = std::any_of(FSuperObjectDownloadList.begin(),
                                        FSuperObjectDownloadList.end(), [&](const auto &AItem) {
                                            return AItem.Category == ACategory && AItem.Id == AId
                                                   && AItem.MsgId == AMsgId
                                                   && AItem.SuperObjectCode == ACode;
                                        });
        if (!queued)
            FSuperObjectDownloadList.push_back(
                {ACategory, AId, AMsgId, ACode, QString(), QString()});
    }
    FSuperObjectDownloadThread->SetEvent();
}

QString TChatManager::SuperObjectFile(const QString &ACode)
{
    const QString name = GetFileNameFromSuperObjectCode(ACode);
    const TCurrentUser *user = GlobalClient ? GlobalClient->CurrentUser() : nullptr;
    const QString folder = user ? user->GetUserPath_ChatFiles() : QString();
    if (folder.isEmpty() || name.contains(u'/') || name.contains(u'\\'))
        return QString();
    return ResolveSafePath(folder, name);
}

void TChatManager::AwaitPictures(const TReceivedMessage &AMessage)
{
    const TSuperObjectClass category = AMessage.Team ? AMessage.Team->ChatCategory : socChat;
    // One-to-one pictures are fetched from their sender, a team's from the team.
    const qint32 id = AMessage.Team ? AMessage.Id : AMessage.SenderId;
    const auto due = std::chrono::steady_clock::now() + FTimings.PictureWait;
    for (const TContentPiece &piece : SplitContent(AMessage.Content, false)) {
        if (piece.Element && piece.Text.startsWith(QLatin1String("[Msg_Image]")))
            AwaitPictureItem({category, id, AMessage.MsgId, piece.Text, QString(), QString()},
                             due);
    }
}

void TChatManager::AwaitPicture(const QString &AMsgId, const QString &ACode)
{
    const auto same = [&](const TAwaitedPicture &AWaited) {
        return AWaited.Item.MsgId == AMsgId && AWaited.Item.SuperObjectCode == ACode;
    };
    if (std::any_of(FAwaitedPictures.begin(), FAwaitedPictures.end(), same))
        return;
    // Where it is fetched from is the stored message's: its team, or its sender.
    TDatabaseManager *db = GlobalClient ? GlobalClient->DatabaseManager() : nullptr;
    if (!db || AMsgId.isEmpty())
        return;
    TSuperObjectItem item{socChat, 0, AMsgId, ACode, QString(), QString()};
    try {
        QString team;
        db->FindGroupOrRoomMessageInfo(AMsgId, item.Id, team);
        if (team == QLatin1String("group")) {
            item.Category = socGroupChat;
        } else if (team == QLatin1String("room")) {
            item.Category = socRoomChat;
        } else {
            int to = 0;
            db->FindMessageInfo(AMsgId, item.Id, to);
        }
    } catch (const std::exception &) {
        return; // no history open: nobody signed in
    }
    if (item.Id != 0)
        AwaitPictureItem(std::move(item), std::chrono::steady_clock::now());
}

void TChatManager::AwaitPictureItem(TSuperObjectItem AItem,
                                    std::chrono::steady_clock::time_point ADue)
{
    const QString file = SuperObjectFile(AItem.SuperObjectCode);
    if (!file.isEmpty() && QFileInfo(file).isFile())
        return;
    // A code that names no file here never becomes a picture: it is answered at once.
    if (file.isEmpty())
        ADue = std::chrono::steady_clock::now();
    FAwaitedPictures.push_back({std::move(AItem), ADue});
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(ADue - std::chrono::steady_clock::now());
    if (!FPictureTimer.isActive() || wait.count() < FPictureTimer.remainingTime())
        FPictureTimer.start(int(std::max<qint64>(0, wait.count())));
}

void TChatManager::AskForDuePictures()
{
    const auto now = std::chrono::steady_clock::now();
    std::vector<TSuperObjectItem> due;
    std::erase_if(FAwaitedPictures, [&](TAwaitedPicture &AWaited) {
        if (AWaited.Due > now)
            return false;
        due.push_back(std::move(AWaited.Item));
        return true;
    });
    for (const TSuperObjectItem &item : due) {
        const QString file = SuperObjectFile(item.SuperObjectCode);
        if (file.isEmpty() || !QFileInfo(file).isFile())
            AddSuperObjectDownloadItem(item.Category, item.Id, item.MsgId, item.SuperObjectCode);
    }
    if (FAwaitedPictures.empty())
        return;
    const auto next = std::min_element(
        FAwaitedPictures.begin(), FAwaitedPictures.end(),
        [](const TAwaitedPicture &A, const TAwaitedPicture &B) { return A.Due < B.Due; });
    FPictureTimer.start(int(std::max<qint64>(
        0, std::chrono::ceil<std::chrono::milliseconds>(next->Due - now).count())));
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
