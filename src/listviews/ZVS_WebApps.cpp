#include "listviews/ZVS_WebApps.h"

#include "UI/MessageBox.h"
#include "UI/Palette.h"
#include "UI/Resource.h"
#include "UI/ZoneView.h"
#include "core/Config.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "directory/WebApps.h"
#include "listviews/ListCommands.h"
#include "listviews/WebAppLaunch.h"

#include <QCoreApplication>
#include <QPainter>
#include <QUrl>

TZVS_WebApps *gZVS_WebApps = nullptr;

namespace {

constexpr int CategoryHeight = 26;

QString Text(const char *ASource)
{
    return QCoreApplication::translate("TZVS_WebApps", ASource);
}

TWebAppManager *Manager()
{
    return GlobalClient ? GlobalClient->WebAppManager() : nullptr;
}

QImage ResourceImage(const char *AName)
{
    return ResourceManager ? ResourceManager->GetImageByName(QLatin1String(AName)) : QImage();
}

} // namespace

// ---- Creation ------------------------------------------------------------------------------

TZVS_WebApps::TZVS_WebApps(QObject *AOwner) : TZVS_WebApps(AOwner, false) {}

TZVS_WebApps::TZVS_WebApps(QObject *AOwner, bool AMine) : TZVS_Base(AOwner), FMine(AMine)
{
    if (AMine)
        SetLogNames("ZVS_MyWebApps", "TZVS_MyWebApps");
    else
        SetLogNames("ZVS_WebApps", "TZVS_WebApps");
    InstallBindingEvents();
    FNoData_WebApps = ResourceImage("MainForm\\NoData\\NoData_WebApps.png");
}

TZVS_WebApps::~TZVS_WebApps()
{
    UnInstallBindingEvents();
    if (gZVS_WebApps == this)
        gZVS_WebApps = nullptr;
}

void InitZVS_WebApps(TRyZonePage *APage)
{
    InitListSource(gZVS_WebApps, APage);
}

void TZVS_WebApps::InstallBindingEvents()
{
    Subscribe(OnDownloadWebAppImage, "OnClient_DownloadWebAppImageExecute", [this] { Repaint(); });
    Subscribe(OnClearWebApps, "OnClient_ClearWebAppsExecute", [this] {
        // The manager empties its list next: no row may point into it.
        if (!ZoneView())
            return;
        TZoneList *list = ZoneView()->LockZoneList(ZonePage());
        list->Clear();
        FCurrentPopupZone = nullptr;
        ZoneView()->UnLockZoneList();
    });
    Subscribe(OnGetWebApps, "OnClient_GetWebAppsExecute", [this] { Rebuild(false); });
    Subscribe(OnGetWebAppLaunchToken, "OnClient_GetWebAppLaunchTokenExecute",
              [this](qint32 AAppId, const QString *AToken) {
                  if (AAppId == 0 || AAppId != FPendingLaunch)
                      return;
                  FPendingLaunch = 0;
                  TWebAppManager *manager = Manager();
                  if (TWebAppItem *app = manager ? manager->FindWebApp(AAppId, true) : nullptr)
                      Launch(app, AToken ? *AToken : QString());
              });
}

// ---- The rows ------------------------------------------------------------------------------

TWebAppItem *TZVS_WebApps::AppOf(const TZone *AZone)
{
    return AZone && AZone->Level() == 1 ? static_cast<TWebAppItem *>(AZone->Data) : nullptr;
}

bool TZVS_WebApps::Lists(const TWebAppItem &AApp, bool AAtSignIn) const
{
    // At sign-in the applications of the client's own browser wait for the first refill.
    return AApp.ForUserId() == 0 && !(AAtSignIn && AApp.ClientWebBrowser() == 1);
}

void TZVS_WebApps::InitWhenLoginSuccess()
{
    Guard("InitWhenLoginSuccess", [&] {
        if (GlobalClient)
            if (TGeneralOptions *options = GlobalClient->Config()->GeneralOptions()) {
                FLargeShow = options->ZVS_WebApps_LargeShow();
                FShowAppURL = options->ZVS_WebApps_ShowAppURL();
            }
        Rebuild(true);
    });
}

void TZVS_WebApps::Rebuild(bool AAtSignIn)
{
    TWebAppManager *manager = Manager();
    if (!manager)
        return;
    // The manager's lock first, the zone list's inside it.
    const auto guard = manager->Guard();
    ChangeZones([&](TZoneList &AList) {
        AList.Clear();
        FCurrentPopupZone = nullptr;
        FHeldApps.clear();
        FHasNoData = true;
        TWebAppList *apps = manager->WebApps();
        for (int i = 0; i < apps->Count(); ++i) {
            TWebAppItem *app = apps->Items(i);
            if (!Lists(*app, AAtSignIn))
                continue;
            TZone *category = CreateCategoryZone(AList, app->Category());
            category->SetExpanded(true);
            FHeldApps.push_back(apps->Shared(i));
            TZone *zone = category->ChildZones().Add();
            zone->SetHeight(GetLevel1Height());
            zone->Data = app;
        }
        FHasNoData = AList.Count() == 0;
    });
}

