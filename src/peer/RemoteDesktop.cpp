#include "peer/RemoteDesktop.h"

#include "core/BitDocument.h"

TRemoteDesktopManager::TRemoteDesktopManager() = default;

TRemoteDesktopManager::~TRemoteDesktopManager() = default;

void TRemoteDesktopManager::InitWhenLoginSuccess(TBitDocument *) {}

void TRemoteDesktopManager::UpdateDataWhenLogout() {}

