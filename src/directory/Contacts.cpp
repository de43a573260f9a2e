#include "directory/Contacts.h"

#include "core/BitDocument.h"

TContactManager::TContactManager() = default;

TContactManager::~TContactManager() = default;

void TContactManager::InitWhenLoginSuccess(TBitDocument *) {}

void TContactManager::UpdateDataWhenLogout() {}

TContact *TContactManager::FindContact(const QString &, bool) { return nullptr; }

QString TContactManager::GetLongContractName(const QString &) { return QString(); }
