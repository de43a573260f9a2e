#include "directory/Recents.h"

#include "core/BitDocument.h"

TRecentItemManager::TRecentItemManager() = default;

TRecentItemManager::~TRecentItemManager() = default;

void TRecentItemManager::InitWhenLoginSuccess(TBitDocument *) {}

void TRecentItemManager::UpdateDataWhenLogout() {}


// The recent list itself is not kept yet; these calls mark where the conversations move it.
void TRecentItemManager::AddContact(qint32) {}
void TRecentItemManager::AddGroup(qint32) {}
void TRecentItemManager::AddRoom(qint32) {}
