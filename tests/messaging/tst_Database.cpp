// The history files themselves: real SQLCipher databases with the expected tables, owner-only
// rights, column encodings, what happens to files that cannot be opened, literal values,
// threads, and a process killed while it writes.
#include "DatabaseFixture.h"

#include "core/AES.h"
#include "core/AnsiAES.h"
#include "platform/UIDispatcher.h"
#include "sql/SqlConnection.h"
#include "sql/SqlKeyRing.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

const struct {
    const char *File;
    const char *Table;
} kTables[] = {
    {"Messages.db3", "CLEARED MESSAGES RESYNC UNREAD"},
    {"GroupMessages.db3", "CATCHUP CLEARED GROUPMESSAGES RESYNC UNREAD"},
    {"RoomMessages.db3", "CATCHUP CLEARED RESYNC ROOMMESSAGES UNREAD"},
    {"SMSChatMsgs.db3", "SMSCHATMSGS"},
    {"SysMsgs.db3", "SYSMSGS"},
    {"DMsgTheme.db3", "DMsgTheme"},
};

QByteArray FileDigest(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// The raw stored text of one column of the first row a query returns.
QString RawValue(const QString &path, const QString &sql)
{
    SqlConnection connection(path, TDatabaseSecretSettings::Defaults().DatabasePassword);
    SqlQuery q(connection, sql);
    return q.Next() ? q.Text(0) : QStringLiteral("<no row>");
}

int Mode(const QString &path)
{
    struct stat info {};
    return ::stat(path.toLocal8Bit().constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

} // namespace

TEST_F(DatabaseTest, TheSixFilesAreEncryptedDatabasesWithTheirTablesAndOwnerOnlyRights)
{
    AddChat(1, 1, 2);
    // The journal beside an open file has the file's own rights.
    EXPECT_EQ(Mode(FUserDir + "/Messages.db3-wal"), 0600);
    FManager.CloseDatabase();
    EXPECT_EQ(Mode(FUserDir), 0700);
    for (const auto &entry : kTables) {
        SCOPED_TRACE(entry.File);
        const QString path = FUserDir + "/" + entry.File;
        ASSERT_TRUE(QFileInfo::exists(path));
        EXPECT_EQ(Mode(path), 0600);
        EXPECT_EQ(RunTool("sqlcipher", path, KeyScript() + ".tables\n").simplified(), entry.Table);
        const QString plain = RunTool("sqlite3", path, ".tables\n");
        EXPECT_TRUE(plain.contains("not a database")) << plain.toStdString();
        EXPECT_FALSE(plain.contains(entry.Table));
    }
    // The columns as declared, checked on two of the tables through the tool.
    const QString messages =
        RunTool("sqlcipher", FUserDir + "/Messages.db3", KeyScript() + ".schema MESSAGES\n");
    EXPECT_TRUE(messages.contains("SENDTIME DATETIME NOT NULL, SID INTEGER, "
                                  "LOCALFILENAME VARCHAR(100), LOCALFILEPATH VARCHAR(1000)"));
    const QString departs = RunTool("sqlcipher", FUserDir + "/DMsgTheme.db3",
                                    KeyScript()
                                        + "PRAGMA table_info("
                                          "DMsgTheme);\n");
    EXPECT_EQ(departs.trimmed().split('\n').size(), 50);
    EXPECT_TRUE(departs.contains("49|MODIFYTIME|DATETIME|1||0"));
}

TEST_F(DatabaseTest, SettingTheSamePathAgainKeepsTheFiles)
{
    const QString before = FManager.DBFileName(TDatabaseManager::dbSysMsgs);
    FManager.SetDBPath(FUserDir);
    EXPECT_EQ(FManager.DBFileName(TDatabaseManager::dbSysMsgs), before);
    EXPECT_EQ(before, FUserDir + "/SysMsgs.db3");
}

TEST_F(DatabaseTest, AnEmptyFileIsCreatedAgainAndAStoredHistorySurvivesReopening)
{
    AddChat(1, 1, 2);
    FManager.CloseDatabase();
    const QString groups = FUserDir + "/GroupMessages.db3";
    QFile::resize(groups, 0);
    ASSERT_TRUE(FManager.OpenDatabase());
    EXPECT_FALSE(FManager.VerificationMessage("m1"));
    AddGroup(1, 5);
    EXPECT_FALSE(FManager.VerificationGroupMessage("g1"));
    EXPECT_GT(QFileInfo(groups).size(), 0);
    EXPECT_TRUE(Log().isEmpty()) << Log().join('\n').toStdString();
}

TEST_F(DatabaseTest, AHistoryWrittenBeforeTheSendStateIsReadAndKeepsIt)
{
    FManager.CloseDatabase();
    const QString messages = FUserDir + "/Messages.db3";
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(messages + suffix);
    // The table as files of earlier versions have it, with one row.
    const QString made = RunTool(
        "sqlcipher", messages,
        KeyScript()
            + "CREATE TABLE MESSAGES (MSGID CHAR(50) NOT NULL, MSGTYPE SMALLINT NOT NULL, "
              "MSGLEVEL SMALLINT NOT NULL, CONTENT TEXT NOT NULL, FONT CHAR(50) NOT NULL, "
              "SENDER_USERID INTEGER NOT NULL, SENDER_NICKNAME CHAR(20) NOT NULL, "
              "SENDER_ACTUALNAME CHAR(20) NOT NULL, RECEIVER_USERID INTEGER NOT NULL, "
              "RECEIVER_NICKNAME CHAR(20) NOT NULL, RECEIVER_ACTUALNAME CHAR(20) NOT NULL, "
              "SENDTIME DATETIME NOT NULL, SID INTEGER, LOCALFILENAME VARCHAR(100), "
              "LOCALFILEPATH VARCHAR(1000), CONSTRAINT PK_MESSAGES PRIMARY KEY (MSGID));\n"
              "INSERT INTO MESSAGES VALUES ('old', 0, 0, '', 'f', 1, '', '', 2, '', '', "
              "'2026-04-01 08:00:00', NULL, NULL, NULL);\n");
    ASSERT_FALSE(made.startsWith("ERR:")) << made.toStdString();
    ASSERT_TRUE(FManager.OpenDatabase());
    AddChat(1, 1, 2);
    EXPECT_TRUE(FManager.SetSendState(socChat, "m1", ssUnsent));
    QList<TDB_Message> rows;
    int pages = 0;
    FManager.GetMessages(1, 2, 10, 1, rows, pages);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].MsgId, "old");
    EXPECT_EQ(rows[0].SendState, ssSettled);
    EXPECT_EQ(rows[1].SendState, ssUnsent);
    // Awaiting rows are the sender's own, oldest first; settling clears the mark.
    AddChat(2, 1, 2);
    EXPECT_TRUE(FManager.SetSendState(socChat, "m2", ssAwaiting));
    EXPECT_TRUE(FManager.SetSendState(socChat, "m1", ssAwaiting));
    QStringList awaiting;
    for (const TDB_Message &m : FManager.AwaitingMessages(1))
        awaiting << m.MsgId;
    EXPECT_EQ(awaiting, QStringList({"m1", "m2"}));
    EXPECT_TRUE(FManager.AwaitingMessages(2).isEmpty());
    EXPECT_TRUE(FManager.SetSendState(socChat, "m1", ssSettled));
    EXPECT_EQ(FManager.AwaitingMessages(1).size(), 1);
    EXPECT_TRUE(Log().isEmpty()) << Log().join('\n').toStdString();
}

