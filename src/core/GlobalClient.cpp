#include "core/GlobalClient.h"
#include "core/GlobalClientLog.h"

#include "core/BindingEvents.h"
#include "core/BitDocument.h"
#include "core/Config.h"
#include "core/CurrentUser.h"
#include "core/DocumentPayload.h"
#include "core/ECC.h"
#include "core/Exception.h"
#include "core/ExceptionLogger.h"
#include "core/FaceDownloads.h"
#include "core/IMHTTPServer.h"
#include "core/JSOLECLASS.h"
#include "core/LocalUsers.h"
#include "core/LoginParams.h"
#include "core/Notices.h"
#include "core/PendingRequests.h"
#include "core/Request.h"
#include "core/RequestNames.h"
#include "core/SafePath.h"
#include "core/SubCmdObjects.h"
#include "directory/AddressList.h"
#include "directory/Contacts.h"
#include "directory/Departments.h"
#include "directory/Groups.h"
#include "directory/Recents.h"
#include "directory/Rooms.h"
#include "directory/Search.h"
#include "directory/WebApps.h"
#include "directory/WebVisitors.h"
#include "messaging/Chat.h"
#include "messaging/Database.h"
#include "messaging/MsgBox.h"
#include "peer/AVChat.h"
#include "peer/FileTrans.h"
#include "peer/RemoteDesktop.h"
#include "platform/DesktopActivity.h"
#include "platform/Memory.h"
#include "platform/UIDispatcher.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <utility>

TGlobalClient *GlobalClient = nullptr;
QString DefaultSupportsServerVersion = QStringLiteral("1.0.1.1");

const TLogScope GlobalClientLog{"Client.GlobalClient", "TGlobalClient", "TNotifyFromServer"};

namespace {

// The curve texts of the safe session: public parameters shared with the server, not secrets
// (the private key is a setting of TECC).
const QString ClientPrimeText = QStringLiteral("5A3F91C7");
const QString ServerPrimeText = QStringLiteral("C4E2B86D");
const QString RandomParamterText = QStringLiteral("3B9D27E4A1F6");

} // namespace

struct TGlobalClient::TNetworkCandidate {
    TNetworkItem Item;
    bool Answered = false; // to this sign-in's measurement
};

// ---- Life cycle -------------------------------------------------------------------------------

TGlobalClient::TGlobalClient()
    : FClientRun(QString::number(QRandomGenerator::system()->generate64()))
{
    GlobalClient = this;
    // The sign-in reply of a large organisation passes through buffers of megabytes.
    KeepLargeBlocksOffTheHeap();
    FClientECC = std::make_unique<TECC>();
    FServerPublicECC = std::make_unique<TPublicECC>();
    GlobalClientLog.Guard("Create", [&] {
        FClientECC->Init(ClientPrimeText);
        FServerPublicECC->Init(ServerPrimeText);
        FClientECC->SetRandomParamter(RandomParamterText);
        FServerPublicECC->SetRandomParamter(RandomParamterText);
        FClientECC->SetPrivateKey(TECC::PrivateKeySetting());
    });
    FMainCmdSocket = std::make_unique<TTCPClient>();
    FPendingRequests =
        std::make_unique<TPendingRequests>([this] { return FTimings.RequestAnswerWait; });
    FMainCmdSocket->SetOnRecvData(
        [this](TTCPClient *sender, PTCPRECVDATA data) { OnMainCmdRecvData(sender, data); });
    FMainCmdSocket->SetOnDisconnect([this](TTCPClient *sender) { OnMainCmdDisconnect(sender); });
    CreateAppRootSubDirectories();
    // The notification sounds the options name are the program's own until the user picks
    // others.
    AppPaths::InstallShippedSounds();

    FLoginParams = std::make_unique<TLoginParams>(this);
    FServerInfo = std::make_unique<TServerInfo>(this);
    FCurrentUser = std::make_unique<TCurrentUser>(this);
    FLocalUserManager = std::make_unique<TLocalUserManager>(this);
    FLocalUserManager->LoadLocalUsers();
    FConfig = std::make_unique<TConfigManager>(this);

    FDepartmentManager = std::make_unique<TDepartmentManager>();
    FContactManager = std::make_unique<TContactManager>();
    FAddressListManager = std::make_unique<TAddressListManager>();
    FGroupManager = std::make_unique<TGroupManager>();
    FRoomManager = std::make_unique<TRoomManager>();
    FWebVisitorManager = std::make_unique<TWebVisitorManager>();
    FWebAppManager = std::make_unique<TWebAppManager>();
    FRecentItemManager = std::make_unique<TRecentItemManager>();
    FChatManager = std::make_unique<TChatManager>();
    FAVChatManager = std::make_unique<TAVChatManager>();
    FFileTransManager = std::make_unique<TFileTransManager>();
    FRemoteDesktopManager = std::make_unique<TRemoteDesktopManager>();
    FMsgBoxManager = std::make_unique<TMsgBoxManager>();
    FDatabaseManager = std::make_unique<TDatabaseManager>();
    FSearchManager = std::make_unique<TSearchManager>();

    FIMHTTPSERVER = std::make_unique<TIMHTTPServer>();
    // Without its scripts the session still works; only web-application tokens fail.
    GlobalClientLog.Guard("Create", [&] { FJSOLECLASS = std::make_unique<TJSOLECLASS>(); });
    InstallBindingEvents();
}

