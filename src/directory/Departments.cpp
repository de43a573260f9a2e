#include "directory/Departments.h"

#include "core/BitDocument.h"

TDepartmentManager::TDepartmentManager() = default;

TDepartmentManager::~TDepartmentManager() = default;

void TDepartmentManager::InitWhenLoginSuccess(TBitDocument *) {}

void TDepartmentManager::UpdateDataWhenLogout() {}

TDepartNode *TDepartmentManager::FindDepartUser(const QString &) { return nullptr; }

void TDepartmentManager::GetDepartAllUsers(bool) {}

QString TDepartmentManager::GetLongDepartName(const QString &) { return QString(); }
