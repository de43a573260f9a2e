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
