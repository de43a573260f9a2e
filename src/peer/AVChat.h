// Voice and video calls.
#pragma once

#include "core/ManagerLock.h"

class TBitDocument;

class TAVChatManager : public TManagerLock {
public:
    TAVChatManager();
    ~TAVChatManager();

    // Takes this manager's part of the sign-in reply.
    void InitWhenLoginSuccess(TBitDocument *ADoc);
    // Saves and clears the session's data at sign-out.
    void UpdateDataWhenLogout();
};