TGlobalClient::~TGlobalClient()
{
    Logout();
    WaitForCachedReply();
    UnInstallBindingEvents();
    // Transfers, calls and remote desktops run workers that read the configuration, the
    // server's ports and the user's folders: they are stopped and joined while all of those
    // still exist.
    FFileTransManager.reset();
    FAVChatManager.reset();
    FRemoteDesktopManager.reset();
    *FAlive = false;
    FDepartmentManager.reset();
    FContactManager.reset();
    FAddressListManager.reset();
    FGroupManager.reset();
    FRoomManager.reset();
    FWebVisitorManager.reset();
    FWebAppManager.reset();
    FRecentItemManager.reset();
    FChatManager.reset();
    FMsgBoxManager.reset();
    FDatabaseManager.reset();
    FSearchManager.reset();
    // Last of the data the managers read: the group and room shared-file workers stop with
    // their managers above.
    FLoginParams.reset();
    FServerInfo.reset();
    FCurrentUser.reset();
    FLocalUserManager.reset();
    FConfig.reset();
    FMainCmdSocket.reset();
    FServerPublicECC.reset();
    FClientECC.reset();
    ClearDelayDownItemList();
    FDelayDownTimer.reset();
    FLoginStatusAutoChangeTimer.reset();
    FIMHTTPSERVER.reset();
    FJSOLECLASS.reset();
    if (GlobalClient == this)
        GlobalClient = nullptr;
}

void TGlobalClient::InstallBindingEvents()
{
    using Handler = void (TGlobalClient::*)(TBindingEvent *);
    const std::pair<const char *, Handler> table[] = {
        {"Users.CreateSafeSession[ACK]", &TGlobalClient::OnCreateSafeSessionAckExecute},
        {"Users.Register[ACK]", &TGlobalClient::OnRegisterAckExecute},
        {"Users.Login[ACK]", &TGlobalClient::OnLoginAckExecute},
        {"Users.Logout[ACK]", &TGlobalClient::OnLogoutAckExecute},
        {"Server:ForceOffline", &TGlobalClient::OnServer_ForceOfflineExecute},
        {"Users.GetUserInfo[ACK]", &TGlobalClient::OnGetUserInfoAckExecute},
        {"Users.ChangeUserInfo[ACK]", &TGlobalClient::OnChangeUserInfoAckExecute},
        {"Users.ChangeSignature[ACK]", &TGlobalClient::OnChangeSignatureAckExecute},
        {"Users.ChangeLoginStatus[ACK]", &TGlobalClient::OnChangeLoginStatusAckExecute},
        {"Users.UpdateUserJoinSetting[ACK]", &TGlobalClient::OnUpdateUserJoinSettingAckExecute},
        {"Users.GetPwdProtection[ACK]", &TGlobalClient::OnGetPwdProtectionAckExecute},
        {"Users.SetPwdProtection[ACK]", &TGlobalClient::OnSetPwdProtectionAckExecute},
        {"Users.ValidatePwdProtection[ACK]", &TGlobalClient::OnValidatePwdProtectionAckExecute},
        {"Users.ChangePassword[ACK]", &TGlobalClient::OnChangePasswordAckExecute},
        {"Users.UpdateSMSLimit[ACK]", &TGlobalClient::OnUpdateSMSLimitAckExecute},
        {"Users.ChangeLinkDepart[ACK]", &TGlobalClient::OnChangeLinkDepartAckExecute},
        {"Server:OtherUserLogin", &TGlobalClient::OnServer_OtherUserLoginExecute},
        {"Server:OtherUserLogout", &TGlobalClient::OnServer_OtherUserLogoutExecute},
        {"Server:OtherUserLoginStatusChanged",
         &TGlobalClient::OnServer_OtherUserLoginStatusChangedExecute},
        {"Server:OtherUserInfoChanged", &TGlobalClient::OnServer_OtherUserInfoChangedExecute},
        {"Server:OtherUserSignatureChanged",
         &TGlobalClient::OnServer_OtherUserSignatureChangedExecute},
        {"Server:OtherUserFaceChanged", &TGlobalClient::OnServer_OtherUserFaceChangedExecute},
        {"Server:OtherUserPhotoChanged", &TGlobalClient::OnServer_OtherUserPhotoChangedExecute},
        {"Server:ReceivedSysMsg", &TGlobalClient::OnServer_ReceivedSysMsgExecute},
    };
    for (const auto &entry : table)
        FSubscriptions.push_back(
            GlobalClientLog.Bind(this, QString::fromLatin1(entry.first), entry.second));
}

void TGlobalClient::UnInstallBindingEvents()
{
    FSubscriptions.clear();
}

// ---- Requests and received documents ----------------------------------------------------------

