// The windows of the account pages of the server's web service (registration, password
// recovery): the page in the embedded browser, which ends its work by navigating the main
// frame to "about:success_" and an id, to "about:failure", or to "about:" and an http
// address to open in the desktop's browser.
#pragma once

#include "dialogs/DialogShared.h"

#include <QUrl>
#include <QWebEnginePage>

#include <functional>

class QWebEngineView;

// What a navigation of the page asks of its window.
struct TAccountPageStep {
    enum TKind { akGoOn, akSuccess, akFailure, akOpen };
    TKind Kind = akGoOn;
    // The id after the success marker (0 when it is no number above 0), or the address to
    // open.
    qint32 Id = 0;
    QString Address;
};
// Only a main-frame navigation whose address begins with a marker is one; "%20" reads as a
// blank.
TAccountPageStep AccountPageStep(const QString &ATarget, bool AIsMainFrame);

// The page of such a window: a navigation that is a step is cancelled and handed over.
class TAccountWebPage : public QWebEnginePage {
    Q_OBJECT

public:
    explicit TAccountWebPage(QObject *AParent);
    std::function<void(const TAccountPageStep &)> OnStep;

protected:
    bool acceptNavigationRequest(const QUrl &AUrl, NavigationType AType,
                                 bool AIsMainFrame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel ALevel, const QString &AMessage,
                                  int ALine, const QString &ASource) override;

private:
    QString FNonce;
};

// The units' differences: caption, page address and what a success fires.
struct TAccountPageKind {
    const char *Unit;
    const char *ClassName;
    const char *Caption;
    std::function<QString()> Address;
    std::function<void(qint32 AId)> Succeeded;
};

class TfrmAccountPage : public TDialogForm {
    Q_OBJECT

public:
    TfrmAccountPage(const TAccountPageKind &AKind, QWidget *AParent = nullptr);

    // Navigates to the page's address.
    void Navigate();
    void Step(const TAccountPageStep &AStep);

    QWebEngineView *WebBrowser = nullptr;
    TAccountWebPage *Page = nullptr;

private:
    const TAccountPageKind &FKind;
};

// Opens an address of a page's "about:http" step; tests replace it.
extern std::function<void(const QUrl &)> AccountPageUrlOpener;
