#include "UI/EngineResources.h"

#include "UI/Resource.h"
#include "platform/UIDispatcher.h"

namespace {

// The manager's picture of each name, in the order of TResourceImage.
QImage ImageOf(const TResourceManager &m, TResourceImage AName)
{
    using R = TResourceImage;
    switch (AName) {
    case R::TrayIcon_SystemMessage:
        return m.TrayIcon_SystemMessage().FirstImage();
    case R::TrayIcon_GroupMessage:
        return m.TrayIcon_GroupMessage().FirstImage();
    case R::TrayIcon_RoomMessage:
        return m.TrayIcon_RoomMessage().FirstImage();
    case R::Man_Small:
        return m.Man_Small();
    case R::Man_Small_Gray:
        return m.Man_Small_Gray();
    case R::Man_Large:
        return m.Man_Large();
    case R::Man_Large_Gray:
        return m.Man_Large_Gray();
    case R::Man_Super:
        return m.Man_Super();
    case R::Man_Super_Gray:
        return m.Man_Super_Gray();
    case R::Women_Small:
        return m.Women_Small();
    case R::Women_Small_Gray:
        return m.Women_Small_Gray();
    case R::Women_Large:
        return m.Women_Large();
    case R::Women_Large_Gray:
        return m.Women_Large_Gray();
    case R::Women_Super:
        return m.Women_Super();
    case R::Women_Super_Gray:
        return m.Women_Super_Gray();
    case R::Client_Andorid_small:
        return m.Client_Andorid_small();
    case R::Client_IOS_small:
        return m.Client_IOS_small();
    case R::Client_Andorid_large:
        return m.Client_Andorid_large();
    case R::Client_IOS_large:
        return m.Client_IOS_large();
    case R::Client_Andorid_super:
        return m.Client_Andorid_super();
    case R::Client_IOS_super:
        return m.Client_IOS_super();
    }
    return QImage();
}

constexpr int ImageCount = int(TResourceImage::Client_IOS_super) + 1;

} // namespace

TResourceManagerProvider::TResourceManagerProvider(TResourceManager &AManager) : FManager(AManager)
{
    for (int i = 0; i < ImageCount; ++i)
        FImages.push_back(ImageOf(AManager, TResourceImage(i)));
}

QImage TResourceManagerProvider::Image(TResourceImage AName) const
{
    const int index = int(AName);
    return index >= 0 && index < ImageCount ? FImages[index] : QImage();
}

QImage TResourceManagerProvider::ExtIcon(const QString &AFileName)
{
    // Qt's icon themes belong to the UI thread.
    const QString type = TResourceManager::FileTypeName(AFileName);
    if (UIDispatcher::IsUIThread()) {
        const QImage icon = FManager.GetExtIconImage(AFileName);
        std::lock_guard guard(FIconLock);
        FIcons.insert(type, icon);
        FAsked.remove(type);
        return icon;
    }
    std::lock_guard guard(FIconLock);
    const auto found = FIcons.constFind(type);
    if (found != FIcons.cend())
        return *found;
    if (!FAsked.contains(type)) {
        FAsked.insert(type);
        UIDispatcher::Post([self = weak_from_this(), AFileName] {
            if (const auto provider = self.lock())
                provider->ExtIcon(AFileName);
        });
    }
    return QImage();
}

void InstallResourceProvider()
{
    SetResourceProvider(std::make_shared<TResourceManagerProvider>(*ResourceManager));
}
