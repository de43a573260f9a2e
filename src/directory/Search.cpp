#include "directory/Search.h"

#include "core/BitDocument.h"

TSearchManager::TSearchManager() = default;

TSearchManager::~TSearchManager() = default;

void TSearchManager::InitWhenLoginSuccess(TBitDocument *) {}

void TSearchManager::UpdateDataWhenLogout() {}

