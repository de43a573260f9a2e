// The rooms of the signed-in user with their members and shared files.
#pragma once

#include "core/ManagerLock.h"
#include "core/OtherUser.h"

#include <QString>

class TBitDocument;

// A member of a room.
class TRoomMember : public TOtherUser {};


class TRoomManager : public TManagerLock {
public:
    TRoomManager();
    ~TRoomManager();

    // Takes this manager's part of the sign-in reply.
    void InitWhenLoginSuccess(TBitDocument *ADoc);
    // Saves and clears the session's data at sign-out.
    void UpdateDataWhenLogout();

    // The first member of any room whose id in decimal, or whose user name, equals the text.
    TRoomMember *FindMember(const QString &AUserIdOrName, bool ALock);
};