// A history written before messages were placed by the server's sequence: opened again, each
// conversation reads as before wherever the sequence agrees with it, a row the server handed
// out later than its time (a synchronised one) takes its sequence's place, a row without one
// (sent here) stays after the row it followed, and the unread rows count by their senders.
TEST_F(DatabaseTest, AHistoryWrittenBeforeItsOrderReadsByTheServersSequence)
{
    FManager.CloseDatabase();
    const QString messages = FUserDir + "/Messages.db3";
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(messages + suffix);
    // Files of earlier versions: the send state, no order, the unread rows without senders.
    const QString made = RunTool(
        "sqlcipher", messages,
        KeyScript()
            + "CREATE TABLE MESSAGES (MSGID CHAR(50) NOT NULL, MSGTYPE SMALLINT NOT NULL, "
              "MSGLEVEL SMALLINT NOT NULL, CONTENT TEXT NOT NULL, FONT CHAR(50) NOT NULL, "
              "SENDER_USERID INTEGER NOT NULL, SENDER_NICKNAME CHAR(20) NOT NULL, "
              "SENDER_ACTUALNAME CHAR(20) NOT NULL, RECEIVER_USERID INTEGER NOT NULL, "
              "RECEIVER_NICKNAME CHAR(20) NOT NULL, RECEIVER_ACTUALNAME CHAR(20) NOT NULL, "
              "SENDTIME DATETIME NOT NULL, SID INTEGER, LOCALFILENAME VARCHAR(100), "
              "LOCALFILEPATH VARCHAR(1000), SENDSTATE SMALLINT, "
              "CONSTRAINT PK_MESSAGES PRIMARY KEY (MSGID));\n"
              "CREATE TABLE UNREAD (MSGID CHAR(50) NOT NULL PRIMARY KEY, ID INTEGER NOT NULL);\n"
              "INSERT INTO MESSAGES VALUES ('a', 0, 0, '', 'f', 2, '', '', 1, '', '', "
              "'2026-04-01 08:00:00', 5, NULL, NULL, NULL);\n"
              "INSERT INTO MESSAGES VALUES ('own', 0, 0, '', 'f', 1, '', '', 2, '', '', "
              "'2026-04-01 08:01:00', 0, NULL, NULL, NULL);\n"
              "INSERT INTO MESSAGES VALUES ('c', 0, 0, '', 'f', 2, '', '', 1, '', '', "
              "'2026-04-01 08:02:00', 7, NULL, NULL, NULL);\n"
              "INSERT INTO MESSAGES VALUES ('late', 0, 0, '', 'f', 2, '', '', 1, '', '', "
              "'2026-04-01 08:03:00', 6, NULL, NULL, NULL);\n"
              "INSERT INTO MESSAGES VALUES ('other', 0, 0, '', 'f', 3, '', '', 1, '', '', "
              "'2026-04-01 07:00:00', 9, NULL, NULL, NULL);\n"
              "INSERT INTO MESSAGES VALUES ('device', 0, 0, '', 'f', 1, '', '', 1, '', '', "
              "'2026-04-01 07:00:00', 4, NULL, NULL, NULL);\n"
              "INSERT INTO UNREAD VALUES ('c', 2);\nINSERT INTO UNREAD VALUES ('late', 2);\n"
              "INSERT INTO UNREAD VALUES ('device', 1);\n");
    ASSERT_FALSE(made.startsWith("ERR:")) << made.toStdString();
    ASSERT_TRUE(FManager.OpenDatabase());
    QList<TDB_Message> rows;
    int pages = 0;
    FManager.GetMessages(1, 2, 10, 1, rows, pages);
    QStringList ids;
    for (const TDB_Message &row : rows)
        ids << row.MsgId;
    EXPECT_EQ(ids, (QStringList{"a", "own", "late", "c"}));
    // A message sent here now follows the newest of the conversation.
    AddChat(8, 1, 2);
    ids.clear();
    QList<TDB_Message> newest;
    FManager.GetOriginalMessages(1, 2, newest, {}, 0, 2);
    for (const TDB_Message &row : newest)
        ids << row.MsgId;
    EXPECT_EQ(ids, (QStringList{"m8", "c"}));
    EXPECT_EQ(FManager.CountUnread(socChat, 2, 1), 2);
    EXPECT_EQ(FManager.CountUnread(socChat, 1, 1), 0);
    EXPECT_TRUE(Log().isEmpty()) << Log().join('\n').toStdString();
}

