// Pictures of the whole primary screen, for sharing it with a peer in a remote-desktop
// session. One object serves one thread at a time.
#pragma once

#include <QImage>
#include <QSize>

#include <memory>

class TScreenCapture {
public:
    virtual ~TScreenCapture() = default;
    // The screen's present size in pixels; empty when no screen can be reached.
    virtual QSize ScreenSize() = 0;
    // Copies the whole screen into AImage as Format_RGB32, resizing it when the size
    // differs; false (AImage unchanged) when nothing could be captured.
    virtual bool Capture(QImage &AImage) = 0;
};

// The X display through xcb, with MIT-SHM where the display offers it, else Qt's screen
// grab (on the UI thread) where the program has a screen, else plain xcb image requests.
std::unique_ptr<TScreenCapture> NewScreenCapture();
