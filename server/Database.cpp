/*
 * Wraps a SQLite connection, its transactions and its prepared statements so that destructors
 * release the handles and failures surface as DatabaseError. After a successful Open, Prepare
 * hands the connection and a compiled statement to a Statement, which is bound, stepped and, while
 * Step returns true, read by column. A Transaction begins in its constructor and rolls back in its
 * destructor unless Commit succeeded.
 */
#include "Database.h"

#include <sqlcipher/sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace tolvaserver {

Database::~Database()
{
    Close();
}

void Database::Open(const QString &fileName)
{
    Close();
    const QByteArray name = fileName.toUtf8();
    // The file holds password hashes: a new one is readable by its owner only, and SQLite
    // gives its journal files the same mode.
    const int created = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // O_EXCL makes this fail for an existing file, which keeps its mode; whether the file can be
    // used is left to sqlite3_open_v2.
    if (created >= 0)
        ::close(created);
    sqlite3 *handle = nullptr;
    const int result = sqlite3_open_v2(name.constData(), &handle,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                                           | SQLITE_OPEN_FULLMUTEX,
                                       nullptr);
    if (result != SQLITE_OK) {
        // SQLite usually returns a handle even when opening fails, and the message lives in it, so
        // it is read before the close.
        const QString message = handle ? QString::fromUtf8(sqlite3_errmsg(handle))
                                       : QString::fromUtf8(sqlite3_errstr(result));
        sqlite3_close(handle);
        throw DatabaseError(QStringLiteral("cannot open %1: %2").arg(fileName, message));
    }
    FHandle = handle;
    sqlite3_busy_timeout(FHandle, 5000);
    Execute("PRAGMA journal_mode=WAL");
    Execute("PRAGMA synchronous=NORMAL");
    Execute("PRAGMA foreign_keys=ON");
}

void Database::Close()
{
    if (FHandle) {
        // With statements not yet finalized, this puts off the release until the last one is,
        // where sqlite3_close would refuse and leave the connection open.
        sqlite3_close_v2(FHandle);
        FHandle = nullptr;
    }
}

void Database::Execute(const char *sql)
{
    char *message = nullptr;
    if (sqlite3_exec(FHandle, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const QString text = message ? QString::fromUtf8(message) : ErrorText();
        sqlite3_free(message);
        throw DatabaseError(text);
    }
}

Statement Database::Prepare(const char *sql)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(FHandle, sql, -1, &statement, nullptr) != SQLITE_OK)
        throw DatabaseError(QStringLiteral("%1 in: %2").arg(ErrorText(), QString::fromUtf8(sql)));
    return Statement(FHandle, statement);
}

Statement Database::Prepare(const QByteArray &sql)
{
    return Prepare(sql.constData());
}

qint64 Database::LastInsertId() const
{
    return sqlite3_last_insert_rowid(FHandle);
}

int Database::Changes() const
{
    return sqlite3_changes(FHandle);
}

QString Database::ErrorText() const
{
    return FHandle ? QString::fromUtf8(sqlite3_errmsg(FHandle)) : QStringLiteral("not open");
}

// ---- Transaction -------------------------------------------------------------------------

Transaction::Transaction(Database &database) : FDatabase(database)
{
    // Takes the write lock at once, so waiting for another writer happens here and not halfway
    // through. If this throws, the destructor does not run and no ROLLBACK is sent.
    FDatabase.Execute("BEGIN IMMEDIATE");
}

Transaction::~Transaction()
{
    if (FOpen) {
        try {
            FDatabase.Execute("ROLLBACK");
        } catch (const DatabaseError &) {
            // The failure that led here is what the caller reports.
        }
    }
}

void Transaction::Commit()
{
    FDatabase.Execute("COMMIT");
    // Reached only when COMMIT succeeded; otherwise the destructor still rolls back.
    FOpen = false;
}

// ---- Statement ---------------------------------------------------------------------------

Statement::Statement(sqlite3 *database, sqlite3_stmt *statement)
    : FDatabase(database), FStatement(statement)
{
}

// The source is left with a null statement, which sqlite3_finalize ignores, so the handle is
// finalized once.
Statement::Statement(Statement &&other) noexcept
    : FDatabase(other.FDatabase), FStatement(std::exchange(other.FStatement, nullptr))
{
}

Statement::~Statement()
{
    sqlite3_finalize(FStatement);
}

void Statement::Check(int result, const char *what) const
{
    if (result != SQLITE_OK)
        throw DatabaseError(QStringLiteral("%1: %2").arg(
            QLatin1String(what), QString::fromUtf8(sqlite3_errmsg(FDatabase))));
}

Statement &Statement::Bind(int index, qint64 value)
{
    Check(sqlite3_bind_int64(FStatement, index, value), "bind");
    return *this;
}

Statement &Statement::Bind(int index, double value)
{
    Check(sqlite3_bind_double(FStatement, index, value), "bind");
    return *this;
}

Statement &Statement::Bind(int index, const QString &value)
{
    // The UTF-8 copy dies with this call, hence SQLITE_TRANSIENT, which makes SQLite take its own.
    const QByteArray text = value.toUtf8();
    Check(sqlite3_bind_text(FStatement, index, text.constData(), int(text.size()),
                            SQLITE_TRANSIENT),
          "bind");
    return *this;
}

Statement &Statement::BindBlob(int index, const QByteArray &value)
{
    Check(sqlite3_bind_blob(FStatement, index, value.constData(), int(value.size()),
                            SQLITE_TRANSIENT),
          "bind");
    return *this;
}

Statement &Statement::BindNull(int index)
{
    Check(sqlite3_bind_null(FStatement, index), "bind");
    return *this;
}

bool Statement::Step()
{
    const int result = sqlite3_step(FStatement);
    if (result == SQLITE_ROW)
        return true;
    if (result == SQLITE_DONE)
        return false;
    throw DatabaseError(
        QStringLiteral("step: %1").arg(QString::fromUtf8(sqlite3_errmsg(FDatabase))));
}

void Statement::Run()
{
    while (Step()) {
    }
}

// A stepped statement must be reset before it is bound again; sqlite3_reset alone would keep the
// old values, so they are cleared to NULL too.
void Statement::Reset()
{
    sqlite3_reset(FStatement);
    sqlite3_clear_bindings(FStatement);
}

qint64 Statement::Int64(int column) const
{
    return sqlite3_column_int64(FStatement, column);
}

double Statement::Double(int column) const
{
    return sqlite3_column_double(FStatement, column);
}

QString Statement::Text(int column) const
{
    // Fetched before its length, so that the byte count is that of the UTF-8 form. SQL NULL gives
    // a null QString.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(FStatement, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(FStatement, column)) : QString();
}

QByteArray Statement::Blob(int column) const
{
    // SQLite returns a null pointer for a zero-length blob too, so that and NULL both read as an
    // empty array; IsNull tells them apart.
    const void *data = sqlite3_column_blob(FStatement, column);
    return data ? QByteArray(static_cast<const char *>(data),
                             sqlite3_column_bytes(FStatement, column))
                : QByteArray();
}

bool Statement::IsNull(int column) const
{
    return sqlite3_column_type(FStatement, column) == SQLITE_NULL;
}

} // namespace tolvaserver
