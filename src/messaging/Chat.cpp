#include "messaging/Chat.h"

#include "core/BitDocument.h"

TChatManager::TChatManager() = default;

TChatManager::~TChatManager() = default;

void TChatManager::InitWhenLoginSuccess(TBitDocument *) {}

void TChatManager::UpdateDataWhenLogout() {}

