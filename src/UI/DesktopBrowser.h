// Web addresses handed to the desktop's own browser. Where the desktop finds none, the person
// is told so, instead of a click that does nothing anyone can see.
#pragma once

#include <QUrl>

#include <functional>

// Opens AUrl in the desktop's browser; false, after a message box that says why, when no
// browser took it.
bool OpenInDesktopBrowser(const QUrl &AUrl);

// What hands an address to the desktop: true when a browser took it. Tests stand in for a
// desktop with or without one.
using TDesktopUrlOpener = std::function<bool(const QUrl &AUrl)>;
TDesktopUrlOpener &DesktopUrlOpener();
