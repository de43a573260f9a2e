// What differs between the group window and the room window: their texts, images, notices,
// history and message-box item kinds, and the conversation view's entry forms. One table per
// kind (TTeamChatKind::Group(), TTeamChatKind::Room()); the windows share everything else.
#pragma once

#include "chatview/ChatLinks.h"
#include "core/Types.h"
#include "directory/Teams.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TRyDcefChatBox;
struct TDB_GroupMessage;
struct TShareFileNotices;
class TOtherUser;

// What the window reads of its team, taken under the manager's lock: the record, the user's
// own manager flag and the members, each kept alive by a reference of the window's own.
struct TTeamMemberRow {
    std::shared_ptr<TOtherUser> User;
    qint16 IsManager = 0;
};

struct TTeamSnapshot {
    qint32 Id = 0;
    qint32 OwnerId = 0;
    qint16 OwnerUserType = 0;
    QString Name;
    QString Introduction;
    QString Notice;
    qint16 Me_IsManager = 0;
    std::vector<TTeamMemberRow> Members;
};

// One entry call of the conversation view: the group or room form of a sent, received,
// older sent or older received entry.
using TTeamEntryCall = void (TRyDcefChatBox::*)(const QString &, const QString &, qint32,
                                                const QString &, const QString &,
                                                const QByteArray &, const QString &,
                                                const QString &, bool, const QString &, bool,
                                                qint32);

struct TTeamChatKind {
    const TTeamKind &Team;
    bool IsRoom;
    const char *UnitName;   // "GroupChatFrm"
    const char *ClassName;  // "TfrmGroupChat"
    const char *FormPrefix; // "frmGroupChat_": a hosted window's name
    // Texts.
    const char *DesignName;     // "群的名称"
    const char *ChatLogsPrefix; // "群": the chat-log title's first word
    const char *AddMemberHint;  // "添加群成员"
    const char *ShareFilesHint; // "群共享文件"
    const char *ExitHint;       // "退出群组"
    const char *DissolveHint;   // "解散群组": the same button before its owner
    const char *MembersCaption; // "群成员"
    // The member menu's and the page menu's captions.
    const char *AddMemberCaption;    // "添加群成员"
    const char *RemoveMemberCaption; // "删除群成员"
    const char *ViewInfoCaption;     // "查看/修改群资料"
    const char *SettingCaption;      // "修改群设置"
    // The management window's pages ("GroupInfo", "GroupSetting").
    const char *InfoPage;
    const char *SettingPage;
    // Refusals and questions of the member actions (%1: a member's or the team's name).
    const char *NotManager;       // "您当前不是群的管理员！"
    const char *RemoveOwner;      // "不能删除群创建者！"
    const char *RemoveQuestion;   // "是否删除群成员"%1"？"
    const char *SetOwner;         // "不能对群创建者进行设置！"
    const char *OutsideManager;   // "不能设置企业外部用户为该群的管理员！"
    const char *DissolveQuestion; // "您当前是群组"%1"的拥有者，是否要解散该群？"
    const char *ExitQuestion;     // "您是否要退出群组"%1"？"
    // Images: the resource-pack folder of the window's own images ("GroupChatForm").
    const char *ImageFolder;
    const char *AddMemberName; // "AddGroupMember": the add button and its icon
    const char *ExitName;      // "ExitGroup"
    const QImage &(*HeaderPicture)();
    // Notices and the message box.
    const TShareFileNotices &ShareFileNotices;
    TKeyedNotice<QList<TDB_GroupMessage> *> OnLoadMoreChatRecord;
    int MsgBoxItemType; // mbitGroupChatMsg
    // The conversation view's entry forms.
    TTeamEntryCall AddSend, AddRecv, AddSendHistroy, AddRecvHistroy;

    // The team's record and members; false when the user has no such team.
    bool (*ReadTeam)(qint32 AId, TTeamSnapshot &ASnapshot);
    // The team's manager (its lock and requests).
    TTeamManager *(*Manager)();
    // The requests of the member actions; the manager sends each only with the role it needs,
    // otherwise the request is not sent, with the reason.
    void (*GetMembers)(qint32 AId); // the members the team's list lacks
    TRequest (*AddMember)(qint32 AId, qint32 AUserId);
    TRequest (*RemoveMember)(qint32 AId, qint32 AUserId);
    TRequest (*SetManager)(qint32 AId, qint32 AUserId, qint16 AIsManager);
    TRequest (*Dissolve)(qint32 AId);
    TRequest (*Exit)(qint32 AId);
    // The newest stored rows (page 0 of APageSize), and the APageSize rows older than a
    // message; rows of messages still pending in the message box left out; newest first.
    void (*FirstPage)(qint32 AId, QList<TDB_GroupMessage> &ARows, const QStringList &APending,
                      int APageSize);
    void (*OlderPage)(qint32 AId, QList<TDB_GroupMessage> &ARows, const QStringList &APending,
                      const QString &ABeforeMsgId, int APageSize);
    // Takes the team's pending items out of the message box and stops its blinking.
    void (*RemoveFromMsgBox)(qint32 AId);
    // The team's unread count back to 0 (its views are told).
    void (*ResetUnRead)(qint32 AId);
    // The team's id of a pending item of this kind, 0 for any other item.
    qint32 (*ItemTeamId)(const class TMsgBoxItem &AItem);
    // The chat-log page: one page of the stored history, oldest first (a page index of 0 or
    // less: the last page), with the page count; the same over the messages holding a text,
    // with the number of them; the stored history deleted.
    void (*LogPage)(qint32 AId, int APageSize, int APageIndex, QList<TDB_GroupMessage> &ARows,
                    int &AMaxPage);
    void (*SearchPage)(qint32 AId, int APageSize, int APageIndex, QList<TDB_GroupMessage> &ARows,
                       int &AMaxPage, const QString &AText, int &ATotal);
    bool (*ClearLog)(qint32 AId);
    // The messages around a message: the link's action, and the manager's request, answered
    // by the kind's OnGetMessageAround.
    TChatLinkAction AroundAction;
    void (*LoadAround)(const QString &AMsgId);
    // The owner kind of the team's attachments (socGroupChat, socRoomChat).
    TSuperObjectClass ObjectClass;

    static const TTeamChatKind &Group();
    static const TTeamChatKind &Room();
};

// The card name a group or room member gave himself in the team; empty for any other user.
QString MemberCardName(const TOtherUser *AUser);
