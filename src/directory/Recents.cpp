#include "directory/Recents.h"

#include "core/BitDocument.h"

TRecentItemManager::TRecentItemManager() = default;

TRecentItemManager::~TRecentItemManager() = default;

void TRecentItemManager::InitWhenLoginSuccess(TBitDocument *) {}

void TRecentItemManager::UpdateDataWhenLogout() {}

