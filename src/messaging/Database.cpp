// The local history: six SQLCipher files, their tables, and the operations on them. Every
// value reaches SQL as a bound parameter; message contents and the department cache's
// personal columns are also enciphered column by column.
#include "messaging/Database.h"

#include "core/AES.h"
#include "core/AnsiAES.h"
#include "messaging/DatabaseShared.h"

#include <QDir>
#include <QFile>

using namespace DatabaseShared;

namespace {

const std::array<const char *, TDatabaseManager::dbFileCount> kFileNames = {
    "Messages.db3",    "GroupMessages.db3", "RoomMessages.db3",
    "SMSChatMsgs.db3", "SysMsgs.db3",       "DMsgTheme.db3"};

// The ids of the messages the person cleared from a message file, with the group or room they
// belonged to (0 for one-to-one) and their sequence ids: what the server hands out again is
// known as cleared, and the synchronisation starts no lower than before the clearing.
const char *const kClearedSchema = "CREATE TABLE IF NOT EXISTS CLEARED (MSGID CHAR(50) NOT NULL "
                                   "PRIMARY KEY, ID INTEGER NOT NULL, SID INTEGER)";

// The messages of a message file that the message box holds unread, with their conversation
// (the sender one-to-one, the group or room): kept beside the history, so that a restart
// shows them unread as before.
const char *const kUnreadSchema = "CREATE TABLE IF NOT EXISTS UNREAD (MSGID CHAR(50) NOT NULL "
                                  "PRIMARY KEY, ID INTEGER NOT NULL)";

// Each file's table, then the indexes that keep a conversation's pages and counts from
// scanning the whole table. The one-to-one index is on the unordered pair of users, so both
// directions of a conversation lie side by side in time order.
const std::array<QStringList, TDatabaseManager::dbFileCount> kSchemas = {
    QStringList{
        "CREATE TABLE IF NOT EXISTS MESSAGES (MSGID CHAR(50) NOT NULL, "
        "MSGTYPE SMALLINT NOT NULL, MSGLEVEL SMALLINT NOT NULL, CONTENT TEXT NOT NULL, "
        "FONT CHAR(50) NOT NULL, SENDER_USERID INTEGER NOT NULL, "
        "SENDER_NICKNAME CHAR(20) NOT NULL, SENDER_ACTUALNAME CHAR(20) NOT NULL, "
        "RECEIVER_USERID INTEGER NOT NULL, RECEIVER_NICKNAME CHAR(20) NOT NULL, "
        "RECEIVER_ACTUALNAME CHAR(20) NOT NULL, SENDTIME DATETIME NOT NULL, SID INTEGER, "
        "LOCALFILENAME VARCHAR(100), LOCALFILEPATH VARCHAR(1000), "
        "CONSTRAINT PK_MESSAGES PRIMARY KEY (MSGID))",
        "CREATE INDEX IF NOT EXISTS IX_MESSAGES_CONVERSATION ON MESSAGES ("
        "min(SENDER_USERID, RECEIVER_USERID), max(SENDER_USERID, RECEIVER_USERID), SENDTIME)",
        "CREATE TABLE IF NOT EXISTS RESYNC (ID INTEGER NOT NULL PRIMARY KEY, "
        "SID INTEGER NOT NULL)",
        kClearedSchema, kUnreadSchema},
    QStringList{"CREATE TABLE IF NOT EXISTS GROUPMESSAGES (MSGID CHAR(50) NOT NULL, "
                "GROUPID INTEGER NOT NULL, MSGLEVEL SMALLINT NOT NULL, CONTENT TEXT NOT NULL, "
                "FONT CHAR(50) NOT NULL, SENDER_USERID INTEGER NOT NULL, "
                "SENDER_NICKNAME CHAR(20) NOT NULL, SENDER_ACTUALNAME CHAR(20) NOT NULL, "
                "SENDTIME DATETIME NOT NULL, SID INTEGER, LOCALFILENAME VARCHAR(100), "
                "LOCALFILEPATH VARCHAR(1000), CONSTRAINT PK_GROUPMESSAGES PRIMARY KEY (MSGID))",
                "CREATE INDEX IF NOT EXISTS IX_GROUPMESSAGES_GROUP ON GROUPMESSAGES (GROUPID, "
                "SENDTIME)",
                "CREATE TABLE IF NOT EXISTS RESYNC (ID INTEGER NOT NULL PRIMARY KEY, "
                "SID INTEGER NOT NULL)",
                kClearedSchema, kUnreadSchema},
    QStringList{
        "CREATE TABLE IF NOT EXISTS ROOMMESSAGES (MSGID CHAR(50) NOT NULL, "
        "ROOMID INTEGER NOT NULL, MSGLEVEL SMALLINT NOT NULL, CONTENT TEXT NOT NULL, "
        "FONT CHAR(50) NOT NULL, SENDER_USERID INTEGER NOT NULL, "
        "SENDER_NICKNAME CHAR(20) NOT NULL, SENDER_ACTUALNAME CHAR(20) NOT NULL, "
        "SENDTIME DATETIME NOT NULL, SID INTEGER, LOCALFILENAME VARCHAR(100), "
        "LOCALFILEPATH VARCHAR(1000), CONSTRAINT PK_ROOMMESSAGES PRIMARY KEY (MSGID))",
        "CREATE INDEX IF NOT EXISTS IX_ROOMMESSAGES_ROOM ON ROOMMESSAGES (ROOMID, SENDTIME)",
        "CREATE TABLE IF NOT EXISTS RESYNC (ID INTEGER NOT NULL PRIMARY KEY, SID INTEGER NOT "
        "NULL)",
        kClearedSchema, kUnreadSchema},
    QStringList{
        "CREATE TABLE IF NOT EXISTS SMSCHATMSGS (MSGID CHAR(50) NOT NULL, "
        "ITEMID INTEGER NOT NULL, FLAG SMALLINT NOT NULL, SENDER CHAR(20) NOT NULL, "
        "MOBILE CHAR(20) NOT NULL, CONTENT TEXT NOT NULL, SENDTIME DATETIME NOT NULL, "
        "CONSTRAINT PK_SMSCHATMSGS PRIMARY KEY (MSGID))",
        "CREATE INDEX IF NOT EXISTS IX_SMSCHATMSGS_ITEM ON SMSCHATMSGS (ITEMID, SENDTIME)"},
    QStringList{"CREATE TABLE IF NOT EXISTS SYSMSGS (SYSMSGID BIGINT NOT NULL, "
                "TITLE CHAR(50) NOT NULL, CATEGORY CHAR(50) NOT NULL, CONTENT TEXT NOT NULL, "
                "LINK CHAR(255) NOT NULL, ATTACHFILE CHAR(255) NOT NULL, "
                "NEEDREADED SMALLINT NOT NULL, NEEDFEEDBACK SMALLINT NOT NULL, "
                "READED SMALLINT NOT NULL, FEEDBACK SMALLINT NOT NULL, "
                "FEEDBACKTEXT SMALLINT NOT NULL, SENDTIME DATETIME NOT NULL, "
                "CONSTRAINT PK_SYSMSGS PRIMARY KEY (SYSMSGID))"},
    QStringList{}}; // the department cache's statement is built from kDepartUserColumns

// The message table of the first three files.
const std::array<const char *, 3> kMessageTables = {"MESSAGES", "GROUPMESSAGES", "ROOMMESSAGES"};

bool HasColumn(SqlConnection &c, const QString &table, const char *column)
{
    SqlQuery columns(c, QStringLiteral("PRAGMA table_info(%1)").arg(table));
    while (columns.Next()) {
        if (columns.Text(1).compare(QLatin1String(column), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// A message file's order (SEQ, see Database.h), the own devices' side of a one-to-one row
// (OTHERDEVICE), the index that counts a conversation's unread messages and, for groups and
// rooms, where a catch-up began. Files written before these get them here: SEQ is filled in
// the order such a file read in (by time, then as stored), a row without a sequence id taking
// the place of the sequenced row before it.
void AddOrderColumns(SqlConnection &c, TDatabaseManager::TDBFile file)
{
    const QString table = QString::fromLatin1(kMessageTables[size_t(file)]);
    const bool oneToOne = file == TDatabaseManager::dbMessages;
    const char *const teamColumn =
        file == TDatabaseManager::dbGroupMessages ? "GROUPID" : "ROOMID";
    const QString conversation = oneToOne ? QStringLiteral("min(SENDER_USERID, RECEIVER_USERID), "
                                                           "max(SENDER_USERID, RECEIVER_USERID)")
                                          : QString::fromLatin1(teamColumn);
    if (oneToOne && !HasColumn(c, table, "OTHERDEVICE"))
        c.Execute(QStringLiteral("ALTER TABLE %1 ADD COLUMN OTHERDEVICE SMALLINT").arg(table));
    if (!HasColumn(c, table, "SEQ")) {
        c.Execute(QStringLiteral("ALTER TABLE %1 ADD COLUMN SEQ INTEGER").arg(table));
        SqlQuery rows(c,
                      QStringLiteral("SELECT rowid, %1, SID FROM %2 ORDER BY %1, SENDTIME, rowid")
                          .arg(conversation, table));
        SqlQuery place(c, QStringLiteral("UPDATE %1 SET SEQ = ?2 WHERE rowid = ?1").arg(table));
        const int sidColumn = oneToOne ? 3 : 2;
        QString current;
        qint64 newest = 0;
        while (rows.Next()) {
            const QString key = oneToOne ? rows.Text(1) + u'-' + rows.Text(2) : rows.Text(1);
            if (key != current) {
                current = key;
                newest = 0;
            }
            const qint64 sid = rows.IsNull(sidColumn) ? 0 : rows.Int64(sidColumn);
            if (sid > 0)
                newest = sid;
            place.Reset();
            place.Bind(1, rows.Int64(0)).Bind(2, sid > 0 ? sid : newest).Run();
        }
    }
    c.Execute(QStringLiteral("CREATE INDEX IF NOT EXISTS IX_%1_ORDER ON %1 (%2, SEQ)")
                  .arg(table, conversation));
    // Who sent each unread message, so that a count leaves out the user's own; an older
    // file's unread rows take it from their messages.
    if (!HasColumn(c, QStringLiteral("UNREAD"), "SENDER")) {
        c.Execute(QStringLiteral("ALTER TABLE UNREAD ADD COLUMN SENDER INTEGER"));
        c.Execute(QStringLiteral("UPDATE UNREAD SET SENDER = ifnull((SELECT SENDER_USERID FROM "
                                 "%1 WHERE %1.MSGID = UNREAD.MSGID), 0)")
                      .arg(table));
    }
    c.Execute(QStringLiteral("CREATE INDEX IF NOT EXISTS IX_UNREAD_ID ON UNREAD (ID, SENDER)"));
    if (!oneToOne)
        c.Execute(QStringLiteral("CREATE TABLE IF NOT EXISTS CATCHUP (ID INTEGER NOT NULL "
                                 "PRIMARY KEY, SID INTEGER NOT NULL)"));
}

QStringList Schema(TDatabaseManager::TDBFile file)
{
    if (file != TDatabaseManager::dbDepartUsers)
        return kSchemas[size_t(file)];
    QStringList columns;
    for (const TDepartUserColumn &column : kDepartUserColumns)
        columns << QStringLiteral("%1 %2").arg(column.Name, column.Type);
    return {QStringLiteral("CREATE TABLE IF NOT EXISTS DMsgTheme (%1, "
                           "CONSTRAINT PK_DMsgTheme PRIMARY KEY (USERID))")
                .arg(columns.join(", "))};
}

} // namespace

// ---- Files, connections, secrets ------------------------------------------------------------

TDatabaseSecretSettings TDatabaseSecretSettings::Defaults()
{
    TDatabaseSecretSettings settings;
    settings.DatabasePassword = QByteArrayLiteral("rQvTzmKa");
    settings.ContentKey = QStringLiteral("Hx4nPq7Ls2Wd");
    settings.DepartUserKey = QByteArrayLiteral("Jw4Pz7Nc1Hs9Qe6");
    return settings;
}

TDatabaseManager::TDatabaseManager() : FSecrets(TDatabaseSecretSettings::Defaults())
{
    const auto keys = std::make_shared<SqlKeyRing>();
    for (auto &file : FFiles) {
        file = std::make_unique<TDBFileState>();
        file->Keys = keys;
    }
}

TDatabaseManager::~TDatabaseManager()
{
    CloseDatabase();
}

void TDatabaseManager::SetSecretSettings(const TDatabaseSecretSettings &settings)
{
    FSecrets = settings;
}

void TDatabaseManager::SetClock(std::function<TDateTime()> clock)
{
    FClock = std::move(clock);
}

QString TDatabaseManager::NowText() const
{
    return DateTimeToStdStr(FClock ? FClock() : Now());
}

QString TDatabaseManager::DateText(TDateTime ADateTime) const
{
    return ADateTime != 0 ? DateTimeToStdStr(ADateTime) : NowText();
}

void TDatabaseManager::SetDBPath(const QString &path)
{
    if (path == FDBPath)
        return;
    // Files kept open for the previous user are never written with another's messages.
    if (FOpened)
        CloseDatabase();
    FDBPath = path;
    for (int i = 0; i < dbFileCount; ++i) {
        std::lock_guard guard(FFiles[size_t(i)]->Lock);
        FFiles[size_t(i)]->Path = QDir(path).filePath(QString::fromLatin1(kFileNames[size_t(i)]));
    }
}

QString TDatabaseManager::DBFileName(TDBFile file) const
{
    return FFiles[size_t(file)]->Path;
}

bool TDatabaseManager::IsOpen(TDBFile file) const
{
    WaitForOpener();
    std::lock_guard guard(FFiles[size_t(file)]->Lock);
    return FFiles[size_t(file)]->Connection != nullptr;
}

bool TDatabaseManager::CreateDatabaseFile(TDBFile file, QString &error)
{
    const QString path = File(file).Path;
    if (path.isEmpty()) {
        error = QStringLiteral("No database folder has been set");
        return false;
    }
    // A file of 0 bytes is what an interrupted creation leaves: nothing to lose.
    if (GetFileSizeByName(path) == 0 && !QFile::remove(path)) {
        error = QStringLiteral("Cannot remove the empty file %1").arg(path);
        return false;
    }
    if (QFile::exists(path))
        return true;
    // Created here, owner-only, so the database and its journal never exist with wider rights.
    QFile created(path);
    if (!created.open(QIODevice::WriteOnly | QIODevice::NewOnly)
        || !created.setPermissions(QFile::ReadOwner | QFile::WriteOwner)) {
        error = QStringLiteral("Cannot create %1: %2").arg(path, created.errorString());
        return false;
    }
    return true;
}

void TDatabaseManager::OpenConnection(TDBFile file)
{
    TDBFileState &state = File(file);
    state.Connection.reset();
    auto connection =
        std::make_unique<SqlConnection>(state.Path, state.Keys->KeyForFile(state.Path));
    // The table and its indexes, made only where missing; existing rows are never touched.
    SqlTransaction transaction(*connection);
    for (const QString &statement : Schema(file))
        connection->Execute(statement);
    // The message tables keep where each sent message stands. Files written before that
    // column existed get it here, empty, which reads as settled.
    if (file == dbMessages || file == dbGroupMessages || file == dbRoomMessages) {
        const QString table = QString::fromLatin1(kMessageTables[size_t(file)]);
        bool hasState = false;
        SqlQuery columns(*connection, QStringLiteral("PRAGMA table_info(%1)").arg(table));
        while (columns.Next())
            hasState = hasState || columns.Text(1).compare(u"SENDSTATE", Qt::CaseInsensitive) == 0;
        if (!hasState)
            connection->Execute(
                QStringLiteral("ALTER TABLE %1 ADD COLUMN SENDSTATE SMALLINT").arg(table));
        AddOrderColumns(*connection, file);
    }
    transaction.Commit();
    QFile::setPermissions(state.Path, QFile::ReadOwner | QFile::WriteOwner);
    state.Connection = std::move(connection);
}

void TDatabaseManager::PrepareFolder()
{
    // Each sign-in starts a ring of its own.
    File(dbMessages).Keys->Reset(FSecrets.DatabasePassword);
    if (!FDBPath.isEmpty()) {
        QDir().mkpath(FDBPath);
        QFile::setPermissions(FDBPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

bool TDatabaseManager::OpenDatabase()
{
    WaitForOpener();
    PrepareFolder();
    FOpened = true;
    return OpenFiles();
}

void TDatabaseManager::OpenDatabaseInBackground()
{
    WaitForOpener();
    PrepareFolder();
    FOpened = true;
    FOpener = std::thread([this] { OpenFiles(); });
}

bool TDatabaseManager::OpenFiles()
{
    bool allOpen = true;
    for (int i = 0; i < dbFileCount; ++i) {
        const TDBFile file = TDBFile(i);
        TDBFileState &state = File(file);
        std::lock_guard guard(state.Lock);
        if (!FOpened)
            return false; // closed meanwhile
        if (state.Connection)
            continue; // an operation opened it first
        QString error;
        try {
            if (!CreateDatabaseFile(file, error))
                throw Exception(error);
            OpenConnection(file);
        } catch (const std::exception &e) {
            // The file stays as it is: a history that cannot be read is never replaced.
            DatabaseLog.Log(e, QStringLiteral("OpenDatabase"),
                            QString::fromLatin1(kFileNames[size_t(i)]));
            allOpen = false;
        }
    }
    return allOpen;
}

void TDatabaseManager::WaitForOpener() const
{
    // Any thread may ask (IsOpen); only one may join.
    std::lock_guard guard(FOpenerLock);
    if (FOpener.joinable() && FOpener.get_id() != std::this_thread::get_id())
        FOpener.join();
}

bool TDatabaseManager::ReopenForLastUser()
{
    if (FOpened)
        return true;
    std::lock_guard guard(FReopenLock);
    if (FOpened)
        return true;
    if (FDBPath.isEmpty())
        return false;
    return OpenDatabase();
}

void TDatabaseManager::CloseDatabase()
{
    FOpened = false;
    WaitForOpener();
    for (auto &state : FFiles) {
        std::lock_guard guard(state->Lock);
        state->Connection.reset();
    }
}

SqlConnection &TDatabaseManager::Connection(TDBFile file)
{
    TDBFileState &state = File(file);
    if (!state.Connection) {
        if (!FOpened)
            throw Exception(QStringLiteral("The database %1 is not open")
                                .arg(QString::fromLatin1(kFileNames[size_t(file)])));
        // A file that failed to open at sign-in is tried again by each operation.
        QString error;
        if (!CreateDatabaseFile(file, error))
            throw Exception(error);
        OpenConnection(file);
    }
    return *state.Connection;
}

QString TDatabaseManager::EncryptContent(const QString &content) const
{
    return AESEncryptString(content, FSecrets.ContentKey);
}

QString TDatabaseManager::DecryptContent(const QString &stored) const
{
    if (stored.isEmpty())
        return QString();
    return AESDecryptString(stored, FSecrets.ContentKey);
}

QString TDatabaseManager::EncryptPersonal(const QString &value) const
{
    return AESEncryptAnsiString(value, FSecrets.DepartUserKey);
}
