#include "listviews/ZVS_MyWebApps.h"

#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "directory/WebApps.h"
#include "listviews/ListCommands.h"

TZVS_MyWebApps *gZVS_MyWebApps = nullptr;

TZVS_MyWebApps::TZVS_MyWebApps(QObject *AOwner) : TZVS_WebApps(AOwner, true) {}

TZVS_MyWebApps::~TZVS_MyWebApps()
{
    if (gZVS_MyWebApps == this)
        gZVS_MyWebApps = nullptr;
}

void InitZVS_MyWebApps(TRyZonePage *APage)
{
    InitListSource(gZVS_MyWebApps, APage);
}

bool TZVS_MyWebApps::Lists(const TWebAppItem &AApp, bool) const
{
    return GlobalClient && GlobalClient->CurrentUser()
           && AApp.ForUserId() == GlobalClient->CurrentUser()->UserId();
}

void TZVS_MyWebApps::OnAddBtnClick(QObject *ASender)
{
    TZVS_WebApps::OnAddBtnClick(ASender);
    Guard("OnAddBtnClick", [&] {
        if (ListCommands().OpenAddWebAppForm)
            ListCommands().OpenAddWebAppForm();
    });
}
