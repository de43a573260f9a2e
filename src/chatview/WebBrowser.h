// The browser components: the embedded browser control, its page with the program's link
// rules, and the small HTML box of the hint popups and the system-messages window.
#pragma once

#include "UI/CustomControl.h"
#include "UI/FontString.h"
#include "chatview/ChatLinks.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>
#include <optional>

class QWebEngineProfile;

// Opens an outside address in the desktop's browser; tests replace it.
extern std::function<void(const QUrl &)> ExternalUrlOpener;

// A page with the program's rules for where it may go.
class TRyWebPage : public QWebEnginePage {
    Q_OBJECT

public:
    // AContent: one of the program's own pages (conversation, HTML box): it loads only
    // "local://view/" pages. Otherwise a web page that navigates within http and https.
    TRyWebPage(QWebEngineProfile *AProfile, bool AContent, QObject *AParent);

    // The secret that the page's link function adds to each internal link.
    const QString &Nonce() const { return FNonce; }
    // A window's say over an outside link clicked in one of the program's pages: answering
    // true keeps it from the desktop's browser.
    using TOutsideLinkHandler = std::function<bool(const QUrl &AUrl)>;
    void SetOnOutsideLink(TOutsideLinkHandler AHandler) { FOnOutsideLink = std::move(AHandler); }

Q_SIGNALS:
    // An internal link of the page, with the right nonce, clicked in the main frame.
    void InternalLink(const TChatLink &ALink);

protected:
    bool acceptNavigationRequest(const QUrl &AUrl, NavigationType AType,
                                 bool AIsMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType AType) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel ALevel, const QString &AMessage,
                                  int ALine, const QString &ASource) override;

private:
    bool FContent;
    QString FNonce;
    TOutsideLinkHandler FOnOutsideLink;
};

// The embedded browser control.
class TRyDcefWebBrowser : public QWebEngineView {
    Q_OBJECT

public:
    // AContent: see TRyWebPage.
    explicit TRyDcefWebBrowser(QWidget *AParent = nullptr, bool AContent = true);

    TRyWebPage *WebPage() const { return FPage; }
    // Shows a page of the program's own, loaded or loading out of sight beforehand, in place
    // of its own page, which goes.
    void AdoptPage(TRyWebPage *APage);
    void Copy();
    void SelectAll();
    // Keeps the skin's background and its offset; the page draws the picture itself.
    void EnableDrawWindowBkg(const QImage &AImage, int AX, int AY);
    bool DrawWindowBkg() const { return FDrawWindowBkg; }
    void SetFocusToDoc();

    // Runs a script in the page's main frame; nothing comes back.
    void RunScript(const QString &AScript);
    // Calls the page function AFunction (a name of the program's pages, never a value) with
    // one JSON argument.
    void CallPage(const QString &AFunction, const QJsonValue &AArgument);

    // The handler of the page's internal links (the view's dispatcher).
    using TBeforeBrowse = std::function<void(const TChatLink &ALink)>;
    void SetOnBeforeBrowse(TBeforeBrowse AHandler) { FOnBeforeBrowse = std::move(AHandler); }

protected:
    bool event(QEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    // Shows FPage and hears its internal links.
    void ShowPage();

    bool FContent;
    TRyWebPage *FPage;
    TBeforeBrowse FOnBeforeBrowse;
    bool FDrawWindowBkg = false;
    QImage FWindowBkg_Image;
    int FWindowBkg_Image_X = 0;
    int FWindowBkg_Image_Y = 0;
};

// The browser control of the registration and web-application windows: an ordinary web page
// that takes the keyboard focus on a click.
class TRyWebBrowser : public TRyDcefWebBrowser {
    Q_OBJECT

public:
    explicit TRyWebBrowser(QWidget *AParent = nullptr);
    void Navigate(const QUrl &AUrl) { load(AUrl); }

protected:
    void mousePressEvent(QMouseEvent *AEvent) override;
};

// A skinned panel with a browser that shows a small page of its window's content.
class TRyDcefWebBrowserBox : public TRyCustomControl {
    Q_OBJECT

public:
    explicit TRyDcefWebBrowserBox(QWidget *AParent = nullptr);

    TRyDcefWebBrowser *WebBrowser() const { return FWebBrowser; }
    bool HasInitWebBrowser() const { return FHasInitWebBrowser; }
    bool AutoScrollToEnd() const { return FAutoScrollToEnd; }
    void SetAutoScrollToEnd(bool AValue) { FAutoScrollToEnd = AValue; }
    // The page's colour when the window sets one; else the page follows the skin's style.
    std::optional<TColor> BackgroundColor() const { return FBackgroundColor; }
    void SetBackgroundColor(TColor AValue) { FBackgroundColor = AValue; }

    // Loads the box's page once.
    void InitWebBrowser();
    // Runs a script of the window in the page.
    void AddHtml(const QString &AHtml);
    // The page takes the current skin's style again (its window's skin changed).
    void ApplySkin();
    // Calls a page function with one JSON argument.
    void CallPage(const QString &AFunction, const QJsonValue &AArgument);

    // The picture viewer, set by the windows' layer; the box shows a picture through it.
    static std::function<void(const QString &AFileName)> OpenImageViewer;

Q_SIGNALS:
    void OnInitWebBrowser();

private:
    void LoadEnd(bool AOk);
    // Gives the page its settings once its script is there; asked again until it is.
    void SetUpPage();
    void BeforeBrowse(const TChatLink &ALink);
    QJsonObject SkinArgument() const;

    TRyDcefWebBrowser *FWebBrowser;
    bool FAutoScrollToEnd = false;
    bool FInternalAutoScrollToEnd = false;
    int FInitFlag = 0;
    int FSetUpAsked = 0;
    bool FCalledInitWebBrowser = false;
    bool FHasInitWebBrowser = false;
    std::optional<TColor> FBackgroundColor;
};

// The current skin's style name ("light", "dark"), which the pages take their colours from.
QString SkinStyleName();

// "#" and the red, green and blue bytes of a colour value (red lowest), as six hexadecimal
// digits; a value with a high byte (a system colour) keeps its low three bytes.
QString ColorToHtmlString(TColor AColor);
// The local file a "local:" or "file:" address names: "/" separators, or "\" when
// AKeepBackslashes; any other address comes back unchanged.
QString URLToFilePath(const QString &AUrl, bool AKeepBackslashes);
// AText with the first, or every, occurrence of AOld replaced by ANew.
QString ReplaceInWideText(const QString &AText, const QString &AOld, const QString &ANew,
                          bool AIgnoreCase, bool AReplaceAll);
