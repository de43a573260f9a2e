// The notices of the directory: contacts, departments, recent items, and the notices of a
// team kind (a group or a room), which differ only in their names.
#pragma once

#include "core/Notice.h"

#include <QString>

class TDepartNode;

namespace Notices {

// Contacts. A removal is announced while the contact or group is still listed.
// The contact group and the user.
inline constexpr TNotice<qint32, qint32> OnAddContact{"Client:OnAddContact"};
inline constexpr TNotice<qint32> OnRemoveContact{"Client:OnRemoveContact"};
// The server refused to add the user: the user and the reply's error code.
inline constexpr TNotice<qint32, qint32> OnAddContactFailed{"Client:OnAddContactFailed"};
// The user and the new contact group.
inline constexpr TNotice<qint32, qint32> OnMoveContact{"Client:OnMoveContact"};
inline constexpr TNotice<qint32> OnMoveToBlackList{"Client:OnMoveToBlackList"};
inline constexpr TNotice<qint32> OnChangeContactRemarkName{"Client:OnChangeContactRemarkName"};
inline constexpr TNotice<qint32> OnChangeContactSetting{"Client:OnChangeContactSetting"};
// Contact groups, by group id.
inline constexpr TNotice<qint32> OnAddContactGroup{"Client:OnAddContactGroup"};
inline constexpr TNotice<qint32> OnRemoveContactGroup{"Client:OnRemoveContactGroup"};
inline constexpr TNotice<qint32> OnChangeContactGroupName{"Client:OnChangeContactGroupName"};
inline constexpr TNotice<qint32> OnChangeContactGroupSetting{"Client:OnChangeContactGroupSetting"};

// A department's users are about to be replaced, and have been.
inline constexpr TNotice<TDepartNode *> OnClearDepartUsers{"Client:OnClearDepartUsers"};
inline constexpr TNotice<TDepartNode *> OnReloadDepartUsers{"Client:OnReloadDepartUsers"};

// Recent items: the item's kind (ritContact, ritGroup, ritRoom) and the object's id.
inline constexpr TNotice<quint8, qint32> OnAddRecentItem{"Client:OnAddRecentItem"};
inline constexpr TNotice<quint8, qint32> OnRemoveRecentItem{"Client:OnRemoveRecentItem"};

// The history page that holds a message, asked for by the message-management window with its
// own page size. It names the conversation the requester showed (kind 1 one-to-one with the
// peer's user id, 2 a group, 3 a room), so that a window showing another one ignores it; the
// record lives only while the notice runs.
} // namespace Notices

struct TManagementAround {
    int Kind = 0;
    qint32 Id = 0;
    int Page = 0;
    QString MsgId;
};

namespace Notices {

inline constexpr TNotice<const TManagementAround *> OnGetMessageManagementAround{
    "Client:OnGetMessageManagementAround"};

} // namespace Notices

// The notices of one team kind; each carries the team's id first.
struct TTeamNotices {
    // The error code of a refused creation.
    TNotice<int> OnAddError;
    TNotice<qint32> OnAdd;
    TNotice<qint32> OnModify;
    TNotice<qint32> OnRemove;
    TNotice<qint32> OnDismiss;
    TNotice<qint32> OnKickOut;
    // The previous owner.
    TNotice<qint32, qint32> OnChangeOwner;
    // The member (0 for the user's own settings).
    TNotice<qint32, qint32> OnAddMember;
    TNotice<qint32, qint32> OnModifyMember;
    TNotice<qint32, qint32> OnRemoveMember;
    TNotice<qint32, qint32> OnMemberExit;
    TNotice<qint32, qint32> OnSetManager;
    // The user's new manager flag.
    TNotice<qint32, qint32> OnBecomeManager;
    TNotice<qint32> OnUpdateUnReadMsgNum;
    // The history page that holds a message, and the message id (alive while it runs).
    TNotice<int, const QString *> OnGetMessageAround;

    // The team's conversation: whether its window is open (keyed by team id), new messages
    // for the open window, a window to open, and the blinking of the team's entry.
    TKeyedNotice<> OnQueryChatForm;
    TKeyedNotice<> OnDeliverChatMsg;
    TNotice<qint32> OnOpenChatForm;
    TNotice<qint32> OnStartBlink;
    TNotice<qint32> OnStopBlink;
};

namespace Notices {

inline constexpr TTeamNotices Group{
    TNotice<int>{"Client:OnAddGroupError"},
    TNotice<qint32>{"Client:OnAddGroup"},
    TNotice<qint32>{"Client:OnModifyGroup"},
    TNotice<qint32>{"Client:OnRemoveGroup"},
    TNotice<qint32>{"Client:OnGroupDismiss"},
    TNotice<qint32>{"Client:OnGroupKickOut"},
    TNotice<qint32, qint32>{"Client:OnChangeGroupOwner"},
    TNotice<qint32, qint32>{"Client:OnAddGroupMember"},
    TNotice<qint32, qint32>{"Client:OnModifyGroupMember"},
    TNotice<qint32, qint32>{"Client:OnRemoveGroupMember"},
    TNotice<qint32, qint32>{"Client:OnGroupMemberExit"},
    TNotice<qint32, qint32>{"Client:OnSetGroupManager"},
    TNotice<qint32, qint32>{"Client:OnBecomeGroupManager"},
    TNotice<qint32>{"Client:OnUpdateGroupUnReadMsgNum"},
    TNotice<int, const QString *>{"Client:OnGetGroupMessageAround"},
    TKeyedNotice<>{"Client:OnQueryGroupChatForm_"},
    TKeyedNotice<>{"Client:OnDeliverGroupChatMsg_"},
    TNotice<qint32>{"Client:OnOpenGroupChatForm"},
    TNotice<qint32>{"Client:OnStartBlinkGroup"},
    TNotice<qint32>{"Client:OnStopBlinkGroup"},
};

inline constexpr TTeamNotices Room{
    TNotice<int>{"Client:OnAddRoomError"},
    TNotice<qint32>{"Client:OnAddRoom"},
    TNotice<qint32>{"Client:OnModifyRoom"},
    TNotice<qint32>{"Client:OnRemoveRoom"},
    TNotice<qint32>{"Client:OnRoomDismiss"},
    TNotice<qint32>{"Client:OnRoomKickOut"},
    TNotice<qint32, qint32>{"Client:OnChangeRoomOwner"},
    TNotice<qint32, qint32>{"Client:OnAddRoomMember"},
    TNotice<qint32, qint32>{"Client:OnModifyRoomMember"},
    TNotice<qint32, qint32>{"Client:OnRemoveRoomMember"},
    TNotice<qint32, qint32>{"Client:OnRoomMemberExit"},
    TNotice<qint32, qint32>{"Client:OnSetRoomManager"},
    TNotice<qint32, qint32>{"Client:OnBecomeRoomManager"},
    TNotice<qint32>{"Client:OnUpdateRoomUnReadMsgNum"},
    TNotice<int, const QString *>{"Client:OnGetRoomMessageAround"},
    TKeyedNotice<>{"Client:OnQueryRoomChatForm_"},
    TKeyedNotice<>{"Client:OnDeliverRoomChatMsg_"},
    TNotice<qint32>{"Client:OnOpenRoomChatForm"},
    TNotice<qint32>{"Client:OnStartBlinkRoom"},
    TNotice<qint32>{"Client:OnStopBlinkRoom"},
};

} // namespace Notices
