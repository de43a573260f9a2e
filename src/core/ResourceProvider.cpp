#include "core/ResourceProvider.h"

#include "core/ExceptionLogger.h"

#include <atomic>
#include <mutex>

namespace {

std::mutex providerLock;
std::shared_ptr<TResourceProvider> provider;
// Whether the missing provider was logged since the provider was last set.
std::atomic<bool> missingLogged = false;

const TLogScope ProviderLog{"Client.ResourceProvider", "TResourceProvider"};

std::shared_ptr<TResourceProvider> CurrentProvider(const char *AMethod)
{
    std::shared_ptr<TResourceProvider> current;
    {
        std::lock_guard guard(providerLock);
        current = provider;
    }
    if (!current && !missingLogged.exchange(true))
        ProviderLog.LogText(
            QStringLiteral("No resource provider is set: the pack's pictures stay empty"),
            AMethod);
    return current;
}

} // namespace

void SetResourceProvider(std::shared_ptr<TResourceProvider> AProvider)
{
    std::lock_guard guard(providerLock);
    provider = std::move(AProvider);
    missingLogged = false;
}

QImage GetResourceImage(TResourceImage AName)
{
    const auto current = CurrentProvider("GetResourceImage");
    return current ? current->Image(AName) : QImage();
}

QImage GetExtIconImage(const QString &AFileName)
{
    const auto current = CurrentProvider("GetExtIconImage");
    return current ? current->ExtIcon(AFileName) : QImage();
}

QImage DefaultFaceImage(TUserSex ASex, TFaceSize ASize, bool AGray)
{
    // Colour and grey of one size follow each other, the men's sizes before the women's.
    const TResourceImage first =
        ASex == usWomen ? TResourceImage::Women_Small : TResourceImage::Man_Small;
    return GetResourceImage(TResourceImage(int(first) + 2 * int(ASize) + (AGray ? 1 : 0)));
}

QImage ClientBadgeImage(quint8 AClientType, TFaceSize ASize)
{
    bool android = false;
    switch (AClientType) {
    case 3:
    case 5:
        break;
    case 4:
    case 6:
        android = true;
        break;
    default:
        return QImage();
    }
    // Android and iOS of one size follow each other.
    const int first = int(TResourceImage::Client_Andorid_small);
    return GetResourceImage(TResourceImage(first + 2 * int(ASize) + (android ? 0 : 1)));
}
