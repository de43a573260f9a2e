#include "messaging/MsgBox.h"

#include "core/BitDocument.h"

TMsgBoxManager::TMsgBoxManager() = default;

TMsgBoxManager::~TMsgBoxManager() = default;

void TMsgBoxManager::InitWhenLoginSuccess(TBitDocument *) {}

void TMsgBoxManager::UpdateDataWhenLogout() {}

