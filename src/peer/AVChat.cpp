#include "peer/AVChat.h"

#include "core/BitDocument.h"

TAVChatManager::TAVChatManager() = default;

TAVChatManager::~TAVChatManager() = default;

void TAVChatManager::InitWhenLoginSuccess(TBitDocument *) {}

void TAVChatManager::UpdateDataWhenLogout() {}

