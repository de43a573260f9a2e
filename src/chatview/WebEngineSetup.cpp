// Chromium start-up switches and the conversation views' profile.
#include "chatview/WebEngineSetup.h"

#include "chatview/LocalScheme.h"

#include <QCoreApplication>
#include <QWebEngineProfile>
#include <QWebEngineUrlScheme>

#include <unistd.h>

namespace {

void AddChromiumFlag(QByteArray &AFlags, const QByteArray &AFlag)
{
    if (AFlags.split(' ').contains(AFlag))
        return;
    if (!AFlags.isEmpty())
        AFlags += ' ';
    AFlags += AFlag;
}

} // namespace

void PrepareWebEngine()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    TLocalScheme::Register();

    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    AddChromiumFlag(flags, "--single-process");
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform == "offscreen"
        || (qEnvironmentVariableIsEmpty("DISPLAY")
            && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")))
        AddChromiumFlag(flags, "--disable-gpu");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    // Chromium's sandbox cannot run as root; an ordinary user keeps it.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

QWebEngineProfile *ChatViewProfile()
{
    static QWebEngineProfile *profile = [] {
        auto *p = new QWebEngineProfile(QCoreApplication::instance());
        p->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        p->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        p->installUrlSchemeHandler(TLocalScheme::SchemeName, &TLocalScheme::Instance());
        return p;
    }();
    return profile;
}
