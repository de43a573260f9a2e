#include "directory/Contacts.h"

#include "core/BindingEvents.h"
#include "core/BitDocument.h"
#include "core/CurrentUser.h"
#include "core/ExceptionLogger.h"
#include "core/FieldLimits.h"
#include "core/GlobalClient.h"
#include "core/Nodes.h"
#include "core/Notices.h"
#include "core/Request.h"
#include "directory/DirectoryNotices.h"
#include "directory/Recents.h"
#include "directory/RowReader.h"

#include <QCoreApplication>
#include <QDir>

namespace {

const TLogScope ContactsLog{"Client.Contacts", "TContactManager", "TNotifyFromServer"};

// Sends a request whose outcome the caller tells (not sent while signed out).
TRequest Send(TBitDocument &ADoc)
{
    if (!GlobalClient)
        return TRequest::NotSent(ADoc.Name());
    return GlobalClient->SendMainCmdData(ADoc);
}

// A request with a typed name: sent when the name fits its field, never cut; one that does not
// fit is refused here with the field's sentence.
TRequest SendFitting(TBitDocument &ADoc, const char *ANode, TTextField AField,
                     const QString &AText)
{
    if (!AddFieldText(ADoc.Root(), QLatin1String(ANode), AField, AText)) {
        ContactsLog.LogText(
            QStringLiteral("%1 not sent: a name longer than its field").arg(ADoc.Name()),
            "SendFitting");
        return TRequest::Refused(ADoc.Name(), FieldFaultText(AField, AText));
    }
    return Send(ADoc);
}

qint32 CurrentUserId()
{
    return GlobalClient && GlobalClient->CurrentUser() ? GlobalClient->CurrentUser()->UserId() : 0;
}

// A contact removed or blacklisted leaves the recent items.
void RemoveRecentItem(qint32 AUserId)
{
    if (GlobalClient)
        GlobalClient->RecentItemManager()->DropItem(1, QString::number(AUserId));
}

// A contact row of the sign-in reply ("$2", "$18" and "$19" are not read).
void ReadContactRow(const TRowReader &ARow, TContact &AContact)
{
    AContact.SetUserId(ARow.Int32(u"$1"));
    AContact.SetRemarkName(ARow.Text(u"$3"));
    AContact.SetHideWhenOnline(ARow.Int16(u"$4"));
    AContact.SetOnlineWhenHide(ARow.Int16(u"$5"));
    AContact.SetRemindMeWhenLogin(ARow.Int16(u"$6"));
    AContact.SetNoMessage(ARow.Int16(u"$7"));
    AContact.SetUserName(ARow.Text(u"$8"));
    AContact.SetUserType(ARow.Int16(u"$9"));
    AContact.SetNickName(ARow.Text(u"$10"));
    AContact.SetActualName(ARow.Text(u"$11"));
    AContact.SetSex(ARow.Sex(u"$12"));
    AContact.SetDepartId(ARow.Int32(u"$13"));
    AContact.SetDepartName(ARow.Text(u"$14"));
    AContact.SetFaceFile(ARow.Text(u"$15"));
    AContact.SetPhotoFile(ARow.Text(u"$16"));
    AContact.SetLoginStatus(ARow.LoginStatus(u"$17"));
    AContact.SetClientType(ARow.Byte(u"$17.1"));
    AContact.SetModifyTime(ARow.Float64(u"$20"));
}

// The contact record of the add-contact reply. Every node is checked before any is taken,
// so a record that lacks one changes nothing.
void ReadContactRecord(const TRowReader &AReply, TContact &AContact)
{
    for (const char16_t *name : {u"contactid", u"remarkname", u"hidewhenonline", u"onlinewhenhide",
                                 u"remindmewhenlogin", u"nomessage", u"username", u"usertype"})
        AReply.Need(name);
    ReadUserProfile(AReply, AContact, false);
    AContact.SetUserId(AReply.Int32(u"contactid"));
    AContact.SetRemarkName(AReply.Text(u"remarkname"));
    AContact.SetHideWhenOnline(AReply.Int16(u"hidewhenonline"));
    AContact.SetOnlineWhenHide(AReply.Int16(u"onlinewhenhide"));
    AContact.SetRemindMeWhenLogin(AReply.Int16(u"remindmewhenlogin"));
    AContact.SetNoMessage(AReply.Int16(u"nomessage"));
    AContact.SetUserName(AReply.Text(u"username"));
    AContact.SetUserType(AReply.Int16(u"usertype"));
}

bool CountsOnline(const TOtherUser &AUser)
{
    return AUser.LoginStatus() != lsOffline && AUser.LoginStatus() != lsHide;
}

} // namespace

