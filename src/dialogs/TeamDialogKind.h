// What differs between the group and the room dialogs (create, manage, hand over): their
// units' names, their texts and the team manager's requests. One table per kind
// (TTeamDialogKind::Group(), TTeamDialogKind::Room()); the windows share everything else.
#pragma once

#include "core/Common.h"
#include "core/ExceptionLogger.h"
#include "directory/Teams.h"

#include <QString>

#include <memory>
#include <vector>

class TOtherUser;
struct TTeamNotices;

// What a dialog reads of one team, copied under its manager's lock; the members are kept
// alive by references of the dialog's own.
struct TTeamRecord {
    struct TMember {
        std::shared_ptr<TOtherUser> User;
        qint16 IsManager = 0;
    };
    qint32 Id = 0;
    QString Name;
    QString Introduction;
    QString Notice;
    int JoinSetting = 0;
    qint32 CreatorId = 0;
    qint32 OwnerId = 0;
    qint16 OwnerUserType = 0;
    TDateTime CreateTime = 0;
    qint16 Me_IsManager = 0;
    int Me_MsgHintSetting = 0;
    std::vector<TMember> Members;
};

// A group among the results of the last group search; false when it is not there.
bool ReadSearchedGroup(qint32 AGroupId, TTeamRecord &ARecord);

struct TTeamDialogKind {
    const TTeamKind &Team;
    bool IsRoom;
    // Units and classes, for the log.
    const char *AddUnit;    // "AddGroupFrm"
    const char *AddClass;   // "TfrmAddGroup"
    const char *MngUnit;    // "GroupMngFrm"
    const char *MngClass;   // "TfrmGroupMng"
    const char *OwnerUnit;  // "ChangeGroupOwnerFrm"
    const char *OwnerClass; // "TfrmChangeGroupOwner"
    // The create dialog.
    const char *AddCaption;    // "创建群组"
    const char *AddNameLabel;  // "群的名称:"
    const char *AddIntroLabel; // "群的简介:"
    // The management window.
    const char *MngCaption;  // "群组管理"
    const char *InfoTab;     // "群资料"
    const char *SettingTab;  // "群设置"
    const char *IdLabel;     // "群号:"
    const char *NameLabel;   // "群的名称:"
    const char *IntroLabel;  // "群的简介:"
    const char *NoticeLabel; // "群的公告:"
    const char *NoticeHint;  // "(群成员可见)"
    const char *HintHeader;  // "群消息设置"
    const char *InfoPage;    // "GroupInfo"
    const char *SettingPage; // "GroupSetting"
    const char *EmptyName;   // "请输入群名称!"
    // Typed changes that a change of the owner or of the user's manager flag took away.
    const char *RightsChanged; // "群的管理权限已变更，您未保存的修改已撤销！"
    // The change-owner dialog.
    const char *OwnerCaption; // "转让群组"
    const char *OwnerText;    // "将群"

    // The team's record and members; false when the user has no such team.
    bool (*Read)(qint32 AId, TTeamRecord &ARecord);
    // The requests, sent by the kind's manager (which checks the session and the role: a
    // request that may not leave is not sent, with the reason).
    TRequest (*Add)(const QString &AName, const QString &AIntroduction, const QString &ANotice,
                    int AJoinSetting, const QString &AMembers);
    TRequest (*Modify)(qint32 AId, const QString &AName, const QString &AIntroduction,
                       const QString &ANotice, int AJoinSetting);
    // The user's own message hint; the card goes along as it is.
    TRequest (*ModifyOwnHint)(qint32 AId, int AHint);
    TRequest (*ChangeOwner)(qint32 AId, qint32 ANewOwnerId);
    void (*GetMembers)(qint32 AId);

    const TTeamNotices &Notices() const;
    static const TTeamDialogKind &Group();
    static const TTeamDialogKind &Room();
};
