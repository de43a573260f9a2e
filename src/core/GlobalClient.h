// The one session object of the process: it owns the main connection, the account objects,
// the configuration and every manager, sends requests, and hands every received document to
// the named-event bus under its name.
#pragma once

#include "core/AppPaths.h"
#include "core/Common.h"
#include "core/Request.h"
#include "core/TCPClient.h"
#include "platform/Worker.h"

#include "platform/Worker.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class TBitDocument;
class TBindingEvent;
class TECC;
class TPublicECC;
class TOtherUser;
class TLoginParams;
class TServerInfo;
class TCurrentUser;
class TLocalUserManager;
class TConfigManager;
class TDepartmentManager;
class TContactManager;
class TAddressListManager;
class TGroupManager;
class TRoomManager;
class TWebVisitorManager;
class TWebAppManager;
class TRecentItemManager;
class TChatManager;
class TAVChatManager;
class TFileTransManager;
class TRemoteDesktopManager;
class TMsgBoxManager;
class TDatabaseManager;
class TDirectoryStore;
class TJoinNoteSink;
class TChatFileTransfers;
class TSearchManager;
class TGlobalClient;
class TPendingRequests;

// The sign-in step of the user's theme: given the path of "UserTheme.xml" in the user's
// folder, the skins load it or save the current theme there. The program start sets it.
void SetUserThemeHandler(std::function<void(const QString &AUserThemeFile)> AHandler);
class TFaceFileDownloadThread;
class TPhotoFileDownloadThread;
class TIMHTTPServer;
class TJSOLECLASS;
class TUserIdleSource;
class TForegroundWindowSource;
class QTimer;

// The messages of the hidden window, posted by workers and handled on the UI thread.
constexpr int WM_FORCEOFFLINE = 1125;
constexpr int WM_MAINCMDDISCONNECT = 1126;

// The waits of the session; tests shorten them, production keeps these values.
struct TSessionTimings {
    std::chrono::milliseconds ConnectTimeOut{15000};      // one connection attempt
    std::chrono::milliseconds ConnectRetryPause{1000};    // between two attempts
    std::chrono::milliseconds ConnectPeriod{180000};      // all attempts together
    // One measurement of a network entry, and one attempt at an entry that did not answer it.
    std::chrono::milliseconds NetworkProbeTimeOut{2000};
    std::chrono::milliseconds LoginReplyWait{180000};     // for "Users.Login[ACK]"
    std::chrono::milliseconds LogoutAckWait{2000};        // for "Users.Logout[ACK]"
    std::chrono::milliseconds StatusTimerPeriod{1000};    // status auto-change ticks
    std::chrono::milliseconds DelayDownTimerPeriod{1000}; // one delayed fetch per tick
    // A request without an answer in this time is taken as lost.
    std::chrono::milliseconds RequestAnswerWait{30000};
};

// One queued fetch of another user's information, face or photo.
struct TDelayDownItem {
    qint32 UserId = 0;
    bool UserInfo = false;
    QString FaceFile;
    QString PhotoFile;
};

// The worker that connects and waits for the login reply, so the UI stays responsive.
class TLoginThread {
public:
    explicit TLoginThread(TGlobalClient *AClient);
    ~TLoginThread();
    TLoginThread(const TLoginThread &) = delete;
    TLoginThread &operator=(const TLoginThread &) = delete;

    void Terminate() { FWorker.Terminate(); }
    bool Terminated() const { return FWorker.Terminated(); }
    bool Finished() const { return FWorker.Finished(); }
    void WaitFor() { FWorker.WaitFor(); }
    // Set when the thread is told to stop, so that its pauses end at once.
    TWakeEvent &WakeEvent() { return FWorker.WakeEvent(); }

private:
    TGlobalClient *FClient;
    TWorker FWorker{"TLoginThread"};
};

// The server version this program supports ("1.0.1.1"); the program start writes it.
extern QString DefaultSupportsServerVersion;

