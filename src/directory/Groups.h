// The signed-in user's groups: each group's record, the user's own membership in it and the
// members fetched so far, kept in step with the server's replies and pushes.
#pragma once

#include "directory/Teams.h"

class TGroup;
class TGroupMember;
class TGroupMemberList;
class TGroupList;

// What makes the shared team code a group.
struct TGroupTraits {
    using Team = TGroup;
    using Member = TGroupMember;
    using MemberList = TGroupMemberList;
    using TeamList = TGroupList;
    using JoinSetting = TGroupJoinSetting;
    using MsgHintSetting = TGroupMsgHintSetting;
    static constexpr TOtherUserType MemberType = outGroupMember;
    static const TTeamKind &Kind();
};

// A member of a group.
class TGroupMember : public TTeamMemberT<TGroupTraits> {};

class TGroupMemberList : public TSharedList<TGroupMember> {};

class TGroup : public TTeamT<TGroupTraits> {
public:
    qint32 GroupId() const { return FId; }
    void SetGroupId(qint32 v) { FId = v; }
    const QString &GroupName() const { return FName; }
    void SetGroupName(const QString &v) { FName = v; }
};

class TGroupList : public TSharedList<TGroup> {};

class TGroupManager : public TTeamManagerT<TGroupTraits> {
public:
    // The user's groups, in the order they were added.
    TGroupList *Groups() { return Teams(); }
    // The first group of that id; with ALock the lookup takes the lock itself, otherwise the
    // caller holds it.
    TGroup *FindGroup(qint32 AGroupId, bool ALock) { return FindTeam(AGroupId, ALock); }

    TRequest AddGroup(const QString &groupname, const QString &introduction, const QString &notice,
                      qint16 joinsetting, const QString &members)
    {
        return AddTeam(groupname, introduction, notice, joinsetting, members);
    }
    TRequest ModifyGroup(qint32 groupid, const QString &groupname, const QString &introduction,
                         const QString &notice, qint16 joinsetting)
    {
        return ModifyTeam(groupid, groupname, introduction, notice, joinsetting);
    }
    // Dismisses the group (its owner only).
    TRequest RemoveGroup(qint32 groupid) { return RemoveTeam(groupid); }
    // Leaves the group.
    TRequest ExitGroup(qint32 groupid) { return ExitTeam(groupid); }
    TRequest ChangeGroupOwner(qint32 groupid, qint32 newownerid)
    {
        return ChangeTeamOwner(groupid, newownerid);
    }
    void GetGroupMembers(qint32 groupid) { GetTeamMembers(groupid); }
    TRequest AddGroupMember(qint32 groupid, qint32 userid)
    {
        return AddTeamMember(groupid, userid);
    }
    TRequest ModifyGroupMember(qint32 groupid, qint32 memberid, qint16 msghintsetting,
                               qint16 modifycardbymng, const QString &card_name, qint16 card_sex,
                               const QString &card_number, const QString &card_email,
                               const QString &card_remark)
    {
        return ModifyTeamMember(groupid, memberid, msghintsetting, modifycardbymng, card_name,
                                card_sex, card_number, card_email, card_remark);
    }
    // Changes only the user's message hint of the group; the card goes along unchanged.
    TRequest ModifyGroupMsgHint(qint32 groupid, TGroupMsgHintSetting msghintsetting)
    {
        return ModifyTeamMsgHint(groupid, msghintsetting);
    }
    TRequest RemoveGroupMember(qint32 groupid, qint32 memberid)
    {
        return RemoveTeamMember(groupid, memberid);
    }
    // 1 makes the member a manager, 0 revokes it.
    TRequest SetGroupManager(qint32 groupid, qint32 memberid, qint16 ismanager)
    {
        return SetTeamManager(groupid, memberid, ismanager);
    }
    // Tells the conversation view (and the message-management window) which page of
    // GetChatLogs_PageSize stored messages holds the message.
    void GetGroupMessageAroundByMsgId(const QString &msgid) { GetTeamMessageAroundByMsgId(msgid); }
};
