// The local history with 100,000 one-to-one messages: storing, the first page a chat window
// opens with, and a keyword search that matches 1 % of the rows. Each is measured beside the
// same work done by the sqlcipher command-line tool on the same file in the same run (the
// tool's start and key derivation are measured alone and taken off).
#include "core/AES.h"
#include "core/Common.h"
#include "messaging/Database.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <stdexcept>

#include <memory>

namespace {

constexpr int kMessages = 100000;
const char *const kKeyword = "needle";

// Half of the messages are between users 1 and 2 (the conversation whose first page is
// fetched); the rest between user 1 and 99 others. Every hundredth message holds the keyword.
QString Content(int n)
{
    return QStringLiteral("第%1条消息 hello world, lorem ipsum dolor sit amet %2%3")
        .arg(n)
        .arg(n * 7919 % 100003)
        .arg(n % 100 == 0 ? QStringLiteral(" needle") : QString());
}

int Peer(int n)
{
    return n % 2 == 0 ? 2 : 3 + n % 99;
}

struct THistory {
    QTemporaryDir Folder;
    std::unique_ptr<TDatabaseManager> Manager = std::make_unique<TDatabaseManager>();
    double InsertSeconds = 0;

    QString File() const { return Folder.path() + "/Messages.db3"; }

    void Fill(TDatabaseManager &manager, int from, int to)
    {
        for (int n = from; n < to; ++n) {
            const bool mine = n % 3 != 0;
            if (!manager.AddMessage(QStringLiteral("%1").arg(n, 32, 16, QLatin1Char('0')),
                                    mtChatMsg, mlNormal, Content(n), "[宋体][10][][0]",
                                    mine ? 1 : Peer(n), "nick", "actual", mine ? Peer(n) : 1,
                                    "nick2", "actual2", 0, n, QString()))
                throw std::runtime_error("the history took no message");
        }
    }

    THistory()
    {
        const TDateTime base = QDateTimeToDateTime(QDateTime(QDate(2025, 1, 1), QTime(8, 0)));
        auto tick = std::make_shared<int>(0);
        Manager->SetClock([base, tick] { return base + (*tick)++ / 86400.0; });
        Manager->SetDBPath(Folder.path());
        Manager->OpenDatabase();
        QElapsedTimer timer;
        timer.start();
        Fill(*Manager, 0, kMessages);
        InsertSeconds = timer.nsecsElapsed() / 1e9;
    }

