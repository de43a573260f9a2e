#include "directory/AddressList.h"

#include "core/BindingEvents.h"
#include "core/BitDocument.h"
#include "core/Exception.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "core/TelephoneNumber.h"
#include "directory/RequestDocument.h"
#include "directory/RowReader.h"

#include <functional>
#include <iterator>

namespace {

const TLogScope AddressListLog{"Client.AddressList", "TAddressListManager"};

using TParticulars = TAddrLstNode_Item::TParticulars;

// The texts of an entry after "age", in the order every request and reply carries them,
// with the field that says how long each may be.
struct TItemText {
    const char16_t *Node;
    QString TParticulars::*Member;
    TTextField Field;
};

const TItemText ItemTexts[] = {
    {u"zipcode", &TParticulars::ZipCode, TTextField::ZipCode},
    {u"address", &TParticulars::Address, TTextField::Address},
    {u"telephone", &TParticulars::Telephone, TTextField::Telephone},
    {u"telephone_short", &TParticulars::Telephone_Short, TTextField::TelephoneShort},
    {u"telephone2", &TParticulars::Telephone2, TTextField::Telephone2},
    {u"telephone2_short", &TParticulars::Telephone2_Short, TTextField::Telephone2Short},
    {u"mobile", &TParticulars::Mobile, TTextField::Mobile},
    {u"mobile_short", &TParticulars::Mobile_Short, TTextField::MobileShort},
    {u"mobile2", &TParticulars::Mobile2, TTextField::Mobile2},
    {u"mobile2_short", &TParticulars::Mobile2_Short, TTextField::Mobile2Short},
    {u"fax", &TParticulars::Fax, TTextField::Fax},
    {u"qq", &TParticulars::QQ, TTextField::QQ},
    {u"weixin", &TParticulars::Weixin, TTextField::Weixin},
    {u"weibo", &TParticulars::Weibo, TTextField::Weibo},
    {u"email", &TParticulars::Email, TTextField::Email},
    {u"roomname", &TParticulars::RoomName, TTextField::RoomName},
    {u"roomnumber", &TParticulars::RoomNumber, TTextField::RoomNumber},
    {u"idnumber", &TParticulars::IdNumber, TTextField::IdNumber},
    {u"carnumber", &TParticulars::CarNumber, TTextField::CarNumber},
    {u"description", &TParticulars::Description, TTextField::Description},
};

// "actualname" to "description" of an entry's request, each text as it is kept.
void AddParticulars(TRequestDocument &ARequest, const TParticulars &AItem)
{
    ARequest.Field(u"actualname", TTextField::ActualName, AItem.ActualName)
        .Int16(u"sex", qint16(AItem.Sex))
        .Int16(u"age", qint16(AItem.Age));
    for (const TItemText &text : ItemTexts)
        ARequest.Field(text.Node, text.Field, AItem.*(text.Member));
}

// "actualname" to "description" of a reply or sign-in row. The sign-in reply maps the sex
// codes; the acknowledgements carry the sex as it was sent.
TParticulars ReadParticulars(const TRowReader &ARow, bool AMapSex)
{
    TParticulars item;
    item.ActualName = ARow.Text(u"actualname");
    item.Sex = AMapSex ? ARow.Sex(u"sex") : TUserSex(ARow.Int16(u"sex"));
    item.Age = ARow.Int16(u"age");
    for (const TItemText &text : ItemTexts)
        item.*(text.Member) = ARow.Text(text.Node);
    return item;
}

// True when the answer carries an error code: nothing changes (the request that asked tells
// the refusal).
bool Refused(const TRowReader &AReply)
{
    return AReply.Int32(u"errorcode") != 0;
}

const TBitNode *RootOf(TBindingEvent *Sender)
{
    const TBitDocument *doc = Sender->Param1As<TBitDocument>();
    if (!doc)
        throw Exception(QStringLiteral("A reply without its document"));
    return doc->Root();
}

// Visits every node of the lists depth first, in list order, until the visitor says stop.
bool Walk(const TAddrLstNodeList &AList, const std::function<bool(TAddrLstNode *)> &AVisit)
{
    for (const auto &node : AList) {
        if (AVisit(node.get()))
            return true;
        if (node->NodeType() == alntCategory
            && Walk(*static_cast<TAddrLstNode_Category *>(node.get())->ChildNodes(), AVisit))
            return true;
    }
    return false;
}

template <typename Match>
TAddrLstNode_Item *FindItemWhere(const TAddrLstNodeList &AList, Match AMatch)
{
    TAddrLstNode_Item *found = nullptr;
    Walk(AList, [&](TAddrLstNode *node) {
        if (node->NodeType() != alntItem || !AMatch(*static_cast<TAddrLstNode_Item *>(node)))
            return false;
        found = static_cast<TAddrLstNode_Item *>(node);
        return true;
    });
    return found;
}

// A category of the sign-in reply, before the tree is built.
struct TTempAddrLstNode {
    qint32 CategoryId = 0;
    QString CategoryName;
    qint32 ParentCategoryId = 0;
};

// Moves every category of the collection whose parent is AParentId into AList, keeping the
// reply's order, then fills each of them the same way. A category whose parent never comes
// (or that is part of a cycle) stays in the collection and is dropped with it.
void InternalLoadCategory(std::vector<TTempAddrLstNode> &ACollection, qint32 AParentId,
                          TAddrLstNodeList &AList)
{
    AddressListLog.Guard("InternalLoadCategory", [&] {
        // The collection holds the reply's categories in reverse order: walking it from
        // its end gives them in the reply's order.
        for (auto it = ACollection.end(); it != ACollection.begin();) {
            --it;
            if (it->ParentCategoryId != AParentId)
                continue;
            auto category = std::make_shared<TAddrLstNode_Category>();
            category->SetCategoryId(it->CategoryId);
            category->SetCategoryName(it->CategoryName);
            category->SetParentCategoryId(it->ParentCategoryId);
            AList.Add(category);
            it = ACollection.erase(it);
        }
        for (const auto &node : AList) {
            if (node->NodeType() != alntCategory)
                continue;
            auto *category = static_cast<TAddrLstNode_Category *>(node.get());
            // The default category (id 0) sits at the top level; its children would be the
            // top level again.
            if (category->CategoryId() != AParentId)
                InternalLoadCategory(ACollection, category->CategoryId(), *category->ChildNodes());
        }
    });
}

} // namespace

