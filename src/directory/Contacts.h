// The signed-in user's personal contact list: the contact groups with their contacts, the
// three fixed groups and the my-devices group. Built from the sign-in reply, changed only by
// the replies of the contact requests, and announced to views by in-process notices.
#pragma once

#include "core/ManagerLock.h"
#include "core/OtherUser.h"
#include "core/Request.h"
#include "directory/SharedList.h"

#include <QString>

#include <memory>
#include <vector>

class TBindingEvent;
class TRowReader;
class TBitDocument;
class TContactGroup;

// Contact groups with a fixed meaning. The my-devices group exists only on the client.
constexpr qint32 MyContactsGroupId = 0;
constexpr qint32 StrangerGroupId = 1;
constexpr qint32 BlackListGroupId = 2;
constexpr qint32 MyDevicesGroupId = 99999;
// The name of that group and of its one entry, the user's own other devices, wherever they are
// named (the lists, the message box): the entry carries no name of its own.
QString MyDevicesName();

// Contacts and groups live as long as anyone holds them: a view or window that keeps one
// beyond the notice that named it takes a share (shared_from_this()). Taking an object out
// of the model, or a sign-in that rebuilds the model, then never frees it under its holder.
class TContact : public TOtherUser, public std::enable_shared_from_this<TContact> {
public:
    TContact();

    // The group whose list holds the contact; none for a contact of no group.
    std::shared_ptr<TContactGroup> ContactGroup() const { return FContactGroup.lock(); }
    void SetContactGroup(TContactGroup *AValue);
    const QString &RemarkName() const { return FRemarkName; }
    void SetRemarkName(const QString &AValue) { FRemarkName = AValue; }
    // Per-contact settings, 1 on and 0 off.
    qint32 HideWhenOnline() const { return FHideWhenOnline; }
    void SetHideWhenOnline(qint32 AValue) { FHideWhenOnline = AValue; }
    qint32 OnlineWhenHide() const { return FOnlineWhenHide; }
    void SetOnlineWhenHide(qint32 AValue) { FOnlineWhenHide = AValue; }
    qint32 RemindMeWhenLogin() const { return FRemindMeWhenLogin; }
    void SetRemindMeWhenLogin(qint32 AValue) { FRemindMeWhenLogin = AValue; }
    qint32 NoMessage() const { return FNoMessage; }
    void SetNoMessage(qint32 AValue) { FNoMessage = AValue; }

private:
    std::weak_ptr<TContactGroup> FContactGroup;
    QString FRemarkName;
    qint32 FHideWhenOnline = 0;
    qint32 FOnlineWhenHide = 0;
    qint32 FRemindMeWhenLogin = 0;
    qint32 FNoMessage = 0;
};

// The contacts of a group, in order.
class TContactList : public TSharedList<TContact> {};

class TContactGroup : public std::enable_shared_from_this<TContactGroup> {
public:
    TContactGroup();
    ~TContactGroup();
    TContactGroup(const TContactGroup &) = delete;
    TContactGroup &operator=(const TContactGroup &) = delete;

    // The first contact of this group whose id in decimal, or whose user name, equals the text.
    TContact *FindContact(const QString &AUserIdOrName) const;
    // Counts the contacts whose status is neither offline nor hidden.
    void UpdateOnlineCount();

    qint32 ContactGroupId() const { return FContactGroupId; }
    void SetContactGroupId(qint32 AValue) { FContactGroupId = AValue; }
    const QString &ContactGroupName() const { return FContactGroupName; }
    void SetContactGroupName(const QString &AValue) { FContactGroupName = AValue; }
    // The group's settings: the defaults that changing them pushes to each contact.
    qint16 HideWhenOnline() const { return FHideWhenOnline; }
    void SetHideWhenOnline(qint16 AValue) { FHideWhenOnline = AValue; }
    qint16 OnlineWhenHide() const { return FOnlineWhenHide; }
    void SetOnlineWhenHide(qint16 AValue) { FOnlineWhenHide = AValue; }
    qint16 RemindMeWhenLogin() const { return FRemindMeWhenLogin; }
    void SetRemindMeWhenLogin(qint16 AValue) { FRemindMeWhenLogin = AValue; }
    qint16 NoMessage() const { return FNoMessage; }
    void SetNoMessage(qint16 AValue) { FNoMessage = AValue; }
    qint32 OrderValue() const { return FOrderValue; }
    void SetOrderValue(qint32 AValue) { FOrderValue = AValue; }
    TDateTime CreateTime() const { return FCreateTime; }
    void SetCreateTime(TDateTime AValue) { FCreateTime = AValue; }
    TContactList *ContactList() const { return FContactList.get(); }
    qint32 OnlineCount() const { return FOnlineCount; }
    void SetOnlineCount(qint32 AValue) { FOnlineCount = AValue; }

private:
    qint32 FContactGroupId = 0;
    QString FContactGroupName;
    qint16 FHideWhenOnline = 0;
    qint16 FOnlineWhenHide = 0;
    qint16 FRemindMeWhenLogin = 0;
    qint16 FNoMessage = 0;
    qint32 FOrderValue = 0;
    TDateTime FCreateTime = 0;
    std::unique_ptr<TContactList> FContactList;
    qint32 FOnlineCount = 0;
};

