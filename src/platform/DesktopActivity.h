// What the session's status timer asks of the desktop: how long the user has left keyboard
// and mouse alone, and what kind of window is in front (to notice full-screen programs).
#pragma once

#include <QRect>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

class TUserIdleSource {
public:
    virtual ~TUserIdleSource() = default;
    // Milliseconds since the last keyboard or mouse input; nullopt when the desktop cannot
    // tell (no display, or no screen-saver extension).
    virtual std::optional<quint32> IdleMilliseconds() = 0;
};

struct TForegroundWindowInfo {
    bool ScreenSaverRunning = false;
    bool HasWindow = false; // some window is in front
    bool IsDesktop = false; // the window in front is the desktop itself
    QRect WindowRect;       // the window in front, in screen coordinates
    QSize ScreenSize;
};

class TForegroundWindowSource {
public:
    virtual ~TForegroundWindowSource() = default;
    // Without a display: no screen saver and no window in front.
    virtual TForegroundWindowInfo ForegroundWindow() = 0;
};

// The desktop's own sources: the X11 display named (the DISPLAY of the environment when
// empty). Where no display can be reached they answer "cannot tell" and "no window".
std::unique_ptr<TUserIdleSource> CreateUserIdleSource(const QString &ADisplay = QString());
std::unique_ptr<TForegroundWindowSource>
CreateForegroundWindowSource(const QString &ADisplay = QString());
