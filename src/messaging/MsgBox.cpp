// The message box: counts, ignoring and removal of pending items, and the requests and
// answers that wait in the sign-in reply.
#include "messaging/MsgBox.h"

#include "core/BindingEvents.h"
#include "core/BitDocument.h"
#include "core/CurrentUser.h"
#include "core/Exception.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "core/Request.h"
#include "core/ResourceProvider.h"
#include "directory/DirectoryNotices.h"
#include "directory/Teams.h"
#include "messaging/Database.h"
#include "messaging/MessagingNotices.h"

#include <QScopeGuard>
#include <QSet>

#include <algorithm>

namespace {

const TLogScope MsgBoxLog{"Client.MsgBox", "TMsgBoxManager"};

// The source an unread item counts towards; empty for system messages.
QString SourceKey(const TMsgBoxItem &item)
{
    qint32 id = 0;
    switch (item.FItemType) {
    case mbitChatMsg:
        id = static_cast<const TMsgBoxItem_ChatMsg &>(item).FSender_UserId;
        break;
    case mbitGroupChatMsg:
        id = static_cast<const TMsgBoxItem_GroupChatMsg &>(item).FGroupId;
        break;
    case mbitRoomChatMsg:
        id = static_cast<const TMsgBoxItem_RoomChatMsg &>(item).FRoomId;
        break;
    case mbitJoinRequest:
        id = static_cast<const TMsgBoxItem_JoinRequest &>(item).FSender;
        break;
    case mbitJoinResponse:
        id = static_cast<const TMsgBoxItem_JoinResponse &>(item).FSender;
        break;
    case mbitJoinGroupRequest:
        id = static_cast<const TMsgBoxItem_JoinGroupRequest &>(item).FSender;
        break;
    case mbitJoinGroupResponse:
        id = static_cast<const TMsgBoxItem_JoinGroupResponse &>(item).FSender;
        break;
    case mbitJoinRoomRequest:
        id = static_cast<const TMsgBoxItem_JoinRoomRequest &>(item).FSender;
        break;
    case mbitJoinRoomResponse:
        id = static_cast<const TMsgBoxItem_JoinRoomResponse &>(item).FSender;
        break;
    case mbitSystem:
        return QString();
    }
    return QStringLiteral("%1-%2").arg(int(item.FItemType)).arg(id);
}

bool IsChatFrom(const TMsgBoxItem &item, qint32 userId)
{
    return item.FItemType == mbitChatMsg
           && static_cast<const TMsgBoxItem_ChatMsg &>(item).FSender_UserId == userId;
}

bool IsGroupChat(const TMsgBoxItem &item, qint32 groupId)
{
    return item.FItemType == mbitGroupChatMsg
           && static_cast<const TMsgBoxItem_GroupChatMsg &>(item).FGroupId == groupId;
}

bool IsRoomChat(const TMsgBoxItem &item, qint32 roomId)
{
    return item.FItemType == mbitRoomChatMsg
           && static_cast<const TMsgBoxItem_RoomChatMsg &>(item).FRoomId == roomId;
}

// The requests and answers of joining, which the sign-in reply carries.
bool IsJoinNote(TMsgBoxItemType AType)
{
    switch (AType) {
    case mbitJoinRequest:
    case mbitJoinResponse:
    case mbitJoinGroupRequest:
    case mbitJoinGroupResponse:
    case mbitJoinRoomRequest:
    case mbitJoinRoomResponse:
        return true;
    default:
        return false;
    }
}

QImage BlinkIconOf(TMsgBoxItemType AType)
{
    switch (AType) {
    case mbitChatMsg:
        return QImage();
    case mbitGroupChatMsg:
        return GetResourceImage(TResourceImage::TrayIcon_GroupMessage);
    case mbitRoomChatMsg:
        return GetResourceImage(TResourceImage::TrayIcon_RoomMessage);
    default:
        return GetResourceImage(TResourceImage::TrayIcon_SystemMessage);
    }
}

} // namespace

TMsgBoxItem::TMsgBoxItem(TMsgBoxItemType AType) : FItemType(AType), FBlinkIcon(BlinkIconOf(AType))
{
}

TMsgBoxManager::TMsgBoxManager() = default;

TMsgBoxManager::~TMsgBoxManager() = default;

void TMsgBoxManager::InsertFront(TMsgBoxItemList &AList, std::unique_ptr<TMsgBoxItem> AItem)
{
    AList.insert(AList.begin(), std::move(AItem));
}

