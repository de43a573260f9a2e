// Serving the "local" scheme from a closed list of roots.
#include "chatview/LocalScheme.h"

#include "core/AppPaths.h"
#include "core/BindingEvents.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "core/Notices.h"
#include "core/SafePath.h"

#include <QBuffer>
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

// Small pictures travel as PNG; a screen-sized background as BMP, which takes no time to
// write.
const char *ImageFormat(const QImage &AImage)
{
    return AImage.width() * AImage.height() > 256 * 256 ? "BMP" : "PNG";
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

void TLocalScheme::SetImageRoot(const QString &AName, const QImage &AImage)
{
    if (AImage.isNull())
        FImages.remove(AName.toLower());
    else
        FImages.insert(AName.toLower(), AImage);
}

void TLocalScheme::SetUserFolders(const QString &AChatFiles, const QString &ACustomEmotions,
                                  const QString &AReceivedFiles, const QString &AShareFiles)
{
    SetRoot(QStringLiteral("chatfiles"), AChatFiles);
    SetRoot(QStringLiteral("emotions"), ACustomEmotions);
    SetRoot(QStringLiteral("received"), AReceivedFiles);
    SetRoot(QStringLiteral("shares"), AShareFiles);
}

namespace {

// The root and the relative name an address of the scheme names: the path as the page wrote
// it, percent-decoded, less the leading "/" that separates it from the root. False for any
// other address.
bool SplitAddress(const QUrl &AUrl, QString &ARoot, QString &AName)
{
    if (AUrl.scheme() != QLatin1String(TLocalScheme::SchemeName) || !AUrl.userInfo().isEmpty()
        || AUrl.port() != -1)
        return false;
    ARoot = AUrl.host();
    AName = AUrl.path(QUrl::FullyDecoded);
    if (!AName.startsWith(u'/'))
        return false;
    AName.remove(0, 1);
    return true;
}

} // namespace

QImage TLocalScheme::ResolveImage(const QUrl &AUrl) const
{
    QString root, name;
    if (!SplitAddress(AUrl, root, name) || !name.isEmpty())
        return QImage();
    return FImages.value(root);
}

QString TLocalScheme::Resolve(const QUrl &AUrl) const
{
    QString root, name;
    if (!SplitAddress(AUrl, root, name))
        return QString();
    if (root == QLatin1String(ViewRoot))
        return IsPageName(name) && QFile::exists(PagesFolder + name) ? PagesFolder + name
                                                                     : QString();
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
    const QImage image = ResolveImage(AJob->requestUrl());
    if (!image.isNull()) {
        // Written afresh for each request: a large background is kept once, as the image.
        auto *buffer = new QBuffer(AJob);
        buffer->open(QIODevice::WriteOnly);
        image.save(buffer, ImageFormat(image));
        buffer->close();
        buffer->open(QIODevice::ReadOnly);
        AJob->reply(QByteArrayLiteral("image/") + QByteArray(ImageFormat(image)).toLower(),
                    buffer);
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
