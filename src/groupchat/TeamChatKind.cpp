#include "groupchat/TeamChatKind.h"

#include "UI/Resource.h"
#include "chatview/ChatBox.h"
#include "core/DisplayText.h"
#include "core/GlobalClient.h"
#include "directory/DirectoryNotices.h"
#include "directory/Groups.h"
#include "directory/Rooms.h"
#include "directory/ShareFileNotices.h"
#include "messaging/Database.h"
#include "messaging/MsgBox.h"

namespace {

// Copies the team under its manager's lock; AName reads the kind's own name field.
template <class Manager, class Find, class Name>
bool ReadTeamOf(Manager *AManager, qint32 AId, TTeamSnapshot &ASnapshot, Find AFind, Name AName)
{
    if (!AManager)
        return false;
    auto guard = AManager->Guard();
    const auto *team = AFind(AManager);
    if (!team)
        return false;
    ASnapshot.Id = AId;
    ASnapshot.OwnerId = team->OwnerId();
    ASnapshot.OwnerUserType = team->OwnerUserType();
    ASnapshot.Name = AName(team);
    ASnapshot.Introduction = team->Introduction();
    ASnapshot.Notice = team->Notice();
    ASnapshot.Me_IsManager = team->Me_IsManager();
    ASnapshot.Members.clear();
    const auto *members = team->Members();
    for (int i = 0; i < members->Count(); ++i) {
        std::shared_ptr<TOtherUser> member = members->Shared(i);
        ASnapshot.Members.push_back({member, members->Items(i)->IsManager()});
    }
    return true;
}

bool ReadGroup(qint32 AId, TTeamSnapshot &ASnapshot)
{
    return ReadTeamOf(
        GlobalClient ? GlobalClient->GroupManager() : nullptr, AId, ASnapshot,
        [AId](TGroupManager *AManager) { return AManager->FindGroup(AId, false); },
        [](const TGroup *AGroup) { return DisplayText(AGroup->GroupName()); });
}

bool ReadRoom(qint32 AId, TTeamSnapshot &ASnapshot)
{
    return ReadTeamOf(
        GlobalClient ? GlobalClient->RoomManager() : nullptr, AId, ASnapshot,
        [AId](TRoomManager *AManager) { return AManager->FindRoom(AId, false); },
        [](const TRoom *ARoom) { return DisplayText(ARoom->RoomName()); });
}

TDB_GroupMessage FromRoomRow(const TDB_RoomMessage &ARow)
{
    return {ARow.MsgId,   ARow.RoomId,        ARow.MsgLevel,        ARow.Content,
            ARow.Font,    ARow.Sender_UserId, ARow.Sender_NickName, ARow.Sender_ActualName,
            ARow.SendTime};
}

void GroupFirstPage(qint32 AId, QList<TDB_GroupMessage> &ARows, const QStringList &APending,
                    int APageSize)
{
    GlobalClient->DatabaseManager()->GetGroupOriginalMessages(AId, ARows, APending, 0, APageSize);
}

void GroupOlderPage(qint32 AId, QList<TDB_GroupMessage> &ARows, const QStringList &APending,
                    const QString &ABefore, int APageSize)
{
    GlobalClient->DatabaseManager()->GetGroupOriginalMessagesBefore(AId, ARows, APending, ABefore,
                                                                    APageSize);
}

void RoomFirstPage(qint32 AId, QList<TDB_GroupMessage> &ARows, const QStringList &APending,
                   int APageSize)
{
    QList<TDB_RoomMessage> rows;
    GlobalClient->DatabaseManager()->GetRoomOriginalMessages(AId, rows, APending, 0, APageSize);
    for (const TDB_RoomMessage &row : rows)
        ARows.append(FromRoomRow(row));
}

void RoomOlderPage(qint32 AId, QList<TDB_GroupMessage> &ARows, const QStringList &APending,
                   const QString &ABefore, int APageSize)
{
    QList<TDB_RoomMessage> rows;
    GlobalClient->DatabaseManager()->GetRoomOriginalMessagesBefore(AId, rows, APending, ABefore,
                                                                   APageSize);
    for (const TDB_RoomMessage &row : rows)
        ARows.append(FromRoomRow(row));
}

void GroupLogPage(qint32 AId, int APageSize, int APageIndex, QList<TDB_GroupMessage> &ARows,
                  int &AMaxPage)
{
    GlobalClient->DatabaseManager()->GetGroupMessages(AId, APageSize, APageIndex, ARows, AMaxPage);
}

void RoomLogPage(qint32 AId, int APageSize, int APageIndex, QList<TDB_GroupMessage> &ARows,
                 int &AMaxPage)
{
    QList<TDB_RoomMessage> rows;
    GlobalClient->DatabaseManager()->GetRoomMessages(AId, APageSize, APageIndex, rows, AMaxPage);
    for (const TDB_RoomMessage &row : rows)
        ARows.append(FromRoomRow(row));
}

void GroupSearchPage(qint32 AId, int APageSize, int APageIndex, QList<TDB_GroupMessage> &ARows,
                     int &AMaxPage, const QString &AText, int &ATotal)
{
    GlobalClient->DatabaseManager()->GetSearchGroupMessages(AId, APageSize, APageIndex, ARows,
                                                            AMaxPage, AText, ATotal);
}

void RoomSearchPage(qint32 AId, int APageSize, int APageIndex, QList<TDB_GroupMessage> &ARows,
                    int &AMaxPage, const QString &AText, int &ATotal)
{
    QList<TDB_RoomMessage> rows;
    GlobalClient->DatabaseManager()->GetSearchRoomMessages(AId, APageSize, APageIndex, rows,
                                                           AMaxPage, AText, ATotal);
    for (const TDB_RoomMessage &row : rows)
        ARows.append(FromRoomRow(row));
}

qint32 GroupItemId(const TMsgBoxItem &AItem)
{
    return AItem.FItemType == mbitGroupChatMsg
               ? static_cast<const TMsgBoxItem_GroupChatMsg &>(AItem).FGroupId
               : 0;
}

qint32 RoomItemId(const TMsgBoxItem &AItem)
{
    return AItem.FItemType == mbitRoomChatMsg
               ? static_cast<const TMsgBoxItem_RoomChatMsg &>(AItem).FRoomId
               : 0;
}

} // namespace