class TGlobalClient {
public:
    TGlobalClient();
    ~TGlobalClient();
    TGlobalClient(const TGlobalClient &) = delete;
    TGlobalClient &operator=(const TGlobalClient &) = delete;

    bool Logined() const { return FLogined; }
    bool IsLoging() const { return FIsLoging; }
    TLoginParams *LoginParams() const { return FLoginParams.get(); }
    TServerInfo *ServerInfo() const { return FServerInfo.get(); }
    TCurrentUser *CurrentUser() const { return FCurrentUser.get(); }
    TLocalUserManager *LocalUserManager() const { return FLocalUserManager.get(); }
    TConfigManager *Config() const { return FConfig.get(); }
    TDepartmentManager *DepartmentManager() const { return FDepartmentManager.get(); }
    TContactManager *ContactManager() const { return FContactManager.get(); }
    TAddressListManager *AddressListManager() const { return FAddressListManager.get(); }
    TGroupManager *GroupManager() const { return FGroupManager.get(); }
    TRoomManager *RoomManager() const { return FRoomManager.get(); }
    TWebVisitorManager *WebVisitorManager() const { return FWebVisitorManager.get(); }
    TWebAppManager *WebAppManager() const { return FWebAppManager.get(); }
    TRecentItemManager *RecentItemManager() const { return FRecentItemManager.get(); }
    TChatManager *ChatManager() const { return FChatManager.get(); }
    TAVChatManager *AVChatManager() const { return FAVChatManager.get(); }
    TFileTransManager *FileTransManager() const { return FFileTransManager.get(); }
    TRemoteDesktopManager *RemoteDesktopManager() const { return FRemoteDesktopManager.get(); }
    TMsgBoxManager *MsgBoxManager() const { return FMsgBoxManager.get(); }
    TDatabaseManager *DatabaseManager() const { return FDatabaseManager.get(); }
    // The same database as the directory sees it: its caches and team histories.
    TDirectoryStore *DirectoryStore() const;
    // Where the directory puts join requests and answers: the message box.
    TJoinNoteSink *JoinNoteSink() const;
    // The file transfers as a chat sends and receives files through them.
    TChatFileTransfers *ChatFileTransfers() const;
    TSearchManager *SearchManager() const { return FSearchManager.get(); }
    QStringList &WhoMoveMeToBlackList() { return FWhoMoveMeToBlackList; }
    QStringList &DelayStartChatList() { return FDelayStartChatList; }
    const QString &DragDropObject() const { return FDragDropObject; }
    void SetDragDropObject(const QString &AValue) { FDragDropObject = AValue; }
    TTCPClient *MainCmdSocket() const { return FMainCmdSocket.get(); }
    TECC *ClientECC() const { return FClientECC.get(); }
    TPublicECC *ServerPublicECC() const { return FServerPublicECC.get(); }
    const QString &SessionKey() const { return FSessionKey; }
    bool CreateSafeSessionAckGetted() const { return FCreateSafeSessionAckGetted; }
    bool ServerPublicKeyGetted() const { return FServerPublicKeyGetted; }
    bool SessionKeyGetted() const { return FSessionKeyGetted; }
    TSessionTimings &Timings() { return FTimings; }
    TIMHTTPServer *IMHTTPSERVER() const { return FIMHTTPSERVER.get(); }
    TJSOLECLASS *JSOLECLASS() const { return FJSOLECLASS.get(); }
    TFaceFileDownloadThread *FaceFileDownloadThread() const
    {
        return FFaceFileDownloadThread.get();
    }
    TPhotoFileDownloadThread *PhotoFileDownloadThread() const
    {
        return FPhotoFileDownloadThread.get();
    }

