// The session's two timers (the status auto-change while the user is idle or a full-screen
// program runs, and the delayed fetches of other users' data one user a second) and the
// version operations of the update check.
#include "core/GlobalClient.h"
#include "core/GlobalClientLog.h"
#include "core/ServerVersionRequest.h"

#include "core/Common.h"
#include "core/Config.h"
#include "core/CurrentUser.h"
#include "core/Exception.h"
#include "core/ExceptionLogger.h"
#include "core/XmlFile.h"
#include "platform/DebugOutput.h"
#include "platform/DesktopActivity.h"
#include "platform/UIDispatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <array>
#include <optional>

namespace {

const QString FailedServerVersion = QStringLiteral("1.0.0.0");
constexpr int VersionRequestTimeOut = 10000;
// A version text is a few characters; anything much longer is no version.
constexpr qsizetype MaxVersionTextSize = 4096;

// Four decimal numbers of 0 to 65535 joined by "."; nothing else, not even a sign.
std::optional<std::array<quint32, 4>> ParseVersion(const QString &AText)
{
    const QStringList parts = AText.trimmed().split(u'.');
    if (parts.size() != 4)
        return std::nullopt;
    std::array<quint32, 4> numbers{};
    for (int i = 0; i < 4; ++i) {
        const QString &part = parts[i];
        if (part.isEmpty() || part.size() > 5)
            return std::nullopt;
        for (const QChar c : part) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
        }
        numbers[size_t(i)] = part.toUInt();
        if (numbers[size_t(i)] > 0xFFFF)
            return std::nullopt;
    }
    return numbers;
}

} // namespace

// ---- Timers -----------------------------------------------------------------------------------

void TGlobalClient::OpenLoginStatusAutoChangeTimer()
{
    GlobalClientLog.Guard("OpenLoginStatusAutoChangeTimer", [&] {
        if (!FLogined || FLoginStatusAutoChangeTimerActive)
            return;
        FLoginStatusAutoChangeTimerActive = true;
        if (!FLoginStatusAutoChangeTimer) {
            FLoginStatusAutoChangeTimer = std::make_unique<QTimer>();
            FLoginStatusAutoChangeTimer->setObjectName(QStringLiteral("LoginStatusAutoChange"));
            QObject::connect(FLoginStatusAutoChangeTimer.get(), &QTimer::timeout,
                             [this] { OnLoginStatusAutoChangeTimer(); });
        }
        FLoginStatusAutoChangeTimer->start(FTimings.StatusTimerPeriod);
    });
}

void TGlobalClient::CloseLoginStatusAutoChangeTimer()
{
    if (!FLoginStatusAutoChangeTimerActive)
        return;
    FLoginStatusAutoChangeTimerActive = false;
    FLoginStatusAutoChangeTimer->stop();
}

void TGlobalClient::OpenDelayDownTimer()
{
    GlobalClientLog.Guard("OpenDelayDownTimer", [&] {
        if (!FLogined || FDelayDownTimerActive)
            return;
        FDelayDownTimerActive = true;
        if (!FDelayDownTimer) {
            FDelayDownTimer = std::make_unique<QTimer>();
            FDelayDownTimer->setObjectName(QStringLiteral("DelayDown"));
            QObject::connect(FDelayDownTimer.get(), &QTimer::timeout,
                             [this] { OnDelayDownTimer(); });
        }
        FDelayDownTimer->setInterval(FTimings.DelayDownTimerPeriod);
        FDelayDownItemList.Lock();
        if (FDelayDownItemList.Count() > 0)
            FDelayDownTimer->start();
        FDelayDownItemList.UnLock();
    });
}

void TGlobalClient::CloseDelayDownloadfilesTimer()
{
    if (!FDelayDownTimerActive)
        return;
    FDelayDownTimerActive = false;
    FDelayDownTimer->stop();
}

// ---- Delayed fetches --------------------------------------------------------------------------