// ---- Categories ------------------------------------------------------------------------------

qint32 TAddrLstNode_Category::UpdateChildItemCount()
{
    qint32 count = 0;
    for (const auto &node : FChildNodes) {
        if (node->NodeType() == alntItem)
            ++count;
        else
            count += static_cast<TAddrLstNode_Category *>(node.get())->UpdateChildItemCount();
    }
    FChildItemCount = count;
    return count;
}

void TAddrLstNode_Category::GetChildItemList(TAddrLstNodeList &AList) const
{
    for (const auto &node : FChildNodes) {
        if (node->NodeType() == alntItem)
            AList.Add(node);
        else
            static_cast<TAddrLstNode_Category *>(node.get())->GetChildItemList(AList);
    }
}

// ---- The manager -----------------------------------------------------------------------------

TAddressListManager::TAddressListManager()
{
    InstallBindingEvents();
}

TAddressListManager::~TAddressListManager()
{
    UnInstallBindingEvents();
}

void TAddressListManager::InstallBindingEvents()
{
    using THandler = void (TAddressListManager::*)(TBindingEvent *);
    const std::pair<const char *, THandler> table[] = {
        {"AddressList.AddAddrLstCategory[ACK]",
         &TAddressListManager::OnAddAddrLstCategoryAckExecute},
        {"AddressList.AddAddrLstItem[ACK]", &TAddressListManager::OnAddAddrLstItemAckExecute},
        {"AddressList.ModifyAddrLstCategory[ACK]",
         &TAddressListManager::OnModifyAddrLstCategoryAckExecute},
        {"AddressList.ModifyAddrLstItem[ACK]",
         &TAddressListManager::OnModifyAddrLstItemAckExecute},
        {"AddressList.RemoveAddrLstCategory[ACK]",
         &TAddressListManager::OnRemoveAddrLstCategoryAckExecute},
        {"AddressList.RemoveAddrLstItem[ACK]",
         &TAddressListManager::OnRemoveAddrLstItemAckExecute},
        {"AddressList.ChangeAddrLstItemCategory[ACK]",
         &TAddressListManager::OnChangeAddrLstItemCategoryAckExecute},
    };
    // A change made by the account's other sign-in comes as the server's push of the same
    // reply, under its own name ("AddressList.X[ACK]" pushed as "Server:X").
    for (const auto &[name, handler] : table) {
        const QString ack = QLatin1String(name);
        const QString push =
            QStringLiteral("Server:") + ack.mid(ack.indexOf(u'.') + 1).chopped(int(qstrlen("[ACK]")));
        for (const QString &event : {ack, push})
            FSubscriptions.push_back(std::make_unique<TBindingEvent>(
                event, [this, handler = handler](TBindingEvent *e) { (this->*handler)(e); }));
    }
}