// ---- Contacts and groups ---------------------------------------------------------------------

TContact::TContact()
{
    FOtherUserType = outContact;
}

void TContact::SetContactGroup(TContactGroup *AValue)
{
    FContactGroup = AValue ? AValue->weak_from_this() : std::weak_ptr<TContactGroup>();
}

TContactGroup::TContactGroup() : FContactList(std::make_unique<TContactList>()) {}

TContactGroup::~TContactGroup() = default;

TContact *TContactGroup::FindContact(const QString &AUserIdOrName) const
{
    const TUserIdOrName wanted(AUserIdOrName);
    for (int i = 0; i < FContactList->Count(); ++i) {
        if (wanted.Matches(*FContactList->Items(i)))
            return FContactList->Items(i);
    }
    return nullptr;
}

void TContactGroup::UpdateOnlineCount()
{
    qint32 online = 0;
    for (int i = 0; i < FContactList->Count(); ++i) {
        if (CountsOnline(*FContactList->Items(i)))
            ++online;
    }
    FOnlineCount = online;
}

// ---- Life cycle ------------------------------------------------------------------------------

TContactManager::TContactManager() : FGroups(std::make_unique<TContactGroupList>())
{
    InstallBindingEvents();
}

TContactManager::~TContactManager()
{
    UnInstallBindingEvents();
}

void TContactManager::InstallBindingEvents()
{
    // The replies change the model only when their "errorcode" is 0; the handlers get the
    // reply's root to read by name.
    const auto bind = [this](const char *name,
                             void (TContactManager::*handler)(const TRowReader &)) {
        return ContactsLog.Bind(this, QString::fromLatin1(name),
                                [handler](TContactManager *self, const TBitDocument &doc) {
                                    const TRowReader reply(doc.Root());
                                    if (reply.Int32(u"errorcode") == 0)
                                        (self->*handler)(reply);
                                });
    };
    FOnAddContactGroupAck =
        bind("Contacts.AddContactGroup[ACK]", &TContactManager::OnAddContactGroupAckExecute);
    FOnRemoveContactGroupAck =
        bind("Contacts.RemoveContactGroup[ACK]", &TContactManager::OnRemoveContactGroupAckExecute);
    FOnChangeContactGroupNameAck = bind("Contacts.ChangeContactGroupName[ACK]",
                                        &TContactManager::OnChangeContactGroupNameAckExecute);
    FOnChangeContactGroupSettingAck =
        bind("Contacts.ChangeContactGroupSetting[ACK]",
             &TContactManager::OnChangeContactGroupSettingAckExecute);
    // A refused addition is told too: the windows waiting for it must not wait in vain.
    FOnAddContactAck =
        ContactsLog.Bind(this, QStringLiteral("Contacts.AddContact[ACK]"),
                         [](TContactManager *self, const TBitDocument &doc) {
                             const TRowReader reply(doc.Root());
                             const qint32 code = reply.Int32(u"errorcode");
                             if (code == 0)
                                 self->OnAddContactAckExecute(reply);
                             else
                                 Notices::OnAddContactFailed.Fire(reply.Int32(u"contactid"), code);
                         });
    FOnRemoveContactAck =
        bind("Contacts.RemoveContact[ACK]", &TContactManager::OnRemoveContactAckExecute);
    FOnChangeContactRemarkNameAck = bind("Contacts.ChangeContactRemarkName[ACK]",
                                         &TContactManager::OnChangeContactRemarkNameAckExecute);
    FOnMoveContactAck =
        bind("Contacts.MoveContact[ACK]", &TContactManager::OnMoveContactAckExecute);
    FOnMoveToBlackListAck =
        bind("Contacts.MoveToBlackList[ACK]", &TContactManager::OnMoveToBlackListAckExecute);
    FOnChangeContactSettingAck = bind("Contacts.ChangeContactSetting[ACK]",
                                      &TContactManager::OnChangeContactSettingAckExecute);
    FOnServer_MoveToBlackList = ContactsLog.Bind(this, QStringLiteral("Server:MoveToBlackList"),
                                                 &TContactManager::OnServer_MoveToBlackList,
                                                 QStringLiteral("OnServer_MoveToBlackList"));
}

