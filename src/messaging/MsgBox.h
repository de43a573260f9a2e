// The message box: pending incoming items and stored items.
#pragma once

#include "core/ManagerLock.h"

class TBitDocument;

class TMsgBoxManager : public TManagerLock {
public:
    TMsgBoxManager();
    ~TMsgBoxManager();

    // Takes this manager's part of the sign-in reply.
    void InitWhenLoginSuccess(TBitDocument *ADoc);
    // Saves and clears the session's data at sign-out.
    void UpdateDataWhenLogout();

    // Asks the server for the user's system messages.
    void GetUserSysMsgs();
};
