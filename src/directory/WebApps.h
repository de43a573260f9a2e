// The web applications the signed-in user can open: the organisation's and his own. The
// list comes from the server; icons are fetched by a worker of their own; each application's
// login setting lives in the user's WebApps.xml, its password enciphered.
#pragma once

#include "core/DownloadWorker.h"
#include "core/ManagerLock.h"
#include "core/Notice.h"
#include "core/Request.h"
#include "directory/SharedList.h"
#include "platform/Worker.h"

#include <QImage>
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

class TBindingEvent;
class TBitDocument;
class TBitNode;

// Fired before the list is emptied for a rebuild from the server, and after the rebuild.
inline constexpr TNotice<> OnClearWebApps{"Client:OnClearWebApps"};
inline constexpr TNotice<> OnGetWebApps{"Client:OnGetWebApps"};
// Fired by the icon worker once an icon has been stored and loaded.
inline constexpr TNotice<> OnDownloadWebAppImage{"Client:OnDownloadWebAppImage"};
// The server's answer to a launch-token request: the application and the token, empty
// when the server refused; the text lives while the notice runs.
inline constexpr TNotice<qint32, const QString *> OnGetWebAppLaunchToken{
    "Client:OnGetWebAppLaunchToken"};

// How an application is signed in to.
constexpr qint32 waltCurrentAccount = 0; // the signed-in account and its password
constexpr qint32 waltCustomPassword = 1; // the signed-in account, a password of its own
constexpr qint32 waltCustomAccount = 2;  // an account and password of its own

class TWebAppItem {
public:
    qint32 AppId() const { return FAppId; }
    void SetAppId(qint32 v) { FAppId = v; }
    qint32 ForUserId() const { return FForUserId; }
    void SetForUserId(qint32 v) { FForUserId = v; }
    const QString &AppName() const { return FAppName; }
    void SetAppName(const QString &v) { FAppName = v; }
    const QString &Category() const { return FCategory; }
    void SetCategory(const QString &v) { FCategory = v; }
    const QString &Introduction() const { return FIntroduction; }
    void SetIntroduction(const QString &v) { FIntroduction = v; }
    const QString &AppImage() const { return FAppImage; }
    void SetAppImage(const QString &v) { FAppImage = v; }
    const QString &AppURL() const { return FAppURL; }
    void SetAppURL(const QString &v) { FAppURL = v; }
    qint16 Method() const { return FMethod; }
    void SetMethod(qint16 v) { FMethod = v; }
    const QString &PostData() const { return FPostData; }
    void SetPostData(const QString &v) { FPostData = v; }
    qint32 Popup() const { return FPopup; }
    void SetPopup(qint32 v) { FPopup = v; }
    qint16 ClientWebBrowser() const { return FClientWebBrowser; }
    void SetClientWebBrowser(qint16 v) { FClientWebBrowser = v; }
    qint32 WebBrowserWidth() const { return FWebBrowserWidth; }
    void SetWebBrowserWidth(qint32 v) { FWebBrowserWidth = v; }
    qint32 WebBrowserHeight() const { return FWebBrowserHeight; }
    void SetWebBrowserHeight(qint32 v) { FWebBrowserHeight = v; }
    qint16 ShortCut() const { return FShortCut; }
    void SetShortCut(qint16 v) { FShortCut = v; }
    qint32 OrderValue() const { return FOrderValue; }
    void SetOrderValue(qint32 v) { FOrderValue = v; }
    // Local time, "YYYY-MM-DD HH:MM:SS".
    const QString &CreateTime() const { return FCreateTime; }
    void SetCreateTime(const QString &v) { FCreateTime = v; }
    qint32 LoginType() const { return FLoginType; }
    void SetLoginType(qint32 v) { FLoginType = v; }
    const QString &UserName() const { return FUserName; }
    void SetUserName(const QString &v) { FUserName = v; }
    // The plain password of the login setting, in memory only. Never logged or shown.
    const QString &Password() const { return FPassword; }
    void SetPassword(const QString &v) { FPassword = v; }
    // Null until the icon file has been loaded.
    const QImage &Icon() const { return FIcon; }
    void SetIcon(const QImage &v) { FIcon = v; }
    bool IconNewDownload() const { return FIconNewDownload; }
    void SetIconNewDownload(bool v) { FIconNewDownload = v; }

private:
    qint32 FAppId = 0;
    qint32 FForUserId = 0;
    QString FAppName;
    QString FCategory;
    QString FIntroduction;
    QString FAppImage;
    QString FAppURL;
    qint16 FMethod = 0;
    QString FPostData;
    qint32 FPopup = 0;
    qint16 FClientWebBrowser = 0;
    qint32 FWebBrowserWidth = 0;
    qint32 FWebBrowserHeight = 0;
    qint16 FShortCut = 0;
    qint32 FOrderValue = 0;
    QString FCreateTime;
    qint32 FLoginType = waltCurrentAccount;
    QString FUserName;
    QString FPassword;
    QImage FIcon;
    bool FIconNewDownload = false;
};

// In the server's order. Items of an earlier list that a view still holds live until it lets
// go of them.
class TWebAppList : public TSharedList<TWebAppItem> {};

class TWebAppManager;

// One icon to fetch.
class TWebAppImageDownloadTask {
public:
    explicit TWebAppImageDownloadTask(const QString &AAppImage) : FAppImage(AAppImage) {}
    const QString &AppImage() const { return FAppImage; }
    bool Downloaded() const { return FDownloaded; }
    qint32 TryTimes() const { return FTryTimes; }

private:
    friend class TWebAppImageDownloadThread;
    QString FAppImage;
    bool FDownloaded = false;
    qint32 FTryTimes = 0;
};