// The sign-in opens the files on a thread of their own: an operation from any thread that
// reaches a file first opens it itself, and a sign-out during the opening leaves all closed.
TEST_F(DatabaseTest, FilesOpenedInTheBackgroundServeAtOnceAndCloseCleanly)
{
    AddChat(1, 1, 2);
    FManager.CloseDatabase();
    FManager.OpenDatabaseInBackground();
    std::thread worker([this] { AddGroup(1, 5); });
    EXPECT_FALSE(FManager.VerificationMessage("m1"));
    AddRoom(1, 9);
    worker.join();
    EXPECT_FALSE(FManager.VerificationGroupMessage("g1"));
    EXPECT_FALSE(FManager.VerificationRoomMessage("r1"));
    for (int i = 0; i < TDatabaseManager::dbFileCount; ++i)
        EXPECT_TRUE(FManager.IsOpen(TDatabaseManager::TDBFile(i))) << i;

    FManager.CloseDatabase();
    FManager.OpenDatabaseInBackground();
    FManager.CloseDatabase();
    for (int i = 0; i < TDatabaseManager::dbFileCount; ++i)
        EXPECT_FALSE(FManager.IsOpen(TDatabaseManager::TDBFile(i))) << i;
    EXPECT_TRUE(Log().isEmpty()) << Log().join('\n').toStdString();
}

