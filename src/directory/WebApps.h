// The web applications the signed-in user can open.
#pragma once

#include "core/ManagerLock.h"

class TBitDocument;

class TWebAppManager : public TManagerLock {
public:
    TWebAppManager();
    ~TWebAppManager();

    // Takes this manager's part of the sign-in reply.
    void InitWhenLoginSuccess(TBitDocument *ADoc);
    // Saves and clears the session's data at sign-out.
    void UpdateDataWhenLogout();

    // Downloads the icons of applications whose icon file is missing.
    void TryDownloadWebAppImages();
};
