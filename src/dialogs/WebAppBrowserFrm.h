// A web application inside the client: its address and post data filled with the account of
// its login setting, shown in the embedded browser. One window per application; opening it
// again only brings the window forward.
#pragma once

#include "UI/SkinForms.h"

#include <memory>

class TDialogWizard;
class TBindingEvent;
class TLayoutTable;
class TRyImageBox;
class TRyWebBrowser;
class TWebAppItem;

class TfrmWebAppBrowser : public TRyNormalForm {
    Q_OBJECT

public:
    explicit TfrmWebAppBrowser(QWidget *AParent = nullptr);
    ~TfrmWebAppBrowser() override;

    qint32 AppId() const { return FAppId; }
    const QString &AppURL() const { return FAppURL; }
    const QString &PostData() const { return FPostData; }
    bool Posts() const { return FPost; }
    int WebBrowserWidth() const { return FWebBrowserWidth; }
    int WebBrowserHeight() const { return FWebBrowserHeight; }
    // Fills the address and post data, sizes the window and loads the page (once the
    // server's launch token has come, where the sign-in password is asked for).
    void LoadFromItem(const TWebAppItem &AApp);
    // How many times a page was asked to load (tests read that reopening loads nothing).
    int LoadCount() const { return FLoadCount; }

    TRyWebBrowser *KylMsgWbr = nullptr;
    TRyImageBox *imgboxLoading = nullptr;

protected:
    void resizeEvent(QResizeEvent *AEvent) override;

private:
    // The placeholders filled by the login type; APassword stands for the sign-in password.
    void FillAndLoad(const TWebAppItem &AApp, const QString &APassword);
    void ApplySize();
    void CentreLoading();
    void Load();

    qint32 FAppId = 0;
    QString FAppURL;
    QString FPostData;
    bool FPost = false;
    int FWebBrowserWidth = 0;
    int FWebBrowserHeight = 0;
    int FLoadCount = 0;
    bool FWaitingForToken = false;
    TLayoutTable *FLayout = nullptr;
    std::unique_ptr<TBindingEvent> FOnLaunchToken;
};

TfrmWebAppBrowser *FindWebAppBrowserForm(qint32 AAppId);
void OpenWebAppBrowserForm(qint32 AAppId);
void CloseAllWebAppBrowserForms();
// Makes the routines above the dialog wizard's.
void RegisterWebAppBrowserForm(TDialogWizard &AWizard);
