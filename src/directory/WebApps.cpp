#include "directory/WebApps.h"

#include "core/BitDocument.h"

TWebAppManager::TWebAppManager() = default;

TWebAppManager::~TWebAppManager() = default;

void TWebAppManager::InitWhenLoginSuccess(TBitDocument *) {}

void TWebAppManager::UpdateDataWhenLogout() {}

void TWebAppManager::TryDownloadWebAppImages() {}