// The message an unread chat item stands for: its kind, its conversation, its id and its
// sender. False for the other items.
static bool UnreadMessageOf(const TMsgBoxItem &AItem, TSuperObjectClass &AKind, qint32 &AId,
                            QString &AMsgId, qint32 *ASender = nullptr)
{
    switch (AItem.FItemType) {
    case mbitChatMsg: {
        const auto &chat = static_cast<const TMsgBoxItem_ChatMsg &>(AItem);
        AKind = socChat;
        AId = chat.FSender_UserId;
        AMsgId = chat.FMsgId;
        if (ASender)
            *ASender = chat.FSender_UserId;
        return true;
    }
    case mbitGroupChatMsg: {
        const auto &group = static_cast<const TMsgBoxItem_GroupChatMsg &>(AItem);
        AKind = socGroupChat;
        AId = group.FGroupId;
        AMsgId = group.FMsgId;
        if (ASender)
            *ASender = group.FSender_UserId;
        return true;
    }
    case mbitRoomChatMsg: {
        const auto &room = static_cast<const TMsgBoxItem_RoomChatMsg &>(AItem);
        AKind = socRoomChat;
        AId = room.FRoomId;
        AMsgId = room.FMsgId;
        if (ASender)
            *ASender = room.FSender_UserId;
        return true;
    }
    default:
        return false;
    }
}

void TMsgBoxManager::AddUnreadMessage(std::unique_ptr<TMsgBoxItem> AItem)
{
    TSuperObjectClass kind = socChat;
    qint32 id = 0;
    qint32 sender = 0;
    QString msgId;
    // A message that cannot be kept unread is unread for this run only.
    if (UnreadMessageOf(*AItem, kind, id, msgId, &sender) && GlobalClient
        && GlobalClient->DatabaseManager()
        && !GlobalClient->DatabaseManager()->KeepUnread(kind, msgId, id, sender))
        MsgBoxLog.LogText(QStringLiteral("the history keeps %1 as read").arg(msgId),
                          "AddUnreadMessage");
    DoBeforeChange();
    InsertFront(FItems, std::move(AItem));
    DoAfterChange();
}

void TMsgBoxManager::RecountUnread(TSuperObjectClass AKind, qint32 AId)
{
    MsgBoxLog.Guard("RecountUnread", [&] {
        TDatabaseManager *history = GlobalClient ? GlobalClient->DatabaseManager() : nullptr;
        TTeamManager *teams =
            TeamManager(AKind == socRoomChat ? TTeamKind::Room() : TTeamKind::Group());
        if (!history || !teams)
            return;
        teams->SetUnRead(AId,
                         history->CountUnread(AKind, AId, GlobalClient->CurrentUser()->UserId()));
    });
}

void TMsgBoxManager::RecountAllUnread()
{
    for (const TTeamKind *kind : {&TTeamKind::Group(), &TTeamKind::Room()}) {
        if (TTeamManager *teams = TeamManager(*kind)) {
            for (const TTeamManager::TTeamInfo &team : teams->TeamInfos())
                RecountUnread(kind->ChatCategory, team.Id);
        }
    }
}

QSet<QString> TMsgBoxManager::HeldUnreadIds() const
{
    QSet<QString> ids;
    for (const auto &item : FItems) {
        TSuperObjectClass kind = socChat;
        qint32 id = 0;
        QString msgId;
        if (UnreadMessageOf(*item, kind, id, msgId))
            ids.insert(msgId.toLower());
    }
    return ids;
}

void TMsgBoxManager::ForgetUnread(TSuperObjectClass AKind, std::optional<qint32> AId)
{
    TDatabaseManager *history = GlobalClient ? GlobalClient->DatabaseManager() : nullptr;
    // Kept unread still, the messages show again at the next start: nothing is lost.
    if (history && !history->ForgetUnread(AKind, AId))
        MsgBoxLog.LogText(QStringLiteral("the history keeps messages unread"), "ForgetUnread");
}

void TMsgBoxManager::DoBeforeChange()
{
    Notices::OnMsgBoxBeforeChange.Fire();
}

void TMsgBoxManager::DoAfterChange()
{
    Notices::OnMsgBoxAfterChange.Fire();
}

