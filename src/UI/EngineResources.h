// The engine's view of the resource manager: the pictures the engine hands on (blink icons,
// default faces, mobile badges, icons of file types), by their names in the manager.
#pragma once

#include "core/ResourceProvider.h"

#include <QHash>
#include <QImage>
#include <QSet>

#include <memory>
#include <mutex>
#include <vector>

class TResourceManager;

class TResourceManagerProvider : public TResourceProvider,
                                 public std::enable_shared_from_this<TResourceManagerProvider> {
public:
    // Takes the manager's pictures as they are now: build it after Init.
    explicit TResourceManagerProvider(TResourceManager &AManager);

    QImage Image(TResourceImage AName) const override;
    // On the UI thread the manager draws the icon; a worker takes the icon of the type drawn
    // before and never waits for the UI thread: it gets a null image the first time, and the
    // UI thread draws that type's icon when it next serves its queue.
    QImage ExtIcon(const QString &AFileName) override;

private:
    TResourceManager &FManager;
    // Decoded once, then only read: any thread may ask.
    std::vector<QImage> FImages;
    // The icons drawn so far by type, and the types a worker asked for that are not drawn
    // yet.
    std::mutex FIconLock;
    QHash<QString, QImage> FIcons;
    QSet<QString> FAsked;
};

// Hands ResourceManager's pictures to the engine (the program start calls it once the pack
// is loaded).
void InstallResourceProvider();
