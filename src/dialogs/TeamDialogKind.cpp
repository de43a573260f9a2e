/*
 * Supplies two constant descriptions, one for groups and one for rooms, that pair captions and
 * names with the functions which read or change a team. A read goes from ReadGroup or ReadRoom to
 * ReadTeamOf, which finds the team in its manager and has CopyTeam fill the caller's TTeamRecord.
 * ReadSearchedGroup takes its group from the search results and joins that path at CopyTeam.
 * Changes go straight to the manager, which is looked up again on every call, so these functions
 * keep no manager pointer between calls.
 */
#include "dialogs/TeamDialogKind.h"

#include "core/GlobalClient.h"
#include "dialogs/DialogShared.h"
#include "directory/DirectoryNotices.h"
#include "directory/Groups.h"
#include "directory/Rooms.h"
#include "directory/Search.h"

namespace {

// Serves groups and rooms alike, since it relies only on getters that both classes name the same.
// The name getter differs (GroupName, RoomName), so it comes in as AName. ARecord.Id is not filled
// here; the callers set it.
template <class Team, class Name> void CopyTeam(const Team *team, TTeamRecord &ARecord, Name AName)
{
    ARecord.Name = AName(team);
    ARecord.Introduction = team->Introduction();
    ARecord.Notice = team->Notice();
    ARecord.JoinSetting = int(team->JoinSetting());
    ARecord.CreatorId = team->CreatorId();
    ARecord.OwnerId = team->OwnerId();
    ARecord.OwnerUserType = team->OwnerUserType();
    ARecord.CreateTime = team->CreateTime();
    ARecord.Me_IsManager = team->Me_IsManager();
    ARecord.Me_MsgHintSetting = int(team->Me_MsgHintSetting());
    // The record may have been filled before: without this, reading a team of 3 twice would leave
    // 6 entries.
    ARecord.Members.clear();
    const auto *members = team->Members();
    // The manager flag is stored beside the member, so it shows the state at the time of the copy.
    for (int i = 0; i < members->Count(); ++i)
        ARecord.Members.push_back({members->Shared(i), members->Items(i)->IsManager()});
}

// Copies the team under its manager's lock.
template <class Manager, class Find, class Name>
bool ReadTeamOf(Manager *AManager, TTeamRecord &ARecord, Find AFind, Name AName)
{
    // Must come before Guard(), which is called through this pointer; it is null while there is no
    // client.
    if (!AManager)
        return false;
    // Taken before the search and held until return, so the found pointer is used only under the
    // guard. It must not be handed out of this function.
    auto guard = AManager->Guard();
    const auto *team = AFind(AManager);
    if (!team)
        return false;
    CopyTeam(team, ARecord, AName);
    return true;
}

TGroupManager *Groups()
{
    return GlobalClient ? GlobalClient->GroupManager() : nullptr;
}

TRoomManager *Rooms()
{
    return GlobalClient ? GlobalClient->RoomManager() : nullptr;
}

bool ReadGroup(qint32 AId, TTeamRecord &ARecord)
{
    // Set before the lookup, so after a false result the record has the new Id but its other
    // fields are as they were. Callers must go by the result.
    ARecord.Id = AId;
    return ReadTeamOf(
        Groups(), ARecord,
        [AId](TGroupManager *AManager) { return AManager->FindGroup(AId, false); },
        [](const TGroup *AGroup) { return AGroup->GroupName(); });
}

bool ReadRoom(qint32 AId, TTeamRecord &ARecord)
{
    ARecord.Id = AId;
    return ReadTeamOf(
        Rooms(), ARecord, [AId](TRoomManager *AManager) { return AManager->FindRoom(AId, false); },
        [](const TRoom *ARoom) { return ARoom->RoomName(); });
}

} // namespace

bool ReadSearchedGroup(qint32 AGroupId, TTeamRecord &ARecord)
{
    // The checks run left to right, so a missing client or search manager gives null here, just as
    // an unknown id may.
    const TGroup *group =
        GlobalClient && GlobalClient->SearchManager()
            ? GlobalClient->SearchManager()->GetGroupFromGroupsResultList(AGroupId)
            : nullptr;
    if (!group)
        return false;
    // Unlike ReadGroup, this sets the Id only once the group is found, so a false result leaves
    // the record untouched.
    ARecord.Id = AGroupId;
    CopyTeam(group, ARecord, [](const TGroup *AGroup) { return AGroup->GroupName(); });
    return true;
}

const TTeamNotices &TTeamDialogKind::Notices() const
{
    return Team.Notices;
}

