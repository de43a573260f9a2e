// File transfers: peer-to-peer, relayed and offline.
#pragma once

#include "core/ManagerLock.h"

class TBitDocument;

class TFileTransManager : public TManagerLock {
public:
    TFileTransManager();
    ~TFileTransManager();

    // Takes this manager's part of the sign-in reply.
    void InitWhenLoginSuccess(TBitDocument *ADoc);
    // Saves and clears the session's data at sign-out.
    void UpdateDataWhenLogout();

    // Asks the server for the files sent to the user while offline.
    void GetOfflineFiles();
};
