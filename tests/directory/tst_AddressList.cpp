// The address book as the sign-in reply builds it and as the acknowledgements change it,
// fed with documents on the bus as the connection would; the look-ups the SMS features and
// the entry dialogs use.
#include "core/BindingEvents.h"
#include "core/BitDocument.h"
#include "core/GlobalClient.h"
#include "directory/AddressList.h"

#include "common/AddressListShape.h"
#include "common/FreshHome.h"
#include "common/LoginReply.h"
#include "common/TeamDocs.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace TeamDocs;

// GoogleTest finds this through the argument's type, so it has to stand in the global namespace
// with QString, not in the unnamed one below. A failed comparison then shows the text in quotes.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

const char *const EntryTexts[] = {
    "zipcode",   "address",      "telephone", "telephone_short", "telephone2", "telephone2_short",
    "mobile",    "mobile_short", "mobile2",   "mobile2_short",   "fax",        "qq",
    "weixin",    "weibo",        "email",     "roomname",        "roomnumber", "idnumber",
    "carnumber", "description"};

// A parent of 0 puts the category at the top level. Category 0 is itself written with parent 0 and
// still lands there, not inside itself.
void CategoryRow(TBitNode *list, qint32 id, const QString &name, qint32 parent)
{
    TBitNode *row = Directory(list, QStringLiteral("row"));
    Int32(row, QStringLiteral("categoryid"), id);
    String(row, QStringLiteral("categoryname"), name);
    Int32(row, QStringLiteral("parentcategoryid"), parent);
}

// "actualname" to "description"; the mobile is "139" and the id.
void Particulars(TBitNode *parent, qint32 id, const QString &name, qint16 sex = 1)
{
    String(parent, QStringLiteral("actualname"), name);
    Int16(parent, QStringLiteral("sex"), sex);
    // A negative age shows that the value is read as signed: the first test expects -3 back, not
    // 65533.
    Int16(parent, QStringLiteral("age"), -3);
    // The name must equal "mobile" exactly, so "mobile2" and "mobile_short" stay empty. Id 11 gets
    // "13911", which ties a number to one entry.
    for (const char *text : EntryTexts)
        String(parent, QLatin1String(text),
               QLatin1String(text) == QLatin1String("mobile") ? QStringLiteral("139%1").arg(id)
                                                              : QString());
}

void ItemRow(TBitNode *list, qint32 id, qint32 category, const QString &name, qint16 sex = 1)
{
    TBitNode *row = Directory(list, QStringLiteral("row"));
    Int32(row, QStringLiteral("itemid"), id);
    Int32(row, QStringLiteral("categoryid"), category);
    Particulars(row, id, name, sex);
}