void TContactManager::UnInstallBindingEvents()
{
    FOnAddContactGroupAck.reset();
    FOnRemoveContactGroupAck.reset();
    FOnChangeContactGroupNameAck.reset();
    FOnChangeContactGroupSettingAck.reset();
    FOnAddContactAck.reset();
    FOnRemoveContactAck.reset();
    FOnChangeContactRemarkNameAck.reset();
    FOnMoveContactAck.reset();
    FOnMoveToBlackListAck.reset();
    FOnChangeContactSettingAck.reset();
    FOnServer_MoveToBlackList.reset();
}

QString MyDevicesName()
{
    return QCoreApplication::translate("TContactManager", "我的设备");
}

void TContactManager::InitWhenLoginSuccess(TBitDocument *ADoc)
{
    ContactsLog.Guard("InitWhenLoginSuccess", [&] {
        auto guard = Guard();
        FGroups->Clear();
        const qint32 me = CurrentUserId();
        const TRowReader reply(ADoc->Root());

        // The user's own entry, through which the user reaches the same account on other
        // devices; it comes first, so looking up the own id finds it.
        auto devices = std::make_shared<TContactGroup>();
        devices->SetContactGroupId(MyDevicesGroupId);
        devices->SetContactGroupName(MyDevicesName());
        FGroups->Add(devices);
        auto own = std::make_shared<TContact>();
        own->SetUserId(me);
        own->SetContactGroup(devices.get());
        own->SetFaceFile(QDir(TGlobalClient::GetAppPath_Images_WebBrowser())
                             .filePath(QStringLiteral("myDevice.png")));
        own->RebuildFaceImage();
        if (const TBitNode *node = reply.Find(u"userdata_clienttype")) {
            const quint8 clientType = node->ReadUInt8();
            own->SetClientType(clientType);
            // The kinds of a phone or tablet signed in beside this desktop.
            const int kind = clientType & 0x7F;
            if (kind >= 3 && kind <= 6)
                own->SetLoginStatus(lsOnline);
        }
        devices->ContactList()->Add(own);
        devices->UpdateOnlineCount();

        const TBitNode *groups = reply.Find(u"contactgroups");
        if (!groups)
            return;
        for (const TBitNode *groupRow : *groups->ChildNodes()) {
            const TRowReader row(groupRow);
            auto group = std::make_shared<TContactGroup>();
            group->SetContactGroupId(row.Int32(u"$1"));
            group->SetContactGroupName(row.Text(u"$2"));
            group->SetHideWhenOnline(row.Int16(u"$3"));
            group->SetOnlineWhenHide(row.Int16(u"$4"));
            group->SetRemindMeWhenLogin(row.Int16(u"$5"));
            group->SetNoMessage(row.Int16(u"$6"));
            FGroups->Add(group);
            switch (group->ContactGroupId()) {
            case MyContactsGroupId:
                FMyContactsGroup = group;
                break;
            case StrangerGroupId:
                FStrangerGroup = group;
                break;
            case BlackListGroupId:
                FBlackListGroup = group;
                break;
            default:
                break;
            }
            for (const TBitNode *contactRow : *row.Need(u"contacts")->ChildNodes()) {
                const TRowReader fields(contactRow);
                if (fields.Int32(u"$1") == me)
                    continue;
                auto contact = std::make_shared<TContact>();
                ReadContactRow(fields, *contact);
                contact->SetContactGroup(group.get());
                group->ContactList()->Add(contact);
                QueueMissingFiles(*contact);
                if (!contact->FaceFile().isEmpty())
                    contact->RebuildFaceImage();
            }
            group->UpdateOnlineCount();
        }
    });
}

void TContactManager::UpdateDataWhenLogout()
{
    ContactsLog.Guard("UpdateDataWhenLogout", [&] {
        auto guard = Guard();
        for (int g = 0; g < FGroups->Count(); ++g) {
            TContactGroup *group = FGroups->Items(g);
            for (int c = 0; c < group->ContactList()->Count(); ++c)
                group->ContactList()->Items(c)->SetLoginStatus(lsOffline);
            group->UpdateOnlineCount();
        }
    });
}

// ---- Look-ups --------------------------------------------------------------------------------

TContact *TContactManager::FindContact(const QString &AUserIdOrName, bool ALock)
{
    TContactGroup *group = nullptr;
    return FindContact(AUserIdOrName, group, ALock);
}

