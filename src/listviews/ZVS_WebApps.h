// The web applications on the web-application view: the organisation's on the first page,
// the user's own on the second (ZVS_MyWebApps). Each groups its applications under one header
// row per category, in the manager's order, and draws them with icon, name, introduction and,
// when asked, the address; a double-click opens the application (WebAppLaunch.h).
#pragma once

#include "listviews/ZVS_Base.h"

#include <QImage>

#include <memory>
#include <vector>

class TWebAppItem;
struct TWebAppCipher;

class TZVS_WebApps : public TZVS_Base {
public:
    explicit TZVS_WebApps(QObject *AOwner);
    ~TZVS_WebApps() override;

    // Reads the view options and rebuilds the tree; after every sign-in.
    void InitWhenLoginSuccess();
    bool HasNoData() const { return FHasNoData; }
    bool LargeShow() const { return FLargeShow; }
    bool ShowAppURL() const { return FShowAppURL; }
    void SetLargeShow(bool AValue);
    void SetShowAppURL(bool AValue);
    void SaveViewStyle();
    TZone *CurrentPopupZone() const { return FCurrentPopupZone; }
    static TWebAppItem *AppOf(const TZone *AZone);
    // The top-level zone of the category ("未分类" for none), compared without regard to
    // case; appended when there is none.
    static TZone *CreateCategoryZone(TZoneList &AList, const QString &ACategory);
    int GetLevel1Height() const { return FLargeShow ? 56 : 30; }

    // Opens the application, or says "无效应用地址！". A launch that puts the sign-in
    // password into the address waits for the server's launch token first.
    void OpenWebApp(TWebAppItem *AApp);

    void OnClickZone(QObject *ASender, TZone *AZone, const QRect &ARect,
                     int AHitTestIndex) override;
    void OnDblClickZone(QObject *ASender, TZone *AZone, const QRect &ARect,
                        int AHitTestIndex) override;
    void OnSelectZone(QObject *ASender, TZone *AZone, const QRect &ARect, bool AValue) override;
    void OnZonePopup(QObject *ASender, TZone *AZone, const QRect &ARect, int AX, int AY) override;
    void OnClientPopup(QObject *ASender, int AX, int AY) override;
    void OnDrawZone(QObject *ASender, QPainter &APainter, TZone *AZone,
                    const QRect &ARect) override;
    void OnDrawClient(QObject *ASender, QPainter &APainter, const QRect &ARect) override;

protected:
    // The user's own list: its applications, its key pair and no path step.
    TZVS_WebApps(QObject *AOwner, bool AMine);
    // Whether the list shows the application; at sign-in, or after a refill from the server.
    virtual bool Lists(const TWebAppItem &AApp, bool AAtSignIn) const;

private:
    void InstallBindingEvents();
    void Rebuild(bool AAtSignIn);
    // Opens with the launch token (or none) in place of the sign-in password.
    void Launch(TWebAppItem *AApp, const QString &AToken);

    const bool FMine;
    bool FHasNoData = true;
    bool FLargeShow = true;
    bool FShowAppURL = false;
    TZone *FCurrentPopupZone = nullptr;
    QImage FNoData_WebApps;
    std::vector<std::shared_ptr<TWebAppItem>> FHeldApps;
    // The application waiting for its launch token, by id; 0 for none.
    qint32 FPendingLaunch = 0;
};

// The one public application list of the program, owned by the zone view. Its OpenWebApp
// serves the quick-launch bars, the automatic opening after sign-in and the menus too.
extern TZVS_WebApps *gZVS_WebApps;
void InitZVS_WebApps(TRyZonePage *APage);
