#include "dialogs/WebAppDialogs.h"

#include "UI/Resource.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "directory/WebApps.h"

#include <QFileInfo>

namespace WebAppDialogs {

TWebAppManager *Manager()
{
    return GlobalClient ? GlobalClient->WebAppManager() : nullptr;
}

TWebAppItem *FindApp(qint32 AAppId)
{
    TWebAppManager *manager = Manager();
    return manager ? manager->FindWebApp(AAppId, false) : nullptr;
}

QImage AppPicture(const TWebAppItem &AApp)
{
    QImage picture;
    if (!AApp.AppImage().isEmpty()) {
        const QString file = TWebAppManager::LocalImageFileName(AApp.AppImage());
        if (!file.isEmpty() && QFileInfo::exists(file))
            picture = QImage(file); // a file that does not decode leaves the default
    }
    if (picture.isNull() && ResourceManager)
        picture = ResourceManager->WebApp_Large();
    return picture;
}

QString SignedInUserName()
{
    return GlobalClient && GlobalClient->CurrentUser() ? GlobalClient->CurrentUser()->UserName()
                                                       : QString();
}

} // namespace WebAppDialogs