void TAddressListManager::UnInstallBindingEvents()
{
    FSubscriptions.clear();
}

void TAddressListManager::InitWhenLoginSuccess(TBitDocument *ADoc)
{
    AddressListLog.Guard("InitWhenLoginSuccess", [&] {
        auto guard = Guard();
        // Nodes of the last sign-in that a view still holds live on until it lets go.
        FChildNodes.Clear();
        const TBitNode *categories = ADoc->FindNode(u"addresslist_categorys");
        if (!categories)
            return;
        std::vector<TTempAddrLstNode> collection;
        for (const TBitNode *row : *categories->ChildNodes()) {
            const TRowReader fields(row);
            collection.insert(collection.begin(),
                              TTempAddrLstNode{fields.Int32(u"categoryid"),
                                               fields.Text(u"categoryname"),
                                               fields.Int32(u"parentcategoryid")});
        }
        InternalLoadCategory(collection, 0, FChildNodes);

        if (const TBitNode *items = ADoc->FindNode(u"addresslist_items")) {
            for (const TBitNode *row : *items->ChildNodes()) {
                const TRowReader fields(row);
                auto item = std::make_shared<TAddrLstNode_Item>();
                item->SetItemId(fields.Int32(u"itemid"));
                item->SetCategoryId(fields.Int32(u"categoryid"));
                item->SetParticulars(ReadParticulars(fields, true));
                ListOf(item->CategoryId())->Add(item);
            }
        }
        UpdateChildItemCount();
    });
}

// ---- Look-ups --------------------------------------------------------------------------------

TAddrLstNode_Category *TAddressListManager::FindCategory(qint32 ACategoryId) const
{
    TAddrLstNode_Category *found = nullptr;
    Walk(FChildNodes, [&](TAddrLstNode *node) {
        if (node->NodeType() != alntCategory
            || static_cast<TAddrLstNode_Category *>(node)->CategoryId() != ACategoryId)
            return false;
        found = static_cast<TAddrLstNode_Category *>(node);
        return true;
    });
    return found;
}

TAddrLstNode_Item *TAddressListManager::FindItem(qint32 AItemId) const
{
    return FindItemWhere(FChildNodes,
                         [&](const TAddrLstNode_Item &item) { return item.ItemId() == AItemId; });
}

TAddrLstNode_Item *TAddressListManager::FindItemByActualName(const QString &actualname,
                                                             qint32 AFilterItemId) const
{
    const QString wanted = actualname.trimmed();
    if (wanted.isEmpty())
        return nullptr;
    return FindItemWhere(FChildNodes, [&](const TAddrLstNode_Item &item) {
        return item.ItemId() != AFilterItemId
               && item.ActualName().compare(wanted, Qt::CaseInsensitive) == 0;
    });
}

TAddrLstNode_Item *TAddressListManager::FindItemByMobile(const QString &mobile,
                                                         qint32 AFilterItemId) const
{
    const QString wanted = mobile.trimmed();
    if (wanted.isEmpty())
        return nullptr;
    return FindItemWhere(FChildNodes, [&](const TAddrLstNode_Item &item) {
        return item.ItemId() != AFilterItemId
               && (item.Mobile().compare(wanted, Qt::CaseInsensitive) == 0
                   || SameTelephoneNumber(item.Mobile(), wanted));
    });
}

void TAddressListManager::UpdateChildItemCount()
{
    for (const auto &node : FChildNodes) {
        if (node->NodeType() == alntCategory)
            static_cast<TAddrLstNode_Category *>(node.get())->UpdateChildItemCount();
    }
}

TAddrLstNodeList *TAddressListManager::ListHolding(const TAddrLstNode *ANode)
{
    if (FChildNodes.IndexOf(ANode) >= 0)
        return &FChildNodes;
    TAddrLstNodeList *holder = nullptr;
    Walk(FChildNodes, [&](TAddrLstNode *node) {
        if (node->NodeType() != alntCategory)
            return false;
        TAddrLstNodeList *children = static_cast<TAddrLstNode_Category *>(node)->ChildNodes();
        if (children->IndexOf(ANode) < 0)
            return false;
        holder = children;
        return true;
    });
    return holder;
}

TAddrLstNodeList *TAddressListManager::ListOf(qint32 ACategoryId)
{
    TAddrLstNode_Category *category = FindCategory(ACategoryId);
    return category ? category->ChildNodes() : &FChildNodes;
}

// ---- Requests --------------------------------------------------------------------------------

