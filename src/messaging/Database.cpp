// The local history: six SQLCipher files, their tables, and the operations on them. Every
// value reaches SQL as a bound parameter; message contents and the department cache's
// personal columns are also enciphered column by column.
#include "messaging/Database.h"

#include "core/AES.h"
#include "core/AnsiAES.h"
#include "core/ExceptionLogger.h"
#include "sql/SqlConnection.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace {

const TLogScope DatabaseLog{"Client.Database", "TDatabaseManager"};

const std::array<const char *, TDatabaseManager::dbFileCount> kFileNames = {
    "Messages.db3", "GroupMessages.db3", "RoomMessages.db3",
    "SMSChatMsgs.db3", "SysMsgs.db3", "DMsgTheme.db3"};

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
        "min(SENDER_USERID, RECEIVER_USERID), max(SENDER_USERID, RECEIVER_USERID), SENDTIME)"},
    QStringList{
        "CREATE TABLE IF NOT EXISTS GROUPMESSAGES (MSGID CHAR(50) NOT NULL, "
        "GROUPID INTEGER NOT NULL, MSGLEVEL SMALLINT NOT NULL, CONTENT TEXT NOT NULL, "
        "FONT CHAR(50) NOT NULL, SENDER_USERID INTEGER NOT NULL, "
        "SENDER_NICKNAME CHAR(20) NOT NULL, SENDER_ACTUALNAME CHAR(20) NOT NULL, "
        "SENDTIME DATETIME NOT NULL, SID INTEGER, LOCALFILENAME VARCHAR(100), "
        "LOCALFILEPATH VARCHAR(1000), CONSTRAINT PK_GROUPMESSAGES PRIMARY KEY (MSGID))",
        "CREATE INDEX IF NOT EXISTS IX_GROUPMESSAGES_GROUP ON GROUPMESSAGES (GROUPID, "
        "SENDTIME)"},
    QStringList{
        "CREATE TABLE IF NOT EXISTS ROOMMESSAGES (MSGID CHAR(50) NOT NULL, "
        "ROOMID INTEGER NOT NULL, MSGLEVEL SMALLINT NOT NULL, CONTENT TEXT NOT NULL, "
        "FONT CHAR(50) NOT NULL, SENDER_USERID INTEGER NOT NULL, "
        "SENDER_NICKNAME CHAR(20) NOT NULL, SENDER_ACTUALNAME CHAR(20) NOT NULL, "
        "SENDTIME DATETIME NOT NULL, SID INTEGER, LOCALFILENAME VARCHAR(100), "
        "LOCALFILEPATH VARCHAR(1000), CONSTRAINT PK_ROOMMESSAGES PRIMARY KEY (MSGID))",
        "CREATE INDEX IF NOT EXISTS IX_ROOMMESSAGES_ROOM ON ROOMMESSAGES (ROOMID, SENDTIME)"},
    QStringList{
        "CREATE TABLE IF NOT EXISTS SMSCHATMSGS (MSGID CHAR(50) NOT NULL, "
        "ITEMID INTEGER NOT NULL, FLAG SMALLINT NOT NULL, SENDER CHAR(20) NOT NULL, "
        "MOBILE CHAR(20) NOT NULL, CONTENT TEXT NOT NULL, SENDTIME DATETIME NOT NULL, "
        "CONSTRAINT PK_SMSCHATMSGS PRIMARY KEY (MSGID))",
        "CREATE INDEX IF NOT EXISTS IX_SMSCHATMSGS_ITEM ON SMSCHATMSGS (ITEMID, SENDTIME)"},
    QStringList{
        "CREATE TABLE IF NOT EXISTS SYSMSGS (SYSMSGID BIGINT NOT NULL, "
        "TITLE CHAR(50) NOT NULL, CATEGORY CHAR(50) NOT NULL, CONTENT TEXT NOT NULL, "
        "LINK CHAR(255) NOT NULL, ATTACHFILE CHAR(255) NOT NULL, "
        "NEEDREADED SMALLINT NOT NULL, NEEDFEEDBACK SMALLINT NOT NULL, "
        "READED SMALLINT NOT NULL, FEEDBACK SMALLINT NOT NULL, "
        "FEEDBACKTEXT SMALLINT NOT NULL, SENDTIME DATETIME NOT NULL, "
        "CONSTRAINT PK_SYSMSGS PRIMARY KEY (SYSMSGID))"},
    QStringList{}}; // the department cache's statement is built from kDepartUserColumns

// The department cache's 50 columns. Fixed is the SQL constant always written; a column
// without one takes a bound value.
struct TDepartUserColumn {
    const char *Name;
    const char *Type;
    const char *Fixed;
};

const TDepartUserColumn kDepartUserColumns[] = {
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

// Only a to z change; every other character compares as it is.
QString AsciiUpper(const QString &text)
{
    QString result = text;
    for (QChar &c : result) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    }
    return result;
}

char16_t AsciiUpper(char16_t c)
{
    return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}

// Where upperKeyword (already upper case) occurs in text with a to z compared without regard
// to case, from the given position; -1 when it does not.
qsizetype IndexOfAsciiCaseless(const QString &text, const QString &upperKeyword,
                               qsizetype from = 0)
{
    const qsizetype n = upperKeyword.size();
    if (n == 0)
        return -1;
    const char16_t *t = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *k = reinterpret_cast<const char16_t *>(upperKeyword.constData());
    const char16_t first = k[0];
    for (qsizetype i = from; i + n <= text.size(); ++i) {
        if (AsciiUpper(t[i]) != first)
            continue;
        qsizetype j = 1;
        while (j < n && AsciiUpper(t[i + j]) == k[j])
            ++j;
        if (j == n)
            return i;
    }
    return -1;
}

// Opening tags whose presence keeps a content from being marked up for display.
const QStringList kMarkupTags = {"[Msg_Image]",       "[EM]",           "[Msg_File]",
                                 "[Msg_RefuseFile]",  "[Msg_CancelFile]", "[Msg_ShareFile]",
                                 "[Msg_ReceiveFile]", "[Msg_Audio]",    "[Msg_UserId]"};

const QString kHighlightOpen =
    QStringLiteral("<span style='background-color:#F0E68C;border:1px solid #DAA520;'>");
const QString kHighlightClose = QStringLiteral("</span>");

// The plain content as HTML with every occurrence of the keyword (letter case of a to z
// ignored) wrapped in the highlight. The content came from outside, so its text is escaped
// before it becomes markup; the keyword is shown as the user typed it.
QString HighlightKeyword(const QString &content, const QString &keyword)
{
    const QString upperKeyword = AsciiUpper(keyword);
    QString result;
    qsizetype from = 0;
    for (qsizetype at = IndexOfAsciiCaseless(content, upperKeyword); at >= 0;
         at = IndexOfAsciiCaseless(content, upperKeyword, from)) {
        result += content.mid(from, at - from).toHtmlEscaped();
        result += kHighlightOpen + keyword.toHtmlEscaped() + kHighlightClose;
        from = at + keyword.size();
    }
    result += content.mid(from).toHtmlEscaped();
    return result;
}

void CheckPageSize(int pagesize)
{
    if (pagesize < 1)
        throw Exception(QStringLiteral("Invalid page size %1").arg(pagesize));
}

} // namespace

// ---- Row reading --------------------------------------------------------------------------

