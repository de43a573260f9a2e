#include "directory/Groups.h"

#include "core/Config.h"
#include "directory/DirectoryNotices.h"
#include "directory/TeamsImpl.h"

const TTeamKind &TTeamKind::Group()
{
    static const TTeamKind kind{
        QStringLiteral("Group"),
        QStringLiteral("Groups"),
        QStringLiteral("groupid"),
        QStringLiteral("groupname"),
        QStringLiteral("group_"),
        QStringLiteral("groups"),
        QStringLiteral("groupmembers"),
        2,
        socGroupChat,
        1,
        Notices::Group,
        {"Client.Groups", "TGroupManager", "TNotifyFromServer"},
        {"Client.Groups", "TGroup"},
        &TDirectoryStore::getGroupMessageAroundByMsgid,
        &TDirectoryStore::AddGroupMessage,
        &TDirectoryStore::VerificationGroupMessage,
        &TDirectoryStore::GetLastGroupMsgSid,
        &TSoundOptions::PlaySound_GroupMessage,
    };
    return kind;
}

const TTeamKind &TGroupTraits::Kind()
{
    return TTeamKind::Group();
}

template class TTeamT<TGroupTraits>;
template class TTeamManagerT<TGroupTraits>;
