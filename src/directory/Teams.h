// What groups and rooms share: a team's record with the signed-in user's own membership, its
// members, and the manager that keeps the user's teams in step with the server. Groups and
// rooms are one piece of code; they differ only in their description (TTeamKind).
#pragma once

#include "core/Common.h"
#include "core/ExceptionLogger.h"
#include "core/ManagerLock.h"
#include "core/Notice.h"
#include "core/OtherUser.h"
#include "core/Request.h"
#include "directory/SharedList.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <memory>
#include <vector>

class TBindingEvent;
class TBitDocument;
class TBitNode;
class TDirectoryStore;
struct TTeamNotices;
class TSoundOptions;
class TTeamShareFiles;

template <class Tr> class TTeamManagerT;

// What a team request needs of the session and of the user's own membership before it may
// leave. A request that fails its check is never sent: it is refused here (not signed in:
// not sent) with the person's sentence, as the server would refuse it.
enum class TTeamCheck {
    Fine,       // it may go
    SignedOut,  // no session to send it on
    NotMember,  // the user holds no such team (left it, or was taken out meanwhile)
    NotManager, // only a manager of the team may ask it
    NotOwner,   // only the team's owner may ask it
};

struct TTeamKind;
// The person's sentence for a check that failed ("您当前不是群的管理员！").
QString TeamCheckText(const TTeamKind &AKind, TTeamCheck ACheck);

// What differs between groups and rooms: their names in requests, pushes and notices, their
// nodes, their history tables and paging, and their logging. One description per kind
// (TTeamKind::Group(), TTeamKind::Room()); everything else about teams is shared.
struct TTeamKind {
    QString Word;                   // "Group": inside request, push and notice names
    QString Area;                   // "Groups": the prefix of the requests
    QString IdNode;                 // "groupid"
    QString NameNode;               // "groupname"
    QString PushPrefix;             // "group_": the team's record in a member push
    QString SignInNode;             // "groups": the rows of the sign-in reply
    QString MembersNode;            // "groupmembers": the rows of the member-list reply
    quint8 RecentItemType;          // the kind of the team's recent item
    TSuperObjectClass ChatCategory; // the kind of the conversation's pictures and files
    int ChatType; // the history a message's files are looked up in: 1 groups, 2 rooms
    const TTeamNotices &Notices;
    TLogScope ManagerLog; // "Client.Groups", "TGroupManager"
    TLogScope TeamLog;    // "Client.Groups", "TGroup"
    // The team's history.
    int (TDirectoryStore::*MessagePage)(const QString &msgid, int pageSize);
    bool (TDirectoryStore::*AddMessage)(const QString &msgid, int id, TMsgLevel msglevel,
                                        const QString &content, const QString &fontstring,
                                        int sender_userid, const QString &sender_nickname,
                                        const QString &sender_actualname, TDateTime sendtime,
                                        int sid, const QString &localfilename);
    bool (TDirectoryStore::*IsNewMessage)(const QString &msgid);
    int (TDirectoryStore::*LastMsgSid)(int id);
    void (TSoundOptions::*PlayMessageSound)();

    // A name pattern with %1 replaced by Word and %2 by Area: "%2.Add%1" -> "Groups.AddGroup".
    QString Of(const char *pattern) const;

    static const TTeamKind &Group();
    static const TTeamKind &Room();
};

// A member of a team. Traits name the concrete types of groups or rooms.
template <class Tr>
class TTeamMemberT : public TOtherUser, public std::enable_shared_from_this<TTeamMemberT<Tr>> {
public:
    using TMsgHintSetting = typename Tr::MsgHintSetting;

    TTeamMemberT() { FOtherUserType = Tr::MemberType; }

    // A reference of the holder's own, for a view that keeps the member beyond a notice.
    std::shared_ptr<typename Tr::Member> Shared()
    {
        return std::static_pointer_cast<typename Tr::Member>(this->shared_from_this());
    }