TZone *TZVS_WebApps::CreateCategoryZone(TZoneList &AList, const QString &ACategory)
{
    const QString name = ACategory.isEmpty() ? Text("未分类") : ACategory;
    for (int i = 0; i < AList.Count(); ++i)
        if (AList.Items(i)->ZoneName().compare(name, Qt::CaseInsensitive) == 0)
            return AList.Items(i);
    TZone *zone = AList.Add();
    zone->SetZoneName(name);
    zone->SetHeight(CategoryHeight);
    return zone;
}

// ---- View options --------------------------------------------------------------------------

void TZVS_WebApps::SetLargeShow(bool AValue)
{
    if (FLargeShow == AValue)
        return;
    FLargeShow = AValue;
    ChangeZones([&](TZoneList &AList) {
        for (int i = 0; i < AList.Count(); ++i) {
            TZoneList &apps = AList.Items(i)->ChildZones();
            for (int c = 0; c < apps.Count(); ++c)
                apps.Items(c)->SetHeight(FLargeShow || apps.Items(c)->Selected() ? 56 : 30);
        }
    });
    SaveViewStyle();
}

void TZVS_WebApps::SetShowAppURL(bool AValue)
{
    if (FShowAppURL == AValue)
        return;
    FShowAppURL = AValue;
    Repaint();
    SaveViewStyle();
}

void TZVS_WebApps::SaveViewStyle()
{
    Guard("SaveViewStyle", [&] {
        if (!GlobalClient)
            return;
        TGeneralOptions *options = GlobalClient->Config()->GeneralOptions();
        options->SetZVS_WebApps_LargeShow(FLargeShow);
        options->SetZVS_WebApps_ShowAppURL(FShowAppURL);
        CheckSettingsWritten(GlobalClient->Config()->SaveData());
    });
}

// ---- Opening -------------------------------------------------------------------------------

void TZVS_WebApps::OpenWebApp(TWebAppItem *AApp)
{
    Guard("OpenWebApp", [&] {
        if (!AApp)
            return;
        TWebAppManager *manager = Manager();
        // The client's browser window builds its own address: no token is asked for it.
        if (AApp->ClientWebBrowser() == 0 && WebAppLaunch::NeedsLaunchToken(*AApp) && manager
            && GlobalClient->Logined()) {
            FPendingLaunch = AApp->AppId();
            manager->RequestLaunchToken(AApp->AppId());
            return;
        }
        Launch(AApp, QString());
    });
}

void TZVS_WebApps::Launch(TWebAppItem *AApp, const QString &AToken)
{
    Guard("OpenWebApp", [&] {
        TWebAppAccount account;
        if (GlobalClient && GlobalClient->CurrentUser())
            account.UserName = GlobalClient->CurrentUser()->UserName();
        account.LoginPassword = AToken;
        const QString host =
            GlobalClient ? GlobalClient->ConvertURLVariants(QStringLiteral("[%HTTP_HOST%]"))
                         : QString();
        const TWebAppLaunch launch = WebAppLaunch::Build(
            *AApp, account, host, FMine ? OwnWebAppCipher() : PublicWebAppCipher(), !FMine);
        const TListCommands &commands = ListCommands();
        if (launch.Invalid) {
            RyMessageBox(Text("无效应用地址！"), mbtOK, mbiWarning);
            return;
        }
        if (launch.Embedded) {
            if (commands.OpenWebAppBrowserForm)
                commands.OpenWebAppBrowserForm(AApp->AppId());
            return;
        }
        if (!commands.OpenURL)
            return;
        if (!launch.RelayAddress.isEmpty())
            commands.OpenURL(WebAppLaunch::ToUrl(launch.RelayAddress));
        commands.OpenURL(WebAppLaunch::ToUrl(launch.Address));
    });
}

// ---- Mouse ---------------------------------------------------------------------------------

void TZVS_WebApps::OnClickZone(QObject *ASender, TZone *AZone, const QRect &ARect,
                               int AHitTestIndex)
{
    TZVS_Base::OnClickZone(ASender, AZone, ARect, AHitTestIndex);
    Guard("OnClickZone", [&] {
        if (AZone->Level() == 0) {
            AZone->SetExpanded(!AZone->Expanded());
            UnselectZones(AZone->ChildZones());
        } else {
            AZone->SetSelected(true);
        }
    });
}

void TZVS_WebApps::OnDblClickZone(QObject *ASender, TZone *AZone, const QRect &ARect,
                                  int AHitTestIndex)
{
    TZVS_Base::OnDblClickZone(ASender, AZone, ARect, AHitTestIndex);
    Guard("OnDblClickZone", [&] {
        if (TWebAppItem *app = AppOf(AZone))
            OpenWebApp(app);
    });
}

