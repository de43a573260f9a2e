#include "dialogs/WebAppBrowserFrm.h"

#include "UI/ImageBox.h"
#include "UI/LayoutTable.h"
#include "UI/Palette.h"
#include "UI/Resource.h"
#include "chatview/WebBrowser.h"
#include "core/AppPaths.h"
#include "core/DisplayText.h"
#include "core/GlobalClient.h"
#include "dialogs/WebAppDialogs.h"
#include "directory/WebApps.h"
#include "listviews/WebAppLaunch.h"
#include "dialogwizard/DialogWizard.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QWebEngineHttpRequest>

namespace {

const TLogScope kLog("WebAppBrowserFrm", "TfrmWebAppBrowser");

constexpr QSize CreationSize(480, 320);
constexpr QSize MinimumSize(300, 200);

TWebAppFormList<TfrmWebAppBrowser> &Forms()
{
    static TWebAppFormList<TfrmWebAppBrowser> forms;
    return forms;
}

// Whether the sign-in password goes into the address or the post data: the server's
// launch token stands in for it.
bool NeedsSignInPassword(const TWebAppItem &AApp)
{
    if (AApp.LoginType() == waltCustomPassword || AApp.LoginType() == waltCustomAccount)
        return false;
    return WebAppLaunch::NeedsPassword(AApp.AppURL())
           || WebAppLaunch::NeedsPassword(AApp.PostData());
}

int ResourceInt(const char *AName, int ADefault)
{
    qint32 value = ADefault;
    if (ResourceManager)
        ResourceManager->GetInt32ByName(QLatin1String(AName), value, ADefault);
    return value;
}

} // namespace

TfrmWebAppBrowser::TfrmWebAppBrowser(QWidget *AParent) : TRyNormalForm(AParent)
{
    using namespace Layout;
    setAttribute(Qt::WA_DeleteOnClose);
    SetColor(PaletteFor(false).WebPlate);
    Forms().Add(this);
    const TLayoutValue L([this] { return BorderLeftWidth(); });
    const TLayoutValue T([this] { return BorderTopHeight() + TitleHeight(); });
    const TLayoutValue R([this] { return BorderRightWidth(); });
    const TLayoutValue B([this] { return BorderBottomHeight(); });
    resize(CreationSize);
    FLayout = new TLayoutTable(this);
    FLayout->Build({
        Row(KylMsgWbr)
            .At(L, T, W - L - R, H - T - B)
            .Anchored(akLeft | akTop | akRight | akBottom)
            .Accessible(tr("应用页面")),
        Row(imgboxLoading)
            .At(0, 0, ResourceInt("WebBrowser\\Loading_Width", 126),
                ResourceInt("WebBrowser\\Loading_Height", 18))
            .Visible(false),
    });
    imgboxLoading->SetShowFrame(false);
    imgboxLoading->SetWhiteBackground(false);
    imgboxLoading->LoadFromFile(
        QDir(AppPaths::Images_WebBrowser()).filePath(QStringLiteral("Loading.gif")));
    setMinimumSize(MinimumSize);
    TDialogToolForm::CentreOnScreen(this);
    connect(KylMsgWbr, &QWebEngineView::loadFinished, this, [this] { imgboxLoading->hide(); });
}

TfrmWebAppBrowser::~TfrmWebAppBrowser()
{
    FOnLaunchToken.reset();
    // The page goes before the window.
    delete KylMsgWbr;
    KylMsgWbr = nullptr;
    Forms().Remove(this);
}

void TfrmWebAppBrowser::LoadFromItem(const TWebAppItem &AApp)
{
    kLog.Guard("LoadFromItem", [&] {
        FAppId = AApp.AppId();
        setWindowTitle(DisplayText(AApp.AppName()));
        FWebBrowserWidth = AApp.WebBrowserWidth();
        FWebBrowserHeight = AApp.WebBrowserHeight();
        if (!AApp.Icon().isNull())
            setWindowIcon(QIcon(QPixmap::fromImage(AApp.Icon())));
        ApplySize();
        TWebAppManager *manager = WebAppDialogs::Manager();
        if (!NeedsSignInPassword(AApp) || !manager || !GlobalClient->Logined()) {
            FillAndLoad(AApp, QString());
            return;
        }
        // The sign-in password never goes to a site: a short-lived token from the server
        // stands in for it. The page loads when the answer comes.
        FWaitingForToken = true;
        FOnLaunchToken =
            OnGetWebAppLaunchToken.Subscribe([this](qint32 AAppId, const QString *AToken) {
                if (AAppId != FAppId || !FWaitingForToken)
                    return;
                FWaitingForToken = false;
                if (TWebAppItem *app = WebAppDialogs::FindApp(FAppId))
                    FillAndLoad(*app, AToken ? *AToken : QString());
            });
        manager->RequestLaunchToken(FAppId);
        imgboxLoading->show();
        CentreLoading();
    });
}

