#include "AddressListStore.h"

#include <QByteArray>

#include <algorithm>

namespace tolvaserver {

namespace {

const AddrLstTextField textFields[] = {
    {"zipcode", TTextField::ZipCode},
    {"address", TTextField::Address},
    {"telephone", TTextField::Telephone},
    {"telephone_short", TTextField::TelephoneShort},
    {"telephone2", TTextField::Telephone2},
    {"telephone2_short", TTextField::Telephone2Short},
    {"mobile", TTextField::Mobile},
    {"mobile_short", TTextField::MobileShort},
    {"mobile2", TTextField::Mobile2},
    {"mobile2_short", TTextField::Mobile2Short},
    {"fax", TTextField::Fax},
    {"qq", TTextField::QQ},
    {"weixin", TTextField::Weixin},
    {"weibo", TTextField::Weibo},
    {"email", TTextField::Email},
    {"roomname", TTextField::RoomName},
    {"roomnumber", TTextField::RoomNumber},
    {"idnumber", TTextField::IdNumber},
    {"carnumber", TTextField::CarNumber},
    {"description", TTextField::Description},
};

const char *const defaultCategoryName = "未分组";

// The columns of the entry texts, comma-separated.
QByteArray textColumns()
{
    QByteArray columns;
    for (const AddrLstTextField &field : textFields) {
        if (!columns.isEmpty())
            columns += ", ";
        columns += field.name;
    }
    return columns;
}

QByteArray schema()
{
    QByteArray texts;
    for (const AddrLstTextField &field : textFields)
        texts += QByteArray(", ") + field.name + " TEXT NOT NULL DEFAULT ''";
    return "CREATE TABLE IF NOT EXISTS addrcategories("
           "ownerid INTEGER NOT NULL, categoryid INTEGER NOT NULL, name TEXT NOT NULL, "
           "parentid INTEGER NOT NULL, PRIMARY KEY(ownerid, categoryid));"
           "CREATE TABLE IF NOT EXISTS addritems("
           "itemid INTEGER PRIMARY KEY AUTOINCREMENT, ownerid INTEGER NOT NULL, "
           "categoryid INTEGER NOT NULL, actualname TEXT NOT NULL, sex INTEGER NOT NULL, "
           "age INTEGER NOT NULL"
           + texts
           + ");"
             "CREATE INDEX IF NOT EXISTS addritems_owner ON addritems(ownerid);"
             "CREATE TABLE IF NOT EXISTS smsmessages("
             "seq INTEGER PRIMARY KEY AUTOINCREMENT, userid INTEGER NOT NULL, "
             "received INTEGER NOT NULL, peeruserid INTEGER NOT NULL, number TEXT NOT NULL, "
             "content TEXT NOT NULL, sendtime REAL NOT NULL);";
}

AddrLstItemRow readItem(const SqlQuery &query)
{
    AddrLstItemRow item{query.Int(0), query.Int(1), query.Text(2), query.Int(3), query.Int(4), {}};
    for (int i = 0; i < int(std::size(textFields)); ++i)
        item.texts.push_back(query.Text(5 + i));
    return item;
}

QByteArray selectItems(const char *condition)
{
    return "SELECT itemid, categoryid, actualname, sex, age, " + textColumns()
           + " FROM addritems WHERE " + condition + " ORDER BY itemid";
}

// The owner's default category, made the first time something is kept in the owner's book.
// It is there whether made or not: reading the book writes nothing, so that a sign-in on a
// full disk is not refused for it.
void ensureDefault(SqlConnection &ADatabase, qint32 AOwnerId)
{
    ADatabase
        .Prepare("INSERT OR IGNORE INTO addrcategories(ownerid, categoryid, name, parentid) "
                 "VALUES(?1, ?2, ?3, 0)")
        .Bind(1, AOwnerId)
        .Bind(2, DefaultAddrLstCategory)
        .Bind(3, QString::fromUtf8(defaultCategoryName))
        .Run();
}

} // namespace

std::span<const AddrLstTextField> AddrLstTextFields()
{
    return textFields;
}

namespace AddressListStore {

void CreateSchema(SqlConnection &ADatabase)
{
    ADatabase.Execute(schema().constData());
}

std::vector<AddrLstCategoryRow> Categories(SqlConnection &ADatabase, qint32 AOwnerId)
{
    SqlQuery query = ADatabase.Prepare("SELECT categoryid, name, parentid FROM addrcategories "
                                       "WHERE ownerid = ?1 ORDER BY categoryid");
    query.Bind(1, AOwnerId);
    std::vector<AddrLstCategoryRow> categories;
    while (query.Next())
        categories.push_back({query.Int(0), query.Text(1), query.Int(2)});
    // The default category not made yet reads as it will be made (ensureDefault).
    if (std::none_of(categories.begin(), categories.end(), [](const AddrLstCategoryRow &ARow) {
            return ARow.categoryId == DefaultAddrLstCategory;
        }))
        categories.insert(std::find_if(categories.begin(), categories.end(),
                                       [](const AddrLstCategoryRow &ARow) {
                                           return ARow.categoryId > DefaultAddrLstCategory;
                                       }),
                          {DefaultAddrLstCategory, QString::fromUtf8(defaultCategoryName), 0});
    return categories;
}

std::optional<AddrLstCategoryRow> Category(SqlConnection &ADatabase, qint32 AOwnerId,
                                           qint32 ACategoryId)
{
    ensureDefault(ADatabase, AOwnerId);
    SqlQuery query = ADatabase.Prepare("SELECT categoryid, name, parentid FROM addrcategories "
                                       "WHERE ownerid = ?1 AND categoryid = ?2");
    query.Bind(1, AOwnerId).Bind(2, ACategoryId);
    if (!query.Next())
        return std::nullopt;
    return AddrLstCategoryRow{query.Int(0), query.Text(1), query.Int(2)};
}

AddrLstCategoryRow AddCategory(SqlConnection &ADatabase, qint32 AOwnerId, const QString &AName,
                               qint32 AParentId)
{
    SqlQuery next = ADatabase.Prepare(
        "SELECT COALESCE(MAX(categoryid), 0) + 1 FROM addrcategories WHERE ownerid = ?1");
    next.Bind(1, AOwnerId);
    next.Next();
    const AddrLstCategoryRow category{next.Int(0), AName, AParentId};
    ADatabase
        .Prepare("INSERT INTO addrcategories(ownerid, categoryid, name, parentid) "
                 "VALUES(?1, ?2, ?3, ?4)")
        .Bind(1, AOwnerId)
        .Bind(2, category.categoryId)
        .Bind(3, AName)
        .Bind(4, AParentId)
        .Run();
    return category;
}

void RenameCategory(SqlConnection &ADatabase, qint32 AOwnerId, qint32 ACategoryId,
                    const QString &AName)
{
    ADatabase.Prepare("UPDATE addrcategories SET name = ?3 WHERE ownerid = ?1 AND categoryid = ?2")
        .Bind(1, AOwnerId)
        .Bind(2, ACategoryId)
        .Bind(3, AName)
        .Run();
}

void RemoveCategory(SqlConnection &ADatabase, qint32 AOwnerId, qint32 ACategoryId)
{
    SqlTransaction transaction(ADatabase);
    // The category and its subtree, found level by level.
    std::vector<qint32> removed{ACategoryId};
    for (std::size_t i = 0; i < removed.size(); ++i) {
        SqlQuery children = ADatabase.Prepare(
            "SELECT categoryid FROM addrcategories WHERE ownerid = ?1 AND parentid = ?2 "
            "AND categoryid <> ?3");
        children.Bind(1, AOwnerId).Bind(2, removed[i]).Bind(3, DefaultAddrLstCategory);
        while (children.Next())
            removed.push_back(children.Int(0));
    }
    for (const qint32 categoryId : removed) {
        ADatabase
            .Prepare("UPDATE addritems SET categoryid = ?3 WHERE ownerid = ?1 "
                     "AND categoryid = ?2")
            .Bind(1, AOwnerId)
            .Bind(2, categoryId)
            .Bind(3, DefaultAddrLstCategory)
            .Run();
        ADatabase.Prepare("DELETE FROM addrcategories WHERE ownerid = ?1 AND categoryid = ?2")
            .Bind(1, AOwnerId)
            .Bind(2, categoryId)
            .Run();
    }
    transaction.Commit();
}

std::vector<AddrLstItemRow> Items(SqlConnection &ADatabase, qint32 AOwnerId)
{
    SqlQuery query = ADatabase.Prepare(selectItems("ownerid = ?1"));
    query.Bind(1, AOwnerId);
    std::vector<AddrLstItemRow> items;
    while (query.Next())
        items.push_back(readItem(query));
    return items;
}

std::optional<AddrLstItemRow> Item(SqlConnection &ADatabase, qint32 AOwnerId, qint32 AItemId)
{
    SqlQuery query = ADatabase.Prepare(selectItems("ownerid = ?1 AND itemid = ?2"));
    query.Bind(1, AOwnerId).Bind(2, AItemId);
    if (!query.Next())
        return std::nullopt;
    return readItem(query);
}

qint32 AddItem(SqlConnection &ADatabase, qint32 AOwnerId, const AddrLstItemRow &AItem)
{
    QByteArray values;
    for (int i = 0; i < int(std::size(textFields)); ++i)
        values += ", ?" + QByteArray::number(6 + i);
    SqlQuery insert =
        ADatabase.Prepare("INSERT INTO addritems(ownerid, categoryid, actualname, sex, age, "
                          + textColumns() + ") VALUES(?1, ?2, ?3, ?4, ?5" + values + ")");
    insert.Bind(1, AOwnerId)
        .Bind(2, AItem.categoryId)
        .Bind(3, AItem.actualName)
        .Bind(4, AItem.sex)
        .Bind(5, AItem.age);
    for (int i = 0; i < int(AItem.texts.size()); ++i)
        insert.Bind(6 + i, AItem.texts[std::size_t(i)]);
    insert.Run();
    return qint32(ADatabase.LastInsertId());
}

void UpdateItem(SqlConnection &ADatabase, qint32 AOwnerId, const AddrLstItemRow &AItem)
{
    QByteArray assignments;
    for (int i = 0; i < int(std::size(textFields)); ++i)
        assignments += QByteArray(", ") + textFields[i].name + " = ?" + QByteArray::number(6 + i);
    SqlQuery update = ADatabase.Prepare("UPDATE addritems SET actualname = ?3, sex = ?4, "
                                        "age = ?5"
                                        + assignments + " WHERE ownerid = ?1 AND itemid = ?2");
    update.Bind(1, AOwnerId)
        .Bind(2, AItem.itemId)
        .Bind(3, AItem.actualName)
        .Bind(4, AItem.sex)
        .Bind(5, AItem.age);
    for (int i = 0; i < int(AItem.texts.size()); ++i)
        update.Bind(6 + i, AItem.texts[std::size_t(i)]);
    update.Run();
}

void RemoveItem(SqlConnection &ADatabase, qint32 AOwnerId, qint32 AItemId)
{
    ADatabase.Prepare("DELETE FROM addritems WHERE ownerid = ?1 AND itemid = ?2")
        .Bind(1, AOwnerId)
        .Bind(2, AItemId)
        .Run();
}

void MoveItem(SqlConnection &ADatabase, qint32 AOwnerId, qint32 AItemId, qint32 ACategoryId)
{
    ADatabase.Prepare("UPDATE addritems SET categoryid = ?3 WHERE ownerid = ?1 AND itemid = ?2")
        .Bind(1, AOwnerId)
        .Bind(2, AItemId)
        .Bind(3, ACategoryId)
        .Run();
}

} // namespace AddressListStore

namespace SmsStore {

void Add(SqlConnection &ADatabase, const SmsRow &ARow)
{
    ADatabase
        .Prepare("INSERT INTO smsmessages(userid, received, peeruserid, number, content, "
                 "sendtime) VALUES(?1, ?2, ?3, ?4, ?5, ?6)")
        .Bind(1, ARow.userId)
        .Bind(2, ARow.received ? 1 : 0)
        .Bind(3, ARow.peerUserId)
        .Bind(4, ARow.number)
        .Bind(5, ARow.content)
        .Bind(6, ARow.timeUTC)
        .Run();
}

std::vector<SmsRow> OfUser(SqlConnection &ADatabase, qint32 AUserId)
{
    SqlQuery query = ADatabase.Prepare(
        "SELECT seq, userid, received, peeruserid, number, content, sendtime FROM smsmessages "
        "WHERE userid = ?1 ORDER BY seq");
    query.Bind(1, AUserId);
    std::vector<SmsRow> rows;
    while (query.Next())
        rows.push_back({query.Int64(0), query.Int(1), query.Int(2) != 0, query.Int(3),
                        query.Text(4), query.Text(5), query.Double(6)});
    return rows;
}

void SetAllowance(SqlConnection &ADatabase, qint32 AUserId, const SmsAllowance &AAllowance)
{
    ADatabase
        .Prepare("UPDATE users SET smstotal = ?2, smsdaystart = ?3, smsdaylimit = ?4, "
                 "smsdaysended = ?5, smstotalsended = ?6 WHERE id = ?1")
        .Bind(1, AUserId)
        .Bind(2, AAllowance.total)
        .Bind(3, AAllowance.dayStartUTC)
        .Bind(4, AAllowance.dayLimit)
        .Bind(5, AAllowance.daySent)
        .Bind(6, AAllowance.totalSent)
        .Run();
}

} // namespace SmsStore

} // namespace tolvaserver
