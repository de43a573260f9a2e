// A small SQLite connection and prepared statement for the server's state file. Values only
// ever reach SQL as bound parameters; SQL text is made of the server's own constants.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

namespace tolvaserver {

// Raised on any database failure, with SQLite's message.
class DatabaseError : public std::runtime_error {
public:
    explicit DatabaseError(const QString &message)
        : std::runtime_error(message.toStdString())
    {
    }
};

class Statement;

class Database {
public:
    Database() = default;
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens (creating when missing) the file; WAL journal, synchronous NORMAL, foreign keys.
    void Open(const QString &fileName);
    void Close();
    bool IsOpen() const { return FHandle != nullptr; }

    // Runs SQL without parameters (schema, pragmas, transaction control).
    void Execute(const char *sql);
    Statement Prepare(const char *sql);
    // For SQL assembled from the server's own column tables, never from received values.
    Statement Prepare(const QByteArray &sql);
    qint64 LastInsertId() const;
    int Changes() const;

    QString ErrorText() const;

private:
    sqlite3 *FHandle = nullptr;
};

// One transaction: committed by Commit, rolled back when left without it.
class Transaction {
public:
    explicit Transaction(Database &database);
    ~Transaction();
    void Commit();

private:
    Database &FDatabase;
    bool FOpen = true;
};

class Statement {
public:
    Statement(Statement &&other) noexcept;
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // Parameters count from 1, as in SQLite. Each returns the statement for chaining.
    Statement &Bind(int index, qint64 value);
    Statement &Bind(int index, int value) { return Bind(index, qint64(value)); }
    Statement &Bind(int index, double value);
    Statement &Bind(int index, const QString &value);
    Statement &BindBlob(int index, const QByteArray &value);
    Statement &BindNull(int index);

    // Advances to the next row: true while there is one.
    bool Step();
    // Runs a statement that returns no rows.
    void Run();
    void Reset();

    // Columns count from 0.
    qint64 Int64(int column) const;
    int Int(int column) const { return int(Int64(column)); }
    double Double(int column) const;
    QString Text(int column) const;
    QByteArray Blob(int column) const;
    bool IsNull(int column) const;

private:
    friend class Database;
    Statement(sqlite3 *database, sqlite3_stmt *statement);
    void Check(int result, const char *what) const;

    sqlite3 *FDatabase = nullptr;
    sqlite3_stmt *FStatement = nullptr;
};

} // namespace tolvaserver
