// The signed-in user's contact groups and contacts.
#pragma once

#include "core/ManagerLock.h"
#include "core/OtherUser.h"

#include <QString>

class TBitDocument;

// A contact of the signed-in user.
class TContact : public TOtherUser {};


class TContactManager : public TManagerLock {
public:
    TContactManager();
    ~TContactManager();

    // Takes this manager's part of the sign-in reply.
    void InitWhenLoginSuccess(TBitDocument *ADoc);
    // Saves and clears the session's data at sign-out.
    void UpdateDataWhenLogout();

    // The first contact whose id in decimal, or whose user name, equals the text.
    TContact *FindContact(const QString &AUserIdOrName, bool ALock);
    // "联系人/" and the name of the contact group that holds the user; empty for no contact.
    QString GetLongContractName(const QString &AUserIdOrName);
};
