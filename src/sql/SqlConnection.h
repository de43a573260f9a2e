// A small connection and statement layer over SQLCipher's C API: one database file,
// encrypted by a key (the client's databases) or plain (the server's state file), statements
// always prepared with bound values, and scoped transactions.
#pragma once

#include "core/Exception.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <mutex>

struct sqlite3;
struct sqlite3_stmt;

// Raised for every failure of the database layer; the message carries SQLite's own text.
class ESqlError : public Exception {
public:
    explicit ESqlError(const QString &AMessage, bool ADiskFull = false)
        : Exception(AMessage), FDiskFull(ADiskFull)
    {
    }
    // The write failed for want of room on the disk: nothing of it was kept.
    bool DiskFull() const { return FDiskFull; }

private:
    bool FDiskFull;
};

// Settings of a connection. The page size must match the one the file was created with.
struct TSqlConnectionParams {
    int BusyTimeoutMs = 15000;
    int CacheSizePages = 10000;
    int CipherPageSize = 4096;
    bool ExclusiveLocking = true;
    bool ForeignKeys = false;
    // A plain SQLite file: no key, no cipher settings.
    bool Plain = false;
};

class SqlQuery;

class SqlConnection {
public:
    // Opens (or creates, when the file is absent or empty) the file keyed by the password and
    // checks that the key reads it; raises ESqlError otherwise. The password is ignored for a
    // plain file. A new file is readable by its owner only. Journal: WAL, synchronous NORMAL.
    SqlConnection(const QString &path, const QByteArray &password,
                  const TSqlConnectionParams &params = {});
    ~SqlConnection();
    SqlConnection(const SqlConnection &) = delete;
    SqlConnection &operator=(const SqlConnection &) = delete;

    // Runs SQL text that carries no values (schema statements, pragmas, BEGIN/COMMIT); the
    // text may hold several statements.
    void Execute(const QString &sql);
    // A prepared statement; the same as constructing an SqlQuery on this connection.
    SqlQuery Prepare(const QString &sql);
    qint64 LastInsertId() const;
    // Rows changed by the last statement.
    int Changes() const;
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
    // Prepared statements kept for reuse, by SQL text; a statement in use is taken out. The
    // server's threads share one connection, hence the lock.
    std::mutex FStatementsLock;
    QHash<QString, sqlite3_stmt *> FStatements;
};

// One prepared statement. Bind values by position (from 1), then Next() row by row or Run().
// Columns count from 0.
class SqlQuery {
public:
    SqlQuery(SqlConnection &connection, const QString &sql);
    SqlQuery(SqlQuery &&other) noexcept;
    ~SqlQuery();
    SqlQuery(const SqlQuery &) = delete;
    SqlQuery &operator=(const SqlQuery &) = delete;
    SqlQuery &operator=(SqlQuery &&) = delete;

    SqlQuery &Bind(int index, qint64 value);
    SqlQuery &Bind(int index, int value) { return Bind(index, qint64(value)); }
    SqlQuery &Bind(int index, double value);
    SqlQuery &Bind(int index, const QString &value);
    SqlQuery &BindBlob(int index, const QByteArray &value);
    SqlQuery &BindNull(int index);
    // Binds the next value after the last one bound (for lists of one parameter each).
    template <typename T> SqlQuery &Add(const T &value) { return Bind(++FLastIndex, value); }

    // Steps to the next row; false when there is none.
    bool Next();
    // Steps through to the end (statements that return no rows).
    void Run();
    // Back to before the first row, with no values bound.
    void Reset();

    bool IsNull(int column) const;
    qint64 Int64(int column) const;
    int Int(int column) const { return int(Int64(column)); }
    double Double(int column) const;
    QString Text(int column) const;
    QByteArray Blob(int column) const;

private:
    void Check(int result);

    SqlConnection *FConnection;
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
