// The contact groups of a sign-in reply, written as the server writes them, so that a test
// or a benchmark gives the contact manager any roster it needs without a server.
#pragma once

#include "common/LoginReply.h"

#include "core/BitDocument.h"
#include "core/GlobalClient.h"
#include "core/Nodes.h"
#include "core/Types.h"
#include "directory/Contacts.h"

#include <QString>

#include <vector>

struct TContactRowSpec {
    qint32 UserId = 0;
    QString ActualName;
    TLoginStatus Status = lsOffline;
    QString Signature;
    TUserSex Sex = usMan;
    quint8 ClientType = 1;
    qint16 RemindMeWhenLogin = 0;
    qint16 NoMessage = 0;
    qint16 HideWhenOnline = 0;
};

struct TContactGroupSpec {
    qint32 GroupId = 0;
    QString Name;
    std::vector<TContactRowSpec> Contacts;
};

// Adds "contactgroups" below the reply's root (a contact row carries no signature).
inline void AddContactGroups(TBitDocument &ADoc, const std::vector<TContactGroupSpec> &AGroups)
{
    using namespace ::Nodes;
    const auto key = [](int ANumber) { return QStringLiteral("$%1").arg(ANumber); };
    const QString row = QStringLiteral("row");
    TBitNode *groups = Directory(ADoc.Root(), QStringLiteral("contactgroups"));
    for (const TContactGroupSpec &group : AGroups) {
        TBitNode *groupRow = Directory(groups, row);
        Int32(groupRow, key(1), group.GroupId);
        String(groupRow, key(2), group.Name);
        for (int setting = 3; setting <= 6; ++setting)
            Int16(groupRow, key(setting), 0);
        TBitNode *contacts = Directory(groupRow, QStringLiteral("contacts"));
        for (const TContactRowSpec &contact : group.Contacts) {
            TBitNode *contactRow = Directory(contacts, row);
            Int32(contactRow, key(1), contact.UserId);
            String(contactRow, key(3), QString());
            Int16(contactRow, key(4), contact.HideWhenOnline);
            Int16(contactRow, key(5), 0);
            Int16(contactRow, key(6), contact.RemindMeWhenLogin);
            Int16(contactRow, key(7), contact.NoMessage);
            String(contactRow, key(8), QStringLiteral("user%1").arg(contact.UserId));
            Int16(contactRow, key(9), 0);
            String(contactRow, key(10), contact.ActualName);
            String(contactRow, key(11), contact.ActualName);
            Int16(contactRow, key(12), contact.Sex);
            Int32(contactRow, key(13), 0);
            String(contactRow, key(14), QString());
            String(contactRow, key(15), QString());
            String(contactRow, key(16), QString());
            UInt8(contactRow, key(17), contact.Status);
            UInt8(contactRow, QStringLiteral("$17.1"), contact.ClientType);
            Float64(contactRow, key(20), 0);
        }
    }
}

// Signs the session in from a reply of test01 (no connection) with these groups after the
// devices group, and gives the contacts their signatures.
inline void LoadRoster(TGlobalClient &AClient, const std::vector<TContactGroupSpec> &AGroups)
{
    TBitDocument reply;
    FillLoginReply(reply);
    AddContactGroups(reply, AGroups);
    TakeLoginReply(AClient, reply);
    TContactManager *manager = AClient.ContactManager();
    manager->InitWhenLoginSuccess(&reply);
    for (const TContactGroupSpec &group : AGroups)
        for (const TContactRowSpec &contact : group.Contacts)
            if (TContact *found = manager->FindContact(QString::number(contact.UserId), true))
                found->SetSignature(contact.Signature);
}
