#include "directory/AddressList.h"

#include "core/BitDocument.h"

TAddressListManager::TAddressListManager() = default;

TAddressListManager::~TAddressListManager() = default;

void TAddressListManager::InitWhenLoginSuccess(TBitDocument *) {}

void TAddressListManager::UpdateDataWhenLogout() {}

