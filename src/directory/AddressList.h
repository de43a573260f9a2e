// The signed-in user's address book of people outside the organisation, in a tree of the
// user's own categories. The server keeps it; the client loads it at sign-in and changes its
// tree only when the server acknowledges a change. It is the directory of the SMS features.
#pragma once

#include "core/Common.h"
#include "core/ManagerLock.h"
#include "core/Notice.h"
#include "core/Request.h"
#include "directory/SharedList.h"

#include <QString>

#include <memory>
#include <vector>

class TBindingEvent;
class TBitDocument;
class TBitNode;

enum TAddrLstNodeType : std::uint8_t { alntCategory = 0, alntItem = 1 };

class TAddrLstNode : public std::enable_shared_from_this<TAddrLstNode> {
public:
    virtual ~TAddrLstNode() = default;
    TAddrLstNodeType NodeType() const { return FNodeType; }

protected:
    explicit TAddrLstNode(TAddrLstNodeType AType) : FNodeType(AType) {}

private:
    TAddrLstNodeType FNodeType;
};

// The nodes of one level, in the order they were added. A view that keeps a node beyond the
// notice that named it takes a share of its own (shared_from_this()), so a node that leaves
// the tree is never freed under it.
class TAddrLstNodeList : public TSharedList<TAddrLstNode> {};

class TAddrLstNode_Item;

class TAddrLstNode_Category : public TAddrLstNode {
public:
    TAddrLstNode_Category() : TAddrLstNode(alntCategory) {}

    qint32 CategoryId() const { return FCategoryId; }
    void SetCategoryId(qint32 v) { FCategoryId = v; }
    const QString &CategoryName() const { return FCategoryName; }
    void SetCategoryName(const QString &v) { FCategoryName = v; }
    qint32 ParentCategoryId() const { return FParentCategoryId; }
    void SetParentCategoryId(qint32 v) { FParentCategoryId = v; }
    TAddrLstNodeList *ChildNodes() { return &FChildNodes; }
    const TAddrLstNodeList *ChildNodes() const { return &FChildNodes; }
    // The entries of the whole subtree, as UpdateChildItemCount last counted them.
    qint32 ChildItemCount() const { return FChildItemCount; }

    // Counts the entries of the subtree into this category and every category below it.
    qint32 UpdateChildItemCount();
    // Appends every entry of the subtree, depth first in list order.
    void GetChildItemList(TAddrLstNodeList &AList) const;

private:
    qint32 FCategoryId = 0;
    QString FCategoryName;
    qint32 FParentCategoryId = 0;
    TAddrLstNodeList FChildNodes;
    qint32 FChildItemCount = 0;
};

class TAddrLstNode_Item : public TAddrLstNode {
public:
    TAddrLstNode_Item() : TAddrLstNode(alntItem) {}

    // The particulars from ActualName to Description, as the requests and replies carry them.
    struct TParticulars {
        QString ActualName;
        TUserSex Sex = usNone;
        qint32 Age = 0;
        QString ZipCode, Address, Telephone, Telephone_Short, Telephone2, Telephone2_Short, Mobile,
            Mobile_Short, Mobile2, Mobile2_Short, Fax, QQ, Weixin, Weibo, Email, RoomName,
            RoomNumber, IdNumber, CarNumber, Description;
    };

    qint32 ItemId() const { return FItemId; }
    void SetItemId(qint32 v) { FItemId = v; }
    qint32 CategoryId() const { return FCategoryId; }
    void SetCategoryId(qint32 v) { FCategoryId = v; }
    const TParticulars &Particulars() const { return FParticulars; }
    void SetParticulars(const TParticulars &v) { FParticulars = v; }
    const QString &ActualName() const { return FParticulars.ActualName; }
    TUserSex Sex() const { return FParticulars.Sex; }
    qint32 Age() const { return FParticulars.Age; }
    const QString &Mobile() const { return FParticulars.Mobile; }
    const QString &Telephone() const { return FParticulars.Telephone; }
    const QString &Description() const { return FParticulars.Description; }

private:
    qint32 FItemId = 0;
    qint32 FCategoryId = 0;
    TParticulars FParticulars;
};

inline constexpr TNotice<TAddrLstNode_Category *> OnAddAddrLstCategory{
    "Client:OnAddAddrLstCategory"};