    // The one way a request goes to the server on the main connection: the document gets the
    // id the server's answer repeats, and the caller states what happens with its outcome.
    // Not sent while signed out (the sign-in's own steps while connected), nor when its name
    // is not among the program's requests (RequestNames.h). The caller keeps the document.
    [[nodiscard]] TRequest SendMainCmdData(TBitDocument &ABtdoc);
    // The requests that wait for their answer.
    TPendingRequests &PendingRequests() { return *FPendingRequests; }
    // Another user known to any model: contact, then department user, then group member,
    // then room member.
    TOtherUser *FindOtherUser(const QString &AUserIdOrName);
    // A user's name as the lists show it (the id when the user is unknown), for the words a
    // person reads of what a request was about.
    QString ShownNameOf(qint32 AUserId);
    // A user's place in the organisation as the department tree and the contact groups name
    // it; empty when the user is in neither.
    QString GetLongDepartName(const QString &AUserIdOrName) const;
    QString GetLongContractName(const QString &AUserIdOrName) const;

    // Face and photo downloads: queued for the download threads while signed in.
    void DownloadFaceFile(qint32 AUserId, const QString &AFaceFile);
    void DownloadPhotoFile(qint32 AUserId, const QString &APhotoFile);

    // Session timers and delayed fetches (UI thread, but DelayDown from any thread).
    void OpenLoginStatusAutoChangeTimer();
    void CloseLoginStatusAutoChangeTimer();
    void OpenDelayDownTimer();
    void CloseDelayDownloadfilesTimer();
    bool LoginStatusAutoChangeTimerActive() const { return FLoginStatusAutoChangeTimerActive; }
    bool DelayDownTimerActive() const { return FDelayDownTimerActive; }
    void DelayDown(qint32 AUserId, bool AUserInfo, const QString &AFaceFile,
                   const QString &APhotoFile);
    void ClearDelayDownItemList();
    TThreadObjectList<TDelayDownItem> &DelayDownItemList() { return FDelayDownItemList; }
    void OnLoginStatusAutoChangeTimer();
    void OnDelayDownTimer();
    // The desktop the status timer asks; the X11 desktop unless a test sets its own.
    void SetDesktopSources(std::unique_ptr<TUserIdleSource> AIdle,
                           std::unique_ptr<TForegroundWindowSource> AForeground);

    // The update check: this program's version, the server's host and the server's version
    // text ("1.0.0.0" on any failure). The port is 6680 unless a test names another.
    static QString GetCurrentVersion();
    static QString GetServerHost();
    static QString GetServerVersion();
    static QString GetServerVersion(const QString &AServerHost, int APort);
    // The same without the stand-in: nothing when the server could not be asked or did not
    // answer with a version of four numbers.
    static std::optional<QString> FetchServerVersion(const QString &AServerHost, int APort);
    // True when the server's text is four numbers that make a greater version than AOwn; a
    // malformed text never counts as newer.
    static bool IsNewerVersion(const QString &AServerVersion, const QString &AOwnVersion);

    // Starts a sign-in with the login parameters; returns at once (UI thread only).
    void Login();
    // Ends whatever the session is doing (UI thread only).
    void Logout();
    // The body of the login thread.
    void LoginByThread(TLoginThread *AThread);
    // Measures the configured network entries and lines them up for the sign-in: those that
    // answered, fastest first, then the others in list order; the first becomes the current
    // entry (login thread).
    void SelectBestNetwork(TLoginThread *AThread = nullptr);
    // Initialises the session from the login reply; false when a step failed.
    bool InitWhenLoginSuccess(TBitDocument *ADoc);
    // The follow-up requests after a sign-in (UI thread).
    void AfterLoginSuccess();
    void SendActiveLogined();
    // A session is established: signed in, no longer signing in.
    void SetLogined();
    // Releases the login thread's wait for the reply.
    void SetLoginThreadOver();
    qint32 LoginErrCode() const { return FLoginErrCode; }
    // The value this run of the program sends with each of its sign-ins.
    const QString &ClientRun() const { return FClientRun; }
    // The cached login reply of the signed-in user, for a sign-in after a broken connection.
    QString CacheAutoLoginFileName() const;
    // The reply is written on a thread of its own, off the way to the first window; this
    // waits until the last one is on disk.
    void WaitForCachedReply();
    // Asks the server for a user's information (signed in only).
    void GetUserInfo(const QString &AUserIdOrName);
    // Tells the server a system message was read (signed in only).
    void ChangeSysMsgDetail_Readed(qint64 sysmsgid);
    // "[%HTTP_HOST%]" becomes the server's address (and HTTP port when it is not 80).
    QString ConvertURLVariants(const QString &url) const;
    // The server version this program supports, sent with every sign-in.
    static QString SuportsServerVersion() { return DefaultSupportsServerVersion; }
    QString GetForceOfflineDescription() const { return FForceOfflineDescription; }

