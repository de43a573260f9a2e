// The groups of the signed-in user with their members and shared files.
#pragma once

#include "core/ManagerLock.h"
#include "core/OtherUser.h"

#include <QString>

class TBitDocument;

// A member of a group.
class TGroupMember : public TOtherUser {};


class TGroupManager : public TManagerLock {
public:
    TGroupManager();
    ~TGroupManager();

    // Takes this manager's part of the sign-in reply.
    void InitWhenLoginSuccess(TBitDocument *ADoc);
    // Saves and clears the session's data at sign-out.
    void UpdateDataWhenLogout();

    // The first member of any group whose id in decimal, or whose user name, equals the text.
    TGroupMember *FindMember(const QString &AUserIdOrName, bool ALock);
};