namespace {

// Sends the request that AFill completes.
template <typename Fill> TRequest Send(const char *AName, Fill AFill)
{
    const QByteArray name = QByteArrayLiteral("AddressList.") + AName;
    return AddressListLog.Guard(
        AName, TRequest::NotSent(QLatin1String(name), RequestTexts::NotBuilt()), [&] {
            TRequestDocument request(name.constData());
            AFill(request);
            if (!request.Fits())
                AddressListLog.LogText(QStringLiteral("not sent: a text longer than its field"),
                                       AName);
            return request.Request();
        });
}

} // namespace

TRequest TAddressListManager::AddAddrLstCategory(const QString &categoryname,
                                                 qint32 parentcategoryid)
{
    return Send("AddAddrLstCategory", [&](TRequestDocument &ARequest) {
        ARequest.Field(u"categoryname", TTextField::AddrLstCategoryName, categoryname)
            .Int32(u"parentcategoryid", parentcategoryid);
    });
}

TRequest TAddressListManager::AddAddrLstItem(qint32 categoryid, const TParticulars &AItem)
{
    return Send("AddAddrLstItem", [&](TRequestDocument &ARequest) {
        ARequest.Int32(u"categoryid", categoryid);
        AddParticulars(ARequest, AItem);
    });
}

TRequest TAddressListManager::ModifyAddrLstCategory(qint32 categoryid, const QString &categoryname)
{
    return Send("ModifyAddrLstCategory", [&](TRequestDocument &ARequest) {
        ARequest.Int32(u"categoryid", categoryid)
            .Field(u"categoryname", TTextField::AddrLstCategoryName, categoryname);
    });
}

TRequest TAddressListManager::ModifyAddrLstItem(qint32 itemid, const TParticulars &AItem)
{
    return Send("ModifyAddrLstItem", [&](TRequestDocument &ARequest) {
        ARequest.Int32(u"itemid", itemid);
        AddParticulars(ARequest, AItem);
    });
}

TRequest TAddressListManager::RemoveAddrLstCategory(qint32 categoryid)
{
    return Send("RemoveAddrLstCategory",
                [&](TRequestDocument &ARequest) { ARequest.Int32(u"categoryid", categoryid); });
}

TRequest TAddressListManager::RemoveAddrLstItem(qint32 itemid)
{
    return Send("RemoveAddrLstItem",
                [&](TRequestDocument &ARequest) { ARequest.Int32(u"itemid", itemid); });
}

TRequest TAddressListManager::ChangeAddrLstItemCategory(qint32 itemid, qint32 old_categoryid,
                                                        qint32 new_categoryid)
{
    return Send("ChangeAddrLstItemCategory", [&](TRequestDocument &ARequest) {
        ARequest.Int32(u"itemid", itemid)
            .Int32(u"old_categoryid", old_categoryid)
            .Int32(u"new_categoryid", new_categoryid);
    });
}

// ---- Acknowledgements ------------------------------------------------------------------------

void TAddressListManager::OnAddAddrLstCategoryAckExecute(TBindingEvent *Sender)
{
    AddressListLog.Guard("OnAddAddrLstCategoryAckExecute", [&] {
        const TRowReader reply(RootOf(Sender));
        if (Refused(reply))
            return;
        auto category = std::make_shared<TAddrLstNode_Category>();
        category->SetCategoryId(reply.Int32(u"categoryid"));
        category->SetCategoryName(reply.Text(u"categoryname"));
        category->SetParentCategoryId(reply.Int32(u"parentcategoryid"));
        {
            auto guard = Guard();
            TAddrLstNode_Category *parent = category->ParentCategoryId() != 0
                                                ? FindCategory(category->ParentCategoryId())
                                                : nullptr;
            (parent ? parent->ChildNodes() : &FChildNodes)->Add(category);
        }
        OnAddAddrLstCategory.Fire(category.get());
    });
}

void TAddressListManager::OnAddAddrLstItemAckExecute(TBindingEvent *Sender)
{
    AddressListLog.Guard("OnAddAddrLstItemAckExecute", [&] {
        const TRowReader reply(RootOf(Sender));
        if (Refused(reply))
            return;
        auto item = std::make_shared<TAddrLstNode_Item>();
        item->SetItemId(reply.Int32(u"itemid"));
        item->SetCategoryId(reply.Int32(u"categoryid"));
        item->SetParticulars(ReadParticulars(reply, false));
        {
            auto guard = Guard();
            ListOf(item->CategoryId())->Add(item);
        }
        OnAddAddrLstItem.Fire(item.get());
        UpdateChildItemCount();
        OnRefreshAddrLstStatus.Fire();
    });
}