    // Application folders (AppPaths.h), under the session's own names.
    static QString GetAppPath() { return AppPaths::Root(); }
    static QString GetAppPath_Bin() { return AppPaths::Bin(); }
    static QString GetAppPath_Config() { return AppPaths::Config(); }
    static QString GetAppPath_Images() { return AppPaths::Images(); }
    static QString GetAppPath_Images_Emotions() { return AppPaths::Images_Emotions(); }
    static QString GetAppPath_Images_WebBrowser() { return AppPaths::Images_WebBrowser(); }
    static QString GetAppPath_Images_Loading() { return AppPaths::Images_Loading(); }
    static QString GetAppPath_Skins() { return AppPaths::Skins(); }
    static QString GetAppPath_Skins_Style() { return AppPaths::Skins_Style(); }
    static QString GetAppPath_Skins_Background() { return AppPaths::Skins_Background(); }
    static QString GetAppPath_Sound() { return AppPaths::Sound(); }
    static QString GetAppPath_Temp() { return AppPaths::Temp(); }
    static QString GetAppPath_Temp_Users() { return AppPaths::Temp_Users(); }
    static QString GetAppPath_Temp_Faces() { return AppPaths::Temp_Faces(); }
    static QString GetAppPath_Temp_Photos() { return AppPaths::Temp_Photos(); }
    static QString GetAppPath_Temp_WebApps() { return AppPaths::Temp_WebApps(); }
    static QString GetAppPath_Update() { return AppPaths::Update(); }
    static QString GetAppPath_Users() { return AppPaths::Users(); }
    static void CreateAppRootSubDirectories() { AppPaths::CreateSubDirectories(); }
    static QString GetAbsolutePath(const QString &RelativePath)
    {
        return AppPaths::Absolute(RelativePath);
    }
    static QString GetRelativePath(const QString &AbsolutePath)
    {
        return AppPaths::Relative(AbsolutePath);
    }
    static QString GetDocumentsPath();
    static QString GetTempPath();

    // Runs a message of the hidden window (UI thread).
    void WndProc(int AMessage);
    // Posts a message to the hidden window; returns at once, from any thread.
    void PostWindowMessage(int AMessage);

    // The connection's callbacks.
    void OnMainCmdRecvData(TTCPClient *Sender, PTCPRECVDATA lpRecvData);
    void OnMainCmdDisconnect(TTCPClient *Sender);

