// One connection of our own to the X display of $DISPLAY, for the stand-ins that talk to the
// display outside Qt (capture and input injection run on worker threads).
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

template <typename T> using TXcbReply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T> TXcbReply<T> XcbReply(T *AReply)
{
    return TXcbReply<T>(AReply, &std::free);
}

class TXcbConnection {
public:
    // Connects at once; Connection() is nullptr when no display could be reached.
    TXcbConnection();
    ~TXcbConnection();
    TXcbConnection(const TXcbConnection &) = delete;
    TXcbConnection &operator=(const TXcbConnection &) = delete;

    xcb_connection_t *Connection() const { return FConnection; }
    xcb_screen_t *Screen() const { return FScreen; }
    bool HasExtension(xcb_extension_t *AExtension) const;
    // The first keycode whose first keysym is AKeysym, 0 for none; the keyboard map is read
    // at the first call.
    xcb_keycode_t KeycodeOf(xcb_keysym_t AKeysym);

private:
    xcb_connection_t *FConnection = nullptr;
    xcb_screen_t *FScreen = nullptr;
    TXcbReply<xcb_get_keyboard_mapping_reply_t> FKeyboard{nullptr, &std::free};
    int FMinKeycode = 0;
};
