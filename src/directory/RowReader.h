// Reads the nodes of one reply row or reply root by name and width. A node the reader needs
// and the row lacks raises Exception, so the caller's handler ends and logs it.
#pragma once

#include "core/BitDocument.h"
#include "core/Common.h"
#include "core/Exception.h"
#include "core/OtherUser.h"

#include <QString>

class TRowReader {
public:
    explicit TRowReader(const TBitNode *ARow) : FChildren(ARow->ChildNodes()) {}

    // The child of that name, or nullptr. Servers send a row's keys in one order, so the
    // search starts after the last node found and wraps around.
    const TBitNode *Find(QStringView AName) const
    {
        const int count = FChildren->Count();
        for (int step = 0; step < count; ++step) {
            int index = FNext + step;
            if (index >= count)
                index -= count;
            const TBitNode *node = FChildren->Items(index);
            if (node->NodeName() == AName) {
                FNext = index + 1;
                return node;
            }
        }
        return nullptr;
    }
    bool Has(QStringView AName) const { return Find(AName) != nullptr; }

    const TBitNode *Need(QStringView AName) const
    {
        if (const TBitNode *node = Find(AName))
            return node;
        throw Exception(QStringLiteral("The node \"%1\" is missing").arg(AName));
    }

    quint8 Byte(QStringView AName) const { return Need(AName)->ReadUInt8(); }
    qint16 Int16(QStringView AName) const { return Need(AName)->ReadInt16(); }
    qint32 Int32(QStringView AName) const { return Need(AName)->ReadInt32(); }
    qint64 Int64(QStringView AName) const { return Need(AName)->ReadInt64(); }
    double Float64(QStringView AName) const { return Need(AName)->ReadFloat64(); }
    QString Text(QStringView AName) const { return Need(AName)->ReadString(); }

    // 1, 2 and 3 are the three sexes; any other value is none.
    TUserSex Sex(QStringView AName) const
    {
        const qint16 value = Int16(AName);
        return value >= usMan && value <= usSecret ? TUserSex(value) : usNone;
    }
    // A status code outside the enumeration reads as offline.
    TLoginStatus LoginStatus(QStringView AName) const
    {
        const quint8 value = Byte(AName);
        return value <= lsPush ? TLoginStatus(value) : lsOffline;
    }

private:
    const TBitNodeList *FChildren;
    mutable int FNext = 0;
};

// The first child directory of that name below the node, or nullptr.
inline const TBitNode *FindChild(const TBitNode *AParent, QStringView AName)
{
    return AParent->ChildNodes()->FindNode(AName);
}

// The profile nodes of a user record, as the add-contact reply and the profile pushes carry
// them: "nickname" to "homepage", "departid" to "photofile", "loginstatus" and
// "clienttype". With AOnlyPresent each is taken only when present; otherwise each but
// "clienttype" is required, and nothing is changed unless all are there.
void ReadUserProfile(const TRowReader &AReader, TOtherUser &AUser, bool AOnlyPresent);

// Queues the fetch of a user's face and photo when the server names one that is missing
// locally. The session's delayed fetch takes one user at a time, so a sign-in with thousands
// of users starts no burst of downloads.
void QueueMissingFiles(const TOtherUser &AUser);
