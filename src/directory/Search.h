// User search and join requests.
#pragma once

#include "core/ManagerLock.h"

class TBitDocument;

class TSearchManager : public TManagerLock {
public:
    TSearchManager();
    ~TSearchManager();

    // Takes this manager's part of the sign-in reply.
    void InitWhenLoginSuccess(TBitDocument *ADoc);
    // Saves and clears the session's data at sign-out.
    void UpdateDataWhenLogout();
};