inline constexpr TNotice<TAddrLstNode_Item *> OnAddAddrLstItem{"Client:OnAddAddrLstItem"};
inline constexpr TNotice<qint32> OnModifyAddrLstCategory{"Client:OnModifyAddrLstCategory"};
inline constexpr TNotice<qint32> OnModifyAddrLstItem{"Client:OnModifyAddrLstItem"};
// The category id and every entry of its subtree, the list valid while the notice runs.
inline constexpr TNotice<qint32, TAddrLstNodeList *> OnRemoveAddrLstCategory{
    "Client:OnRemoveAddrLstCategory"};
inline constexpr TNotice<qint32> OnRemoveAddrLstItem{"Client:OnRemoveAddrLstItem"};
// The moved entry and its old category id.
inline constexpr TNotice<TAddrLstNode_Item *, qint32> OnChangeAddrLstItemCategory{
    "Client:OnChangeAddrLstItemCategory"};
inline constexpr TNotice<> OnRefreshAddrLstStatus{"Client:OnRefreshAddrLstStatus"};

class TAddressListManager : public TManagerLock {
public:
    TAddressListManager();
    ~TAddressListManager();
    TAddressListManager(const TAddressListManager &) = delete;
    TAddressListManager &operator=(const TAddressListManager &) = delete;

    // Rebuilds the tree from the sign-in reply.
    void InitWhenLoginSuccess(TBitDocument *ADoc);
    // The tree stays until the next sign-in rebuilds it.
    void UpdateDataWhenLogout() {}

    // The top level; read on the UI thread.
    TAddrLstNodeList *ChildNodes() { return &FChildNodes; }

    // Depth-first look-ups from the top level; none takes the lock.
    TAddrLstNode_Category *FindCategory(qint32 ACategoryId) const;
    TAddrLstNode_Item *FindItem(qint32 AItemId) const;
    // The first entry, other than AFilterItemId, whose full name (mobile) equals the trimmed
    // text without regard to case (a mobile also when it is the same telephone number,
    // TelephoneNumber.h); none for a blank text.
    TAddrLstNode_Item *FindItemByActualName(const QString &actualname, qint32 AFilterItemId) const;
    TAddrLstNode_Item *FindItemByMobile(const QString &mobile, qint32 AFilterItemId) const;
    // The category with id 0, when the server keeps one.
    TAddrLstNode_Category *GetDefaultCategory() const { return FindCategory(0); }
    void UpdateChildItemCount();

    // The requests, texts as they are kept (FieldLimits.h): a text longer than its field is
    // never cut; nothing is sent and the request is refused here with the field's sentence
    // (the form refuses it first). The tree changes when the server acknowledges, before the
    // request is settled as done; a refusal leaves it as it was.
    TRequest AddAddrLstCategory(const QString &categoryname, qint32 parentcategoryid);
    TRequest AddAddrLstItem(qint32 categoryid, const TAddrLstNode_Item::TParticulars &AItem);
    TRequest ModifyAddrLstCategory(qint32 categoryid, const QString &categoryname);
    TRequest ModifyAddrLstItem(qint32 itemid, const TAddrLstNode_Item::TParticulars &AItem);
    TRequest RemoveAddrLstCategory(qint32 categoryid);
    TRequest RemoveAddrLstItem(qint32 itemid);
    TRequest ChangeAddrLstItemCategory(qint32 itemid, qint32 old_categoryid,
                                       qint32 new_categoryid);

    void InstallBindingEvents();
    void UnInstallBindingEvents();

private:
    void OnAddAddrLstCategoryAckExecute(TBindingEvent *Sender);
    void OnAddAddrLstItemAckExecute(TBindingEvent *Sender);
    void OnModifyAddrLstCategoryAckExecute(TBindingEvent *Sender);
    void OnModifyAddrLstItemAckExecute(TBindingEvent *Sender);
    void OnRemoveAddrLstCategoryAckExecute(TBindingEvent *Sender);
    void OnRemoveAddrLstItemAckExecute(TBindingEvent *Sender);
    void OnChangeAddrLstItemCategoryAckExecute(TBindingEvent *Sender);

    // The list that holds the node (the top level or a category's children), or nullptr.
    TAddrLstNodeList *ListHolding(const TAddrLstNode *ANode);
    // The list of the category, or the top level when there is no such category.
    TAddrLstNodeList *ListOf(qint32 ACategoryId);

    TAddrLstNodeList FChildNodes;
    std::vector<std::unique_ptr<TBindingEvent>> FSubscriptions;
};