TRequest TGlobalClient::SendMainCmdData(TBitDocument &ABtdoc)
{
    const QString name = ABtdoc.Name();
    return GlobalClientLog.Guard(
        "SendMainCmdData", TRequest::NotSent(name, RequestTexts::NotBuilt()), [&]() -> TRequest {
            const TRequestName *row = RequestNames::Find(name);
            // The stand-in server's test hooks are asked by tests through the same road.
            const bool testHook = name.startsWith(u"Test.");
            if (!row && !testHook) {
                GlobalClientLog.LogText(QStringLiteral("\"%1\" is not a request of the program")
                                            .arg(name),
                                        "SendMainCmdData");
                return TRequest::NotSent(name, RequestTexts::NotBuilt());
            }
            const bool signIn = row && row->Role == TRequestRole::SignIn;
            if (!FMainCmdSocket->Connected() || (!signIn && !testHook && !FLogined))
                return TRequest::NotSent(name);
            TRequest request = TRequest::Waiting(name);
            // An ask the server must take once goes with a key, which it keeps when asked
            // again right after it was lost, so that the server takes the two as one.
            QByteArray content;
            QString key;
            if (row && row->Once) {
                for (const char16_t *own : {u"requestid", u"requestkey"}) {
                    if (TBitNode *node = ABtdoc.FindNode(QStringView(own))) {
                        ABtdoc.Root()->ChildNodes()->Remove(node);
                        delete node;
                    }
                }
                content = QCryptographicHash::hash(ABtdoc.SaveToBytes(), QCryptographicHash::Md5);
                key = FPendingRequests->KeyFor(name, content);
                TBitDocument::CreateNode<TBitNode_String>(ABtdoc.Root(),
                                                          QStringLiteral("requestkey"))
                    ->SetValue(key);
            }
            const qint32 id = FPendingRequests->Add(request, content, key);
            if (TBitNode *node = ABtdoc.FindNode(u"requestid"))
                static_cast<TBitNode_Int32 *>(node)->SetValue(id);
            else
                TBitDocument::CreateNode<TBitNode_Int32>(ABtdoc.Root(), QStringLiteral("requestid"))
                    ->SetValue(id);
            // A write that fails ends the connection, which settles the request as lost.
            const QByteArray bytes = ABtdoc.SaveToBytes();
            FMainCmdSocket->SendData(bytes.constData(), quint32(bytes.size()), 0, 0);
            return request;
        });
}

void TGlobalClient::OnMainCmdRecvData(TTCPClient *, PTCPRECVDATA lpRecvData)
{
    bool loginReply = false;
    // Once the sign-in reply, its document and its bytes are gone, what they leave free in the
    // heaps of the threads that built them goes back to the system, here off the UI thread.
    const auto release = qScopeGuard([&loginReply] {
        if (loginReply)
            ReleaseUnusedMemory();
    });
    GlobalClientLog.Guard("OnMainCmdRecvData", [&] {
        if (lpRecvData->dwReserved1 != 0 && lpRecvData->dwReserved1 != 1)
            return;
        const QByteArray payload =
            QByteArray::fromRawData(lpRecvData->pDataBuffer, qsizetype(lpRecvData->dwDataSize));
        TBitDocument document;
        QString error;
        QByteArray carried;
        if (!DecodeDocumentPayload(payload, lpRecvData->dwReserved1, document, &error, &carried)) {
            // A payload without a valid document header is dropped quietly; a document that
            // breaks while loading is reported.
            if (!error.isEmpty())
                GlobalClientLog.LogText(error, "OnMainCmdRecvData");
            return;
        }
        // The sign-in caches its reply: keeping the bytes it came in (for a large reply its
        // zlib stream, a tenth of the document) saves serialising it again on the UI thread.
        // A plain payload lies in the connection's buffer and is copied.
        const auto forget = qScopeGuard([this] { FLoginReplyBytes = QByteArray(); });
        loginReply = document.Name() == u"Users.Login[ACK]";
        if (loginReply) {
            carried.detach();
            FLoginReplyBytes = std::move(carried);
        } else {
            carried = QByteArray();
        }
        FireEvent(document.Name(), &document, std::intptr_t(lpRecvData->SID));
        // The handlers of the answer have brought the models up to date: now the request it
        // answers learns its outcome.
        if (document.Name().endsWith(u"[ACK]"))
            UIDispatcher::RunOnUIThread([&] { FPendingRequests->Answer(document); });
    });
}

void TGlobalClient::OnMainCmdDisconnect(TTCPClient *)
{
    PostWindowMessage(WM_MAINCMDDISCONNECT);
}

void TGlobalClient::PostWindowMessage(int AMessage)
{
    std::shared_ptr<std::atomic<bool>> alive = FAlive;
    UIDispatcher::Post([this, alive, AMessage] {
        if (*alive)
            WndProc(AMessage);
    });
}

void TGlobalClient::WndProc(int AMessage)
{
    GlobalClientLog.Guard("WndProc", [&] {
        switch (AMessage) {
        case WM_FORCEOFFLINE:
            Logout();
            Notices::OnForceOffline.Fire();
            break;
        case WM_MAINCMDDISCONNECT:
            // A connection lost while the user signs out is part of that sign-out.
            if (FLoggingOut)
                break;
            Logout();
            Notices::OnMainCmdDisconnect.Fire();
            break;
        default:
            break;
        }
    });
}

QString TGlobalClient::ShownNameOf(qint32 AUserId)
{
    TOtherUser *user = FindOtherUser(QString::number(AUserId));
    return user ? user->GetShowTrueName(false) : QString::number(AUserId);
}

