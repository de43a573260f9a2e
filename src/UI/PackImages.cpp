#include "UI/PackImages.h"

#include "UI/Resource.h"

QImage PackImage(const QString &AName)
{
    if (!ResourceManager)
        return QImage();
    const int dot = AName.lastIndexOf(u'.');
    const QString double_ = dot < 0 ? AName + QStringLiteral("@2x")
                                    : AName.left(dot) + QStringLiteral("@2x") + AName.mid(dot);
    QImage image = ResourceManager->GetImageByName(double_);
    if (!image.isNull()) {
        image.setDevicePixelRatio(2.0);
        return image;
    }
    return ResourceManager->GetImageByName(AName);
}