TContact *TContactManager::FindContact(const QString &AUserIdOrName, TContactGroup *&AContactGroup,
                                       bool ALock)
{
    AContactGroup = nullptr;
    return ContactsLog.Guard("FindContact", nullptr, [&]() -> TContact * {
        std::unique_lock<std::recursive_mutex> guard;
        if (ALock)
            guard = Guard();
        const TUserIdOrName wanted(AUserIdOrName);
        for (int g = 0; g < FGroups->Count(); ++g) {
            TContactGroup *group = FGroups->Items(g);
            TContactList *list = group->ContactList();
            for (int c = 0; c < list->Count(); ++c) {
                if (wanted.Matches(*list->Items(c))) {
                    AContactGroup = group;
                    return list->Items(c);
                }
            }
        }
        return nullptr;
    });
}

TContactGroup *TContactManager::GetContactGroup(qint32 AContactGroupId, bool ALock)
{
    switch (AContactGroupId) {
    case MyContactsGroupId:
        return FMyContactsGroup.get();
    case StrangerGroupId:
        return FStrangerGroup.get();
    case BlackListGroupId:
        return FBlackListGroup.get();
    default:
        break;
    }
    std::unique_lock<std::recursive_mutex> guard;
    if (ALock)
        guard = Guard();
    for (int g = 0; g < FGroups->Count(); ++g) {
        if (FGroups->Items(g)->ContactGroupId() == AContactGroupId)
            return FGroups->Items(g);
    }
    return nullptr;
}

QString TContactManager::GetLongContractName(const QString &AUserIdOrName)
{
    return ContactsLog.Guard("GetLongContractName", QString(), [&]() -> QString {
        auto guard = Guard();
        TContactGroup *group = nullptr;
        if (FindContact(AUserIdOrName, group, true) && group)
            return QStringLiteral("联系人/") + group->ContactGroupName();
        return QString();
    });
}

void TContactManager::StrangerNeeded(qint32 AUserId, const QString &AUserName,
                                     const QString &ANickName, const QString &AActualName,
                                     bool ALock)
{
    ContactsLog.Guard("StrangerNeeded", [&] {
        std::unique_lock<std::recursive_mutex> guard;
        if (ALock)
            guard = Guard();
        if (FindContact(QString::number(AUserId), false))
            return;
        if (!FStrangerGroup)
            throw Exception(QStringLiteral("There is no stranger group before a sign-in"));
        auto contact = std::make_shared<TContact>();
        contact->SetUserId(AUserId);
        contact->SetUserName(AUserName);
        contact->SetNickName(ANickName);
        contact->SetActualName(AActualName);
        contact->SetSex(usNone);
        contact->SetContactGroup(FStrangerGroup.get());
        FStrangerGroup->ContactList()->Insert(0, contact);
        Notices::OnAddContact.Fire(StrangerGroupId, AUserId);
        // The server keeps the stranger for the program's own lists.
        AddContact(StrangerGroupId, AUserId, QString()).Background();
    });
}

// ---- Requests --------------------------------------------------------------------------------

TRequest TContactManager::AddContactGroup(const QString &contactgroupname)
{
    TBitDocument doc;
    doc.SetName(QStringLiteral("Contacts.AddContactGroup"));
    return SendFitting(doc, "contactgroupname", TTextField::ContactGroupName, contactgroupname);
}

TRequest TContactManager::RemoveContactGroup(qint32 contactgroupid)
{
    TBitDocument doc;
    doc.SetName(QStringLiteral("Contacts.RemoveContactGroup"));
    Nodes::Int32(doc.Root(), QStringLiteral("contactgroupid"), contactgroupid);
    return Send(doc);
}

TRequest TContactManager::ChangeContactGroupName(qint32 contactgroupid,
                                                 const QString &contactgroupname)
{
    TBitDocument doc;
    doc.SetName(QStringLiteral("Contacts.ChangeContactGroupName"));
    Nodes::Int32(doc.Root(), QStringLiteral("contactgroupid"), contactgroupid);
    return SendFitting(doc, "contactgroupname", TTextField::ContactGroupName, contactgroupname);
}