TEST_F(DatabaseTest, AFileThatCannotBeReadIsReportedAndNeverReplaced)
{
    FManager.CloseDatabase();
    // One file damaged, one written under another key: both stay byte for byte.
    const QString rooms = FUserDir + "/RoomMessages.db3";
    QFile damaged(rooms);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write(QByteArray(8192, 'x'));
    damaged.close();
    const QString sms = FUserDir + "/SMSChatMsgs.db3";
    QFile::remove(sms);
    {
        SqlConnection other(sms, "another key");
        other.Execute("CREATE TABLE T (A INTEGER)");
    }
    const QByteArray roomsBefore = FileDigest(rooms);
    const QByteArray smsBefore = FileDigest(sms);

    EXPECT_FALSE(FManager.OpenDatabase());
    EXPECT_FALSE(FManager.IsOpen(TDatabaseManager::dbRoomMessages));
    EXPECT_FALSE(FManager.IsOpen(TDatabaseManager::dbSMSChatMsgs));
    EXPECT_TRUE(FManager.IsOpen(TDatabaseManager::dbMessages));
    const QStringList log = Log();
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[0].contains("TDatabaseManager.OpenDatabase"));
    EXPECT_TRUE(log[0].contains("RoomMessages.db3"));
    EXPECT_TRUE(log[1].contains("SMSChatMsgs.db3"));
    // No secret in what was logged.
    const QString secrets =
        QString::fromLatin1(TDatabaseSecretSettings::Defaults().DatabasePassword);
    EXPECT_FALSE(log.join('\n').contains(secrets));

    // Operations on them fail, are logged and answer empty; the files stay untouched.
    ClearLog();
    EXPECT_FALSE(FManager.AddRoomMessage("r1", 9, mlNormal, "text 1", "[宋体]", 7, "nick",
                                         "actual", 0, 1, ""));
    QList<TDB_RoomMessage> rows;
    int maxpage = -1;
    FManager.GetRoomMessages(9, 10, 0, rows, maxpage);
    EXPECT_TRUE(rows.isEmpty());
    EXPECT_EQ(maxpage, -1);
    EXPECT_EQ(Log().size(), 2);
    EXPECT_EQ(FileDigest(rooms), roomsBefore);
    EXPECT_EQ(FileDigest(sms), smsBefore);
}

