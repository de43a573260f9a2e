#include "directory/Recents.h"

#include "core/BindingEvents.h"
#include "core/BitDocument.h"
#include "core/Exception.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "core/RefusalTexts.h"
#include "core/Request.h"
#include "directory/Contacts.h"
#include "directory/DirectoryNotices.h"
#include "directory/Groups.h"
#include "directory/Rooms.h"

#include <cmath>
#include <cstdint>

namespace {

const TLogScope RecentsLog{"Client.Recents", "TRecentItemManager", "TNotifyFromServer"};

// The server's code for an entry it no longer has.
constexpr qint32 ErrorNoSuchItem = 4;

const TBitNode *Need(const TBitNode *parent, const char *name)
{
    const TBitNode *node = parent->ChildNodes()->FindNode(QString::fromLatin1(name));
    if (!node)
        throw Exception(QStringLiteral("Missing node ") + QLatin1String(name));
    return node;
}

TDateTime LocalTime(const TBitNode *parent, const char *name)
{
    const double utc = Need(parent, name)->ReadFloat64();
    return std::isfinite(utc) ? UTCToLocalTime(utc) : 0;
}

// The id an entry's value names; 0 when the value is not a number.
qint32 IdOf(const QString &value)
{
    bool ok = false;
    const qint32 id = value.toInt(&ok);
    return ok ? id : 0;
}

bool Logined()
{
    return GlobalClient && GlobalClient->Logined();
}

} // namespace

TRecentItemManager::TRecentItemManager()
{
    InstallBindingEvents();
}

TRecentItemManager::~TRecentItemManager()
{
    UnInstallBindingEvents();
}

void TRecentItemManager::InstallBindingEvents()
{
    FOnAddRecentItemAck = RecentsLog.Bind(this, QStringLiteral("RecentItems.AddRecentItem[ACK]"),
                                          &TRecentItemManager::OnAddRecentItemAckExecute);
    FOnRemoveRecentItemAck =
        RecentsLog.Bind(this, QStringLiteral("RecentItems.RemoveRecentItem[ACK]"),
                        &TRecentItemManager::OnRemoveRecentItemAckExecute);
}

void TRecentItemManager::UnInstallBindingEvents()
{
    FOnAddRecentItemAck.reset();
    FOnRemoveRecentItemAck.reset();
}

std::shared_ptr<TRecentItem> TRecentItemManager::Resolve(quint8 AItemType,
                                                         const QString &AItemValue)
{
    auto item = std::make_shared<TRecentItem>();
    item->SetItemType(AItemType);
    item->SetItemValue(AItemValue);
    const qint32 id = IdOf(AItemValue);
    switch (AItemType) {
    case ritContact: {
        TContact *contact = GlobalClient->ContactManager()->FindContact(QString::number(id), true);
        if (!contact)
            return nullptr;
        item->SetContact(contact->shared_from_this());
        break;
    }
    case ritGroup: {
        TGroupManager *groups = GlobalClient->GroupManager();
        auto guard = groups->Guard();
        TGroup *group = groups->FindGroup(id, false);
        if (!group)
            return nullptr;
        item->SetGroup(group->Shared());
        break;
    }
    case ritRoom: {
        TRoomManager *rooms = GlobalClient->RoomManager();
        auto guard = rooms->Guard();
        TRoom *room = rooms->FindRoom(id, false);
        if (!room)
            return nullptr;
        item->SetRoom(room->Shared());
        break;
    }
    default:
        break; // another kind stands for no object
    }
    return item;
}