void TGlobalClient::DelayDown(qint32 AUserId, bool AUserInfo, const QString &AFaceFile,
                              const QString &APhotoFile)
{
    bool first = false;
    FDelayDownItemList.Lock();
    GlobalClientLog.Guard("DelayDown", [&] {
        TDelayDownItem *item = nullptr;
        for (int i = 0; i < FDelayDownItemList.Count() && !item; ++i) {
            if (FDelayDownItemList.Items(i)->UserId == AUserId)
                item = FDelayDownItemList.Items(i);
        }
        if (item) {
            // A wish once made stays: the flag is never cleared, a name only replaced.
            if (AUserInfo)
                item->UserInfo = true;
            if (!AFaceFile.isEmpty())
                item->FaceFile = AFaceFile;
            if (!APhotoFile.isEmpty())
                item->PhotoFile = APhotoFile;
        } else {
            auto added = std::make_unique<TDelayDownItem>();
            added->UserId = AUserId;
            added->UserInfo = AUserInfo;
            added->FaceFile = AFaceFile;
            added->PhotoFile = APhotoFile;
            FDelayDownItemList.Add(std::move(added));
            first = FDelayDownItemList.Count() == 1;
        }
    });
    FDelayDownItemList.UnLock();
    if (!first)
        return;
    // The timer ticks only while fetches wait: the first of a queue wakes it, on the UI
    // thread that owns it.
    const std::shared_ptr<std::atomic<bool>> alive = FAlive;
    const auto wake = [this, alive] {
        if (!*alive || !FDelayDownTimerActive || !FDelayDownTimer || FDelayDownTimer->isActive())
            return;
        FDelayDownItemList.Lock();
        if (FDelayDownItemList.Count() > 0)
            FDelayDownTimer->start();
        FDelayDownItemList.UnLock();
    };
    if (UIDispatcher::IsUIThread())
        wake();
    else
        UIDispatcher::Post(wake);
}

void TGlobalClient::ClearDelayDownItemList()
{
    FDelayDownItemList.Lock();
    FDelayDownItemList.Clear();
    FDelayDownItemList.UnLock();
}

void TGlobalClient::OnDelayDownTimer()
{
    FDelayDownItemList.Lock();
    GlobalClientLog.Guard("OnDelayDownTimer", [&] {
        if (FDelayDownItemList.Count() > 0) {
            const std::unique_ptr<TDelayDownItem> item =
                FDelayDownItemList.Extract(FDelayDownItemList.Items(0));
            OutputDebugString(
                QStringLiteral("OnDelayDownTimer UserId=%1, UserInfo=%2, FaceFile=%3, "
                               "PhotoFile=%4")
                    .arg(item->UserId)
                    .arg(BoolToText(item->UserInfo), item->FaceFile, item->PhotoFile));
            if (item->UserInfo)
                GetUserInfo(QString::number(item->UserId));
            if (!item->FaceFile.isEmpty())
                DownloadFaceFile(item->UserId, item->FaceFile);
            if (!item->PhotoFile.isEmpty())
                DownloadPhotoFile(item->UserId, item->PhotoFile);
        }
        // Nothing left to fetch: the timer sleeps until the next item is queued.
        if (FDelayDownItemList.Count() == 0 && FDelayDownTimer)
            FDelayDownTimer->stop();
    });
    FDelayDownItemList.UnLock();
}

// ---- Status auto-change -----------------------------------------------------------------------

void TGlobalClient::SetDesktopSources(std::unique_ptr<TUserIdleSource> AIdle,
                                      std::unique_ptr<TForegroundWindowSource> AForeground)
{
    FUserIdleSource = std::move(AIdle);
    FForegroundWindowSource = std::move(AForeground);
}

void TGlobalClient::SetAutoChangedLoginStatus(TLoginStatus AStatus)
{
    FAutoChangedLoginStatus = AStatus;
    if (FCurrentUser->LoginStatus() != AStatus)
        // Chosen by the program for the person's absence: a failure is only logged.
        FCurrentUser->ChangeLoginStatus(AStatus).Background();
}

