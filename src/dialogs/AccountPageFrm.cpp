#include "dialogs/AccountPageFrm.h"

#include "UI/DesktopBrowser.h"
#include "UI/Panel.h"
#include "chatview/WebEngineSetup.h"

#include <QUuid>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

std::function<void(const QUrl &)> AccountPageUrlOpener = [](const QUrl &AUrl) {
    OpenInDesktopBrowser(AUrl);
};

namespace {

const QLatin1String SuccessMarker("about:success_");
const QLatin1String FailureMarker("about:failure");
const QLatin1String OpenMarker("about:http");

} // namespace

TAccountPageStep AccountPageStep(const QString &ATarget, bool AIsMainFrame)
{
    TAccountPageStep step;
    if (!AIsMainFrame)
        return step;
    QString target = ATarget;
    target.replace(QStringLiteral("%20"), QStringLiteral(" "));
    if (target.startsWith(SuccessMarker, Qt::CaseInsensitive)) {
        step.Kind = TAccountPageStep::akSuccess;
        bool ok = false;
        const qint32 id = target.mid(SuccessMarker.size()).toInt(&ok);
        step.Id = ok && id > 0 ? id : 0;
    } else if (target.startsWith(OpenMarker, Qt::CaseInsensitive)) {
        const QUrl address(target.mid(6));
        // Only a web address goes to the desktop's browser.
        if (address.scheme() == QLatin1String("http")
            || address.scheme() == QLatin1String("https")) {
            step.Kind = TAccountPageStep::akOpen;
            step.Address = target.mid(6);
        } else {
            step.Kind = TAccountPageStep::akFailure;
        }
    } else if (target.startsWith(FailureMarker, Qt::CaseInsensitive)) {
        step.Kind = TAccountPageStep::akFailure;
    }
    return step;
}

TAccountWebPage::TAccountWebPage(QObject *AParent)
    : QWebEnginePage(OutsideWebProfile(), AParent),
      FNonce(QUuid::createUuid().toString(QUuid::Id128))
{
    // The browser engine refuses a page's navigation to an "about:" address other than
    // about:blank before it is asked about it: the main frame's own navigation event tells
    // the window of it first, on the console, under a secret of this page.
    QWebEngineScript script;
    script.setName(QStringLiteral("accountpage"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(
        QStringLiteral("(function () {"
                       "  if (!window.navigation) return;"
                       "  window.navigation.addEventListener('navigate', function (e) {"
                       "    var url = e.destination.url;"
                       "    if (/^about:/i.test(url) && !/^about:(blank|srcdoc)/i.test(url)) {"
                       "      console.log('%1' + url);"
                       "      if (e.cancelable) e.preventDefault();"
                       "    }"
                       "  });"
                       "})();")
            .arg(FNonce));
    scripts().insert(script);
}

void TAccountWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel,
                                               const QString &AMessage, int, const QString &)
{
    if (!AMessage.startsWith(FNonce))
        return;
    const TAccountPageStep step = AccountPageStep(AMessage.mid(FNonce.size()), true);
    if (step.Kind != TAccountPageStep::akGoOn && OnStep)
        OnStep(step);
}

bool TAccountWebPage::acceptNavigationRequest(const QUrl &AUrl, NavigationType, bool AIsMainFrame)
{
    const TAccountPageStep step = AccountPageStep(AUrl.toString(QUrl::FullyEncoded), AIsMainFrame);
    if (step.Kind == TAccountPageStep::akGoOn)
        return true;
    if (OnStep)
        OnStep(step);
    return false;
}

TfrmAccountPage::TfrmAccountPage(const TAccountPageKind &AKind, QWidget *AParent)
    : TDialogForm(AParent), FKind(AKind)
{
    ResetBorderIcons(biSystemMenu | biMinimize);
    setWindowTitle(tr(FKind.Caption));
    WebBrowser = new QWebEngineView(pnlClient);
    Page = new TAccountWebPage(WebBrowser);
    WebBrowser->setPage(Page);
    WebBrowser->setAcceptDrops(false);
    WebBrowser->setAccessibleName(tr(FKind.Caption));
    // The step runs after the navigation has been refused: the window may go at once.
    Page->OnStep = [this](const TAccountPageStep &AStep) {
        QMetaObject::invokeMethod(
            this, [this, AStep] { Step(AStep); }, Qt::QueuedConnection);
    };
    // No scroll bars and no border inside the window.
    connect(Page, &QWebEnginePage::loadFinished, this, [this](bool) {
        Page->runJavaScript(
            QStringLiteral("if (document.body) { document.body.style.overflow = 'hidden'; "
                           "document.body.style.borderStyle = 'none'; }"));
    });
    SetClientSize(504, 354);
    WebBrowser->setGeometry(pnlClient->rect());
}

void TfrmAccountPage::Navigate()
{
    WebBrowser->setGeometry(pnlClient->rect());
    WebBrowser->load(QUrl(FKind.Address()));
}

void TfrmAccountPage::Step(const TAccountPageStep &AStep)
{
    const TLogScope log = DialogLog(FKind.Unit, FKind.ClassName);
    log.Guard("WebBrowserBeforeNavigate2", [&] {
        if (AStep.Kind == TAccountPageStep::akSuccess && AStep.Id > 0 && FKind.Succeeded)
            FKind.Succeeded(AStep.Id);
        else if (AStep.Kind == TAccountPageStep::akOpen && AccountPageUrlOpener)
            AccountPageUrlOpener(QUrl(AStep.Address));
        close();
    });
}
