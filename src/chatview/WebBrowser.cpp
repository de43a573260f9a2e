// The browser components on QtWebEngine.
#include "chatview/WebBrowser.h"

#include "UI/DesktopBrowser.h"
#include "UI/Palette.h"
#include "UI/Resource.h"
#include "UI/SkinManager.h"
#include "chatview/LocalScheme.h"
#include "chatview/WebEngineSetup.h"

#include <QApplication>
#include <QChildEvent>
#include <QFileInfo>
#include <QFocusEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>
#include <QWebEngineProfile>

#include <exception>

namespace {

const QString UnitName = QStringLiteral("RyUI_WebBrowser");

void LogFailure(const char *APosition, const std::exception &AError)
{
    LogUIException(QString::fromUtf8(AError.what()), QStringLiteral("UI.bpl"), UnitName, QString(),
                   QString::fromLatin1(APosition));
}

bool IsHttp(const QUrl &AUrl)
{
    return AUrl.scheme() == QLatin1String("http") || AUrl.scheme() == QLatin1String("https");
}

bool IsOwnPage(const QUrl &AUrl)
{
    return AUrl.scheme() == QLatin1String(TLocalScheme::SchemeName)
           && AUrl.host() == QLatin1String(TLocalScheme::ViewRoot);
}

// A page that exists only to learn where a link meant for a new window goes: an outside
// address opens in the desktop's browser, anything else is dropped.
class TNewWindowCatcher : public QWebEnginePage {
public:
    explicit TNewWindowCatcher(QWebEngineProfile *AProfile, QObject *AParent)
        : QWebEnginePage(AProfile, AParent)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl &AUrl, NavigationType, bool) override
    {
        if (IsHttp(AUrl) && !IsChatLinkHost(AUrl) && ExternalUrlOpener)
            ExternalUrlOpener(AUrl);
        deleteLater();
        return false;
    }
};

} // namespace

std::function<void(const QUrl &)> ExternalUrlOpener = [](const QUrl &AUrl) {
    OpenInDesktopBrowser(AUrl);
};

TRyWebPage::TRyWebPage(QWebEngineProfile *AProfile, bool AContent, QObject *AParent)
    : QWebEnginePage(AProfile, AParent), FContent(AContent),
      FNonce(QUuid::createUuid().toString(QUuid::Id128))
{
}

bool TRyWebPage::acceptNavigationRequest(const QUrl &AUrl, NavigationType AType, bool AIsMainFrame)
{
    // An address with an action's host never loads and never leaves the program. Only the
    // page's own link function knows the nonce: a link that a message merely contained, a
    // frame's link or a link of another form cannot start an action.
    if (IsChatLinkHost(AUrl)) {
        TChatLink link;
        if (ParseChatLink(AUrl, link) && AIsMainFrame && AType == NavigationTypeLinkClicked
            && !FNonce.isEmpty() && link.Nonce == FNonce)
            Q_EMIT InternalLink(link);
        return false;
    }
    if (AType == NavigationTypeLinkClicked && IsHttp(AUrl)) {
        if (FContent) {
            if (FOnOutsideLink && FOnOutsideLink(AUrl))
                return false;
            if (ExternalUrlOpener)
                ExternalUrlOpener(AUrl);
            return false;
        }
        return true;
    }
    if (FContent)
        return IsOwnPage(AUrl) && AType != NavigationTypeLinkClicked;
    return IsHttp(AUrl) || AUrl.scheme() == QLatin1String("about");
}

QWebEnginePage *TRyWebPage::createWindow(WebWindowType)
{
    return new TNewWindowCatcher(profile(), this);
}

void TRyWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel ALevel,
                                          const QString &AMessage, int ALine,
                                          const QString &ASource)
{
    if (ALevel == ErrorMessageLevel)
        qWarning("page %s:%d: %s", qPrintable(ASource), ALine, qPrintable(AMessage));
}

TRyDcefWebBrowser::TRyDcefWebBrowser(QWidget *AParent, bool AContent)
    : QWebEngineView(AParent), FContent(AContent),
      FPage(new TRyWebPage(AContent ? ChatViewProfile() : OutsideWebProfile(), AContent, this))
{
    ShowPage();
    setContextMenuPolicy(Qt::NoContextMenu);
    if (AContent) {
        for (QWidget *child : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            child->installEventFilter(this);
        // A selection in one of our pages ends when the person goes on to another control of
        // the window (the input box, a button): left standing, a select-all took in every
        // message that came after it. A popup (the view's own menu) or another window keeps it.
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *AOld, QWidget *ANow) {
            const auto inside = [this](QWidget *AWidget) {
                return AWidget == this || isAncestorOf(AWidget);
            };
            if (AOld && inside(AOld) && ANow && !inside(ANow) && ANow->window() == window())
                FPage->runJavaScript(QStringLiteral("window.getSelection().removeAllRanges();"));
        });
    }
}