    qint16 IsManager() const { return FIsManager; }
    void SetIsManager(qint16 v) { FIsManager = v; }
    TMsgHintSetting MsgHintSetting() const { return FMsgHintSetting; }
    void SetMsgHintSetting(TMsgHintSetting v) { FMsgHintSetting = v; }
    qint16 ModifyCardByMng() const { return FModifyCardByMng; }
    void SetModifyCardByMng(qint16 v) { FModifyCardByMng = v; }
    TDateTime LastRecvMsgTime() const { return FLastRecvMsgTime; }
    void SetLastRecvMsgTime(TDateTime v) { FLastRecvMsgTime = v; }
    const QString &Card_Name() const { return FCard_Name; }
    void SetCard_Name(const QString &v) { FCard_Name = v; }
    TUserSex Card_Sex() const { return FCard_Sex; }
    void SetCard_Sex(TUserSex v) { FCard_Sex = v; }
    const QString &Card_Number() const { return FCard_Number; }
    void SetCard_Number(const QString &v) { FCard_Number = v; }
    const QString &Card_Email() const { return FCard_Email; }
    void SetCard_Email(const QString &v) { FCard_Email = v; }
    const QString &Card_Remark() const { return FCard_Remark; }
    void SetCard_Remark(const QString &v) { FCard_Remark = v; }
    TDateTime JoinTime() const { return FJoinTime; }
    void SetJoinTime(TDateTime v) { FJoinTime = v; }

protected:
    qint16 FIsManager = 0;
    TMsgHintSetting FMsgHintSetting{};
    qint16 FModifyCardByMng = 0;
    TDateTime FLastRecvMsgTime = 0;
    QString FCard_Name;
    TUserSex FCard_Sex = usNone;
    QString FCard_Number;
    QString FCard_Email;
    QString FCard_Remark;
    TDateTime FJoinTime = 0;
};

// One team: its record, the user's own membership (Me_) and the members fetched so far.
template <class Tr> class TTeamT : public std::enable_shared_from_this<TTeamT<Tr>> {
public:
    using TMember = typename Tr::Member;
    using TJoinSetting = typename Tr::JoinSetting;
    using TMsgHintSetting = typename Tr::MsgHintSetting;

    TTeamT() = default;
    virtual ~TTeamT() = default;
    TTeamT(const TTeamT &) = delete;
    TTeamT &operator=(const TTeamT &) = delete;

    // The first member whose id in decimal, or whose user name, equals the text exactly.
    // Takes no lock: the caller holds the manager's lock when other threads may change it.
    TMember *FindMember(const QString &AUserIdOrName) const;
    // Sets the count of unread messages and tells the views.
    void ResetUnReadMsgNum(qint32 ANum);
    // A reference of the holder's own, for a view or entry that keeps the team beyond a
    // notice: the team lives on after it leaves the manager's list.
    std::shared_ptr<typename Tr::Team> Shared()
    {
        return std::static_pointer_cast<typename Tr::Team>(this->shared_from_this());
    }

    const QString &Introduction() const { return FIntroduction; }
    void SetIntroduction(const QString &v) { FIntroduction = v; }
    const QString &Notice() const { return FNotice; }
    void SetNotice(const QString &v) { FNotice = v; }
    TJoinSetting JoinSetting() const { return FJoinSetting; }
    void SetJoinSetting(TJoinSetting v) { FJoinSetting = v; }
    qint32 CreatorId() const { return FCreatorId; }
    void SetCreatorId(qint32 v) { FCreatorId = v; }
    qint32 OwnerId() const { return FOwnerId; }
    void SetOwnerId(qint32 v) { FOwnerId = v; }
    qint16 OwnerUserType() const { return FOwnerUserType; }
    void SetOwnerUserType(qint16 v) { FOwnerUserType = v; }
    TDateTime CreateTime() const { return FCreateTime; }
    void SetCreateTime(TDateTime v) { FCreateTime = v; }
    qint16 Me_IsManager() const { return FMe_IsManager; }
    void SetMe_IsManager(qint16 v) { FMe_IsManager = v; }
    qint64 Me_LastRecvMsgSID() const { return FMe_LastRecvMsgSID; }
    void SetMe_LastRecvMsgSID(qint64 v) { FMe_LastRecvMsgSID = v; }
    TMsgHintSetting Me_MsgHintSetting() const { return FMe_MsgHintSetting; }
    void SetMe_MsgHintSetting(TMsgHintSetting v) { FMe_MsgHintSetting = v; }
    qint16 Me_ModifyCardByMng() const { return FMe_ModifyCardByMng; }
    void SetMe_ModifyCardByMng(qint16 v) { FMe_ModifyCardByMng = v; }
    const QString &Me_Card_Name() const { return FMe_Card_Name; }
    void SetMe_Card_Name(const QString &v) { FMe_Card_Name = v; }
    TUserSex Me_Card_Sex() const { return FMe_Card_Sex; }
    void SetMe_Card_Sex(TUserSex v) { FMe_Card_Sex = v; }
    const QString &Me_Card_Number() const { return FMe_Card_Number; }
    void SetMe_Card_Number(const QString &v) { FMe_Card_Number = v; }
    const QString &Me_Card_Email() const { return FMe_Card_Email; }
    void SetMe_Card_Email(const QString &v) { FMe_Card_Email = v; }
    const QString &Me_Card_Remark() const { return FMe_Card_Remark; }
    void SetMe_Card_Remark(const QString &v) { FMe_Card_Remark = v; }
    TDateTime Me_JoinTime() const { return FMe_JoinTime; }
    void SetMe_JoinTime(TDateTime v) { FMe_JoinTime = v; }
    typename Tr::MemberList *Members() { return &FMembers; }
    const typename Tr::MemberList *Members() const { return &FMembers; }
    qint32 UnReadMsgNum() const { return FUnReadMsgNum; }

protected:
    template <class> friend class TTeamManagerT;

    qint32 FId = 0;
    QString FName;
    QString FIntroduction;
    QString FNotice;
    TJoinSetting FJoinSetting{};
    qint32 FCreatorId = 0;
    qint32 FOwnerId = 0;
    qint16 FOwnerUserType = 0;
    TDateTime FCreateTime = 0;
    qint16 FMe_IsManager = 0;
    qint64 FMe_LastRecvMsgSID = 0;
    TMsgHintSetting FMe_MsgHintSetting{};
    qint16 FMe_ModifyCardByMng = 0;
    QString FMe_Card_Name;
    TUserSex FMe_Card_Sex = usNone;
    QString FMe_Card_Number;
    QString FMe_Card_Email;
    QString FMe_Card_Remark;
    TDateTime FMe_JoinTime = 0;
    typename Tr::MemberList FMembers;
    qint32 FUnReadMsgNum = 0;
};