void TRecentItemManager::InitWhenLoginSuccess(TBitDocument *ADoc)
{
    RecentsLog.Guard("InitWhenLoginSuccess", [&] {
        // The list changes only under its lock: views may be walking it. Entries of the last
        // sign-in that a view still holds live on until it lets go.
        auto guard = Guard();
        FRecentItems.Clear();
        FRemoving.clear();
        const TBitNode *rows = Need(ADoc->Root(), "items");
        for (const TBitNode *row : *rows->ChildNodes()) {
            const quint8 kind = Need(row, "itemtype")->ReadUInt8();
            const QString value = Need(row, "itemvalue")->ReadString();
            if (IdOf(value) == 0)
                continue;
            std::shared_ptr<TRecentItem> item = Resolve(kind, value);
            if (!item)
                continue; // a contact, group or room the user no longer has
            item->SetSID(Need(row, "sid")->ReadInt64());
            item->SetCreateTime(LocalTime(row, "createtime"));
            FRecentItems.Add(std::move(item));
        }
    });
}

TRecentItem *TRecentItemManager::FindItem(quint8 AItemType, const QString &AItemValue,
                                          bool ALockList)
{
    return RecentsLog.Guard("FindItem", nullptr, [&]() -> TRecentItem * {
        std::unique_lock<std::recursive_mutex> guard;
        if (ALockList)
            guard = Guard();
        for (const auto &item : FRecentItems) {
            if (item->ItemType() == AItemType
                && item->ItemValue().compare(AItemValue, Qt::CaseInsensitive) == 0)
                return item.get();
        }
        return nullptr;
    });
}

TRecentItem *TRecentItemManager::FindItemBySID(qint64 ASID, bool ALockList)
{
    return RecentsLog.Guard("FindItemBySID", nullptr, [&]() -> TRecentItem * {
        std::unique_lock<std::recursive_mutex> guard;
        if (ALockList)
            guard = Guard();
        for (const auto &item : FRecentItems) {
            if (item->SID() == ASID)
                return item.get();
        }
        return nullptr;
    });
}

void TRecentItemManager::AddContact(qint32 AUserId)
{
    Add(ritContact, AUserId, "AddContact");
}

void TRecentItemManager::AddGroup(qint32 AGroupId)
{
    Add(ritGroup, AGroupId, "AddGroup");
}

void TRecentItemManager::AddRoom(qint32 ARoomId)
{
    Add(ritRoom, ARoomId, "AddRoom");
}

void TRecentItemManager::AddTeam(const TTeamKind &AKind, qint32 AId)
{
    if (AKind.RecentItemType == ritRoom)
        AddRoom(AId);
    else
        AddGroup(AId);
}

void TRecentItemManager::Add(quint8 AItemType, qint32 AId, const char *AOperation)
{
    RecentsLog.Guard(AOperation, [&] {
        const QString value = QString::number(AId);
        {
            auto guard = Guard();
            TRecentItem *item = FindItem(AItemType, value, false);
            // An entry whose removal is under way has no row: it is added again.
            if (item && FRecentItems.IndexOf(item) == 0 && !FRemoving.contains(item->SID()))
                return; // already on top
        }
        if (!Logined())
            return;
        TBitDocument request;
        request.SetName(QStringLiteral("RecentItems.AddRecentItem"));
        TBitDocument::CreateNode<TBitNode_Int16>(request.Root(), QStringLiteral("itemtype"))
            ->SetValue(AItemType);
        TBitDocument::CreateNode<TBitNode_String>(request.Root(), QStringLiteral("itemvalue"))
            ->SetValue(value);
        GlobalClient->SendMainCmdData(request).Background();
    });
}

namespace {

void FillRemoval(TBitDocument &ARequest, qint64 ASID)
{
    ARequest.SetName(QStringLiteral("RecentItems.RemoveRecentItem"));
    TBitDocument::CreateNode<TBitNode_Int64>(ARequest.Root(), QStringLiteral("sid"))
        ->SetValue(ASID);
}

} // namespace

