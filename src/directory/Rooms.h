// The signed-in user's rooms, the ad-hoc discussion groups: each room's record, the user's own
// membership in it and the members fetched so far, kept in step with the server.
#pragma once

#include "directory/Teams.h"

class QDate;

class TRoom;
class TRoomMember;
class TRoomMemberList;
class TRoomList;

// What makes the shared team code a room.
struct TRoomTraits {
    using Team = TRoom;
    using Member = TRoomMember;
    using MemberList = TRoomMemberList;
    using TeamList = TRoomList;
    using JoinSetting = TRoomJoinSetting;
    using MsgHintSetting = TRoomMsgHintSetting;
    static constexpr TOtherUserType MemberType = outRoomMember;
    static const TTeamKind &Kind();
};

// A member of a room.
class TRoomMember : public TTeamMemberT<TRoomTraits> {};

class TRoomMemberList : public TSharedList<TRoomMember> {};

class TRoom : public TTeamT<TRoomTraits> {
public:
    qint32 RoomId() const { return FId; }
    void SetRoomId(qint32 v) { FId = v; }
    const QString &RoomName() const { return FName; }
    void SetRoomName(const QString &v) { FName = v; }
};

class TRoomList : public TSharedList<TRoom> {};

// The name of a room made at once (from the create-room dialog or by dragging a colleague
// onto a conversation): the day as "yyyy-MM-dd", the user's actual name and "创建的讨论组",
// the name shortened so that the whole fits the room name's field.
QString QuickRoomName(const QDate &ADay, const QString &AActualName);

class TRoomManager : public TTeamManagerT<TRoomTraits> {
public:
    // The user's rooms, in the order they were added.
    TRoomList *Rooms() { return Teams(); }
    // The first room of that id; with ALock the lookup takes the lock itself, otherwise the
    // caller holds it.
    TRoom *FindRoom(qint32 ARoomId, bool ALock) { return FindTeam(ARoomId, ALock); }

    TRequest AddRoom(const QString &roomname, const QString &introduction, const QString &notice,
                     qint16 joinsetting, const QString &members)
    {
        return AddTeam(roomname, introduction, notice, joinsetting, members);
    }
    TRequest ModifyRoom(qint32 roomid, const QString &roomname, const QString &introduction,
                        const QString &notice, qint16 joinsetting)
    {
        return ModifyTeam(roomid, roomname, introduction, notice, joinsetting);
    }
    // Dismisses the room (its owner only).
    TRequest RemoveRoom(qint32 roomid) { return RemoveTeam(roomid); }
    // Leaves the room.
    TRequest ExitRoom(qint32 roomid) { return ExitTeam(roomid); }
    TRequest ChangeRoomOwner(qint32 roomid, qint32 newownerid)
    {
        return ChangeTeamOwner(roomid, newownerid);
    }
    void GetRoomMembers(qint32 roomid) { GetTeamMembers(roomid); }
    TRequest AddRoomMember(qint32 roomid, qint32 userid) { return AddTeamMember(roomid, userid); }
    TRequest ModifyRoomMember(qint32 roomid, qint32 memberid, qint16 msghintsetting,
                              qint16 modifycardbymng, const QString &card_name, qint16 card_sex,
                              const QString &card_number, const QString &card_email,
                              const QString &card_remark)
    {
        return ModifyTeamMember(roomid, memberid, msghintsetting, modifycardbymng, card_name,
                                card_sex, card_number, card_email, card_remark);
    }
    // Changes only the user's message hint of the room; the card goes along unchanged.
    TRequest ModifyRoomMsgHint(qint32 roomid, TRoomMsgHintSetting msghintsetting)
    {
        return ModifyTeamMsgHint(roomid, msghintsetting);
    }
    TRequest RemoveRoomMember(qint32 roomid, qint32 memberid)
    {
        return RemoveTeamMember(roomid, memberid);
    }
    // 1 makes the member a manager, 0 revokes it.
    TRequest SetRoomManager(qint32 roomid, qint32 memberid, qint16 ismanager)
    {
        return SetTeamManager(roomid, memberid, ismanager);
    }
    // Tells the conversation view (and the message-management window) which page of
    // GetChatLogs_PageSize stored messages holds the message.
    void GetRoomMessageAroundByMsgId(const QString &msgid) { GetTeamMessageAroundByMsgId(msgid); }
};