namespace {

const char *const kMessageColumns =
    "MSGID, MSGTYPE, MSGLEVEL, CONTENT, FONT, SENDER_USERID, SENDER_NICKNAME, "
    "SENDER_ACTUALNAME, RECEIVER_USERID, RECEIVER_NICKNAME, RECEIVER_ACTUALNAME, SENDTIME";
const char *const kGroupColumns = "MSGID, GROUPID, MSGLEVEL, CONTENT, FONT, SENDER_USERID, "
                                  "SENDER_NICKNAME, SENDER_ACTUALNAME, SENDTIME";
const char *const kRoomColumns = "MSGID, ROOMID, MSGLEVEL, CONTENT, FONT, SENDER_USERID, "
                                 "SENDER_NICKNAME, SENDER_ACTUALNAME, SENDTIME";
const char *const kSMSColumns = "MSGID, ITEMID, FLAG, SENDER, MOBILE, CONTENT, SENDTIME";

// Fills every field but Content, which the caller deciphers.
void ReadRow(const SqlQuery &q, TDB_Message &row)
{
    row.MsgId = q.Text(0);
    row.MsgType = TMsgType(q.Int(1));
    row.MsgLevel = TMsgLevel(q.Int(2));
    row.Font = q.Text(4);
    row.Sender_UserId = q.Int(5);
    row.Sender_NickName = q.Text(6);
    row.Sender_ActualName = q.Text(7);
    row.Receiver_UserId = q.Int(8);
    row.Receiver_NickName = q.Text(9);
    row.Receiver_ActualName = q.Text(10);
    row.Sendtime = StdStrToDateTime(q.Text(11));
}

template <typename Row> void ReadGroupOrRoomRow(const SqlQuery &q, Row &row, int &id)
{
    row.MsgId = q.Text(0);
    id = q.Int(1);
    row.MsgLevel = TMsgLevel(q.Int(2));
    row.Font = q.Text(4);
    row.Sender_UserId = q.Int(5);
    row.Sender_NickName = q.Text(6);
    row.Sender_ActualName = q.Text(7);
    row.SendTime = StdStrToDateTime(q.Text(8));
}

void ReadRow(const SqlQuery &q, TDB_GroupMessage &row) { ReadGroupOrRoomRow(q, row, row.GroupId); }
void ReadRow(const SqlQuery &q, TDB_RoomMessage &row) { ReadGroupOrRoomRow(q, row, row.RoomId); }

void ReadRow(const SqlQuery &q, TDB_SMSChatMsg &row)
{
    row.MsgId = q.Text(0);
    row.ItemId = q.Int(1);
    row.Flag = qint16(q.Int(2));
    row.Sender = q.Text(3);
    row.Mobile = q.Text(4);
    row.SendTime = StdStrToDateTime(q.Text(6));
}

} // namespace

// A message table and how one conversation is selected in it. The conversation's values are
// bound first, as ?1 (and ?2 for the pair of users), so that further plain "?" follow them.
struct TDatabaseManager::TGroupTable {
    TDBFile File;
    const char *Table;
    const char *Columns;
    int ContentColumn;
    const char *Condition;
    const char *IdColumn; // the group, room or item column; null for one-to-one
    const char *ShareKind; // "1" groups, "2" rooms