TOtherUser *TGlobalClient::FindOtherUser(const QString &AUserIdOrName)
{
    return GlobalClientLog.Guard("FindOtherUser", nullptr, [&]() -> TOtherUser * {
        if (TOtherUser *user = FContactManager->FindContact(AUserIdOrName, true))
            return user;
        {
            auto guard = FDepartmentManager->Guard();
            if (TOtherUser *user = FDepartmentManager->FindDepartUser(AUserIdOrName))
                return user;
        }
        if (TOtherUser *user = FGroupManager->FindMember(AUserIdOrName, true))
            return user;
        return FRoomManager->FindMember(AUserIdOrName, true);
    });
}

QString TGlobalClient::GetLongDepartName(const QString &AUserIdOrName) const
{
    return FDepartmentManager ? FDepartmentManager->GetLongDepartName(AUserIdOrName) : QString();
}

QString TGlobalClient::GetLongContractName(const QString &AUserIdOrName) const
{
    return FContactManager ? FContactManager->GetLongContractName(AUserIdOrName) : QString();
}

// ---- Sign-out ---------------------------------------------------------------------------------

void TGlobalClient::Logout()
{
    if (FLoggingOut)
        return;
    FLoggingOut = true;
    const auto done = qScopeGuard([this] { FLoggingOut = false; });
    // Each step that fails is logged and the sign-out goes on: whatever throws, the session
    // ends signed out, its connection and databases closed, so that a later Login starts
    // afresh instead of finding a session that is neither up nor down.
    const auto step = [](const char *what, const std::function<void()> &body) {
        try {
            body();
        } catch (const std::exception &e) {
            GlobalClientLog.Log(e, QStringLiteral("Logout"), QString::fromLatin1(what));
        }
    };
    step("timers", [this] {
        CloseDelayDownloadfilesTimer();
        CloseLoginStatusAutoChangeTimer();
    });
    SetSubCmdStopMark(true);
    step("download threads", [this] {
        // Each download thread is taken out of its field before the wait, which serves the
        // UI thread's queue: a sign-in started from there gets threads of its own.
        if (std::unique_ptr<TFaceFileDownloadThread> face = std::move(FFaceFileDownloadThread))
            face->Stop();
        if (std::unique_ptr<TPhotoFileDownloadThread> photo = std::move(FPhotoFileDownloadThread))
            photo->Stop();
    });
    step("login thread", [this] {
        if (!FLoginThread)
            return;
        // The login thread may be handing a notice to this very thread: keep serving
        // hand-overs while waiting for it.
        FLoginThread->Terminate();
        UIDispatcher::waitPumping([this] { return FLoginThread->Finished(); },
                                  std::chrono::hours(1));
        ReapLoginThread();
    });
    if (!FLogined)
        return;
    step("before", [] { Notices::OnBeforeLogout.Fire(); });
    step("current user", [this] { FCurrentUser->UpdateDataWhenLogout(); });
    const std::pair<const char *, std::function<void()>> managers[] = {
        {"departments", [this] { FDepartmentManager->UpdateDataWhenLogout(); }},
        {"contacts", [this] { FContactManager->UpdateDataWhenLogout(); }},
        {"address list", [this] { FAddressListManager->UpdateDataWhenLogout(); }},
        {"groups", [this] { FGroupManager->UpdateDataWhenLogout(); }},
        {"rooms", [this] { FRoomManager->UpdateDataWhenLogout(); }},
        {"web visitors", [this] { FWebVisitorManager->UpdateDataWhenLogout(); }},
        {"web applications", [this] { FWebAppManager->UpdateDataWhenLogout(); }},
        {"recent items", [this] { FRecentItemManager->UpdateDataWhenLogout(); }},
        {"chat", [this] { FChatManager->UpdateDataWhenLogout(); }},
        {"calls", [this] { FAVChatManager->UpdateDataWhenLogout(); }},
        {"file transfers", [this] { FFileTransManager->UpdateDataWhenLogout(); }},
        {"remote desktop", [this] { FRemoteDesktopManager->UpdateDataWhenLogout(); }},
        {"message box", [this] { FMsgBoxManager->UpdateDataWhenLogout(); }},
        {"databases", [this] { FDatabaseManager->UpdateDataWhenLogout(); }},
        {"search", [this] { FSearchManager->UpdateDataWhenLogout(); }},
    };
    for (const auto &[what, body] : managers)
        step(what, body);
    step("request", [this] {
        if (!FMainCmdSocket->Connected() || FMainCmdSocket->SocketError())
            return;
        FGetLogoutAck = false;
        TBitDocument request;
        request.SetName(QStringLiteral("Users.Logout"));
        SendMainCmdData(request).Background();
        UIDispatcher::waitPumping([this] { return FGetLogoutAck.load(); }, FTimings.LogoutAckWait);
    });
    step("disconnect", [this] { FMainCmdSocket->Disconnect(); });
    // Nothing can answer them now; their windows learn it while the history is still open.
    step("requests", [this] {
        FPendingRequests->StopWatch();
        FPendingRequests->LoseAll(RequestTexts::ConnectionEnded());
    });
    step("close databases", [this] { FDatabaseManager->CloseDatabase(); });
    step("after", [] { Notices::OnAfterLogout.Fire(); });
    FLogined = false;
    FIsLoging = false;
}

void TGlobalClient::ReapLoginThread()
{
    if (FLoginThread && FLoginThread->Finished()) {
        FLoginThread->WaitFor();
        FLoginThread.reset();
    }
}

// ---- Sign-in ----------------------------------------------------------------------------------

