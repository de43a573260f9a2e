// User and group search, and the protocol by which one user asks to add another as a
// contact (or to join a group) and the other side answers. The last page of results of each
// search is kept; the incoming requests and answers become message-box items.
#pragma once

#include "core/Common.h"
#include "core/ManagerLock.h"
#include "core/Notice.h"
#include "core/Request.h"
#include "directory/SharedList.h"

#include <QString>

#include <memory>

class TBindingEvent;
class TBitDocument;
class TContact;
class TGroup;

// One user's join setting, alive only while "Client:OnGetUserJoinSetting" runs.
class TUserJoinSettingData {
public:
    qint32 UserId = 0;
    TJoinMeSetting JoinSetting = jmsAllowAll;
    QString JoinQuestion;
};

// The results of a search, in reply order. A window that keeps a result beyond the notice
// that announced it takes a share of its own.
class TSearchUserList : public TSharedList<TContact> {};
class TSearchGroupList : public TSharedList<TGroup> {};

// The reply's error code, 0 on success; the result list is replaced only on success.
inline constexpr TNotice<qint32> OnSearchUsers_Result{"Client:OnSearchUsers_Result"};
inline constexpr TNotice<qint32> OnSearchGroups_Result{"Client:OnSearchGroups_Result"};
inline constexpr TNotice<TUserJoinSettingData *> OnGetUserJoinSetting{
    "Client:OnGetUserJoinSetting"};
// The user id and the check's result: 0 when the answer is right.
inline constexpr TNotice<qint32, qint32> OnValidateUserJoinQuestion{
    "Client:OnValidateUserJoinQuestion"};
// The server's answer to a join request sent: the user asked and the error code (0: sent).
inline constexpr TNotice<qint32, qint32> OnSendJoinRequest_Result{
    "Client:OnSendJoinRequest_Result"};
// The server's answer to a join-group request sent: the group and the error code (0: sent,
// or joined at once where the group admits anyone).
inline constexpr TNotice<qint32, qint32> OnSendJoinGroupRequest_Result{
    "Client:OnSendJoinGroupRequest_Result"};
// The group id and the id of the user who joined it.
inline constexpr TNotice<qint32, qint32> OnJoinGroupSucceed{"Client:OnJoinGroupSucceed"};
// A user's request to join a group (the group id, the user id) is settled: this manager or
// another answered it. It has left the message box; a window open on it has nothing to ask.
inline constexpr TNotice<qint32, qint32> OnJoinGroupRequestSettled{
    "Client:OnJoinGroupRequestSettled"};

class TSearchManager : public TManagerLock {
public:
    TSearchManager();
    ~TSearchManager();
    TSearchManager(const TSearchManager &) = delete;
    TSearchManager &operator=(const TSearchManager &) = delete;

    // Sign-in and sign-out leave the results alone.
    void InitWhenLoginSuccess(TBitDocument *ADoc);
    void UpdateDataWhenLogout();

    // Read and replaced only on the UI thread.
    const TSearchUserList &UsersResultList() const { return FUsersResultList; }
    const TSearchGroupList &GroupsResultList() const { return FGroupsResultList; }
    // The first result of that id, or nullptr.
    TContact *GetContactFromUsersResultList(qint32 AUserId) const;
    TGroup *GetGroupFromGroupsResultList(qint32 AGroupId) const;

    // The requests; each sends only while signed in. A number that is no criterion is -1,
    // a text that is none is empty. The typed texts go as they are kept (FieldLimits.h): one
    // longer than its field takes (never cut) sends nothing, and the request is refused here
    // with the field's sentence.
    // param_phone: a telephone number as typed (TelephoneNumber.h), empty for none.
    TRequest SearchUsers(const QString &param_phone, qint32 param_userid,
                         const QString &param_username, const QString &param_nickname,
                         const QString &param_actualname, const QString &param_jobnumber,
                         qint16 param_country, qint16 param_province, qint16 param_city,
                         qint16 param_area, qint16 param_sex, qint16 param_age,
                         qint16 param_online, qint32 pagesize, qint32 pageindex);
    // searchtype 1 by group id, 2 by name.
    TRequest SearchGroups(qint32 searchtype, qint32 param_groupid, const QString &param_groupname,
                          qint32 pagesize, qint32 pageindex);
    TRequest GetUserJoinSetting(qint32 userid);
    TRequest ValidateUserJoinQuestion(qint32 userid, qint16 joinsetting,
                                      const QString &joinquestion, const QString &joinanswer);
    TRequest SendJoinRequest(qint32 userid, const QString &content);
    // agree 1 accepts, 0 refuses (content then says why).
    TRequest SendJoinResponse(qint32 userid, const QString &content, qint16 agree);
    TRequest SendJoinGroupRequest(qint32 groupid, const QString &content);
    TRequest SendJoinGroupResponse(qint32 groupid, qint32 userid, const QString &content,
                                   qint16 agree);
    // A user's request to join the group is answered, here or by another manager: it leaves
    // the message box, and OnJoinGroupRequestSettled tells the windows.
    void SettleJoinGroupRequest(qint32 AGroupId, qint32 AUserId);

    void InstallBindingEvents();
    void UnInstallBindingEvents();

private:
    void OnSearchUsersAckExecute(TBindingEvent *Sender);
    void OnSearchGroupsAckExecute(TBindingEvent *Sender);
    void OnGetUserJoinSettingAckExecute(TBindingEvent *Sender);
    void OnValidateUserJoinQuestionAckExecute(TBindingEvent *Sender);
    void OnSendJoinRequestAckExecute(TBindingEvent *Sender);
    void OnSendJoinGroupRequestAckExecute(TBindingEvent *Sender);
    void OnServer_ReceivedJoinRequestExecute(TBindingEvent *Sender);
    void OnServer_ReceivedJoinResponseExecute(TBindingEvent *Sender);
    void OnServer_ReceivedJoinGroupRequestExecute(TBindingEvent *Sender);
    void OnServer_ReceivedJoinGroupResponseExecute(TBindingEvent *Sender);
    void OnServer_ReceivedJoinGroupSucceedExecute(TBindingEvent *Sender);
    void OnServer_JoinGroupRequestAnsweredExecute(TBindingEvent *Sender);

    TSearchUserList FUsersResultList;
    TSearchGroupList FGroupsResultList;

    std::unique_ptr<TBindingEvent> FOnSearchUsersAck;
    std::unique_ptr<TBindingEvent> FOnSearchGroupsAck;
    std::unique_ptr<TBindingEvent> FOnGetUserJoinSettingAck;
    std::unique_ptr<TBindingEvent> FOnValidateUserJoinQuestionAck;
    std::unique_ptr<TBindingEvent> FOnSendJoinRequestAck;
    std::unique_ptr<TBindingEvent> FOnSendJoinGroupRequestAck;
    std::unique_ptr<TBindingEvent> FOnServer_ReceivedJoinRequest;
    std::unique_ptr<TBindingEvent> FOnServer_ReceivedJoinResponse;
    std::unique_ptr<TBindingEvent> FOnServer_ReceivedJoinGroupRequest;
    std::unique_ptr<TBindingEvent> FOnServer_ReceivedJoinGroupResponse;
    std::unique_ptr<TBindingEvent> FOnServer_ReceivedJoinGroupSucceed;
    std::unique_ptr<TBindingEvent> FOnServer_JoinGroupRequestAnswered;
};