// A signed-in session (without a connection) and the notices of the address list, each with
// what its listener saw.
class AddressListTest : public ::testing::Test {
protected:
    AddressListTest()
    {
        // The client takes the sign-in reply before the listeners below are added, so nothing that
        // step announces can reach Log.
        TBitDocument reply;
        FillLoginReply(reply);
        TakeLoginReply(Client, reply);
        FSubscriptions.push_back(OnAddAddrLstCategory.Subscribe([this](TAddrLstNode_Category *c) {
            Log << QStringLiteral("AddCategory %1").arg(c->CategoryId());
        }));
        FSubscriptions.push_back(OnAddAddrLstItem.Subscribe([this](TAddrLstNode_Item *i) {
            Log << QStringLiteral("AddItem %1").arg(i->ItemId());
        }));
        FSubscriptions.push_back(OnModifyAddrLstCategory.Subscribe(
            [this](qint32 id) { Log << QStringLiteral("ModifyCategory %1").arg(id); }));
        FSubscriptions.push_back(OnModifyAddrLstItem.Subscribe(
            [this](qint32 id) { Log << QStringLiteral("ModifyItem %1").arg(id); }));
        FSubscriptions.push_back(
            OnRemoveAddrLstCategory.Subscribe([this](qint32 id, TAddrLstNodeList *entries) {
                // The cast relies on the list holding entries and no categories. The names are
                // joined in list order, so the log pins that order too.
                QStringList names;
                for (const auto &node : *entries)
                    names << static_cast<TAddrLstNode_Item *>(node.get())->ActualName();
                Log << QStringLiteral("RemoveCategory %1 [%2]").arg(id).arg(names.join(u','));
            }));
        FSubscriptions.push_back(OnRemoveAddrLstItem.Subscribe([this](qint32 id) {
            // The entry is still in the tree while its removal is announced.
            Log << QStringLiteral("RemoveItem %1 %2").arg(id).arg(Book()->FindItem(id) ? 1 : 0);
        }));
        FSubscriptions.push_back(
            OnChangeAddrLstItemCategory.Subscribe([this](TAddrLstNode_Item *i, qint32 old) {
                // The old category comes with the notice, the new one is read from the entry. "13
                // 0->7" therefore also shows that the entry was changed before the notice went
                // out.
                Log << QStringLiteral("ChangeCategory %1 %2->%3")
                           .arg(i->ItemId())
                           .arg(old)
                           .arg(i->CategoryId());
            }));
        FSubscriptions.push_back(OnRefreshAddrLstStatus.Subscribe([this] { Log << "Refresh"; }));
    }

    TAddressListManager *Book() { return Client.AddressListManager(); }

    // Builds the book anew from a document the test fills, then empties Log so that a test sees
    // what its own acknowledgements cause. Without withCategories the section is left out and fill
    // gets a null for it.
    void SignIn(const std::function<void(TBitNode *categories, TBitNode *items)> &fill,
                bool withCategories = true)
    {
        TBitDocument doc;
        TBitNode *categories = withCategories
                                   ? Directory(doc.Root(), QStringLiteral("addresslist_categorys"))
                                   : nullptr;
        fill(categories, Directory(doc.Root(), QStringLiteral("addresslist_items")));
        Book()->InitWhenLoginSuccess(&doc);
        Log.clear();
    }

    // The default category 0, category 1 with 2 below it; entries 11 (in 1), 12 (in 2) and
    // 13 (in 0).
    void SignInWithTree()
    {
        // Before any acknowledgement the tree reads 未分组(1)[孙三] 客户(2)[重要客户(1)[钱二] 赵一].
        SignIn([](TBitNode *c, TBitNode *i) {
            CategoryRow(c, 0, QStringLiteral("未分组"), 0);
            CategoryRow(c, 1, QStringLiteral("客户"), 0);
            CategoryRow(c, 2, QStringLiteral("重要客户"), 1);
            ItemRow(i, 11, 1, QStringLiteral("赵一"));
            ItemRow(i, 12, 2, QStringLiteral("钱二"));
            ItemRow(i, 13, 0, QStringLiteral("孙三"));
        });
    }

    // An "errorcode" other than 0 marks a failed reply. The document is local and the tests check
    // right after the call, so the handlers have to finish inside FireEvent.
    void Ack(const char *name, const std::function<void(TBitNode *)> &fill, qint32 code = 0)
    {
        TBitDocument doc;
        doc.SetName(QLatin1String(name));
        Int32(doc.Root(), QStringLiteral("errorcode"), code);
        fill(doc.Root());
        FireEvent(doc.Name(), &doc);
    }

    // The tree as text: categories as "name(count)[children]", entries by name.
    QString Shape() { return AddressListShape(*Book()->ChildNodes(), true); }

    // Members are destroyed in reverse order: the subscriptions go first, then Log and Client,
    // which their listeners use. Moving FSubscriptions up would let a listener outlive what it
    // writes to.
    FreshHome Home;
    TGlobalClient Client;
    QStringList Log;

private:
    std::vector<std::unique_ptr<TBindingEvent>> FSubscriptions;
};

} // namespace