TRequest TContactManager::ChangeContactGroupSetting(qint32 contactgroupid, qint16 hidewhenonline,
                                                    qint16 onlinewhenhide,
                                                    qint16 remindmewhenlogin, qint16 nomessage)
{
    TBitDocument doc;
    doc.SetName(QStringLiteral("Contacts.ChangeContactGroupSetting"));
    Nodes::Int32(doc.Root(), QStringLiteral("contactgroupid"), contactgroupid);
    Nodes::Int16(doc.Root(), QStringLiteral("hidewhenonline"), hidewhenonline);
    Nodes::Int16(doc.Root(), QStringLiteral("onlinewhenhide"), onlinewhenhide);
    Nodes::Int16(doc.Root(), QStringLiteral("remindmewhenlogin"), remindmewhenlogin);
    Nodes::Int16(doc.Root(), QStringLiteral("nomessage"), nomessage);
    return Send(doc);
}

TRequest TContactManager::AddContact(qint32 contactgroupid, qint32 contactid,
                                     const QString &remarkname)
{
    TBitDocument doc;
    doc.SetName(QStringLiteral("Contacts.AddContact"));
    Nodes::Int32(doc.Root(), QStringLiteral("contactgroupid"), contactgroupid);
    Nodes::Int32(doc.Root(), QStringLiteral("contactid"), contactid);
    return SendFitting(doc, "remarkname", TTextField::RemarkName, remarkname);
}

TRequest TContactManager::RemoveContact(qint32 contactid, bool ARemoveOtherSide)
{
    TBitDocument doc;
    doc.SetName(QStringLiteral("Contacts.RemoveContact"));
    Nodes::Int32(doc.Root(), QStringLiteral("contactid"), contactid);
    Nodes::Int16(doc.Root(), QStringLiteral("removeotherside"), ARemoveOtherSide ? 1 : 0);
    return Send(doc);
}

TRequest TContactManager::ChangeContactRemarkName(qint32 contactid, const QString &remarkname)
{
    TBitDocument doc;
    doc.SetName(QStringLiteral("Contacts.ChangeContactRemarkName"));
    Nodes::Int32(doc.Root(), QStringLiteral("contactid"), contactid);
    return SendFitting(doc, "remarkname", TTextField::RemarkName, remarkname);
}

TRequest TContactManager::MoveContact(qint32 contactid, qint32 contactgroupid)
{
    TBitDocument doc;
    doc.SetName(QStringLiteral("Contacts.MoveContact"));
    Nodes::Int32(doc.Root(), QStringLiteral("contactid"), contactid);
    Nodes::Int32(doc.Root(), QStringLiteral("contactgroupid"), contactgroupid);
    return Send(doc);
}

TRequest TContactManager::MoveToBlackList(qint32 contactid)
{
    TBitDocument doc;
    doc.SetName(QStringLiteral("Contacts.MoveToBlackList"));
    Nodes::Int32(doc.Root(), QStringLiteral("contactid"), contactid);
    return Send(doc);
}

TRequest TContactManager::ChangeContactSetting(qint32 contactid, qint16 hidewhenonline,
                                               qint16 onlinewhenhide, qint16 remindmewhenlogin,
                                               qint16 nomessage)
{
    TBitDocument doc;
    doc.SetName(QStringLiteral("Contacts.ChangeContactSetting"));
    Nodes::Int32(doc.Root(), QStringLiteral("contactid"), contactid);
    Nodes::Int16(doc.Root(), QStringLiteral("hidewhenonline"), hidewhenonline);
    Nodes::Int16(doc.Root(), QStringLiteral("onlinewhenhide"), onlinewhenhide);
    Nodes::Int16(doc.Root(), QStringLiteral("remindmewhenlogin"), remindmewhenlogin);
    Nodes::Int16(doc.Root(), QStringLiteral("nomessage"), nomessage);
    return Send(doc);
}

// ---- Replies and pushes ----------------------------------------------------------------------

bool TContactManager::MoveContactTo(qint32 AUserId, TContactGroup *ATarget)
{
    TContactGroup *source = nullptr;
    TContact *contact = FindContact(QString::number(AUserId), source, false);
    if (!contact)
        return false;
    // Our own share keeps the contact alive between the two lists.
    const std::shared_ptr<TContact> keep = contact->shared_from_this();
    source->ContactList()->Remove(contact);
    source->UpdateOnlineCount();
    ATarget->ContactList()->Add(keep);
    contact->SetContactGroup(ATarget);
    ATarget->UpdateOnlineCount();
    return true;
}

