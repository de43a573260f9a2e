// The signed-in user's recent conversations, most recent first.
#pragma once

#include "core/ManagerLock.h"

#include <QtGlobal>

class TBitDocument;

class TRecentItemManager : public TManagerLock {
public:
    TRecentItemManager();
    ~TRecentItemManager();

    // Takes this manager's part of the sign-in reply.
    void InitWhenLoginSuccess(TBitDocument *ADoc);
    // Saves and clears the session's data at sign-out.
    void UpdateDataWhenLogout();

    // Make the user, group or room the first recent item.
    void AddContact(qint32 AUserId);
    void AddGroup(qint32 AGroupId);
    void AddRoom(qint32 ARoomId);
};