TEST_F(AddressListTest, SignInNestsCategoriesInReplyOrderWhateverOrderTheyCome)
{
    SignIn([](TBitNode *c, TBitNode *i) {
        // Children before their parents, a category whose parent never comes, siblings in
        // the order the tree must keep.
        CategoryRow(c, 3, QStringLiteral("孙"), 2);
        CategoryRow(c, 9, QStringLiteral("孤儿"), 77);
        CategoryRow(c, 2, QStringLiteral("子"), 1);
        CategoryRow(c, 1, QStringLiteral("甲"), 0);
        CategoryRow(c, 4, QStringLiteral("乙"), 0);
        // Comes after 4 in the reply but belongs to 1, where it follows 2: the order is kept among
        // siblings.
        CategoryRow(c, 5, QStringLiteral("子二"), 1);
        ItemRow(i, 21, 3, QStringLiteral("深"));
        ItemRow(i, 22, 9, QStringLiteral("随孤儿")); // its category was dropped
        ItemRow(i, 23, 66, QStringLiteral("无类"));  // a category that never existed
        ItemRow(i, 24, 1, QStringLiteral("浅"), 5);
    });
    // Sub-categories come before entries, and a count takes in the whole subtree: 甲 has 浅 directly
    // and 深 two levels down, which gives 2. Entries 22 and 23 have no category to go to, so they
    // follow the categories at the top level in reply order.
    EXPECT_EQ(Shape(), QStringLiteral("甲(2)[子(1)[孙(1)[深]] 子二(0)[] 浅] 乙(0)[] 随孤儿 无类"));
    EXPECT_EQ(Book()->FindCategory(9), nullptr);
    EXPECT_EQ(Book()->FindItem(24)->Sex(), usNone); // "sex" 5 is no sex
    EXPECT_EQ(Book()->FindItem(24)->Age(), -3);
    EXPECT_EQ(Book()->FindItem(21)->Mobile(), QStringLiteral("13921"));
    // No row had id 0, and the book does not make up a default category.
    EXPECT_EQ(Book()->GetDefaultCategory(), nullptr);

    // Without the categories' section nothing is read, the entries neither.
    SignIn([](TBitNode *, TBitNode *i) { ItemRow(i, 31, 0, QStringLiteral("无")); }, false);
    // The count of 0 also shows that the tree of the first sign-in was cleared.
    EXPECT_EQ(Book()->ChildNodes()->Count(), 0);
}

TEST_F(AddressListTest, LookUpsTrimIgnoreCaseAndSkipTheEntryBeingEdited)
{
    SignIn([](TBitNode *c, TBitNode *i) {
        CategoryRow(c, 1, QStringLiteral("客户"), 0);
        ItemRow(i, 11, 1, QStringLiteral("Li Lei"));
        // Category 0 is not in this reply, so this entry sits at the top level, and the look-ups
        // must reach it there too.
        ItemRow(i, 12, 0, QStringLiteral("韩梅梅"));
    });
    struct Case {
        const char *text;
        // The id of the entry to pass over. No entry here has id 0, so 0 passes over none.
        qint32 skip;
        qint32 byName;   // the entry FindItemByActualName gives, 0 for none
        qint32 byMobile; // the same for FindItemByMobile
    };
    // Each text goes through both look-ups: " 13911 " gives 11 by mobile and none by name. Text
    // that is blank after trimming finds nothing.
    const Case cases[] = {
        {"  li lei  ", 0, 11, 0},
        {"LI LEI", 11, 0, 0}, // the entry being edited is no duplicate
                              // of itself
        {"韩梅梅", 0, 12, 0},
        {" 13911 ", 0, 0, 11},
        {"13911", 11, 0, 0},
        {"13912", 11, 0, 12},
        {"   ", 0, 0, 0},
        {"", 0, 0, 0},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const TAddrLstNode_Item *byName = Book()->FindItemByActualName(text, c.skip);
        const TAddrLstNode_Item *byMobile = Book()->FindItemByMobile(text, c.skip);
        EXPECT_EQ(byName ? byName->ItemId() : 0, c.byName) << c.text << " skip " << c.skip;
        EXPECT_EQ(byMobile ? byMobile->ItemId() : 0, c.byMobile) << c.text << " skip " << c.skip;
    }
}

