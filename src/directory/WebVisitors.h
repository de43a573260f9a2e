// Visitors of the organisation's web site who chat with its staff.
#pragma once

#include "core/ManagerLock.h"

class TBitDocument;

class TWebVisitorManager : public TManagerLock {
public:
    TWebVisitorManager();
    ~TWebVisitorManager();

    // Takes this manager's part of the sign-in reply.
    void InitWhenLoginSuccess(TBitDocument *ADoc);
    // Saves and clears the session's data at sign-out.
    void UpdateDataWhenLogout();
};
