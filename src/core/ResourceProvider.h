// The pictures of the resource pack that the engine hands on: the blink icons of the message
// box, the default faces, the mobile-client badges and the icons of file types. The skinned
// toolkit owns the pack; the program start sets a provider over it once, before the session
// starts, and tests set their own. The engine never sees the toolkit itself.
#pragma once

#include "core/Types.h"

#include <QImage>
#include <QString>

#include <memory>

// The images by the resource manager's names.
enum class TResourceImage {
    TrayIcon_SystemMessage,
    TrayIcon_GroupMessage,
    TrayIcon_RoomMessage,
    Man_Small,
    Man_Small_Gray,
    Man_Large,
    Man_Large_Gray,
    Man_Super,
    Man_Super_Gray,
    Women_Small,
    Women_Small_Gray,
    Women_Large,
    Women_Large_Gray,
    Women_Super,
    Women_Super_Gray,
    Client_Andorid_small,
    Client_IOS_small,
    Client_Andorid_large,
    Client_IOS_large,
    Client_Andorid_super,
    Client_IOS_super,
};

// The three sizes of faces and badges.
enum class TFaceSize { Small, Large, Super };

class TResourceProvider {
public:
    virtual ~TResourceProvider() = default;
    // A null image when the pack has none of that name. Any thread.
    virtual QImage Image(TResourceImage AName) const = 0;
    // The icon of the file's type, 48 pixels square at the screens' ratio; null when there is
    // none. Any thread: the icon is drawn on the UI thread.
    virtual QImage ExtIcon(const QString &AFileName) = 0;
};

// Sets the provider every look-up below goes through (nullptr: none).
void SetResourceProvider(std::shared_ptr<TResourceProvider> AProvider);

// Without a provider these give a null image or an empty text; the first such look-up logs
// it, so that a program start that forgot the provider is seen without anything failing.
QImage GetResourceImage(TResourceImage AName);
// The icon of a file's type (see TResourceProvider::ExtIcon).
QImage GetExtIconImage(const QString &AFileName);

// The default face of a sex: women's for usWomen, men's for every other value; grey for
// users who are offline or hidden.
QImage DefaultFaceImage(TUserSex ASex, TFaceSize ASize, bool AGray);
// The badge of a mobile client kind: iOS for 3 and 5, Android for 4 and 6; null for others.
QImage ClientBadgeImage(quint8 AClientType, TFaceSize ASize);