    void InstallBindingEvents();
    void UnInstallBindingEvents();

private:
    void OnCreateSafeSessionAckExecute(TBindingEvent *Sender);
    // The replies about the account and the pushes about other users.
    void OnRegisterAckExecute(TBindingEvent *Sender);
    void OnGetUserInfoAckExecute(TBindingEvent *Sender);
    void OnChangeUserInfoAckExecute(TBindingEvent *Sender);
    void OnChangeSignatureAckExecute(TBindingEvent *Sender);
    void OnChangeLoginStatusAckExecute(TBindingEvent *Sender);
    void OnUpdateUserJoinSettingAckExecute(TBindingEvent *Sender);
    void OnGetPwdProtectionAckExecute(TBindingEvent *Sender);
    void OnSetPwdProtectionAckExecute(TBindingEvent *Sender);
    void OnValidatePwdProtectionAckExecute(TBindingEvent *Sender);
    void OnChangePasswordAckExecute(TBindingEvent *Sender);
    void OnUpdateSMSLimitAckExecute(TBindingEvent *Sender);
    void OnChangeLinkDepartAckExecute(TBindingEvent *Sender);
    void OnServer_OtherUserLoginExecute(TBindingEvent *Sender);
    void OnServer_OtherUserLogoutExecute(TBindingEvent *Sender);
    void OnServer_OtherUserLoginStatusChangedExecute(TBindingEvent *Sender);
    void OnServer_OtherUserInfoChangedExecute(TBindingEvent *Sender);
    void OnServer_OtherUserSignatureChangedExecute(TBindingEvent *Sender);
    void OnServer_OtherUserFaceChangedExecute(TBindingEvent *Sender);
    void OnServer_OtherUserPhotoChangedExecute(TBindingEvent *Sender);
    void OnServer_ReceivedSysMsgExecute(TBindingEvent *Sender);
    // Status pushes: the login push and the status-change push share their work.
    void ApplyOtherUserStatus(qint32 AUserId, TLoginStatus AStatus, quint8 AClientType,
                              bool ALoginPush);
    // Another user's status as the server sees it at a sign-in without user data.
    struct TUserStatusNow {
        qint32 UserId = 0;
        TLoginStatus Status = lsOffline;
        quint8 ClientType = 1;
    };
    std::vector<TUserStatusNow> ReadUserStatuses(const TBitDocument &AReply) const;
    void OnLoginAckExecute(TBindingEvent *Sender);
    void OnLogoutAckExecute(TBindingEvent *Sender);
    // Joins and frees a login thread that has ended (UI thread).
    void ReapLoginThread();
    void OnServer_ForceOfflineExecute(TBindingEvent *Sender);
    // Sets a status for the status timer and notes it as the one the timer chose.
    void SetAutoChangedLoginStatus(TLoginStatus AStatus);

