// Sending and receiving one-to-one, group and room messages.
#pragma once

#include "core/ManagerLock.h"

class TBitDocument;

class TChatManager : public TManagerLock {
public:
    TChatManager();
    ~TChatManager();

    // Takes this manager's part of the sign-in reply.
    void InitWhenLoginSuccess(TBitDocument *ADoc);
    // Saves and clears the session's data at sign-out.
    void UpdateDataWhenLogout();
};