qint32 TMsgBoxManager::GetUnReadMsgBoxItemCount(bool AOnlyNeedBlink, qint32 &AMsgClassCount)
{
    qint32 count = 0;
    AMsgClassCount = 0;
    MsgBoxLog.Guard("GetUnReadMsgBoxItemCount", [&] {
        QSet<QString> sources;
        for (const auto &item : FItems) {
            if (item->FReaded)
                continue;
            // A source counts even when its items do not blink.
            const QString key = SourceKey(*item);
            if (!key.isEmpty())
                sources.insert(key);
            if (!AOnlyNeedBlink || item->FNeedBlink)
                ++count;
        }
        AMsgClassCount = qint32(sources.size());
    });
    return count;
}

TMsgBoxItem *TMsgBoxManager::GetFirstUnReadMsgBoxItem(bool AOnlyNeedBlink)
{
    for (const auto &item : FItems) {
        if (!item->FReaded && (!AOnlyNeedBlink || item->FNeedBlink))
            return item.get();
    }
    return nullptr;
}

template <typename Match>
void TMsgBoxManager::Ignore(const char *AMethod, Match AMatch, const TNotice<qint32> *AStopNotice,
                            qint32 AId)
{
    DoBeforeChange();
    MsgBoxLog.Guard(AMethod, [&] {
        for (const auto &item : FItems) {
            if (AMatch(*item))
                item->FReaded = true;
        }
    });
    DoAfterChange();
    if (AStopNotice)
        AStopNotice->Fire(AId);
}

template <typename Match>
void TMsgBoxManager::Remove(const char *AMethod, Match AMatch, const TNotice<qint32> *AStopNotice,
                            qint32 AId, bool AAlsoStored)
{
    DoBeforeChange();
    MsgBoxLog.Guard(AMethod, [&] {
        const auto drop = [&](TMsgBoxItemList &list) {
            list.erase(std::remove_if(list.begin(), list.end(),
                                      [&](const auto &item) { return AMatch(*item); }),
                       list.end());
        };
        if (AAlsoStored)
            drop(FStoredItems);
        drop(FItems);
    });
    DoAfterChange();
    if (AStopNotice)
        AStopNotice->Fire(AId);
}

void TMsgBoxManager::IgnoreAllMsgBoxItems()
{
    Ignore(
        "IgnoreAllMsgBoxItems", [](const TMsgBoxItem &) { return true; }, nullptr, 0);
    for (const TSuperObjectClass kind : {socChat, socGroupChat, socRoomChat})
        ForgetUnread(kind, std::nullopt);
    RecountAllUnread();
    Notices::OnStopAllBlink.Fire();
}

void TMsgBoxManager::IgnoreChatMsgs(qint32 AUserId)
{
    Ignore(
        "IgnoreChatMsgs", [&](const TMsgBoxItem &i) { return IsChatFrom(i, AUserId); },
        &Notices::OnStopBlinkUserFace, AUserId);
    ForgetUnread(socChat, AUserId);
}

void TMsgBoxManager::IgnoreGroupChatMsgs(qint32 AGroupId)
{
    Ignore(
        "IgnoreGroupChatMsgs", [&](const TMsgBoxItem &i) { return IsGroupChat(i, AGroupId); },
        &Notices::Group.OnStopBlink, AGroupId);
    ForgetUnread(socGroupChat, AGroupId);
    RecountUnread(socGroupChat, AGroupId);
}

void TMsgBoxManager::IgnoreRoomChatMsgs(qint32 ARoomId)
{
    Ignore(
        "IgnoreRoomChatMsgs", [&](const TMsgBoxItem &i) { return IsRoomChat(i, ARoomId); },
        &Notices::Room.OnStopBlink, ARoomId);
    ForgetUnread(socRoomChat, ARoomId);
    RecountUnread(socRoomChat, ARoomId);
}

void TMsgBoxManager::RemoveChatMsg(qint32 AUserId)
{
    // Stored one-to-one items belong to the open window, which takes them itself.
    Remove(
        "RemoveChatMsg", [&](const TMsgBoxItem &i) { return IsChatFrom(i, AUserId); },
        &Notices::OnStopBlinkUserFace, AUserId, false);
    ForgetUnread(socChat, AUserId);
}

void TMsgBoxManager::RemoveGroupChatMsg(qint32 AGroupId)
{
    Remove(
        "RemoveGroupChatMsg", [&](const TMsgBoxItem &i) { return IsGroupChat(i, AGroupId); },
        &Notices::Group.OnStopBlink, AGroupId, true);
    ForgetUnread(socGroupChat, AGroupId);
    RecountUnread(socGroupChat, AGroupId);
}

