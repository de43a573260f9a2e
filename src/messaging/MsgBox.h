// The message box: what has arrived for the user and is not yet looked at, and the items
// that wait to be taken by a conversation window that is already open.
#pragma once

#include "directory/JoinNotes.h"

#include "core/Common.h"
#include "core/ManagerLock.h"
#include "core/Notice.h"

#include <QImage>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TBitDocument;

enum TMsgBoxItemType : std::uint8_t {
    mbitChatMsg,
    mbitGroupChatMsg,
    mbitRoomChatMsg,
    mbitJoinRequest,
    mbitJoinResponse,
    mbitJoinGroupRequest,
    mbitJoinGroupResponse,
    mbitJoinRoomRequest,
    mbitJoinRoomResponse,
    mbitSystem
};

class TMsgBoxItem {
public:
    virtual ~TMsgBoxItem() = default;
    TMsgBoxItemType FItemType = mbitChatMsg;
    bool FNeedBlink = true;
    QImage FBlinkIcon; // the icon shown in the tray while the item blinks
    bool FReaded = false;

protected:
    // Group, room, system and join items blink with the tray icon of their kind; a
    // one-to-one item is given the sender's face by the chat manager.
    explicit TMsgBoxItem(TMsgBoxItemType AType);
};

class TMsgBoxItem_ChatMsg : public TMsgBoxItem {
public:
    TMsgBoxItem_ChatMsg() : TMsgBoxItem(mbitChatMsg) {}
    QString FMsgId;
    TMsgType FMsgType = mtChatMsg;
    TMsgLevel FMsgLevel = mlNormal;
    QString FContent;
    QString FFontString;
    QString FSuperObjects;
    qint32 FSender_UserId = 0;
    QString FSender_NickName;
    QString FSender_ActualName;
    TDateTime FSendTime = 0;
    QString FSender_ChatImageName;
    TUserSex FSender_Sex = usNone;
};

// Group and room messages carry the same fields after their owner's id and name.
class TMsgBoxItem_TeamChatMsg : public TMsgBoxItem {
public:
    QString FMsgId;
    TMsgLevel FMsgLevel = mlNormal;
    QString FContent;
    QString FFontString;
    QString FSuperObjects;
    qint32 FSender_UserId = 0;
    QString FSender_NickName;
    QString FSender_ActualName;
    TDateTime FSendTime = 0;
    QString FSender_ChatImageName;
    TUserSex FSender_Sex = usNone;

protected:
    using TMsgBoxItem::TMsgBoxItem;
};

class TMsgBoxItem_GroupChatMsg : public TMsgBoxItem_TeamChatMsg {
public:
    TMsgBoxItem_GroupChatMsg() : TMsgBoxItem_TeamChatMsg(mbitGroupChatMsg) {}
    qint32 FGroupId = 0;
    QString FGroupName;
};

class TMsgBoxItem_RoomChatMsg : public TMsgBoxItem_TeamChatMsg {
public:
    TMsgBoxItem_RoomChatMsg() : TMsgBoxItem_TeamChatMsg(mbitRoomChatMsg) {}
    qint32 FRoomId = 0;
    QString FRoomName;
};

class TMsgBoxItem_JoinRequest : public TMsgBoxItem {
public:
    TMsgBoxItem_JoinRequest() : TMsgBoxItem(mbitJoinRequest) {}
    QString FContent;
    qint32 FSender = 0;
};

class TMsgBoxItem_JoinResponse : public TMsgBoxItem {
public:
    TMsgBoxItem_JoinResponse() : TMsgBoxItem(mbitJoinResponse) {}
    QString FContent;
    bool FAgree = false;
    qint32 FSender = 0;
};

class TMsgBoxItem_JoinGroupRequest : public TMsgBoxItem {
public:
    TMsgBoxItem_JoinGroupRequest() : TMsgBoxItem(mbitJoinGroupRequest) {}
    qint32 FGroupId = 0;
    QString FContent;
    qint32 FSender = 0;
};

class TMsgBoxItem_JoinGroupResponse : public TMsgBoxItem {
public:
    TMsgBoxItem_JoinGroupResponse() : TMsgBoxItem(mbitJoinGroupResponse) {}
    qint32 FGroupId = 0;
    QString FContent;
    bool FAgree = false;
    qint32 FSender = 0;
};

class TMsgBoxItem_JoinRoomRequest : public TMsgBoxItem {
public:
    TMsgBoxItem_JoinRoomRequest() : TMsgBoxItem(mbitJoinRoomRequest) {}
    qint32 FRoomId = 0;
    QString FContent;
    qint32 FSender = 0;
};

class TMsgBoxItem_JoinRoomResponse : public TMsgBoxItem {
public:
    TMsgBoxItem_JoinRoomResponse() : TMsgBoxItem(mbitJoinRoomResponse) {}
    qint32 FRoomId = 0;
    QString FContent;
    bool FAgree = false;
    qint32 FSender = 0;
};