TLoginThread::TLoginThread(TGlobalClient *AClient) : FClient(AClient)
{
    FWorker.Start([this] { FClient->LoginByThread(this); });
}

TLoginThread::~TLoginThread()
{
    FWorker.Stop();
}

void TGlobalClient::Login()
{
    GlobalClientLog.Guard("Login", [&] {
        if (FLogined || FIsLoging)
            return;
        FIsLoging = true;
        SetSubCmdStopMark(false);
        ClearDelayDownItemList();
        FForceOfflineDescription.clear();
        // A worker that has just reported its end may still be on its way out.
        if (FLoginThread)
            UIDispatcher::waitPumping([this] { return FLoginThread->Finished(); },
                                      std::chrono::seconds(30));
        ReapLoginThread();
        if (!FLoginThread)
            FLoginThread = std::make_unique<TLoginThread>(this);
        if (!FFaceFileDownloadThread) {
            FFaceFileDownloadThread = std::make_unique<TFaceFileDownloadThread>(this);
            FFaceFileDownloadThread->Start();
        }
        if (!FPhotoFileDownloadThread) {
            FPhotoFileDownloadThread = std::make_unique<TPhotoFileDownloadThread>(this);
            FPhotoFileDownloadThread->Start();
        }
    });
}

void TGlobalClient::SelectBestNetwork(TLoginThread *AThread)
{
    GlobalClientLog.Guard("SelectBestNetwork", [&] {
        if (FLogined)
            return;
        TNetworkOptions *networks = FConfig->NetworkOptions();
        if (networks->Count() == 0) {
            const TDefaultNetwork &defaults = DefaultNetwork();
            TNetworkItem *item = networks->Add();
            item->SetNetworkName(defaults.NetworkName);
            item->SetAddress(defaults.Address);
            item->SetPort(defaults.Port);
            item->SetLocalPort(defaults.LocalPort);
        }
        FNetworkCandidates.clear();
        for (int i = 0; i < networks->Count(); ++i) {
            TNetworkItem *item = networks->Items(i);
            // A single entry is not measured: it is the one to connect to anyway.
            const bool measure = networks->Count() > 1 && !(AThread && AThread->Terminated());
            const bool answered = measure && item->TestConnection(FTimings.NetworkProbeTimeOut);
            FNetworkCandidates.push_back({*item, answered});
        }
        // Those that answered, fastest first (on equal delays the first in list order), then
        // the others in list order: they may come up while the sign-in goes on.
        std::stable_sort(FNetworkCandidates.begin(), FNetworkCandidates.end(),
                         [](const TNetworkCandidate &a, const TNetworkCandidate &b) {
                             if (a.Answered != b.Answered)
                                 return a.Answered;
                             return a.Answered && a.Item.NetworkDelay() < b.Item.NetworkDelay();
                         });
        networks->CurrentItem()->AssignFrom(FNetworkCandidates.front().Item);
    });
}

bool TGlobalClient::ConnectToNetwork(size_t AIndex)
{
    if (FNetworkCandidates.empty())
        FNetworkCandidates.push_back({*FConfig->NetworkOptions()->CurrentItem(), false});
    const TNetworkCandidate &candidate = FNetworkCandidates.at(AIndex);
    TNetworkItem *current = FConfig->NetworkOptions()->CurrentItem();
    current->AssignFrom(candidate.Item);
    FMainCmdSocket->SetServerAddress(current->Address());
    FMainCmdSocket->SetServerPort(current->Port());
    FMainCmdSocket->SetLocalPort(current->LocalPort());
    // An entry that did not answer its measurement gets no longer again, so that one that
    // stays silent gives way to the next within seconds.
    std::chrono::milliseconds timeOut = FTimings.ConnectTimeOut;
    if (!candidate.Answered && FNetworkCandidates.size() > 1)
        timeOut = std::min(timeOut, FTimings.NetworkProbeTimeOut);
    return FMainCmdSocket->Connect(int(timeOut.count()));
}