    // The tool needs the file to itself: the history holds its files exclusively.
    void Close() { Manager->CloseDatabase(); }
    void Reopen() { Manager->OpenDatabase(); }
};

THistory &History()
{
    static THistory history;
    return history;
}

QString KeyScript()
{
    return QStringLiteral("PRAGMA key = '%1';\nPRAGMA cipher_page_size = 4096;\n"
                          "PRAGMA cache_size = 10000;\n.output /dev/null\n")
        .arg(QString::fromLatin1(TDatabaseSecretSettings::Defaults().DatabasePassword));
}

// Wall time of the tool running the script on the file, in seconds.
double RunTool(const QString &file, const QString &script)
{
    QProcess tool;
    QElapsedTimer timer;
    timer.start();
    tool.start("sqlcipher", {file});
    tool.write(script.toUtf8());
    tool.closeWriteChannel();
    tool.waitForFinished(-1);
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (tool.exitCode() != 0 || !tool.readAllStandardError().isEmpty())
        std::fprintf(stderr, "sqlcipher failed\n");
    return seconds;
}

// The tool's time for `repeat` runs of one statement, its start and key derivation taken off.
double ToolSecondsPerRun(const QString &file, const QString &statement, int repeat)
{
    const QString warm = KeyScript() + "SELECT count(*) FROM sqlite_master;\n";
    const double baseline = RunTool(file, warm);
    QString script = warm;
    for (int i = 0; i < repeat; ++i)
        script += statement + "\n";
    return std::max(0.0, RunTool(file, script) - baseline) / repeat;
}

void BM_Insert(benchmark::State &state)
{
    for (auto _ : state)
        state.SetIterationTime(History().InsertSeconds);
    state.counters["messages/s"] = kMessages / History().InsertSeconds;
}

// The same inserts, each its own transaction, as SQL the tool runs, with contents enciphered
// by the same routine, into an empty file of the same schema.
void BM_Tool_Insert(benchmark::State &state)
{
    constexpr int kToolRows = 20000;
    QTemporaryDir folder;
    {
        TDatabaseManager empty;
        empty.SetDBPath(folder.path());
        empty.OpenDatabase();
    }
    QString inserts;
    const QString key = TDatabaseSecretSettings::Defaults().ContentKey;
    for (int n = 0; n < kToolRows; ++n) {
        inserts += QStringLiteral("INSERT INTO MESSAGES (MSGID, MSGTYPE, MSGLEVEL, CONTENT, FONT, "
                                  "SENDER_USERID, SENDER_NICKNAME, SENDER_ACTUALNAME, "
                                  "RECEIVER_USERID, RECEIVER_NICKNAME, RECEIVER_ACTUALNAME, "
                                  "SENDTIME, SID, LOCALFILENAME) VALUES ('%1', 0, 0, '%2', "
                                  "'[f]', 1, 'nick', 'actual', %3, 'nick2', 'actual2', "
                                  "'2025-01-01 08:00:00', %4, '');\n")
                       .arg(n, 32, 16, QLatin1Char('0'))
                       .arg(AESEncryptString(Content(n), key))
                       .arg(Peer(n))
                       .arg(n);
    }
    const QString file = folder.path() + "/Messages.db3";
    const QString prefix = KeyScript()
                           + "PRAGMA journal_mode = WAL;\n"
                             "PRAGMA synchronous = NORMAL;\n";
    for (auto _ : state) {
        const double baseline = RunTool(file, prefix + "SELECT 1;\n");
        const double seconds = std::max(1e-9, RunTool(file, prefix + inserts) - baseline);
        state.SetIterationTime(seconds);
        state.counters["messages/s"] = kToolRows / seconds;
    }
}

void BM_FirstPage(benchmark::State &state)
{
    TDatabaseManager &manager = *History().Manager;
    for (auto _ : state) {
        QList<TDB_Message> rows;
        manager.GetOriginalMessages(1, 2, rows, {}, 0, 10);
        if (rows.size() != 10)
            state.SkipWithError("short page");
        benchmark::DoNotOptimize(rows);
    }
}

// The newest page in ascending order (the message manager's first page): a count and a page.
void BM_LastPageAscending(benchmark::State &state)
{
    TDatabaseManager &manager = *History().Manager;
    for (auto _ : state) {
        QList<TDB_Message> rows;
        int maxpage = 0;
        manager.GetMessages(1, 2, 10, 0, rows, maxpage);
        benchmark::DoNotOptimize(rows);
    }
}

void BM_Tool_FirstPage(benchmark::State &state)
{
    History().Close();
    const QString statement = QStringLiteral(
        "SELECT MSGID, MSGTYPE, MSGLEVEL, CONTENT, FONT, SENDER_USERID, SENDER_NICKNAME, "
        "SENDER_ACTUALNAME, RECEIVER_USERID, RECEIVER_NICKNAME, RECEIVER_ACTUALNAME, SENDTIME "
        "FROM MESSAGES WHERE min(SENDER_USERID, RECEIVER_USERID) = 1 AND "
        "max(SENDER_USERID, RECEIVER_USERID) = 2 ORDER BY SENDTIME DESC, rowid DESC LIMIT 10;");
    for (auto _ : state)
        state.SetIterationTime(ToolSecondsPerRun(History().File(), statement, 500));
    History().Reopen();
}

void BM_Search(benchmark::State &state)
{
    TDatabaseManager &manager = *History().Manager;
    for (auto _ : state) {
        QList<TDB_Message> rows;
        int count = 0;
        manager.GetSearchAllMessages(rows, kKeyword, count);
        if (count != kMessages / 100)
            state.SkipWithError("unexpected match count");
        benchmark::DoNotOptimize(rows);
    }
}

// The tool's own scan of every stored content; it cannot decipher them, so it looks for a
// hexadecimal fragment instead, which is the same walk over every row.
void BM_Tool_Search(benchmark::State &state)
{
    History().Close();
    const QString statement =
        QStringLiteral("SELECT MSGID, SENDER_USERID, RECEIVER_USERID, SENDTIME FROM MESSAGES "
                       "WHERE CONTENT LIKE '%ABCDEF%' ORDER BY SENDTIME, rowid;");
    for (auto _ : state)
        state.SetIterationTime(ToolSecondsPerRun(History().File(), statement, 5));
    History().Reopen();
}

} // namespace

BENCHMARK(BM_Insert)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tool_Insert)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LastPageAscending)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tool_FirstPage)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tool_Search)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
