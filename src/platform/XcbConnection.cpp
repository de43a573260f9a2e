#include "platform/XcbConnection.h"

#include <QtGlobal>

TXcbConnection::TXcbConnection()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && it.rem > 0; ++i)
        xcb_screen_next(&it);
    if (it.rem == 0) {
        xcb_disconnect(connection);
        return;
    }
    FConnection = connection;
    FScreen = it.data;
}

TXcbConnection::~TXcbConnection()
{
    if (FConnection)
        xcb_disconnect(FConnection);
}

bool TXcbConnection::HasExtension(xcb_extension_t *AExtension) const
{
    if (!FConnection)
        return false;
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(FConnection, AExtension);
    return extension && extension->present;
}

xcb_keycode_t TXcbConnection::KeycodeOf(xcb_keysym_t AKeysym)
{
    if (AKeysym == 0 || !FConnection)
        return 0;
    if (!FKeyboard) {
        const xcb_setup_t *setup = xcb_get_setup(FConnection);
        FMinKeycode = setup->min_keycode;
        FKeyboard = XcbReply(xcb_get_keyboard_mapping_reply(
            FConnection,
            xcb_get_keyboard_mapping(FConnection, setup->min_keycode,
                                     quint8(setup->max_keycode - setup->min_keycode + 1)),
            nullptr));
        if (!FKeyboard)
            return 0;
    }
    const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(FKeyboard.get());
    const int perCode = FKeyboard->keysyms_per_keycode;
    const int count = xcb_get_keyboard_mapping_keysyms_length(FKeyboard.get());
    for (int i = 0; perCode > 0 && i < count; i += perCode) {
        if (keysyms[i] == AKeysym)
            return xcb_keycode_t(FMinKeycode + i / perCode);
    }
    return 0;
}