void TGlobalClient::LoginByThread(TLoginThread *AThread)
{
    using Clock = std::chrono::steady_clock;
    const auto stopped = [&] {
        FLoginReplyAwaited = false;
        FMainCmdSocket->Disconnect();
        FIsLoging = false;
    };
    try {
        FCreateSafeSessionAckGetted = false;
        FServerPublicKeyGetted = false;
        FSessionKeyGetted = false;

        Notices::OnLoging.Fire(0);
        SelectBestNetwork(AThread);
        Notices::OnLoging.Fire(1);

        if (FMainCmdSocket->Connected())
            FMainCmdSocket->Disconnect();
        FMainCmdSocket->SetUseComInThread(true);

        // The entries are tried in turn, the best first; the current entry is the one tried.
        const auto connectStart = Clock::now();
        size_t next = 0;
        bool connected = ConnectToNetwork(next);
        while (!connected) {
            if (AThread->Terminated())
                return stopped();
            FMainCmdSocket->Disconnect();
            next = (next + 1) % FNetworkCandidates.size();
            // A pause once every entry has had its turn; it ends early when the thread is
            // asked to stop.
            if (next == 0) {
                AThread->WakeEvent().WaitFor(
                    std::chrono::ceil<std::chrono::milliseconds>(FTimings.ConnectRetryPause));
                if (AThread->Terminated())
                    return stopped();
            }
            if (Clock::now() - connectStart >= FTimings.ConnectPeriod)
                break;
            connected = ConnectToNetwork(next);
        }
        if (!connected) {
            stopped();
            Notices::OnConnectError.Fire();
            return;
        }
        if (AThread->Terminated())
            return stopped();

        Notices::OnLoging.Fire(3);
        FServerInfo->PrepareParamsToCalculateServerTime();
        // Only now, with any earlier attempt's connection closed, is a reply this attempt's.
        FLoginThreadOver = false;
        FLoginErrCode = 0;
        FLoginReplyAwaited = true;
        {
            TBitDocument request;
            request.SetName(QStringLiteral("Users.Login"));
            TBitNode *root = request.Root();
            TBitDocument::CreateNode<TBitNode_String>(root, QStringLiteral("SuportsServerVersion"))
                ->SetValue(SuportsServerVersion());
            TBitDocument::CreateNode<TBitNode_String>(root, QStringLiteral("LoginName"))
                ->SetValue(FLoginParams->LoginName());
            TBitDocument::CreateNode<TBitNode_String>(root, QStringLiteral("Password"))
                ->SetValue(FLoginParams->Password());
            TBitDocument::CreateNode<TBitNode_Int32>(root, QStringLiteral("LoginStatus"))
                ->SetValue(qint32(FLoginParams->LoginStatus()));
            TBitDocument::CreateNode<TBitNode_Bool32>(root, QStringLiteral("FetchUserData"))
                ->SetValue(FLoginParams->FetchUserData());
            TBitDocument::CreateNode<TBitNode_String>(root, QStringLiteral("ClientRun"))
                ->SetValue(FClientRun);
            TBitDocument::CreateNode<TBitNode_Int32>(root, QStringLiteral("LoginAttempt"))
                ->SetValue(++FLoginAttempts);
            SendMainCmdData(request).Background();
        }

        const auto replyDeadline = Clock::now() + FTimings.LoginReplyWait;
        for (;;) {
            // Woken at once by the reply's handler; a stop request is seen within 10 ms.
            FLoginReplyEvent.WaitFor(std::chrono::milliseconds(10));
            if (AThread->Terminated())
                return stopped();
            if (FLoginThreadOver)
                break;
            // A reply whose handler has begun is waited for; otherwise the attempt is given
            // up, its connection with it, so that the server cannot sign it in later.
            if (Clock::now() >= replyDeadline && FLoginReplyAwaited.exchange(false)) {
                FMainCmdSocket->Disconnect();
                FIsLoging = false;
                Notices::OnLoginTimeOut.Fire();
                return;
            }
        }

        FIsLoging = false;
        if (FLogined) {
            Notices::OnLoginSuccess.Fire();
            UIDispatcher::RunOnUIThread([this] { AfterLoginSuccess(); });
        } else {
            Notices::OnLoginError.Fire(FLoginErrCode.load());
        }
    } catch (const Exception &e) {
        FLoginReplyAwaited = false;
        FIsLoging = false;
        GlobalClientLog.Log(e, "LoginByThread");
    }
}

void TGlobalClient::SetLoginThreadOver()
{
    FLoginThreadOver = true;
    FLoginReplyEvent.Set();
}

void TGlobalClient::WaitForCachedReply()
{
    if (FCachedReplyWrite.valid())
        FCachedReplyWrite.get();
}

QString TGlobalClient::CacheAutoLoginFileName() const
{
    return QDir(FCurrentUser->GetUserPath_CacheFiles())
        .filePath(QStringLiteral("CacheAutoLoginAfterBreak.btdoc"));
}

std::vector<TGlobalClient::TUserStatusNow>
TGlobalClient::ReadUserStatuses(const TBitDocument &AReply) const
{
    std::vector<TUserStatusNow> statuses;
    const TBitNode *list = AReply.FindNode(u"userstatuses");
    for (int i = 0; list && i < list->ChildNodes()->Count(); ++i) {
        const TBitNodeList *row = list->ChildNodes()->Items(i)->ChildNodes();
        const TBitNode *id = row->FindNode(u"userid");
        const TBitNode *status = row->FindNode(u"loginstatus");
        const TBitNode *clientType = row->FindNode(u"clienttype");
        if (!id || !status || id->ReadInt32() == FCurrentUser->UserId())
            continue;
        const int value = status->ReadInt32();
        const int kind = clientType ? clientType->ReadInt32() : 1;
        statuses.push_back(
            {id->ReadInt32(),
             value >= lsOffline && value <= lsPush ? TLoginStatus(value) : lsOffline,
             quint8(kind >= 1 && kind <= 6 ? kind : 1)});
    }
    return statuses;
}