TEST_F(AddressListTest, AcknowledgementsChangeTheTreeAndAnnounceIt)
{
    SignInWithTree();
    // The steps build on one another: 7 goes two levels down, under 2, and entries 14 and 13 are
    // put into it afterwards.
    Ack("AddressList.AddAddrLstCategory[ACK]", [](TBitNode *r) {
        Int32(r, QStringLiteral("categoryid"), 7);
        String(r, QStringLiteral("categoryname"), QStringLiteral("供应商"));
        Int32(r, QStringLiteral("parentcategoryid"), 2);
    });
    Ack("AddressList.AddAddrLstItem[ACK]", [](TBitNode *r) {
        Int32(r, QStringLiteral("itemid"), 14);
        Int32(r, QStringLiteral("categoryid"), 7);
        Particulars(r, 14, QStringLiteral("李四"), 2);
    });
    Ack("AddressList.ModifyAddrLstCategory[ACK]", [](TBitNode *r) {
        Int32(r, QStringLiteral("categoryid"), 1);
        String(r, QStringLiteral("categoryname"), QStringLiteral("老客户"));
    });
    Ack("AddressList.ModifyAddrLstItem[ACK]", [](TBitNode *r) {
        Int32(r, QStringLiteral("itemid"), 11);
        // The 99 feeds the number alone, giving "13999", while "itemid" stays 11. The checks below
        // can so tell new particulars from the unchanged id.
        Particulars(r, 99, QStringLiteral("赵一一"), 2);
    });
    Ack("AddressList.ChangeAddrLstItemCategory[ACK]", [](TBitNode *r) {
        Int32(r, QStringLiteral("itemid"), 13);
        Int32(r, QStringLiteral("old_categoryid"), 0);
        Int32(r, QStringLiteral("new_categoryid"), 7);
    });
    Ack("AddressList.RemoveAddrLstItem[ACK]",
        [](TBitNode *r) { Int32(r, QStringLiteral("itemid"), 12); });
    // "Refresh" follows adding, moving and removing an entry, which change the counts; adding an
    // empty category or changing a name brings none. The 1 in "RemoveItem 12 1" says the entry
    // could still be found during its notice.
    EXPECT_EQ(Log, (QStringList{"AddCategory 7", "AddItem 14", "Refresh", "ModifyCategory 1",
                                "ModifyItem 11", "ChangeCategory 13 0->7", "Refresh",
                                "RemoveItem 12 1", "Refresh"}));
    // 供应商 holds 14 and 13, which makes 2. 重要客户 lost 12 and counts just those 2, 老客户 adds 11 for 3,
    // and 未分组 is empty since 13 left.
    EXPECT_EQ(Shape(),
              QStringLiteral("未分组(0)[] 老客户(3)[重要客户(2)[供应商(2)[李四 孙三]] 赵一一]"));
    const TAddrLstNode_Item *changed = Book()->FindItem(11);
    EXPECT_EQ(changed->Sex(), usWomen);
    EXPECT_EQ(changed->CategoryId(), 1); // the id and category stay
    EXPECT_EQ(changed->Mobile(), QStringLiteral("13999"));
    EXPECT_EQ(Book()->FindItem(14)->Sex(), usWomen);

    // Unknown ids and failed replies change nothing and say nothing.
    Log.clear();
    Ack("AddressList.ModifyAddrLstCategory[ACK]", [](TBitNode *r) {
        Int32(r, QStringLiteral("categoryid"), 55);
        String(r, QStringLiteral("categoryname"), QStringLiteral("无"));
    });
    // Category 1 exists and is not the default one, so it is the code 32 alone that stops this
    // removal.
    Ack(
        "AddressList.RemoveAddrLstCategory[ACK]",
        [](TBitNode *r) { Int32(r, QStringLiteral("categoryid"), 1); }, 32);
    EXPECT_TRUE(Log.isEmpty()) << Log.join(u'|').toStdString();
}