void TMsgBoxManager::RemoveRoomChatMsg(qint32 ARoomId)
{
    Remove(
        "RemoveRoomChatMsg", [&](const TMsgBoxItem &i) { return IsRoomChat(i, ARoomId); },
        &Notices::Room.OnStopBlink, ARoomId, true);
    ForgetUnread(socRoomChat, ARoomId);
    RecountUnread(socRoomChat, ARoomId);
}

void TMsgBoxManager::RemoveJoinRequest(qint32 AUserId)
{
    Remove(
        "RemoveJoinRequest",
        [&](const TMsgBoxItem &i) {
            return i.FItemType == mbitJoinRequest
                   && static_cast<const TMsgBoxItem_JoinRequest &>(i).FSender == AUserId;
        },
        nullptr, 0, false);
}

void TMsgBoxManager::RemoveJoinResponse(qint32 AUserId)
{
    Remove(
        "RemoveJoinResponse",
        [&](const TMsgBoxItem &i) {
            return i.FItemType == mbitJoinResponse
                   && static_cast<const TMsgBoxItem_JoinResponse &>(i).FSender == AUserId;
        },
        nullptr, 0, false);
}

void TMsgBoxManager::RemoveJoinGroupRequest(qint32 AGroupId, qint32 AUserId)
{
    Remove(
        "RemoveJoinGroupRequest",
        [&](const TMsgBoxItem &i) {
            if (i.FItemType != mbitJoinGroupRequest)
                return false;
            const auto &item = static_cast<const TMsgBoxItem_JoinGroupRequest &>(i);
            return item.FGroupId == AGroupId && item.FSender == AUserId;
        },
        nullptr, 0, false);
}

void TMsgBoxManager::RemoveJoinGroupResponse(qint32 AGroupId, qint32 AUserId)
{
    Remove(
        "RemoveJoinGroupResponse",
        [&](const TMsgBoxItem &i) {
            if (i.FItemType != mbitJoinGroupResponse)
                return false;
            const auto &item = static_cast<const TMsgBoxItem_JoinGroupResponse &>(i);
            return item.FGroupId == AGroupId && item.FSender == AUserId;
        },
        nullptr, 0, false);
}

void TMsgBoxManager::InitWhenLoginSuccess(TBitDocument *ADoc)
{
    if (!ADoc)
        return;
    MsgBoxLog.Guard("InitWhenLoginSuccess", [&] {
        // Another user's items never reach this one; the user's own requests and answers
        // come again with the reply, as the server still holds them.
        const qint32 me = GlobalClient ? GlobalClient->CurrentUser()->UserId() : 0;
        const bool another = FOwnerId != me;
        FOwnerId = me;
        const auto dropped = [&](const auto &AItem) {
            return another || IsJoinNote(AItem->FItemType);
        };
        const auto drop = [&](TMsgBoxItemList &AList) {
            AList.erase(std::remove_if(AList.begin(), AList.end(), dropped), AList.end());
        };
        if (std::any_of(FItems.begin(), FItems.end(), dropped)
            || std::any_of(FStoredItems.begin(), FStoredItems.end(), dropped)) {
            DoBeforeChange();
            drop(FItems);
            drop(FStoredItems);
            DoAfterChange();
        }
    });
    // The windows refill from the lists once signed in.
    ReadJoinNotes(
        ADoc, [](QStringView) { return true; }, false);
}

void TMsgBoxManager::AddJoinNotes(TBitDocument *ADoc,
                                  const std::function<bool(QStringView)> &AReads)
{
    if (ADoc)
        ReadJoinNotes(ADoc, AReads, true);
}

