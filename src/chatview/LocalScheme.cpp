// Serving the "local" scheme from a closed list of roots.
#include "chatview/LocalScheme.h"

#include "core/AppPaths.h"
#include "core/BindingEvents.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "core/Notices.h"
#include "core/SafePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QUrl>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include <memory>
#include <vector>

namespace {

const QString PagesFolder = QStringLiteral(":/chatview/");

// A name of the program's own pages: one plain file name.
bool IsPageName(const QString &AName)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]+\\.[a-z]+$"));
    return plain.match(AName).hasMatch();
}

} // namespace

void TLocalScheme::Register()
{
    QWebEngineUrlScheme scheme(SchemeName);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

TLocalScheme &TLocalScheme::Instance()
{
    static TLocalScheme *instance = new TLocalScheme;
    return *instance;
}

TLocalScheme::TLocalScheme()
{
    SetRoot(QStringLiteral("images"), AppPaths::Images());
    SetRoot(QStringLiteral("faces"), AppPaths::Temp_Faces());
    SetRoot(QStringLiteral("photos"), AppPaths::Temp_Photos());
}

void TLocalScheme::SetRoot(const QString &AName, const QString &AFolder)
{
    if (AFolder.isEmpty())
        FFolders.remove(AName.toLower());
    else
        FFolders.insert(AName.toLower(), QDir::cleanPath(QFileInfo(AFolder).absoluteFilePath()));
}

void TLocalScheme::SetFileRoot(const QString &AName, const QString &AFile)
{
    if (AFile.isEmpty())
        FFiles.remove(AName.toLower());
    else
        FFiles.insert(AName.toLower(), QFileInfo(AFile).absoluteFilePath());
}

void TLocalScheme::SetUserFolders(const QString &AChatFiles, const QString &ACustomEmotions,
                                  const QString &AReceivedFiles, const QString &AShareFiles)
{
    SetRoot(QStringLiteral("chatfiles"), AChatFiles);
    SetRoot(QStringLiteral("emotions"), ACustomEmotions);
    SetRoot(QStringLiteral("received"), AReceivedFiles);
    SetRoot(QStringLiteral("shares"), AShareFiles);
}

QString TLocalScheme::Resolve(const QUrl &AUrl) const
{
    if (AUrl.scheme() != QLatin1String(SchemeName) || !AUrl.userInfo().isEmpty()
        || AUrl.port() != -1)
        return QString();
    const QString root = AUrl.host();
    // The path as the page wrote it, percent-decoded; the leading "/" separates it from the
    // root and is not part of the relative name.
    QString name = AUrl.path(QUrl::FullyDecoded);
    if (!name.startsWith(u'/'))
        return QString();
    name.remove(0, 1);
    if (root == QLatin1String(ViewRoot))
        return IsPageName(name) && QFile::exists(PagesFolder + name) ? PagesFolder + name
                                                                     : QString();
    if (FFiles.contains(root)) {
        const QString file = FFiles.value(root);
        return name.isEmpty() && QFileInfo(file).isFile() ? file : QString();
    }
    if (!FFolders.contains(root) || name.isEmpty())
        return QString();
    const QString file = ResolveSafePath(FFolders.value(root), name);
    return !file.isEmpty() && QFileInfo(file).isFile() ? file : QString();
}

QString TLocalScheme::FileToUrl(const QString &AFileName) const
{
    if (AFileName.isEmpty())
        return QString();
    const QString path = QDir::cleanPath(QFileInfo(AFileName).absoluteFilePath());
    for (auto it = FFiles.cbegin(); it != FFiles.cend(); ++it) {
        if (it.value() == path)
            return QStringLiteral("local://%1/").arg(it.key());
    }
    for (auto it = FFolders.cbegin(); it != FFolders.cend(); ++it) {
        const QString folder = it.value() + u'/';
        if (!path.startsWith(folder))
            continue;
        QUrl url;
        url.setScheme(QLatin1String(SchemeName));
        url.setHost(it.key());
        url.setPath(u'/' + path.mid(folder.size()), QUrl::DecodedMode);
        return url.toString(QUrl::FullyEncoded);
    }
    return QString();
}

void TLocalScheme::requestStarted(QWebEngineUrlRequestJob *AJob)
{
    // Only the program's own pages may read local files; a page of another origin (a web
    // application shown in a browser window) gets nothing.
    const QUrl initiator = AJob->initiator();
    if (AJob->requestMethod() != "GET"
        || (!initiator.isEmpty() && initiator.scheme() != QLatin1String(SchemeName))) {
        AJob->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const QString file = Resolve(AJob->requestUrl());
    if (file.isEmpty()) {
        AJob->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto *device = new QFile(file, AJob);
    if (!device->open(QIODevice::ReadOnly)) {
        AJob->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    static const QMimeDatabase mimes;
    AJob->reply(mimes.mimeTypeForFile(file).name().toUtf8(), device);
}

void InstallLocalSchemeUserFolders()
{
    static std::vector<std::unique_ptr<TBindingEvent>> subscriptions;
    if (!subscriptions.empty())
        return;
    subscriptions.push_back(Notices::OnLoginSuccess.Subscribe([] {
        const TCurrentUser *user = GlobalClient ? GlobalClient->CurrentUser() : nullptr;
        if (user)
            TLocalScheme::Instance().SetUserFolders(
                user->GetUserPath_ChatFiles(), user->GetUserPath_CustomEmotions(),
                user->GetUserPath_ReceivedFiles(), user->GetUserPath_ShareFiles());
    }));
    subscriptions.push_back(Notices::OnAfterLogout.Subscribe(
        [] { TLocalScheme::Instance().SetUserFolders({}, {}, {}, {}); }));
}
