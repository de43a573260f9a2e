// The rooms of the signed-in user with their members and shared files.
#pragma once

#include "core/Common.h"
#include "core/ManagerLock.h"
#include "core/OtherUser.h"

#include <QString>

#include <memory>
#include <vector>

class TBitDocument;

// A room of the signed-in user, as the conversations read it.
class TRoom {
public:
    qint32 FRoomId = 0;
    QString FRoomName;
    qint64 FMe_LastRecvMsgSID = 0; // the last sequence id the user has read
    TRoomMsgHintSetting FMsgHintSetting = rmhsPointOut;
    qint32 FUnReadMsgNum = 0;
};

// The rooms in list order; owns them.
class TRoomList {
public:
    int GetCount() const { return int(FItems.size()); }
    TRoom *GetItems(int AIndex) const { return FItems.at(std::size_t(AIndex)).get(); }
    TRoom *Add() { return FItems.emplace_back(std::make_unique<TRoom>()).get(); }
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TRoom>> FItems;
};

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
    TRoom *FindRoom(qint32 AId, bool ALock);
    TRoomList *RoomList() { return &FRoomList; }

private:
    TRoomList FRoomList;
};