void TAddressListManager::OnModifyAddrLstCategoryAckExecute(TBindingEvent *Sender)
{
    AddressListLog.Guard("OnModifyAddrLstCategoryAckExecute", [&] {
        const TRowReader reply(RootOf(Sender));
        if (Refused(reply))
            return;
        const qint32 id = reply.Int32(u"categoryid");
        const QString name = reply.Text(u"categoryname");
        {
            auto guard = Guard();
            TAddrLstNode_Category *category = FindCategory(id);
            if (!category)
                return;
            category->SetCategoryName(name);
        }
        OnModifyAddrLstCategory.Fire(id);
    });
}

void TAddressListManager::OnModifyAddrLstItemAckExecute(TBindingEvent *Sender)
{
    AddressListLog.Guard("OnModifyAddrLstItemAckExecute", [&] {
        const TRowReader reply(RootOf(Sender));
        if (Refused(reply))
            return;
        const qint32 id = reply.Int32(u"itemid");
        const TParticulars particulars = ReadParticulars(reply, false);
        {
            auto guard = Guard();
            TAddrLstNode_Item *item = FindItem(id);
            if (!item)
                return;
            item->SetParticulars(particulars);
        }
        OnModifyAddrLstItem.Fire(id);
    });
}

void TAddressListManager::OnRemoveAddrLstCategoryAckExecute(TBindingEvent *Sender)
{
    AddressListLog.Guard("OnRemoveAddrLstCategoryAckExecute", [&] {
        const TRowReader reply(RootOf(Sender));
        if (Refused(reply))
            return;
        const qint32 id = reply.Int32(u"categoryid");
        const TAddrLstNode_Category *category = FindCategory(id);
        if (!category || category == GetDefaultCategory())
            return;
        {
            TAddrLstNodeList announced;
            category->GetChildItemList(announced);
            OnRemoveAddrLstCategory.Fire(id, &announced);
        }
        {
            auto guard = Guard();
            TAddrLstNode_Category *removed = FindCategory(id);
            if (!removed)
                return;
            TAddrLstNodeList entries;
            removed->GetChildItemList(entries);
            const std::shared_ptr<TAddrLstNode> keep = removed->shared_from_this();
            if (TAddrLstNodeList *holder = ListHolding(removed))
                holder->Remove(removed);
            // The entries of the category and of its sub-categories are kept: they go to
            // the default category, or to the top level when there is none, never away.
            TAddrLstNode_Category *fallback = GetDefaultCategory();
            TAddrLstNodeList *target = fallback ? fallback->ChildNodes() : &FChildNodes;
            for (const auto &node : entries) {
                static_cast<TAddrLstNode_Item *>(node.get())->SetCategoryId(0);
                target->Add(node);
            }
        }
        UpdateChildItemCount();
        OnRefreshAddrLstStatus.Fire();
    });
}

void TAddressListManager::OnRemoveAddrLstItemAckExecute(TBindingEvent *Sender)
{
    AddressListLog.Guard("OnRemoveAddrLstItemAckExecute", [&] {
        const TRowReader reply(RootOf(Sender));
        if (Refused(reply))
            return;
        const qint32 id = reply.Int32(u"itemid");
        OnRemoveAddrLstItem.Fire(id);
        {
            auto guard = Guard();
            TAddrLstNode_Item *item = FindItem(id);
            if (TAddrLstNodeList *holder = item ? ListHolding(item) : nullptr)
                holder->Remove(item);
        }
        UpdateChildItemCount();
        OnRefreshAddrLstStatus.Fire();
    });
}

void TAddressListManager::OnChangeAddrLstItemCategoryAckExecute(TBindingEvent *Sender)
{
    AddressListLog.Guard("OnChangeAddrLstItemCategoryAckExecute", [&] {
        const TRowReader reply(RootOf(Sender));
        if (Refused(reply))
            return;
        const qint32 id = reply.Int32(u"itemid");
        const qint32 oldId = reply.Int32(u"old_categoryid");
        const qint32 newId = reply.Int32(u"new_categoryid");
        std::shared_ptr<TAddrLstNode> moved;
        {
            auto guard = Guard();
            TAddrLstNode_Item *item = FindItem(id);
            if (!item)
                return;
            moved = item->shared_from_this();
            // Taken from wherever it really is, so a stale old id cannot leave a copy behind.
            if (TAddrLstNodeList *holder = ListHolding(item))
                holder->Remove(item);
            ListOf(newId)->Add(moved);
            item->SetCategoryId(newId);
        }
        OnChangeAddrLstItemCategory.Fire(static_cast<TAddrLstNode_Item *>(moved.get()), oldId);
        UpdateChildItemCount();
        OnRefreshAddrLstStatus.Fire();
    });
}