    bool OneToOne() const { return IdColumn == nullptr; }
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

namespace {

const char *const kPairCondition = "min(SENDER_USERID, RECEIVER_USERID) = ?1 AND "
                                   "max(SENDER_USERID, RECEIVER_USERID) = ?2";

} // namespace

static const TDatabaseManager::TGroupTable &MessagesTable()
{
    static const TDatabaseManager::TGroupTable table{
        TDatabaseManager::dbMessages, "MESSAGES", kMessageColumns, 3, kPairCondition,
        nullptr, ""};
    return table;
}

static const TDatabaseManager::TGroupTable &GroupTable()
{
    static const TDatabaseManager::TGroupTable table{TDatabaseManager::dbGroupMessages,
                                                    "GROUPMESSAGES", kGroupColumns, 3,
                                                    "GROUPID = ?1", "GROUPID", "1"};
    return table;
}

static const TDatabaseManager::TGroupTable &RoomTable()
{
    static const TDatabaseManager::TGroupTable table{TDatabaseManager::dbRoomMessages,
                                                    "ROOMMESSAGES", kRoomColumns, 3,
                                                    "ROOMID = ?1", "ROOMID", "2"};
    return table;
}

static const TDatabaseManager::TGroupTable &SMSTable()
{
    static const TDatabaseManager::TGroupTable table{TDatabaseManager::dbSMSChatMsgs,
                                                    "SMSCHATMSGS", kSMSColumns, 5,
                                                    "ITEMID = ?1", "ITEMID", ""};
    return table;
}

// ---- Files, connections, secrets ------------------------------------------------------------

struct TDatabaseManager::TDBFileState {
    QString Path;
    std::unique_ptr<SqlConnection> Connection;
    std::recursive_mutex Lock;
};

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
    for (auto &file : FFiles)
        file = std::make_unique<TDBFileState>();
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

void TDatabaseManager::SetDBPath(const QString &path)
{
    if (path == FDBPath)
        return;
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
    auto connection = std::make_unique<SqlConnection>(state.Path, FSecrets.DatabasePassword);
    // The table and its indexes, made only where missing; existing rows are never touched.
    SqlTransaction transaction(*connection);
    for (const QString &statement : Schema(file))
        connection->Execute(statement);
    transaction.Commit();
    QFile::setPermissions(state.Path, QFile::ReadOwner | QFile::WriteOwner);
    state.Connection = std::move(connection);
}

void TDatabaseManager::PrepareFolder()
{
    if (!FDBPath.isEmpty()) {
        QDir().mkpath(FDBPath);
        QFile::setPermissions(FDBPath,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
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

template <typename Result, typename Body>
Result TDatabaseManager::Guard(TDBFile file, const char *method, Result fallback, Body body)
{
    TDBFileState &state = File(file);
    std::lock_guard guard(state.Lock);
    try {
        return body(Connection(file));
    } catch (const std::exception &e) {
        DatabaseLog.Log(e, method);
        return fallback;
    }
}

template <typename Body> void TDatabaseManager::Guard(TDBFile file, const char *method, Body body)
{
    Guard(file, method, 0, [&](SqlConnection &c) {
        body(c);
        return 0;
    });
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

// ---- Shared machinery of the message tables ------------------------------------------------

namespace {

// "Either case": the stored id equals the given one in all upper or in all lower case.
void BindEitherCase(SqlQuery &q, const QString &msgid)
{
    q.Add(msgid.toUpper()).Add(msgid.toLower());
}

} // namespace

// Insertion order breaks ties of SENDTIME, so that the pages of one conversation neither
// repeat nor skip messages stored within the same second.
static const char *const kAscending = " ORDER BY SENDTIME, rowid";
static const char *const kDescending = " ORDER BY SENDTIME DESC, rowid DESC";

bool TDatabaseManager::VerifyId(const TGroupTable &table, const char *method,
                                const QString &msgid)
{
    return Guard(table.File, method, true, [&](SqlConnection &c) {
        SqlQuery q(c, QStringLiteral("SELECT 1 FROM %1 WHERE MSGID = ?1").arg(table.Table));
        q.Bind(1, msgid);
        return !q.Next();
    });
}

int TDatabaseManager::LastSid(const TGroupTable &table, const char *method, int id)
{
    return Guard(table.File, method, 0, [&](SqlConnection &c) {
        QString sql = QStringLiteral("SELECT max(SID) FROM %1").arg(table.Table);
        if (!table.OneToOne())
            sql += QStringLiteral(" WHERE %1").arg(table.Condition);
        SqlQuery q(c, sql);
        if (!table.OneToOne())
            table.BindConversation(q, id, id);
        return q.Next() && !q.IsNull(0) ? q.Int(0) : 0;
    });
}

template <typename Row>
void TDatabaseManager::PageRows(const TGroupTable &table, const char *method, int id1, int id2,
                                int pagesize, int pageindex, QList<Row> &rows,
                                int &maxpageindex)
{
    Guard(table.File, method, [&](SqlConnection &c) {
        CheckPageSize(pagesize);
        qint64 count = 0;
        {
            SqlQuery q(c, QStringLiteral("SELECT count(*) FROM %1 WHERE %2")
                              .arg(table.Table, table.Condition));
            table.BindConversation(q, id1, id2);
            q.Next();
            count = q.Int64(0);
        }
        maxpageindex = std::max<int>(1, int((count + pagesize - 1) / pagesize));
        if (pageindex <= 0)
            pageindex = maxpageindex;
        SqlQuery q(c, QStringLiteral("SELECT %1 FROM %2 WHERE %3%4 LIMIT ? OFFSET ?")
                          .arg(table.Columns, table.Table, table.Condition, kAscending));
        table.BindConversation(q, id1, id2);
        q.Add(qint64(pagesize)).Add(qint64(pagesize) * (pageindex - 1));
        while (q.Next()) {
            Row row;
            ReadRow(q, row);
            row.Content = DecryptContent(q.Text(table.ContentColumn));
            rows.append(row);
        }
    });
}

// The ids to leave out, one bound parameter each; a list longer than SQLite takes in one
// statement goes through a temporary table instead.
static QString ExclusionClause(SqlConnection &c, const QStringList &ids, int boundSoFar)
{
    if (ids.isEmpty())
        return QString();
    if (ids.size() + boundSoFar + 2 <= c.VariableLimit()) {
        QStringList marks;
        for (qsizetype i = 0; i < ids.size(); ++i)
            marks << QStringLiteral("?");
        return QStringLiteral(" AND MSGID NOT IN (%1)").arg(marks.join(u','));
    }
    c.Execute(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS EXCLUDED_MSGIDS "
                             "(MSGID TEXT PRIMARY KEY)"));
    c.Execute(QStringLiteral("DELETE FROM temp.EXCLUDED_MSGIDS"));
    for (const QString &id : ids) {
        SqlQuery insert(c, QStringLiteral("INSERT OR IGNORE INTO temp.EXCLUDED_MSGIDS (MSGID) "
                                          "VALUES (?1)"));
        insert.Bind(1, id).Run();
    }
    return QStringLiteral(" AND MSGID NOT IN (SELECT MSGID FROM temp.EXCLUDED_MSGIDS)");
}

template <typename Row>
void TDatabaseManager::NewestRows(const TGroupTable &table, const char *method, int id1,
                                  int id2, QList<Row> &rows, const QStringList &unread,
                                  int nextPage, int pagesize)
{
    Guard(table.File, method, [&](SqlConnection &c) {
        CheckPageSize(pagesize);
        QStringList ids = unread;
        ids.removeDuplicates();
        const int conversationValues = table.OneToOne() ? 2 : 1;
        const QString exclusion = ExclusionClause(c, ids, conversationValues);
        // The first load of a conversation shows 10 messages; later pages follow those.
        const qint64 offset = nextPage <= 0 ? 0 : qint64(nextPage - 1) * pagesize + 10;
        SqlQuery q(c, QStringLiteral("SELECT %1 FROM %2 WHERE %3%4%5 LIMIT ? OFFSET ?")
                          .arg(table.Columns, table.Table, table.Condition, exclusion,
                               kDescending));
        table.BindConversation(q, id1, id2);
        if (exclusion.contains(u'?')) {
            for (const QString &id : ids)
                q.Add(id);
        }
        q.Add(qint64(pagesize)).Add(offset);
        while (q.Next()) {
            Row row;
            ReadRow(q, row);
            row.Content = DecryptContent(q.Text(table.ContentColumn));
            rows.append(row);
        }
    });
}

int TDatabaseManager::MessagePage(const TGroupTable &table, const char *method,
                                  const QString &msgid, int pageSize)
{
    return Guard(table.File, method, 0, [&](SqlConnection &c) {
        CheckPageSize(pageSize);
        const QString conversationColumns = table.OneToOne()
            ? QStringLiteral("SENDER_USERID, RECEIVER_USERID")
            : QString::fromLatin1(table.IdColumn);
        qint64 rowid = 0;
        QString sendTime;
        int id1 = 0, id2 = 0;
        {
            SqlQuery q(c, QStringLiteral("SELECT rowid, SENDTIME, %1 FROM %2 "
                                         "WHERE MSGID IN (?, ?) LIMIT 1")
                              .arg(conversationColumns, table.Table));
            BindEitherCase(q, msgid);
            if (!q.Next())
                return 0;
            rowid = q.Int64(0);
            sendTime = q.Text(1);
            id1 = q.Int(2);
            id2 = table.OneToOne() ? q.Int(3) : id1;
        }
        qint64 count = 0;
        {
            SqlQuery q(c, QStringLiteral("SELECT count(*) FROM %1 WHERE %2")
                              .arg(table.Table, table.Condition));
            table.BindConversation(q, id1, id2);
            q.Next();
            count = q.Int64(0);
        }
        // The message's place in the ascending order that the pages show.
        SqlQuery q(c, QStringLiteral("SELECT count(*) FROM %1 WHERE %2 AND "
                                     "(SENDTIME < ? OR (SENDTIME = ? AND rowid <= ?))")
                          .arg(table.Table, table.Condition));
        table.BindConversation(q, id1, id2);
        q.Add(sendTime).Add(sendTime).Add(rowid);
        q.Next();
        const qint64 rowNum = q.Int64(0);
        if (rowNum < 1 || rowNum > count)
            return 0;
        return int((rowNum + pageSize - 1) / pageSize);
    });
}

void TDatabaseManager::CancelUpload(const TGroupTable &table, const char *method,
                                    const QString &msgid, const QString &code, int id1,
                                    int id2)
{
    Guard(table.File, method, [&](SqlConnection &c) {
        if (code.isEmpty())
            return;
        // Read and rewrite in one transaction, so no other change slips in between.
        SqlTransaction transaction(c);
        QString targetId;
        QString content;
        bool found = false;
        {
            SqlQuery q(c, QStringLiteral("SELECT CONTENT FROM %1 WHERE MSGID = ?1")
                              .arg(table.Table));
            q.Bind(1, msgid);
            if (q.Next()) {
                found = true;
                targetId = msgid;
                content = DecryptContent(q.Text(0));
            }
        }
        if (!found) {
            // The newest message of the conversation that carries the code.
            SqlQuery q(c, QStringLiteral("SELECT MSGID, CONTENT FROM %1 WHERE %2%3")
                              .arg(table.Table, table.Condition, kDescending));
            table.BindConversation(q, id1, id2);
            while (!found && q.Next()) {
                const QString candidate = DecryptContent(q.Text(1));
                if (candidate.contains(code)) {
                    found = true;
                    targetId = q.Text(0);
                    content = candidate;
                }
            }
        }
        if (!found)
            return;
        QString cancelled = code;
        cancelled.replace(QStringLiteral("Msg_File"), QStringLiteral("Msg_CancelFile"),
                          Qt::CaseInsensitive);
        content.replace(code, cancelled, Qt::CaseInsensitive);
        SqlQuery update(c, QStringLiteral("UPDATE %1 SET CONTENT = ?1 WHERE MSGID = ?2")
                               .arg(table.Table));
        update.Bind(1, EncryptContent(content)).Bind(2, targetId).Run();
        transaction.Commit();
    });
}

QString TDatabaseManager::ShareFileCode(const TGroupTable &table, const char *method, int id,
                                        const QString &sid)
{
    return Guard(table.File, method, QString(), [&](SqlConnection &c) {
        const QString key = QStringLiteral("%1|%2|%3|").arg(QString::fromLatin1(table.ShareKind))
                                .arg(id)
                                .arg(sid);
        const QString closing = QStringLiteral("[/Msg_ShareFile]");
        SqlQuery q(c, QStringLiteral("SELECT CONTENT FROM %1 WHERE %2%3")
                          .arg(table.Table, table.Condition, kDescending));
        table.BindConversation(q, id, id);
        while (q.Next()) {
            const QString content = DecryptContent(q.Text(0));
            const qsizetype at = content.indexOf(key);
            if (at < 0)
                continue;
            const qsizetype start = at + key.size();
            const qsizetype end = content.indexOf(closing, start);
            const QString rest = content.mid(start, end < 0 ? -1 : end - start);
            return QStringLiteral("[Msg_ShareFile]") + key + rest + closing;
        }
        return QString();
    });
}

void TDatabaseManager::SaveLocalFile(const TGroupTable &table, const char *method,
                                     const char *column, const QString &msgid,
                                     const QString &value)
{
    Guard(table.File, method, [&](SqlConnection &c) {
        SqlQuery q(c, QStringLiteral("UPDATE %1 SET %2 = ? WHERE MSGID IN (?, ?)")
                          .arg(table.Table, column));
        q.Add(value);
        BindEitherCase(q, msgid);
        q.Run();
    });
}

QString TDatabaseManager::LocalFile(const TGroupTable &table, const char *method,
                                    const char *column, const QString &msgid)
{
    return Guard(table.File, method, QString(), [&](SqlConnection &c) {
        SqlQuery q(c, QStringLiteral("SELECT %1 FROM %2 WHERE MSGID IN (?, ?) LIMIT 1")
                          .arg(column, table.Table));
        BindEitherCase(q, msgid);
        return q.Next() ? q.Text(0) : QString();
    });
}

void TDatabaseManager::ClearConversation(const TGroupTable &table, const char *method, int id1,
                                         int id2)
{
    Guard(table.File, method, [&](SqlConnection &c) {
        SqlQuery q(c, QStringLiteral("DELETE FROM %1 WHERE %2").arg(table.Table, table.Condition));
        table.BindConversation(q, id1, id2);
        q.Run();
    });
}

void TDatabaseManager::AddGroupOrRoomMessage(const TGroupTable &table, const char *method,
                                             const QString &msgid, int id, TMsgLevel msglevel,
                                             const QString &content, const QString &font,
                                             int sender_userid, const QString &sender_nickname,
                                             const QString &sender_actualname, int lastmsgid,
                                             const QString &localFileName)
{
    Guard(table.File, method, [&](SqlConnection &c) {
        SqlQuery q(c, QStringLiteral("INSERT INTO %1 (MSGID, %2, MSGLEVEL, CONTENT, FONT, "
                                     "SENDER_USERID, SENDER_NICKNAME, SENDER_ACTUALNAME, "
                                     "SENDTIME, SID, LOCALFILENAME) "
                                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                          .arg(table.Table, table.IdColumn));
        q.Add(msgid).Add(id).Add(int(msglevel)).Add(EncryptContent(content)).Add(font);
        q.Add(sender_userid).Add(sender_nickname).Add(sender_actualname).Add(NowText());
        q.Add(lastmsgid).Add(localFileName);
        q.Run();
    });
}

// ---- One-to-one messages ------------------------------------------------------------------

void TDatabaseManager::AddMessage(const QString &msgid, TMsgType msgtype, TMsgLevel msglevel,
                                  const QString &content, const QString &font,
                                  int sender_userid, const QString &sender_nickname,
                                  const QString &sender_actualname, int receiver_userid,
                                  const QString &receiver_nickname,
                                  const QString &receiver_actualname, TDateTime sendtime,
                                  int lastmsgid, const QString &localFileName)
{
    // The stored time is the moment of storing, so a conversation keeps the order in which
    // this client stored it; the sender's time is not kept.
    (void)sendtime;
    Guard(dbMessages, "AddMessage", [&](SqlConnection &c) {
        SqlQuery q(c, QStringLiteral(
                          "INSERT INTO MESSAGES (MSGID, MSGTYPE, MSGLEVEL, CONTENT, FONT, "
                          "SENDER_USERID, SENDER_NICKNAME, SENDER_ACTUALNAME, RECEIVER_USERID, "
                          "RECEIVER_NICKNAME, RECEIVER_ACTUALNAME, SENDTIME, SID, LOCALFILENAME) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        q.Add(msgid).Add(int(msgtype)).Add(int(msglevel)).Add(EncryptContent(content));
        q.Add(font).Add(sender_userid).Add(sender_nickname).Add(sender_actualname);
        q.Add(receiver_userid).Add(receiver_nickname).Add(receiver_actualname).Add(NowText());
        q.Add(lastmsgid).Add(localFileName);
        q.Run();
    });
}

bool TDatabaseManager::VerificationMessage(const QString &msgid)
{
    return VerifyId(MessagesTable(), "VerificationMessage", msgid);
}

int TDatabaseManager::GetLastMsgSid()
{
    return LastSid(MessagesTable(), "GetLastMsgSid", 0);
}

void TDatabaseManager::GetMessages(int userid1, int userid2, int pagesize, int pageindex,
                                   QList<TDB_Message> &AMessages, int &maxpageindex)
{
    PageRows(MessagesTable(), "GetMessages", userid1, userid2, pagesize, pageindex, AMessages,
             maxpageindex);
}

void TDatabaseManager::GetOriginalMessages(int userid1, int userid2,
                                           QList<TDB_Message> &AMessages,
                                           const QStringList &MsgBoxUnReadList, int nextPage,
                                           int pagesize)
{
    NewestRows(MessagesTable(), "GetOriginalMessages", userid1, userid2, AMessages,
               MsgBoxUnReadList, nextPage, pagesize);
}

int TDatabaseManager::getMessageAroundByMsgid(const QString &msgid, int pageSize)
{
    return MessagePage(MessagesTable(), "getMessageAroundByMsgid", msgid, pageSize);
}

void TDatabaseManager::FindMessageInfo(const QString &msgid, int &messfrom, int &messto)
{
    Guard(dbMessages, "FindMessageInfo", [&](SqlConnection &c) {
        SqlQuery q(c, QStringLiteral("SELECT SENDER_USERID, RECEIVER_USERID FROM MESSAGES "
                                     "WHERE MSGID IN (?, ?) LIMIT 1"));
        BindEitherCase(q, msgid);
        const bool found = q.Next();
        messfrom = found ? q.Int(0) : 0;
        messto = found ? q.Int(1) : 0;
    });
}

QString TDatabaseManager::getOffLineMessageInfo(const QString &sid, int sender_userid,
                                                int receiver_userid)
{
    return Guard(dbMessages, "getOffLineMessageInfo", QString(), [&](SqlConnection &c) {
        if (sid.isEmpty())
            return QString();
        const TGroupTable &table = MessagesTable();
        SqlQuery q(c, QStringLiteral("SELECT CONTENT FROM MESSAGES WHERE %1%2")
                          .arg(table.Condition, kDescending));
        table.BindConversation(q, sender_userid, receiver_userid);
        while (q.Next()) {
            const QString content = DecryptContent(q.Text(0));
            if (content.contains(sid))
                return content;
        }
        return QString();
    });
}

void TDatabaseManager::CancelUploadMessage(const QString &msgid, const QString &superObjectCode,
                                           int sender_userid, int receiver_userid)
{
    CancelUpload(MessagesTable(), "CancelUploadMessage", msgid, superObjectCode, sender_userid,
                 receiver_userid);
}

void TDatabaseManager::SaveLocalFileNameMessage(const QString &msgid,
                                                const QString &localFileName)
{
    SaveLocalFile(MessagesTable(), "SaveLocalFileNameMessage", "LOCALFILENAME", msgid,
                  localFileName);
}

void TDatabaseManager::SaveLocalFilePathMessage(const QString &msgid,
                                                const QString &localFilePath)
{
    SaveLocalFile(MessagesTable(), "SaveLocalFilePathMessage", "LOCALFILEPATH", msgid,
                  localFilePath);
}

QString TDatabaseManager::getMessageLocalFileNameByMsgId(const QString &msgid)
{
    return LocalFile(MessagesTable(), "getMessageLocalFileNameByMsgId", "LOCALFILENAME", msgid);
}

QString TDatabaseManager::getMessageLocalFilePathByMsgId(const QString &msgid)
{
    return LocalFile(MessagesTable(), "getMessageLocalFilePathByMsgId", "LOCALFILEPATH", msgid);
}

void TDatabaseManager::ClearMessages(int userid1, int userid2)
{
    ClearConversation(MessagesTable(), "ClearMessages", userid1, userid2);
}

// ---- Group and room messages ----------------------------------------------------------------

void TDatabaseManager::AddGroupMessage(const QString &msgid, int groupid, TMsgLevel msglevel,
                                       const QString &content, const QString &font,
                                       int sender_userid, const QString &sender_nickname,
                                       const QString &sender_actualname, TDateTime sendtime,
                                       int lastmsgid, const QString &localFileName)
{
    (void)sendtime;
    AddGroupOrRoomMessage(GroupTable(), "AddGroupMessage", msgid, groupid, msglevel, content,
                          font, sender_userid, sender_nickname, sender_actualname, lastmsgid,
                          localFileName);
}

void TDatabaseManager::AddRoomMessage(const QString &msgid, int roomid, TMsgLevel msglevel,
                                      const QString &content, const QString &font,
                                      int sender_userid, const QString &sender_nickname,
                                      const QString &sender_actualname, TDateTime sendtime,
                                      int lastmsgid, const QString &localFileName)
{
    (void)sendtime;
    AddGroupOrRoomMessage(RoomTable(), "AddRoomMessage", msgid, roomid, msglevel, content, font,
                          sender_userid, sender_nickname, sender_actualname, lastmsgid,
                          localFileName);
}

bool TDatabaseManager::VerificationGroupMessage(const QString &msgid)
{
    return VerifyId(GroupTable(), "VerificationGroupMessage", msgid);
}

bool TDatabaseManager::VerificationRoomMessage(const QString &msgid)
{
    return VerifyId(RoomTable(), "VerificationRoomMessage", msgid);
}

int TDatabaseManager::GetLastGroupMsgSid(int groupid)
{
    return LastSid(GroupTable(), "GetLastGroupMsgSid", groupid);
}

int TDatabaseManager::GetLastRoomMsgSid(int roomid)
{
    return LastSid(RoomTable(), "GetLastRoomMsgSid", roomid);
}

void TDatabaseManager::GetGroupMessages(int groupid, int pagesize, int pageindex,
                                        QList<TDB_GroupMessage> &AGroupMessages,
                                        int &maxpageindex)
{
    PageRows(GroupTable(), "GetGroupMessages", groupid, groupid, pagesize, pageindex,
             AGroupMessages, maxpageindex);
}

void TDatabaseManager::GetRoomMessages(int roomid, int pagesize, int pageindex,
                                       QList<TDB_RoomMessage> &ARoomMessages, int &maxpageindex)
{
    PageRows(RoomTable(), "GetRoomMessages", roomid, roomid, pagesize, pageindex, ARoomMessages,
             maxpageindex);
}

void TDatabaseManager::GetGroupOriginalMessages(int groupid,
                                                QList<TDB_GroupMessage> &AGroupMessages,
                                                const QStringList &MsgBoxUnReadList,
                                                int nextPage, int pagesize)
{
    NewestRows(GroupTable(), "GetGroupOriginalMessages", groupid, groupid, AGroupMessages,
               MsgBoxUnReadList, nextPage, pagesize);
}

void TDatabaseManager::GetRoomOriginalMessages(int roomid, QList<TDB_RoomMessage> &ARoomMessages,
                                               const QStringList &MsgBoxUnReadList,
                                               int nextPage, int pagesize)
{
    NewestRows(RoomTable(), "GetRoomOriginalMessages", roomid, roomid, ARoomMessages,
               MsgBoxUnReadList, nextPage, pagesize);
}

int TDatabaseManager::getGroupMessageAroundByMsgid(const QString &msgid, int pageSize)
{
    return MessagePage(GroupTable(), "getGroupMessageAroundByMsgid", msgid, pageSize);
}

int TDatabaseManager::getRoomMessageAroundByMsgid(const QString &msgid, int pageSize)
{
    return MessagePage(RoomTable(), "getRoomMessageAroundByMsgid", msgid, pageSize);
}

void TDatabaseManager::CancelUploadGroupMessage(const QString &msgid,
                                                const QString &superObjectCode, int groupid)
{
    CancelUpload(GroupTable(), "CancelUploadGroupMessage", msgid, superObjectCode, groupid,
                 groupid);
}

void TDatabaseManager::CancelUploadRoomMessage(const QString &msgid,
                                               const QString &superObjectCode, int roomid)
{
    CancelUpload(RoomTable(), "CancelUploadRoomMessage", msgid, superObjectCode, roomid, roomid);
}

QString TDatabaseManager::GetGroupSuperObjectCodeBySid(int groupid, const QString &sid)
{
    return ShareFileCode(GroupTable(), "GetGroupSuperObjectCodeBySid", groupid, sid);
}

QString TDatabaseManager::GetRoomSuperObjectCodeBySid(int roomid, const QString &sid)
{
    return ShareFileCode(RoomTable(), "GetRoomSuperObjectCodeBySid", roomid, sid);
}

void TDatabaseManager::SaveLocalFileNameGroupMessage(const QString &msgid,
                                                     const QString &localFileName)
{
    SaveLocalFile(GroupTable(), "SaveLocalFileNameGroupMessage", "LOCALFILENAME", msgid,
                  localFileName);
}

void TDatabaseManager::SaveLocalFilePathGroupMessage(const QString &msgid,
                                                     const QString &localFilePath)
{
    SaveLocalFile(GroupTable(), "SaveLocalFilePathGroupMessage", "LOCALFILEPATH", msgid,
                  localFilePath);
}

void TDatabaseManager::SaveLocalFileNameRoomMessage(const QString &msgid,
                                                    const QString &localFileName)
{
    SaveLocalFile(RoomTable(), "SaveLocalFileNameRoomMessage", "LOCALFILENAME", msgid,
                  localFileName);
}

void TDatabaseManager::SaveLocalFilePathRoomMessage(const QString &msgid,
                                                    const QString &localFilePath)
{
    SaveLocalFile(RoomTable(), "SaveLocalFilePathRoomMessage", "LOCALFILEPATH", msgid,
                  localFilePath);
}

QString TDatabaseManager::getGroupMessageLocalFileNameByMsgId(const QString &msgid)
{
    return LocalFile(GroupTable(), "getGroupMessageLocalFileNameByMsgId", "LOCALFILENAME",
                     msgid);
}

QString TDatabaseManager::getGroupMessageLocalFilePathByMsgId(const QString &msgid)
{
    return LocalFile(GroupTable(), "getGroupMessageLocalFilePathByMsgId", "LOCALFILEPATH",
                     msgid);
}

QString TDatabaseManager::getRoomMessageLocalFileNameByMsgId(const QString &msgid)
{
    return LocalFile(RoomTable(), "getRoomMessageLocalFileNameByMsgId", "LOCALFILENAME", msgid);
}

QString TDatabaseManager::getRoomMessageLocalFilePathByMsgId(const QString &msgid)
{
    return LocalFile(RoomTable(), "getRoomMessageLocalFilePathByMsgId", "LOCALFILEPATH", msgid);
}

void TDatabaseManager::ClearGroupMessages(int groupid)
{
    ClearConversation(GroupTable(), "ClearGroupMessages", groupid, groupid);
}

void TDatabaseManager::ClearRoomMessages(int roomid)
{
    ClearConversation(RoomTable(), "ClearRoomMessages", roomid, roomid);
}

void TDatabaseManager::FindGroupOrRoomMessageInfo(const QString &msgid, int &groupIdOrRoomId,
                                                  QString &groupOrRoom)
{
    // One file at a time: the group lock is released before the room lock is taken.
    // -1: the look-up failed (logged); 0: not there; 1: found.
    const auto lookUp = [&](const TGroupTable &table, int &id) {
        return Guard(table.File, "FindGroupOrRoomMessageInfo", -1, [&](SqlConnection &c) {
            SqlQuery q(c, QStringLiteral("SELECT %1 FROM %2 WHERE MSGID IN (?, ?) LIMIT 1")
                              .arg(table.IdColumn, table.Table));
            BindEitherCase(q, msgid);
            if (!q.Next())
                return 0;
            id = q.Int(0);
            return 1;
        });
    };
    int id = 0;
    const int inGroups = lookUp(GroupTable(), id);
    if (inGroups == 1) {
        groupIdOrRoomId = id;
        groupOrRoom = QStringLiteral("group");
        return;
    }
    const int inRooms = lookUp(RoomTable(), id);
    if (inRooms == 1) {
        groupIdOrRoomId = id;
        groupOrRoom = QStringLiteral("room");
    } else if (inGroups == 0 && inRooms == 0) {
        groupIdOrRoomId = 0;
    }
}

// ---- SMS conversations ----------------------------------------------------------------------

void TDatabaseManager::AddSMSChatMsg(const QString &msgid, int itemid, qint16 flag,
                                     const QString &sender, const QString &mobile,
                                     const QString &content, TDateTime sendtime)
{
    (void)sendtime;
    Guard(dbSMSChatMsgs, "AddSMSChatMsg", [&](SqlConnection &c) {
        SqlQuery q(c, QStringLiteral("INSERT INTO SMSCHATMSGS (MSGID, ITEMID, FLAG, SENDER, "
                                     "MOBILE, CONTENT, SENDTIME) VALUES (?, ?, ?, ?, ?, ?, ?)"));
        q.Add(msgid).Add(itemid).Add(int(flag)).Add(sender).Add(mobile);
        q.Add(EncryptContent(content)).Add(NowText());
        q.Run();
    });
}

void TDatabaseManager::GetSMSChatMsgs(int itemid, int pagesize, int pageindex,
                                      QList<TDB_SMSChatMsg> &ASMSChatMsgs, int &maxpageindex)
{
    PageRows(SMSTable(), "GetSMSChatMsgs", itemid, itemid, pagesize, pageindex, ASMSChatMsgs,
             maxpageindex);
}

// ---- System messages ------------------------------------------------------------------------

bool TDatabaseManager::AddSysMsg(qint64 sysmsgid, const QString &title, const QString &category,
                                 const QString &content, const QString &link,
                                 const QString &attachfile, qint16 needreaded,
                                 qint16 needfeedback, TDateTime sendtime)
{
    (void)sendtime;
    return Guard(dbSysMsgs, "AddSysMsg", false, [&](SqlConnection &c) {
        SqlQuery q(c, QStringLiteral(
                          "INSERT INTO SYSMSGS (SYSMSGID, TITLE, CATEGORY, CONTENT, LINK, "
                          "ATTACHFILE, NEEDREADED, NEEDFEEDBACK, READED, FEEDBACK, FEEDBACKTEXT, "
                          "SENDTIME) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, 0, '', ?)"));
        q.Add(sysmsgid).Add(title).Add(category).Add(EncryptContent(content)).Add(link);
        q.Add(attachfile).Add(int(needreaded)).Add(int(needfeedback)).Add(NowText());
        q.Run();
        return true;
    });
}

int TDatabaseManager::GetSysMsgs(int pagesize, int pageindex, QList<TDB_SysMsg> &ASysMsgs,
                                 int &maxpageindex)
{
    int appended = 0;
    Guard(dbSysMsgs, "GetSysMsgs", [&](SqlConnection &c) {
        CheckPageSize(pagesize);
        qint64 count = 0;
        {
            SqlQuery q(c, QStringLiteral("SELECT count(*) FROM SYSMSGS"));
            q.Next();
            count = q.Int64(0);
        }
        maxpageindex = std::max<int>(1, int((count + pagesize - 1) / pagesize));
        if (pageindex <= 0)
            pageindex = maxpageindex;
        SqlQuery q(c, QStringLiteral("SELECT SYSMSGID, TITLE, CATEGORY, CONTENT, LINK, "
                                     "ATTACHFILE, NEEDREADED, NEEDFEEDBACK, READED, FEEDBACK, "
                                     "FEEDBACKTEXT, SENDTIME FROM SYSMSGS%1 LIMIT ? OFFSET ?")
                          .arg(kAscending));
        q.Add(qint64(pagesize)).Add(qint64(pagesize) * (pageindex - 1));
        while (q.Next()) {
            TDB_SysMsg row;
            row.SysMsgId = q.Int64(0);
            row.Title = q.Text(1);
            row.Category = q.Text(2);
            row.Content = DecryptContent(q.Text(3));
            row.Link = q.Text(4);
            row.Attachfile = q.Text(5);
            row.NeedReaded = qint16(q.Int(6));
            row.NeedFeedback = qint16(q.Int(7));
            row.Readed = qint16(q.Int(8));
            row.Feedback = qint16(q.Int(9));
            row.FeedbackText = q.Text(10);
            row.SendTime = StdStrToDateTime(q.Text(11));
            ASysMsgs.append(row);
            ++appended;
        }
    });
    return appended;
}

int TDatabaseManager::GetUnReadSysMsgCount()
{
    return Guard(dbSysMsgs, "GetUnReadSysMsgCount", 0, [&](SqlConnection &c) {
        SqlQuery q(c, QStringLiteral("SELECT count(*) FROM SYSMSGS "
                                     "WHERE NEEDREADED = 1 AND READED <> 1"));
        q.Next();
        return q.Int(0);
    });
}

void TDatabaseManager::SysMsgReaded(qint64 sysmsgid)
{
    Guard(dbSysMsgs, "SysMsgReaded", [&](SqlConnection &c) {
        SqlQuery q(c, QStringLiteral("UPDATE SYSMSGS SET READED = 1 WHERE SYSMSGID = ?1"));
        q.Bind(1, sysmsgid).Run();
    });
}

void TDatabaseManager::RemoveSysMsg(qint64 sysmsgid)
{
    Guard(dbSysMsgs, "RemoveSysMsg", [&](SqlConnection &c) {
        SqlQuery q(c, QStringLiteral("DELETE FROM SYSMSGS WHERE SYSMSGID = ?1"));
        q.Bind(1, sysmsgid).Run();
    });
}

void TDatabaseManager::ClearSysMsgs()
{
    Guard(dbSysMsgs, "ClearSysMsgs",
          [&](SqlConnection &c) { c.Execute(QStringLiteral("DELETE FROM SYSMSGS")); });
}

// ---- Department-user cache ------------------------------------------------------------------

namespace {

// The statements over kDepartUserColumns: the insert binds USERID first, the update binds it
// last, and both bind the other free columns in table order.
const QString &DepartUserInsertSql()
{
    static const QString sql = [] {
        QStringList names, values;
        for (const TDepartUserColumn &column : kDepartUserColumns) {
            names << QString::fromLatin1(column.Name);
            values << QString::fromLatin1(column.Fixed ? column.Fixed : "?");
        }
        return QStringLiteral("INSERT INTO DMsgTheme (%1) VALUES (%2)")
            .arg(names.join(", "), values.join(", "));
    }();
    return sql;
}

const QString &DepartUserUpdateSql()
{
    static const QString sql = [] {
        QStringList sets;
        for (const TDepartUserColumn &column : kDepartUserColumns) {
            if (qstrcmp(column.Name, "USERID") != 0)
                sets << QStringLiteral("%1 = %2").arg(QString::fromLatin1(column.Name),
                                                      column.Fixed ? column.Fixed : "?");
        }
        return QStringLiteral("UPDATE DMsgTheme SET %1 WHERE USERID = ?").arg(sets.join(", "));
    }();
    return sql;
}

} // namespace

void TDatabaseManager::WriteDepartUser(bool insert, int userid, const QString &username,
                                       qint16 usertype, const QString &nickname,
                                       const QString &signature, const QString &actualname,
                                       TUserSex sex, const QStringList &phones,
                                       qint64 departid, const QString &departname,
                                       const QString &facefile, const QString &photofile,
                                       TLoginStatus loginstatus, int userposition,
                                       const QString &modifytime)
{
    Guard(dbDepartUsers, insert ? "AddDepartUser" : "ModifyDepartUser", [&](SqlConnection &c) {
        SqlQuery q(c, insert ? DepartUserInsertSql() : DepartUserUpdateSql());
        if (insert)
            q.Add(userid);
        q.Add(username).Add(int(usertype)).Add(EncryptPersonal(nickname)).Add(signature);
        q.Add(EncryptPersonal(actualname)).Add(int(sex));
        for (const QString &phone : phones)
            q.Add(EncryptPersonal(phone));
        q.Add(departid).Add(EncryptPersonal(departname)).Add(facefile).Add(photofile);
        q.Add(int(loginstatus)).Add(userposition).Add(modifytime);
        if (!insert)
            q.Add(userid);
        q.Run();
    });
}

void TDatabaseManager::AddDepartUser(int userid, const QString &username, qint16 usertype,
                                     const QString &nickname, const QString &signature,
                                     const QString &actualname, TUserSex sex,
                                     const QString &telephone, const QString &telephone_short,
                                     const QString &telephone2, const QString &telephone2_short,
                                     const QString &mobile, const QString &mobile_short,
                                     const QString &mobile2, const QString &mobile2_short,
                                     qint64 departid, const QString &departname,
                                     const QString &facefile, const QString &photofile,
                                     TLoginStatus loginstatus, int userposition,
                                     TDateTime modifytime)
{
    // A new row is stamped with the moment it is cached.
    (void)modifytime;
    WriteDepartUser(true, userid, username, usertype, nickname, signature, actualname, sex,
                    {telephone, telephone_short, telephone2, telephone2_short, mobile,
                     mobile_short, mobile2, mobile2_short},
                    departid, departname, facefile, photofile, loginstatus, userposition,
                    NowText());
}

void TDatabaseManager::ModifyDepartUser(int userid, const QString &username, qint16 usertype,
                                        const QString &nickname, const QString &signature,
                                        const QString &actualname, TUserSex sex,
                                        const QString &telephone,
                                        const QString &telephone_short,
                                        const QString &telephone2,
                                        const QString &telephone2_short, const QString &mobile,
                                        const QString &mobile_short, const QString &mobile2,
                                        const QString &mobile2_short, qint64 departid,
                                        const QString &departname, const QString &facefile,
                                        const QString &photofile, TLoginStatus loginstatus,
                                        int userposition, TDateTime modifytime)
{
    WriteDepartUser(false, userid, username, usertype, nickname, signature, actualname, sex,
                    {telephone, telephone_short, telephone2, telephone2_short, mobile,
                     mobile_short, mobile2, mobile2_short},
                    departid, departname, facefile, photofile, loginstatus, userposition,
                    DateTimeToStdStr(modifytime));
}

bool TDatabaseManager::DepartUserExists(int userid)
{
    return Guard(dbDepartUsers, "DepartUserExists", false, [&](SqlConnection &c) {
        SqlQuery q(c, QStringLiteral("SELECT 1 FROM DMsgTheme WHERE USERID = ?1"));
        q.Bind(1, userid);
        return q.Next();
    });
}

void TDatabaseManager::ClearDepartUsers()
{
    Guard(dbDepartUsers, "ClearDepartUsers",
          [&](SqlConnection &c) { c.Execute(QStringLiteral("DELETE FROM DMsgTheme")); });
}

// ---- History search -------------------------------------------------------------------------

QStringList TDatabaseManager::split(const QString &src, const QString &dec)
{
    if (dec.isEmpty())
        return src.isEmpty() ? QStringList() : QStringList{src};
    return src.split(dec, Qt::SkipEmptyParts);
}

QString TDatabaseManager::StripGuidTail(const QString &fileName)
{
    static const QRegularExpression guid(
        QStringLiteral("^[A-Za-z0-9]{8}-[A-Za-z0-9]{4}-[A-Za-z0-9]{4}-[A-Za-z0-9]{4}-"
                       "[A-Za-z0-9]{12}$"));
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString ext = dot >= 0 ? fileName.mid(dot) : QString();
    QString base = dot >= 0 ? fileName.left(dot) : fileName;
    const QStringList pieces = split(base, QStringLiteral("-{"));
    if (pieces.isEmpty())
        return fileName;
    QString last = pieces.last();
    last.chop(1);
    if (guid.match(last).hasMatch())
        base.chop(std::min(base.size(), last.size() + 3));
    return base + ext;
}

QString TDatabaseManager::GetReadableText(const QString &content)
{
    enum TReduce { Remove, FileName, LastField, Mention };
    struct TStep {
        QString Open;
        QString Close;
        TReduce Reduce;
    };
    static const TStep steps[] = {
        {"[Msg_Image]", "[/Msg_Image]", Remove},
        {"[EM]", "[/EM]", Remove},
        {"[Msg_File]", "[/Msg_File]", FileName},
        {"[Msg_RefuseFile]", "[/Msg_RefuseFile]", Remove},
        {"[Msg_CancelFile]", "[/Msg_CancelFile]", Remove},
        {"[Msg_ShareFile]", "[/Msg_ShareFile]", LastField},
        {"[Msg_ReceiveFile]", "[/Msg_ReceiveFile]", LastField},
        {"[Msg_Audio]", "[/Msg_Audio]", Remove},
        {"[Msg_UserId]", "[/Msg_UserId]", Mention},
    };
    // Every tag begins with "[": most contents have none and are readable as they are.
    if (!content.contains(u'['))
        return content;
    QString text = content;
    for (const TStep &step : steps) {
        // Each round removes at least the opening tag, so the text shrinks until none is left.
        for (qsizetype at = text.indexOf(step.Open); at >= 0; at = text.indexOf(step.Open)) {
            const qsizetype innerStart = at + step.Open.size();
            const qsizetype close = text.indexOf(step.Close, innerStart);
            const QString element =
                close >= 0 ? text.mid(at, close + step.Close.size() - at) : step.Open;
            const QString inner = close >= 0 ? text.mid(innerStart, close - innerStart)
                                             : QString();
            QString replacement;
            switch (step.Reduce) {
            case Remove:
                break;
            case FileName:
                replacement = StripGuidTail(inner);
                break;
            case LastField:
                // The file name is the last "|" field; the kinds, ids and session ids before
                // it are internal and must not match a search.
                replacement = StripGuidTail(inner.mid(inner.lastIndexOf(u'|') + 1));
                break;
            case Mention:
                replacement = split(inner, QStringLiteral("-")).value(0);
                break;
            }
            text.replace(element, replacement, Qt::CaseInsensitive);
        }
    }
    return text;
}

template <typename Row>
void TDatabaseManager::Search(const TGroupTable &table, const char *method, bool paged, int id1,
                              int id2, int pagesize, int pageindex, QList<Row> &rows,
                              int &maxpageindex, const QString &search_content,
                              int &lAllMsgCount)
{
    // A match with its place in the conversation's time order.
    struct TMatch {
        QString SendTime;
        qint64 RowId;
        Row Value;
    };
    lAllMsgCount = 0;
    std::vector<TMatch> matches;
    const auto inTimeOrder = [&] {
        std::sort(matches.begin(), matches.end(), [](const TMatch &a, const TMatch &b) {
            return a.SendTime != b.SendTime ? a.SendTime < b.SendTime : a.RowId < b.RowId;
        });
    };
    Guard(table.File, method, false, [&](SqlConnection &c) {
        // An empty keyword matches nothing.
        if (!search_content.isEmpty()) {
            const QString keyword = AsciiUpper(search_content);
            // The rows are walked in storage order and only the matches are put in time order:
            // sorting every row of a large history first would cost more than the search.
            const QString where =
                paged ? QStringLiteral(" WHERE %1").arg(table.Condition) : QString();
            SqlQuery q(c, QStringLiteral("SELECT %1, SENDTIME, rowid FROM %2%3")
                              .arg(table.Columns, table.Table, where));
            if (paged)
                table.BindConversation(q, id1, id2);
            const int sendTimeColumn = int(QString::fromLatin1(table.Columns).count(u',')) + 1;
            while (q.Next()) {
                const QString content = DecryptContent(q.Text(table.ContentColumn));
                if (IndexOfAsciiCaseless(GetReadableText(content), keyword) < 0)
                    continue;
                TMatch match{q.Text(sendTimeColumn), q.Int64(sendTimeColumn + 1), Row()};
                ReadRow(q, match.Value);
                const bool markedUp = std::any_of(kMarkupTags.begin(), kMarkupTags.end(),
                                                  [&](const QString &tag) {
                                                      return content.contains(tag);
                                                  });
                match.Value.Content =
                    markedUp ? content : HighlightKeyword(content, search_content);
                matches.push_back(std::move(match));
                ++lAllMsgCount;
            }
        }
        if (!paged)
            return true;
        inTimeOrder();
        CheckPageSize(pagesize);
        maxpageindex = int((qsizetype(matches.size()) + pagesize - 1) / pagesize);
        if (pageindex < 1)
            pageindex = maxpageindex;
        const qsizetype first = qsizetype(pageindex - 1) * pagesize;
        for (qsizetype i = std::max<qsizetype>(0, first);
             i < first + pagesize && i < qsizetype(matches.size()); ++i)
            rows.append(matches[size_t(i)].Value);
        return true;
    });
    // The whole-table forms hand over every match found, even when the walk failed later.
    if (!paged) {
        inTimeOrder();
        for (const TMatch &match : matches)
            rows.append(match.Value);
    }
}

void TDatabaseManager::GetSearchMessages(int userid1, int userid2, int pagesize, int pageindex,
                                         QList<TDB_Message> &AMessages, int &maxpageindex,
                                         const QString &search_content, int &lAllMsgCount)
{
    Search(MessagesTable(), "GetSearchMessages", true, userid1, userid2, pagesize, pageindex,
           AMessages, maxpageindex, search_content, lAllMsgCount);
}

void TDatabaseManager::GetSearchGroupMessages(int groupid, int pagesize, int pageindex,
                                              QList<TDB_GroupMessage> &AGroupMessages,
                                              int &maxpageindex, const QString &search_content,
                                              int &lAllMsgCount)
{
    Search(GroupTable(), "GetSearchGroupMessages", true, groupid, groupid, pagesize, pageindex,
           AGroupMessages, maxpageindex, search_content, lAllMsgCount);
}

void TDatabaseManager::GetSearchRoomMessages(int roomid, int pagesize, int pageindex,
                                             QList<TDB_RoomMessage> &ARoomMessages,
                                             int &maxpageindex, const QString &search_content,
                                             int &lAllMsgCount)
{
    Search(RoomTable(), "GetSearchRoomMessages", true, roomid, roomid, pagesize, pageindex,
           ARoomMessages, maxpageindex, search_content, lAllMsgCount);
}

void TDatabaseManager::GetSearchAllMessages(QList<TDB_Message> &AMessages,
                                            const QString &search_content, int &lAllMsgCount)
{
    int unused = 0;
    Search(MessagesTable(), "GetSearchAllMessages", false, 0, 0, 0, 0, AMessages, unused,
           search_content, lAllMsgCount);
}

void TDatabaseManager::GetSearchAllGroupMessages(QList<TDB_GroupMessage> &AGroupMessages,
                                                 const QString &search_content,
                                                 int &lAllMsgCount)
{
    int unused = 0;
    Search(GroupTable(), "GetSearchAllGroupMessages", false, 0, 0, 0, 0, AGroupMessages, unused,
           search_content, lAllMsgCount);
}

void TDatabaseManager::GetSearchAllRoomMessages(QList<TDB_RoomMessage> &ARoomMessages,
                                                const QString &search_content,
                                                int &lAllMsgCount)
{
    int unused = 0;
    Search(RoomTable(), "GetSearchAllRoomMessages", false, 0, 0, 0, 0, ARoomMessages, unused,
           search_content, lAllMsgCount);
}