const TTeamChatKind &TTeamChatKind::Group()
{
    static const TTeamChatKind kind{
        TTeamKind::Group(),
        false,
        "GroupChatFrm",
        "TfrmGroupChat",
        "frmGroupChat_",
        "群的名称",
        "群",
        "添加群成员",
        "群共享文件",
        "退出群组",
        "解散群组",
        "群成员",
        "添加群成员",
        "删除群成员",
        "查看/修改群资料",
        "修改群设置",
        "GroupInfo",
        "GroupSetting",
        "您当前不是群的管理员！",
        "不能删除群创建者！",
        "是否删除群成员\"%1\"？",
        "不能对群创建者进行设置！",
        "不能设置企业外部用户为该群的管理员！",
        "您当前是群组\"%1\"的拥有者，是否要解散该群？",
        "您是否要退出群组\"%1\"？",
        "GroupChatForm",
        "AddGroupMember",
        "ExitGroup",
        []() -> const QImage & { return ResourceManager->Group_Super(); },
        Notices::GroupShareFiles,
        TKeyedNotice<QList<TDB_GroupMessage> *>{"Client:OnLoadMoreGroupChatRecord_"},
        mbitGroupChatMsg,
        &TRyDcefChatBox::AddSendGroupMessage,
        &TRyDcefChatBox::AddRecvGroupMessage,
        &TRyDcefChatBox::AddSendHistroyGroupMessage,
        &TRyDcefChatBox::AddRecvHistroyGroupMessage,
        ReadGroup,
        []() -> TTeamManager * { return GlobalClient ? GlobalClient->GroupManager() : nullptr; },
        [](qint32 AId) { GlobalClient->GroupManager()->GetGroupMembers(AId); },
        [](qint32 AId, qint32 AUserId) {
            return GlobalClient->GroupManager()->AddGroupMember(AId, AUserId);
        },
        [](qint32 AId, qint32 AUserId) {
            return GlobalClient->GroupManager()->RemoveGroupMember(AId, AUserId);
        },
        [](qint32 AId, qint32 AUserId, qint16 AIsManager) {
            return GlobalClient->GroupManager()->SetGroupManager(AId, AUserId, AIsManager);
        },
        [](qint32 AId) { return GlobalClient->GroupManager()->RemoveGroup(AId); },
        [](qint32 AId) { return GlobalClient->GroupManager()->ExitGroup(AId); },
        GroupFirstPage,
        GroupOlderPage,
        [](qint32 AId) { GlobalClient->MsgBoxManager()->RemoveGroupChatMsg(AId); },
        // The count shown is what the history still keeps unread.
        [](qint32 AId) { GlobalClient->MsgBoxManager()->RecountUnread(socGroupChat, AId); },
        GroupItemId,
        GroupLogPage,
        GroupSearchPage,
        [](qint32 AId) { return GlobalClient->DatabaseManager()->ClearGroupMessages(AId); },
        TChatLinkAction::LoadGroupMessageAround,
        [](const QString &AMsgId) {
            GlobalClient->GroupManager()->GetGroupMessageAroundByMsgId(AMsgId);
        },
        socGroupChat,
    };
    return kind;
}

