// The department tree of the organisation with its users.
#pragma once

#include "core/ManagerLock.h"
#include "core/OtherUser.h"

#include <QString>

class TBitDocument;

// A user of the department tree.
class TDepartNode : public TOtherUser {};

class TDepartmentManager : public TManagerLock {
public:
    TDepartmentManager();
    ~TDepartmentManager();

    // Takes this manager's part of the sign-in reply.
    void InitWhenLoginSuccess(TBitDocument *ADoc);
    // Saves and clears the session's data at sign-out.
    void UpdateDataWhenLogout();

    // Asks for the users of every department whose users are missing (IsUpdate: after a
    // sign-in that fetched user data).
    void GetDepartAllUsers(bool IsUpdate);

    // The user node whose id in decimal, or whose user name, equals the text.
    TDepartNode *FindDepartUser(const QString &AUserIdOrName);
    // The department path of a user; empty when the user is not in the tree.
    QString GetLongDepartName(const QString &AUserIdOrName);
};
