// SQLCipher connection and statement layer.
#include "sql/SqlConnection.h"

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace {

QString ErrorText(sqlite3 *handle)
{
    return handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : QStringLiteral("out of memory");
}

// SQLite says so, or a write of its files failed with the system's "no space".
bool DiskFull(sqlite3 *handle)
{
    const int code = handle ? sqlite3_extended_errcode(handle) & 0xFF : SQLITE_OK;
    return code == SQLITE_FULL || (code == SQLITE_IOERR && sqlite3_system_errno(handle) == ENOSPC);
}

} // namespace

SqlConnection::SqlConnection(const QString &path, const QByteArray &password,
                             const TSqlConnectionParams &params)
    : FPath(path)
{
    const QByteArray file = path.toUtf8();
    // The files hold histories or password hashes: a new one is readable by its owner only,
    // and SQLite gives its journal files the same mode.
    const int created = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (created >= 0)
        ::close(created);
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(file.constData(), &FHandle, flags, nullptr) != SQLITE_OK) {
        const QString error = ErrorText(FHandle);
        sqlite3_close_v2(FHandle);
        FHandle = nullptr;
        throw ESqlError(QStringLiteral("Cannot open %1: %2").arg(path, error));
    }
    try {
        if (!params.Plain) {
            // The key goes through the API, never through SQL text.
            if (sqlite3_key(FHandle, password.constData(), int(password.size())) != SQLITE_OK)
                Raise(QStringLiteral("Cannot key"));
            Execute(QStringLiteral("PRAGMA cipher_page_size = %1").arg(params.CipherPageSize));
        }
        // The first read proves the key: a wrong key or a file that is no database fails here,
        // and the file is left exactly as it was.
        Execute(QStringLiteral("SELECT count(*) FROM sqlite_master"));
        sqlite3_busy_timeout(FHandle, params.BusyTimeoutMs);
        if (params.ExclusiveLocking)
            Execute(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE"));
        Execute(QStringLiteral("PRAGMA journal_mode = WAL"));
        Execute(QStringLiteral("PRAGMA synchronous = NORMAL"));
        Execute(QStringLiteral("PRAGMA cache_size = %1").arg(params.CacheSizePages));
        Execute(QStringLiteral("PRAGMA temp_store = MEMORY"));
        Execute(params.ForeignKeys ? QStringLiteral("PRAGMA foreign_keys = ON")
                                   : QStringLiteral("PRAGMA foreign_keys = OFF"));
    } catch (...) {
        sqlite3_close_v2(FHandle);
        FHandle = nullptr;
        throw;
    }
}

SqlConnection::~SqlConnection()
{
    for (sqlite3_stmt *statement : std::as_const(FStatements))
        sqlite3_finalize(statement);
    sqlite3_close_v2(FHandle);
}

void SqlConnection::Raise(const QString &what) const
{
    throw ESqlError(QStringLiteral("%1: %2").arg(what, ErrorText(FHandle)), DiskFull(FHandle));
}

