// The signed-in user's recent conversations (contacts, groups and rooms), most recent first.
// The list lives on the server; the client changes its copy only when the server confirms.
#pragma once

#include "core/Common.h"
#include "core/ManagerLock.h"
#include "core/Request.h"
#include "directory/SharedList.h"

#include <QSet>
#include <QString>

#include <memory>

class TBindingEvent;
class TBitDocument;
class TContact;
class TGroup;
class TRoom;
struct TTeamKind;

// The kinds of recent items.
constexpr quint8 ritContact = 1;
constexpr quint8 ritGroup = 2;
constexpr quint8 ritRoom = 3;

class TRecentItem {
public:
    qint64 SID() const { return FSID; }
    void SetSID(qint64 v) { FSID = v; }
    quint8 ItemType() const { return FItemType; }
    void SetItemType(quint8 v) { FItemType = v; }
    const QString &ItemValue() const { return FItemValue; }
    void SetItemValue(const QString &v) { FItemValue = v; }
    TDateTime CreateTime() const { return FCreateTime; }
    void SetCreateTime(TDateTime v) { FCreateTime = v; }
    // The object the entry stands for; only the one of the entry's kind is set.
    TContact *Contact() const { return FContact.get(); }
    void SetContact(std::shared_ptr<TContact> v) { FContact = std::move(v); }
    TGroup *Group() const { return FGroup.get(); }
    void SetGroup(std::shared_ptr<TGroup> v) { FGroup = std::move(v); }
    TRoom *Room() const { return FRoom.get(); }
    void SetRoom(std::shared_ptr<TRoom> v) { FRoom = std::move(v); }

private:
    qint64 FSID = 0;
    quint8 FItemType = 0;
    QString FItemValue;
    TDateTime FCreateTime = 0;
    // A contact, group or room left behind by its manager lives on while an entry still
    // refers to it.
    std::shared_ptr<TContact> FContact;
    std::shared_ptr<TGroup> FGroup;
    std::shared_ptr<TRoom> FRoom;
};

// Index 0 is the most recent entry.
class TRecentItemList : public TSharedList<TRecentItem> {};

class TRecentItemManager : public TManagerLock {
public:
    TRecentItemManager();
    ~TRecentItemManager();
    TRecentItemManager(const TRecentItemManager &) = delete;
    TRecentItemManager &operator=(const TRecentItemManager &) = delete;

    TRecentItemList *RecentItems() { return &FRecentItems; }

    // Rebuilds the list from the sign-in reply's "items".
    void InitWhenLoginSuccess(TBitDocument *ADoc);
    // The list stays readable after sign-out until the next sign-in rebuilds it.
    void UpdateDataWhenLogout() {}

    // The first entry of that kind whose value equals the text without regard to case.
    TRecentItem *FindItem(quint8 AItemType, const QString &AItemValue, bool ALockList);
    TRecentItem *FindItemBySID(qint64 ASID, bool ALockList);

    // Ask the server to put the contact, group or room on top; the list follows the reply.
    void AddContact(qint32 AUserId);
    void AddGroup(qint32 AGroupId);
    void AddRoom(qint32 ARoomId);
    void AddTeam(const TTeamKind &AKind, qint32 AId);
    // Asks the server to remove the entry and announces the removal once asked; the entry
    // stays until the server confirms, and its row comes back when the request fails.
    TRequest RemoveItem(quint8 AItemType, const QString &AItemValue);
    // The entry's conversation is gone (a team left or dissolved, a contact removed): its row
    // goes at once, whatever becomes of the request that asks the server to forget it too.
    // The entry stays until the server confirms.
    void DropItem(quint8 AItemType, const QString &AItemValue);

    void InstallBindingEvents();
    void UnInstallBindingEvents();

private:
    void Add(quint8 AItemType, qint32 AId, const char *AOperation);
    // The entry of a kind and value with its object; nullptr when the object is unknown.
    std::shared_ptr<TRecentItem> Resolve(quint8 AItemType, const QString &AItemValue);
    void OnAddRecentItemAckExecute(TBindingEvent *Sender);
    void OnRemoveRecentItemAckExecute(TBindingEvent *Sender);

    // Marks the entry of ASID as being removed until the server's answer: its row is gone, so
    // it is no longer "on top" for an item used again meanwhile.
    void SetRemoving(qint64 ASID, bool ARemoving);

    TRecentItemList FRecentItems;
    // The server ids of entries whose removal was asked and not yet answered (under the lock).
    QSet<qint64> FRemoving;
    std::unique_ptr<TBindingEvent> FOnAddRecentItemAck;
    std::unique_ptr<TBindingEvent> FOnRemoveRecentItemAck;
};
