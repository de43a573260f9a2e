// Chromium start-up switches, software composition of the pages, and the profiles.
#include "chatview/WebEngineSetup.h"

#include "chatview/LocalScheme.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QWebEngineProfile>
#include <QWebEngineUrlScheme>

#include <unistd.h>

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

// The X11 platform's switch that keeps every OpenGL driver out of this process.
const char *const XcbGlIntegration = "QT_XCB_GL_INTEGRATION";
bool SetXcbGlIntegration = false;

// Runs as the application object is made, before the browser library's own start-up routine
// (routines added later run first). That routine makes and creates a shared OpenGL context
// when none is set, which loads the OpenGL driver; a context that is set but never created
// keeps it from that. The platform has read its OpenGL switch by now (asking whether threaded
// OpenGL works makes it), so the switch leaves the environment: programs this one starts must
// not inherit it.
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
    if (SetXcbGlIntegration) {
        QOpenGLContext::supportsThreadedOpenGL();
        qunsetenv(XcbGlIntegration);
    }
}

} // namespace

void PrepareWebEngine()
{
    TLocalScheme::Register();
    // The pages are composited in software: text, faces and pictures gain nothing from the
    // graphics card, while the OpenGL driver that hardware composition loads into the
    // program costs tens of megabytes (some fifty with a software driver such as llvmpipe).
    // On X11 the platform would still load the driver to check whether it can be used from
    // threads; its switch keeps it out.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    if (qEnvironmentVariableIsEmpty(XcbGlIntegration)) {
        qputenv(XcbGlIntegration, "none");
        SetXcbGlIntegration = true;
    }
    qAddPreRoutine(PlaceSharedContext);

    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // The program's pages are one site: one renderer serves every conversation and box
    // rather than one each.
    AddChromiumFlag(flags, "--process-per-site");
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

QWebEngineProfile *OutsideWebProfile()
{
    return QWebEngineProfile::defaultProfile();
}
