// A notification area of the test's own on its X server, announced as a desktop's tray
// announces itself (the XEmbed system-tray protocol): it owns the tray selection of the
// screen, tells the root window so, and collects the icons' requests to dock. Destroying it
// takes the tray away again.
#pragma once

#include "platform/XcbConnection.h"

#include <QByteArray>
#include <QList>

class FakeSystemTray {
public:
    FakeSystemTray()
    {
        xcb_connection_t *c = FXcb.Connection();
        if (!c)
            return;
        xcb_screen_t *screen = FXcb.Screen();
        int number = 0;
        for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
             it.rem > 0 && it.data->root != screen->root; xcb_screen_next(&it))
            ++number;
        FSelection = Atom("_NET_SYSTEM_TRAY_S" + QByteArray::number(number));
        FOpcode = Atom("_NET_SYSTEM_TRAY_OPCODE");
        FWindow = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, FWindow, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_set_selection_owner(c, FWindow, FSelection, XCB_CURRENT_TIME);
        xcb_client_message_event_t manager{};
        manager.response_type = XCB_CLIENT_MESSAGE;
        manager.format = 32;
        manager.window = screen->root;
        manager.type = Atom("MANAGER");
        manager.data.data32[0] = XCB_CURRENT_TIME;
        manager.data.data32[1] = FSelection;
        manager.data.data32[2] = FWindow;
        xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&manager));
        xcb_flush(c);
    }
    ~FakeSystemTray()
    {
        if (FWindow) {
            xcb_destroy_window(FXcb.Connection(), FWindow);
            xcb_flush(FXcb.Connection());
        }
    }
    FakeSystemTray(const FakeSystemTray &) = delete;
    FakeSystemTray &operator=(const FakeSystemTray &) = delete;

    // Whether the tray could be set up (an X server is there).
    bool Running() const { return FWindow != 0; }

    // The windows that asked to dock in the tray so far.
    const QList<quint32> &DockRequests()
    {
        constexpr quint32 RequestDock = 0;
        while (xcb_generic_event_t *event = FXcb.Connection()
                                                ? xcb_poll_for_event(FXcb.Connection())
                                                : nullptr) {
            if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
                const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
                if (message->type == FOpcode && message->data.data32[1] == RequestDock)
                    FDocked << message->data.data32[2];
            }
            std::free(event);
        }
        return FDocked;
    }

private:
    xcb_atom_t Atom(const QByteArray &AName)
    {
        const auto reply = XcbReply(xcb_intern_atom_reply(
            FXcb.Connection(),
            xcb_intern_atom(FXcb.Connection(), 0, quint16(AName.size()), AName.constData()),
            nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    TXcbConnection FXcb;
    xcb_window_t FWindow = 0;
    xcb_atom_t FSelection = XCB_ATOM_NONE;
    xcb_atom_t FOpcode = XCB_ATOM_NONE;
    QList<quint32> FDocked;
};