// Closed at a sign-out, the last user's files open again for whatever asks (a conversation
// opened while the connection is down); with no user's folder known, operations fail, are
// logged and answer empty.
TEST_F(DatabaseTest, OperationsWhileClosedReopenTheLastUsersFilesOrAnswerEmpty)
{
    AddChat(1, 1, 2);
    FManager.CloseDatabase();
    QList<TDB_Message> rows;
    int maxpage = 0;
    FManager.GetMessages(1, 2, 10, 0, rows, maxpage);
    EXPECT_EQ(rows.size(), 1);
    EXPECT_FALSE(FManager.VerificationMessage("m1"));
    EXPECT_TRUE(Log().isEmpty());

    TDatabaseManager nobody;
    rows.clear();
    nobody.GetMessages(1, 2, 10, 0, rows, maxpage);
    EXPECT_TRUE(rows.isEmpty());
    EXPECT_TRUE(nobody.VerificationMessage("m1")); // a failed check answers "new"
    EXPECT_EQ(nobody.GetUnReadSysMsgCount(), 0);
    EXPECT_FALSE(nobody.DepartUserExists(1));
    EXPECT_EQ(nobody.getMessageAroundByMsgid("m1", 10), 0);
    ASSERT_EQ(Log().size(), 5);
    EXPECT_TRUE(Log()[0].contains("[methodname]:TDatabaseManager.GetMessages"));
    EXPECT_TRUE(Log()[0].contains("[unitname]:Client.Database"));
}

TEST_F(DatabaseTest, ContentIsStoredEncipheredInWholeBlocks)
{
    const struct {
        QString Content;
        int HexDigits;
    } cases[] = {
        {"", 32}, {"1234567", 32}, {"12345678", 64}, {"it's", 32}, {"你好，世界！", 32},
    };
    int n = 0;
    for (const auto &c : cases)
        AddChat(++n, 1, 2, c.Content);
    FManager.CloseDatabase();
    n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Content.toStdString());
        const QString stored = RawValue(FUserDir + "/Messages.db3",
                                        QStringLiteral("SELECT CONTENT FROM MESSAGES WHERE "
                                                       "MSGID = 'm%1'")
                                            .arg(++n));
        EXPECT_EQ(stored.size(), c.HexDigits);
        EXPECT_EQ(stored, stored.toUpper());
        EXPECT_EQ(AESDecryptString(stored, TDatabaseSecretSettings::Defaults().ContentKey),
                  c.Content);
    }
}

TEST_F(DatabaseTest, DepartmentCachePersonalColumnsAreEnciphered)
{
    const QString sixteen = QStringLiteral("1380000000012345"); // 16 ANSI bytes
    EXPECT_TRUE(FManager.AddDepartUser(42, "zhang", 1, "小张", "sig", "张三", usMan, "010", "1",
                                       "020", "2", sixteen, "3", "139", "4", 7, "研发部", "f.png",
                                       "p.png", lsOnline, 3, 0));
    FManager.CloseDatabase();
    const QString path = FUserDir + "/DMsgTheme.db3";
    const QString mobile = RawValue(path, "SELECT MOBILE FROM DMsgTheme WHERE USERID = 42");
    EXPECT_EQ(mobile.size(), 64);
    EXPECT_EQ(mobile,
              AESEncryptAnsiString(sixteen, TDatabaseSecretSettings::Defaults().DepartUserKey));
    const QString nickAdded = RawValue(path, "SELECT NICKNAME FROM DMsgTheme");
    EXPECT_EQ(RawValue(path, "SELECT USERNAME || '|' || SIGNATURE || '|' || FACEFILE FROM "
                             "DMsgTheme"),
              "zhang|sig|f.png");
    EXPECT_EQ(RawValue(path, "SELECT CANFOUND || AGE || ADDRESS || QQ || "
                             "ifnull(SMSDAYSTART, 'null') || SMSTOTALSENDED FROM DMsgTheme"),
              "00null0");
    EXPECT_EQ(RawValue(path, "SELECT MODIFYTIME FROM DMsgTheme"), "2026-05-01 08:00:00");

    // The same nickname rewritten by the update gives the same text: the cipher has no
    // random element. The update takes the time it is given.
    ASSERT_TRUE(FManager.OpenDatabase());
    const TDateTime modified = QDateTimeToDateTime(QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5)));
    EXPECT_TRUE(FManager.ModifyDepartUser(42, "zhang", 1, "小张", "sig2", "张三", usMan, "", "",
                                          "", "", "", "", "", "", 7, "研发部", "f.png", "p.png",
                                          lsOffline, 3, modified));
    FManager.CloseDatabase();
    EXPECT_EQ(RawValue(path, "SELECT NICKNAME FROM DMsgTheme"), nickAdded);
    EXPECT_EQ(RawValue(path, "SELECT SIGNATURE || '|' || MODIFYTIME || '|' || LOGINSTATUS "
                             "FROM DMsgTheme"),
              "sig2|2025-01-02 03:04:05|0");
}

