// Remote-desktop sessions in both roles.
#pragma once

#include "core/ManagerLock.h"

class TBitDocument;

class TRemoteDesktopManager : public TManagerLock {
public:
    TRemoteDesktopManager();
    ~TRemoteDesktopManager();

    // Takes this manager's part of the sign-in reply.
    void InitWhenLoginSuccess(TBitDocument *ADoc);
    // Saves and clears the session's data at sign-out.
    void UpdateDataWhenLogout();
};
