// The address-list requests: each user's own address book of people outside the
// organisation, a tree of categories with the entries in them. Each request acts on the
// sender's own book only, and texts longer than the server keeps are refused. The default
// category (id 0) always exists and stays; removing another category takes its
// sub-categories with it and moves all their entries into the default one, so no entry is
// ever lost with its category.
#include "AddressListRequests.h"

#include "AddressListStore.h"
#include "RequestFields.h"
#include "ServerState.h"
#include "Sessions.h"
#include "core/Nodes.h"

namespace tolvaserver {

using namespace Nodes;

namespace {

constexpr qint32 ErrorNoSuchCategory = 31;
constexpr qint32 ErrorDefaultCategory = 32; // the default category stays
constexpr qint32 ErrorNoSuchEntry = 33;

SqlConnection &db()
{
    return ServerState::Store().Db();
}

AddrLstCategoryRow needCategory(qint32 owner, qint32 categoryId)
{
    const std::optional<AddrLstCategoryRow> category =
        AddressListStore::Category(db(), owner, categoryId);
    Require(category.has_value(), ErrorNoSuchCategory);
    return *category;
}

AddrLstItemRow needItem(qint32 owner, qint32 itemId)
{
    const std::optional<AddrLstItemRow> item = AddressListStore::Item(db(), owner, itemId);
    Require(item.has_value(), ErrorNoSuchEntry);
    return *item;
}

// "actualname" to "description" of a request; a nameless entry is refused.
AddrLstItemRow readParticulars(const ServerRequest &request)
{
    AddrLstItemRow item;
    item.actualName = NeedField(request, u"actualname", TTextField::ActualName);
    Require(!item.actualName.isEmpty(), ErrorBadField);
    item.sex = NeedShort(request, u"sex");
    item.age = NeedShort(request, u"age");
    for (const AddrLstTextField &field : AddrLstTextFields())
        item.texts.push_back(NeedField(request, QString::fromLatin1(field.name), field.field));
    return item;
}

void addParticulars(TBitNode *parent, const AddrLstItemRow &item)
{
    String(parent, QStringLiteral("actualname"), item.actualName);
    Int16(parent, QStringLiteral("sex"), item.sex);
    Int16(parent, QStringLiteral("age"), item.age);
    const auto fields = AddrLstTextFields();
    for (std::size_t i = 0; i < fields.size() && i < item.texts.size(); ++i)
        String(parent, QLatin1String(fields[i].name), item.texts[i]);
}

void addCategoryNodes(TBitNode *parent, const AddrLstCategoryRow &category)
{
    Int32(parent, QStringLiteral("categoryid"), category.categoryId);
    String(parent, QStringLiteral("categoryname"), category.name);
    Int32(parent, QStringLiteral("parentcategoryid"), category.parentId);
}

// Runs the body and sends the reply it filled after "errorcode" 0; a refusal is answered
// with its code instead. The account's other sessions hold the same book: they hear the
// change as the reply tells it, under the push's own name ("Server:" and the request's own
// name), so that it answers none of their own requests.
template <typename Body> void answer(ServerRequest &request, Body body)
{
    Refusable(request, [&] {
        const qint32 owner = NeedSender(request).userId;
        TBitDocument reply;
        InitReply(reply, request.document.Name(), 0);
        body(owner, reply.Root());
        request.Reply(reply);
        const QString name = request.document.Name();
        reply.SetName(QStringLiteral("Server:") + name.mid(name.indexOf(u'.') + 1));
        for (const Session &own : Sessions::Instance().AllOfUser(owner)) {
            if (own.connectionId != request.connection->Id())
                request.server.Push(own.connectionId, reply);
        }
    });
}

void OnAddCategory(ServerRequest &request)
{
    answer(request, [&](qint32 owner, TBitNode *root) {
        const QString name = NeedField(request, u"categoryname", TTextField::AddrLstCategoryName);
        Require(!name.isEmpty(), ErrorBadField);
        const qint32 parentId = NeedInt(request, u"parentcategoryid");
        // Below the top level (0) only a category the user has; never below the default one,
        // whose id the top level shares.
        if (parentId != 0)
            needCategory(owner, parentId);
        addCategoryNodes(root, AddressListStore::AddCategory(db(), owner, name, parentId));
    });
}

void OnAddItem(ServerRequest &request)
{
    answer(request, [&](qint32 owner, TBitNode *root) {
        AddrLstItemRow item = readParticulars(request);
        item.categoryId = needCategory(owner, NeedInt(request, u"categoryid")).categoryId;
        item.itemId = AddressListStore::AddItem(db(), owner, item);
        Int32(root, QStringLiteral("itemid"), item.itemId);
        Int32(root, QStringLiteral("categoryid"), item.categoryId);
        addParticulars(root, item);
    });
}

void OnModifyCategory(ServerRequest &request)
{
    answer(request, [&](qint32 owner, TBitNode *root) {
        const AddrLstCategoryRow category = needCategory(owner, NeedInt(request, u"categoryid"));
        const QString name = NeedField(request, u"categoryname", TTextField::AddrLstCategoryName);
        Require(!name.isEmpty(), ErrorBadField);
        AddressListStore::RenameCategory(db(), owner, category.categoryId, name);
        Int32(root, QStringLiteral("categoryid"), category.categoryId);
        String(root, QStringLiteral("categoryname"), name);
    });
}

void OnModifyItem(ServerRequest &request)
{
    answer(request, [&](qint32 owner, TBitNode *root) {
        const AddrLstItemRow known = needItem(owner, NeedInt(request, u"itemid"));
        AddrLstItemRow item = readParticulars(request);
        item.itemId = known.itemId;
        item.categoryId = known.categoryId;
        AddressListStore::UpdateItem(db(), owner, item);
        Int32(root, QStringLiteral("itemid"), item.itemId);
        addParticulars(root, item);
    });
}

void OnRemoveCategory(ServerRequest &request)
{
    answer(request, [&](qint32 owner, TBitNode *root) {
        const AddrLstCategoryRow category = needCategory(owner, NeedInt(request, u"categoryid"));
        Require(category.categoryId != DefaultAddrLstCategory, ErrorDefaultCategory);
        AddressListStore::RemoveCategory(db(), owner, category.categoryId);
        Int32(root, QStringLiteral("categoryid"), category.categoryId);
    });
}

void OnRemoveItem(ServerRequest &request)
{
    answer(request, [&](qint32 owner, TBitNode *root) {
        const AddrLstItemRow item = needItem(owner, NeedInt(request, u"itemid"));
        AddressListStore::RemoveItem(db(), owner, item.itemId);
        Int32(root, QStringLiteral("itemid"), item.itemId);
    });
}

// The reply names the category the entry really left, whatever the request thought.
void OnChangeItemCategory(ServerRequest &request)
{
    answer(request, [&](qint32 owner, TBitNode *root) {
        const AddrLstItemRow item = needItem(owner, NeedInt(request, u"itemid"));
        NeedInt(request, u"old_categoryid");
        const AddrLstCategoryRow target = needCategory(owner, NeedInt(request, u"new_categoryid"));
        AddressListStore::MoveItem(db(), owner, item.itemId, target.categoryId);
        Int32(root, QStringLiteral("itemid"), item.itemId);
        Int32(root, QStringLiteral("old_categoryid"), item.categoryId);
        Int32(root, QStringLiteral("new_categoryid"), target.categoryId);
    });
}

const HandlerRegistration addCategory("AddressList.AddAddrLstCategory", OnAddCategory);
const HandlerRegistration addItem("AddressList.AddAddrLstItem", OnAddItem);
const HandlerRegistration modifyCategory("AddressList.ModifyAddrLstCategory", OnModifyCategory);
const HandlerRegistration modifyItem("AddressList.ModifyAddrLstItem", OnModifyItem);
const HandlerRegistration removeCategory("AddressList.RemoveAddrLstCategory", OnRemoveCategory);
const HandlerRegistration removeItem("AddressList.RemoveAddrLstItem", OnRemoveItem);
const HandlerRegistration changeItemCategory("AddressList.ChangeAddrLstItemCategory",
                                             OnChangeItemCategory);

} // namespace

void AddAddressList(TBitNode *root, qint32 userId)
{
    TBitNode *categories = Directory(root, QStringLiteral("addresslist_categorys"));
    for (const AddrLstCategoryRow &category : AddressListStore::Categories(db(), userId))
        addCategoryNodes(Directory(categories, QStringLiteral("row")), category);
    TBitNode *items = Directory(root, QStringLiteral("addresslist_items"));
    for (const AddrLstItemRow &item : AddressListStore::Items(db(), userId)) {
        TBitNode *row = Directory(items, QStringLiteral("row"));
        Int32(row, QStringLiteral("itemid"), item.itemId);
        Int32(row, QStringLiteral("categoryid"), item.categoryId);
        addParticulars(row, item);
    }
}

} // namespace tolvaserver
