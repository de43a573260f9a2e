#include "directory/Groups.h"

#include "directory/DirectoryNotices.h"
#include "directory/TeamsImpl.h"

const TTeamNames &TGroupTraits::Names()
{
    static const TTeamNames names{
        QStringLiteral("Group"),          QStringLiteral("Groups"),
        QStringLiteral("groupid"),        QStringLiteral("groupname"),
        QStringLiteral("group_"),         QStringLiteral("groups"),
        QStringLiteral("groupmembers"),   QStringLiteral("Client.Groups"),
        QStringLiteral("TGroupManager"),  QStringLiteral("TGroup"),
        2,                                &TDatabaseManager::getGroupMessageAroundByMsgid,
        Notices::Group,
    };
    return names;
}

template class TTeamT<TGroupTraits>;
template class TTeamManagerT<TGroupTraits>;