void TGlobalClient::OnLoginAckExecute(TBindingEvent *Sender)
{
    // A reply for an attempt given up (timed out, or replaced by a later one) is no outcome
    // of the attempt under way: taking it would sign in behind the person's back or report
    // a failure of the wrong attempt.
    if (!FLoginReplyAwaited.exchange(false)) {
        GlobalClientLog.LogText(QStringLiteral("a sign-in reply that no attempt waits for is "
                                               "dropped"),
                                "OnLoginAckExecute");
        return;
    }
    // The waiting login thread is released whatever happens here: a reply that cannot be
    // used ends the attempt at once as a failed sign-in, never as a time-out much later.
    const auto release = qScopeGuard([this] { SetLoginThreadOver(); });
    try {
        TBitDocument *doc = Sender->Param1As<TBitDocument>();
        FLoginErrCode = doc->GetInt32(u"errorcode");
        if (FLoginErrCode == 0) {
            // The cached reply holds the statuses of the earlier sign-in; the server's word on
            // who is there now is taken from this reply before the cache replaces it.
            std::vector<TUserStatusNow> statuses;
            FNodesSentNow.clear();
            for (const TBitNode *node : *doc->Root()->ChildNodes())
                FNodesSentNow << node->NodeName();
            if (!FLoginParams->FetchUserData()) {
                statuses = ReadUserStatuses(*doc);
                WaitForCachedReply();
                // What the server says now wins (the server time, profiles, departments):
                // the reply cached at the last full sign-in only fills in what this one
                // leaves out.
                TBitDocument cached;
                cached.LoadFromFile(CacheAutoLoginFileName());
                TBitNodeList *fresh = doc->Root()->ChildNodes();
                const std::vector<TBitNode *> kept(cached.Root()->ChildNodes()->begin(),
                                                   cached.Root()->ChildNodes()->end());
                for (TBitNode *node : kept) {
                    if (!fresh->FindNode(node->NodeName()))
                        fresh->Add(node);
                }
            }
            if (InitWhenLoginSuccess(doc)) {
                for (const TUserStatusNow &now : statuses)
                    ApplyOtherUserStatus(now.UserId, now.Status, now.ClientType, false);
                SetLogined();
            } else {
                // The reply said yes but the session could not be set up from it: a failed
                // sign-in, reported as an unknown error, not a half-made session.
                FLoginErrCode = 1;
            }
        }
    } catch (const Exception &e) {
        GlobalClientLog.LogHandler(e, "OnLoginAckExecute");
        if (!FLogined)
            FLoginErrCode = 1;
    }
}

void TGlobalClient::SetLogined()
{
    FLogined = true;
    FIsLoging = false;
    // The sign-in's own thread sets it: the watch of the waiting requests starts on the UI
    // thread.
    std::shared_ptr<std::atomic<bool>> alive = FAlive;
    UIDispatcher::Post([this, alive] {
        if (*alive && FLogined)
            FPendingRequests->StartWatch();
    });
}

namespace {

std::function<void(const QString &)> &userThemeHandler()
{
    static std::function<void(const QString &)> handler;
    return handler;
}

} // namespace

void SetUserThemeHandler(std::function<void(const QString &AUserThemeFile)> AHandler)
{
    userThemeHandler() = std::move(AHandler);
}

bool TGlobalClient::InitWhenLoginSuccess(TBitDocument *ADoc)
{
    try {
        const bool fetchUserData = FLoginParams->FetchUserData();
        FServerInfo->InitWhenLoginSuccess(ADoc);
        FCurrentUser->InitWhenLoginSuccess(ADoc);
        FLocalUserManager->InitWhenLoginSuccess(ADoc);
        FCurrentUser->CreateUserRootSubDirectories();
        if (fetchUserData) {
            // A reply that cannot be cached costs only the quick sign-in after a broken
            // connection: the failure is logged and the session goes on.
            // The bytes (a large organisation's reply as its zlib stream, inflated again as
            // it is written) go with the writer and are freed once written, while the managers
            // below build their models; the finished task is kept until the next sign-in waits
            // for it.
            WaitForCachedReply();
            QByteArray bytes =
                FLoginReplyBytes.isEmpty() ? ADoc->SaveToBytes() : std::move(FLoginReplyBytes);
            FLoginReplyBytes = QByteArray();
            FCachedReplyWrite =
                std::async(std::launch::async, [file = CacheAutoLoginFileName(),
                                                bytes = std::move(bytes)]() mutable {
                    GlobalClientLog.Guard("InitWhenLoginSuccess", [&] {
                        const TFileWrite written =
                            WritePrivateFile(file, [&bytes](QIODevice &out) {
                                WriteDocumentBytes(bytes, out);
                                return true;
                            });
                        if (!written)
                            GlobalClientLog.LogText(written.LogText(), "InitWhenLoginSuccess");
                    });
                    bytes = QByteArray();
                });
        }
        FDatabaseManager->SetDBPath(FCurrentUser->GetUserPath());
        // The files open one after the other on a thread of their own; an operation on one
        // not open yet opens it itself. A file that cannot be opened is
        // logged by the manager and tried again by each of its operations; the user goes on
        // with the others.
        FDatabaseManager->OpenDatabaseInBackground();
        if (userThemeHandler())
            userThemeHandler()(
                QDir(FCurrentUser->GetUserPath()).filePath(QStringLiteral("UserTheme.xml")));
        FConfig->LoadData();
        FConfig->InitWhenLoginSuccess(ADoc);
        FConfig->GeneralOptions()->SetAutoLogin(FLoginParams->AutoLogin());
        // Logged: the settings hold for this session and are written again at the next save.
        (void)FConfig->SaveData();
        FDepartmentManager->InitWhenLoginSuccess(ADoc);
        FContactManager->InitWhenLoginSuccess(ADoc);
        // What changed on the server while the connection was down shows once signed in
        // again: the lists below are read again from what the server sent now.
        if (ReadsListOf(u"addresslist_categorys") && ReadsListOf(u"addresslist_items"))
            FAddressListManager->InitWhenLoginSuccess(ADoc);
        FGroupManager->InitWhenLoginSuccess(ADoc);
        FRoomManager->InitWhenLoginSuccess(ADoc);
        if (ReadsListOf(u"webvisitorsessions"))
            FWebVisitorManager->InitWhenLoginSuccess(ADoc);
        if (fetchUserData)
            FWebAppManager->InitWhenLoginSuccess(ADoc);
        else if (ReadsListOf(u"webapps"))
            FWebAppManager->InitWhenReconnected(ADoc);
        FRecentItemManager->InitWhenLoginSuccess(ADoc);
        if (fetchUserData)
            FMsgBoxManager->InitWhenLoginSuccess(ADoc);
        else
            // Join notes the server kept for the user while the connection was down: it sends
            // each once, so they come with this reply or never.
            FMsgBoxManager->AddJoinNotes(ADoc,
                                         [this](QStringView ANode) { return ReadsListOf(ANode); });
        if (fetchUserData)
            FFileTransManager->InitWhenLoginSuccess(ADoc);
        FChatManager->InitWhenLoginSuccess(ADoc);
        if (fetchUserData) {
            FAVChatManager->InitWhenLoginSuccess(ADoc);
            FRemoteDesktopManager->InitWhenLoginSuccess(ADoc);
            FSearchManager->InitWhenLoginSuccess(ADoc);
        }
        return true;
    } catch (const Exception &e) {
        GlobalClientLog.Log(e, "InitWhenLoginSuccess");
        FDatabaseManager->CloseDatabase();
        return false;
    }
}