void TZVS_WebApps::OnSelectZone(QObject *ASender, TZone *AZone, const QRect &ARect, bool AValue)
{
    TZVS_Base::OnSelectZone(ASender, AZone, ARect, AValue);
    Guard("OnSelectZone", [&] {
        if (AZone->Level() == 1 && !FLargeShow)
            AZone->SetHeight(AValue ? 56 : 30);
    });
}

void TZVS_WebApps::OnZonePopup(QObject *ASender, TZone *AZone, const QRect &ARect, int AX, int AY)
{
    TZVS_Base::OnZonePopup(ASender, AZone, ARect, AX, AY);
    Guard("OnZonePopup", [&] {
        FCurrentPopupZone = AZone;
        const bool app = AppOf(AZone) != nullptr;
        if (app)
            AZone->SetSelected(true);
        if (ListCommands().PopupWebAppsMenu)
            ListCommands().PopupWebAppsMenu(FMine, app ? wpkApp : wpkCategory, AZone,
                                            ZoneView()->mapToGlobal(QPoint(AX, AY)));
    });
}

void TZVS_WebApps::OnClientPopup(QObject *ASender, int AX, int AY)
{
    TZVS_Base::OnClientPopup(ASender, AX, AY);
    Guard("OnClientPopup", [&] {
        FCurrentPopupZone = nullptr;
        if (ListCommands().PopupWebAppsMenu)
            ListCommands().PopupWebAppsMenu(FMine, wpkClient, nullptr,
                                            ZoneView()->mapToGlobal(QPoint(AX, AY)));
    });
}

// ---- Drawing -------------------------------------------------------------------------------

void TZVS_WebApps::OnDrawZone(QObject *ASender, QPainter &APainter, TZone *AZone,
                              const QRect &ARect)
{
    DrawZoneWith(ASender, APainter, AZone, ARect, [&](const TListPalette &palette) {
        const int x = ARect.x(), y = ARect.y();
        const int right = x + ARect.width() - 2;
        const TWebAppItem *app = AppOf(AZone);
        if (!app) {
            DrawArrow(APainter, x + 4, y + 4, AZone->Expanded(), palette);
            DrawRowText(
                APainter,
                QStringLiteral("%1(%2)").arg(AZone->ZoneName()).arg(AZone->ChildZones().Count()),
                12, palette.Text, QRect(x + 20, y, right - x - 20, ARect.height()),
                Qt::AlignVCenter);
            return;
        }
        const int k = FrameCornerSize();
        const bool large = FLargeShow || AZone->Selected();
        const int size = large ? 40 : 20;
        const QRect frame = large ? QRect(x + 6, y + 4, 2 * k + 40, 2 * k + 40)
                                  : QRect(x + 6, y + 2, 2 * k + 20, 2 * k + 20);
        const QRect box(frame.x() + k, frame.y() + k, size, size);
        // Icons are drawn on white, whatever the theme: many have no background of their own.
        APainter.fillRect(box, ::PaletteFor(false).IconPlate);
        DrawFrame(APainter, frame, large, AZone->Selected(), palette);
        QImage icon = app->Icon();
        if (icon.isNull() && ResourceManager)
            icon = large ? ResourceManager->WebApp_Large() : ResourceManager->WebApp_Small();
        if (!icon.isNull())
            APainter.drawImage(box, icon);
        if (large) {
            const int left = x + 54;
            DrawRowText(APainter, app->AppName(), 12, palette.Text,
                        QRect(left, y + 4, right - left, 18));
            DrawRowText(APainter, app->Introduction(), 12, palette.Muted,
                        QRect(left, y + 20, right - left, 18));
            if (FShowAppURL)
                DrawRowText(APainter, app->AppURL(), 12, palette.Muted,
                            QRect(left, y + 35, right - left, 18));
            return;
        }
        const int left = x + 34;
        const int nameWidth = std::min(TextWidth(app->AppName(), 12), right - left);
        DrawRowText(APainter, app->AppName(), 12, palette.Text,
                    QRect(left, y, nameWidth, ARect.height()), Qt::AlignVCenter);
        const int introLeft = left + nameWidth + 6;
        DrawRowText(APainter, app->Introduction(), 12, palette.Muted,
                    QRect(introLeft, y, right - introLeft, ARect.height()), Qt::AlignVCenter);
    });
}

void TZVS_WebApps::OnDrawClient(QObject *, QPainter &APainter, const QRect &ARect)
{
    // In place of the previous handler: the empty list's picture.
    Guard("OnDrawClient", [&] {
        if (FHasNoData)
            DrawNoDataPicture(APainter, ARect, FNoData_WebApps);
    });
}
