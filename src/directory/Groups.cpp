#include "directory/Groups.h"

#include "core/BitDocument.h"

TGroupManager::TGroupManager() = default;

TGroupManager::~TGroupManager() = default;

void TGroupManager::InitWhenLoginSuccess(TBitDocument *) {}

void TGroupManager::UpdateDataWhenLogout() {}

TGroupMember *TGroupManager::FindMember(const QString &, bool) { return nullptr; }