const TTeamDialogKind &TTeamDialogKind::Group()
{
    // Built once, on the first call, and shared by all later ones. The values are matched by
    // position: two neighbouring captions that are swapped still compile but appear in each
    // other's place.
    static const TTeamDialogKind kind{
        TTeamKind::Group(),
        false,
        "AddGroupFrm",
        "TfrmAddGroup",
        "GroupMngFrm",
        "TfrmGroupMng",
        "ChangeGroupOwnerFrm",
        "TfrmChangeGroupOwner",
        "创建群组",
        "群的名称:",
        "群的简介:",
        "群组管理",
        "群资料",
        "群设置",
        "群号:",
        "群的名称:",
        "群的简介:",
        "群的公告:",
        "(群成员可见)",
        "群消息设置",
        "GroupInfo",
        "GroupSetting",
        "请输入群名称!",
        "群的管理权限已变更，您未保存的修改已撤销！",
        "转让群组",
        "将群",
        ReadGroup,
        [](const QString &AName, const QString &AIntroduction, const QString &ANotice,
           int AJoinSetting, const QString &AMembers) {
            TGroupManager *manager = Groups();
            // The join setting is narrowed to 16 bits, so it must fit: 65537 would arrive as 1.
            // Without a manager, NotSent supplies the result and is given the name of the call
            // that was not made.
            return manager ? manager->AddGroup(AName, AIntroduction, ANotice, qint16(AJoinSetting),
                                               AMembers)
                           : TRequest::NotSent(QStringLiteral("Groups.AddGroup"));
        },
        [](qint32 AId, const QString &AName, const QString &AIntroduction, const QString &ANotice,
           int AJoinSetting) {
            TGroupManager *manager = Groups();
            return manager ? manager->ModifyGroup(AId, AName, AIntroduction, ANotice,
                                                  qint16(AJoinSetting))
                           : TRequest::NotSent(QStringLiteral("Groups.ModifyGroup"));
        },
        [](qint32 AId, int AHint) {
            TGroupManager *manager = Groups();
            // The name given to NotSent here is ModifyGroupMember, not that of the method called.
            return manager ? manager->ModifyGroupMsgHint(AId, TGroupMsgHintSetting(AHint))
                           : TRequest::NotSent(QStringLiteral("Groups.ModifyGroupMember"));
        },
        [](qint32 AId, qint32 ANewOwnerId) {
            TGroupManager *manager = Groups();
            return manager ? manager->ChangeGroupOwner(AId, ANewOwnerId)
                           : TRequest::NotSent(QStringLiteral("Groups.ChangeGroupOwner"));
        },
        [](qint32 AId) {
            // Has no result to return, so without a manager it does nothing and the caller is not
            // told.
            if (TGroupManager *manager = Groups())
                manager->GetGroupMembers(AId);
        },
    };
    return kind;
}

const TTeamDialogKind &TTeamDialogKind::Room()
{
    // Must keep the same order of values as Group(), entry for entry; a new field needs a value in
    // both. The flag after the team kind is true here and false there.
    static const TTeamDialogKind kind{
        TTeamKind::Room(),
        true,
        "AddRoomFrm",
        "TfrmAddRoom",
        "RoomMngFrm",
        "TfrmRoomMng",
        "ChangeRoomOwnerFrm",
        "TfrmChangeRoomOwner",
        "创建群讨论组",
        "讨论组的名称:",
        "讨论组的简介:",
        "讨论组管理",
        "讨论组资料",
        "讨论组设置",
        "讨论组号:",
        "名称:",
        "简介:",
        "公告:",
        "(成员可见)",
        "讨论组消息设置",
        "RoomInfo",
        "RoomSetting",
        "请输入讨论组名称!",
        "讨论组的管理权限已变更，您未保存的修改已撤销！",
        "转让讨论组",
        "将讨论组",
        ReadRoom,
        [](const QString &AName, const QString &AIntroduction, const QString &ANotice,
           int AJoinSetting, const QString &AMembers) {
            TRoomManager *manager = Rooms();
            return manager ? manager->AddRoom(AName, AIntroduction, ANotice, qint16(AJoinSetting),
                                              AMembers)
                           : TRequest::NotSent(QStringLiteral("Rooms.AddRoom"));
        },
        [](qint32 AId, const QString &AName, const QString &AIntroduction, const QString &ANotice,
           int AJoinSetting) {
            TRoomManager *manager = Rooms();
            return manager ? manager->ModifyRoom(AId, AName, AIntroduction, ANotice,
                                                 qint16(AJoinSetting))
                           : TRequest::NotSent(QStringLiteral("Rooms.ModifyRoom"));
        },
        [](qint32 AId, int AHint) {
            TRoomManager *manager = Rooms();
            return manager ? manager->ModifyRoomMsgHint(AId, TRoomMsgHintSetting(AHint))
                           : TRequest::NotSent(QStringLiteral("Rooms.ModifyRoomMember"));
        },
        [](qint32 AId, qint32 ANewOwnerId) {
            TRoomManager *manager = Rooms();
            return manager ? manager->ChangeRoomOwner(AId, ANewOwnerId)
                           : TRequest::NotSent(QStringLiteral("Rooms.ChangeRoomOwner"));
        },
        [](qint32 AId) {
            // As for groups, a missing manager makes this a silent no-op.
            if (TRoomManager *manager = Rooms())
                manager->GetRoomMembers(AId);
        },
    };
    return kind;
}