// The groups in list order.
class TContactGroupList : public TSharedList<TContactGroup> {};

class TContactManager : public TManagerLock {
public:
    TContactManager();
    ~TContactManager();
    TContactManager(const TContactManager &) = delete;
    TContactManager &operator=(const TContactManager &) = delete;

    // Rebuilds the groups and contacts from the sign-in reply.
    void InitWhenLoginSuccess(TBitDocument *ADoc);
    // Marks every contact offline; the groups and contacts stay for the views.
    void UpdateDataWhenLogout();

    // Walk it under the lock.
    TContactGroupList *Groups() const { return FGroups.get(); }

    // The first contact, walking the groups and each group's contacts in order, whose id in
    // decimal or whose user name equals the text; with ALock under the lock.
    TContact *FindContact(const QString &AUserIdOrName, bool ALock);
    // The same, and the group that holds it.
    TContact *FindContact(const QString &AUserIdOrName, TContactGroup *&AContactGroup, bool ALock);
    // Groups 0, 1 and 2 are the fixed groups of the last sign-in; others are looked up.
    TContactGroup *GetContactGroup(qint32 AContactGroupId, bool ALock);
    TContactGroup *GetMyContactsGroup() { return GetContactGroup(MyContactsGroupId, true); }
    TContactGroup *GetStrangerGroup() { return GetContactGroup(StrangerGroupId, true); }
    TContactGroup *GetBlackListGroup() { return GetContactGroup(BlackListGroupId, true); }
    // "联系人/" and the name of the group that holds the user; empty for no contact.
    QString GetLongContractName(const QString &AUserIdOrName);
    // Makes an unknown user a stranger at once and asks the server to keep it so.
    void StrangerNeeded(qint32 AUserId, const QString &AUserName, const QString &ANickName,
                        const QString &AActualName, bool ALock);

    // The requests; each sends only while signed in and changes nothing until its reply. A
    // typed name goes as it is kept (FieldLimits.h): one that does not fit its field sends
    // nothing, and the request is refused here with the field's sentence.
    TRequest AddContactGroup(const QString &contactgroupname);
    TRequest RemoveContactGroup(qint32 contactgroupid);
    TRequest ChangeContactGroupName(qint32 contactgroupid, const QString &contactgroupname);
    TRequest ChangeContactGroupSetting(qint32 contactgroupid, qint16 hidewhenonline,
                                       qint16 onlinewhenhide, qint16 remindmewhenlogin,
                                       qint16 nomessage);
    TRequest AddContact(qint32 contactgroupid, qint32 contactid, const QString &remarkname);
    TRequest RemoveContact(qint32 contactid, bool ARemoveOtherSide);
    TRequest ChangeContactRemarkName(qint32 contactid, const QString &remarkname);
    TRequest MoveContact(qint32 contactid, qint32 contactgroupid);
    TRequest MoveToBlackList(qint32 contactid);
    TRequest ChangeContactSetting(qint32 contactid, qint16 hidewhenonline, qint16 onlinewhenhide,
                                  qint16 remindmewhenlogin, qint16 nomessage);

    void InstallBindingEvents();
    void UnInstallBindingEvents();

private:
    void OnAddContactGroupAckExecute(const TRowReader &reply);
    void OnRemoveContactGroupAckExecute(const TRowReader &reply);
    void OnChangeContactGroupNameAckExecute(const TRowReader &reply);
    void OnChangeContactGroupSettingAckExecute(const TRowReader &reply);
    void OnAddContactAckExecute(const TRowReader &reply);
    void OnRemoveContactAckExecute(const TRowReader &reply);
    void OnChangeContactRemarkNameAckExecute(const TRowReader &reply);
    void OnMoveContactAckExecute(const TRowReader &reply);
    void OnMoveToBlackListAckExecute(const TRowReader &reply);
    void OnChangeContactSettingAckExecute(const TRowReader &reply);
    void OnServer_MoveToBlackList(TBindingEvent *Sender);

    // Takes the first contact with that id out of its group into ATarget; false when the
    // user is no contact. Under the lock.
    bool MoveContactTo(qint32 AUserId, TContactGroup *ATarget);

    std::unique_ptr<TContactGroupList> FGroups;
    std::shared_ptr<TContactGroup> FMyContactsGroup;
    std::shared_ptr<TContactGroup> FStrangerGroup;
    std::shared_ptr<TContactGroup> FBlackListGroup;

    std::unique_ptr<TBindingEvent> FOnAddContactGroupAck;
    std::unique_ptr<TBindingEvent> FOnRemoveContactGroupAck;
    std::unique_ptr<TBindingEvent> FOnChangeContactGroupNameAck;
    std::unique_ptr<TBindingEvent> FOnChangeContactGroupSettingAck;
    std::unique_ptr<TBindingEvent> FOnAddContactAck;
    std::unique_ptr<TBindingEvent> FOnRemoveContactAck;
    std::unique_ptr<TBindingEvent> FOnChangeContactRemarkNameAck;
    std::unique_ptr<TBindingEvent> FOnMoveContactAck;
    std::unique_ptr<TBindingEvent> FOnMoveToBlackListAck;
    std::unique_ptr<TBindingEvent> FOnChangeContactSettingAck;
    std::unique_ptr<TBindingEvent> FOnServer_MoveToBlackList;
};
