#include "directory/Groups.h"

#include "core/BitDocument.h"

TGroupManager::TGroupManager() = default;

TGroupManager::~TGroupManager() = default;

void TGroupManager::InitWhenLoginSuccess(TBitDocument *) {}

void TGroupManager::UpdateDataWhenLogout() {}

TGroupMember *TGroupManager::FindMember(const QString &, bool) { return nullptr; }

TGroup *TGroupManager::FindGroup(qint32 AId, bool ALock)
{
    std::unique_lock<std::recursive_mutex> guard;
    if (ALock)
        guard = Guard();
    for (int i = 0; i < FGroupList.GetCount(); ++i) {
        if (FGroupList.GetItems(i)->FGroupId == AId)
            return FGroupList.GetItems(i);
    }
    return nullptr;
}
