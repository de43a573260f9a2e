// The groups of the signed-in user with their members and shared files.
#pragma once

#include "core/Common.h"
#include "core/ManagerLock.h"
#include "core/OtherUser.h"

#include <QString>

#include <memory>
#include <vector>

class TBitDocument;

// A group of the signed-in user, as the conversations read it.
class TGroup {
public:
    qint32 FGroupId = 0;
    QString FGroupName;
    qint64 FMe_LastRecvMsgSID = 0; // the last sequence id the user has read
    TGroupMsgHintSetting FMsgHintSetting = gmhsPointOut;
    qint32 FUnReadMsgNum = 0;
};

// The groups in list order; owns them.
class TGroupList {
public:
    int GetCount() const { return int(FItems.size()); }
    TGroup *GetItems(int AIndex) const { return FItems.at(std::size_t(AIndex)).get(); }
    TGroup *Add() { return FItems.emplace_back(std::make_unique<TGroup>()).get(); }
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TGroup>> FItems;
};

// A member of a group.
class TGroupMember : public TOtherUser {};


class TGroupManager : public TManagerLock {
public:
    TGroupManager();
    ~TGroupManager();

    // Takes this manager's part of the sign-in reply.
    void InitWhenLoginSuccess(TBitDocument *ADoc);
    // Saves and clears the session's data at sign-out.
    void UpdateDataWhenLogout();

    // The first member of any group whose id in decimal, or whose user name, equals the text.
    TGroupMember *FindMember(const QString &AUserIdOrName, bool ALock);
    TGroup *FindGroup(qint32 AId, bool ALock);
    TGroupList *GroupList() { return &FGroupList; }

private:
    TGroupList FGroupList;
};
