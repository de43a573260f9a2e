// A resource provider for engine tests: every image a plain square whose colour tells its
// name, so that a test sees which picture the engine took. It is the provider while it lives.
#pragma once

#include "core/ResourceProvider.h"

#include <QColor>
#include <QImage>
#include <QStringList>

#include <memory>

class FakeResources : public TResourceProvider {
public:
    static QColor ColourOf(TResourceImage AName)
    {
        return QColor::fromRgb(20 + 10 * int(AName), 120, 200);
    }

    QImage Image(TResourceImage AName) const override
    {
        QImage image(48, 48, QImage::Format_ARGB32);
        image.fill(ColourOf(AName));
        return image;
    }
    QImage ExtIcon(const QString &AFileName) override
    {
        Asked << AFileName;
        return QImage();
    }

    QStringList Asked;
};

class ScopedFakeResources {
public:
    ScopedFakeResources() { SetResourceProvider(Fake); }
    ~ScopedFakeResources() { SetResourceProvider(nullptr); }
    ScopedFakeResources(const ScopedFakeResources &) = delete;
    ScopedFakeResources &operator=(const ScopedFakeResources &) = delete;

    const std::shared_ptr<FakeResources> Fake = std::make_shared<FakeResources>();
};