TEST_F(AddressListTest, RemovingACategoryKeepsEveryEntryOfItsSubtree)
{
    SignInWithTree();
    // The default category cannot go.
    Ack("AddressList.RemoveAddrLstCategory[ACK]",
        [](TBitNode *r) { Int32(r, QStringLiteral("categoryid"), 0); });
    EXPECT_TRUE(Log.isEmpty());

    // Its sub-category's entries move as well, into the default category with id 0; the
    // listener sees every one of them while the category is still in the tree.
    Ack("AddressList.RemoveAddrLstCategory[ACK]",
        [](TBitNode *r) { Int32(r, QStringLiteral("categoryid"), 1); });
    // The names come sub-category first: 钱二 from category 2, then 赵一 from 1 itself. One notice
    // covers the subtree; category 2 gets none of its own.
    EXPECT_EQ(Log, (QStringList{"RemoveCategory 1 [钱二,赵一]", "Refresh"}));
    EXPECT_EQ(Shape(), QStringLiteral("未分组(3)[孙三 钱二 赵一]"));
    EXPECT_EQ(Book()->FindItem(12)->CategoryId(), 0);
    EXPECT_EQ(Book()->FindCategory(2), nullptr);

    // Without a default category the entries stay at the top level rather than vanish.
    SignIn([](TBitNode *c, TBitNode *i) {
        CategoryRow(c, 1, QStringLiteral("客户"), 0);
        CategoryRow(c, 2, QStringLiteral("重要客户"), 1);
        ItemRow(i, 12, 2, QStringLiteral("钱二"));
    });
    // The share is taken before the removal, as a view would do. A bare pointer from FindCategory
    // could dangle once the tree lets go of the category.
    const std::shared_ptr<TAddrLstNode> held = Book()->FindCategory(2)->shared_from_this();
    Ack("AddressList.RemoveAddrLstCategory[ACK]",
        [](TBitNode *r) { Int32(r, QStringLiteral("categoryid"), 1); });
    EXPECT_EQ(Shape(), QStringLiteral("钱二"));
    // The entry's category id becomes 0 although no category 0 exists, and the look-up by number
    // still reaches it.
    EXPECT_EQ(Book()->FindItemByMobile(QStringLiteral("13912"), 0)->CategoryId(), 0);
    // A view that held the sub-category still has it.
    EXPECT_EQ(static_cast<TAddrLstNode_Category *>(held.get())->CategoryName(),
              QStringLiteral("重要客户"));
}

TEST_F(AddressListTest, MovingToAnUnknownCategoryPutsTheEntryAtTheTopLevel)
{
    SignInWithTree();
    Ack("AddressList.ChangeAddrLstItemCategory[ACK]", [](TBitNode *r) {
        Int32(r, QStringLiteral("itemid"), 12);
        Int32(r, QStringLiteral("old_categoryid"), 1); // not where it is: it is in 2
        Int32(r, QStringLiteral("new_categoryid"), 40);
    });
    // 客户 drops from 2 to 1 and 重要客户 from 1 to 0: the entry is taken from where it really is, not
    // from the old id in the reply.
    EXPECT_EQ(Shape(), QStringLiteral("未分组(1)[孙三] 客户(1)[重要客户(0)[] 赵一] 钱二"));
    // The unknown id is kept as it came, unlike after the removal of a category, which leaves 0.
    EXPECT_EQ(Book()->FindItem(12)->CategoryId(), 40);
    // The notice passes on the old id as the reply gave it, so it says 1 though the entry was in
    // 2.
    EXPECT_EQ(Log, (QStringList{"ChangeCategory 12 1->40", "Refresh"}));
}