void SqlConnection::Execute(const QString &sql)
{
    char *message = nullptr;
    if (sqlite3_exec(FHandle, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        const QString text = message ? QString::fromUtf8(message) : ErrorText(FHandle);
        sqlite3_free(message);
        throw ESqlError(QStringLiteral("\"%1\" failed: %2").arg(sql, text), DiskFull(FHandle));
    }
}

SqlQuery SqlConnection::Prepare(const QString &sql)
{
    return SqlQuery(*this, sql);
}

qint64 SqlConnection::LastInsertId() const
{
    return sqlite3_last_insert_rowid(FHandle);
}

int SqlConnection::Changes() const
{
    return sqlite3_changes(FHandle);
}

int SqlConnection::VariableLimit() const
{
    return sqlite3_limit(FHandle, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
}

sqlite3_stmt *SqlConnection::Acquire(const QString &sql)
{
    {
        std::lock_guard guard(FStatementsLock);
        if (sqlite3_stmt *cached = FStatements.take(sql))
            return cached;
    }
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare16_v2(FHandle, sql.utf16(), int(sql.size() * 2), &statement, nullptr)
        != SQLITE_OK) {
        sqlite3_finalize(statement);
        Raise(QStringLiteral("Cannot prepare \"%1\"").arg(sql));
    }
    return statement;
}

void SqlConnection::Release(const QString &sql, sqlite3_stmt *statement)
{
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    std::lock_guard guard(FStatementsLock);
    // Keep a bounded set: statements built for lists of many values are not worth keeping.
    if (FStatements.contains(sql) || FStatements.size() >= 64)
        sqlite3_finalize(statement);
    else
        FStatements.insert(sql, statement);
}

SqlQuery::SqlQuery(SqlConnection &connection, const QString &sql)
    : FConnection(&connection), FSql(sql), FStatement(connection.Acquire(sql))
{
}

SqlQuery::SqlQuery(SqlQuery &&other) noexcept
    : FConnection(other.FConnection), FSql(std::move(other.FSql)),
      FStatement(std::exchange(other.FStatement, nullptr)), FLastIndex(other.FLastIndex),
      FDone(other.FDone)
{
}

SqlQuery::~SqlQuery()
{
    if (FStatement)
        FConnection->Release(FSql, FStatement);
}

void SqlQuery::Check(int result)
{
    if (result != SQLITE_OK)
        FConnection->Raise(QStringLiteral("Cannot bind"));
}

SqlQuery &SqlQuery::Bind(int index, qint64 value)
{
    Check(sqlite3_bind_int64(FStatement, index, value));
    FLastIndex = index;
    return *this;
}

SqlQuery &SqlQuery::Bind(int index, double value)
{
    Check(sqlite3_bind_double(FStatement, index, value));
    FLastIndex = index;
    return *this;
}

SqlQuery &SqlQuery::Bind(int index, const QString &value)
{
    // A null QString would bind NULL; the columns take an empty text instead.
    const char16_t empty = 0;
    const void *data = value.isNull() ? &empty : static_cast<const void *>(value.utf16());
    Check(sqlite3_bind_text16(FStatement, index, data, int(value.size() * 2), SQLITE_TRANSIENT));
    FLastIndex = index;
    return *this;
}

SqlQuery &SqlQuery::BindBlob(int index, const QByteArray &value)
{
    Check(sqlite3_bind_blob(FStatement, index, value.constData(), int(value.size()),
                            SQLITE_TRANSIENT));
    FLastIndex = index;
    return *this;
}

SqlQuery &SqlQuery::BindNull(int index)
{
    Check(sqlite3_bind_null(FStatement, index));
    FLastIndex = index;
    return *this;
}

bool SqlQuery::Next()
{
    if (FDone)
        return false;
    const int result = sqlite3_step(FStatement);
    if (result == SQLITE_ROW)
        return true;
    FDone = true;
    if (result != SQLITE_DONE) {
        // sqlite3_reset reports the statement's own error code and message.
        sqlite3_reset(FStatement);
        FConnection->Raise(QStringLiteral("\"%1\" failed").arg(FSql));
    }
    return false;
}

void SqlQuery::Run()
{
    while (Next()) {
    }
}

void SqlQuery::Reset()
{
    sqlite3_reset(FStatement);
    sqlite3_clear_bindings(FStatement);
    FLastIndex = 0;
    FDone = false;
}

bool SqlQuery::IsNull(int column) const
{
    return sqlite3_column_type(FStatement, column) == SQLITE_NULL;
}

qint64 SqlQuery::Int64(int column) const
{
    return sqlite3_column_int64(FStatement, column);
}

double SqlQuery::Double(int column) const
{
    return sqlite3_column_double(FStatement, column);
}

QString SqlQuery::Text(int column) const
{
    // The files hold UTF-8; Qt's decoder is faster than SQLite's conversion to UTF-16.
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(FStatement, column));
    if (!data)
        return QString();
    return QString::fromUtf8(data, sqlite3_column_bytes(FStatement, column));
}

QByteArray SqlQuery::Blob(int column) const
{
    const void *data = sqlite3_column_blob(FStatement, column);
    if (!data)
        return QByteArray();
    return QByteArray(static_cast<const char *>(data), sqlite3_column_bytes(FStatement, column));
}

SqlTransaction::SqlTransaction(SqlConnection &connection) : FConnection(connection)
{
    FConnection.Execute(QStringLiteral("BEGIN IMMEDIATE"));
}

SqlTransaction::~SqlTransaction()
{
    if (FOpen) {
        try {
            FConnection.Execute(QStringLiteral("ROLLBACK"));
        } catch (...) {
            // A failed statement may already have rolled the transaction back.
        }
    }
}

void SqlTransaction::Commit()
{
    FConnection.Execute(QStringLiteral("COMMIT"));
    FOpen = false;
}
