// The state behind the address-list and SMS requests: each user's address book (a tree of
// categories with the entries in them) and the SMS messages the gateway stand-in sent and
// received, with each user's SMS allowance. Lives in the state file beside OrgStore's
// tables; every value reaches SQL as a bound parameter.
#pragma once

#include "core/FieldLimits.h"
#include "sql/SqlConnection.h"

#include <QString>

#include <optional>
#include <span>
#include <vector>

namespace tolvaserver {

// Every user's address book has this category; removing another moves its entries here.
constexpr qint32 DefaultAddrLstCategory = 0;

struct AddrLstCategoryRow {
    qint32 categoryId = 0;
    QString name;
    qint32 parentId = 0;
};

// The texts of an entry after "age", as the protocol names them; the columns have the same
// names.
struct AddrLstTextField {
    const char *name;
    TTextField field; // how long it may be
};
std::span<const AddrLstTextField> AddrLstTextFields();

struct AddrLstItemRow {
    qint32 itemId = 0;
    qint32 categoryId = 0;
    QString actualName;
    qint32 sex = 0;
    qint32 age = 0;
    std::vector<QString> texts; // in the order of AddrLstTextFields()
};

namespace AddressListStore {

void CreateSchema(SqlConnection &ADatabase);

// The owner's categories, the default one first; it is made when missing.
std::vector<AddrLstCategoryRow> Categories(SqlConnection &ADatabase, qint32 AOwnerId);
std::optional<AddrLstCategoryRow> Category(SqlConnection &ADatabase, qint32 AOwnerId,
                                           qint32 ACategoryId);
AddrLstCategoryRow AddCategory(SqlConnection &ADatabase, qint32 AOwnerId, const QString &AName,
                               qint32 AParentId);
void RenameCategory(SqlConnection &ADatabase, qint32 AOwnerId, qint32 ACategoryId,
                    const QString &AName);
// The category and every category below it go; all their entries join the default one.
void RemoveCategory(SqlConnection &ADatabase, qint32 AOwnerId, qint32 ACategoryId);

std::vector<AddrLstItemRow> Items(SqlConnection &ADatabase, qint32 AOwnerId);
std::optional<AddrLstItemRow> Item(SqlConnection &ADatabase, qint32 AOwnerId, qint32 AItemId);
// Returns the new entry's id.
qint32 AddItem(SqlConnection &ADatabase, qint32 AOwnerId, const AddrLstItemRow &AItem);
// Replaces the particulars; the id and the category stay.
void UpdateItem(SqlConnection &ADatabase, qint32 AOwnerId, const AddrLstItemRow &AItem);
void RemoveItem(SqlConnection &ADatabase, qint32 AOwnerId, qint32 AItemId);
void MoveItem(SqlConnection &ADatabase, qint32 AOwnerId, qint32 AItemId, qint32 ACategoryId);

} // namespace AddressListStore

struct SmsRow {
    qint64 seq = 0;
    qint32 userId = 0; // the user who sent or received it
    bool received = false;
    qint32 peerUserId = 0; // the user whose number it went to, 0 for an outside number
    QString number;
    QString content;
    double timeUTC = 0;
};

struct SmsAllowance {
    qint32 total = -1;
    double dayStartUTC = 0;
    qint32 dayLimit = 0;
    qint32 daySent = 0;
    qint32 totalSent = 0;
};

namespace SmsStore {

void Add(SqlConnection &ADatabase, const SmsRow &ARow);
// The user's messages, oldest first.
std::vector<SmsRow> OfUser(SqlConnection &ADatabase, qint32 AUserId);
void SetAllowance(SqlConnection &ADatabase, qint32 AUserId, const SmsAllowance &AAllowance);

} // namespace SmsStore

} // namespace tolvaserver
