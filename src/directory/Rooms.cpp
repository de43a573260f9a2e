#include "directory/Rooms.h"

#include "core/BitDocument.h"

TRoomManager::TRoomManager() = default;

TRoomManager::~TRoomManager() = default;

void TRoomManager::InitWhenLoginSuccess(TBitDocument *) {}

void TRoomManager::UpdateDataWhenLogout() {}

TRoomMember *TRoomManager::FindMember(const QString &, bool) { return nullptr; }
