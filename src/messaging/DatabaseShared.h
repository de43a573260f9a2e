// What the files of the local history share: a message table, the state of one file, the
// logging scope, the department cache's columns, the row readers and the guard that every
// operation runs in.
#pragma once

#include "core/Exception.h"
#include "core/ExceptionLogger.h"
#include "messaging/Database.h"
#include "sql/SqlConnection.h"
#include "sql/SqlKeyRing.h"

#include <QString>

#include <algorithm>
#include <memory>
#include <mutex>

// A message table and how one conversation is selected in it. The conversation's values are
// bound first, as ?1 (and ?2 for the pair of users), so that further plain "?" follow them.
struct TDatabaseManager::TGroupTable {
    TDBFile File;
    const char *Table;
    const char *Columns;
    int ContentColumn;
    const char *Condition;
    const char *IdColumn;  // the group, room or item column; null for one-to-one
    const char *ShareKind; // "1" groups, "2" rooms
    // The column a conversation reads in order of (the class tells the rule); the order in
    // which rows were stored breaks ties.
    const char *Order;

    bool OneToOne() const { return IdColumn == nullptr; }
    QString Ascending() const { return QStringLiteral(" ORDER BY %1, rowid").arg(Order); }
    QString Descending() const
    {
        return QStringLiteral(" ORDER BY %1 DESC, rowid DESC").arg(Order);
    }
    // The rows before the place (order value, rowid) ?, ?, ? bound next.
    QString Before() const
    {
        return QStringLiteral(" AND (%1 < ? OR (%1 = ? AND rowid < ?))").arg(Order);
    }
    int BindConversation(SqlQuery &q, int id1, int id2) const
    {
        if (!OneToOne()) {
            q.Bind(1, id1);
            return 1;
        }
        q.Bind(1, std::min(id1, id2));
        q.Bind(2, std::max(id1, id2));
        return 2;
    }
};

struct TDatabaseManager::TDBFileState {
    QString Path;
    std::unique_ptr<SqlConnection> Connection;
    std::recursive_mutex Lock;
    // The keys of the sign-in's files, one ring shared by all of them: their key is derived
    // once for the folder, not once per file.
    std::shared_ptr<SqlKeyRing> Keys;
};