// The icon worker: takes turns over its tasks, three tries each, over sub-command connections.
class TWebAppImageDownloadThread {
public:
    explicit TWebAppImageDownloadThread(TWebAppManager *AWebAppManager);
    ~TWebAppImageDownloadThread();
    TWebAppImageDownloadThread(const TWebAppImageDownloadThread &) = delete;
    TWebAppImageDownloadThread &operator=(const TWebAppImageDownloadThread &) = delete;

    void Start();
    // Queues an icon unless one of that name (any letter case) is queued already.
    void AddDownloadTask(const QString &AAppImage);
    void SetDownloadEvent();
    // Tells the thread to stop and waits for it, serving its hand-overs to the UI thread.
    void Stop();
    // The names queued now, in order (for tests).
    std::vector<QString> Tasks() const;

private:
    void Execute();
    TWebAppImageDownloadTask *GetUnDownloadedTask();
    // One attempt; true when the server sent the icon.
    bool DownloadFaceFile(const QString &AAppImage);

    TWebAppManager *FWebAppManager;
    mutable std::mutex FLock;
    std::vector<std::unique_ptr<TWebAppImageDownloadTask>> FDownloadTaskList;
    // Last, so that the thread has ended before the list goes.
    TDownloadWorker FWorker{[this] { Execute(); }};
};

class TWebAppManager : public TManagerLock {
public:
    TWebAppManager();
    ~TWebAppManager();
    TWebAppManager(const TWebAppManager &) = delete;
    TWebAppManager &operator=(const TWebAppManager &) = delete;

    TWebAppList *WebApps() { return &FWebApps; }

    // Takes the login setting file and the list from the sign-in reply.
    void InitWhenLoginSuccess(TBitDocument *ADoc);
    // The list again from the reply of a sign-in after a broken connection, told as any list
    // that comes from the server: what was added, changed or removed meanwhile shows at once.
    void InitWhenReconnected(TBitDocument *ADoc);
    // Stops the icon worker; the list stays.
    void UpdateDataWhenLogout();

    TWebAppItem *FindWebApp(qint32 AAppId, bool ALock);
    // The login setting of the application from WebApps.xml.
    void LoadLocalSetting(TWebAppItem *AWebAppItem);
    // Keeps the login setting in WebApps.xml (the password enciphered) and hands the file to
    // the server; the request is that hand-over (the file here is kept whatever its outcome).
    // A setting the file cannot keep is neither taken nor handed over: it is refused here
    // with the disk's reason.
    TRequest SaveLocalSetting(qint32 AAppId, qint32 ALoginType, const QString &AUserName,
                              const QString &APassword);

    // The requests of the application dialogs. AAppImage is the local path of the chosen
    // icon file. The list changes when the server sends it, before the request is done.
    TRequest AddWebApp(const QString &appname, const QString &category,
                       const QString &introduction, const QString &appimage, const QString &appurl,
                       qint16 method, const QString &postdata, qint16 popup,
                       qint16 clientwebbrowser, qint32 webbrowserwidth, qint32 webbrowserheight,
                       qint16 shortcut);
    TRequest ModifyWebApp(qint32 appid, const QString &appname, const QString &category,
                          const QString &introduction, const QString &appurl, qint16 method,
                          const QString &postdata, qint16 popup, qint16 clientwebbrowser,
                          qint32 webbrowserwidth, qint32 webbrowserheight, qint16 shortcut);
    TRequest RemoveWebApp(qint32 appid);
    // Sends the icon file at once, through a sub-command connection of a worker; the request
    // is settled when the worker ends. A file that cannot be read or is too large is refused
    // here.
    TRequest ChangeWebAppImage(qint32 appid, const QString &appimage);
    // The largest icon file sent.
    static constexpr qint64 MaxImageFileSize = 1024 * 1024;
    // Asks the server for a short-lived token that a web application's site accepts in place
    // of the sign-in password; the answer comes as OnGetWebAppLaunchToken.
    void RequestLaunchToken(qint32 appid);

    // Queues the icons that are not loaded yet for the worker, starting it when needed.
    void TryDownloadWebAppImages();
    TWebAppImageDownloadThread *WebAppImageDownloadThread() const
    {
        return FWebAppImageDownloadThread.get();
    }

    // The per-user file of login settings.
    static QString LocalSettingFileName();
    // The icon file of an icon name, or an empty text when the name would leave the icon
    // folder (such a name is never fetched nor written).
    static QString LocalImageFileName(const QString &AAppImage);

    // Called by the icon worker once the icon's file has arrived.
    void OnImageDownloaded(const QString &AAppImage);

    void InstallBindingEvents();
    void UnInstallBindingEvents();

private:
    void RebuildList(const TBitNode *AWebApps);
    void OnGetUserWebAppsAckExecute(TBindingEvent *Sender);
    void OnGetLaunchTokenAckExecute(TBindingEvent *Sender);

    TWebAppList FWebApps;
    std::unique_ptr<TWebAppImageDownloadThread> FWebAppImageDownloadThread;
    std::unique_ptr<TBindingEvent> FOnGetUserWebAppsAck;
    std::unique_ptr<TBindingEvent> FOnGetLaunchTokenAck;
    std::unique_ptr<TWorker> FChangeImageWorker;
};