class TMsgBoxItem_System : public TMsgBoxItem {
public:
    TMsgBoxItem_System() : TMsgBoxItem(mbitSystem) {}
    qint64 FSysMsgId = 0;
    QString FTitle;
    QString FCategory;
    QString FContent;
    QString FLink;
    QString FAttachfile;
    qint16 FNeedReaded = 0;
    qint16 FNeedFeedback = 0;
    qint16 FReaded = 0; // the system message's own read mark, not the base flag
    qint16 FFeedback = 0;
    QString FFeedbackText;
    TDateTime FSendTime = 0;
};

// An owning list whose index 0 is the newest item.
using TMsgBoxItemList = std::vector<std::unique_ptr<TMsgBoxItem>>;

class TMsgBoxManager : public TManagerLock, public TJoinNoteSink {
public:
    TMsgBoxManager();
    ~TMsgBoxManager();

    TMsgBoxItemList &StoredItems() { return FStoredItems; }
    TMsgBoxItemList &Items() { return FItems; }
    // Puts an item at the front of the list, which owns it from then on.
    static void InsertFront(TMsgBoxItemList &AList, std::unique_ptr<TMsgBoxItem> AItem);
    // Puts a message (one-to-one, group or room) first among the unread items and keeps it
    // unread in its history, so that the next start shows it as this one does.
    void AddUnreadMessage(std::unique_ptr<TMsgBoxItem> AItem);
    // The message ids of the unread message items held, in lower case.
    QSet<QString> HeldUnreadIds() const;
    // The count a group's or room's entries show: read again from what its history keeps
    // unread from others (the user's own, sent from another device, never count), so that it
    // is the same number after a reconnection, a restart or a catch-up cut short. Every change
    // of what a team has unread ends here; RecountAllUnread does it for every team held.
    void RecountUnread(TSuperObjectClass AKind, qint32 AId);
    void RecountAllUnread();
    void AddJoinNote(const TJoinNote &ANote) override;

    void DoBeforeChange();
    void DoAfterChange();
    qint32 GetUnReadMsgBoxItemCount(bool AOnlyNeedBlink, qint32 &AMsgClassCount);
    TMsgBoxItem *GetFirstUnReadMsgBoxItem(bool AOnlyNeedBlink);
    void IgnoreAllMsgBoxItems();
    void IgnoreChatMsgs(qint32 AUserId);
    void IgnoreGroupChatMsgs(qint32 AGroupId);
    void IgnoreRoomChatMsgs(qint32 ARoomId);
    void RemoveChatMsg(qint32 AUserId);
    void RemoveGroupChatMsg(qint32 AGroupId);
    void RemoveRoomChatMsg(qint32 ARoomId);
    void RemoveJoinRequest(qint32 AUserId);
    void RemoveJoinResponse(qint32 AUserId);
    void RemoveJoinGroupRequest(qint32 AGroupId, qint32 AUserId) override;
    void RemoveJoinGroupResponse(qint32 AGroupId, qint32 AUserId);

    // Turns the pending requests and answers of the sign-in reply into items, in place of
    // those kept from before. The items belong to the user they came to: another user's
    // sign-in starts with empty lists.
    void InitWhenLoginSuccess(TBitDocument *ADoc);
    // Adds the join requests and answers of the sections of the sign-in reply that AReads
    // takes, beside the items kept; a sign-in after a broken connection takes only what the
    // server sent now, as it sends each note once.
    void AddJoinNotes(TBitDocument *ADoc, const std::function<bool(QStringView)> &AReads);
    // The lists keep their items, unread as they were, across a sign-out: they are the
    // user's again at the next sign-in. Only their blinking stops.
    void UpdateDataWhenLogout();
    // Asks the server for the user's system messages.
    void GetUserSysMsgs();

private:
    // The join notes of the sections of a sign-in reply that AReads takes, told to the
    // windows when ATell.
    void ReadJoinNotes(TBitDocument *ADoc, const std::function<bool(QStringView)> &AReads,
                       bool ATell);
    template <typename Match>
    void Ignore(const char *AMethod, Match AMatch, const TNotice<qint32> *AStopNotice, qint32 AId);
    template <typename Match>
    void Remove(const char *AMethod, Match AMatch, const TNotice<qint32> *AStopNotice, qint32 AId,
                bool AAlsoStored);
    // The history no longer keeps the conversation's messages unread (every one of the kind
    // without an id).
    void ForgetUnread(TSuperObjectClass AKind, std::optional<qint32> AId);

    TMsgBoxItemList FStoredItems;
    TMsgBoxItemList FItems;
    // The user the items came to (0 before the first sign-in).
    qint32 FOwnerId = 0;
};