TEST_F(DatabaseTest, DepartmentCacheRowsAreAddedTestedUpdatedAndCleared)
{
    EXPECT_FALSE(FManager.DepartUserExists(42));
    // Updating a user that is not cached adds nothing.
    EXPECT_TRUE(FManager.ModifyDepartUser(42, "u", 0, "n", "s", "a", usNone, "", "", "", "", "",
                                          "", "", "", 1, "d", "", "", lsOnline, 0, 0));
    EXPECT_FALSE(FManager.DepartUserExists(42));
    EXPECT_TRUE(FManager.AddDepartUser(42, "u", 0, "n", "s", "a", usNone, "", "", "", "", "", "",
                                       "", "", 1, "d", "", "", lsOnline, 0, 0));
    EXPECT_TRUE(FManager.DepartUserExists(42));
    EXPECT_TRUE(Log().isEmpty());
    // A second insert of the same user fails, says so and is logged.
    EXPECT_FALSE(FManager.AddDepartUser(42, "u", 0, "n", "s", "a", usNone, "", "", "", "", "", "",
                                       "", "", 1, "d", "", "", lsOnline, 0, 0));
    EXPECT_EQ(Log().size(), 1);
    EXPECT_TRUE(FManager.ClearDepartUsers());
    EXPECT_FALSE(FManager.DepartUserExists(42));
}

TEST_F(DatabaseTest, QuotesPercentUnderscoresAndBackslashesAreStoredAndFoundLiterally)
{
    const QString tricky = QStringLiteral("it's 100% a_b \\ c' OR '1'='1; --");
    EXPECT_TRUE(FManager.AddMessage("id'1", mtAutoWriteBack, mlImportant, tricky, "[x'y]", 1,
                                    "O'Brien", "50%", 2, "a_b", "c\\d", 0, 1, "file's 100%.txt"));
    AddChat(2, 1, 2, "100 percent ab");
    EXPECT_TRUE(FManager.SaveLocalFilePathMessage("id'1", "C:\\dir\\it's_100%"));

    QList<TDB_Message> rows;
    int maxpage = 0;
    FManager.GetMessages(2, 1, 10, 1, rows, maxpage);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].MsgId, "id'1");
    EXPECT_EQ(rows[0].MsgType, mtAutoWriteBack);
    EXPECT_EQ(rows[0].MsgLevel, mlImportant);
    EXPECT_EQ(rows[0].Content, tricky);
    EXPECT_EQ(rows[0].Font, "[x'y]");
    EXPECT_EQ(rows[0].Sender_NickName, "O'Brien");
    EXPECT_EQ(rows[0].Sender_ActualName, "50%");
    EXPECT_EQ(rows[0].Receiver_NickName, "a_b");
    EXPECT_EQ(rows[0].Receiver_ActualName, "c\\d");
    EXPECT_EQ(FManager.getMessageLocalFileNameByMsgId("ID'1"), "file's 100%.txt");
    EXPECT_EQ(FManager.getMessageLocalFilePathByMsgId("id'1"), "C:\\dir\\it's_100%");
    EXPECT_FALSE(FManager.VerificationMessage("id'1"));
    EXPECT_TRUE(FManager.VerificationMessage("id'1' OR '1'='1"));
    EXPECT_EQ(FManager.getOffLineMessageInfo("100%", 2, 1), tricky);

    // Search characters are plain characters: "%" and "_" match only themselves.
    const struct {
        QString Keyword;
        int Matches;
    } searches[] = {{"%", 1},    {"_", 1},   {"\\", 1}, {"'", 1},
                    {"100 ", 1}, {"a_b", 1}, {"ab", 1}, {"' OR '1'='1", 1}};
    for (const auto &s : searches) {
        QList<TDB_Message> found;
        int count = -1;
        FManager.GetSearchAllMessages(found, s.Keyword, count);
        EXPECT_EQ(count, s.Matches) << s.Keyword.toStdString();
    }
    EXPECT_TRUE(Log().isEmpty()) << Log().join('\n').toStdString();
}