// Idleness and a full-screen program may change the status at overlapping times. What the
// user chose is kept once (the status before the first change in force) and each change
// ends into what is still in force: the other change's status, or the user's own one.
void TGlobalClient::OnLoginStatusAutoChangeTimer()
{
    GlobalClientLog.Guard("OnLoginStatusAutoChangeTimer", [&] {
        if (!FUserIdleSource)
            FUserIdleSource = CreateUserIdleSource();
        if (!FForegroundWindowSource)
            FForegroundWindowSource = CreateForegroundWindowSource();
        const std::optional<quint32> idleTime = FUserIdleSource->IdleMilliseconds();
        if (!idleTime)
            return;
        const TLoginStatusOptions *options = FConfig->LoginStatusOptions();
        const TLoginStatus current = FCurrentUser->LoginStatus();
        bool &idleChanged = FCurrentLoginStatusChanged_NoneMouseAction;
        bool &fullScreenChanged = FCurrentLoginStatusChanged_FullScreenApp;

        // A status other than the one the timer set was chosen by the user (or came with a
        // new sign-in): it is the user's, and nothing is to be put back over it.
        if ((idleChanged || fullScreenChanged) && current != FAutoChangedLoginStatus) {
            idleChanged = false;
            fullScreenChanged = false;
        }

        // A hidden user stays hidden: an automatic status would show him to everyone.
        if (current == lsHide)
            return;

        const TLoginStatus idleStatus = options->NoneMouseLoginStatus();
        // The options hold only minutes of their range: never none, which would count every
        // tick as idle while the person works.
        const bool idle = qint64(*idleTime) >= qint64(options->NoneMouseTime()) * 60000;
        if (idle) {
            if (!idleChanged && (idleStatus == lsLeave || idleStatus == lsBusy)
                && (idleStatus != current || fullScreenChanged)) {
                FStoredCurrentLoginStatus_NoneMouseAction =
                    fullScreenChanged ? FStoredCurrentLoginStatus_FullScreenApp : current;
                idleChanged = true;
                SetAutoChangedLoginStatus(idleStatus);
                return;
            }
        } else if (idleChanged) {
            idleChanged = false;
            SetAutoChangedLoginStatus(
                fullScreenChanged ? lsBusy : FStoredCurrentLoginStatus_NoneMouseAction);
            return;
        }

        if (!options->TurnToBusyWhenFullScreen())
            return;
        const TForegroundWindowInfo window = FForegroundWindowSource->ForegroundWindow();
        if (window.ScreenSaverRunning || !window.HasWindow || window.IsDesktop)
            return;
        const QRect screen(QPoint(0, 0), window.ScreenSize);
        const bool fullScreen =
            !screen.isEmpty() && window.WindowRect.intersected(screen) == screen;
        if (fullScreen && !fullScreenChanged) {
            FStoredCurrentLoginStatus_FullScreenApp =
                idleChanged ? FStoredCurrentLoginStatus_NoneMouseAction : current;
            fullScreenChanged = true;
            SetAutoChangedLoginStatus(lsBusy);
        } else if (!fullScreen && fullScreenChanged) {
            fullScreenChanged = false;
            SetAutoChangedLoginStatus(idleChanged ? idleStatus
                                                  : FStoredCurrentLoginStatus_FullScreenApp);
        }
    });
}

// ---- Version check ----------------------------------------------------------------------------

QString TGlobalClient::GetCurrentVersion()
{
    TFileVersionInfo info;
    const QString program = QCoreApplication::instance()
                                ? QCoreApplication::applicationFilePath()
                                : QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    if (!LoadFileVersionInfo(program, info))
        return QStringLiteral("0.0.0.0");
    const TVSFixedFileInfo &fixed = info.FixedInfo;
    return QStringLiteral("%1.%2.%3.%4")
        .arg(fixed.dwFileVersionMS >> 16)
        .arg(fixed.dwFileVersionMS & 0xFFFF)
        .arg(fixed.dwFileVersionLS >> 16)
        .arg(fixed.dwFileVersionLS & 0xFFFF);
}