// What every caller may ask of the user's teams of either kind, without knowing which.
class TTeamManager : public TManagerLock {
public:
    explicit TTeamManager(const TTeamKind &AKind);
    virtual ~TTeamManager();
    TTeamManager(const TTeamManager &) = delete;
    TTeamManager &operator=(const TTeamManager &) = delete;

    // Waits of the managers; tests shorten them, the program keeps these.
    struct TTimings {
        // A whole member list asked for after the sign-in that has not come (no answer, or
        // a refusal) is asked for again after this wait, doubled at each further attempt.
        int MemberListRetry = 5000;
        // Attempts in all; then the team's windows ask for what they lack themselves.
        int MemberListAttempts = 5;
    };
    static TTimings &Timings();

    const TTeamKind &Kind() const { return FKind; }
    qint32 GetChatLogs_PageSize() const { return FGetChatLogs_PageSize; }
    void SetGetChatLogs_PageSize(qint32 v) { FGetChatLogs_PageSize = v; }

    // What a conversation reads of one team, taken under the lock.
    struct TTeamInfo {
        qint32 Id = 0;
        QString Name;
        int MsgHint = 0; // 0 auto open, 1 point out, 2 no hint (the same for both kinds)
        qint64 LastRecvMsgSID = 0;
    };
    // False when the team is not held.
    virtual bool TeamInfo(qint32 AId, TTeamInfo &AInfo) = 0;
    virtual std::vector<TTeamInfo> TeamInfos() = 0;
    // The team's count of unread messages as its history keeps them (the message box reads
    // it there), which tells the views of the count itself; false when the team is not held.
    virtual bool SetUnRead(qint32 AId, qint32 ACount) = 0;

    // The team's shared files: the catalogue, the uploads and the downloads (ShareFiles.h).
    TTeamShareFiles *ShareFiles() const { return FShareFiles.get(); }
    void GetShareFiles(qint32 AId);
    TRequest RemoveShareFile(qint32 AId, const QString &ASID);
    // ALocalCopy: the user's own copy of a file, written from the blocks as they go up (a
    // copy made first held the upload back by the time it took). False when nothing was
    // queued.
    bool UploadShareFile(qint32 AId, const QString &AFileNameOrDir, const QString &SuperObjectCode,
                         const QString &fontString, const QString &SuperObjectText,
                         const QString &MsgId, const QString &ALocalCopy = QString());
    void CancelUploadShareFile(qint32 AId, const QString &ASID);
    void CancelUploadShareFileByCode(const QString &SuperObjectCode);
    void DownloadShareFile(qint32 AId, const QString &ASID, const QString &AFileNameOrDir,
                           bool AIsDir, const QString &ATargetPath, const QString &SuperObjectCode,
                           bool AIsHintInChatBox, const QString &AMsgId);
    void CancelDownloadShareFile(qint32 AId, qint64 AItemId);
    static QString GetLocalFileName(const QString &targetPath);
    static bool ExtIsImageFiles(const QString &ext);

protected:
    // Ends the transfers before the derived manager goes: they ask it about its teams.
    void StopShareFiles();