void TRyDcefWebBrowser::ShowPage()
{
    setPage(FPage);
    // Until one of our pages paints its own background the view shows this, not a white
    // flash in a dark theme (outside sites keep the browser's white canvas).
    if (FContent)
        FPage->setBackgroundColor(CurrentPalette().Paper);
    connect(FPage, &TRyWebPage::InternalLink, this, [this](const TChatLink &ALink) {
        try {
            if (FOnBeforeBrowse)
                FOnBeforeBrowse(ALink);
        } catch (const std::exception &e) {
            LogFailure("TRyDcefWebBrowser.OnBeforeBrowse", e);
        }
    });
}

void TRyDcefWebBrowser::AdoptPage(TRyWebPage *APage)
{
    TRyWebPage *own = FPage;
    FPage = APage;
    FPage->setParent(this);
    ShowPage();
    delete own;
}

bool TRyDcefWebBrowser::event(QEvent *AEvent)
{
    // The browser draws into a child widget of its own (made again with a new renderer),
    // which takes the focus for the view.
    if (FContent && AEvent->type() == QEvent::ChildAdded) {
        if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(AEvent)->child()))
            child->installEventFilter(this);
    }
    return QWebEngineView::event(AEvent);
}

bool TRyDcefWebBrowser::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // Focus passed on to one of our pages along the window's tab order (a clicked button of a
    // right page hidden, the tab key) would have the browser focus the page's first link and
    // scroll up to it, out of the conversation. The page takes the focus as it stands; the tab
    // key inside it still goes from link to link.
    if (AEvent->type() == QEvent::FocusIn) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(AEvent)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
            QFocusEvent plain(QEvent::FocusIn, Qt::OtherFocusReason);
            QCoreApplication::sendEvent(AWatched, &plain);
            return true;
        }
    }
    return QWebEngineView::eventFilter(AWatched, AEvent);
}

void TRyDcefWebBrowser::Copy()
{
    triggerPageAction(QWebEnginePage::Copy);
}

void TRyDcefWebBrowser::SelectAll()
{
    triggerPageAction(QWebEnginePage::SelectAll);
}

void TRyDcefWebBrowser::EnableDrawWindowBkg(const QImage &AImage, int AX, int AY)
{
    FDrawWindowBkg = true;
    FWindowBkg_Image = AImage;
    FWindowBkg_Image_X = AX;
    FWindowBkg_Image_Y = AY;
    update();
}

void TRyDcefWebBrowser::SetFocusToDoc()
{
    setFocus(Qt::MouseFocusReason);
}

void TRyDcefWebBrowser::RunScript(const QString &AScript)
{
    FPage->runJavaScript(AScript);
}

void TRyDcefWebBrowser::CallPage(const QString &AFunction, const QJsonValue &AArgument)
{
    // The function is one of our names; the value goes in as a JSON array, which is a valid
    // script expression whatever text it holds.
    static const QRegularExpression name(QStringLiteral("^[A-Za-z_][A-Za-z0-9_.]*$"));
    Q_ASSERT(name.match(AFunction).hasMatch());
    if (!name.match(AFunction).hasMatch())
        return;
    const QByteArray json = QJsonDocument(QJsonArray{AArgument}).toJson(QJsonDocument::Compact);
    FPage->runJavaScript(AFunction + QStringLiteral(".apply(null, ") + QString::fromUtf8(json)
                         + QStringLiteral(");"));
}

TRyWebBrowser::TRyWebBrowser(QWidget *AParent) : TRyDcefWebBrowser(AParent, false) {}

void TRyWebBrowser::mousePressEvent(QMouseEvent *AEvent)
{
    TRyDcefWebBrowser::mousePressEvent(AEvent);
    SetFocusToDoc();
}

std::function<void(const QString &)> TRyDcefWebBrowserBox::OpenImageViewer;

TRyDcefWebBrowserBox::TRyDcefWebBrowserBox(QWidget *AParent)
    : TRyCustomControl(AParent), FWebBrowser(new TRyDcefWebBrowser(this))
{
    resize(200, 200);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FWebBrowser);
    connect(FWebBrowser, &QWebEngineView::loadFinished, this, &TRyDcefWebBrowserBox::LoadEnd);
    FWebBrowser->SetOnBeforeBrowse([this](const TChatLink &ALink) { BeforeBrowse(ALink); });
}

void TRyDcefWebBrowserBox::InitWebBrowser()
{
    try {
        if (FCalledInitWebBrowser)
            return;
        if (!FHasInitWebBrowser) {
            FInternalAutoScrollToEnd = FAutoScrollToEnd;
            FInitFlag = 0;
            FWebBrowser->load(QUrl(QStringLiteral("local://view/box.html")));
        }
        FCalledInitWebBrowser = true;
    } catch (const std::exception &e) {
        LogFailure("TRyDcefWebBrowserBox.InitWebBrowser", e);
    }
}