TEST_F(DatabaseTest, ADamagedContentStopsAReadAtThatRowKeepingTheRowsBefore)
{
    for (int n = 1; n <= 3; ++n)
        AddGroup(n, 5);
    FManager.CloseDatabase();
    {
        SqlConnection raw(FUserDir + "/GroupMessages.db3",
                          TDatabaseSecretSettings::Defaults().DatabasePassword);
        raw.Execute("UPDATE GROUPMESSAGES SET CONTENT = 'ABC' WHERE MSGID = 'g2'");
    }
    ASSERT_TRUE(FManager.OpenDatabase());
    QList<TDB_GroupMessage> rows;
    int maxpage = 0;
    FManager.GetGroupMessages(5, 10, 1, rows, maxpage);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].MsgId, "g1");
    EXPECT_EQ(maxpage, 1);
    EXPECT_EQ(Log().size(), 1);
}

TEST_F(DatabaseTest, ADownloadThreadSavesFileNamesWhileTheUIThreadPagesThroughHistory)
{
    constexpr int kCount = 400;
    for (int n = 0; n < kCount; ++n)
        AddGroup(n, 5);
    std::atomic<bool> done{false};
    auto writer = std::async(std::launch::async, [&] {
        for (int n = 0; n < kCount; ++n)
            EXPECT_TRUE(FManager.SaveLocalFileNameGroupMessage(
                QStringLiteral("G%1").arg(n), QStringLiteral("file-%1.doc").arg(n)));
        done = true;
    });
    int pages = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done && std::chrono::steady_clock::now() < deadline) {
        QList<TDB_GroupMessage> rows;
        int maxpage = 0;
        FManager.GetGroupMessages(5, 20, pages % 20 + 1, rows, maxpage);
        ASSERT_EQ(rows.size(), 20);
        ++pages;
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(writer.wait_until(deadline), std::future_status::ready) << "lock-up";
    for (int n = 0; n < kCount; ++n)
        ASSERT_EQ(FManager.getGroupMessageLocalFileNameByMsgId(QStringLiteral("g%1").arg(n)),
                  QStringLiteral("file-%1.doc").arg(n));
    EXPECT_GT(pages, 0);
    EXPECT_TRUE(Log().isEmpty()) << Log().join('\n').toStdString();
}