void TMsgBoxManager::ReadJoinNotes(TBitDocument *ADoc,
                                   const std::function<bool(QStringView)> &AReads, bool ATell)
{
    MsgBoxLog.Guard("ReadJoinNotes", [&] {
        // A window that shows the lists is told of what came, once, whatever stops the reading.
        bool changing = false;
        const auto told = qScopeGuard([&] {
            if (changing)
                DoAfterChange();
        });
        const auto each = [&](const char *section, auto make) {
            const QString name = QString::fromLatin1(section);
            TBitNode *list = AReads(name) ? ADoc->FindNode(name) : nullptr;
            if (!list)
                return;
            for (TBitNode *child : *list->ChildNodes()) {
                const auto read = [&](const char *name) {
                    return child->ChildNodes()->FindNode(QString::fromLatin1(name));
                };
                const auto text = [&](const char *name) {
                    TBitNode *node = read(name);
                    return node ? node->ReadString() : QString();
                };
                const auto number = [&](const char *name) {
                    TBitNode *node = read(name);
                    return node ? node->ReadInt32() : 0;
                };
                std::unique_ptr<TMsgBoxItem> item = make(text, number);
                if (ATell && !changing) {
                    changing = true;
                    DoBeforeChange();
                }
                InsertFront(FItems, std::move(item));
            }
        };
        each("joinrequests", [](auto text, auto number) {
            auto item = std::make_unique<TMsgBoxItem_JoinRequest>();
            item->FContent = text("content");
            item->FSender = number("sender");
            return std::unique_ptr<TMsgBoxItem>(std::move(item));
        });
        each("joinresponses", [](auto text, auto number) {
            auto item = std::make_unique<TMsgBoxItem_JoinResponse>();
            item->FContent = text("content");
            item->FAgree = qint16(number("agree")) == 1;
            item->FSender = number("sender");
            return std::unique_ptr<TMsgBoxItem>(std::move(item));
        });
        each("joingrouprequests", [](auto text, auto number) {
            auto item = std::make_unique<TMsgBoxItem_JoinGroupRequest>();
            item->FGroupId = number("groupid");
            item->FContent = text("content");
            item->FSender = number("sender");
            return std::unique_ptr<TMsgBoxItem>(std::move(item));
        });
        each("joingroupresponses", [](auto text, auto number) {
            auto item = std::make_unique<TMsgBoxItem_JoinGroupResponse>();
            item->FGroupId = number("groupid");
            item->FContent = text("content");
            item->FAgree = qint16(number("agree")) == 1;
            item->FSender = number("sender");
            return std::unique_ptr<TMsgBoxItem>(std::move(item));
        });
        each("joinroomrequests", [](auto text, auto number) {
            auto item = std::make_unique<TMsgBoxItem_JoinRoomRequest>();
            item->FRoomId = number("roomid");
            item->FContent = text("content");
            item->FSender = number("sender");
            return std::unique_ptr<TMsgBoxItem>(std::move(item));
        });
        each("joinroomresponses", [](auto text, auto number) {
            auto item = std::make_unique<TMsgBoxItem_JoinRoomResponse>();
            item->FRoomId = number("roomid");
            item->FContent = text("content");
            item->FAgree = qint16(number("agree")) == 1;
            item->FSender = number("sender");
            return std::unique_ptr<TMsgBoxItem>(std::move(item));
        });
    });
}

void TMsgBoxManager::UpdateDataWhenLogout()
{
    Notices::OnStopAllBlink.Fire();
}

void TMsgBoxManager::AddJoinNote(const TJoinNote &ANote)
{
    std::unique_ptr<TMsgBoxItem> item;
    switch (ANote.Kind) {
    case TJoinNote::jnJoinRequest: {
        auto request = std::make_unique<TMsgBoxItem_JoinRequest>();
        request->FContent = ANote.Content;
        request->FSender = ANote.Sender;
        item = std::move(request);
        break;
    }
    case TJoinNote::jnJoinResponse: {
        auto response = std::make_unique<TMsgBoxItem_JoinResponse>();
        response->FContent = ANote.Content;
        response->FAgree = ANote.Agree;
        response->FSender = ANote.Sender;
        item = std::move(response);
        break;
    }
    case TJoinNote::jnJoinGroupRequest: {
        auto request = std::make_unique<TMsgBoxItem_JoinGroupRequest>();
        request->FGroupId = ANote.GroupId;
        request->FContent = ANote.Content;
        request->FSender = ANote.Sender;
        item = std::move(request);
        break;
    }
    case TJoinNote::jnJoinGroupResponse: {
        auto response = std::make_unique<TMsgBoxItem_JoinGroupResponse>();
        response->FGroupId = ANote.GroupId;
        response->FContent = ANote.Content;
        response->FAgree = ANote.Agree;
        response->FSender = ANote.Sender;
        item = std::move(response);
        break;
    }
    }
    DoBeforeChange();
    InsertFront(FItems, std::move(item));
    DoAfterChange();
}

void TMsgBoxManager::GetUserSysMsgs()
{
    MsgBoxLog.Guard("GetUserSysMsgs", [&] {
        if (!GlobalClient || !GlobalClient->Logined())
            return;
        TBitDocument request;
        request.SetName(QStringLiteral("SysMsg.GetUserSysMsgs"));
        GlobalClient->SendMainCmdData(request).Background();
    });
}