void TRyDcefWebBrowserBox::AddHtml(const QString &AHtml)
{
    FWebBrowser->RunScript(AHtml);
}

void TRyDcefWebBrowserBox::CallPage(const QString &AFunction, const QJsonValue &AArgument)
{
    FWebBrowser->CallPage(AFunction, AArgument);
}

QJsonObject TRyDcefWebBrowserBox::SkinArgument() const
{
    QJsonObject skin{{QStringLiteral("style"), SkinStyleName()}};
    if (FBackgroundColor)
        skin.insert(QStringLiteral("page"), ColorToHtmlString(*FBackgroundColor));
    return skin;
}

void TRyDcefWebBrowserBox::ApplySkin()
{
    if (FHasInitWebBrowser)
        FWebBrowser->CallPage(QStringLiteral("tolva.setSkin"), SkinArgument());
}

void TRyDcefWebBrowserBox::LoadEnd(bool)
{
    try {
        // Every load gets the page's nonce and colour again, or its links would be dead
        // after a reload; the window hears of the first only.
        ++FInitFlag;
        if (FInitFlag < 1)
            return;
        SetUpPage();
    } catch (const std::exception &e) {
        LogFailure("TRyDcefWebBrowserBox.Chromium2LoadEnd", e);
    }
}

// A load may report its end before the new document has run its script (a reload): the
// settings sent then would be lost and the page's links dead. The page is asked first; one
// without its script yet is asked again shortly, for as long as no newer load asks instead.
void TRyDcefWebBrowserBox::SetUpPage()
{
    const int asked = ++FSetUpAsked;
    FWebBrowser->page()->runJavaScript(
        QStringLiteral("typeof tolva == 'object'"), [this, asked](const QVariant &AHasScript) {
            if (asked != FSetUpAsked || !AHasScript.isValid())
                return;
            if (!AHasScript.toBool()) {
                QTimer::singleShot(20, this, [this, asked] {
                    if (asked == FSetUpAsked)
                        SetUpPage();
                });
                return;
            }
            FWebBrowser->CallPage(
                QStringLiteral("tolva.init"),
                QJsonObject{{QStringLiteral("nonce"), FWebBrowser->WebPage()->Nonce()},
                            {QStringLiteral("skin"), SkinArgument()}});
            if (!FHasInitWebBrowser) {
                FHasInitWebBrowser = true;
                Q_EMIT OnInitWebBrowser();
            }
        });
}

void TRyDcefWebBrowserBox::BeforeBrowse(const TChatLink &ALink)
{
    // The box's page shows what its window wrote; a picture opens in the viewer. Its id is
    // the picture's page address, which names a file only inside a served folder. Outside
    // addresses never get here: the page opens them in the desktop's browser.
    if (ALink.Action == TChatLinkAction::OpenImage) {
        const QString file = TLocalScheme::Instance().Resolve(QUrl(ALink.Arguments.Id));
        if (!file.isEmpty() && OpenImageViewer)
            OpenImageViewer(file);
    }
}

QString ColorToHtmlString(TColor AColor)
{
    const QString digits = QString::number(AColor, 16).toUpper().rightJustified(6, u'0');
    return u'#' + digits.mid(4, 2) + digits.mid(2, 2) + digits.mid(0, 2);
}

QString URLToFilePath(const QString &AUrl, bool AKeepBackslashes)
{
    const QUrl url(AUrl);
    QString path;
    if (url.scheme() == QLatin1String(TLocalScheme::SchemeName))
        path = TLocalScheme::Instance().Resolve(url);
    else if (url.isLocalFile())
        path = url.toLocalFile();
    if (path.isEmpty())
        return AUrl;
    // The path of this system has "/" separators already; a "\" in it is a character of a
    // name and stays one.
    if (AKeepBackslashes)
        path.replace(u'/', u'\\');
    return path;
}

QString ReplaceInWideText(const QString &AText, const QString &AOld, const QString &ANew,
                          bool AIgnoreCase, bool AReplaceAll)
{
    if (AOld.isEmpty())
        return AText;
    const Qt::CaseSensitivity cs = AIgnoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    QString result;
    qsizetype from = 0;
    while (from < AText.size()) {
        const qsizetype at = AText.indexOf(AOld, from, cs);
        if (at < 0)
            break;
        result += AText.mid(from, at - from) + ANew;
        from = at + AOld.size();
        if (!AReplaceAll)
            break;
    }
    return result + AText.mid(from);
}

QString SkinStyleName()
{
    if (!SkinManager || !SkinManager->CurrentTheme())
        return QString();
    return QFileInfo(SkinManager->CurrentTheme()->Style()).completeBaseName();
}