bool TGlobalClient::ReadsListOf(QStringView ANode) const
{
    // The cached reply would bring a list back as it was at the first sign-in.
    return FLoginParams->FetchUserData() || FNodesSentNow.contains(ANode);
}

void TGlobalClient::SendActiveLogined()
{
    TBitDocument request;
    request.SetName(QStringLiteral("Users.ActiveLogined"));
    SendMainCmdData(request).Background();
}

void TGlobalClient::AfterLoginSuccess()
{
    GlobalClientLog.Guard("AfterLoginSuccess", [&] {
        SendActiveLogined();
        // The sign-in that follows a broken connection asks for the same as a full one: what
        // changed and arrived meanwhile (department users, offline files and messages, system
        // messages), and the session's timers start again. Messages that await the server go
        // again first.
        FChatManager->ResendAwaitingMessages();
        FDepartmentManager->GetDepartAllUsers(true);
        // The members known of the user's teams are read again: open windows keep theirs.
        FGroupManager->AfterLoginSuccess();
        FRoomManager->AfterLoginSuccess();
        // A name that would leave its folder has no local copy to miss.
        const QString face = FCurrentUser->GetLocalFaceFile();
        if (!face.isEmpty() && !QFileInfo::exists(face))
            DownloadFaceFile(FCurrentUser->UserId(), FCurrentUser->FaceFile());
        const QString photo = FCurrentUser->GetLocalPhotoFile();
        if (!photo.isEmpty() && !QFileInfo::exists(photo))
            DownloadPhotoFile(FCurrentUser->UserId(), FCurrentUser->PhotoFile());
        FWebAppManager->TryDownloadWebAppImages();
        FFileTransManager->GetOfflineFiles();
        FChatManager->GetOfflineMessages();
        FChatManager->GetAllGroupOfflineMessages();
        FChatManager->GetAllRoomOfflineMessages();
        FChatManager->AfterLoginSuccess();
        FMsgBoxManager->GetUserSysMsgs();
        if (FConfig->LoginStatusOptions()->AutoLoginStatus())
            OpenLoginStatusAutoChangeTimer();
        OpenDelayDownTimer();
    });
}

void TGlobalClient::OnCreateSafeSessionAckExecute(TBindingEvent *Sender)
{
    const TBitDocument *doc = Sender->Param1As<TBitDocument>();
    if (doc->GetInt32(u"errorcode") == 0) {
        FServerPublicECC->SetPublicKey(doc->GetString(u"serverpublickey"));
        FSessionKey = FClientECC->Decrypt(doc->GetString(u"sessionkey"));
        FServerPublicKeyGetted = !FServerPublicECC->PublicKey().isEmpty();
        FSessionKeyGetted = !FSessionKey.isEmpty();
    }
    FCreateSafeSessionAckGetted = true;
}

void TGlobalClient::OnLogoutAckExecute(TBindingEvent *)
{
    FGetLogoutAck = true;
}

void TGlobalClient::OnServer_ForceOfflineExecute(TBindingEvent *Sender)
{
    FForceOfflineDescription = Sender->Param1As<TBitDocument>()->GetString(u"description");
    PostWindowMessage(WM_FORCEOFFLINE);
}

// ---- Folders ----------------------------------------------------------------------------------

QString TGlobalClient::GetDocumentsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString TGlobalClient::GetTempPath()
{
    return QDir::tempPath();
}

TDirectoryStore *TGlobalClient::DirectoryStore() const
{
    return FDatabaseManager.get();
}

TJoinNoteSink *TGlobalClient::JoinNoteSink() const
{
    return FMsgBoxManager.get();
}

TChatFileTransfers *TGlobalClient::ChatFileTransfers() const
{
    return FFileTransManager.get();
}
