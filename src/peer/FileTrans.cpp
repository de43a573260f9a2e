#include "peer/FileTrans.h"

#include "core/BitDocument.h"

TFileTransManager::TFileTransManager() = default;

TFileTransManager::~TFileTransManager() = default;

void TFileTransManager::InitWhenLoginSuccess(TBitDocument *) {}

void TFileTransManager::UpdateDataWhenLogout() {}

