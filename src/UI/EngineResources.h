// The engine's view of the resource manager: the pictures the engine hands on (blink icons,
// default faces, mobile badges, icons of file types), by their names in the manager.
#pragma once

#include "core/ResourceProvider.h"

#include <QImage>

#include <vector>

class TResourceManager;

class TResourceManagerProvider : public TResourceProvider {
public:
    // Takes the manager's pictures as they are now: build it after Init.
    explicit TResourceManagerProvider(TResourceManager &AManager);

    QImage Image(TResourceImage AName) const override;
    QImage ExtIcon(const QString &AFileName) override;

private:
    TResourceManager &FManager;
    // Decoded once, then only read: any thread may ask.
    std::vector<QImage> FImages;
};

// Hands ResourceManager's pictures to the engine (the program start calls it once the pack
// is loaded).
void InstallResourceProvider();