QString TGlobalClient::GetServerHost()
{
    return GlobalClientLog.Guard("GetServerHost", QString(), [&] {
        const QString fileName = QDir(GetAppPath_Config()).filePath(QStringLiteral("Network.xml"));
        if (!QFileInfo::exists(fileName))
            return QString();
        const std::unique_ptr<TXmlElement> root = LoadXmlFile(fileName);
        for (int i = 0; i < root->ChildCount(); ++i) {
            const TXmlElement *item = root->Child(i);
            if (item->Name().compare(u"Item", Qt::CaseInsensitive) != 0)
                continue;
            const TXmlElement *address = item->FindChild(u"Address");
            // The address passes through the ANSI code page, as every byte text does.
            return address ? FromAnsi(ToAnsi(address->Text())) : QString();
        }
        return QString();
    });
}

QString TGlobalClient::GetServerVersion()
{
    return GetServerVersion(GetServerHost(), 6680);
}

QString TGlobalClient::GetServerVersion(const QString &AServerHost, int APort)
{
    return FetchServerVersion(AServerHost, APort).value_or(FailedServerVersion);
}

std::optional<QString> TGlobalClient::FetchServerVersion(const QString &AServerHost, int APort)
{
    std::optional<QString> version;
    bool answered = false;
    QEventLoop loop;
    {
        // A quit asked meanwhile (the end of the desktop session) ends the wait with the
        // loop, and the request with its owner.
        QObject owner;
        AskServerVersion(AServerHost, APort, &owner, [&](std::optional<QString> AVersion) {
            version = std::move(AVersion);
            answered = true;
            loop.quit();
        });
        if (!answered)
            loop.exec();
    }
    return version;
}

void AskServerVersion(const QString &AServerHost, int APort, QObject *AOwner,
                      std::function<void(std::optional<QString>)> ADone)
{
    // A request that could not be made answers at once, as a failure.
    const bool asked = GlobalClientLog.Guard("GetServerVersion", false, [&] {
        QString address = QStringLiteral("http://[%serverhost%]:%1/update/version.php").arg(APort);
        address.replace(QStringLiteral("[%serverhost%]"), AServerHost.trimmed(),
                        Qt::CaseInsensitive);
        const QUrl url(address, QUrl::StrictMode);
        if (AServerHost.trimmed().isEmpty() || !url.isValid() || url.host().isEmpty())
            return false;
        auto *manager = new QNetworkAccessManager(AOwner);
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setTransferTimeout(VersionRequestTimeOut);
        QNetworkReply *reply = manager->get(request);
        auto body = std::make_shared<QByteArray>();
        auto tooLong = std::make_shared<bool>(false);
        QObject::connect(reply, &QNetworkReply::readyRead, manager, [reply, body, tooLong] {
            *body += reply->readAll();
            if (body->size() > MaxVersionTextSize) {
                *tooLong = true;
                reply->abort();
            }
        });
        QObject::connect(reply, &QNetworkReply::finished, manager,
                         [manager, reply, body, tooLong, done = ADone] {
                             *body += reply->readAll();
                             const QString text = QString::fromUtf8(*body);
                             const bool failed = *tooLong
                                                 || reply->error() != QNetworkReply::NoError
                                                 || !ParseVersion(text);
                             manager->deleteLater();
                             done(failed ? std::nullopt : std::optional<QString>(text));
                         });
        return true;
    });
    if (!asked)
        ADone(std::nullopt);
}

bool TGlobalClient::IsNewerVersion(const QString &AServerVersion, const QString &AOwnVersion)
{
    const auto server = ParseVersion(AServerVersion);
    const auto own = ParseVersion(AOwnVersion);
    return server && own && *server > *own;
}
