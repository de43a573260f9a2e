/*
 * Looks up a pack picture through the global resource manager.
 */
#include "UI/PackImages.h"

#include "UI/Resource.h"

QImage PackImage(const QString &AName)
{
    return ResourceManager ? ResourceManager->GetImageByName(AName) : QImage();
}