void TfrmWebAppBrowser::FillAndLoad(const TWebAppItem &AApp, const QString &APassword)
{
    kLog.Guard("FillAndLoad", [&] {
        QString userName = WebAppDialogs::SignedInUserName();
        QString password = APassword;
        if (AApp.LoginType() == waltCustomPassword || AApp.LoginType() == waltCustomAccount)
            password = AApp.Password();
        if (AApp.LoginType() == waltCustomAccount)
            userName = AApp.UserName();
        const QString timeStamp = WebAppLaunch::GetWebAppTimeStamp();
        FAppURL = WebAppLaunch::FillPlaceholders(AApp.AppURL(), userName, password, timeStamp);
        FPostData = WebAppLaunch::FillPlaceholders(AApp.PostData(), userName, password, timeStamp);
        FPost = AApp.Method() != 0;
        Load();
    });
}

void TfrmWebAppBrowser::Load()
{
    // A POST application gets its data as a form's body, not as part of the address, so
    // that the filled values stay out of addresses and histories.
    QWebEngineHttpRequest request(WebAppLaunch::ToUrl(FAppURL), FPost
                                                                    ? QWebEngineHttpRequest::Post
                                                                    : QWebEngineHttpRequest::Get);
    if (FPost) {
        request.setHeader(QByteArrayLiteral("Content-Type"),
                          QByteArrayLiteral("application/x-www-form-urlencoded"));
        request.setPostData(FPostData.toUtf8());
    }
    ++FLoadCount;
    KylMsgWbr->load(request);
    imgboxLoading->show();
    CentreLoading();
}

void TfrmWebAppBrowser::ApplySize()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (FWebBrowserWidth <= 0 || FWebBrowserHeight <= 0 || !screen) {
        SetBorderStyle(bsSizeable);
        ResetBorderIcons(biSystemMenu | biMinimize | biMaximize);
        FLayout->Realign();
        return;
    }
    SetBorderStyle(bsSingle);
    ResetBorderIcons(biSystemMenu | biMinimize);
    // The page's size inside the skin's borders and title, kept on the screen.
    const QRect whole = screen->geometry();
    const QRect work = screen->availableGeometry();
    const int w =
        std::min(FWebBrowserWidth + BorderLeftWidth() + BorderRightWidth(), whole.width());
    const int h =
        std::min(FWebBrowserHeight + BorderTopHeight() + TitleHeight() + BorderBottomHeight(),
                 work.height());
    resize(w, h);
    FLayout->Realign();
    move(whole.x() + (whole.width() - w) / 2, work.y() + (work.height() - h) / 2);
}

void TfrmWebAppBrowser::CentreLoading()
{
    imgboxLoading->move((width() - imgboxLoading->width()) / 2,
                        (height() - imgboxLoading->height()) / 2);
    imgboxLoading->raise();
}

void TfrmWebAppBrowser::resizeEvent(QResizeEvent *AEvent)
{
    TRyNormalForm::resizeEvent(AEvent);
    if (imgboxLoading && imgboxLoading->isVisible())
        CentreLoading();
}

TfrmWebAppBrowser *FindWebAppBrowserForm(qint32 AAppId)
{
    return Forms().Find(AAppId);
}

void OpenWebAppBrowserForm(qint32 AAppId)
{
    Forms().Open(AAppId, kLog, "OpenWebAppBrowserForm");
}

void CloseAllWebAppBrowserForms()
{
    Forms().CloseAll(kLog, "CloseAllWebAppBrowserForms");
}

void RegisterWebAppBrowserForm(TDialogWizard &AWizard)
{
    AWizard.Routines.OpenWebAppBrowserForm = OpenWebAppBrowserForm;
    AWizard.Routines.CloseAllWebAppBrowserForms = CloseAllWebAppBrowserForms;
}
