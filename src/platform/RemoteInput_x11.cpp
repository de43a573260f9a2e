// Input replay through the XTest extension over xcb: keys by the keycode that carries the
// key's keysym in the display's keyboard map, pointer moves and buttons at absolute screen
// positions.
#include "platform/RemoteInput.h"

#include "platform/XcbConnection.h"

#include <xcb/xtest.h>

#include <array>
#include <mutex>

namespace {

// Virtual-key codes with a keysym of their own; letters, digits, the number pad and the
// function keys follow as ranges in VirtualKeyToKeysym.
struct TKeyName {
    quint32 VirtualKey;
    quint32 Keysym;
};

constexpr std::array<TKeyName, 50> KeyTable{{
    {0x08, 0xff08}, // back space
    {0x09, 0xff09}, // tab
    {0x0C, 0xff0b}, // clear
    {0x0D, 0xff0d}, // return
    {0x10, 0xffe1}, // shift
    {0x11, 0xffe3}, // control
    {0x12, 0xffe9}, // alt (menu)
    {0x13, 0xff13}, // pause
    {0x14, 0xffe5}, // caps lock
    {0x1B, 0xff1b}, // escape
    {0x20, 0x0020}, // space
    {0x21, 0xff55}, // page up (prior)
    {0x22, 0xff56}, // page down (next)
    {0x23, 0xff57}, // end
    {0x24, 0xff50}, // home
    {0x25, 0xff51}, // left
    {0x26, 0xff52}, // up
    {0x27, 0xff53}, // right
    {0x28, 0xff54}, // down
    {0x2C, 0xff61}, // print screen (snapshot)
    {0x2D, 0xff63}, // insert
    {0x2E, 0xffff}, // delete
    {0x5B, 0xffeb}, // left windows key: super
    {0x5C, 0xffec}, // right windows key: super
    {0x5D, 0xff67}, // applications: menu
    {0x6A, 0xffaa}, // pad *
    {0x6B, 0xffab}, // pad +
    {0x6C, 0xffac}, // pad separator
    {0x6D, 0xffad}, // pad -
    {0x6E, 0xffae}, // pad .
    {0x6F, 0xffaf}, // pad /
    {0x90, 0xff7f}, // num lock
    {0x91, 0xff14}, // scroll lock
    {0xA0, 0xffe1}, // left shift
    {0xA1, 0xffe2}, // right shift
    {0xA2, 0xffe3}, // left control
    {0xA3, 0xffe4}, // right control
    {0xA4, 0xffe9}, // left alt
    {0xA5, 0xffea}, // right alt
    {0xBA, 0x003b}, // ;
    {0xBB, 0x003d}, // =
    {0xBC, 0x002c}, // ,
    {0xBD, 0x002d}, // -
    {0xBE, 0x002e}, // .
    {0xBF, 0x002f}, // /
    {0xC0, 0x0060}, // `
    {0xDB, 0x005b}, // [
    {0xDC, 0x005c}, // backslash
    {0xDD, 0x005d}, // ]
    {0xDE, 0x0027}, // '
}};

class XTestInjector : public TInputInjector {
public:
    XTestInjector() : FXTest(FDisplay.HasExtension(&xcb_test_id)) {}

    bool Key(quint32 AVirtualKey, bool ADown) override
    {
        std::lock_guard guard(FLock);
        const xcb_keycode_t keycode = KeycodeOf(VirtualKeyToKeysym(AVirtualKey));
        if (keycode == 0)
            return false;
        return Fake(ADown ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, 0, 0);
    }

    bool MoveCursor(int AX, int AY) override
    {
        std::lock_guard guard(FLock);
        return Fake(XCB_MOTION_NOTIFY, 0, AX, AY);
    }

    bool Button(TButton AButton, bool ADown, int AX, int AY) override
    {
        std::lock_guard guard(FLock);
        return Fake(XCB_MOTION_NOTIFY, 0, AX, AY)
               && Fake(ADown ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, quint8(AButton), AX, AY);
    }

private:
    bool Fake(quint8 AType, quint8 ADetail, int AX, int AY)
    {
        if (!FXTest)
            return false;
        xcb_connection_t *connection = FDisplay.Connection();
        xcb_test_fake_input(connection, AType, ADetail, XCB_CURRENT_TIME, FDisplay.Screen()->root,
                            qint16(AX), qint16(AY), 0);
        return xcb_flush(connection) > 0;
    }

    xcb_keycode_t KeycodeOf(quint32 AKeysym) { return FXTest ? FDisplay.KeycodeOf(AKeysym) : 0; }

    std::mutex FLock;
    TXcbConnection FDisplay;
    const bool FXTest;
};

} // namespace

quint32 VirtualKeyToKeysym(quint32 AVirtualKey)
{
    if ((AVirtualKey >= 0x30 && AVirtualKey <= 0x39) || AVirtualKey == 0x20)
        return AVirtualKey; // digits and space are their own keysyms
    if (AVirtualKey >= 0x41 && AVirtualKey <= 0x5A)
        return AVirtualKey + 0x20; // letters: the lower-case keysym
    if (AVirtualKey >= 0x60 && AVirtualKey <= 0x69)
        return 0xffb0 + (AVirtualKey - 0x60); // pad 0 to 9
    if (AVirtualKey >= 0x70 && AVirtualKey <= 0x87)
        return 0xffbe + (AVirtualKey - 0x70); // F1 to F24
    for (const TKeyName &key : KeyTable) {
        if (key.VirtualKey == AVirtualKey)
            return key.Keysym;
    }
    return 0;
}

std::unique_ptr<TInputInjector> NewInputInjector()
{
    return std::make_unique<XTestInjector>();
}
