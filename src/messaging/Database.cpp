#include "messaging/Database.h"

TDatabaseManager::TDatabaseManager() = default;

TDatabaseManager::~TDatabaseManager()
{
    CloseDatabase();
}

void TDatabaseManager::SetDBPath(const QString &APath)
{
    FDBPath = APath;
}

bool TDatabaseManager::OpenDatabase()
{
    return true;
}

void TDatabaseManager::CloseDatabase() {}

void TDatabaseManager::UpdateDataWhenLogout() {}