// The child side of the next test: stores 10,000 messages one by one, reporting each id once
// its insert has returned (committed), until it is killed.
TEST_F(DatabaseTest, CrashChild)
{
    const QByteArray folder = qgetenv("TOLVA_DB_CRASH_FOLDER");
    if (folder.isEmpty())
        GTEST_SKIP() << "run by KilledWhileWritingKeepsEveryCommittedMessage";
    TDatabaseManager manager;
    manager.SetDBPath(QString::fromUtf8(folder));
    ASSERT_TRUE(manager.OpenDatabase());
    for (int n = 0; n < 10000; ++n) {
        if (!manager.AddMessage(QStringLiteral("crash%1").arg(n), mtChatMsg, mlNormal,
                                QStringLiteral("message %1").arg(n), "", 1, "a", "a", 2, "b", "b",
                                0, n, ""))
            break;
        std::printf("%d\n", n);
        std::fflush(stdout);
    }
}

TEST_F(DatabaseTest, KilledWhileWritingKeepsEveryCommittedMessage)
{
    const QString folder = FTemp.path() + "/crash";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TOLVA_DB_CRASH_FOLDER", folder);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=DatabaseTest.CrashChild"});
    ASSERT_TRUE(child.waitForStarted());
    int lastCommitted = -1;
    QByteArray pending;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (lastCommitted < 3000 && std::chrono::steady_clock::now() < deadline
           && child.state() == QProcess::Running) {
        child.waitForReadyRead(1000);
        pending += child.readAllStandardOutput();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            bool ok = false;
            const int n = pending.left(end).trimmed().toInt(&ok);
            if (ok)
                lastCommitted = n;
            pending.remove(0, end + 1);
        }
    }
    ASSERT_GE(lastCommitted, 3000) << "the child did not get far enough";
    child.kill(); // SIGKILL
    child.waitForFinished();
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << "the child finished before the kill";

    TDatabaseManager reopened;
    reopened.SetDBPath(folder);
    ASSERT_TRUE(reopened.OpenDatabase());
    for (int n = 0; n <= lastCommitted; ++n)
        ASSERT_FALSE(reopened.VerificationMessage(QStringLiteral("crash%1").arg(n))) << n;
    QList<TDB_Message> rows;
    reopened.GetOriginalMessages(1, 2, rows, {}, 0, 1);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_GE(rows[0].MsgId.mid(5).toInt(), lastCommitted);
    reopened.CloseDatabase();
    EXPECT_EQ(
        RunTool("sqlcipher", folder + "/Messages.db3", KeyScript() + "PRAGMA integrity_check;\n")
            .trimmed(),
        "ok");
}

// A sign-in's files share one key derivation: new files take the salt of those keyed before
// them, a file made with the bare password still opens through the ring (one derivation more),
// every file stays readable with the bare password, and a wrong password opens none.
TEST(DatabaseKeys, FilesOfOneSignInShareOneDerivationAndStayFilesOfThePassword)
{
    QTemporaryDir folder;
    const QString older = folder.filePath("older.db3");
    SqlConnection(older, QByteArray("secret")).Execute("CREATE TABLE T (A INTEGER)");
    const QStringList fresh{folder.filePath("a.db3"), folder.filePath("b.db3"),
                            folder.filePath("c.db3")};
    SqlKeyRing ring;
    for (int signIn = 0; signIn < 2; ++signIn) {
        SCOPED_TRACE(signIn);
        ring.Reset("secret");
        for (const QString &path : fresh)
            SqlConnection(path, ring.KeyForFile(path))
                .Execute("CREATE TABLE IF NOT EXISTS T (A INTEGER)");
        EXPECT_EQ(ring.Derivations(), 1);
        SqlConnection(older, ring.KeyForFile(older)).Execute("INSERT INTO T VALUES (1)");
        EXPECT_EQ(ring.Derivations(), 2);
    }
    for (const QString &path : fresh + QStringList{older}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_NO_THROW(SqlConnection(path, QByteArray("secret")).Execute("SELECT * FROM T"));
        ring.Reset("wrong");
        EXPECT_THROW(SqlConnection(path, ring.KeyForFile(path)), ESqlError);
        EXPECT_THROW(SqlConnection(path, QByteArray("wrong")), ESqlError);
    }
}
