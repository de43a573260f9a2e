// Sending and receiving one-to-one, group and room messages.
#pragma once

#include "core/ManagerLock.h"

#include <QtGlobal>

class TBitDocument;

class TChatManager : public TManagerLock {
public:
    TChatManager();
    ~TChatManager();

    // Takes this manager's part of the sign-in reply.
    void InitWhenLoginSuccess(TBitDocument *ADoc);
    // Saves and clears the session's data at sign-out.
    void UpdateDataWhenLogout();

    // Notes the last one-to-one message stored locally and asks for the offline ones.
    void GetOfflineMessages();
    // The offline messages of every group, and of every room.
    void GetAllGroupOfflineMessages();
    void GetAllRoomOfflineMessages();
    // Asks for the messages to synchronise after the one noted by GetOfflineMessages.
    void AfterLoginSuccess();

private:
    qint32 FLastMsgSID = 0;
};
