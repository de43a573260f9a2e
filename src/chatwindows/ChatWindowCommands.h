// What the conversation windows ask of the windows above them. The window libraries never
// link the shell: the program start fills these routines from the dialog wizard. An empty
// routine does nothing.
#pragma once

#include <QString>

#include <functional>

struct TChatWindowCommands {
    // A user's information window, on a named page ("photo") or the first one (empty).
    std::function<void(int AUserId, const QString &AActivePageName)> OpenViewContactForm;
    // The create-room window with these members (ids in decimal, comma separated).
    std::function<void(const QString &AMembers)> OpenAddRoomForm;
    // The device settings window on its audio (0) or video (1) page.
    std::function<void(int APageIndex)> OpenDeviceForm;
    // The settings window on a named page ("quickreply").
    std::function<void(const QString &AActivePageName)> OpenConfigForm;
    // The notice that transfers go on in the background.
    std::function<void()> OpenKeepFileTransForm;
    // The conversations of the combined window's search: a group's, a room's, and the own
    // devices' window for the signed-in user.
    std::function<void(int AGroupId)> OpenGroupChatForm;
    std::function<void(int ARoomId)> OpenRoomChatForm;
    std::function<void()> OpenMyDeviceForm;
    // Closing the combined window closes every group and room window too.
    std::function<void()> CloseAllGroupChatForms;
    std::function<void()> CloseAllRoomChatForms;
};

// The one set of routines of the process.
TChatWindowCommands &ChatWindowCommands();