TRequest TRecentItemManager::RemoveItem(quint8 AItemType, const QString &AItemValue)
{
    const QString name = QStringLiteral("RecentItems.RemoveRecentItem");
    return RecentsLog.Guard(
        "RemoveItem", TRequest::NotSent(name, RequestTexts::NotBuilt()), [&]() -> TRequest {
            qint64 sid = 0;
            {
                auto guard = Guard();
                const TRecentItem *item = FindItem(AItemType, AItemValue, false);
                if (!item)
                    return TRequest::Refused(name, RefusalText(name, ErrorNoSuchItem));
                sid = item->SID();
            }
            TBitDocument request;
            FillRemoval(request, sid);
            TRequest sent = GlobalClient->SendMainCmdData(request);
            if (sent.Resolved())
                return sent;
            const qint32 id = IdOf(AItemValue);
            SetRemoving(sid, true);
            Notices::OnRemoveRecentItem.Fire(AItemType, id);
            // The entry is still there: its row comes back.
            sent.Watch([this, AItemType, id, sid](const TRequestResult &AResult) {
                if (AResult.Done())
                    return;
                SetRemoving(sid, false);
                Notices::OnAddRecentItem.Fire(AItemType, id);
            });
            return sent;
        });
}

void TRecentItemManager::DropItem(quint8 AItemType, const QString &AItemValue)
{
    RecentsLog.Guard("DropItem", [&] {
        qint64 sid = 0;
        {
            auto guard = Guard();
            const TRecentItem *item = FindItem(AItemType, AItemValue, false);
            if (!item)
                return;
            sid = item->SID();
        }
        // The entry itself stays until the server confirms, holding what it names.
        SetRemoving(sid, true);
        Notices::OnRemoveRecentItem.Fire(AItemType, IdOf(AItemValue));
        TBitDocument request;
        FillRemoval(request, sid);
        GlobalClient->SendMainCmdData(request)
            .Watch([this, sid](const TRequestResult &AResult) {
                if (!AResult.Done())
                    SetRemoving(sid, false);
            })
            .Background();
    });
}

void TRecentItemManager::OnAddRecentItemAckExecute(TBindingEvent *Sender)
{
    const TBitNode *root = Sender->Param1As<TBitDocument>()->Root();
    if (Need(root, "errorcode")->ReadInt32() != 0)
        return;
    const qint64 sid = Need(root, "sid")->ReadInt64();
    const quint8 kind = quint8(Need(root, "itemtype")->ReadInt16());
    const QString value = Need(root, "itemvalue")->ReadString();
    const TDateTime createTime = LocalTime(root, "createtime");
    const qint32 id = IdOf(value);
    if (id == 0)
        return;
    {
        auto guard = Guard();
        if (TRecentItem *item = FindItem(kind, value, false)) {
            // The entry keeps its server id and moves to the top.
            item->SetCreateTime(createTime);
            FRecentItems.Move(FRecentItems.IndexOf(item), 0);
        } else {
            std::shared_ptr<TRecentItem> created = Resolve(kind, value);
            if (!created)
                return;
            created->SetSID(sid);
            created->SetCreateTime(createTime);
            FRecentItems.Insert(0, std::move(created));
        }
    }
    Notices::OnAddRecentItem.Fire(kind, id);
}

void TRecentItemManager::OnRemoveRecentItemAckExecute(TBindingEvent *Sender)
{
    const TBitNode *root = Sender->Param1As<TBitDocument>()->Root();
    if (Need(root, "errorcode")->ReadInt32() != 0)
        return;
    const qint64 sid = Need(root, "sid")->ReadInt64();
    quint8 kind = 0;
    QString value;
    {
        auto guard = Guard();
        if (const TRecentItem *item = FindItemBySID(sid, true)) {
            kind = item->ItemType();
            value = item->ItemValue();
        }
    }
    SetRemoving(sid, false);
    if (kind == 0 || value.isEmpty())
        return;
    Notices::OnRemoveRecentItem.Fire(kind, IdOf(value));
    auto guard = Guard();
    if (TRecentItem *item = FindItemBySID(sid, true))
        FRecentItems.Remove(item);
}

void TRecentItemManager::SetRemoving(qint64 ASID, bool ARemoving)
{
    auto guard = Guard();
    if (ARemoving)
        FRemoving.insert(ASID);
    else
        FRemoving.remove(ASID);
}
