// The signed-in user's six local databases and their history operations.
#pragma once

#include "core/ManagerLock.h"

#include <QString>

class TDatabaseManager : public TManagerLock {
public:
    TDatabaseManager();
    ~TDatabaseManager();

    // Takes the folder of the six database files when it differs from the present one.
    void SetDBPath(const QString &APath);
    // Creates missing databases with their tables and opens the six connections.
    bool OpenDatabase();
    void CloseDatabase();
    void UpdateDataWhenLogout();

private:
    QString FDBPath;
};
