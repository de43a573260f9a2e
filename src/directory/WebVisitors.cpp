#include "directory/WebVisitors.h"

#include "core/BitDocument.h"

TWebVisitorManager::TWebVisitorManager() = default;

TWebVisitorManager::~TWebVisitorManager() = default;

void TWebVisitorManager::InitWhenLoginSuccess(TBitDocument *) {}

void TWebVisitorManager::UpdateDataWhenLogout() {}

