// A small connection and statement layer over SQLCipher's C API: one encrypted database
// file, statements always prepared with bound values, and scoped transactions.
#pragma once

#include "core/Exception.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>

struct sqlite3;
struct sqlite3_stmt;

// Raised for every failure of the database layer; the message carries SQLite's own text.
class ESqlError : public Exception {
public:
    using Exception::Exception;
};

// Settings of a connection. The page size must match the one the file was created with.
struct TSqlConnectionParams {
    int BusyTimeoutMs = 15000;
    int CacheSizePages = 10000;
    int CipherPageSize = 4096;
    bool ExclusiveLocking = true;
};

class SqlConnection {
public:
    // Opens (or creates, when the file is absent or empty) the file keyed by the password and
    // checks that the key reads it; raises ESqlError otherwise. Journal: WAL, synchronous
    // NORMAL.
    SqlConnection(const QString &path, const QByteArray &password,
                  const TSqlConnectionParams &params = {});
    ~SqlConnection();
    SqlConnection(const SqlConnection &) = delete;
    SqlConnection &operator=(const SqlConnection &) = delete;

    // Runs SQL text that carries no values (schema statements, pragmas, BEGIN/COMMIT).
    void Execute(const QString &sql);
    const QString &Path() const { return FPath; }
    sqlite3 *Handle() const { return FHandle; }
    int VariableLimit() const;

private:
    friend class SqlQuery;
    sqlite3_stmt *Acquire(const QString &sql);
    void Release(const QString &sql, sqlite3_stmt *statement);
    [[noreturn]] void Raise(const QString &what) const;

    QString FPath;
    sqlite3 *FHandle = nullptr;
    // Prepared statements kept for reuse, by SQL text; a statement in use is taken out.
    QHash<QString, sqlite3_stmt *> FStatements;
};

// One prepared statement. Bind values by position (from 1), then Next() row by row or Run().
class SqlQuery {
public:
    SqlQuery(SqlConnection &connection, const QString &sql);
    ~SqlQuery();
    SqlQuery(const SqlQuery &) = delete;
    SqlQuery &operator=(const SqlQuery &) = delete;

    SqlQuery &Bind(int index, qint64 value);
    SqlQuery &Bind(int index, int value) { return Bind(index, qint64(value)); }
    SqlQuery &Bind(int index, const QString &value);
    SqlQuery &BindNull(int index);
    // Binds the next value after the last one bound (for lists of one parameter each).
    template <typename T> SqlQuery &Add(const T &value) { return Bind(++FLastIndex, value); }

    // Steps to the next row; false when there is none.
    bool Next();
    // Steps through to the end (statements that return no rows).
    void Run();

    bool IsNull(int column) const;
    qint64 Int64(int column) const;
    int Int(int column) const { return int(Int64(column)); }
    QString Text(int column) const;

private:
    SqlConnection &FConnection;
    QString FSql;
    sqlite3_stmt *FStatement = nullptr;
    int FLastIndex = 0;
    bool FDone = false;
};

// BEGIN IMMEDIATE at construction, COMMIT by Commit(), ROLLBACK when left uncommitted.
class SqlTransaction {
public:
    explicit SqlTransaction(SqlConnection &connection);
    ~SqlTransaction();
    SqlTransaction(const SqlTransaction &) = delete;
    SqlTransaction &operator=(const SqlTransaction &) = delete;
    void Commit();

private:
    SqlConnection &FConnection;
    bool FOpen = true;
};