    const TTeamKind &FKind;
    qint32 FGetChatLogs_PageSize = 0;

private:
    std::unique_ptr<TTeamShareFiles> FShareFiles;
};

// The session's manager of that kind of team.
TTeamManager *TeamManager(const TTeamKind &AKind);

// The user's teams of one kind: loads them at sign-in, sends the team requests, applies
// their replies and the server's pushes, and tells the rest of the system by notices.
// The lists share their objects: a view that keeps a team or member beyond a notice takes a
// reference of its own (`Shared`), so nothing it holds is destroyed under it when the team
// or member leaves its list or the lists are reloaded.
template <class Tr> class TTeamManagerT : public TTeamManager {
public:
    using TTeam = typename Tr::Team;
    using TMember = typename Tr::Member;

    TTeamManagerT();
    ~TTeamManagerT();
    TTeamManagerT(const TTeamManagerT &) = delete;
    TTeamManagerT &operator=(const TTeamManagerT &) = delete;

    bool TeamInfo(qint32 AId, TTeamInfo &AInfo) override;
    std::vector<TTeamInfo> TeamInfos() override;
    bool SetUnRead(qint32 AId, qint32 ACount) override;

    // The first member of any team, in list order, whose id in decimal or user name equals
    // the text; with ALock the lookup takes the lock itself, otherwise the caller holds it.
    TMember *FindMember(const QString &AUserIdOrName, bool ALock);

    // Replaces the teams with those of the sign-in reply; a team that stays keeps the
    // members known of it until AfterLoginSuccess has them read again. A team of the same
    // user's last sign-in that the reply no longer lists (left, removed from or dissolved
    // while the program was disconnected) goes as a live removal does, with its notice: its
    // windows close.
    void InitWhenLoginSuccess(TBitDocument *ADoc);
    // Asks for the whole member list of every team whose members were known before the
    // sign-in; each answer replaces that team's list. A list that does not come is asked for
    // again (Timings).
    void AfterLoginSuccess();
    // The teams stay readable after sign-out until the next sign-in replaces them.
    void UpdateDataWhenLogout() {}

    // The pieces of src between occurrences of dec, empty pieces skipped.
    static QStringList split(const QString &src, const QString &dec);

    void InstallBindingEvents();
    void UnInstallBindingEvents();

protected:
    typename Tr::TeamList *Teams() { return &FTeams; }
    TTeam *FindTeam(qint32 AId, bool ALock);

    // The requests; each leaves only while signed in and only for a team the user holds with
    // the role it needs; otherwise it is not sent, with the reason (TTeamCheck).
    TRequest AddTeam(const QString &name, const QString &introduction, const QString &notice,
                     qint16 joinsetting, const QString &members);
    TRequest ModifyTeam(qint32 id, const QString &name, const QString &introduction,
                        const QString &notice, qint16 joinsetting);
    TRequest RemoveTeam(qint32 id);
    TRequest ExitTeam(qint32 id);
    TRequest ChangeTeamOwner(qint32 id, qint32 newownerid);
    // A fetch: what it brings arrives as notices, and a fetch that does not leave loses
    // nothing of the user's (the next sign-in reads the lists again).
    void GetTeamMembers(qint32 id);
    TRequest AddTeamMember(qint32 id, qint32 userid);
    // The user's own card and hint show at once; any outcome but done puts back what the
    // server holds.
    TRequest ModifyTeamMember(qint32 id, qint32 memberid, qint16 msghintsetting,
                              qint16 modifycardbymng, const QString &card_name, qint16 card_sex,
                              const QString &card_number, const QString &card_email,
                              const QString &card_remark);
    TRequest ModifyTeamMsgHint(qint32 id, qint16 msghintsetting);
    TRequest RemoveTeamMember(qint32 id, qint32 memberid);
    TRequest SetTeamManager(qint32 id, qint32 memberid, qint16 ismanager);
    void GetTeamMessageAroundByMsgId(const QString &msgid);

private:
    enum class TRecordNames { SignIn, Reply, Push };

    // Replies and pushes; each throws Exception at a missing node.
    void OnAddAck(const TBitDocument &doc);
    void OnModifyAck(const TBitDocument &doc);
    void OnRemoveAck(const TBitDocument &doc);
    void OnExitAck(const TBitDocument &doc);
    void OnChangeOwnerAck(const TBitDocument &doc);
    void OnGetMembersAck(const TBitDocument &doc);
    void OnAddMemberAck(const TBitDocument &doc);
    void OnModifyMemberAck(const TBitDocument &doc);
    void OnRemoveMemberAck(const TBitDocument &doc);
    void OnSetManagerAck(const TBitDocument &doc);
    void OnServerModify(const TBitDocument &doc);
    void OnServerRemove(const TBitDocument &doc);
    void OnServerAddMember(const TBitDocument &doc);
    void OnServerModifyMember(const TBitDocument &doc);
    void OnServerRemoveMember(const TBitDocument &doc);
    void OnServerChangeOwner(const TBitDocument &doc);
    void OnServerSetManager(const TBitDocument &doc);

    void ApplyModify(const TBitNode *root);
    void ApplyChangeOwner(const TBitNode *root);
    void ApplyModifyMember(const TBitNode *root);
    // The end of a member-list answer: when it is the whole list asked for after a sign-in,
    // the members it does not name are taken out, and the team is told as changed.
    void ApplyWholeMemberList(qint32 id, const QSet<qint32> &listed);
    // Asks for the team's whole member list, and notes when to ask again.
    void AskWholeMemberList(qint32 id);
    // The retry timer's tick: the lists due are asked for again, or given up.
    void RetryWholeMemberLists();
    // Returns whether the team was held.
    bool ApplySetManager(const TBitNode *root, qint32 &id, qint32 &memberid, qint16 &value);
    // Takes the team's recent item away, fires the notices (the team still listed), then
    // drops the team from the list.
    void DropTeam(qint32 id, std::initializer_list<const TNotice<qint32> *> notices);
    void ReadRecord(const TBitNode *parent, TTeam &team, TRecordNames names) const;
    void ReadMember(const TBitNode *row, TMember &member, bool fromAddReply) const;
    static TMember *MemberById(const TTeam &team, qint32 memberid);
    void ReadCardNodes(const TBitNode *root, TTeam *team, TMember *member) const;
    TRequest Send(TBitDocument &doc) const;
    // The role a request needs of the user in its team.
    enum class TRole { Member, Manager, Owner };
    TTeamCheck Check(qint32 id, TRole role);
    // Runs a request operation's body (pattern of TTeamKind::Of: "%2.Add%1"): the body runs
    // when the check passes and sends; a failed check is the request not sent, a failure of
    // the body is logged and the request not sent either.
    template <typename Body> TRequest Asked(const char *pattern, TTeamCheck check, Body body);
    static qint32 CurrentUserId();
    static bool Logined();

    typename Tr::TeamList FTeams;
    // The user whose teams FTeams holds (0 before the first sign-in).
    qint32 FTeamsOf = 0;
    // The teams whose whole member list is to be read again after the sign-in, with how
    // often it was asked for and when it is asked for again.
    struct TMemberListAsk {
        int Attempts = 0;
        std::chrono::steady_clock::time_point Next;
    };
    QHash<qint32, TMemberListAsk> FWholeMemberLists;
    // The user's own card and hint of a team as the server last confirmed them, kept while a
    // change of them is on its way (ModifyTeamMember shows it before the server answers).
    struct TOwnCard {
        typename Tr::MsgHintSetting Hint{};
        qint16 ByManagers = 0;
        QString Name, Number, Email, Remark;
        TUserSex Sex = usNone;
    };
    QHash<qint32, TOwnCard> FOwnCards;
    // The teams of the changes sent and not answered yet, one entry per change.
    QList<qint32> FOwnCardAsks;
    // The end of one change of the user's own card: done keeps what the server confirmed as
    // what a later failure puts back; anything else puts back what it holds.
    void EndOwnCardAsk(qint32 id, bool done);
    static TOwnCard OwnCardOf(const TTeam &team);
    QTimer FMemberListRetry;
    std::vector<std::unique_ptr<TBindingEvent>> FSubscriptions;
};