namespace DatabaseShared {

inline const TLogScope DatabaseLog{"Client.Database", "TDatabaseManager"};

// The department cache's 50 columns. Fixed is the SQL constant always written; a column
// without one takes a bound value.
struct TDepartUserColumn {
    const char *Name;
    const char *Type;
    const char *Fixed;
};

inline const TDepartUserColumn kDepartUserColumns[] = {
    {"USERID", "INTEGER NOT NULL", nullptr},
    {"USERNAME", "CHAR(200) NOT NULL", nullptr},
    {"USERTYPE", "SMALLINT NOT NULL", nullptr},
    {"CANFOUND", "SMALLINT NOT NULL", "0"},
    {"NICKNAME", "CHAR(200) NOT NULL", nullptr},
    {"SIGNATURE", "CHAR(255) NOT NULL", nullptr},
    {"ACTUALNAME", "CHAR(200) NOT NULL", nullptr},
    {"SEX", "SMALLINT NOT NULL", nullptr},
    {"AGE", "SMALLINT NOT NULL", "0"},
    {"BIRTH_YEAR", "SMALLINT NOT NULL", "0"},
    {"BIRTH_MONTH", "SMALLINT NOT NULL", "0"},
    {"BIRTH_DAY", "SMALLINT NOT NULL", "0"},
    {"COUNTRY", "SMALLINT NOT NULL", "0"},
    {"PROVINCE", "SMALLINT NOT NULL", "0"},
    {"CITY", "SMALLINT NOT NULL", "0"},
    {"AREA", "SMALLINT NOT NULL", "0"},
    {"ADDRESS", "CHAR(500) NOT NULL", "''"},
    {"TELEPHONE", "CHAR(200) NOT NULL", nullptr},
    {"TELEPHONE_SHORT", "CHAR(200) NOT NULL", nullptr},
    {"TELEPHONE2", "CHAR(200) NOT NULL", nullptr},
    {"TELEPHONE2_SHORT", "CHAR(200) NOT NULL", nullptr},
    {"MOBILE", "CHAR(200) NOT NULL", nullptr},
    {"MOBILE_SHORT", "CHAR(200) NOT NULL", nullptr},
    {"MOBILE2", "CHAR(200) NOT NULL", nullptr},
    {"MOBILE2_SHORT", "CHAR(200) NOT NULL", nullptr},
    {"FAX", "CHAR(20) NOT NULL", "''"},
    {"QQ", "CHAR(200) NOT NULL", "''"},
    {"WEIXIN", "CHAR(500) NOT NULL", "''"},
    {"WEIBO", "CHAR(500) NOT NULL", "''"},
    {"EMAIL", "CHAR(500) NOT NULL", "''"},
    {"ROOMNAME", "CHAR(50) NOT NULL", "''"},
    {"ROOMNUMBER", "CHAR(50) NOT NULL", "''"},
    {"IDNUMBER", "CHAR(50) NOT NULL", "''"},
    {"CARNUMBER", "CHAR(50) NOT NULL", "''"},
    {"HOMEPAGE", "CHAR(800) NOT NULL", "''"},
    {"DEPARTID", "INTEGER NOT NULL", nullptr},
    {"DEPARTNAME", "CHAR(500) NOT NULL", nullptr},
    {"JOBTITLE", "CHAR(500) NOT NULL", "''"},
    {"JOBNUMBER", "CHAR(200) NOT NULL", "''"},
    {"INTRODUCTION", "CHAR(255) NOT NULL", "''"},
    {"FACEFILE", "CHAR(255) NOT NULL", nullptr},
    {"PHOTOFILE", "CHAR(255) NOT NULL", nullptr},
    {"LOGINSTATUS", "SMALLINT NOT NULL", nullptr},
    {"USERPOSITION", "INTEGER NOT NULL", nullptr},
    {"SMSTOTAL", "INTEGER NOT NULL", "0"},
    {"SMSDAYLIMIT", "INTEGER NOT NULL", "0"},
    {"SMSDAYSTART", "DATETIME", "NULL"},
    {"SMSDAYSENDED", "INTEGER NOT NULL", "0"},
    {"SMSTOTALSENDED", "INTEGER NOT NULL", "0"},
    {"MODIFYTIME", "DATETIME NOT NULL", nullptr},
};

// System messages read in time order; insertion order breaks ties of SENDTIME, so that
// their pages neither repeat nor skip messages stored within the same second.
inline const char *const kAscending = " ORDER BY SENDTIME, rowid";

inline void CheckPageSize(int pagesize)
{
    if (pagesize < 1)
        throw Exception(QStringLiteral("Invalid page size %1").arg(pagesize));
}

// Fill every field but Content, which the caller deciphers.
void ReadRow(const SqlQuery &q, TDB_Message &row);
void ReadRow(const SqlQuery &q, TDB_GroupMessage &row);
void ReadRow(const SqlQuery &q, TDB_RoomMessage &row);
void ReadRow(const SqlQuery &q, TDB_SMSChatMsg &row);

// The four message tables.
const TDatabaseManager::TGroupTable &MessagesTable();
const TDatabaseManager::TGroupTable &GroupTable();
const TDatabaseManager::TGroupTable &RoomTable();
const TDatabaseManager::TGroupTable &SMSTable();

} // namespace DatabaseShared

template <typename Result, typename Body>
Result TDatabaseManager::Guard(TDBFile file, const char *method, Result fallback, Body body)
{
    ReopenForLastUser(); // before the lock: reopening takes every file's lock
    TDBFileState &state = File(file);
    std::lock_guard guard(state.Lock);
    return DatabaseShared::DatabaseLog.Guard(method, fallback,
                                             [&]() -> Result { return body(Connection(file)); });
}

template <typename Body> void TDatabaseManager::Guard(TDBFile file, const char *method, Body body)
{
    Guard(file, method, 0, [&](SqlConnection &c) {
        body(c);
        return 0;
    });
}