void TContactManager::OnAddContactGroupAckExecute(const TRowReader &reply)
{
    auto group = std::make_shared<TContactGroup>();
    group->SetContactGroupId(reply.Int32(u"contactgroupid"));
    group->SetContactGroupName(reply.Text(u"contactgroupname"));
    group->SetHideWhenOnline(reply.Int16(u"hidewhenonline"));
    group->SetOnlineWhenHide(reply.Int16(u"onlinewhenhide"));
    group->SetRemindMeWhenLogin(reply.Int16(u"remindmewhenlogin"));
    group->SetNoMessage(reply.Int16(u"nomessage"));
    group->SetOrderValue(reply.Int16(u"ordervalue"));
    group->SetCreateTime(UTCToLocalTime(reply.Float64(u"createtime")));
    {
        auto guard = Guard();
        // A second group of the same id would hide the first from every look-up.
        if (GetContactGroup(group->ContactGroupId(), false))
            throw Exception(QStringLiteral("The contact group %1 exists already")
                                .arg(group->ContactGroupId()));
        FGroups->Add(group);
    }
    Notices::OnAddContactGroup.Fire(group->ContactGroupId());
}

void TContactManager::OnRemoveContactGroupAckExecute(const TRowReader &reply)
{
    const qint32 groupId = reply.Int32(u"contactgroupid");
    Notices::OnRemoveContactGroup.Fire(groupId);
    auto guard = Guard();
    if (groupId == MyContactsGroupId || groupId == StrangerGroupId || groupId == BlackListGroupId)
        return;
    TContactGroup *group = GetContactGroup(groupId, false);
    if (!group)
        throw Exception(QStringLiteral("No contact group %1 to remove").arg(groupId));
    if (!FMyContactsGroup)
        throw Exception(QStringLiteral("No group to take the contacts of group %1").arg(groupId));
    const std::shared_ptr<TContactGroup> keep = group->shared_from_this();
    TContactList *contacts = group->ContactList();
    while (contacts->Count() > 0) {
        TContact *contact = contacts->Items(0);
        const std::shared_ptr<TContact> moving = contact->shared_from_this();
        contacts->Remove(contact);
        FMyContactsGroup->ContactList()->Add(moving);
        contact->SetContactGroup(FMyContactsGroup.get());
    }
    FMyContactsGroup->UpdateOnlineCount();
    FGroups->Remove(group);
}

void TContactManager::OnChangeContactGroupNameAckExecute(const TRowReader &reply)
{
    const qint32 groupId = reply.Int32(u"contactgroupid");
    const QString name = reply.Text(u"contactgroupname");
    bool known = false;
    {
        auto guard = Guard();
        if (TContactGroup *group = GetContactGroup(groupId, false)) {
            group->SetContactGroupName(name);
            known = true;
        }
    }
    Notices::OnChangeContactGroupName.Fire(groupId);
    if (!known)
        throw Exception(QStringLiteral("No contact group %1 to rename").arg(groupId));
}

void TContactManager::OnChangeContactGroupSettingAckExecute(const TRowReader &reply)
{
    const qint32 groupId = reply.Int32(u"contactgroupid");
    const qint16 hide = reply.Int16(u"hidewhenonline");
    const qint16 online = reply.Int16(u"onlinewhenhide");
    const qint16 remind = reply.Int16(u"remindmewhenlogin");
    const qint16 noMessage = reply.Int16(u"nomessage");
    bool known = false;
    {
        auto guard = Guard();
        if (TContactGroup *group = GetContactGroup(groupId, false)) {
            group->SetHideWhenOnline(hide);
            group->SetOnlineWhenHide(online);
            group->SetRemindMeWhenLogin(remind);
            group->SetNoMessage(noMessage);
            // The group's values become each contact's when the server confirms them.
            for (int c = 0; c < group->ContactList()->Count(); ++c)
                // Each contact's change follows the group's, asked by the person.
                ChangeContactSetting(group->ContactList()->Items(c)->UserId(), hide, online,
                                     remind, noMessage)
                    .TellOnFailure(group->ContactList()->Items(c)->GetShowTrueName(false));
            known = true;
        }
    }
    Notices::OnChangeContactGroupSetting.Fire(groupId);
    if (!known)
        throw Exception(QStringLiteral("No contact group %1 to set").arg(groupId));
}