const TTeamChatKind &TTeamChatKind::Room()
{
    static const TTeamChatKind kind{
        TTeamKind::Room(),
        true,
        "RoomChatFrm",
        "TfrmRoomChat",
        "frmRoomChat_",
        "讨论组的名称",
        "讨论组",
        "添加讨论组成员",
        "讨论组共享文件",
        "退出讨论组",
        "解散讨论组",
        "讨论组成员",
        "添加成员",
        "删除成员",
        "查看/修改资料",
        "修改设置",
        "RoomInfo",
        "RoomSetting",
        "您当前不是讨论组的管理员！",
        "不能删除讨论组创建者！",
        "是否删除讨论组成员\"%1\"？",
        "不能对讨论组创建者进行设置！",
        "不能设置企业外部用户为该讨论组的管理员！",
        "您当前是讨论组\"%1\"的拥有者，是否要解散该讨论组？",
        "您是否要退出讨论组\"%1\"？",
        "RoomChatForm",
        "AddRoomMember",
        "ExitRoom",
        []() -> const QImage & { return ResourceManager->Room_Super(); },
        Notices::RoomShareFiles,
        TKeyedNotice<QList<TDB_GroupMessage> *>{"Client:OnLoadMoreRoomChatRecord_"},
        mbitRoomChatMsg,
        &TRyDcefChatBox::AddSendRoomMessage,
        &TRyDcefChatBox::AddRecvRoomMessage,
        &TRyDcefChatBox::AddSendHistroyRoomMessage,
        &TRyDcefChatBox::AddRecvHistroyRoomMessage,
        ReadRoom,
        []() -> TTeamManager * { return GlobalClient ? GlobalClient->RoomManager() : nullptr; },
        [](qint32 AId) { GlobalClient->RoomManager()->GetRoomMembers(AId); },
        [](qint32 AId, qint32 AUserId) {
            return GlobalClient->RoomManager()->AddRoomMember(AId, AUserId);
        },
        [](qint32 AId, qint32 AUserId) {
            return GlobalClient->RoomManager()->RemoveRoomMember(AId, AUserId);
        },
        [](qint32 AId, qint32 AUserId, qint16 AIsManager) {
            return GlobalClient->RoomManager()->SetRoomManager(AId, AUserId, AIsManager);
        },
        [](qint32 AId) { return GlobalClient->RoomManager()->RemoveRoom(AId); },
        [](qint32 AId) { return GlobalClient->RoomManager()->ExitRoom(AId); },
        RoomFirstPage,
        RoomOlderPage,
        [](qint32 AId) { GlobalClient->MsgBoxManager()->RemoveRoomChatMsg(AId); },
        // The count shown is what the history still keeps unread.
        [](qint32 AId) { GlobalClient->MsgBoxManager()->RecountUnread(socRoomChat, AId); },
        RoomItemId,
        RoomLogPage,
        RoomSearchPage,
        [](qint32 AId) { return GlobalClient->DatabaseManager()->ClearRoomMessages(AId); },
        TChatLinkAction::LoadRoomMessageAround,
        [](const QString &AMsgId) {
            GlobalClient->RoomManager()->GetRoomMessageAroundByMsgId(AMsgId);
        },
        socRoomChat,
    };
    return kind;
}

QString MemberCardName(const TOtherUser *AUser)
{
    if (!AUser)
        return QString();
    switch (AUser->OtherUserType()) {
    case outGroupMember:
        return static_cast<const TGroupMember *>(AUser)->Card_Name();
    case outRoomMember:
        return static_cast<const TRoomMember *>(AUser)->Card_Name();
    default:
        return QString();
    }
}
