// The signed-in user's own web applications, on the web-application view's second page: the
// public list's rows and drawing (ZVS_WebApps.h), its own applications, its own key pair, the
// add button, and the menu items to view, change and remove an application of one's own.
#pragma once

#include "listviews/ZVS_WebApps.h"

class TZVS_MyWebApps : public TZVS_WebApps {
public:
    explicit TZVS_MyWebApps(QObject *AOwner);
    ~TZVS_MyWebApps() override;

    void OnAddBtnClick(QObject *ASender) override;

protected:
    bool Lists(const TWebAppItem &AApp, bool AAtSignIn) const override;
};

extern TZVS_MyWebApps *gZVS_MyWebApps;
void InitZVS_MyWebApps(TRyZonePage *APage);