void TContactManager::OnAddContactAckExecute(const TRowReader &reply)
{
    const qint32 userId = reply.Int32(u"contactid");
    const qint32 groupId = reply.Int32(u"contactgroupid");
    auto contact = std::make_shared<TContact>();
    ReadContactRecord(reply, *contact);
    bool added = false;
    {
        auto guard = Guard();
        if (TContact *known = FindContact(QString::number(userId), false)) {
            // A user already held (a stranger, say) keeps its place.
            ReadContactRecord(reply, *known);
        } else {
            TContactGroup *group = GetContactGroup(groupId, false);
            if (!group)
                throw Exception(
                    QStringLiteral("No contact group %1 for user %2").arg(groupId).arg(userId));
            contact->SetContactGroup(group);
            group->ContactList()->Add(contact);
            group->UpdateOnlineCount();
            contact->RebuildFaceImage();
            contact->TryDownloadFaceFile(false);
            contact->TryDownloadPhotoFile(false);
            added = true;
        }
    }
    if (added)
        Notices::OnAddContact.Fire(groupId, userId);
    else
        Notices::OnOtherUserInfoChanged.Fire(userId);
}

void TContactManager::OnRemoveContactAckExecute(const TRowReader &reply)
{
    const qint32 userId = reply.Int32(u"contactid");
    RemoveRecentItem(userId);
    Notices::OnRemoveContact.Fire(userId);
    auto guard = Guard();
    TContactGroup *group = nullptr;
    TContact *contact = FindContact(QString::number(userId), group, false);
    if (!contact)
        return;
    // Whoever still holds the contact keeps it, now of no group.
    const std::shared_ptr<TContact> keep = contact->shared_from_this();
    group->ContactList()->Remove(contact);
    group->UpdateOnlineCount();
    contact->SetContactGroup(nullptr);
}

void TContactManager::OnChangeContactRemarkNameAckExecute(const TRowReader &reply)
{
    const qint32 userId = reply.Int32(u"contactid");
    const QString remark = reply.Text(u"remarkname");
    {
        auto guard = Guard();
        if (TContact *contact = FindContact(QString::number(userId), false))
            contact->SetRemarkName(remark);
    }
    Notices::OnChangeContactRemarkName.Fire(userId);
}

void TContactManager::OnChangeContactSettingAckExecute(const TRowReader &reply)
{
    const qint32 userId = reply.Int32(u"contactid");
    const qint16 hide = reply.Int16(u"hidewhenonline");
    const qint16 online = reply.Int16(u"onlinewhenhide");
    const qint16 remind = reply.Int16(u"remindmewhenlogin");
    const qint16 noMessage = reply.Int16(u"nomessage");
    {
        auto guard = Guard();
        if (TContact *contact = FindContact(QString::number(userId), false)) {
            contact->SetHideWhenOnline(hide);
            contact->SetOnlineWhenHide(online);
            contact->SetRemindMeWhenLogin(remind);
            contact->SetNoMessage(noMessage);
        }
    }
    Notices::OnChangeContactSetting.Fire(userId);
}

void TContactManager::OnMoveContactAckExecute(const TRowReader &reply)
{
    const qint32 userId = reply.Int32(u"contactid");
    const qint32 groupId = reply.Int32(u"contactgroupid");
    {
        auto guard = Guard();
        TContactGroup *target = GetContactGroup(groupId, false);
        if (!target)
            throw Exception(QStringLiteral("No contact group %1 to move user %2 into")
                                .arg(groupId)
                                .arg(userId));
        MoveContactTo(userId, target);
    }
    Notices::OnMoveContact.Fire(userId, groupId);
}

void TContactManager::OnMoveToBlackListAckExecute(const TRowReader &reply)
{
    const qint32 userId = reply.Int32(u"contactid");
    RemoveRecentItem(userId);
    {
        auto guard = Guard();
        if (!FBlackListGroup)
            throw Exception(QStringLiteral("No blacklist to move user %1 into").arg(userId));
        MoveContactTo(userId, FBlackListGroup.get());
    }
    Notices::OnMoveToBlackList.Fire(userId);
}

void TContactManager::OnServer_MoveToBlackList(TBindingEvent *Sender)
{
    const TBitDocument *doc = Sender->Param1As<TBitDocument>();
    if (!doc)
        throw Exception(QStringLiteral("A push without its document"));
    const QString userId = QString::number(TRowReader(doc->Root()).Int32(u"userid"));
    if (GlobalClient && !GlobalClient->WhoMoveMeToBlackList().contains(userId))
        GlobalClient->WhoMoveMeToBlackList().append(userId);
}
