// The signed-in user's contact groups and contacts.
#pragma once

#include "core/ManagerLock.h"
#include "core/OtherUser.h"

#include <QString>

#include <memory>
#include <vector>

class TBitDocument;

// A contact of the signed-in user.
class TContact : public TOtherUser {
public:
    // 1 when the user has chosen not to receive messages from this contact.
    qint32 FNoMessage = 0;
};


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
    // Makes an unknown user a contact at the top of the stranger group.
    void StrangerNeeded(qint32 AUserId, const QString &AUserName, const QString &ANickName,
                        const QString &AActualName, bool ALock);

private:
    // Minimal stand-in until the contact groups are built: the strangers only.
    std::vector<std::unique_ptr<TContact>> FStrangers;
};
