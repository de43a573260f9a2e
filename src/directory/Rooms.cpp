#include "directory/Rooms.h"

#include "core/BitDocument.h"

TRoomManager::TRoomManager() = default;

TRoomManager::~TRoomManager() = default;

void TRoomManager::InitWhenLoginSuccess(TBitDocument *) {}

void TRoomManager::UpdateDataWhenLogout() {}

TRoomMember *TRoomManager::FindMember(const QString &, bool) { return nullptr; }

TRoom *TRoomManager::FindRoom(qint32 AId, bool ALock)
{
    std::unique_lock<std::recursive_mutex> guard;
    if (ALock)
        guard = Guard();
    for (int i = 0; i < FRoomList.GetCount(); ++i) {
        if (FRoomList.GetItems(i)->FRoomId == AId)
            return FRoomList.GetItems(i);
    }
    return nullptr;
}
