// Chromium start-up switches, the shared OpenGL context made on first use, and the profiles.
#include "chatview/WebEngineSetup.h"

#include "chatview/LocalScheme.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QWebEngineProfile>
#include <QWebEngineUrlScheme>

#include <unistd.h>

// QtGui's global share context, which the browser's views and Chromium's compositor share.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
Q_GUI_EXPORT QOpenGLContext *qt_gl_global_share_context();
QT_END_NAMESPACE

namespace {

void AddChromiumFlag(QByteArray &AFlags, const QByteArray &AFlag)
{
    if (AFlags.split(' ').contains(AFlag))
        return;
    if (!AFlags.isEmpty())
        AFlags += ' ';
    AFlags += AFlag;
}

// Runs as the application object is made, before the browser library's own start-up routine
// (routines added later run first). Both that routine and QtGui make and create the shared
// context when none is set, which loads the OpenGL driver (tens of megabytes with a software
// driver) even when no page is ever shown; a context that is set but not yet created keeps
// them from it until StartWebEngine.
void PlaceSharedContext()
{
    if (qt_gl_global_share_context()
        || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    auto *context = new QOpenGLContext;
    context->setFormat(QSurfaceFormat::defaultFormat());
    qt_gl_set_global_share_context(context);
    qAddPostRoutine([] {
        QOpenGLContext *shared = qt_gl_global_share_context();
        qt_gl_set_global_share_context(nullptr);
        delete shared;
    });
}

} // namespace

void PrepareWebEngine()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    TLocalScheme::Register();
    qAddPreRoutine(PlaceSharedContext);

    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // The program's pages are one site: one renderer serves every conversation and box
    // rather than one each.
    AddChromiumFlag(flags, "--process-per-site");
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

void StartWebEngine()
{
    QOpenGLContext *context = qt_gl_global_share_context();
    if (!context || context->isValid())
        return;
    if (!context->screen())
        context->setScreen(QGuiApplication::primaryScreen());
    // Without OpenGL (the offscreen platform) the browser composites in software.
    context->create();
}

QWebEngineProfile *ChatViewProfile()
{
    static QWebEngineProfile *profile = [] {
        StartWebEngine();
        auto *p = new QWebEngineProfile(QCoreApplication::instance());
        p->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        p->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        p->installUrlSchemeHandler(TLocalScheme::SchemeName, &TLocalScheme::Instance());
        return p;
    }();
    return profile;
}

QWebEngineProfile *OutsideWebProfile()
{
    StartWebEngine();
    return QWebEngineProfile::defaultProfile();
}