    std::unique_ptr<TECC> FClientECC;
    std::unique_ptr<TPublicECC> FServerPublicECC;
    QString FSessionKey;
    std::atomic<bool> FCreateSafeSessionAckGetted = false;
    std::atomic<bool> FServerPublicKeyGetted = false;
    std::atomic<bool> FSessionKeyGetted = false;
    std::unique_ptr<TTCPClient> FMainCmdSocket;
    std::unique_ptr<TPendingRequests> FPendingRequests;
    std::atomic<bool> FIsLoging = false;
    std::atomic<bool> FLogined = false;
    std::atomic<bool> FGetLogoutAck = false;
    // Set while Logout runs: its waits serve posted messages, which must not start a second
    // sign-out inside the first.
    bool FLoggingOut = false;
    std::unique_ptr<TLoginThread> FLoginThread;
    // The network entries in the order the sign-in tries them (login thread).
    struct TNetworkCandidate;
    std::vector<TNetworkCandidate> FNetworkCandidates;
    // Makes the candidate the current entry and connects the main socket to it.
    bool ConnectToNetwork(size_t AIndex);
    std::atomic<bool> FLoginThreadOver = false;
    TWakeEvent FLoginReplyEvent;
    std::future<void> FCachedReplyWrite;
    // The binary form of the sign-in reply being handled, as it arrived, for the cache.
    QByteArray FLoginReplyBytes;
    // The root nodes the server sent with the sign-in reply being handled, before the cached
    // reply filled in the rest (a sign-in after a broken connection).
    QStringList FNodesSentNow;
    // Whether the sign-in reads the list under ANode of the reply: a full sign-in reads every
    // list; a sign-in after a broken connection reads again only what the server sent now.
    bool ReadsListOf(QStringView ANode) const;
    std::atomic<qint32> FLoginErrCode = 0;
    // Set while the login thread waits for the reply to the sign-in it has just sent: a
    // reply that comes when no attempt waits for it belongs to an attempt given up.
    std::atomic<bool> FLoginReplyAwaited = false;
    // Sent with each sign-in so that the server can tell a late sign-in of an attempt this
    // program gave up from the later attempt that replaced it: a value chosen once for the
    // program's run (not a secret), and the number of the attempt.
    const QString FClientRun;
    qint32 FLoginAttempts = 0;
    QString FDragDropObject;
    std::unique_ptr<TLoginParams> FLoginParams;
    std::unique_ptr<TServerInfo> FServerInfo;
    std::unique_ptr<TCurrentUser> FCurrentUser;
    std::unique_ptr<TLocalUserManager> FLocalUserManager;
    std::unique_ptr<TConfigManager> FConfig;
    std::unique_ptr<TDepartmentManager> FDepartmentManager;
    std::unique_ptr<TContactManager> FContactManager;
    std::unique_ptr<TAddressListManager> FAddressListManager;
    std::unique_ptr<TGroupManager> FGroupManager;
    std::unique_ptr<TRoomManager> FRoomManager;
    std::unique_ptr<TWebVisitorManager> FWebVisitorManager;
    std::unique_ptr<TWebAppManager> FWebAppManager;
    std::unique_ptr<TRecentItemManager> FRecentItemManager;
    std::unique_ptr<TChatManager> FChatManager;
    std::unique_ptr<TAVChatManager> FAVChatManager;
    std::unique_ptr<TFileTransManager> FFileTransManager;
    std::unique_ptr<TRemoteDesktopManager> FRemoteDesktopManager;
    std::unique_ptr<TMsgBoxManager> FMsgBoxManager;
    std::unique_ptr<TDatabaseManager> FDatabaseManager;
    std::unique_ptr<TSearchManager> FSearchManager;
    QString FForceOfflineDescription;
    QStringList FWhoMoveMeToBlackList;
    QStringList FDelayStartChatList;
    TSessionTimings FTimings;
    // Posted window messages must not reach a destroyed object.
    std::shared_ptr<std::atomic<bool>> FAlive = std::make_shared<std::atomic<bool>>(true);

    bool FDelayDownTimerActive = false;
    TThreadObjectList<TDelayDownItem> FDelayDownItemList;
    std::unique_ptr<QTimer> FDelayDownTimer;
    std::unique_ptr<TFaceFileDownloadThread> FFaceFileDownloadThread;
    std::unique_ptr<TPhotoFileDownloadThread> FPhotoFileDownloadThread;
    bool FLoginStatusAutoChangeTimerActive = false;
    std::unique_ptr<QTimer> FLoginStatusAutoChangeTimer;
    bool FCurrentLoginStatusChanged_NoneMouseAction = false;
    TLoginStatus FStoredCurrentLoginStatus_NoneMouseAction = lsOnline;
    bool FCurrentLoginStatusChanged_FullScreenApp = false;
    TLoginStatus FStoredCurrentLoginStatus_FullScreenApp = lsOnline;
    // The status the timer set last: another one means the user has chosen meanwhile.
    TLoginStatus FAutoChangedLoginStatus = lsOnline;
    std::unique_ptr<TUserIdleSource> FUserIdleSource;
    std::unique_ptr<TForegroundWindowSource> FForegroundWindowSource;
    std::unique_ptr<TIMHTTPServer> FIMHTTPSERVER;
    std::unique_ptr<TJSOLECLASS> FJSOLECLASS;

    // The 24 subscriptions, in their order of creation.
    std::vector<std::unique_ptr<TBindingEvent>> FSubscriptions;
};

// The one session object, set while it exists.
extern TGlobalClient *GlobalClient;
