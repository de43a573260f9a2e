// The signed-in user's address book of people outside the organisation.
#pragma once

#include "core/ManagerLock.h"

class TBitDocument;

class TAddressListManager : public TManagerLock {
public:
    TAddressListManager();
    ~TAddressListManager();

    // Takes this manager's part of the sign-in reply.
    void InitWhenLoginSuccess(TBitDocument *ADoc);
    // Saves and clears the session's data at sign-out.
    void UpdateDataWhenLogout();
};
